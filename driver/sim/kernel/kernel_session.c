// SPDX-License-Identifier: MIT
/* One open of \\.\QM3816: a card at power-on, the host services it calls, and its producer, a
   system thread that fills the card's blocks when they are due and signals the ready event. */
#include "kernel_host.h"
#include "kernel_lock.h"

/* Declared in ntifs.h, which wants the DDK's folder itself on the include path. */
NTSYSAPI NTSTATUS NTAPI ZwWaitForSingleObject(HANDLE handle, BOOLEAN alertable,
                                              PLARGE_INTEGER timeout);

struct qm_session {
  LIST_ENTRY link; /* in g_sessions */
  qm_card* card;
  void* card_storage;
  qm_card_host host;
  qm_lock card_lock;  /* the card's lock */
  qm_lock trace_lock; /* one trace line at a time */
  HANDLE trace;
  LARGE_INTEGER opened;    /* performance counter */
  LARGE_INTEGER frequency; /* its ticks per second */
  KEVENT wake;             /* the producer's schedule changed, or it must end */
  volatile LONG ending;
  PKTHREAD producer;
  /* The ready event of the running start, referenced in the caller's context; NULL when the
     handle could not be referenced (a driver hosted in another process, as under Wine). */
  PKEVENT ready_event;
  KSPIN_LOCK event_lock; /* guards ready_event */
};

/* The performance counter: the interrupt time is not kept current where drivers run in a user
   process (Wine). */
/* The open sessions, for an unload that finds some still open. */
static LIST_ENTRY g_sessions = {&g_sessions, &g_sessions};
static KSPIN_LOCK g_sessions_lock; /* zero: the state KeInitializeSpinLock gives */

static void track(qm_session* s, int open) {
  KIRQL irql;
  KeAcquireSpinLock(&g_sessions_lock, &irql);
  if (open) {
    InsertTailList(&g_sessions, &s->link);
  } else {
    RemoveEntryList(&s->link);
  }
  KeReleaseSpinLock(&g_sessions_lock, irql);
}

static uint64_t host_now_ns(void* context) {
  qm_session* s = (qm_session*)context;
  const uint64_t ticks = (uint64_t)(KeQueryPerformanceCounter(NULL).QuadPart - s->opened.QuadPart);
  const uint64_t hz = (uint64_t)s->frequency.QuadPart;
  return ticks / hz * 1000000000u + ticks % hz * 1000000000u / hz;
}

static void host_lock(void* context) {
  qm_lock_acquire(&((qm_session*)context)->card_lock);
}

static void host_unlock(void* context) {
  qm_lock_release(&((qm_session*)context)->card_lock);
}

static void host_signal_ready(void* context, uint32_t event_id) {
  qm_session* s = (qm_session*)context;
  KIRQL irql;
  (void)event_id; /* the event was referenced when the start came in */
  KeAcquireSpinLock(&s->event_lock, &irql);
  if (s->ready_event != NULL) KeSetEvent(s->ready_event, IO_NO_INCREMENT, FALSE);
  KeReleaseSpinLock(&s->event_lock, irql);
}

static void host_trace(void* context, const char* text, size_t length, int flags) {
  qm_session* s = (qm_session*)context;
  if (s->trace == NULL) return;
  if (flags & QM_TRACE_FIRST) {
    qm_lock_acquire(&s->trace_lock);
  }
  qm_write_trace(s->trace, text, length);
  if (flags & QM_TRACE_LAST) {
    qm_write_trace(s->trace, "\n", 1);
    qm_lock_release(&s->trace_lock);
  }
}

void* qm_card_allocate(size_t bytes) {
  return qm_allocate(bytes);
}

void qm_card_release(void* memory) {
  qm_release(memory);
}

static void host_wake(void* context) {
  KeSetEvent(&((qm_session*)context)->wake, IO_NO_INCREMENT, FALSE);
}

static void host_sleep_ms(void* context, uint32_t milliseconds) {
  LARGE_INTEGER delay;
  (void)context;
  delay.QuadPart = -(LONGLONG)milliseconds * 10000;
  KeDelayExecutionThread(KernelMode, FALSE, &delay);
}

/* The card computes in floating point: x86 kernel code saves the caller's state around it. */
static uint64_t produce(qm_session* s) {
  qm_fp_state fp;
  uint64_t wait_ns;
  qm_fp_enter(&fp);
  wait_ns = qm_card_produce(s->card);
  qm_fp_leave(&fp);
  return wait_ns;
}

static void NTAPI producer_main(PVOID context) {
  qm_session* s = (qm_session*)context;
  while (!s->ending) {
    const uint64_t wait_ns = produce(s);
    LARGE_INTEGER timeout;
    if (wait_ns == 0) continue;
    timeout.QuadPart = -(LONGLONG)(wait_ns / 100 > 0 ? wait_ns / 100 : 1);
    KeWaitForSingleObject(&s->wake, Executive, KernelMode, FALSE,
                          wait_ns == UINT64_MAX ? NULL : &timeout);
  }
  PsTerminateSystemThread(STATUS_SUCCESS);
}

static void set_ready_event(qm_session* s, PKEVENT event) {
  KIRQL irql;
  PKEVENT old;
  KeAcquireSpinLock(&s->event_lock, &irql);
  old = s->ready_event;
  s->ready_event = event;
  KeReleaseSpinLock(&s->event_lock, irql);
  if (old != NULL) ObDereferenceObject(old);
}

static void free_session(qm_session* s) {
  qm_close_trace(s->trace);
  qm_release(s->card_storage);
  qm_release(s);
}

/* Opens the card with these settings, its trace file, and powers it on; on a failure the card
   is closed again. Runs inside qm_fp_enter/qm_fp_leave: the settings are parsed in floating
   point. */
static NTSTATUS open_card(qm_session* s, const char* settings) {
  char problem[160];
  s->card = qm_card_open(s->card_storage, settings, &s->host, problem, sizeof problem);
  if (s->card == NULL) {
    DbgPrint("qm3816sim: %s\n", problem);
    return STATUS_NO_SUCH_DEVICE;
  }
  if (qm_card_trace_path(s->card)[0] != 0) {
    s->trace = qm_open_trace(qm_card_trace_path(s->card));
    if (s->trace == NULL) {
      DbgPrint("qm3816sim: cannot open the trace file %s\n", qm_card_trace_path(s->card));
      qm_card_close(s->card);
      return STATUS_NO_SUCH_DEVICE;
    }
  }
  if (!qm_card_power_on(s->card)) {
    qm_card_close(s->card);
    return STATUS_NO_SUCH_DEVICE;
  }
  return STATUS_SUCCESS;
}

static void close_card(qm_session* s) {
  qm_fp_state fp;
  qm_fp_enter(&fp);
  qm_card_close(s->card);
  qm_fp_leave(&fp);
}

/* Tells the producer to end and wakes it. */
static void end_producer(qm_session* s) {
  s->ending = 1;
  KeSetEvent(&s->wake, IO_NO_INCREMENT, FALSE);
}

/* Starts the producer and references its thread. */
static NTSTATUS start_producer(qm_session* s) {
  HANDLE thread = NULL;
  NTSTATUS status =
      PsCreateSystemThread(&thread, THREAD_ALL_ACCESS, NULL, NULL, NULL, producer_main, s);
  if (!NT_SUCCESS(status)) return status;
  status =
      ObReferenceObjectByHandle(thread, SYNCHRONIZE, NULL, KernelMode, (PVOID*)&s->producer, NULL);
  if (!NT_SUCCESS(status)) {
    /* The producer runs already, on the session that the caller is about to free. */
    end_producer(s);
    ZwWaitForSingleObject(thread, FALSE, NULL);
  }
  ZwClose(thread);
  return status;
}

NTSTATUS qm_session_open(qm_session** out) {
  qm_fp_state fp;
  NTSTATUS status;
  char* settings;
  qm_session* s = (qm_session*)qm_allocate(sizeof *s);
  if (s == NULL) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(s, sizeof *s);
  s->card_storage = qm_allocate(qm_card_storage_size());
  if (s->card_storage == NULL) {
    free_session(s);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  status = qm_read_settings(&settings);
  if (status == STATUS_BUFFER_OVERFLOW) {
    DbgPrint("qm3816sim: the Parameters value is longer than %d characters\n",
             QM_MAX_SETTINGS_CHARACTERS);
    free_session(s);
    return STATUS_NO_SUCH_DEVICE;
  }
  if (!NT_SUCCESS(status)) {
    free_session(s);
    return status;
  }
  qm_lock_init(&s->card_lock);
  qm_lock_init(&s->trace_lock);
  KeInitializeEvent(&s->wake, SynchronizationEvent, FALSE);
  KeInitializeSpinLock(&s->event_lock);
  s->opened = KeQueryPerformanceCounter(&s->frequency);
  s->host.context = s;
  s->host.now_ns = host_now_ns;
  s->host.lock = host_lock;
  s->host.unlock = host_unlock;
  s->host.signal_ready = host_signal_ready;
  s->host.trace = host_trace;
  s->host.wake_producer = host_wake;
  s->host.sleep_ms = host_sleep_ms;
  qm_fp_enter(&fp);
  status = open_card(s, settings);
  qm_fp_leave(&fp);
  qm_release(settings);
  if (!NT_SUCCESS(status)) {
    free_session(s);
    return status;
  }
  if (!NT_SUCCESS(start_producer(s))) {
    close_card(s);
    free_session(s);
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  track(s, 1);
  *out = s;
  return STATUS_SUCCESS;
}

/* A start names the ready event by its handle in the caller's process: it is referenced
   here, in the caller's context, so that the producer can set it from its own thread. Only a
   request from user mode names a handle of the caller's: a host that passes requests on from
   another process (Wine's, where they arrive as kernel-mode ones) cannot reach the caller's
   handles, and neither can a kernel without the event type. Then acquisition still runs and
   nothing is signalled; the caller polls QueryBuf. */
static PKEVENT reference_ready_event(const void* in, ULONG in_size, KPROCESSOR_MODE mode) {
  const UCHAR* bytes = (const UCHAR*)in;
  ULONG handle;
  PKEVENT event = NULL;
  const POBJECT_TYPE event_type = qm_event_object_type();
  if (in_size < QM_START_REQUEST_SIZE || mode != UserMode || event_type == NULL) return NULL;
  /* 32 bits of a handle, widened as Windows does for a handle shared with a 32-bit process:
     sign-extended (LongToHandle). */
  handle = bytes[QM_START_EVENT_OFFSET] | (ULONG)bytes[QM_START_EVENT_OFFSET + 1] << 8 |
           (ULONG)bytes[QM_START_EVENT_OFFSET + 2] << 16 |
           (ULONG)bytes[QM_START_EVENT_OFFSET + 3] << 24;
  if (handle == 0 ||
      !NT_SUCCESS(ObReferenceObjectByHandle(LongToHandle((LONG)handle), EVENT_MODIFY_STATE,
                                            event_type, mode, (PVOID*)&event, NULL))) {
    event = NULL;
  }
  return event;
}

NTSTATUS qm_session_control(qm_session* s, ULONG code, const void* in, ULONG in_size, void* out,
                            ULONG out_size, KPROCESSOR_MODE mode, ULONG_PTR* written) {
  qm_fp_state fp;
  int accepted;
  const int start = code == QM_IOCTL_START_ACQUISITION;
  PKEVENT event = start ? reference_ready_event(in, in_size, mode) : NULL;
  void* input = (void*)in;
  /* Buffered requests share one system buffer for input and output: the card reads its
     input from a copy. */
  if (in != NULL && in_size > 0 && out != NULL && out_size > 0 &&
      (const char*)in < (const char*)out + out_size &&
      (const char*)out < (const char*)in + in_size) {
    input = qm_allocate(in_size);
    if (input == NULL) {
      if (event != NULL) ObDereferenceObject(event);
      return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlCopyMemory(input, in, in_size);
  }
  qm_fp_enter(&fp);
  accepted = qm_card_control(s->card, code, input, in_size, out, out_size);
  qm_fp_leave(&fp);
  if (input != in) qm_release(input);
  /* A refused start leaves the running acquisition, and its event, as they were. */
  if (start && accepted) {
    set_ready_event(s, event);
  } else if (event != NULL) {
    ObDereferenceObject(event);
  }
  *written = accepted ? out_size : 0;
  /* The library reads the reason of a refusal with IOCTL_GET_LAST_ERROR. */
  return accepted ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

void qm_session_close(qm_session* s) {
  track(s, 0);
  end_producer(s);
  KeWaitForSingleObject(s->producer, Executive, KernelMode, FALSE, NULL);
  ObDereferenceObject(s->producer);
  close_card(s);
  set_ready_event(s, NULL);
  free_session(s);
}

void qm_close_all_sessions(void) {
  for (;;) {
    KIRQL irql;
    qm_session* s = NULL;
    KeAcquireSpinLock(&g_sessions_lock, &irql);
    if (!IsListEmpty(&g_sessions)) s = CONTAINING_RECORD(g_sessions.Flink, qm_session, link);
    KeReleaseSpinLock(&g_sessions_lock, irql);
    if (s == NULL) return;
    qm_session_close(s);
  }
}
