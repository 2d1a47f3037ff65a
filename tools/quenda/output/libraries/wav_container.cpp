// SPDX-License-Identifier: MIT
#include "output/libraries/wav_container.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <variant>

#include "output/metadata_fields.h"
#include "support/error_codes.h"
#include "support/format.h"
#include "support/platform.h"

namespace quenda_tool {
namespace {

// The room a WAV header and its INFO list take at most, kept free below the 4 GiB limit.
constexpr std::uint64_t kHeaderRoom = 1 << 16;

std::string comment_text(const RunMetadata& metadata) {
  std::string text;
  for (const MetadataField& field : metadata_fields(metadata)) {
    const std::string value = value_text(field);
    text += field.key + ": " + value + "\n";
  }
  return text;
}

class WavContainer : public Container {
 public:
  WavContainer(const std::string& path, unsigned channels, SampleType type,
               std::uint64_t planned_scans)
      : path_(path), channels_(channels), type_(type), planned_scans_(planned_scans) {}

  ~WavContainer() override {
    if (file_) sf_close(file_);
  }

  void create(int fd, const RunMetadata& metadata) override {
    fd_ = fd;
    frame_bytes_ = sample_bytes(type_) * channels_;
    const double limit =
        static_cast<double>(std::numeric_limits<std::uint32_t>::max() - kHeaderRoom);
    const bool rf64 =
        planned_scans_ == 0 || static_cast<double>(planned_scans_) * frame_bytes_ > limit;
    SF_INFO info{};
    info.channels = static_cast<int>(channels_);
    info.samplerate = static_cast<int>(std::lround(std::max(1.0, metadata.per_channel_rate)));
    info.format = (rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV) |
                  (type_ == SampleType::kFloat32Volts ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
      throw ToolFailure("cannot write " + path_ + " as WAV: " + sf_strerror(nullptr));
    }
    if (type_ == SampleType::kFloat32Volts) {
      sf_command(file_, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    }
    if (planned_scans_ == 0) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    // The header describes what the file holds after every write.
    sf_command(file_, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    const std::string comment = comment_text(metadata);
    const std::string software = std::get<std::string>(metadata_fields(metadata)[0].value);
    if (sf_set_string(file_, SF_STR_COMMENT, comment.c_str()) != 0 ||
        sf_set_string(file_, SF_STR_SOFTWARE, software.c_str()) != 0 ||
        sf_set_string(file_, SF_STR_DATE, utc_time_iso8601(metadata.start).c_str()) != 0) {
      throw ToolFailure("cannot write the metadata of " + path_ + " as WAV: " + sf_strerror(file_));
    }
    // Where the frames will start: after the header as it is now, with the strings.
    errno = 0;
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (sf_error(file_) != SF_ERR_NO_ERROR) {
      throw ToolFailure("cannot write the header of " + path_ +
                        " as WAV: " + (errno != 0 ? std::strerror(errno) : sf_strerror(file_)));
    }
    struct stat status {};
    if (fstat(fd_, &status) == 0) data_start_ = static_cast<std::uint64_t>(status.st_size);
  }

  int append(const ScanBatch& batch) override {
    errno = 0;
    const auto frames = static_cast<sf_count_t>(batch.scans);
    sf_count_t written =
        type_ == SampleType::kFloat32Volts
            ? sf_writef_float(file_, reinterpret_cast<const float*>(batch.rows), frames)
            : sf_writef_short(file_, reinterpret_cast<const short*>(batch.rows), frames);
    if (written == frames) {
      frames_ += static_cast<std::uint64_t>(frames);
      struct stat status {};
      if (fstat(fd_, &status) == 0) {
        data_start_ = static_cast<std::uint64_t>(status.st_size) - frames_ * frame_bytes_;
      }
      return 0;
    }
    return errno != 0 ? errno : EIO;
  }

  std::uint64_t after_failure() override {
    // The last whole batch, and a header that says so.
    if (!file_) return frames_;
    if (data_start_ > 0 && cut_file(fd_, data_start_ + frames_ * frame_bytes_)) {
      sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    }
    return frames_;
  }

  int finish() override {
    errno = 0;
    int status = sf_close(file_);
    file_ = nullptr;
    return status == 0 ? 0 : (errno != 0 ? errno : EIO);
  }

 private:
  std::string path_;
  unsigned channels_;
  SampleType type_;
  std::uint64_t planned_scans_;
  SNDFILE* file_ = nullptr;
  int fd_ = -1;
  std::size_t frame_bytes_ = 0;
  std::uint64_t frames_ = 0;      // the frames of the batches written whole
  std::uint64_t data_start_ = 0;  // where the frames start in the file, once known
};

}  // namespace

std::unique_ptr<Container> wav_container(const std::string& path, unsigned channels,
                                         SampleType type, std::uint64_t planned_scans) {
  return std::make_unique<WavContainer>(path, channels, type, planned_scans);
}

}  // namespace quenda_tool
