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
