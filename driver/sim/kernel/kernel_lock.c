// SPDX-License-Identifier: MIT
#include "kernel_lock.h"

void qm_lock_init(qm_lock* lock) {
  lock->count = 1;
  KeInitializeEvent(&lock->handoff, SynchronizationEvent, FALSE);
}

/* The holder's thread is not suspended while it holds the lock (normal kernel APCs off), as
   with a mutex. */
void qm_lock_acquire(qm_lock* lock) {
  KeEnterCriticalRegion();
  if (InterlockedDecrement(&lock->count) < 0) {
    KeWaitForSingleObject(&lock->handoff, Executive, KernelMode, FALSE, NULL);
  }
}

/* A waiter that has counted itself in is owed one hand-over, even if it is not waiting yet:
   the event keeps the signal until it is. */
void qm_lock_release(qm_lock* lock) {
  if (InterlockedIncrement(&lock->count) < 1) KeSetEvent(&lock->handoff, IO_NO_INCREMENT, FALSE);
  KeLeaveCriticalRegion();
}
