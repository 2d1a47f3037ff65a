// SPDX-License-Identifier: MIT
/* The simulated QM3816 card as its hosts see it. The card's logic (firmware answers, ports,
   signals, clock, ring of ready blocks, settings, trace lines) is freestanding C++: no
   exceptions, no threads, no allocation but the memory its host hands it. This interface is
   plain C, so that a host written in C (the kernel-mode driver) and the in-process host of
   C++ share the one card.

   A host opens one card per open of the device, passes every control request to it, and runs
   its producer: whenever qm_card_produce asks for it, the host calls it again, from a thread
   of its own, until the card is closed. */
#ifndef QUENDA_SIM_CARD_API_H
#define QUENDA_SIM_CARD_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qm_card qm_card;

enum { QM_TRACE_FIRST = 1, QM_TRACE_LAST = 2 };

/* The few values of the library's protocol that a host handles itself (card_api.cpp checks
   them against the protocol's own): the start request, which names the ready event by its
   handle (a u32 at QM_START_EVENT_OFFSET), and the error fetch, which a host answers with
   QM_ERR_DEVICE_NOT_OPEN (the library's ERR_DEVICE_NOT_OPEN) where it has no card. */
enum {
  QM_IOCTL_START_ACQUISITION = 0x222014,
  QM_START_REQUEST_SIZE = 32,
  QM_START_EVENT_OFFSET = 16,
  QM_IOCTL_GET_LAST_ERROR = 0x222048,
  QM_ERR_DEVICE_NOT_OPEN = 2
};

/* What a host does for its card. The card calls these only from the host's own calls into it.
   Its memory comes from two functions that every host defines:
     void* qm_card_allocate(size_t bytes);   NULL when there is none
     void qm_card_release(void* memory);     */
typedef struct qm_card_host {
  void* context;
  /* Nanoseconds since the card was opened, monotonic. */
  uint64_t (*now_ns)(void* context);
  /* The card's one lock, around its state: requests and the producer take it in turn. */
  void (*lock)(void* context);
  void (*unlock)(void* context);
  /* A block is ready: set the ready event that the start request named by event_id. */
  void (*signal_ready)(void* context, uint32_t event_id);
  /* A piece of a trace line; flags has QM_TRACE_FIRST on its first piece and QM_TRACE_LAST on
     its last, which the host then ends with a newline and flushes. The pieces of one line come
     from one call, in order; the host keeps other lines out between them. A host without a
     trace ignores them. */
  void (*trace)(void* context, const char* text, size_t length, int flags);
  /* A start or stop changed what the producer has to do: make it call qm_card_produce soon. */
  void (*wake_producer)(void* context);
  /* Waits this long (the read_delay setting), outside the card's lock. */
  void (*sleep_ms)(void* context, uint32_t milliseconds);
} qm_card_host;

/* The bytes a card needs; the host provides them, aligned for any type, for qm_card_open. */
size_t qm_card_storage_size(void);

/* Parses the settings text (the QM3816_SIM format, NUL-terminated, may be empty) into storage.
   Returns the card, not yet powered on, or NULL when an item is malformed, with one line naming
   it in problem (always NUL-terminated). */
qm_card* qm_card_open(void* storage, const char* settings, const qm_card_host* host, char* problem,
                      size_t problem_size);

/* The trace path of the settings ("" for none): the host opens it before qm_card_power_on. */
const char* qm_card_trace_path(const qm_card* card);

/* Powers the card on and writes "open ok": 1. When the settings say the card is absent, writes
   "open absent" instead and returns 0: the host then closes the card and fails the open. */
int qm_card_power_on(qm_card* card);

/* One control request. Returns 1 when accepted, with exactly out_size bytes written to out;
   0 when refused, with out untouched (the error is kept for IOCTL_GET_LAST_ERROR). in and out
   never overlap: a host whose caller passes one buffer for both gives the card a copy of the
   input. */
int qm_card_control(qm_card* card, uint32_t code, const void* in, uint32_t in_size, void* out,
                    uint32_t out_size);

/* The producer: fills and publishes every block that is due by now. Returns the nanoseconds
   until it should be called again, 0 to be called again at once, or UINT64_MAX when nothing is
   running (wait for wake_producer). */
uint64_t qm_card_produce(qm_card* card);

/* Ends the card. One that was powered on stops acquisition, gives back the ring and writes
   the "close" line; one never powered on (its open failed later, or it is absent) ends with
   no trace line. The producer must no longer be running. */
void qm_card_close(qm_card* card);

#ifdef __cplusplus
}
#endif

#endif
