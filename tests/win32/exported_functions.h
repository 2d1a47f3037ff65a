// SPDX-License-Identifier: MIT
/* The 34 exported functions of a QUENDA DLL, for C and C++ test programs alike. */
#ifndef QUENDA_EXPORTED_FUNCTIONS_H
#define QUENDA_EXPORTED_FUNCTIONS_H

/* Every exported function with the size of its arguments in bytes (4 per argument). */
/* clang-format off */
#define QUENDA_EXPORTED_FUNCTIONS(X) \
  X(GetLastADError, 0) \
  X(Initial, 16) \
  X(ConfigInfo, 32) \
  X(CardFrequency, 4) \
  X(GetADPropStrSize, 0) \
  X(GetADPropString, 4) \
  X(IOCtl, 16) \
  X(Zor_Init, 12) \
  X(Zor_DI, 8) \
  X(Zor_DO, 8) \
  X(Zor_SetPGA, 4) \
  X(Zor_SetChn, 4) \
  X(Zor_StartAD, 0) \
  X(Zor_ADR1, 4) \
  X(Zor_ADResult, 8) \
  X(Zor_DA, 8) \
  X(Zor_CounterOut, 16) \
  X(Zor_USB_Inportb, 12) \
  X(Zor_USB_Outportb, 12) \
  X(StartIntr, 28) \
  X(StartSnapshot, 32) \
  X(StopIntr, 0) \
  X(QueryBuf, 0) \
  X(ADResult, 4) \
  X(ADResultRecent, 4) \
  X(GetSnapshot, 12) \
  X(RegisterNotify, 20) \
  X(ChannelFrq, 8) \
  X(inportb, 4) \
  X(inport, 4) \
  X(inportdw, 4) \
  X(outportb, 8) \
  X(outport, 8) \
  X(outportdw, 8)
/* clang-format on */

/* The name a function is exported under, and the other spelling, which must not be found:
   decorated on 32-bit Windows ("_StartIntr@28"), plain on 64-bit Windows ("StartIntr"), whose
   one calling convention decorates nothing. */
#ifdef _WIN64
#define QUENDA_EXPORT_NAME(name, bytes) #name
#define QUENDA_OTHER_EXPORT_NAME(name, bytes) "_" #name "@" #bytes
#else
#define QUENDA_EXPORT_NAME(name, bytes) "_" #name "@" #bytes
#define QUENDA_OTHER_EXPORT_NAME(name, bytes) #name
#endif

#endif
