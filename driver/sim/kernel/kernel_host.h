// SPDX-License-Identifier: MIT
/* The kernel-mode host of the simulated QM3816 card (qm3816sim.sys): the driver's entry and
   dispatch (driver_entry.c), one card per open of the device with its producer thread
   (kernel_session.c), and the few kernel services the card needs (kernel_services.c). */
#ifndef QUENDA_SIM_KERNEL_HOST_H
#define QUENDA_SIM_KERNEL_HOST_H

#include <ddk/wdm.h>

#include "sim/card/card_api.h"

/* Pool memory of the driver, counted: every allocation the driver makes goes through these,
   and the count still outstanding is written to the service key at unload. */
void* qm_allocate(SIZE_T bytes);
void qm_release(void* memory);
LONG qm_outstanding_allocations(void);

/* The service key given to DriverEntry, kept for the opens and the unload. */
NTSTATUS qm_keep_service_key(PCUNICODE_STRING path);
void qm_forget_service_key(void);

/* The "Parameters" value of the service key (the card's settings, QM3816_SIM's format) as
   NUL-terminated 8-bit text in a new allocation, "" when there is none. Fails with
   STATUS_BUFFER_OVERFLOW when the value is longer than QM_MAX_SETTINGS_CHARACTERS, and with
   STATUS_INSUFFICIENT_RESOURCES when out of memory. */
#define QM_MAX_SETTINGS_CHARACTERS 2047
NTSTATUS qm_read_settings(char** settings);

/* Writes the outstanding allocation count to the service key as "OutstandingAllocations". */
void qm_record_outstanding(void);

/* Called once by DriverEntry: finds what the kernel that hosts the driver provides (below). */
void qm_probe_kernel(void);

/* The card computes in floating point. The x86 Windows kernel wants that bracketed by
   KeSaveFloatingPointState/KeRestoreFloatingPointState; a driver host that runs drivers in a
   user process of its own (Wine's) neither needs nor provides them. */
typedef struct qm_fp_state {
#if defined(__i386__)
  KFLOATING_SAVE save;
  NTSTATUS saved;
#else
  int unused; /* x86-64 keeps nothing: its SSE state is the kernel's to save */
#endif
} qm_fp_state;
void qm_fp_enter(qm_fp_state* state);
void qm_fp_leave(qm_fp_state* state);

/* The kernel's object type of events, for referencing the caller's ready event; NULL where the
   kernel does not export it. */
POBJECT_TYPE qm_event_object_type(void);

/* The request trace file: opened for appending from a Win32 path ("C:\dir\file" or a path
   already in NT form). NULL when it cannot be opened. */
HANDLE qm_open_trace(const char* path);
void qm_write_trace(HANDLE file, const char* text, SIZE_T length);
void qm_close_trace(HANDLE file);

/* One open of the device. */
typedef struct qm_session qm_session;

/* Opens a card with the settings of the registry; STATUS_NO_SUCH_DEVICE when the settings
   say the card is absent or are malformed. */
NTSTATUS qm_session_open(qm_session** session);
/* One control request from the caller's context; *written: the bytes written to out. */
NTSTATUS qm_session_control(qm_session* session, ULONG code, const void* in, ULONG in_size,
                            void* out, ULONG out_size, KPROCESSOR_MODE mode, ULONG_PTR* written);
void qm_session_close(qm_session* session);
/* Closes every session still open: the driver's unload, where a host unloads drivers with
   handles still open (Wine; Windows waits for the last handle instead). */
void qm_close_all_sessions(void);

#endif
