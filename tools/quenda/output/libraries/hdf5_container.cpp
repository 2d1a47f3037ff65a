// SPDX-License-Identifier: MIT
#include "output/libraries/hdf5_container.h"

#include <fcntl.h>
#include <hdf5.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>

#include "output/metadata_fields.h"
#include "support/error_codes.h"

namespace quenda_tool {
namespace {

// An HDF5 identifier closed with its own close function when it goes.
class Handle {
 public:
  Handle() = default;
  Handle(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle(Handle&& other) noexcept : id_(other.id_), close_(other.close_) {
    other.id_ = H5I_INVALID_HID;
  }
  Handle& operator=(Handle&& other) noexcept {
    reset();
    id_ = other.id_;
    close_ = other.close_;
    other.id_ = H5I_INVALID_HID;
    return *this;
  }
  hid_t get() const { return id_; }
  bool valid() const { return id_ >= 0; }
  // Closes now; false when the close failed.
  bool reset() {
    bool ok = true;
    if (id_ >= 0) ok = close_(id_) >= 0;
    id_ = H5I_INVALID_HID;
    return ok;
  }

 private:
  hid_t id_ = H5I_INVALID_HID;
  herr_t (*close_)(hid_t) = nullptr;
};

// The errno of a failed call (a full disk, a file-size limit), or EIO when the library's
// failure had none.
int failure_errno() {
  return errno != 0 ? errno : EIO;
}

// The text of the innermost message on the library's error stack.
std::string last_error_text() {
  std::string text;
  H5Ewalk2(
      H5E_DEFAULT, H5E_WALK_DOWNWARD,
      [](unsigned, const H5E_error2_t* e, void* data) -> herr_t {
        auto* out = static_cast<std::string*>(data);
        if (e->desc) *out = e->desc;
        return 0;
      },
      &text);
  return text.empty() ? "the HDF5 library refused" : text;
}

Handle utf8_string_type() {
  Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
  H5Tset_size(type.get(), H5T_VARIABLE);
  H5Tset_cset(type.get(), H5T_CSET_UTF8);
  return type;
}

bool write_string_attribute(hid_t object, const std::string& name,
                            const std::vector<std::string>& values, bool scalar) {
  Handle type = utf8_string_type();
  hsize_t count = values.size();
  Handle space(scalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &count, nullptr), H5Sclose);
  Handle attribute(
      H5Acreate2(object, name.c_str(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT),
      H5Aclose);
  std::vector<const char*> texts;
  for (const std::string& v : values) texts.push_back(v.c_str());
  return attribute.valid() && H5Awrite(attribute.get(), type.get(), texts.data()) >= 0;
}

template <typename T>
bool write_number_attribute(hid_t object, const std::string& name, hid_t file_type,
                            hid_t memory_type, T value) {
  Handle space(H5Screate(H5S_SCALAR), H5Sclose);
  Handle attribute(
      H5Acreate2(object, name.c_str(), file_type, space.get(), H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
  return attribute.valid() && H5Awrite(attribute.get(), memory_type, &value) >= 0;
}

bool write_field(hid_t object, const MetadataField& field) {
  if (const auto* text = std::get_if<std::string>(&field.value)) {
    return write_string_attribute(object, field.key, {*text}, true);
  }
  if (const auto* number = std::get_if<double>(&field.value)) {
    return write_number_attribute(object, field.key, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, *number);
  }
  return write_number_attribute(object, field.key, H5T_STD_I64LE, H5T_NATIVE_INT64,
                                std::get<std::int64_t>(field.value));
}

class Hdf5Container : public Container {
 public:
  Hdf5Container(const std::string& path, unsigned channels, SampleType type, int compression)
      : path_(path), channels_(channels), type_(type), compression_(compression) {}

  void create(int fd, const RunMetadata& metadata) override {
    fd_ = fd;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);  // failures are ours to report
    errno = 0;
    Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // The newest file format: single-writer, multiple-reader mode needs it.
    H5Pset_libver_bounds(access.get(), H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    file_ = Handle(H5Fcreate(path_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, access.get()), H5Fclose);
    if (!file_.valid()) fail("create");
    samples_ = create_dataset("samples", 2, sample_file_type(), chunk_scans(), compression_);
    block_first_scan_ = create_dataset("block_first_scan", 1, H5T_STD_U64LE, 1024, 0);
    block_gap_exact_ = create_dataset("block_gap_exact", 1, H5T_STD_U8LE, 1024, 0);
    bool ok = write_string_attribute(samples_.get(), "unit", {metadata.units.unit()}, true) &&
              write_string_attribute(samples_.get(), "channel_names",
                                     channel_names(channels_, metadata.kept), false);
    for (const MetadataField& field : metadata_fields(metadata)) {
      ok = ok && write_field(file_.get(), field);
    }
    if (!ok) fail("write the metadata of");
    // From here on, attributes are fixed and readers may open the file while it grows.
    if (H5Fstart_swmr_write(file_.get()) < 0) fail("start writing");
  }

  int append(const ScanBatch& batch) override {
    // The library cannot take back a write that found the disk full: the file it leaves
    // then is one that no reader opens. So the room for the batch is claimed first, and a
    // disk without it ends the file at the batch before, whole and readable.
    written_after_reserve_ = false;
    if (int error = reserve_room(batch.scans); error != 0) return error;
    written_after_reserve_ = true;
    errno = 0;
    if (!extend_and_write(samples_.get(), scans_, batch.scans, batch.rows, memory_type()) ||
        !extend_and_write(block_first_scan_.get(), blocks_, batch.block_first_scans.size(),
                          batch.block_first_scans.data(), H5T_NATIVE_UINT64) ||
        !extend_and_write(block_gap_exact_.get(), blocks_, batch.block_gap_exact.size(),
                          batch.block_gap_exact.data(), H5T_NATIVE_UINT8) ||
        H5Fflush(file_.get(), H5F_SCOPE_GLOBAL) < 0) {
      return failure_errno();
    }
    scans_ += batch.scans;
    blocks_ += batch.block_first_scans.size();
    return 0;
  }

  std::uint64_t after_failure() override {
    // Back to the last batch that was flushed whole, as far as the library still can.
    hsize_t scans[2] = {scans_, channels_};
    hsize_t blocks[1] = {blocks_};
    if (!written_after_reserve_) return scans_;  // nothing of the batch was written
    H5Dset_extent(samples_.get(), scans);
    H5Dset_extent(block_first_scan_.get(), blocks);
    H5Dset_extent(block_gap_exact_.get(), blocks);
    H5Fflush(file_.get(), H5F_SCOPE_GLOBAL);
    return scans_;
  }

  int finish() override {
    errno = 0;
    bool ok = samples_.reset();
    ok = block_first_scan_.reset() && ok;
    ok = block_gap_exact_.reset() && ok;
    ok = file_.reset() && ok;
    return ok ? 0 : failure_errno();
  }

 private:
  // Room beyond the file's end for a batch of scans: their bytes, three whole chunks (a
  // batch starts and ends inside one, and a compressed chunk moves when it is rewritten) and
  // 64 KiB for the metadata that grows with them. 0 or an errno (ENOSPC, EFBIG).
  int reserve_room(std::uint64_t scans) const {
    struct stat status {};
    if (fstat(fd_, &status) != 0) return errno;
    const std::uint64_t scan_bytes = sample_bytes(type_) * channels_;
    const std::uint64_t room = scans * scan_bytes + 3 * chunk_scans() * scan_bytes + (64 << 10);
    return posix_fallocate(fd_, status.st_size, static_cast<off_t>(room));
  }

  [[noreturn]] void fail(const char* what) {
    // A system call's error says more than the library's text about it.
    throw ToolFailure(std::string("cannot ") + what + " " + path_ +
                      " as HDF5: " + (errno != 0 ? std::strerror(errno) : last_error_text()));
  }

  hid_t sample_file_type() const {
    return type_ == SampleType::kFloat32Volts ? H5T_IEEE_F32LE : H5T_STD_U16LE;
  }
  hid_t memory_type() const {
    return type_ == SampleType::kFloat32Volts ? H5T_NATIVE_FLOAT : H5T_NATIVE_UINT16;
  }
  // Chunks of about 64 KiB: small enough to read a part of a long run, large enough to
  // compress well.
  hsize_t chunk_scans() const {
    std::size_t bytes = sample_bytes(type_) * channels_;
    return std::max<hsize_t>(1, (64 * 1024) / bytes);
  }

  Handle create_dataset(const char* name, int rank, hid_t type, hsize_t chunk_rows,
                        int compression) {
    hsize_t dims[2] = {0, channels_};
    hsize_t max_dims[2] = {H5S_UNLIMITED, channels_};
    hsize_t chunk[2] = {chunk_rows, channels_};
    Handle space(H5Screate_simple(rank, dims, max_dims), H5Sclose);
    Handle creation(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    H5Pset_chunk(creation.get(), rank, chunk);
    if (compression > 0) {
      H5Pset_shuffle(creation.get());
      H5Pset_deflate(creation.get(), static_cast<unsigned>(compression));
    }
    Handle dataset(
        H5Dcreate2(file_.get(), name, type, space.get(), H5P_DEFAULT, creation.get(), H5P_DEFAULT),
        H5Dclose);
    if (!dataset.valid()) fail("create a dataset in");
    return dataset;
  }

  // Grows the dataset from rows to rows + count and writes count rows of data there.
  bool extend_and_write(hid_t dataset, hsize_t rows, hsize_t count, const void* data, hid_t type) {
    if (count == 0) return true;
    const int rank = H5Sget_simple_extent_ndims(Handle(H5Dget_space(dataset), H5Sclose).get());
    hsize_t size[2] = {rows + count, channels_};
    hsize_t start[2] = {rows, 0};
    hsize_t extent[2] = {count, channels_};
    if (H5Dset_extent(dataset, size) < 0) return false;
    Handle file_space(H5Dget_space(dataset), H5Sclose);
    Handle memory_space(H5Screate_simple(rank, extent, nullptr), H5Sclose);
    return H5Sselect_hyperslab(file_space.get(), H5S_SELECT_SET, start, nullptr, extent, nullptr) >=
               0 &&
           H5Dwrite(dataset, type, memory_space.get(), file_space.get(), H5P_DEFAULT, data) >= 0;
  }

  std::string path_;
  unsigned channels_;
  SampleType type_;
  int compression_;
  int fd_ = -1;  // the output's descriptor on the file, for reserve_room
  bool written_after_reserve_ = false;
  Handle file_;
  Handle samples_;
  Handle block_first_scan_;
  Handle block_gap_exact_;  // 1: the gap before the block was measured; 0: the least it can be
  hsize_t scans_ = 0;   // the scans of the batches written and flushed
  hsize_t blocks_ = 0;  // their blocks
};

}  // namespace

std::unique_ptr<Container> hdf5_container(const std::string& path, unsigned channels,
                                          SampleType type, int compression) {
  return std::make_unique<Hdf5Container>(path, channels, type, compression);
}

}  // namespace quenda_tool
