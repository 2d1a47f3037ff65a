// SPDX-License-Identifier: MIT
/* A sleeping lock for code at passive level, in the manner of a fast mutex: one interlocked
   count decides who holds it, and a synchronization event hands it to exactly one waiter per
   release. Not a KMUTEX: Wine's emulation of one can lose a release when two threads contend
   for it, which left a request waiting for a card nobody held. Not recursive. */
#ifndef QUENDA_SIM_KERNEL_LOCK_H
#define QUENDA_SIM_KERNEL_LOCK_H

#include <ddk/wdm.h>

typedef struct qm_lock {
  volatile LONG count; /* 1: free; 0: held; below 0: held, with that many waiting */
  KEVENT handoff;
} qm_lock;

void qm_lock_init(qm_lock* lock);
void qm_lock_acquire(qm_lock* lock);
void qm_lock_release(qm_lock* lock);

#endif
