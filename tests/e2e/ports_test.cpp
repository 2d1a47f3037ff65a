// SPDX-License-Identifier: MIT
// Port reads and writes through the shipped library against the simulated card's I/O port
// space, which remembers every write.
#include <gtest/gtest.h>

#include "e2e/quenda_so.h"
#include "e2e/trace_file.h"

namespace quenda::e2e {
namespace {

TEST(Ports, WritesReadBackAtTheirWidths) {
  TraceFile trace;
  QuendaSo so(trace.setting());
  ASSERT_TRUE(so.ok()) << so.error();

  so->outportb(0x378, 0x1FF);
  EXPECT_EQ(so->GetLastADError(), ERR_NONE);
  EXPECT_EQ(so->inportb(0x378), 0xFF);
  so->outport(0x380, 0xFFFF1234);
  EXPECT_EQ(so->inport(0x380), 0x1234);
  EXPECT_EQ(so->inportb(0x381), 0x12);
  EXPECT_EQ(so->inportb(0x382), 0);  // bits 16-31 of the value never left
  so->outportdw(0x390, 0xDEADBEEF);
  EXPECT_EQ(so->inportdw(0x390), 0xDEADBEEFu);
  EXPECT_EQ(so->inport(0x392), 0xDEAD);
  // The port is the low 16 bits of the argument.
  so->outportb(0xABCD0400, 0x42);
  EXPECT_EQ(so->inportb(0x400), 0x42);
  EXPECT_EQ(so->inportdw(0x7FFF0400), 0x42u);
  EXPECT_EQ(so->GetLastADError(), ERR_NONE);

  auto writes = trace.lines_starting("0x22203C");
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0], "0x22203C ok in=78030000ff000000 out=0 got=-");
  EXPECT_EQ(trace.lines_starting("0x222040")[0], "0x222040 ok in=8003000034120000 out=0 got=-");
  EXPECT_EQ(trace.lines_starting("0x222044")[0], "0x222044 ok in=90030000efbeadde out=0 got=-");
  auto reads = trace.lines_starting("0x222030");
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0], "0x222030 ok in=7803 out=2 got=ff00");
  EXPECT_EQ(trace.lines_starting("0x222038")[0], "0x222038 ok in=9003 out=4 got=efbeadde");
}

}  // namespace
}  // namespace quenda::e2e
