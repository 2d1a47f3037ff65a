// SPDX-License-Identifier: MIT
// quenda scope's server without a browser, over real sockets to the running tool: who is
// served and who is refused, faulty messages, a client that never reads, many clients,
// connections that never finish their requests.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <thread>

#include "page_client.h"
#include "raw_connections.h"
#include "scope_process.h"

namespace quenda_scope_tests {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::vector<std::string> kSmallRun = {"--channels", "2", "--rate", "4000", "--scans", "100"};
const char kSignals[] = "ch0=square:5:1000:2048,ch1=dc:0:0:1234";

std::string get(const std::string& target, const std::string& headers) {
  return "GET " + target + " HTTP/1.1\r\n" + headers + "Connection: close\r\n\r\n";
}

std::string upgrade(const std::string& target, const std::string& headers) {
  return get(target, headers +
                         "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Version: 13\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n");
}

std::uint32_t frame_u32(const std::string& frame, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(frame[at + i]);
  return v;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(ScopeServer, ServesOnlyItsOwnAddressOriginAndAssets) {
  ScopeProcess scope(kSmallRun);
  ASSERT_FALSE(scope.url().empty());
  const std::string host = "Host: " + scope.authority() + "\r\n";
  const std::string origin = "Origin: http://" + scope.authority() + "\r\n";
  const std::string token = scope.token();
  struct Case {
    const char* what;
    std::string request;
    unsigned status;
    const char* body_has;
  };
  const Case cases[] = {
      {"the page", get("/?token=" + token, host), 200, "<title>quenda scope</title>"},
      {"a page asset", get("/app/frames.js", host), 200, "decodeFrame"},
      {"the chart library, from the tool", get("/vendor/uPlot.iife.min.js", host), 200, "uPlot"},
      {"another host name (DNS rebinding)",
       get("/", "Host: attacker.example:" + std::to_string(scope.port()) + "\r\n"), 403, "Host"},
      {"localhost is not the address served",
       get("/", "Host: localhost:" + std::to_string(scope.port()) + "\r\n"), 403, "Host"},
      {"no Host at all", "GET / HTTP/1.0\r\n\r\n", 403, "Host"},
      {"two Host headers", get("/", host + host), 403, "Host"},
      {"a foreign Origin", get("/", host + "Origin: http://attacker.example\r\n"), 403, "Origin"},
      {"a path out of the assets", get("/../../../etc/passwd", host), 404, "not found"},
      {"an encoded path out of the assets", get("/app/%2e%2e/%2e%2e/CMakeLists.txt", host), 404,
       "not found"},
      {"a source file beside the page", get("/package.json", host), 404, "not found"},
      {"a method other than GET", "POST / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 405,
       "GET"},
      {"an oversized header", get("/", host + "X-Pad: " + std::string(10000, 'x') + "\r\n"), 400,
       "bad request"},
      {"a WebSocket without a token", upgrade("/ws", host + origin), 403, "token"},
      {"a WebSocket with a wrong token",
       upgrade("/ws?token=" + std::string(32, '0'), host + origin), 403, "token"},
      // Near misses of the right token: one character more or less, another case, another
      // field, the token twice.
      {"a WebSocket with the token and one character more",
       upgrade("/ws?token=" + token + "0", host + origin), 403, "token"},
      {"a WebSocket with the token and a space more",
       upgrade("/ws?token=" + token + "%20", host + origin), 403, "token"},
      {"a WebSocket with the token less its last character",
       upgrade("/ws?token=" + token.substr(0, token.size() - 1), host + origin), 403, "token"},
      {"a WebSocket with the token in upper case",
       upgrade("/ws?token=" + upper(token), host + origin), 403, "token"},
      {"a WebSocket with the token in another field", upgrade("/ws?tokens=" + token, host + origin),
       403, "token"},
      {"a WebSocket with the token twice", upgrade("/ws?token=" + token + token, host + origin),
       403, "token"},
      {"a WebSocket from a foreign page",
       upgrade("/ws?token=" + token, host + "Origin: http://attacker.example\r\n"), 403, "Origin"},
      {"a WebSocket without an Origin", upgrade("/ws?token=" + token, host), 403, "Origin"},
      {"a WebSocket on another path", upgrade("/socket?token=" + token, host + origin), 404, "/ws"},
  };
  for (const Case& c : cases) {
    HttpReply reply = http_exchange(scope.port(), c.request);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body;
    EXPECT_NE(reply.body.find(c.body_has), std::string::npos) << c.what << ": " << reply.body;
  }
  // The page's own upgrade, token and Origin right, is the one that opens.
  EXPECT_TRUE(PageClient(scope).open());
  EXPECT_FALSE(PageClient(scope, std::string("http://attacker.example")).open());
  EXPECT_FALSE(PageClient(scope, std::nullopt, std::string(32, 'f')).open());
  EXPECT_TRUE(scope.running());
}

TEST(ScopeServer, FaultyMessagesAreAnsweredAndDroppedAndTheRunGoesOn) {
  ScopeProcess scope(kSmallRun, kSignals);
  PageClient page(scope);
  ASSERT_TRUE(page.open());
  std::optional<json> hello = page.read_until("hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ((*hello)["card"]["scan_channels"], 32);
  // The channels' colours, those of the PNG plot: a colour for each channel of the card.
  ASSERT_EQ((*hello)["channel_colours"].size(), 32u);
  EXPECT_EQ((*hello)["channel_colours"][0], "#1f77b4");
  EXPECT_EQ((*hello)["channel_colours"][10], "#0000ff");

  struct Case {
    const char* what;
    std::function<void()> send;
    const char* reason;
  };
  const Case cases[] = {
      {"malformed", [&] { page.send_text("{\"type\":"); }, "not JSON"},
      {"without the token", [&] { page.send_text(R"({"type":"view","width":500,"window":1})"); },
       "token"},
      {"unknown",
       [&] {
         page.send_json({{"type", "reboot"}});
       },
       "unknown message type"},
      {"out of range",
       [&] {
         page.send_json({{"type", "da"}, {"output", 9}, {"value", 1}});
       },
       "\"output\""},
      {"binary", [&] { page.send_binary("\x01\x02\x03"); }, "binary"},
      {"oversized", [&] { page.send_text(std::string(200000, ' ')); }, "larger than 4096"},
  };
  for (const Case& c : cases) {
    c.send();
    std::optional<json> error = page.read_until("error");
    ASSERT_TRUE(error) << c.what;
    EXPECT_NE((*error)["message"].get<std::string>().find(c.reason), std::string::npos)
        << c.what << ": " << *error;
  }
  // Still served: a view gets frames, a D/A write is carried out and reported.
  page.send_json({{"type", "view"}, {"width", 500}, {"window", 0.5}});
  std::optional<std::string> frame = page.read_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame_u32(*frame, 0), 0x32465351u);
  page.send_json({{"type", "da"}, {"output", 1}, {"value", 3000}});
  std::optional<json> write = page.read_until("write");
  ASSERT_TRUE(write);
  EXPECT_EQ((*write)["call"], "Zor_DA(3000, 1)");
  EXPECT_EQ((*write)["ok"], true);
  page.send_json({{"type", "do"}, {"line", 3}, {"level", true}});
  write = page.read_until("write");
  ASSERT_TRUE(write);
  EXPECT_EQ((*write)["call"], "Zor_DO(3, 1)");
  EXPECT_EQ((*write)["ok"], true);
  std::optional<json> status = page.read_until("status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["blocks_lost"], 0);
  EXPECT_TRUE(scope.running());
}

double frame_f64(const std::string& frame, std::size_t at) {
  std::uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(frame[at + i]);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// With --full-scale the trigger's level is in volts, checked against the input range in
// volts (codes 0 and 4095 are -10.0049 and +10 V here); a trigger taken places the frames on
// it: the flag, the trigger's time in the window's middle, and the state in the status.
TEST(ScopeServer, ATriggerInVoltsIsCheckedAndPlacesTheFrames) {
  ScopeProcess scope({"--channels", "1", "--rate", "5000", "--scans", "100", "--full-scale", "10"},
                     "ch0=sine:50:1500:2048");
  PageClient page(scope);
  ASSERT_TRUE(page.open());
  page.send_json({{"type", "trigger"}, {"mode", "normal"}, {"condition", "ch0:rising:10.001"}});
  std::optional<json> error = page.read_until("error");
  ASSERT_TRUE(error);
  EXPECT_NE((*error)["message"].get<std::string>().find("outside the input range, -10.0049 to 10"),
            std::string::npos)
      << *error;
  page.send_json({{"type", "trigger"}, {"mode", "normal"}, {"condition", "ch0:rising:0.5:0.1"}});
  page.send_json({{"type", "view"}, {"width", 500}, {"window", 0.05}});
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < deadline;) {
    std::optional<std::string> frame = page.read_frame();
    ASSERT_TRUE(frame);
    if ((frame_u32(*frame, 20) & 1) == 0) continue;  // a frame from before the trigger
    const double trigger = frame_f64(*frame, 56);
    const double end = frame_f64(*frame, 40);
    EXPECT_NEAR(end - trigger, 0.025, 1.0 / 5000) << "the trigger in the window's middle";
    std::optional<json> status = page.read_until("status");
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["trigger"]["mode"], "normal");
    EXPECT_EQ((*status)["trigger"]["state"], "triggered");
    return;
  }
  FAIL() << "no frame placed on a trigger";
}

TEST(ScopeServer, ASettingsMessageRestartsTheCardWithThem) {
  ScopeProcess scope(kSmallRun, kSignals);
  PageClient page(scope);
  ASSERT_TRUE(page.open());
  std::optional<json> first = page.read_until("status");
  ASSERT_TRUE(first);
  page.send_json(
      {{"type", "settings"}, {"channels", 5}, {"rate", 2000}, {"scans", 40}, {"raw", true}});
  std::optional<json> notice = page.read_until("notice");
  ASSERT_TRUE(notice);
  EXPECT_NE((*notice)["message"].get<std::string>().find("5 channels"), std::string::npos);
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline;) {
    std::optional<json> status = page.read_until("status");
    ASSERT_TRUE(status);
    if ((*status)["run"] == (*first)["run"]) continue;
    EXPECT_EQ((*status)["settings"],
              json({{"channels", 5}, {"rate", 2000}, {"scans", 40}, {"raw", true}}));
    EXPECT_DOUBLE_EQ((*status)["planned_rate"].get<double>(), 400.0);
    return;
  }
  FAIL() << "no status of a new run";
}

// A page that opens its WebSocket, asks for big frames and then never reads: the card loses
// no block, another page is still served, and the tool's memory grows no more than that of the
// same run without such a page (the history fills its pages as the run goes on, in both).
TEST(ScopeServer, AClientThatNeverReadsCostsNeitherBlocksNorMemory) {
  const std::vector<std::string> fast = {"--channels", "16", "--rate", "100000", "--scans", "200"};
  ScopeProcess scope(fast);
  ScopeProcess control(fast);
  PageClient stalled(scope);
  ASSERT_TRUE(stalled.open());
  stalled.send_json({{"type", "view"}, {"width", 8000}, {"window", 2}});
  std::this_thread::sleep_for(1s);
  const long settled_kib = scope.resident_kib(), control_settled_kib = control.resident_kib();
  std::this_thread::sleep_for(3s);
  const long grown_kib = scope.resident_kib() - settled_kib;
  const long control_grown_kib = control.resident_kib() - control_settled_kib;
  EXPECT_LT(grown_kib - control_grown_kib, 8 * 1024)
      << "grew " << grown_kib << " KiB, without the stalled page " << control_grown_kib << " KiB";

  PageClient watcher(scope);
  ASSERT_TRUE(watcher.open());
  watcher.send_json({{"type", "view"}, {"width", 400}, {"window", 1}});
  EXPECT_TRUE(watcher.read_frame());
  std::optional<json> status = watcher.read_until("status");
  ASSERT_TRUE(status);
  EXPECT_GT((*status)["blocks_read"].get<int>(), 0);
  EXPECT_EQ((*status)["blocks_lost"], 0);
}

// A reader slower than the card (each read delayed, a ring of four blocks): the status counts
// the lost blocks and the frames show their time as gaps beside the samples read.
TEST(ScopeServer, LostBlocksAreCountedAndShownAsGaps) {
  ScopeProcess scope({"--channels", "1", "--rate", "10000", "--scans", "100"},
                     "buffers=4,read_delay=30");
  PageClient page(scope);
  ASSERT_TRUE(page.open());
  page.send_json({{"type", "view"}, {"width", 2000}, {"window", 0.5}});
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < deadline;) {
    std::optional<json> status = page.read_until("status");
    ASSERT_TRUE(status);
    if ((*status)["blocks_lost"].get<int>() < 3) continue;
    std::optional<std::string> frame = page.read_frame();
    ASSERT_TRUE(frame);
    const std::size_t words_at = 80 + 32;  // the header, one channel's statistics
    bool gap = false, sample = false;
    for (std::size_t at = words_at; at + 1 < frame->size(); at += 2) {
      const unsigned word = static_cast<unsigned char>((*frame)[at]) |
                            static_cast<unsigned char>((*frame)[at + 1]) << 8;
      (word == 0xFFFF ? gap : sample) = true;
    }
    EXPECT_TRUE(gap) << "no gap in a window with lost blocks";
    EXPECT_TRUE(sample) << "no sample in the window";
    return;
  }
  FAIL() << "no lost block reported";
}

TEST(ScopeServer, TenPagesAtOnceEachGetTheirFrames) {
  ScopeProcess scope(kSmallRun, kSignals);
  std::vector<std::unique_ptr<PageClient>> pages;
  for (int i = 0; i < 10; ++i) {
    pages.push_back(std::make_unique<PageClient>(scope));
    ASSERT_TRUE(pages.back()->open()) << "page " << i;
    pages.back()->send_json(
        {{"type", "view"}, {"width", 200 + 50 * i}, {"window", 0.25 * (i + 1)}});
  }
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < pages.size(); ++i) {
      std::optional<std::string> frame = pages[i]->read_frame();
      ASSERT_TRUE(frame) << "page " << i;
      EXPECT_EQ(static_cast<unsigned char>((*frame)[6]), 2) << "two channels, page " << i;
    }
  }
  std::optional<json> status = pages[0]->read_until("status");
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["blocks_lost"], 0);
  std::string err;
  EXPECT_EQ(scope.stop(&err), 130);
  EXPECT_NE(err.find("stopped by SIGINT"), std::string::npos) << err;
}

// Connections that never finish their request headers, re-opened as fast as the server
// closes them, hold no slot a page needs: every fetch of the page, and its WebSocket, is
// served beside them.
TEST(ScopeServer, HalfOpenConnectionsCannotKeepAPageOut) {
  ScopeProcess scope(kSmallRun);
  ASSERT_FALSE(scope.url().empty());
  const std::string page = get("/?token=" + scope.token(), "Host: " + scope.authority() + "\r\n");
  HalfOpenFlood flood(scope.port(), scope.authority(), 64);
  for (int fetch = 0; fetch < 70; ++fetch) {
    HttpReply reply = http_exchange(scope.port(), page);
    ASSERT_EQ(reply.status, 200u) << "fetch " << fetch << " was not served";
    EXPECT_NE(reply.body.find("<title>quenda scope</title>"), std::string::npos);
  }
  PageClient client(scope);
  EXPECT_TRUE(client.open());
  EXPECT_GT(flood.reopened(), 0) << "the server dropped no half-open connection";
  EXPECT_TRUE(scope.running());
}

// A request's headers have a deadline of a few seconds (20 s here only bounds the test).
TEST(ScopeServer, AnUnfinishedRequestIsClosedWithinSeconds) {
  ScopeProcess scope(kSmallRun);
  ASSERT_FALSE(scope.url().empty());
  RawConnection connection(scope.port());
  ASSERT_TRUE(connection.send("GET / HTTP/1.1\r\nHost: " + scope.authority() + "\r\n"));
  EXPECT_TRUE(connection.closed_within(20s));
}

// The slots kept for pages go only to a connection whose request carried the run's token
// exactly: a near miss of it is a stranger, dropped for newer connections like any other.
TEST(ScopeServer, OnlyTheExactTokenKeepsAConnectionsSlot) {
  ScopeProcess scope(kSmallRun);
  ASSERT_FALSE(scope.url().empty());
  const std::string host = "Host: " + scope.authority() + "\r\n";
  const std::string token = scope.token();
  struct Case {
    const char* what;
    std::string target;
    bool kept;
  };
  const Case cases[] = {
      {"the token", "/?token=" + token, true},
      {"the token and one character more", "/?token=" + token + "0", false},
      {"the token less its last character", "/?token=" + token.substr(0, token.size() - 1), false},
      {"the token in upper case", "/?token=" + upper(token), false},
      {"the token twice", "/?token=" + token + token, false},
      {"the token in another field", "/?tokens=" + token, false},
      {"the token in the path", "/" + token, false},
  };
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (const Case& c : cases) {
    connections.push_back(std::make_unique<RawConnection>(scope.port()));
    ASSERT_TRUE(connections.back()->send("GET " + c.target + " HTTP/1.1\r\n" + host + "\r\n"));
    ASSERT_TRUE(connections.back()->reply()) << c.what;
  }
  {
    HalfOpenFlood flood(scope.port(), scope.authority(), 70);
    std::this_thread::sleep_for(500ms);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    connections[i]->send("GET /app/frames.js HTTP/1.1\r\n" + host + "\r\n");
    std::optional<HttpReply> again = connections[i]->reply();
    EXPECT_EQ(again.has_value(), c.kept) << c.what;
    if (again) {
      EXPECT_EQ(again->status, 200u) << c.what;
    }
  }
}

}  // namespace
}  // namespace quenda_scope_tests
