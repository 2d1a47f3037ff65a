// SPDX-License-Identifier: MIT
// What a killed run, or an output that cannot seek, leaves: every format loads. A .npy holds
// its header from the run's start; a .bin of blocks larger than a buffer ends on whole scans;
// a .npy to a pipe (whose header could never be rewritten) is refused before the card starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "output/buffered_output.h"
#include "output/sample_writers.h"
#include "tool_runner.h"

namespace quenda_tool_tests {
namespace {

using namespace quenda_tool;

std::int64_t file_size(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 ? static_cast<std::int64_t>(s.st_size) : -1;
}

TEST(KilledRun, AnNpyHoldsAHeaderThatLoadsFromTheStart) {
  ScratchFolder folder;
  const std::string path = folder.path("out.npy");
  BufferedOutput out(path, NpyWriter::layout(2, SampleUnits()));
  NpyWriter writer(out, 2, SampleUnits());
  out.begin();
  // Nothing passed on yet: what a kill now would leave.
  const std::string now = read_file(path);
  ASSERT_EQ(now.size(), 128u);
  EXPECT_EQ(now.substr(0, 6), "\x93NUMPY");
  EXPECT_NE(now.find("'shape': (0, 2)"), std::string::npos) << now;
  out.close();
}

// Nine channels and 65535 scans: 1179630 bytes a block, more than one 1 MiB buffer, and a
// buffer of 1 MiB is not a whole number of 18-byte scans. A block every 0.6 s: killed once
// the first write is done (the size the same twice, 50 ms apart), the file holds whole scans.
TEST(KilledRun, ABinOfBlocksLargerThanABufferEndsOnWholeScans) {
  ScratchFolder folder;
  const std::string path = folder.path("out.bin");
  std::int64_t seen = -1;
  ToolResult r = run_tool(
      {{"acquire", "-c", "9", "-r", "100000", "-s", "65535", "-t", "1000", "-f", "bin", "-o", path},
       "pace=fast:10",
       [&](pid_t pid, const std::string&) {
         const std::int64_t size = file_size(path);
         if (size > 0 && size == seen) kill(pid, SIGKILL);
         seen = size;
       }});
  ASSERT_EQ(r.exit_status, 128 + SIGKILL) << r.err;
  const std::int64_t size = file_size(path);
  ASSERT_GT(size, 0);
  EXPECT_EQ(size % 18, 0) << size << " bytes: the last scan is cut";
}

// The reading end of a FIFO, read to its end on a thread of its own.
class FifoReader {
 public:
  explicit FifoReader(const std::string& path) {
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    thread_ = std::thread([this, path] {
      const int fd = open(path.c_str(), O_RDONLY);
      char chunk[4096];
      for (ssize_t n; fd >= 0 && (n = read(fd, chunk, sizeof chunk)) > 0;) bytes_ += n;
      if (fd >= 0) close(fd);
    });
  }
  std::size_t finish() {
    thread_.join();
    return bytes_;
  }

 private:
  std::thread thread_;
  std::size_t bytes_ = 0;
};

TEST(PipeOutput, AnNpyIsRefusedBeforeTheCardStartsAndABinFlows) {
  ScratchFolder folder;
  const std::string trace = folder.path("trace.log");
  for (const char* format : {"npy", "bin"}) {
    SCOPED_TRACE(format);
    const std::string fifo = folder.path(std::string("out.") + format);
    FifoReader reader(fifo);
    ToolResult r = run_tool(
        {{"acquire", "-c", "2", "-r", "1000", "-s", "10", "-b", "2", "-f", format, "-o", fifo},
         "pace=fast:100,trace=" + trace,
         {}});
    const std::size_t bytes = reader.finish();
    const bool started = read_file(trace).find("0x222014") != std::string::npos;
    if (std::string(format) == "npy") {
      EXPECT_EQ(r.exit_status, 1) << r.err;
      EXPECT_NE(r.err.find("needs a file that can seek"), std::string::npos) << r.err;
      EXPECT_EQ(bytes, 0u);
      EXPECT_FALSE(started) << "the card was started";
    } else {
      EXPECT_EQ(r.exit_status, 0) << r.err;
      EXPECT_EQ(bytes, 2u * 10 * 2 * 2);
      EXPECT_TRUE(started);
    }
  }
}

}  // namespace
}  // namespace quenda_tool_tests
