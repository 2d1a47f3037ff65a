/*
 * QUENDA: user-mode access library of the QM3816 data-acquisition card.
 *
 * The rules, stated once:
 *
 *  - Results. A function returns 1 on success and 0 on failure, unless its comment says
 *    otherwise (the starts return the block size, the port reads their value, QueryBuf its
 *    count, ChannelFrq a frequency; ConfigInfo and the port writes return nothing). The
 *    reason for a failure is the process-wide code read with GetLastADError(). Reading it
 *    does not clear it. Codes below are the library's; any other value is the card driver's.
 *
 *  - One call at a time. The library keeps one process-wide state and takes no lock: the
 *    error code and the two 100-byte command blocks are shared. Make one library call at a
 *    time (from any thread). Only ChannelFrq, ConfigInfo, GetLastADError and the property
 *    text functions may run beside other calls. Calls that overlap all the same do not
 *    crash and write nothing outside the buffers they were given, but their results may be
 *    wrong: an error code of the other call, a command block answered for the other call, a
 *    block read with the size of a start made meanwhile (its buffer must then hold the
 *    largest block of any start that may overlap it), a notification slot holding parts of
 *    two registrations.
 *
 *  - Buffers are the caller's. Every pointer argument is a buffer that the caller owns and
 *    sizes as the function's comment says; the library keeps no pointer after the call and
 *    tests no pointer for NULL.
 *
 *  - Arguments occupy 32-bit slots. Where a value is narrower (counts, ports, flags) only
 *    its low 16 bits count; command arguments send their low byte. Arrays are arrays of
 *    unsigned 16-bit elements. Everything exchanged with the card is little-endian.
 *
 *  - Notification. RegisterNotify names a window and a message; while event-driven
 *    acquisition runs, the message is posted once per ready-event wake-up. On Windows the
 *    window is an HWND. On Linux it is the file descriptor of a Unix-domain datagram socket
 *    (socketpair(AF_UNIX, SOCK_DGRAM, 0, fds): register one end, read the other); each post
 *    is one non-blocking send() of struct quenda_notify_record. Once RegisterNotify returns,
 *    nothing is posted to the slot's previous window any more, not even by a pass that was
 *    under way: to let a window go, switch its slot off (or register another window in it),
 *    then close the socket or destroy the window. Until then keep it open: a closed
 *    descriptor number may already name another file.
 */
#ifndef QUENDA_H
#define QUENDA_H

#include <stdint.h>

#if defined(_WIN32)
#define QUENDA_CALL __stdcall
#if defined(QUENDA_BUILDING)
#define QUENDA_API
#else
#define QUENDA_API __declspec(dllimport)
#endif
#else
#define QUENDA_CALL
#define QUENDA_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error codes (GetLastADError) --------------------------------------------------- */
#define ERR_NONE 0
#define ERR_DEVICE_NOT_OPEN 2 /* the card's device could not be opened at load */
#define ERR_NOT_INITIALIZED 3 /* Initial has not succeeded */
#define ERR_BAD_P1 10         /* start: p1 is 0 */
#define ERR_TOO_FEW_SCANS 11  /* start: scans below 5 */
#define ERR_NO_CHANNELS 12    /* start: channels is 0 */
#define ERR_BAD_SLOT 13       /* RegisterNotify: slot 4 or above */
#define ERR_RATE_TOO_LOW 16   /* start: rate below -100000 */
#define ERR_RATE_TOO_HIGH 17  /* start: rate above 100000 */
#define ERR_NO_NEW_BLOCK 18   /* ADResultRecent: no block ready */
/* Added codes; the ones above are never renumbered. */
#define ERR_COUNT_TOO_LARGE 19 /* Zor_DI above 100 or Zor_ADResult above 50 elements */
/* Start or snapshot read with more than 65535 scans, or a block whose byte size does not fit
   32 bits. */
#define ERR_BLOCK_TOO_LARGE 20

/* ---- Named parameters of Initial and the starts ---------------------------------------
 * The library hands these values to the card's driver and gives them no meaning of its own;
 * only a start's p1 must be non-zero. What the card's driver makes of them is the driver's;
 * the simulated card accepts any value and has them change nothing. These are the values
 * that QUENDA's own programs send. */
/* Initial(p1, p2, p3, p4): 16, 16, 32 and 16 bits, placed in the driver's init request (the
   simulated card shows them in its card information block, bytes 32..41). */
#define QUENDA_INITIAL_P1 0
#define QUENDA_INITIAL_P2 0
#define QUENDA_INITIAL_P3 0
#define QUENDA_INITIAL_P4 0
/* StartIntr and StartSnapshot p1: 16 bits, must be non-zero (0 fails with ERR_BAD_P1);
   StartSnapshot checks it and sends 1 in its place. */
#define QUENDA_START_P1 1
/* p3: 16 bits; p6: 32 bits; StartSnapshot's p8: 32 bits; sent in the start request as given
   (StartIntr sends 0 where p8 goes). */
#define QUENDA_START_P3 0
#define QUENDA_START_P6 0
#define QUENDA_SNAPSHOT_P8 0
/* AMPGain: 0 reads blocks raw; any other value (low 16 bits) converts each block read to
   calibrated codes 0..4095 with the calibration words. */
#define QUENDA_AMPGAIN_RAW 0
#define QUENDA_AMPGAIN_CALIBRATED 1

/* ---- ConfigRecord: the 44-byte answer to command 0x80 through IOCtl ----------------- */
#define CMD_CONFIG_RECORD 0x80
#define CONFIG_RECORD_SIZE 44
#define CONFIG_BASE_CHANNELS 0    /* 2 bytes */
#define CONFIG_SCAN_CHANNELS 2    /* 2 bytes */
#define CONFIG_MODEL_VALUE 4      /* 2 bytes */
#define CONFIG_MAX_SAMPLE_RATE 6  /* 4 bytes */
#define CONFIG_PROFILE_TEN 10     /* 2 bytes */
#define CONFIG_ZERO_CODE 12       /* 4 bytes, signed integer */
#define CONFIG_FULL_SCALE_CODE 16 /* 4 bytes, signed integer */
#define CONFIG_PROFILE_BYTE20 20  /* 1 byte */
#define CONFIG_PROFILE_BYTES21 21 /* 6 bytes */
#define CONFIG_FIXED_TEN 27       /* 1 byte: 10 */
#define CONFIG_FIXED_1000 28      /* 2 bytes: 1000 */
#define CONFIG_FIXED_ZERO30 30    /* 1 byte: 0 */
#define CONFIG_SCAN_CHANNELS_2 31 /* 2 bytes, ScanChannels again */
#define CONFIG_FIXED_2000 33      /* 2 bytes: 2000 */
#define CONFIG_FIXED_ZERO35 35    /* 4 bytes: 0 */
#define CONFIG_PROFILE_WORD39 39  /* 2 bytes: 128 */
#define CONFIG_PROFILE_BYTE41 41  /* 1 byte: 73 */
#define CONFIG_CAL_READ_CODE 42   /* 1 byte: 74 */
#define CONFIG_PROFILE_BYTE43 43  /* 1 byte: 1 */

/* The record posted to a Linux notification socket, in native byte order. */
struct quenda_notify_record {
  uint32_t message;
  uint32_t reserved; /* 0 */
  uintptr_t wParam;
  intptr_t lParam;
};

/* ---- Library core -------------------------------------------------------------------- */

/* The code left by the last call. Changes nothing. */
QUENDA_API int32_t QUENDA_CALL GetLastADError(void);

/* Hands p1..p4 (p1, p2, p4: low 16 bits; p3: 32 bits) to the driver, marks the library
   initialised and reads the two calibration words. */
QUENDA_API uint32_t QUENDA_CALL Initial(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4);

/* Writes the card name "ZOR3816" (8 bytes with its zero) to name and six profile values;
 *reserved receives 0. No driver request; GetLastADError is left as it was. */
QUENDA_API void QUENDA_CALL ConfigInfo(char* name, int32_t* scanChannels, int32_t* modelValue,
                                       uint32_t* maxSampleRate, int32_t* profileTen,
                                       float* zeroCode, float* fullScaleCode, int32_t* reserved);

/* Asks the driver for its frequency value; *frequency is written only on success. */
QUENDA_API uint32_t QUENDA_CALL CardFrequency(float* frequency);

/* Length of the property text in bytes, without its zero: 70. */
QUENDA_API uint32_t QUENDA_CALL GetADPropStrSize(void);

/* Copies the property text (GBK, 70 bytes and a zero: 71 bytes) to text; returns 1. */
QUENDA_API uint32_t QUENDA_CALL GetADPropString(char* text);

/* ---- Command channel ----------------------------------------------------------------- */

/* Exchanges a command block with the card firmware. With both sizes 100 the out block is
   cleared first and command 0x80 is answered locally with the ConfigRecord. in and out may
   be the same buffer. */
QUENDA_API uint32_t QUENDA_CALL IOCtl(int32_t inSize, const void* in, int32_t outSize, void* out);

QUENDA_API uint32_t QUENDA_CALL Zor_Init(uint32_t p1, uint32_t p2, uint32_t p3);
/* values receives count (low 16 bits, at most 100) digital input bytes. */
QUENDA_API uint32_t QUENDA_CALL Zor_DI(uint32_t count, uint16_t* values);
QUENDA_API uint32_t QUENDA_CALL Zor_DO(uint32_t p1, uint32_t p2);
QUENDA_API uint32_t QUENDA_CALL Zor_SetPGA(uint32_t gain);
QUENDA_API uint32_t QUENDA_CALL Zor_SetChn(uint32_t channel);
QUENDA_API uint32_t QUENDA_CALL Zor_StartAD(void);
/* *value receives one conversion result, all 16 bits. */
QUENDA_API uint32_t QUENDA_CALL Zor_ADR1(uint16_t* value);
/* values receives count (low 16 bits, at most 50) results, 12 bits each. */
QUENDA_API uint32_t QUENDA_CALL Zor_ADResult(uint32_t count, uint16_t* values);
/* value: 12 bits; channel: low byte. */
QUENDA_API uint32_t QUENDA_CALL Zor_DA(uint32_t value, uint32_t channel);
QUENDA_API uint32_t QUENDA_CALL Zor_CounterOut(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4);
/* Firmware port run of count (at most 64) bytes; values has count elements. */
QUENDA_API uint32_t QUENDA_CALL Zor_USB_Inportb(uint32_t port, uint32_t count, uint16_t* values);
QUENDA_API uint32_t QUENDA_CALL Zor_USB_Outportb(uint32_t port, uint32_t count,
                                                 const uint16_t* values);

/* ---- Block acquisition --------------------------------------------------------------- */

/* Starts event-driven acquisition of blocks of scans x channels samples. rate: Hz when
   positive, one scan every -rate seconds when negative (-100000..100000). AMPGain non-zero
   makes block reads calibrated. Returns the byte size of one block (2 x scans x channels +
   2), the buffer that each ADResult needs, or 0 on failure. A start that fails changes
   neither the block size nor the calibration switch: the reads that follow keep those of the
   last start that succeeded (an acquisition that runs carries on with them). */
QUENDA_API uint32_t QUENDA_CALL StartIntr(uint32_t p1, uint32_t scans, uint32_t p3,
                                          uint32_t channels, int32_t rate, uint32_t p6,
                                          uint32_t AMPGain);
/* Starts one snapshot block; read it with GetSnapshot (4 bytes more than the result). */
QUENDA_API uint32_t QUENDA_CALL StartSnapshot(uint32_t p1, uint32_t scans, uint32_t p3,
                                              uint32_t channels, int32_t rate, uint32_t p6,
                                              uint32_t AMPGain, uint32_t p8);
QUENDA_API uint32_t QUENDA_CALL StopIntr(void);

/* The driver's count of ready blocks; 0 also on failure (GetLastADError tells). */
QUENDA_API uint16_t QUENDA_CALL QueryBuf(void);
/* Reads the next block into buffer (the start's result in bytes): a header word, then the
   samples scan after scan. */
QUENDA_API uint32_t QUENDA_CALL ADResult(void* buffer);
/* Reads the newest block, once one is ready; ERR_NO_NEW_BLOCK otherwise. */
QUENDA_API uint32_t QUENDA_CALL ADResultRecent(void* buffer);
/* Reads a snapshot of scans scans into buffer (2 x scans x channels + 6 bytes) and its
   32-bit tail value into *tail. */
QUENDA_API uint32_t QUENDA_CALL GetSnapshot(void* buffer, uint32_t scans, uint32_t* tail);

/* Sets notification slot 0..3: post message with wParam and lParam to window on every
   ready-block wake-up. window 0 or message 0 switches the slot off. Returns once no post to
   the slot's previous window is under way: it waits, without a lock, for at most the one
   post that the notification thread may be making from the old entry (the time of one
   send), and from then on nothing posts to that window. */
QUENDA_API uint32_t QUENDA_CALL RegisterNotify(uint32_t slot, intptr_t window, uint32_t message,
                                               uintptr_t wParam, intptr_t lParam);

/* The per-channel frequency in Hz that rate gives with channels on this card. Pure
   computation; GetLastADError is left as it was. */
QUENDA_API double QUENDA_CALL ChannelFrq(int32_t channels, int32_t rate);

/* ---- Port access --------------------------------------------------------------------- */
QUENDA_API uint16_t QUENDA_CALL inportb(uint32_t port);
QUENDA_API uint16_t QUENDA_CALL inport(uint32_t port);
QUENDA_API uint32_t QUENDA_CALL inportdw(uint32_t port);
QUENDA_API void QUENDA_CALL outportb(uint32_t port, uint32_t value);
QUENDA_API void QUENDA_CALL outport(uint32_t port, uint32_t value);
QUENDA_API void QUENDA_CALL outportdw(uint32_t port, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* QUENDA_H */
