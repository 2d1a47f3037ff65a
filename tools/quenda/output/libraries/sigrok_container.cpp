// SPDX-License-Identifier: MIT
#include "output/libraries/sigrok_container.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string_view>
#include <variant>

#include "output/metadata_fields.h"
#include "support/error_codes.h"
#include "support/format.h"
#include "support/platform.h"

namespace quenda_tool {
namespace {

std::string metadata_text(const RunMetadata& metadata, unsigned channels) {
  std::string text = "[global]\n";
  // Our own fields, as the format's comment lines.
  for (const MetadataField& field : metadata_fields(metadata)) {
    const std::string value = value_text(field);
    text += "# " + field.key + ": " + value + "\n";
  }
  text += "\n[device 1]\n";
  text +=
      format_text("samplerate=%lld Hz\n",
                  static_cast<long long>(std::llround(std::max(1.0, metadata.per_channel_rate))));
  text += format_text("total analog=%u\n", channels);
  const std::vector<std::string> names = channel_names(channels, metadata.kept);
  for (unsigned c = 0; c < channels; ++c) {
    text += format_text("analog%u=%s\n", c + 1, names[c].c_str());
  }
  return text;
}

class SigrokContainer : public Container {
 public:
  SigrokContainer(const std::string& path, unsigned channels)
      : path_(path), channels_(channels), spools_(channels), values_(channels) {}

  ~SigrokContainer() override {
    for (Spool& spool : spools_) {
      if (spool.fd >= 0) close_file(spool.fd);
      if (!spool.path.empty()) remove_file(spool.path);
    }
  }

  void create(int, const RunMetadata& metadata) override {
    for (Spool& spool : spools_) {
      spool.path = create_file_beside(path_);
      if (spool.path.empty() || (spool.fd = ::open(spool.path.c_str(), O_WRONLY | O_CLOEXEC)) < 0) {
        throw ToolFailure("cannot create a spool file beside " + path_ + ": " +
                          std::strerror(errno));
      }
    }
    metadata_ = metadata_text(metadata, channels_);
    int error = 0;
    zip_t* archive = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
      zip_error_t e;
      zip_error_init_with_code(&e, error);
      std::string text = zip_error_strerror(&e);
      zip_error_fini(&e);
      throw ToolFailure("cannot write " + path_ + " as a sigrok session: " + text);
    }
    if (!add_buffer(archive, "version", kVersion) || !add_buffer(archive, "metadata", metadata_)) {
      std::string text = zip_strerror(archive);
      zip_discard(archive);
      throw ToolFailure("cannot write " + path_ + " as a sigrok session: " + text);
    }
    if (int e = close_archive(archive); e != 0) {
      throw ToolFailure("cannot write " + path_ + " as a sigrok session: " + std::strerror(e));
    }
  }

  int append(const ScanBatch& batch) override {
    const auto* rows = reinterpret_cast<const float*>(batch.rows);
    for (unsigned c = 0; c < channels_; ++c) {
      std::vector<float>& v = values_[c];
      v.resize(batch.scans);
      for (std::uint64_t k = 0; k < batch.scans; ++k) v[k] = rows[k * channels_ + c];
      std::size_t done = 0;
      if (int e = write_all(spools_[c].fd, reinterpret_cast<const char*>(v.data()),
                            v.size() * sizeof(float), done);
          e != 0) {
        return e;
      }
    }
    waiting_ += batch.scans;
    if (held_ == 0 || waiting_ >= held_) return bring_up_to_date();
    return 0;
  }

  std::uint64_t after_failure() override { return held_; }

  int finish() override { return waiting_ > 0 ? bring_up_to_date() : 0; }

 private:
  struct Spool {
    std::string path;
    int fd = -1;
  };
  static constexpr const char* kVersion = "2";

  // The archive reads the text when it is closed, not here: the text must outlive the close
  // (a string literal, or a member).
  static bool add_buffer(zip_t* archive, const char* name, std::string_view text) {
    zip_source_t* source = zip_source_buffer(archive, text.data(), text.size(), 0);
    if (!source) return false;
    if (zip_file_add(archive, name, source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);
      return false;
    }
    return true;
  }

  // Writes the archive (through a file beside it, put in place at the end); 0 or an errno.
  static int close_archive(zip_t* archive) {
    errno = 0;
    if (zip_close(archive) == 0) return 0;
    int error = zip_error_code_system(zip_get_error(archive));
    zip_discard(archive);
    return error != 0 ? error : (errno != 0 ? errno : EIO);
  }

  // Adds the waiting samples to the archive as one file per channel.
  int bring_up_to_date() {
    int error = 0;
    zip_t* archive = zip_open(path_.c_str(), 0, &error);
    if (!archive) return EIO;
    ++chunk_;
    for (unsigned c = 0; c < channels_; ++c) {
      zip_source_t* source =
          zip_source_file(archive, spools_[c].path.c_str(), held_ * sizeof(float),
                          static_cast<zip_int64_t>(waiting_ * sizeof(float)));
      std::string name = format_text("analog-1-%u-%u", c + 1, chunk_);
      if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        if (source) zip_source_free(source);
        zip_discard(archive);
        --chunk_;
        return EIO;
      }
    }
    if (int e = close_archive(archive); e != 0) {
      --chunk_;
      return e;
    }
    held_ += waiting_;
    waiting_ = 0;
    return 0;
  }

  std::string path_;
  unsigned channels_;
  std::vector<Spool> spools_;
  std::vector<std::vector<float>> values_;  // one batch of each channel, for its spool
  std::string metadata_;
  std::uint64_t held_ = 0;     // scans in the archive
  std::uint64_t waiting_ = 0;  // scans in the spools only
  unsigned chunk_ = 0;         // the last K of the archive's files
};

}  // namespace

std::unique_ptr<Container> sigrok_container(const std::string& path, unsigned channels) {
  return std::make_unique<SigrokContainer>(path, channels);
}

}  // namespace quenda_tool
