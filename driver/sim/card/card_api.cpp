// SPDX-License-Identifier: MIT
// The C interface of the card (card_api.h) over the C++ card.
#include "sim/card/card_api.h"

#include <cstring>
#include <new>

#include "protocol/control_codes.h"
#include "protocol/layouts.h"
#include "sim/card/sim_card.h"

static_assert(QM_IOCTL_START_ACQUISITION == quenda::IOCTL_START_ACQUISITION);
static_assert(QM_START_REQUEST_SIZE == quenda::layout::start_request::kSize);
static_assert(QM_START_EVENT_OFFSET == quenda::layout::start_request::kEventId);
static_assert(QM_IOCTL_GET_LAST_ERROR == quenda::IOCTL_GET_LAST_ERROR);
// QM_ERR_DEVICE_NOT_OPEN is the library's code, which the card may not include: tests/sim
// checks it against quenda.h.

namespace quenda::sim {
namespace {

// The C host's callbacks as the card's host and trace.
class CHost final : public CardHost, public TraceSink {
 public:
  explicit CHost(const qm_card_host& host) : host_(host) {}
  std::uint64_t now_ns() override { return host_.now_ns(host_.context); }
  void lock() override { host_.lock(host_.context); }
  void unlock() override { host_.unlock(host_.context); }
  void signal_ready(std::uint32_t event_id) override {
    host_.signal_ready(host_.context, event_id);
  }
  // Only a card with a trace path has a trace (the host fails the open when it cannot open
  // the file): without one, no request is formatted for nothing.
  TraceSink* trace() override { return traced_ ? this : nullptr; }
  void set_traced(bool traced) { traced_ = traced; }
  bool acquisition_changed(bool) override {
    host_.wake_producer(host_.context);
    return true;
  }
  void sleep_ms(std::uint32_t milliseconds) override {
    host_.sleep_ms(host_.context, milliseconds);
  }
  void write(const char* text, std::size_t length, int flags) override {
    host_.trace(host_.context, text, length,
                ((flags & kFirst) ? QM_TRACE_FIRST : 0) | ((flags & kLast) ? QM_TRACE_LAST : 0));
  }

 private:
  const qm_card_host host_;
  bool traced_ = false;
};

}  // namespace
}  // namespace quenda::sim

struct qm_card {
  explicit qm_card(const qm_card_host& h) : host(h) {}
  quenda::sim::CHost host;
  quenda::sim::Settings settings;
  alignas(quenda::sim::Card) unsigned char card_bytes[sizeof(quenda::sim::Card)];
  quenda::sim::Card* card = nullptr;

  ~qm_card() {
    if (card != nullptr) card->~Card();
  }
};

extern "C" {

size_t qm_card_storage_size(void) {
  return sizeof(qm_card);
}

qm_card* qm_card_open(void* storage, const char* settings, const qm_card_host* host, char* problem,
                      size_t problem_size) {
  using namespace quenda::sim;
  if (problem_size > 0) problem[0] = 0;
  auto* c = new (storage) qm_card(*host);
  SettingsProblem why;
  if (!parse_settings(settings != nullptr ? settings : "", c->settings, why)) {
    if (problem_size > 0) {
      const std::size_t n = why.size() < problem_size - 1 ? why.size() : problem_size - 1;
      std::memcpy(problem, why.c_str(), n);
      problem[n] = 0;
    }
    c->~qm_card();
    return nullptr;
  }
  c->host.set_traced(!c->settings.trace_path.empty());
  return c;
}

const char* qm_card_trace_path(const qm_card* card) {
  return card->settings.trace_path.c_str();
}

int qm_card_power_on(qm_card* card) {
  if (card->settings.absent) {
    quenda::sim::trace_line(card->host, "open absent");
    return 0;
  }
  card->card = new (card->card_bytes) quenda::sim::Card(card->settings, card->host);
  return 1;
}

int qm_card_control(qm_card* card, uint32_t code, const void* in, uint32_t in_size, void* out,
                    uint32_t out_size) {
  return card->card->control(code, static_cast<const std::uint8_t*>(in), in_size,
                             static_cast<std::uint8_t*>(out), out_size)
             ? 1
             : 0;
}

uint64_t qm_card_produce(qm_card* card) {
  return card->card->produce();
}

void qm_card_close(qm_card* card) {
  card->~qm_card();
}

}  // extern "C"
