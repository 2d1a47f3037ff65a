// SPDX-License-Identifier: MIT
// The pages' control messages: what is taken, and the reason for each one refused.
#include "scope/client_messages.h"

#include <gtest/gtest.h>

#include <cctype>

#include "scope/access_token.h"

namespace quenda_tool {
namespace {

const AccessToken kToken("0123456789abcdef0123456789abcdef");

std::string with_token(const std::string& fields) {
  return R"({"token":"0123456789abcdef0123456789abcdef",)" + fields + "}";
}

TEST(ClientMessages, WellFormedMessagesBecomeViewsAndCommands) {
  const MessageLimits limits{8};
  ParsedMessage view = parse_client_message(
      with_token(R"("type":"view","width":640,"window":2.5,"paused":true)"), kToken, limits);
  ASSERT_TRUE(view.message) << view.error;
  const auto& v = std::get<ViewMessage>(*view.message);
  EXPECT_EQ(v.view.width, 640u);
  EXPECT_DOUBLE_EQ(v.view.window_seconds, 2.5);
  EXPECT_TRUE(v.paused);

  ParsedMessage settings = parse_client_message(
      with_token(R"("type":"settings","channels":8,"rate":-10,"scans":5,"raw":true)"), kToken,
      limits);
  ASSERT_TRUE(settings.message) << settings.error;
  const auto& r = std::get<RestartCommand>(std::get<CardCommand>(*settings.message));
  EXPECT_EQ(r.settings.channels, 8u);
  EXPECT_EQ(r.settings.rate, -10);
  EXPECT_EQ(r.settings.scans, 5u);
  EXPECT_TRUE(r.settings.raw);

  ParsedMessage da =
      parse_client_message(with_token(R"("type":"da","output":3,"value":4095)"), kToken, limits);
  ASSERT_TRUE(da.message) << da.error;
  const auto& a = std::get<AnalogOutCommand>(std::get<CardCommand>(*da.message));
  EXPECT_EQ(a.output, 3u);
  EXPECT_EQ(a.value, 4095u);

  ParsedMessage line =
      parse_client_message(with_token(R"("type":"do","line":7,"level":true)"), kToken, limits);
  ASSERT_TRUE(line.message) << line.error;
  const auto& d = std::get<DigitalOutCommand>(std::get<CardCommand>(*line.message));
  EXPECT_EQ(d.line, 7);
  EXPECT_EQ(d.value, 1u);

  ParsedMessage pattern =
      parse_client_message(with_token(R"("type":"do","pattern":165)"), kToken, limits);
  ASSERT_TRUE(pattern.message) << pattern.error;
  const auto& p = std::get<DigitalOutCommand>(std::get<CardCommand>(*pattern.message));
  EXPECT_EQ(p.line, -1);
  EXPECT_EQ(p.value, 165u);
}

// A trigger's condition is the command line's text (its parser); the live view checks its
// channel against the card's and its level and hysteresis against the input range, in the
// page's unit (volts here: codes 0..4095 are -5..+4.9976 V). Near misses on each edge.
TEST(ClientMessages, TriggerMessagesAreCheckedAgainstTheCardAndTheInputRange) {
  const MessageLimits limits{8, -5.0, 4.99756};
  struct Case {
    const char* fields;
    const char* reason;  // nullptr: taken
  };
  const Case cases[] = {
      {R"("mode":"normal","condition":"ch7:falling:-5:0.1")", nullptr},
      {R"("mode":"auto","condition":"ch0:rising:4.99756")", nullptr},
      {R"("mode":"single","condition":"3:rising:250m:0")", nullptr},
      {R"("mode":"off")", nullptr},
      {R"("mode":"off","condition":"ch0:rising:1")", nullptr},
      {R"("mode":"Normal","condition":"ch0:rising:1")", "must be off, auto, normal or single"},
      {R"("mode":"norma","condition":"ch0:rising:1")", "must be off, auto, normal or single"},
      {R"("mode":"normall","condition":"ch0:rising:1")", "must be off, auto, normal or single"},
      {R"("mode":1,"condition":"ch0:rising:1")",
       R"("mode" of a "trigger" message must be a string)"},
      {R"("condition":"ch0:rising:1")", R"("mode")"},
      {R"("mode":"normal")", R"("condition" of a "trigger" message must be a string)"},
      {R"("mode":"normal","condition":"ch8:rising:1")",
       "trigger channel 8 is not on the card (ch0 to ch7)"},
      {R"("mode":"normal","condition":"ch0:rising")", "three or four fields are needed"},
      {R"("mode":"normal","condition":"ch0:rising:1:0.1:2")", "three or four fields are needed"},
      {R"("mode":"normal","condition":"ch0:risin:1")", "is not a slope"},
      {R"("mode":"normal","condition":"c0:rising:1")", "is not a channel"},
      {R"("mode":"normal","condition":"ch0:rising:1V")", "is not a level"},
      {R"("mode":"normal","condition":"ch0:rising:-5.001")",
       "outside the input range, -5 to 4.99756"},
      {R"("mode":"normal","condition":"ch0:rising:4.9976")", "outside the input range"},
      {R"("mode":"normal","condition":"ch0:rising:1:-1")", "is not a hysteresis"},
      {R"("mode":"normal","condition":"ch0:rising:1:10")", "more than the input range"},
      {R"("mode":"normal","condition":"ch0:rising:1","level":2)", "unknown field \"level\""},
  };
  for (const Case& c : cases) {
    ParsedMessage parsed = parse_client_message(
        with_token(std::string(R"("type":"trigger",)") + c.fields), kToken, limits);
    if (!c.reason) {
      ASSERT_TRUE(parsed.message) << c.fields << ": " << parsed.error;
      ASSERT_TRUE(std::holds_alternative<TriggerMessage>(*parsed.message)) << c.fields;
      continue;
    }
    EXPECT_FALSE(parsed.message) << c.fields;
    EXPECT_NE(parsed.error.find(c.reason), std::string::npos)
        << c.fields << " gave: " << parsed.error;
  }
  ParsedMessage taken = parse_client_message(
      with_token(R"("type":"trigger","mode":"normal","condition":"ch7:falling:-2.5:0.25")"), kToken,
      limits);
  ASSERT_TRUE(taken.message) << taken.error;
  const TriggerRequest& t = std::get<TriggerMessage>(*taken.message).trigger;
  EXPECT_EQ(t.mode, TriggerMode::normal);
  EXPECT_EQ(t.condition.channel, 7u);
  EXPECT_EQ(t.condition.slope, quenda::Slope::falling);
  EXPECT_DOUBLE_EQ(t.condition.level, -2.5);
  EXPECT_DOUBLE_EQ(t.condition.hysteresis, 0.25);
}

TEST(ClientMessages, EachFaultyMessageIsRefusedWithItsReason) {
  struct Case {
    std::string text;
    const char* reason;
  };
  const Case cases[] = {
      {"{not json", "not JSON"},
      {"[1, 2]", "not a JSON object"},
      {R"({"type":"view","width":640,"window":1})", "missing or wrong token"},
      {R"({"token":"0123456789abcdef0123456789abcdee","type":"view","width":640,"window":1})",
       "missing or wrong token"},
      {R"({"token":12,"type":"view"})", "missing or wrong token"},
      {with_token(R"("width":640)"), "no \"type\""},
      {with_token(R"("type":"format-disk")"), "unknown message type \"format-disk\""},
      {with_token(R"("type":"view","width":"wide","window":1)"), "\"width\""},
      {with_token(R"("type":"view","width":8,"window":1)"), "\"width\""},
      {with_token(R"("type":"view","width":640,"window":0)"), "\"window\""},
      {with_token(R"("type":"view","width":640,"window":1,"colour":"red")"),
       "unknown field \"colour\""},
      {with_token(R"("type":"view","width":640,"window":1,"paused":"yes")"), "\"paused\""},
      {with_token(R"("type":"settings","channels":9,"rate":1000,"scans":100,"raw":false)"),
       "\"channels\" of a \"settings\" message must be an integer from 1 to 8"},
      {with_token(R"("type":"settings","channels":2,"rate":100001,"scans":100,"raw":false)"),
       "\"rate\""},
      {with_token(R"("type":"settings","channels":2,"rate":18446744073709551615,"scans":100,)"
                  R"("raw":false)"),
       "\"rate\""},
      {with_token(R"("type":"settings","channels":2,"rate":1000,"scans":4,"raw":false)"),
       "\"scans\""},
      {with_token(R"("type":"settings","channels":2,"rate":1000,"scans":100)"), "\"raw\""},
      {with_token(R"("type":"da","output":4,"value":1)"), "\"output\""},
      {with_token(R"("type":"da","output":0,"value":4096)"), "\"value\""},
      {with_token(R"("type":"da","output":0,"value":1.5)"), "\"value\""},
      {with_token(R"("type":"do","line":1,"level":true,"pattern":3)"), "either"},
      {with_token(R"("type":"do")"), "either"},
      {with_token(R"("type":"do","line":8,"level":true)"), "\"line\""},
      {with_token(R"("type":"view","pad":")" + std::string(5000, 'x') + "\""), "at most 4096"},
  };
  for (const Case& c : cases) {
    ParsedMessage parsed = parse_client_message(c.text, kToken, MessageLimits{8});
    EXPECT_FALSE(parsed.message) << c.text.substr(0, 100);
    EXPECT_NE(parsed.error.find(c.reason), std::string::npos)
        << c.text.substr(0, 100) << " gave: " << parsed.error;
  }
}

TEST(AccessToken, RandomTokensAreLongUnguessableHex) {
  AccessToken a = AccessToken::random();
  AccessToken b = AccessToken::random();
  EXPECT_EQ(a.text().size(), 32u);
  EXPECT_EQ(a.text().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a.text(), b.text());
  EXPECT_TRUE(a.matches(a.text()));
  EXPECT_FALSE(a.matches(b.text()));
  EXPECT_FALSE(a.matches(a.text().substr(0, 31)));
  EXPECT_FALSE(a.matches(""));
}

// Near misses of the right token: each is refused.
TEST(AccessToken, RefusesEveryNearMiss) {
  const std::string right = kToken.text();
  std::string upper = right;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string one_changed = right;
  one_changed[31] = one_changed[31] == 'f' ? 'e' : 'f';
  const std::string misses[] = {
      right + "0",     right + " ",         " " + right,
      right.substr(1), right.substr(0, 31), upper,
      one_changed,     right + right,       std::string(right.c_str(), 32) + '\0'};
  EXPECT_TRUE(kToken.matches(right));
  for (const std::string& miss : misses) EXPECT_FALSE(kToken.matches(miss)) << "'" << miss << "'";
}

}  // namespace
}  // namespace quenda_tool
