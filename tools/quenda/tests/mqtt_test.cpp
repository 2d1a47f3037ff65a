// SPDX-License-Identifier: MIT
// quenda acquire --publish against a real broker: Debian's mosquitto, started by the test on a
// free loopback port (no system service), and a paho-mqtt subscriber (mqtt_subscribe.py)
// that checks every message against the same simulated run's .npy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <thread>

#include "output/file_formats.h"
#include "python_runner.h"
#include "tool_runner.h"

extern char** environ;

namespace quenda_tool_tests {
namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A port that nothing listens on now (the kernel's choice for a socket bound to port 0).
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  socklen_t size = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  close(s);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(port);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// mosquitto on a loopback port of its own, with an optional user and password; stopped and
// started again on the same port as a test asks.
class Broker {
 public:
  Broker(const ScratchFolder& folder, const std::string& user = "",
         const std::string& password = "")
      : port_(free_port()),
        config_(folder.path("mosquitto.conf")),
        log_(folder.path("mosquitto.log")) {
    // Every message it takes and answers is logged, for the tests that wait for its answers.
    std::string text = "listener " + std::to_string(port_) + " 127.0.0.1\nlog_dest file " + log_ +
                       "\nlog_type all\n";
    // Started as root, mosquitto would run as its own user, which cannot read the test's
    // private folder.
    if (getuid() == 0) text += "user root\n";
    if (user.empty()) {
      text += "allow_anonymous true\n";
    } else {
      std::string passwords = folder.path("passwords");
      EXPECT_EQ(capture_command("mosquitto_passwd -c -b " + passwords + " " + user + " " +
                                password + " 2>&1")
                    .status,
                0);
      text += "allow_anonymous false\npassword_file " + passwords + "\n";
    }
    write_file(config_, text);
    start();
  }
  ~Broker() { stop(); }

  void start() {
    std::vector<std::string> args{"/usr/sbin/mosquitto", "-c", config_};
    std::vector<char*> argv = pointers(args);
    ASSERT_EQ(posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    for (int i = 0; i < 1200 && !accepts(port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_TRUE(accepts(port_)) << "mosquitto did not start on port " << port_;
  }
  // Starting again without waiting, from a watch that must not block the tool's reading.
  void start_in_background() {
    std::vector<std::string> args{"/usr/sbin/mosquitto", "-c", config_};
    std::vector<char*> argv = pointers(args);
    posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ);
  }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port() const { return port_; }
  // The messages that the broker has acknowledged (QoS 1) since it last started.
  std::size_t acknowledged_since_start() const {
    const std::string log = read_file(log_);
    std::string::size_type at = log.rfind(" running\n");
    std::size_t acknowledged = 0;
    while (at != std::string::npos &&
           (at = log.find("Sending PUBACK", at + 1)) != std::string::npos) {
      ++acknowledged;
    }
    return acknowledged;
  }
  std::string address(const std::string& topic, const std::string& user = "") const {
    return "mqtt://" + user + "127.0.0.1:" + std::to_string(port_) + "/" + topic;
  }

 private:
  int port_;
  std::string config_, log_;
  pid_t pid_ = -1;
};

// A relay on a loopback port of its own in front of the broker that passes the connection's
// opening (the client's CONNECT, the broker's answer) and from then on reads nothing more
// from the client: a broker too slow for every block from the first one on, whatever the
// machine's load, and not a moment that a test has to catch.
class StalledRelay {
 public:
  explicit StalledRelay(int broker_port) : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    // A receive buffer of a fixed size (not grown by the kernel) bounds what the relay's side
    // holds of the client's messages.
    const int receive_buffer = 64 << 10;
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in a = loopback(0);
    socklen_t size = sizeof a;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(listener_, 1), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, broker_port] { relay(broker_port); });
  }
  ~StalledRelay() {
    done_ = true;
    thread_.join();
    close(listener_);
  }
  std::string address(const std::string& topic) const {
    return "mqtt://127.0.0.1:" + std::to_string(port_) + "/" + topic;
  }
  // From now on passes all both ways: a broker that was slow and then catches up.
  void release() { released_ = true; }
  // The most of the client's bytes that its socket and the relay's hold: the client's send
  // buffer at the largest the kernel grows it to, and the relay's receive buffer.
  std::uint64_t socket_bytes() const {
    std::uint64_t least = 0, initial = 0, largest = 0;
    std::istringstream(read_file("/proc/sys/net/ipv4/tcp_wmem")) >> least >> initial >> largest;
    int receive_buffer = 0;
    socklen_t size = sizeof receive_buffer;
    getsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, &size);
    return largest + static_cast<std::uint64_t>(receive_buffer);
  }

 private:
  static bool pass(int from, int to) {
    char chunk[65536];
    ssize_t got = read(from, chunk, sizeof chunk);
    for (ssize_t at = 0; got > 0 && at < got;) {
      ssize_t put = write(to, chunk + at, static_cast<std::size_t>(got - at));
      if (put <= 0) return false;
      at += put;
    }
    return got > 0;
  }
  void relay(int broker_port) {
    int client = -1;
    while (client < 0 && !done_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) client = accept(listener_, nullptr, nullptr);
    }
    if (client < 0) return;
    int broker = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(broker_port);
    bool open = connect(broker, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    bool answered = false;
    while (open && !done_) {
      pollfd fds[2] = {{answered && !released_ ? -1 : client, POLLIN, 0}, {broker, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      if (fds[0].revents != 0) open = pass(client, broker);
      if (open && fds[1].revents != 0) {
        open = pass(broker, client);
        answered = true;
      }
    }
    close(broker);
    close(client);
  }

  int listener_;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::atomic<bool> released_{false};
  std::thread thread_;
};

// The subscriber, started before the run: ready once its subscription is granted.
class Subscriber {
 public:
  Subscriber(const Broker& broker, const std::string& topic, int count, const std::string& npy,
             double pause = 0, const std::string& flags = "") {
    std::string command = std::string("/usr/bin/python3 ") + QUENDA_TOOL_TESTS_DIR +
                          "/mqtt_subscribe.py " + std::to_string(broker.port()) + " " + topic +
                          " " + std::to_string(count) + " " + npy + " " + std::to_string(pause) +
                          " " + flags + " 2>&1";
    pipe_ = popen(command.c_str(), "r");
    ready_ = next_line() == "ready\n";
  }
  ~Subscriber() {
    if (pipe_) pclose(pipe_);
  }
  bool ready() const { return ready_; }
  // Its verdict: "ok N" or what was wrong.
  std::string verdict() { return next_line(); }

 private:
  std::string next_line() {
    char line[4096];
    return pipe_ && std::fgets(line, sizeof line, pipe_) ? line : "";
  }
  FILE* pipe_ = nullptr;
  bool ready_ = false;
};

std::uint64_t count_before(const std::string& text, const std::string& label) {
  std::string::size_type at = text.find(label);
  if (at == std::string::npos) return ~0ull;
  std::string::size_type start = text.rfind(' ', at - 2);
  return std::strtoull(text.c_str() + start + 1, nullptr, 10);
}

// The stream's counts from the summary.
struct StreamCounts {
  std::uint64_t blocks, confirmed, away, slow, unconfirmed, reconnections;
};

StreamCounts stream_counts(const std::string& err) {
  return {count_before(err, "blocks to mqtt://"),
          count_before(err, "confirmed,"),
          count_before(err, "not sent while the broker was away"),
          count_before(err, "not sent as the broker was too slow"),
          count_before(err, "sent but not confirmed"),
          count_before(err, "reconnection")};
}

TEST(Publish, EveryBlockReachesTheSubscriberInOrderWithTheRunsSamples) {
  for (const char* qos : {"0", "1"}) {
    ScratchFolder folder;
    Broker broker(folder);
    std::string npy = folder.path("run.npy");
    const std::vector<std::string> run{"acquire", "-c", "4", "-r", "4000", "-s", "100", "-b", "20"};
    ToolResult r = run_tool({with_args(run, {"-f", "npy", "-o", npy}), "pace=fast:10", {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    Subscriber subscriber(broker, "lab/card1", 20, npy);
    ASSERT_TRUE(subscriber.ready());
    r = run_tool({with_args(run, {"--publish", broker.address("lab/card1"), "--qos", qos}),
                  "pace=fast:10",
                  {}});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(subscriber.verdict(), "ok 20\n") << qos;
    EXPECT_NE(r.err.find("  samples           20 blocks to " + broker.address("lab/card1") +
                         " (QoS " + qos +
                         "): 20 confirmed, 0 not sent while the broker was away, 0 not sent as "
                         "the broker was too slow, 0 sent but not confirmed; 0 reconnections\n"),
              std::string::npos)
        << r.err;
  }
}

TEST(Publish, AWrongUserOrPasswordIsSaidBeforeTheCardStarts) {
  ScratchFolder folder;
  Broker broker(folder, "lab", "s3cret");
  struct Case {
    std::string user;
    bool accepted;
  };
  const Case cases[] = {{"lab:s3cret@", true},   {"lab:s3cre@", false},  {"lab:s3crett@", false},
                        {"labs:s3cret@", false}, {"s3cret:lab@", false}, {"", false}};
  for (const Case& c : cases) {
    std::string trace = folder.path("trace.log");
    std::remove(trace.c_str());
    ToolResult r = run_tool({{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "2",
                              "--publish", broker.address("t", c.user)},
                             "pace=fast:10,trace=" + trace,
                             {}});
    if (c.accepted) {
      EXPECT_EQ(r.exit_status, 0) << r.err;
      continue;
    }
    EXPECT_EQ(r.exit_status, 1) << c.user << r.err;
    EXPECT_NE(r.err.find(": the broker refused the connection: Connection Refused: not authorised"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("acquisition:"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(trace).find("0x22201E"), std::string::npos) << "no block was read";
  }
  // The password from the environment, when the address names the user alone.
  setenv("QUENDA_MQTT_PASSWORD", "s3cret", 1);
  ToolResult r = run_tool({{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "2", "--publish",
                            broker.address("t", "lab@")},
                           "pace=fast:10",
                           {}});
  unsetenv("QUENDA_MQTT_PASSWORD");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << "the summary shows no password";
}

TEST(Publish, ABrokerThatGoesAwayIsReconnectedAndTheCountsAddUp) {
  ScratchFolder folder;
  Broker broker(folder);
  std::string trace = folder.path("trace.log");
  ReadCounter counter(trace);
  // A block of 20 scans every 20 ms: the broker goes at 30 blocks read and comes back at 80.
  // The client tries again after 1, 2 and 4 s, and then every 4 s: the run is stopped once
  // the broker, back, has acknowledged 40 messages, so that the client has reconnected and
  // blocks after the gap were confirmed, however long the broker took to start and the
  // client to try again.
  int step = 0;
  auto watch = [&](pid_t pid, const std::string&) {
    std::size_t reads = counter.reads();
    if (step == 0 && reads >= 30) {
      broker.stop();
      ++step;
    } else if (step == 1 && reads >= 80) {
      broker.start_in_background();
      ++step;
    } else if (step == 2 && broker.acknowledged_since_start() >= 40) {
      kill(pid, SIGINT);
      ++step;
    }
  };
  ToolResult r = run_tool({{"acquire", "-c", "2", "-r", "2000", "-s", "20", "--continuous", "--qos",
                            "1", "--publish", broker.address("lab/card1")},
                           "pace=real,trace=" + trace,
                           watch});
  ASSERT_EQ(step, 3) << r.err;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  StreamCounts n = stream_counts(r.err);
  EXPECT_EQ(n.blocks, n.confirmed + n.away + n.slow + n.unconfirmed) << r.err;
  EXPECT_GT(n.away + n.unconfirmed, 0u) << r.err;
  EXPECT_GE(n.reconnections, 1u) << r.err;
  EXPECT_GT(n.confirmed, 30u) << "blocks before and after the broker was away: " << r.err;
  EXPECT_NE(r.err.find("lost 0"), std::string::npos) << "the card keeps being read: " << r.err;
}

// Not in the thread sanitizer's build: there the instrumented reader, on a loaded machine, makes
// the messages of the stream's 32 MiB slower than the card makes blocks, so the card loses
// blocks that the test counts as the stream's fault (in the next test too, whose reader also
// writes the card's trace).
#if !defined(__SANITIZE_THREAD__)
TEST(Publish, ABrokerTooSlowForTheCardCostsBlocksOfTheStreamOnlyCountedAndReported) {
  ScratchFolder folder;
  Broker broker(folder);
  StalledRelay relay(broker.port());
  // 4 channels at 100000 scans a second in all, 100 times faster than real: 1600 blocks of
  // 80000 bytes (128 MB) in 6.4 s, none of which the relay lets reach the broker: past what
  // the sockets hold, they wait in the client until the stream's limit (32 MiB) leaves the
  // rest out. The card's ring holds 800 blocks (3.2 s), half the run: a reader held up by
  // the stream would lose blocks, while one that the machine's load holds up for a while
  // loses none (without a trace the reader has little to do for each block). The tool ends
  // when the stream has waited 5 s for the broker, and cuts it off.
  ToolResult r = run_tool({{"acquire", "-c", "4", "-r", "100000", "-s", "10000", "-b", "1600",
                            "--publish", relay.address("lab/card1")},
                           "pace=fast:100,buffers=800",
                           {}});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_NE(r.err.find("read 1600, lost 0"), std::string::npos) << r.err;
  StreamCounts n = stream_counts(r.err);
  EXPECT_EQ(n.blocks, 1600u) << r.err;
  EXPECT_EQ(n.blocks, n.confirmed + n.away + n.slow + n.unconfirmed) << r.err;
  EXPECT_GT(n.slow, 0u) << r.err;
  EXPECT_NE(r.err.find("; the rest dropped after waiting 5 s for the broker"), std::string::npos)
      << r.err;
  // What was sent is what the stream's limit let wait and what the sockets between took in
  // (written, so confirmed at QoS 0): the stream held no more. Twice the sockets' sizes, as
  // the kernel may let a buffer run over by a packet and counts its own overhead in them.
  const std::uint64_t message_bytes = 40 + 10000 * 4 * 2;
  EXPECT_LE(n.unconfirmed * message_bytes, 32u << 20) << r.err;
  EXPECT_LE((n.confirmed + n.unconfirmed) * message_bytes,
            (32u << 20) + 2 * relay.socket_bytes() + message_bytes)
      << r.err;
}

// A broker that stops reading leaves the client's thread waiting to write what it queued
// before its DISCONNECT: the run ends when the stream has waited its 5 s for the broker, not
// when the client's keepalive gives up (twice its 10 s from the stall on). What the broker
// never took is counted as sent but not confirmed, and the summary says it was dropped. A
// broker that is only slow and catches up within the 5 s has everything (the subscriber
// checks each message).
TEST(Publish, AtTheEndTheStreamWaitsForASlowBrokerAFewSecondsAndNoLonger) {
  ScratchFolder folder;
  const std::string npy = folder.path("run.npy"), trace = folder.path("trace.log");
  // 100 blocks of 80000 bytes (8 MB, under the stream's limit) in 0.4 s: at QoS 0 more than
  // the sockets hold (at QoS 1 the client writes 20 at a time, which they hold); the card's
  // ring holds them all.
  const std::vector<std::string> run{"acquire", "-c",    "4",  "-r", "100000",
                                     "-s",      "10000", "-b", "100"};
  const std::string sim = "pace=fast:100,buffers=100";
  ToolResult r = run_tool({with_args(run, {"-f", "npy", "-o", npy}), sim, {}});
  ASSERT_EQ(r.exit_status, 0) << r.err;
  struct Case {
    std::string qos;
    bool catches_up;
  };
  for (const Case& c : {Case{"0", false}, Case{"1", false}, Case{"0", true}, Case{"1", true}}) {
    SCOPED_TRACE("QoS " + c.qos + (c.catches_up ? ", catches up" : ", stalled"));
    Broker broker(folder);
    StalledRelay relay(broker.port());
    std::optional<Subscriber> subscriber;
    if (c.catches_up) {
      subscriber.emplace(broker, "lab/card1", 100, npy);
      ASSERT_TRUE(subscriber->ready());
    }
    std::remove(trace.c_str());
    ReadCounter counter(trace);
    // The relay lets the broker catch up once the card's last block is read.
    auto watch = [&](pid_t, const std::string&) {
      if (c.catches_up && counter.reads() >= 100) relay.release();
    };
    const auto start = std::chrono::steady_clock::now();
    r = run_tool({with_args(run, {"--qos", c.qos, "--publish", relay.address("lab/card1")}),
                  sim + ",trace=" + trace, watch});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("read 100, lost 0"), std::string::npos) << r.err;
    StreamCounts n = stream_counts(r.err);
    EXPECT_EQ(n.blocks, 100u) << r.err;
    EXPECT_EQ(n.away + n.slow, 0u) << r.err;
    EXPECT_EQ(n.blocks, n.confirmed + n.unconfirmed) << r.err;
    const bool dropped =
        r.err.find("; the rest dropped after waiting 5 s for the broker") != std::string::npos;
    if (c.catches_up) {
      EXPECT_EQ(n.confirmed, 100u) << r.err;
      EXPECT_FALSE(dropped) << r.err;
      EXPECT_EQ(subscriber->verdict(), "ok 100\n");
      continue;
    }
    EXPECT_GT(n.unconfirmed, 0u) << r.err;
    if (c.qos == "1") {
      EXPECT_EQ(n.confirmed, 0u) << "nothing acknowledged through the relay: " << r.err;
    }
    EXPECT_TRUE(dropped) << r.err;
    // 0.4 s of card time and the 5 s, with room for a loaded machine: waiting for the
    // client's keepalive (10 s from the connection on, counted in whole seconds) ends the
    // run after 9 s or more, never sooner.
    EXPECT_LT(seconds, 8.0) << r.err;
  }
}
#endif

TEST(Publish, RefusesAMalformedAddressBeforeAnything) {
  const char* addresses[] = {"http://127.0.0.1/t",   "mqtt://127.0.0.1",
                             "mqtt://127.0.0.1/",    "mqtt://127.0.0.1:70000/t",
                             "mqtt://127.0.0.1/a/#", "mqtt:/h/t"};
  for (const char* address : addresses) {
    ToolResult r =
        run_tool({{"acquire", "-c", "1", "-r", "1000", "-s", "10", "-b", "1", "--publish", address},
                  "",
                  {}});
    EXPECT_EQ(r.exit_status, 2) << address << r.err;
    EXPECT_NE(r.err.find("--publish"), std::string::npos) << r.err;
  }
}

// A gap that lasted too long to be measured (quenda/block_sequence.hpp: a stall whose time
// allows more than one count of lost blocks) is said in both outputs: the stream's header
// flags it (bit 0 on the block after it, bit 1 from there on), and the HDF5 file's
// block_gap_exact is 0 for that block. No card stalls long enough for it in a test (over
// two minutes at the card's fastest blocks), so the outputs are handed the blocks and the
// word on the gap as the block loop hands them.
TEST(Publish, AGapNotMeasuredIsFlaggedInTheStreamAndTheHdf5File) {
  ScratchFolder folder;
  Broker broker(folder);
  const std::string npy = folder.path("ref.npy"), h5 = folder.path("run.h5");
  // One channel whose code at scan k is k modulo 4096.
  ASSERT_EQ(run_python("import numpy as np; np.save(\"" + npy +
                       "\", (np.arange(70020) % 4096).astype(\"<u2\").reshape(-1, 1))")
                .status,
            0);
  Subscriber subscriber(broker, "lab/gaps", 4, npy, 0, "0,0,3,2");
  ASSERT_TRUE(subscriber.ready());
  quenda_tool::OutputRequest request;
  request.format = "hdf5";
  request.path = h5;
  request.publish = broker.address("lab/gaps");
  request.qos = 1;
  std::unique_ptr<quenda_tool::RunOutput> out = quenda_tool::open_run_outputs(request);
  quenda_tool::RunMetadata metadata{};
  metadata.start = std::chrono::system_clock::now();
  metadata.card_name = "ZOR3816";
  metadata.scans_per_block = 10;
  metadata.per_channel_rate = 1000;
  out->begin(metadata);
  for (std::uint64_t first : {0, 10, 70000, 70010}) {
    if (first == 70000) out->uncertain_gap(first);
    std::vector<std::uint8_t> samples;
    for (std::uint64_t k = first; k < first + 10; ++k) {
      samples.push_back(static_cast<std::uint8_t>(k % 4096));
      samples.push_back(static_cast<std::uint8_t>((k % 4096) >> 8));
    }
    out->write_block(first, samples.data(), 10);
  }
  const quenda_tool::OutputResult result = out->close();
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.records, 40u);
  EXPECT_EQ(subscriber.verdict(), "ok 4\n");
  PythonResult py = run_python(
      "import h5py, numpy as np\n"
      "f = h5py.File(\"" +
      h5 +
      "\", \"r\")\n"
      "print(list(f[\"block_first_scan\"][()]), list(f[\"block_gap_exact\"][()]),\n"
      "      f[\"block_gap_exact\"].dtype, (f[\"samples\"][:, 0] == np.concatenate(\n"
      "      [np.arange(f0, f0 + 10) % 4096 for f0 in (0, 10, 70000, 70010)])).all())\n");
  EXPECT_EQ(py.out, "[0, 10, 70000, 70010] [1, 1, 0, 1] uint8 True\n");
}

}  // namespace
}  // namespace quenda_tool_tests
