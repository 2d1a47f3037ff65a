// SPDX-License-Identifier: MIT
#include "output/run_outputs.h"

#include "support/format.h"

namespace quenda_tool {

void RunOutputs::add(std::unique_ptr<RunOutput> output, std::string label) {
  outputs_.push_back({std::move(output), std::move(label), {}});
}

void RunOutputs::begin(const RunMetadata& metadata) {
  for (Entry& e : outputs_) e.output->begin(metadata);
}

// Only a single output reads in place: with several, each takes its own copy.
std::uint8_t* RunOutputs::place_samples(std::size_t bytes) {
  return outputs_.size() == 1 ? outputs_[0].output->place_samples(bytes) : nullptr;
}

void RunOutputs::write_placed(unsigned scans) {
  outputs_[0].output->write_placed(scans);
}

void RunOutputs::write_block(std::uint64_t first_scan, const std::uint8_t* samples,
                             unsigned scans) {
  for (Entry& e : outputs_) e.output->write_block(first_scan, samples, scans);
}

void RunOutputs::uncertain_gap(std::uint64_t first_scan) {
  for (Entry& e : outputs_) e.output->uncertain_gap(first_scan);
}

void RunOutputs::idle(std::chrono::steady_clock::time_point now) {
  for (Entry& e : outputs_) e.output->idle(now);
}

bool RunOutputs::stopped() const {
  for (const Entry& e : outputs_) {
    if (e.output->stopped()) return true;
  }
  return false;
}

OutputResult RunOutputs::close() {
  for (Entry& e : outputs_) e.result = e.output->close();
  return outputs_.empty() ? OutputResult{} : outputs_[0].result;
}

std::string RunOutputs::summary(const OutputResult&, std::uint64_t scans_read) const {
  std::string text;
  for (const Entry& e : outputs_) {
    if (!text.empty()) text += format_text("\n  %-17s ", e.label.c_str());
    text += e.output->summary(e.result, scans_read);
  }
  return text;
}

std::optional<std::string> RunOutputs::failure(const OutputResult&) const {
  for (const Entry& e : outputs_) {
    if (auto text = e.output->failure(e.result)) return text;
  }
  return std::nullopt;
}

}  // namespace quenda_tool
