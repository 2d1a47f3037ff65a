// SPDX-License-Identifier: MIT
// The tool's HDF5 container over the C++ API's writer (quenda/hdf5.hpp): one writer of the
// layout for every front end. What is the tool's own: its metadata as the root's attributes,
// the room claimed before each batch, and the errno that the summary reports.
#include "output/libraries/hdf5_container.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "output/metadata_fields.h"
#include "quenda/hdf5.hpp"
#include "support/error_codes.h"

namespace quenda_tool {
namespace {

// The errno of a failed call (a full disk, a file-size limit), or EIO when the library's
// failure had none.
int failure_errno() {
  return errno != 0 ? errno : EIO;
}

class Hdf5Container : public Container {
 public:
  Hdf5Container(const std::string& path, unsigned channels, SampleType type, int compression)
      : path_(path), channels_(channels), type_(type), compression_(compression) {}

  void create(int fd, const RunMetadata& metadata) override {
    fd_ = fd;
    quenda::Hdf5Settings settings;
    settings.channels = static_cast<std::uint16_t>(channels_);
    settings.volts = type_ == SampleType::kFloat32Volts;
    settings.compression = compression_;
    settings.info.channels = channel_names(channels_, metadata.kept);
    for (const MetadataField& field : metadata_fields(metadata)) {
      std::visit(
          [&](const auto& v) {
            settings.attributes.push_back({field.key, v});
          },
          field.value);
    }
    settings.follow = true;  // a reader can follow the run while it is written
    try {
      writer_.emplace(path_, settings);
    } catch (const quenda::Hdf5Error& e) {
      throw ToolFailure(e.what());
    }
  }

  int append(const ScanBatch& batch) override {
    // The library cannot take back a write that found the disk full: the file it leaves
    // then is one that no reader opens. So the room for the batch is claimed first, and a
    // disk without it ends the file at the batch before, whole and readable.
    written_after_reserve_ = false;
    if (int error = reserve_room(batch.scans); error != 0) return error;
    written_after_reserve_ = true;
    try {
      writer_->append_values(batch.rows, batch.scans, batch.block_first_scans,
                             batch.block_gap_exact);
    } catch (const quenda::Hdf5Error&) {
      return failure_errno();
    }
    return 0;
  }

  std::uint64_t after_failure() override {
    // Back to the last batch that was flushed whole, as far as the library still can.
    if (!written_after_reserve_) return writer_->scans();  // nothing of the batch was written
    return writer_->cut_back();
  }

  int finish() override {
    try {
      writer_->close();
    } catch (const quenda::Hdf5Error&) {
      return failure_errno();
    }
    return 0;
  }

 private:
  // Room beyond the file's end for a batch of scans: their bytes, three whole chunks (a
  // batch starts and ends inside one, and a compressed chunk moves when it is rewritten) and
  // 64 KiB for the metadata that grows with them. 0 or an errno (ENOSPC, EFBIG).
  int reserve_room(std::uint64_t scans) const {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return errno;
    const std::uint64_t scan_bytes = sample_bytes(type_) * channels_;
    // The writer's chunks hold about 64 KiB.
    const std::uint64_t chunk_scans = std::max<std::uint64_t>(1, (64 * 1024) / scan_bytes);
    const std::uint64_t room = scans * scan_bytes + 3 * chunk_scans * scan_bytes + (64 << 10);
    return posix_fallocate(fd_, status.st_size, static_cast<off_t>(room));
  }

  std::string path_;
  unsigned channels_;
  SampleType type_;
  int compression_;
  int fd_ = -1;  // the output's descriptor on the file, for reserve_room
  bool written_after_reserve_ = false;
  std::optional<quenda::Hdf5Writer> writer_;
};

}  // namespace

std::unique_ptr<Container> hdf5_container(const std::string& path, unsigned channels,
                                          SampleType type, int compression) {
  return std::make_unique<Hdf5Container>(path, channels, type, compression);
}

}  // namespace quenda_tool
