// SPDX-License-Identifier: MIT
// The objects that the formats' module makes, as the tool sees them. The module and the tool
// each have their own C++ runtime, so an exception must not pass between them: on the
// module's side every call is guarded and its failure kept (KeepFailure); on the tool's side
// a failure kept is thrown again, as the same kind of failure (ThrowFailure).
#ifndef QUENDA_TOOL_MODULE_BOUNDARY_H
#define QUENDA_TOOL_MODULE_BOUNDARY_H

#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "output/library_output.h"
#include "output/run_output.h"
#include "support/error_codes.h"
#include "support/exit_status.h"

namespace quenda_tool {

struct ModuleFailure {
  bool failed = false;
  bool usage = false;  // a UsageError, else a ToolFailure
  std::string text;
};

struct KeepFailure {
  ModuleFailure* failure;
  template <typename Call>
  auto operator()(Call call) const -> decltype(call()) {
    try {
      return call();
    } catch (const UsageError& e) {
      *failure = {true, true, e.what()};
    } catch (const std::exception& e) {
      *failure = {true, false, e.what()};
    }
    if constexpr (!std::is_void_v<decltype(call())>) return decltype(call()){};
  }
};

struct ThrowFailure {
  std::shared_ptr<ModuleFailure> failure;
  template <typename Call>
  auto operator()(Call call) const -> decltype(call()) {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      rethrow();
    } else {
      auto result = call();
      rethrow();
      return result;
    }
  }
  void rethrow() const {
    if (!failure->failed) return;
    ModuleFailure kept = std::exchange(*failure, {});
    if (kept.usage) throw UsageError(kept.text);
    throw ToolFailure(kept.text);
  }
};

template <typename Guard>
class GuardedContainer final : public Container {
 public:
  GuardedContainer(Guard guard, std::unique_ptr<Container> inner)
      : guard_(std::move(guard)), inner_(std::move(inner)) {}
  void create(int fd, const RunMetadata& metadata) override {
    guard_([&] { inner_->create(fd, metadata); });
  }
  int append(const ScanBatch& batch) override {
    return guard_([&] { return inner_->append(batch); });
  }
  std::uint64_t after_failure() override {
    return guard_([&] { return inner_->after_failure(); });
  }
  int finish() override {
    return guard_([&] { return inner_->finish(); });
  }

 private:
  Guard guard_;
  std::unique_ptr<Container> inner_;
};

template <typename Guard>
class GuardedOutput final : public RunOutput {
 public:
  GuardedOutput(Guard guard, std::unique_ptr<RunOutput> inner)
      : guard_(std::move(guard)), inner_(std::move(inner)) {}
  void begin(const RunMetadata& metadata) override {
    guard_([&] { inner_->begin(metadata); });
  }
  void write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override {
    guard_([&] { inner_->write_block(first_scan, samples, scans); });
  }
  std::uint8_t* place_samples(std::size_t bytes) override {
    return guard_([&] { return inner_->place_samples(bytes); });
  }
  void write_placed(unsigned scans) override {
    guard_([&] { inner_->write_placed(scans); });
  }
  void uncertain_gap(std::uint64_t first_scan) override {
    guard_([&] { inner_->uncertain_gap(first_scan); });
  }
  void idle(std::chrono::steady_clock::time_point now) override {
    guard_([&] { inner_->idle(now); });
  }
  bool stopped() const override {
    return guard_([&] { return inner_->stopped(); });
  }
  OutputResult close() override {
    return guard_([&] { return inner_->close(); });
  }
  std::string summary(const OutputResult& result, std::uint64_t scans_read) const override {
    return guard_([&] { return inner_->summary(result, scans_read); });
  }
  std::optional<std::string> failure(const OutputResult& result) const override {
    return guard_([&] { return inner_->failure(result); });
  }

 private:
  Guard guard_;
  std::unique_ptr<RunOutput> inner_;
};

// Makes with make (which may throw) and guards what it made on the module's side.
template <typename Guarded, typename Make>
auto keep_failures(ModuleFailure* failure, Make make) -> decltype(make()) {
  KeepFailure keep{failure};
  auto made = keep(make);
  if (made == nullptr) return nullptr;
  return std::make_unique<Guarded>(keep, std::move(made));
}

// Calls the module's maker with a failure of its own and guards what it made on the tool's
// side; throws what the maker failed with.
template <typename Guarded, typename Make>
auto throw_failures(Make make) -> decltype(make(static_cast<ModuleFailure*>(nullptr))) {
  ThrowFailure guard{std::make_shared<ModuleFailure>()};
  auto made = make(guard.failure.get());
  guard.rethrow();
  return std::make_unique<Guarded>(guard, std::move(made));
}

}  // namespace quenda_tool

#endif
