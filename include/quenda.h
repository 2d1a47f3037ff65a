// SPDX-License-Identifier: MIT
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

/* ---- Library core --------------------------------------------------------------------
 * Each declaration below has its contract above it: what it does, then
 *   @param NAME   each parameter, with its unit and the bits that count
 *   @return       the result
 *   @errors       the codes it leaves for GetLastADError ("a driver code": the driver's own)
 *   @buffers      the buffers it reads or writes, with their sizes
 *   @example      a line of C that calls it
 *   @see          related functions
 * The build writes one manual page per function from these blocks (man 3 StartIntr). */

/* The code left by the last call that sets one. Reading it changes nothing.
 * @return the code: ERR_NONE, another ERR_* code, or a driver code.
 * @errors none: the code stays as it was.
 * @example int32_t code = GetLastADError();
 * @see Initial */
QUENDA_API int32_t QUENDA_CALL GetLastADError(void);

/* Initialises the card: hands p1..p4 to the driver, marks the library initialised and reads
 * the two calibration words (a failed calibration read keeps the words it had and leaves its
 * code for GetLastADError, and Initial still returns 1). Opens the device first when the load
 * did not try to.
 * @param p1 16 bits for the driver (QUENDA_INITIAL_P1).
 * @param p2 16 bits for the driver (QUENDA_INITIAL_P2).
 * @param p3 32 bits for the driver (QUENDA_INITIAL_P3).
 * @param p4 16 bits for the driver (QUENDA_INITIAL_P4).
 * @return 1 once the driver accepted the initialisation; 0 otherwise, and the library is then
 *   not initialised.
 * @errors ERR_DEVICE_NOT_OPEN (no device: no card, no driver, or QUENDA_DEVICE names no
 *   transport of this build); a driver code when the driver refuses.
 * @example
 *   if (!Initial(QUENDA_INITIAL_P1, QUENDA_INITIAL_P2, QUENDA_INITIAL_P3, QUENDA_INITIAL_P4))
 *     return GetLastADError();
 * @see GetLastADError, StartIntr */
QUENDA_API uint32_t QUENDA_CALL Initial(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4);

/* The card's name and profile, as the card information read at load gave them. Makes no
 * driver request.
 * @param name receives "ZOR3816" and its zero.
 * @param scanChannels receives the card's channel count.
 * @param modelValue receives the model's number.
 * @param maxSampleRate receives the top sampling rate, in Hz.
 * @param profileTen receives the profile value 10.
 * @param zeroCode receives the A/D code of a zero input.
 * @param fullScaleCode receives the A/D code of full scale.
 * @param reserved receives 0.
 * @return nothing.
 * @errors none: the code stays as it was.
 * @buffers name: 8 bytes; each other pointer: one value of its type.
 * @example ConfigInfo(name, &channels, &model, &max_rate, &ten, &zero, &full, &reserved);
 * @see CardFrequency, ChannelFrq, IOCtl */
QUENDA_API void QUENDA_CALL ConfigInfo(char* name, int32_t* scanChannels, int32_t* modelValue,
                                       uint32_t* maxSampleRate, int32_t* profileTen,
                                       float* zeroCode, float* fullScaleCode, int32_t* reserved);

/* Asks the driver for its frequency value.
 * @param frequency receives the driver's value; written only on success.
 * @return 1 on success, 0 on failure.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @buffers frequency: one float.
 * @example float hz; if (CardFrequency(&hz)) printf("%g\n", hz);
 * @see ConfigInfo */
QUENDA_API uint32_t QUENDA_CALL CardFrequency(float* frequency);

/* The length of the property text in bytes, without its zero.
 * @return 70.
 * @errors none: the code stays as it was.
 * @example char text[71]; uint32_t length = GetADPropStrSize();
 * @see GetADPropString */
QUENDA_API uint32_t QUENDA_CALL GetADPropStrSize(void);

/* Copies the card's property text, GBK-encoded, with its zero.
 * @param text receives the text.
 * @return 1.
 * @errors none: the code stays as it was.
 * @buffers text: 71 bytes (GetADPropStrSize() + 1).
 * @example char text[71]; GetADPropString(text);
 * @see GetADPropStrSize */
QUENDA_API uint32_t QUENDA_CALL GetADPropString(char* text);

/* ---- Command channel ----------------------------------------------------------------- */

/* Exchanges a command block with the card's firmware. With both sizes 100, the command is
 * taken from in before out is cleared (in and out may be the same buffer), and command 0x80
 * is answered by the library itself with the 44-byte ConfigRecord (the rest of out zero),
 * without a driver request.
 * @param inSize bytes of in (100 for a command block).
 * @param in the command block: the command code in byte 0, then its arguments.
 * @param outSize bytes of out (100 for a command block).
 * @param out receives the firmware's answer.
 * @return 1 when the exchange succeeded, 0 otherwise.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @buffers in: inSize bytes; out: outSize bytes.
 * @example uint8_t block[100] = {CMD_CONFIG_RECORD}; IOCtl(100, block, 100, block);
 * @see ConfigInfo, Zor_Init */
QUENDA_API uint32_t QUENDA_CALL IOCtl(int32_t inSize, const void* in, int32_t outSize, void* out);

/* Sends the firmware's initialisation command. The Zor_* commands each go through one
 * command block exchange (IOCtl) and need no Initial.
 * @param p1 low byte sent.
 * @param p2 low byte sent.
 * @param p3 low byte sent.
 * @return 1 when the exchange succeeded, 0 otherwise.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @example Zor_Init(0, 0, 0);
 * @see IOCtl */
QUENDA_API uint32_t QUENDA_CALL Zor_Init(uint32_t p1, uint32_t p2, uint32_t p3);

/* Reads digital input bytes.
 * @param count the bytes to read (low 16 bits), at most 100.
 * @param values receives count values, one byte (0..255) each; written only on success.
 * @return 1 on success, 0 on failure.
 * @errors ERR_COUNT_TOO_LARGE (count above 100: nothing is sent); ERR_DEVICE_NOT_OPEN; a
 *   driver code.
 * @buffers values: count elements.
 * @example uint16_t inputs[8]; Zor_DI(8, inputs);
 * @see Zor_DO */
QUENDA_API uint32_t QUENDA_CALL Zor_DI(uint32_t count, uint16_t* values);

/* Sets the digital outputs: p1 0xFF sets all eight to the bit pattern p2, any other p1 sets
 * line p1 to level p2.
 * @param p1 the line 0..7, or 0xFF for all (low byte sent).
 * @param p2 the level 0 or 1, or the pattern for all (low byte sent).
 * @return 1 when the exchange succeeded, 0 otherwise.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @example Zor_DO(0xFF, 0x0F);
 * @see Zor_DI */
QUENDA_API uint32_t QUENDA_CALL Zor_DO(uint32_t p1, uint32_t p2);

/* Sets the amplifier gain of single conversions.
 * @param gain the firmware's gain code (low byte sent).
 * @return 1 when the exchange succeeded, 0 otherwise.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @example Zor_SetPGA(0);
 * @see Zor_SetChn, Zor_StartAD */
QUENDA_API uint32_t QUENDA_CALL Zor_SetPGA(uint32_t gain);

/* Selects the channel of single conversions.
 * @param channel the input channel (low byte sent).
 * @return 1 when the exchange succeeded, 0 otherwise.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @example Zor_SetChn(3);
 * @see Zor_SetPGA, Zor_StartAD */
QUENDA_API uint32_t QUENDA_CALL Zor_SetChn(uint32_t channel);

/* Starts one conversion on the selected channel.
 * @return 1 when the exchange succeeded, 0 otherwise.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @example Zor_StartAD();
 * @see Zor_ADR1, Zor_ADResult */
QUENDA_API uint32_t QUENDA_CALL Zor_StartAD(void);

/* Reads one conversion result.
 * @param value receives the result, all 16 bits as the firmware answers them; written only on
 *   success.
 * @return 1 on success, 0 on failure.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @buffers value: one uint16_t.
 * @example uint16_t code; if (Zor_StartAD() && Zor_ADR1(&code)) printf("%u\n", code);
 * @see Zor_StartAD, Zor_ADResult */
QUENDA_API uint32_t QUENDA_CALL Zor_ADR1(uint16_t* value);

/* Reads conversion results.
 * @param count the results to read (low 16 bits), at most 50.
 * @param values receives count results, 12 bits each (0..4095); written only on success.
 * @return 1 on success, 0 on failure.
 * @errors ERR_COUNT_TOO_LARGE (count above 50: nothing is sent); ERR_DEVICE_NOT_OPEN; a
 *   driver code.
 * @buffers values: count elements.
 * @example uint16_t codes[50]; Zor_ADResult(50, codes);
 * @see Zor_ADR1 */
QUENDA_API uint32_t QUENDA_CALL Zor_ADResult(uint32_t count, uint16_t* values);

/* Sets a D/A output.
 * @param value the output code, 12 bits (0..4095; bits 12..15 are not sent).
 * @param channel the D/A channel (low byte sent).
 * @return 1 when the exchange succeeded, 0 otherwise.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @example Zor_DA(2048, 0);
 * @see Zor_DO */
QUENDA_API uint32_t QUENDA_CALL Zor_DA(uint32_t value, uint32_t channel);

/* Programs the counter output with four firmware arguments.
 * @param p1 low byte sent.
 * @param p2 low byte sent.
 * @param p3 low byte sent.
 * @param p4 low byte sent (first in the command).
 * @return 1 when the exchange succeeded, 0 otherwise.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @example Zor_CounterOut(1, 0, 0, 0);
 * @see Zor_Init */
QUENDA_API uint32_t QUENDA_CALL Zor_CounterOut(uint32_t p1, uint32_t p2, uint32_t p3, uint32_t p4);

/* Reads a run of bytes from a firmware port in one command.
 * @param port the port number (low 16 bits).
 * @param count the bytes to read (low 16 bits); above 64 reads 64.
 * @param values receives the bytes, one (0..255) per element; written only on success.
 * @return 1 on success, 0 on failure.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @buffers values: count elements, at most 64 of them written.
 * @example uint16_t bytes[4]; Zor_USB_Inportb(0x300, 4, bytes);
 * @see Zor_USB_Outportb, inportb */
QUENDA_API uint32_t QUENDA_CALL Zor_USB_Inportb(uint32_t port, uint32_t count, uint16_t* values);

/* Writes a run of bytes to a firmware port in one command.
 * @param port the port number (low 16 bits).
 * @param count the bytes to write (low 16 bits); above 64 writes 64.
 * @param values the bytes, one per element (its low byte is sent).
 * @return 1 when the exchange succeeded, 0 otherwise.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @buffers values: count elements, at most 64 of them read.
 * @example const uint16_t bytes[2] = {0x12, 0x34}; Zor_USB_Outportb(0x300, 2, bytes);
 * @see Zor_USB_Inportb, outportb */
QUENDA_API uint32_t QUENDA_CALL Zor_USB_Outportb(uint32_t port, uint32_t count,
                                                 const uint16_t* values);

/* ---- Block acquisition --------------------------------------------------------------- */

/* Starts event-driven acquisition of blocks of scans x channels samples: the card fills
 * blocks, and every ready-block wake-up posts the messages of RegisterNotify. Reads the
 * calibration words again first. A start that fails changes neither the block size nor the
 * calibration switch: the reads that follow keep those of the last start that succeeded (an
 * acquisition that runs carries on with them).
 * @param p1 16 bits for the driver, non-zero (QUENDA_START_P1).
 * @param scans scans per block, 5..65535.
 * @param p3 16 bits for the driver (QUENDA_START_P3).
 * @param channels channel positions per scan (low 16 bits), at least 1.
 * @param rate Hz when positive; one scan every -rate seconds when negative; -100000..100000.
 * @param p6 32 bits for the driver (QUENDA_START_P6).
 * @param AMPGain 0: blocks are read raw; non-zero (low 16 bits): each block read is converted
 *   to calibrated codes 0..4095 (QUENDA_AMPGAIN_RAW, QUENDA_AMPGAIN_CALIBRATED).
 * @return the byte size of one block, 2 x scans x channels + 2 (the buffer each ADResult
 *   needs), or 0 on failure.
 * @errors checked in this order: ERR_NOT_INITIALIZED, ERR_BAD_P1, ERR_TOO_FEW_SCANS,
 *   ERR_NO_CHANNELS, ERR_RATE_TOO_LOW, ERR_RATE_TOO_HIGH, ERR_BLOCK_TOO_LARGE (more than 65535
 *   scans, or a block size beyond 32 bits); then a driver code when the driver refuses (an
 *   acquisition already running, for one).
 * @example
 *   uint32_t bytes = StartIntr(QUENDA_START_P1, 100, QUENDA_START_P3, 2, 10000,
 *                              QUENDA_START_P6, QUENDA_AMPGAIN_RAW);
 * @see StopIntr, RegisterNotify, QueryBuf, ADResult, ChannelFrq, StartSnapshot */
QUENDA_API uint32_t QUENDA_CALL StartIntr(uint32_t p1, uint32_t scans, uint32_t p3,
                                          uint32_t channels, int32_t rate, uint32_t p6,
                                          uint32_t AMPGain);

/* Starts one snapshot block, to be read with GetSnapshot; posts no notifications. The
 * checks and the kept geometry are StartIntr's.
 * @param p1 16 bits, non-zero (QUENDA_START_P1); the driver is sent 1 in its place.
 * @param scans scans in the block, 5..65535.
 * @param p3 16 bits for the driver (QUENDA_START_P3).
 * @param channels channel positions per scan (low 16 bits), at least 1.
 * @param rate Hz when positive; one scan every -rate seconds when negative; -100000..100000.
 * @param p6 32 bits for the driver (QUENDA_START_P6).
 * @param AMPGain 0 reads the snapshot raw; non-zero converts it to calibrated codes.
 * @param p8 32 bits for the driver (QUENDA_SNAPSHOT_P8).
 * @return 2 x scans x channels + 2, the block's size without its 4-byte tail (the buffer of
 *   GetSnapshot is 4 bytes more), or 0 on failure.
 * @errors as StartIntr: ERR_NOT_INITIALIZED, ERR_BAD_P1, ERR_TOO_FEW_SCANS, ERR_NO_CHANNELS,
 *   ERR_RATE_TOO_LOW, ERR_RATE_TOO_HIGH, ERR_BLOCK_TOO_LARGE; a driver code.
 * @example
 *   uint32_t bytes = StartSnapshot(QUENDA_START_P1, 50, QUENDA_START_P3, 2, 10000,
 *                                  QUENDA_START_P6, QUENDA_AMPGAIN_RAW, QUENDA_SNAPSHOT_P8);
 * @see GetSnapshot, StartIntr */
QUENDA_API uint32_t QUENDA_CALL StartSnapshot(uint32_t p1, uint32_t scans, uint32_t p3,
                                              uint32_t channels, int32_t rate, uint32_t p6,
                                              uint32_t AMPGain, uint32_t p8);

/* Stops acquisition. The calibration switch goes off whether or not the driver accepts;
 * notifications stop once it has.
 * @return 1 when the driver stopped the acquisition, 0 otherwise.
 * @errors ERR_NOT_INITIALIZED; a driver code.
 * @example StopIntr();
 * @see StartIntr */
QUENDA_API uint32_t QUENDA_CALL StopIntr(void);

/* The driver's count of ready blocks.
 * @return the count; 0 also on failure (GetLastADError tells).
 * @errors ERR_NOT_INITIALIZED; a driver code.
 * @example while (QueryBuf() > 0) ADResult(block);
 * @see ADResult, ADResultRecent */
QUENDA_API uint16_t QUENDA_CALL QueryBuf(void);

/* Reads the oldest ready block: a header word (the card's block sequence number, mod
 * 65536), then the samples scan after scan, each a little-endian 16-bit code; converted in
 * place when the last accepted start asked for calibrated blocks.
 * @param buffer receives the block.
 * @return 1 on success, 0 on failure.
 * @errors ERR_NOT_INITIALIZED; a driver code (no block ready, for one).
 * @buffers buffer: the last accepted start's result in bytes.
 * @example uint8_t *block = malloc(bytes); if (QueryBuf() > 0) ADResult(block);
 * @see StartIntr, QueryBuf, ADResultRecent */
QUENDA_API uint32_t QUENDA_CALL ADResult(void* buffer);

/* Reads the newest ready block, laid out and converted as ADResult's; the older ones are the
 * driver's to drop.
 * @param buffer receives the block.
 * @return 1 on success, 0 on failure.
 * @errors ERR_NOT_INITIALIZED; ERR_NO_NEW_BLOCK (no block ready); a driver code.
 * @buffers buffer: the last accepted start's result in bytes.
 * @example if (!ADResultRecent(block) && GetLastADError() == ERR_NO_NEW_BLOCK) puts("none yet");
 * @see ADResult, QueryBuf */
QUENDA_API uint32_t QUENDA_CALL ADResultRecent(void* buffer);

/* Reads the snapshot block of StartSnapshot: a header word, the samples scan after scan
 * (with the channels of the last accepted start), then a 32-bit tail value.
 * @param buffer receives the block and its tail.
 * @param scans the snapshot's scans, as started (at most 65535).
 * @param tail receives the tail value; written only on success.
 * @return 1 on success, 0 on failure.
 * @errors ERR_NOT_INITIALIZED; ERR_BLOCK_TOO_LARGE (more than 65535 scans, or a size beyond
 *   32 bits); a driver code.
 * @buffers buffer: 2 x scans x channels + 6 bytes (StartSnapshot's result + 4); tail: one
 *   uint32_t.
 * @example uint32_t tail; GetSnapshot(snapshot, 50, &tail);
 * @see StartSnapshot */
QUENDA_API uint32_t QUENDA_CALL GetSnapshot(void* buffer, uint32_t scans, uint32_t* tail);

/* Sets notification slot 0..3: post message with wParam and lParam to window on every
 * ready-block wake-up while event-driven acquisition runs. window 0 or message 0 switches the
 * slot off. Returns once no post to the slot's previous window is under way: it waits,
 * without a lock, for at most the one post that the notification thread may be making from
 * the old entry (the time of one send), and from then on nothing posts to that window.
 * @param slot the slot, 0..3 (all 32 bits count).
 * @param window an HWND on Windows; on Linux the descriptor of a Unix-domain datagram socket
 *   (see struct quenda_notify_record).
 * @param message the message number posted; 0 switches the slot off.
 * @param wParam passed with each post.
 * @param lParam passed with each post.
 * @return 1 on success, 0 on failure.
 * @errors ERR_DEVICE_NOT_OPEN; ERR_BAD_SLOT (slot 4 or above).
 * @example RegisterNotify(0, fds[0], 0x400, 0, 0);
 * @see StartIntr, QueryBuf */
QUENDA_API uint32_t QUENDA_CALL RegisterNotify(uint32_t slot, intptr_t window, uint32_t message,
                                               uintptr_t wParam, intptr_t lParam);

/* The per-channel sampling frequency that a start with rate and channels gives on this card
 * (its model, from the card information read at load). Pure computation.
 * @param channels channel positions per scan.
 * @param rate as StartIntr's: Hz when positive, one scan every -rate seconds when negative.
 * @return the frequency of each channel, in Hz.
 * @errors none: the code stays as it was.
 * @example double hz = ChannelFrq(2, 10000);
 * @see StartIntr, ConfigInfo */
QUENDA_API double QUENDA_CALL ChannelFrq(int32_t channels, int32_t rate);

/* ---- Port access --------------------------------------------------------------------- */

/* Reads an 8-bit I/O port through the driver.
 * @param port the port number (low 16 bits).
 * @return both bytes of the driver's 16-bit answer (not cut to 8 bits); 0 on failure, so read
 *   GetLastADError to tell a 0 read from a failure.
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @example uint16_t value = inportb(0x300);
 * @see inport, inportdw, outportb */
QUENDA_API uint16_t QUENDA_CALL inportb(uint32_t port);

/* Reads a 16-bit I/O port through the driver.
 * @param port the port number (low 16 bits).
 * @return the value; 0 on failure (GetLastADError tells).
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @example uint16_t value = inport(0x300);
 * @see inportb, inportdw, outport */
QUENDA_API uint16_t QUENDA_CALL inport(uint32_t port);

/* Reads a 32-bit I/O port through the driver.
 * @param port the port number (low 16 bits).
 * @return the value; 0 on failure (GetLastADError tells).
 * @errors ERR_DEVICE_NOT_OPEN; a driver code.
 * @example uint32_t value = inportdw(0x300);
 * @see inportb, inport, outportdw */
QUENDA_API uint32_t QUENDA_CALL inportdw(uint32_t port);

/* Writes an 8-bit I/O port through the driver.
 * @param port the port number (low 16 bits).
 * @param value the value (low 8 bits sent).
 * @return nothing: read GetLastADError after it.
 * @errors ERR_NONE on success; ERR_DEVICE_NOT_OPEN; a driver code.
 * @example outportb(0x300, 0x5A); if (GetLastADError() != ERR_NONE) return 1;
 * @see outport, outportdw, inportb */
QUENDA_API void QUENDA_CALL outportb(uint32_t port, uint32_t value);

/* Writes a 16-bit I/O port through the driver.
 * @param port the port number (low 16 bits).
 * @param value the value (low 16 bits sent).
 * @return nothing: read GetLastADError after it.
 * @errors ERR_NONE on success; ERR_DEVICE_NOT_OPEN; a driver code.
 * @example outport(0x300, 0x1234);
 * @see outportb, outportdw, inport */
QUENDA_API void QUENDA_CALL outport(uint32_t port, uint32_t value);

/* Writes a 32-bit I/O port through the driver.
 * @param port the port number (low 16 bits).
 * @param value the value, all 32 bits.
 * @return nothing: read GetLastADError after it.
 * @errors ERR_NONE on success; ERR_DEVICE_NOT_OPEN; a driver code.
 * @example outportdw(0x300, 0x12345678);
 * @see outportb, outport, inportdw */
QUENDA_API void QUENDA_CALL outportdw(uint32_t port, uint32_t value);

#ifdef __cplusplus
}
#endif

#endif /* QUENDA_H */
