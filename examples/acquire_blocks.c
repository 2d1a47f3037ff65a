// SPDX-License-Identifier: MIT
/* Event-driven acquisition on a socket "window": register it, start, wait for each
 * message, read every ready block, check that the block sequence numbers in the header
 * words follow each other, then stop. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "quenda.h"

enum { CHANNELS = 4, SCANS = 100, BLOCKS = 20, MESSAGE = 0x8001 };

int main(void) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds) != 0) return 1;
  if (!Initial(QUENDA_INITIAL_P1, QUENDA_INITIAL_P2, QUENDA_INITIAL_P3, QUENDA_INITIAL_P4) ||
      !RegisterNotify(0, fds[0], MESSAGE, 7, 9)) {
    printf("set-up failed: %d\n", (int)GetLastADError());
    return 1;
  }
  uint32_t bytes = StartIntr(1, SCANS, 0, CHANNELS, 20000, 0, 1 /* calibrated */);
  if (bytes == 0) {
    printf("StartIntr failed: %d\n", (int)GetLastADError());
    return 1;
  }
  uint16_t* block = malloc(bytes);
  int read = 0, gaps = 0, expected = -1;
  while (read < BLOCKS) {
    struct pollfd p = {fds[1], POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) {
      printf("no message within 5 s\n");
      break;
    }
    struct quenda_notify_record record;
    if (recv(fds[1], &record, sizeof record, 0) != sizeof record || record.message != MESSAGE)
      break;
    for (uint16_t ready = QueryBuf(); ready > 0 && read < BLOCKS; --ready) {
      if (!ADResult(block)) {
        printf("ADResult failed: %d\n", (int)GetLastADError());
        break;
      }
      if (expected >= 0 && block[0] != (uint16_t)expected) ++gaps;
      expected = (uint16_t)(block[0] + 1);
      ++read;
    }
  }
  StopIntr();
  printf("read %d blocks of %u bytes, %d gaps; first sample of the last block: %u\n", read,
         (unsigned)bytes, gaps, block[1]);
  free(block);
  /* Switch the slot off, and keep the registered end open until the process ends: the
     notification thread may be in a pass that still posts to it, and a closed descriptor
     number could be reused by the next open. */
  RegisterNotify(0, 0, 0, 0, 0);
  close(fds[1]);
  return read == BLOCKS && gaps == 0 ? 0 : 1;
}
