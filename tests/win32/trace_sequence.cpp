// SPDX-License-Identifier: MIT
// The calls of a whole session through one QUENDA DLL, whose request trace the caller
// compares with other hosts' and builds' (trace_match.sh): the commands of command_script,
// then a start of block acquisition (its request carries the ready event's handle), the
// ready count, a read before any block is ready, the stop, a snapshot start and its stop.
// The first block is due ten seconds after the start, so no answer depends on when it comes.
//
//   trace_sequence DLL
//   trace_sequence --settings    prints the card's settings, up to the trace file's path
#include <cstdio>
#include <cstring>

#include "command_script.h"
#include "harness.h"
#include "quenda_api.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: trace_sequence DLL | --settings\n");
    return 2;
  }
  if (std::strcmp(argv[1], "--settings") == 0) {
    std::printf("%s\n", command_settings().c_str());
    return 0;
  }
  QuendaApi q = load_quenda(argv[1]);
  if (!EXPECT_INT(q.resolved, 34)) return quenda_report("trace_sequence");
  command_script(q);

  // 1000 scans of 2 channels at 100 scans/s: a block every ten seconds.
  const uint32_t bytes = q.StartIntr(1, 1000, 0, 2, 100, 0, 1);
  EXPECT_INT(bytes, 2 * 1000 * 2 + 2);
  EXPECT_INT(q.QueryBuf(), 0);
  static unsigned char block[2 * 1000 * 2 + 2];
  EXPECT_INT(q.ADResultRecent(block), 0);
  EXPECT_INT(q.StopIntr(), 1);
  EXPECT(q.StartSnapshot(1, 1000, 0, 2, 100, 0, 0, 0) > 0);
  EXPECT_INT(q.StopIntr(), 1);
  EXPECT(FreeLibrary(q.module) != 0);
  return quenda_report("trace_sequence");
}
