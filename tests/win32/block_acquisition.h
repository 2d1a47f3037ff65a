// SPDX-License-Identifier: MIT
/* The block acquisition of the Windows client programs, written the way an application for
   the card is: a window of its own (message-only) whose window procedure reads the ready
   blocks when the registered message arrives, a GetMessage loop, and StopIntr once enough
   blocks have come. The functions come in through a table of pointers, so that each client
   reaches them its own way (import library, .def import library, GetProcAddress).
   QM3816_SIM paces the simulated card fast, so the run takes a fraction of a second. */
#ifndef QUENDA_BLOCK_ACQUISITION_H
#define QUENDA_BLOCK_ACQUISITION_H

#include <stdlib.h>
#include <windows.h>

#include "harness.h"
#include "quenda.h"

struct QuendaCalls {
  int32_t(__stdcall* GetLastADError)(void);
  uint32_t(__stdcall* Initial)(uint32_t, uint32_t, uint32_t, uint32_t);
  uint32_t(__stdcall* RegisterNotify)(uint32_t, intptr_t, uint32_t, uintptr_t, intptr_t);
  uint32_t(__stdcall* StartIntr)(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, uint32_t,
                                 uint32_t);
  uint16_t(__stdcall* QueryBuf)(void);
  uint32_t(__stdcall* ADResult)(void*);
  uint32_t(__stdcall* StopIntr)(void);
};

enum {
  kBlockScans = 64,
  kBlockChannels = 4,
  kBlockBytes = 2 * kBlockScans * kBlockChannels + 2,
  kBlocksWanted = 12,
  kReadyMessage = WM_APP + 7,
  kReadyWParam = 0x5150,
  kGiveUpTimer = 1,
  kGiveUpMs = 20000 /* a bound against a hang, not a speed figure */
};

struct BlockRun {
  const struct QuendaCalls* q;
  unsigned messages;     /* ready messages received */
  unsigned blocks;       /* blocks read */
  unsigned out_of_order; /* blocks whose header was not the next sequence number */
  unsigned wrong_params; /* messages with other parameters than registered */
  int stopped;           /* StopIntr's result once enough blocks came */
  int gave_up;           /* the time bound ran out */
  unsigned char block[kBlockBytes];
};

static struct BlockRun* block_run;

static LRESULT CALLBACK block_window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  struct BlockRun* run = block_run;
  if (message == kReadyMessage && run->stopped == 0) {
    ++run->messages;
    if (w != kReadyWParam || l != (LPARAM)window) ++run->wrong_params;
    for (uint16_t ready = run->q->QueryBuf(); ready > 0; --ready) {
      if (run->q->ADResult(run->block) != 1) break;
      if ((unsigned)(run->block[0] | run->block[1] << 8) != (run->blocks & 0xFFFF)) {
        ++run->out_of_order;
      }
      ++run->blocks;
    }
    if (run->blocks >= kBlocksWanted) {
      run->stopped = run->q->StopIntr() == 1 ? 1 : -1;
      PostQuitMessage(0);
    }
    return 0;
  }
  if (message == WM_TIMER && w == kGiveUpTimer) {
    run->gave_up = 1;
    PostQuitMessage(1);
    return 0;
  }
  return DefWindowProcA(window, message, w, l);
}

/* Runs the acquisition through q; the checks count in the harness. */
static void block_acquisition(const struct QuendaCalls* q) {
  WNDCLASSA window_class;
  HWND window;
  MSG message;
  DWORD started, quiet_since;
  struct BlockRun* run = (struct BlockRun*)calloc(1, sizeof *run);
  if (!EXPECT(run != NULL)) return;
  run->q = q;
  block_run = run;

  ZeroMemory(&window_class, sizeof window_class);
  window_class.lpfnWndProc = block_window_procedure;
  window_class.hInstance = GetModuleHandleA(NULL);
  window_class.lpszClassName = "quenda_client_window";
  RegisterClassA(&window_class);
  window = CreateWindowExA(0, window_class.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL,
                           window_class.hInstance, NULL);
  if (!EXPECT(window != NULL)) return;

  EXPECT_INT(q->GetLastADError(), ERR_NONE); /* the simulated card answered at load */
  EXPECT_INT(q->Initial(1, 0, 0, 0), 1);
  EXPECT_INT(q->RegisterNotify(0, (intptr_t)window, kReadyMessage, kReadyWParam, (intptr_t)window),
             1);
  EXPECT_INT(q->StartIntr(1, kBlockScans, 0, kBlockChannels, 2000, 0, 0), kBlockBytes);
  SetTimer(window, kGiveUpTimer, kGiveUpMs, NULL);
  while (GetMessageA(&message, NULL, 0, 0) > 0) DispatchMessageA(&message);
  KillTimer(window, kGiveUpTimer);

  if (!EXPECT(!run->gave_up)) printf("  %u messages, %u blocks\n", run->messages, run->blocks);
  EXPECT_INT(run->stopped, 1);
  EXPECT(run->blocks >= kBlocksWanted);
  EXPECT(run->messages >= 1 && run->messages <= run->blocks);
  EXPECT_INT(run->out_of_order, 0);
  EXPECT_INT(run->wrong_params, 0);

  /* After the stop, what was queued arrives and then nothing more: quiet for 300 ms, within
     a bound of 5 s. */
  started = quiet_since = GetTickCount();
  while (GetTickCount() - quiet_since < 300 && GetTickCount() - started < 5000) {
    if (PeekMessageA(&message, window, kReadyMessage, kReadyMessage, PM_REMOVE)) {
      quiet_since = GetTickCount();
    } else {
      MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_POSTMESSAGE);
    }
  }
  EXPECT(GetTickCount() - quiet_since >= 300); /* the messages ended */
  DestroyWindow(window);
  block_run = NULL;
  free(run);
}

#endif
