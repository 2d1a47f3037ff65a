// SPDX-License-Identifier: MIT
// What `quenda scope` refuses before it serves anything: a card that is not ready, and option
// values out of range or in forms the other commands refuse too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tool_runner.h"

namespace quenda_scope_tests {
namespace {

using quenda_tool_tests::read_file;
using quenda_tool_tests::run_tool;
using quenda_tool_tests::ScratchFolder;
using quenda_tool_tests::ToolResult;

struct RefusedStart {
  const char* what;
  std::vector<std::string> args;  // after "scope"
  std::string sim;
  int exit_status;
  std::string message;
};

TEST(ScopeCommand, RefusesToStartWithoutAReadyCardOrWithBadOptions) {
  const RefusedStart cases[] = {
      {"no card",
       {},
       "absent=1",
       1,
       "quenda: no card: the device \\\\.\\QM3816 could not be opened"},
      {"the card's identity unread at load",
       {},
       "model=7,refuse=0x22202C:4105:1",
       1,
       "quenda: the card's information could not be read when the library was loaded"},
      {"more channels than the card scans",
       {"--channels", "33"},
       "",
       2,
       "--channels: 33 is more than the card scans; give 1 to 32"},
      // A leading 0 is decimal, as everywhere in the tool (040 is not octal 32).
      {"a leading zero", {"--channels", "040"}, "", 2, "--channels: 40 is more than the card"},
      {"no channels", {"--channels", "0"}, "", 2, "--channels"},
      {"a rate that is not whole", {"--rate", "1000.5"}, "", 2, "--rate"},
      {"a rate out of range", {"--rate", "100001"}, "", 2, "--rate"},
      {"too few scans", {"--scans", "4"}, "", 2, "--scans"},
      {"too many scans", {"--scans", "65536"}, "", 2, "--scans"},
      {"an infinite full scale", {"--full-scale", "inf"}, "", 2, "--full-scale"},
      {"a full scale that is not a number", {"--full-scale", "nan"}, "", 2, "--full-scale"},
      {"a full scale out of range", {"--full-scale", "2e6"}, "", 2, "--full-scale"},
      {"a port out of range", {"--port", "65536"}, "", 2, "--port"},
  };
  for (const RefusedStart& c : cases) {
    ScratchFolder folder;
    const std::string trace = folder.path("trace.log");
    std::vector<std::string> args{"scope"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolResult r = run_tool({args, (c.sim.empty() ? "" : c.sim + ",") + "trace=" + trace, {}});
    EXPECT_EQ(r.exit_status, c.exit_status) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << ": " << r.err;
    // Nothing was served and the card was never initialised.
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(read_file(trace).find("0x222008"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace quenda_scope_tests

namespace quenda_scope_tests {
namespace {

// --open hands xdg-open a page of this user's only, which sends the browser on to the URL:
// the token is not in any command line (the process list shows those to every local user).
TEST(ScopeCommand, OpenKeepsTheTokenOutOfTheProcessList) {
  ScratchFolder folder;
  const std::string record = folder.path("xdg-open.args");
  quenda_tool_tests::write_file(folder.path("xdg-open"),
                                "#!/bin/sh\nprintf '%s' \"$*\" > " + record + "\n");
  ASSERT_EQ(chmod(folder.path("xdg-open").c_str(), 0755), 0);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (folder.path("") + ":" + path).c_str(), 1);
  ToolResult r = run_tool({{"scope", "--open", "-c", "1", "-r", "1000", "-s", "100"},
                           "",
                           [&](pid_t pid, const std::string&) {
                             if (!read_file(record).empty()) kill(pid, SIGINT);
                           }});
  setenv("PATH", path.c_str(), 1);
  const std::string argument = read_file(record);
  ASSERT_FALSE(argument.empty()) << r.err;
  EXPECT_EQ(argument.find("token"), std::string::npos) << argument;
  struct stat page, parent;
  ASSERT_EQ(stat(argument.c_str(), &page), 0) << argument;
  ASSERT_EQ(stat(argument.substr(0, argument.rfind('/')).c_str(), &parent), 0);
  EXPECT_EQ(page.st_mode & 0777, 0600u);
  EXPECT_EQ(parent.st_mode & 0777, 0700u);
  const std::string::size_type at = r.out.find("http://");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string url = r.out.substr(at, r.out.find('\n', at) - at);
  EXPECT_NE(url.find("?token="), std::string::npos) << url;
  EXPECT_NE(read_file(argument).find("url=" + url + "\""), std::string::npos)
      << read_file(argument);
  std::remove(argument.c_str());
  rmdir(argument.substr(0, argument.rfind('/')).c_str());
}

}  // namespace
}  // namespace quenda_scope_tests
