// SPDX-License-Identifier: MIT
#include "output/library_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "quenda_bytes.hpp"
#include "support/error_codes.h"
#include "support/platform.h"

namespace quenda_tool {
namespace {

using quenda::le16;

constexpr std::size_t kBatchBytes = 1 << 20;
constexpr unsigned kCodes = 4096;  // the 12-bit codes, whose values are prepared

bool is_float(SampleType type) {
  return type == SampleType::kFloat32Codes || type == SampleType::kFloat32Volts;
}

}  // namespace

LibraryOutput::LibraryOutput(const std::string& path, unsigned channels, const SampleUnits& units,
                             SampleType type, std::string format_name,
                             std::unique_ptr<Container> container)
    : path_(path),
      channels_(channels),
      units_(units),
      type_(type),
      format_name_(std::move(format_name)),
      container_(std::move(container)),
      scan_bytes_(sample_bytes(type) * channels),
      schedule_(std::chrono::steady_clock::now()) {
  fd_ = open_for_replacing(path, created_);
  if (fd_ < 0) throw ToolFailure("cannot open " + path + ": " + std::strerror(errno));
  if (is_float(type_)) {
    values_.resize(kCodes);
    for (unsigned code = 0; code < kCodes; ++code) values_[code] = value_of(code);
  }
}

LibraryOutput::~LibraryOutput() {
  stop_writer();
  container_.reset();
  if (fd_ >= 0) close_file(fd_);
  if (created_ && !begun_) remove_file(path_);
}

void LibraryOutput::begin(const RunMetadata& metadata) {
  if (!empty_file(fd_)) throw ToolFailure("cannot empty " + path_ + ": " + std::strerror(errno));
  begun_ = true;
  // Whole blocks in each buffer, about kBatchBytes of them.
  const std::size_t block_scans = std::max(1u, metadata.scans_per_block);
  const std::size_t blocks = std::max<std::size_t>(1, kBatchBytes / (block_scans * scan_bytes_));
  batch_scans_ = blocks * block_scans;
  for (Buffer& buffer : buffers_) {
    buffer.rows.reset(new char[batch_scans_ * scan_bytes_]);
    buffer.block_first_scans.reserve(blocks);
    buffer.block_gap_exact.reserve(blocks);
  }
  container_->create(fd_, metadata);
  writer_ = start_writer_thread([this] { write_loop(); });
}

float LibraryOutput::value_of(std::uint16_t code) const {
  return static_cast<float>(type_ == SampleType::kFloat32Volts ? units_.value(code) : code);
}

void LibraryOutput::write_block(std::uint64_t first_scan, const std::uint8_t* samples,
                                unsigned scans) {
  if (stopped()) return;
  if (buffers_[active_].scans + scans > batch_scans_) hand_off();
  Buffer& buffer = buffers_[active_];
  char* out = buffer.rows.get() + buffer.scans * scan_bytes_;
  const std::size_t values = std::size_t{scans} * channels_;
  if (is_float(type_)) {
    for (std::size_t i = 0; i < values; ++i, samples += 2, out += 4) {
      std::uint16_t code = le16(samples);
      float v = code < kCodes ? values_[code] : value_of(code);
      std::memcpy(out, &v, 4);
    }
  } else {
    // The card's 12-bit codes are the same number as uint16 and as int16.
    for (std::size_t i = 0; i < values; ++i, samples += 2, out += 2) {
      std::uint16_t code = le16(samples);
      std::memcpy(out, &code, 2);
    }
  }
  buffer.scans += scans;
  buffer.block_first_scans.push_back(first_scan);
  buffer.block_gap_exact.push_back(next_gap_exact_ ? 1 : 0);
  next_gap_exact_ = true;
}

void LibraryOutput::idle(std::chrono::steady_clock::time_point now) {
  if (!schedule_.due(now) || buffers_[active_].scans == 0) return;
  std::unique_lock lock(lock_);
  if (!pending_) pass_on_active();
}

void LibraryOutput::hand_off() {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [this] { return !pending_; });
  pass_on_active();
}

void LibraryOutput::pass_on_active() {
  pending_ = true;
  changed_.notify_all();
  active_ ^= 1;
  buffers_[active_].scans = 0;
  buffers_[active_].block_first_scans.clear();
  buffers_[active_].block_gap_exact.clear();
}

void LibraryOutput::write_loop() {
  std::unique_lock lock(lock_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;
    const Buffer& buffer = buffers_[active_ ^ 1];
    bool failed_before = stopped();
    lock.unlock();
    int error = failed_before
                    ? 0
                    : container_->append({buffer.rows.get(), buffer.scans, buffer.block_first_scans,
                                          buffer.block_gap_exact});
    std::uint64_t held = error != 0 ? container_->after_failure() : 0;
    lock.lock();
    if (error != 0) {
      stopped_ = true;
      result_.error = error;
      result_.records = held;
    } else if (!failed_before) {
      result_.records += buffer.scans;
    }
    pending_ = false;
    changed_.notify_all();
  }
}

void LibraryOutput::stop_writer() {
  if (!writer_.joinable()) return;
  {
    std::unique_lock lock(lock_);
    changed_.wait(lock, [this] { return !pending_; });
    stopping_ = true;
    changed_.notify_all();
  }
  writer_.join();
}

OutputResult LibraryOutput::close() {
  if (!writer_.joinable() || finished_) return result_;
  if (buffers_[active_].scans > 0 && !stopped()) hand_off();
  stop_writer();
  finished_ = true;
  int error = container_->finish();
  std::lock_guard lock(lock_);
  if (error != 0 && result_.error == 0) result_.error = error;
  // After a failure the container says what it holds (its end may have added to it).
  if (result_.error != 0) result_.records = container_->after_failure();
  return result_;
}

std::string LibraryOutput::summary(const OutputResult& result, std::uint64_t scans_read) const {
  return file_summary(result, path_, channels_, format_name_, scans_read);
}

}  // namespace quenda_tool
