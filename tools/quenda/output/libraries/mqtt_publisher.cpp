// SPDX-License-Identifier: MIT
#include "output/libraries/mqtt_publisher.h"

#include <mosquitto.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>
#include <variant>
#include <vector>

#include "output/metadata_fields.h"
#include "support/error_codes.h"
#include "support/exit_status.h"
#include "support/format.h"

namespace quenda_tool {
namespace {

using Clock = std::chrono::steady_clock;

// What may wait in the client to be sent before blocks are left out: a few seconds of a
// fast run, far less than the memory of any machine the tool runs on.
constexpr std::size_t kMaxWaitingBytes = 32 << 20;
constexpr std::size_t kHeaderBytes = 40;
// The header's flags (offset 38).
constexpr std::uint16_t kGapNotMeasured = 1;  // the gap just before this block
constexpr std::uint16_t kPositionsLeast = 2;  // first scan and time the least they can be
constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr auto kDrainWait = std::chrono::seconds(5);

struct Address {
  bool tls = false;
  std::string user, password, host, topic;
  int port = 1883;
};

Address parse_address(const std::string& text) {
  static const std::regex form(
      R"(^(mqtts?)://(?:([^:@/]+)(?::([^@/]*))?@)?([^:/@\[\]]+|\[[0-9a-fA-F:]+\])(?::([0-9]{1,5}))?/(.+)$)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) {
    throw UsageError("--publish: " + text +
                     " is not an address; give mqtt://[USER[:PASSWORD]@]HOST[:PORT]/TOPIC or "
                     "mqtts://...");
  }
  Address a;
  a.tls = m[1] == "mqtts";
  a.user = m[2];
  a.password = m[3];
  a.host = m[4];
  if (a.host.front() == '[') a.host = a.host.substr(1, a.host.size() - 2);
  a.port = a.tls ? 8883 : 1883;
  if (m[5].matched) {
    a.port = std::atoi(m[5].str().c_str());
    if (a.port < 1 || a.port > 65535)
      throw UsageError("--publish: port " + m[5].str() + " is not 1..65535");
  }
  a.topic = m[6];
  if (a.topic.find_first_of("+#") != std::string::npos) {
    throw UsageError("--publish: the topic " + a.topic + " has a wildcard (+ or #)");
  }
  // A password in the address shows in the process list; QUENDA_MQTT_PASSWORD keeps it out.
  if (!a.user.empty() && !m[3].matched) {
    if (const char* p = std::getenv("QUENDA_MQTT_PASSWORD")) a.password = p;
  }
  return a;
}

// The address as the summary shows it: without the password.
std::string shown_address(const Address& a) {
  return format_text("%s://%s%s:%d/%s", a.tls ? "mqtts" : "mqtt",
                     a.user.empty() ? "" : (a.user + "@").c_str(), a.host.c_str(), a.port,
                     a.topic.c_str());
}

void put16(char* p, std::uint16_t v) {
  std::memcpy(p, &v, 2);
}
void put32(char* p, std::uint32_t v) {
  std::memcpy(p, &v, 4);
}
void put64(char* p, std::uint64_t v) {
  std::memcpy(p, &v, 8);
}

class MqttPublisher : public RunOutput {
 public:
  explicit MqttPublisher(const PublishRequest& r)
      : address_(parse_address(r.address)),
        qos_(r.qos),
        channels_(r.channels),
        units_(r.units),
        shown_(shown_address(address_)) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    if (!client_)
      throw ToolFailure("cannot make an MQTT client: " + std::string(std::strerror(errno)));
    mosquitto_connect_callback_set(client_, on_connect);
    mosquitto_disconnect_callback_set(client_, on_disconnect);
    mosquitto_publish_callback_set(client_, on_publish);
    if (!address_.user.empty()) {
      mosquitto_username_pw_set(client_, address_.user.c_str(),
                                address_.password.empty() ? nullptr : address_.password.c_str());
    }
    if (address_.tls) {
      int rc = mosquitto_tls_set(client_, r.ca_file.empty() ? nullptr : r.ca_file.c_str(),
                                 r.ca_file.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr,
                                 nullptr);
      if (rc != MOSQ_ERR_SUCCESS) fail("cannot set up TLS", mosquitto_strerror(rc));
    }
    mosquitto_reconnect_delay_set(client_, 1, 4, true);
    // The broker's answer before the card starts: a wrong password is said now.
    int rc = mosquitto_connect(client_, address_.host.c_str(), address_.port, 10);
    if (rc != MOSQ_ERR_SUCCESS) {
      fail("cannot reach the broker",
           rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
    }
    const Clock::time_point until = Clock::now() + kAnswerWait;
    while (answer_ < 0 && Clock::now() < until) {
      rc = mosquitto_loop(client_, 100, 1);
      if (rc != MOSQ_ERR_SUCCESS && answer_ < 0) {
        fail("the broker closed the connection", mosquitto_strerror(rc));
      }
    }
    if (answer_ < 0) fail("the broker did not answer", "no CONNACK within 5 s");
    if (answer_ != 0) {
      fail("the broker refused the connection", mosquitto_connack_string(answer_.load()));
    }
  }

  ~MqttPublisher() override {
    if (looping_) mosquitto_loop_stop(client_, true);
    if (client_) mosquitto_destroy(client_);
    mosquitto_lib_cleanup();
  }

  void begin(const RunMetadata& metadata) override {
    nlohmann::json meta;
    for (const MetadataField& field : metadata_fields(metadata)) {
      std::visit([&](const auto& v) { meta[field.key] = v; }, field.value);
    }
    meta["channel_names"] = channel_names(channels_, metadata.kept);
    meta["qos"] = qos_;
    meta["message_header_bytes"] = kHeaderBytes;
    meta["sample_type"] = units_.volts() ? "float32" : "uint16";
    {
      std::lock_guard lock(meta_lock_);
      meta_text_ = meta.dump();
    }
    connected_ = true;
    publish_meta();
    looping_ = mosquitto_loop_start(client_) == MOSQ_ERR_SUCCESS;
    if (!looping_) fail("cannot start the MQTT client's thread", "");
    rate_ = metadata.per_channel_rate;
  }

  void uncertain_gap(std::uint64_t) override {
    gap_not_measured_ = true;
    positions_least_ = true;
  }

  void write_block(std::uint64_t first_scan, const std::uint8_t* samples, unsigned scans) override {
    if (meta_due_.exchange(false)) publish_meta();
    const std::uint64_t sequence = taken_++;
    // Set on this block's message, sent or not: the next one's flags start afresh.
    const std::uint16_t flags =
        (gap_not_measured_ ? kGapNotMeasured : 0) | (positions_least_ ? kPositionsLeast : 0);
    gap_not_measured_ = false;
    if (!connected_.load()) {
      ++not_sent_away_;
      return;
    }
    const std::size_t values = std::size_t{scans} * channels_;
    const std::size_t bytes = kHeaderBytes + values * (units_.volts() ? 4 : 2);
    if (waiting_bytes_.load() + bytes > kMaxWaitingBytes) {
      ++not_sent_slow_;
      return;
    }
    message_.resize(bytes);
    char* p = message_.data();
    std::memcpy(p, "QNDB", 4);
    put16(p + 4, 1);
    put16(p + 6, static_cast<std::uint16_t>(channels_));
    put64(p + 8, sequence);
    put64(p + 16, first_scan);
    double time = rate_ > 0 ? static_cast<double>(first_scan) / rate_ : 0.0;
    std::memcpy(p + 24, &time, 8);
    put32(p + 32, scans);
    p[36] = units_.volts() ? 1 : 0;
    p[37] = units_.volts() ? 1 : 0;
    put16(p + 38, flags);
    char* out = p + kHeaderBytes;
    for (std::size_t i = 0; i < values; ++i, samples += 2) {
      std::uint16_t code = static_cast<std::uint16_t>(samples[0] | (samples[1] << 8));
      if (units_.volts()) {
        float v = static_cast<float>(units_.value(code));
        std::memcpy(out, &v, 4);
        out += 4;
      } else {
        std::memcpy(out, &code, 2);
        out += 2;
      }
    }
    waiting_bytes_ += bytes;
    int id = 0;
    // Not under sizes_lock_: the client's thread holds the client's own lock when it calls
    // on_publish, which takes sizes_lock_, so holding ours into the client's would be a lock
    // order that can deadlock. A confirmation that comes before the message is noted below
    // is kept in confirmed_early_.
    int rc = mosquitto_publish(client_, &id, address_.topic.c_str(), static_cast<int>(bytes),
                               message_.data(), qos_, false);
    if (rc != MOSQ_ERR_SUCCESS) {
      waiting_bytes_ -= bytes;
      ++not_sent_away_;
      return;
    }
    {
      std::lock_guard lock(sizes_lock_);
      auto early = std::find(confirmed_early_.begin(), confirmed_early_.end(), id);
      if (early != confirmed_early_.end()) {
        confirmed_early_.erase(early);
        waiting_bytes_ -= bytes;
        ++confirmed_;
      } else {
        sizes_.push_back({id, bytes});
      }
    }
    ++sent_;
  }

  void idle(Clock::time_point) override {
    if (meta_due_.exchange(false)) publish_meta();
  }
  bool stopped() const override { return false; }

  OutputResult close() override {
    if (looping_) {
      // What waits goes out first, for a few seconds at most.
      const Clock::time_point until = Clock::now() + kDrainWait;
      while (confirmed_.load() < sent_.load() && connected_.load() && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      cut_ = confirmed_.load() < sent_.load() && connected_.load();
      // Disconnecting first, so that the client's thread ends at the next failure instead of
      // reconnecting.
      mosquitto_disconnect(client_);
      // A broker that stopped reading keeps the client's thread waiting to write what is
      // queued before the DISCONNECT, until its keepalive gives up (seconds more): its socket
      // shut down, the next write fails and the thread ends at once. What was not written is
      // counted as sent but not confirmed.
      if (cut_) {
        const int socket = mosquitto_socket(client_);
        if (socket >= 0) shutdown(socket, SHUT_RDWR);
      }
      mosquitto_loop_stop(client_, false);
      looping_ = false;
    }
    OutputResult result;
    result.records = confirmed_.load();
    return result;
  }

  std::string summary(const OutputResult&, std::uint64_t) const override {
    std::uint64_t confirmed = confirmed_.load(), sent = sent_.load();
    return format_text(
        "%s to %s (QoS %d): %llu confirmed, %llu not sent while the broker was away, %llu "
        "not sent as the broker was too slow, %llu sent but not confirmed; %s%s",
        count_of(taken_, "block").c_str(), shown_.c_str(), qos_,
        static_cast<unsigned long long>(confirmed),
        static_cast<unsigned long long>(not_sent_away_.load()),
        static_cast<unsigned long long>(not_sent_slow_),
        static_cast<unsigned long long>(sent - confirmed),
        count_of(reconnects_.load(), "reconnection").c_str(),
        cut_ ? format_text("; the rest dropped after waiting %lld s for the broker",
                           static_cast<long long>(kDrainWait.count()))
                   .c_str()
             : "");
  }

  std::optional<std::string> failure(const OutputResult&) const override { return std::nullopt; }

 private:
  [[noreturn]] void fail(const std::string& what, const std::string& why) {
    throw ToolFailure(format_text("--publish %s: %s%s%s", shown_.c_str(), what.c_str(),
                                  why.empty() ? "" : ": ", why.c_str()));
  }

  // The text is copied under meta_lock_ and published outside it (the client's lock order, as
  // in write_block).
  void publish_meta() {
    std::string text;
    {
      std::lock_guard lock(meta_lock_);
      text = meta_text_;
    }
    if (text.empty()) return;
    const std::string topic = address_.topic + "/meta";
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(text.size()), text.data(),
                      1, true);
  }

  static void on_connect(struct mosquitto*, void* self, int rc) {
    auto* p = static_cast<MqttPublisher*>(self);
    p->answer_ = rc;
    if (rc != 0) return;
    if (p->ever_connected_) {
      ++p->reconnects_;
      // A broker that restarted without its store has lost it. Published by the reading
      // thread: publishing from the client's own callback takes the client's locks in an
      // order that can deadlock with the reading thread's publishing.
      p->meta_due_ = true;
    }
    p->ever_connected_ = true;
    if (p->looping_) p->connected_ = true;
  }

  static void on_disconnect(struct mosquitto*, void* self, int) {
    auto* p = static_cast<MqttPublisher*>(self);
    p->connected_ = false;
    // What waited is gone with the connection (QoS 0) or sent again (QoS 1): QoS 0 messages
    // are no longer waiting.
    if (p->qos_ == 0) {
      std::lock_guard lock(p->sizes_lock_);
      p->sizes_.clear();
      p->confirmed_early_.clear();
      p->waiting_bytes_ = 0;
    }
  }

  static void on_publish(struct mosquitto*, void* self, int id) {
    auto* p = static_cast<MqttPublisher*>(self);
    std::lock_guard lock(p->sizes_lock_);
    for (auto it = p->sizes_.begin(); it != p->sizes_.end(); ++it) {
      if (it->id == id) {
        p->waiting_bytes_ -= it->bytes;
        p->sizes_.erase(it);
        ++p->confirmed_;
        return;
      }
    }
    // Before write_block noted it (or the metadata's message, which is not counted): kept, a
    // few at most.
    if (p->confirmed_early_.size() == kMostEarlyConfirmations) {
      p->confirmed_early_.erase(p->confirmed_early_.begin());
    }
    p->confirmed_early_.push_back(id);
  }

  struct Waiting {
    int id;
    std::size_t bytes;
  };

  Address address_;
  int qos_;
  unsigned channels_;
  SampleUnits units_;
  std::string shown_;
  double rate_ = 0;
  struct mosquitto* client_ = nullptr;
  bool looping_ = false;
  bool cut_ = false;             // the connection was cut with messages still waiting (close)
  std::atomic<int> answer_{-1};  // the CONNACK code, -1 before it
  std::atomic<bool> ever_connected_{false};
  std::atomic<bool> connected_{false};
  std::vector<char> message_;      // the message being made (reading thread)
  std::uint64_t taken_ = 0;        // blocks handed over (reading thread)
  bool gap_not_measured_ = false;  // the next block follows a gap not measured
  bool positions_least_ = false;   // a gap not measured came: positions are the least
  std::uint64_t not_sent_slow_ = 0;
  std::atomic<std::uint64_t> not_sent_away_{0};
  std::atomic<std::uint64_t> sent_{0};
  std::atomic<std::uint64_t> confirmed_{0};
  std::atomic<std::uint64_t> reconnects_{0};
  std::atomic<bool> meta_due_{false};  // set by the client's thread, taken by the reader
  std::atomic<std::size_t> waiting_bytes_{0};
  std::mutex sizes_lock_;
  std::vector<Waiting> sizes_;  // the messages sent and not yet confirmed; guarded
  static constexpr std::size_t kMostEarlyConfirmations = 64;
  std::vector<int> confirmed_early_;  // confirmations of messages not yet noted; guarded
  std::mutex meta_lock_;
  std::string meta_text_;
};

}  // namespace

std::unique_ptr<RunOutput> mqtt_publisher(const PublishRequest& request) {
  return std::make_unique<MqttPublisher>(request);
}

}  // namespace quenda_tool
