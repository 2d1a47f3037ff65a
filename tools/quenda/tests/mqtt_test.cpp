// SPDX-License-Identifier: MIT
// quenda acquire --publish against a real broker: Debian's mosquitto, started by the test on a
// free loopback port (no system service), and a paho-mqtt subscriber (mqtt_subscribe.py)
// that checks every message against the same simulated run's .npy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>

#include "output/file_formats.h"
#include "python_runner.h"
#include "tool_runner.h"

extern char** environ;

namespace quenda_tool_tests {
namespace {

// A port that nothing listens on now (the kernel's choice for a socket bound to port 0).
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
  close(s);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
      : port_(free_port()), config_(folder.path("mosquitto.conf")) {
    std::string text = "listener " + std::to_string(port_) + " 127.0.0.1\n";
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
  void pause() { kill(pid_, SIGSTOP); }
  void resume() { kill(pid_, SIGCONT); }
  int port() const { return port_; }
  std::string address(const std::string& topic, const std::string& user = "") const {
    return "mqtt://" + user + "127.0.0.1:" + std::to_string(port_) + "/" + topic;
  }

 private:
  int port_;
  std::string config_;
  pid_t pid_ = -1;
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

// The block reads in the card's trace, counted as the trace grows: each look reads only what
// was added since the last one. A fast run's trace grows by over a hundred MB (every block in
// hex), and reading it whole at every look would take the CPU that the tool's reader needs.
class ReadCounter {
 public:
  explicit ReadCounter(std::string trace) : trace_(std::move(trace)) {}
  std::size_t reads() {
    std::ifstream in(trace_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset_));
    std::vector<char> chunk(1 << 20);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())), in.gcount() > 0) {
      offset_ += static_cast<std::size_t>(in.gcount());
      count_lines(chunk.data(), static_cast<std::size_t>(in.gcount()));
    }
    return reads_;
  }

 private:
  // Only the start of each line is looked at: a line is one request, its code first.
  void count_lines(const char* text, std::size_t size) {
    static constexpr std::string_view kRead = "0x22201E ok";
    const char* end = text + size;
    while (text < end) {
      const char* newline =
          static_cast<const char*>(std::memchr(text, '\n', static_cast<std::size_t>(end - text)));
      const std::size_t length = static_cast<std::size_t>((newline ? newline : end) - text);
      line_start_.append(text, std::min(kRead.size() - line_start_.size(), length));
      if (newline == nullptr) return;
      if (line_start_ == kRead) ++reads_;
      line_start_.clear();
      text = newline + 1;
    }
  }
  std::string trace_;
  std::size_t offset_ = 0, reads_ = 0;
  std::string line_start_;
};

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
  // The client tries again after 1, 2 and 4 s, and then every 4 s: the run is stopped when
  // 300 blocks (6 s) have been read since the broker took connections again, and at 400 at
  // the earliest, so that it has reconnected however long the broker took to start.
  int step = 0;
  std::size_t back_at = 0;
  auto watch = [&](pid_t pid, const std::string&) {
    std::size_t reads = counter.reads();
    if (step == 0 && reads >= 30) {
      broker.stop();
      ++step;
    } else if (step == 1 && reads >= 80) {
      broker.start_in_background();
      ++step;
    } else if (step == 2 && accepts(broker.port())) {
      back_at = reads;
      ++step;
    } else if (step == 3 && reads >= std::max<std::size_t>(400, back_at + 300)) {
      kill(pid, SIGINT);
      ++step;
    }
  };
  ToolResult r = run_tool({{"acquire", "-c", "2", "-r", "2000", "-s", "20", "--continuous", "--qos",
                            "1", "--publish", broker.address("lab/card1")},
                           "pace=real,trace=" + trace,
                           watch});
  ASSERT_EQ(step, 4) << r.err;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  StreamCounts n = stream_counts(r.err);
  EXPECT_EQ(n.blocks, n.confirmed + n.away + n.slow + n.unconfirmed) << r.err;
  EXPECT_GT(n.away + n.unconfirmed, 0u) << r.err;
  EXPECT_GE(n.reconnections, 1u) << r.err;
  EXPECT_GT(n.confirmed, 30u) << "blocks before and after the broker was away: " << r.err;
  EXPECT_NE(r.err.find("lost 0"), std::string::npos) << "the card keeps being read: " << r.err;
}

// Not in the thread sanitizer's build: there the instrumented reader is itself slower than
// the card at this pace, so the card loses blocks that the test counts as the stream's fault.
#if !defined(__SANITIZE_THREAD__)
TEST(Publish, ABrokerTooSlowForTheCardCostsBlocksOfTheStreamOnlyCountedAndReported) {
  ScratchFolder folder;
  Broker broker(folder);
  std::string trace = folder.path("trace.log");
  ReadCounter counter(trace);
  // 4 channels at 100000 scans a second in all, 100 times faster than real: 10000 blocks of
  // 8000 bytes (80 MB) in about 4 s, while the broker is stopped for most of the run; what
  // waits for it passes the stream's limit (32 MiB) on the way. The card's ring holds 4096
  // blocks (1.6 s of them), so a reader that a loaded machine holds up for a while loses
  // nothing, while one held up by the stream for the broker's pause (3 s) would lose blocks.
  bool paused = false, resumed = false;
  auto watch = [&](pid_t, const std::string&) {
    std::size_t reads = counter.reads();
    if (!paused && reads >= 50) {
      broker.pause();
      paused = true;
    } else if (paused && !resumed && reads >= 8000) {
      broker.resume();
      resumed = true;
    }
  };
  ToolResult r = run_tool({{"acquire", "-c", "4", "-r", "100000", "-s", "1000", "-b", "10000",
                            "--publish", broker.address("lab/card1")},
                           "pace=fast:100,buffers=4096,trace=" + trace,
                           watch});
  if (paused && !resumed) broker.resume();
  ASSERT_TRUE(paused) << r.err;
  EXPECT_EQ(r.exit_status, 0) << r.err;
  StreamCounts n = stream_counts(r.err);
  EXPECT_EQ(n.blocks, 10000u) << r.err;
  EXPECT_EQ(n.blocks, n.confirmed + n.away + n.slow + n.unconfirmed) << r.err;
  EXPECT_GT(n.slow, 0u) << r.err;
  EXPECT_NE(r.err.find("read 10000, lost 0"), std::string::npos) << r.err;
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
