# SPDX-License-Identifier: MIT
"""The prototypes of the library's functions, as include/quenda.h declares them:
name: (result type, argument types). Every integer argument takes a 32-bit slot; the
window and message parameters of RegisterNotify are pointer-wide.

Written by cmake/abi/quenda_abi.py from include/quenda.h: do not edit.
"""

from ctypes import (POINTER, c_char_p, c_double, c_float, c_int32, c_size_t, c_ssize_t,
                    c_uint16, c_uint32, c_void_p)

PROTOTYPES = {
    "GetLastADError": (c_int32, []),
    "Initial": (c_uint32, [c_uint32, c_uint32, c_uint32, c_uint32]),
    "ConfigInfo": (None, [
        c_char_p,
        POINTER(c_int32),
        POINTER(c_int32),
        POINTER(c_uint32),
        POINTER(c_int32),
        POINTER(c_float),
        POINTER(c_float),
        POINTER(c_int32),
    ]),
    "CardFrequency": (c_uint32, [POINTER(c_float)]),
    "GetADPropStrSize": (c_uint32, []),
    "GetADPropString": (c_uint32, [c_char_p]),
    "IOCtl": (c_uint32, [c_int32, c_void_p, c_int32, c_void_p]),
    "Zor_Init": (c_uint32, [c_uint32, c_uint32, c_uint32]),
    "Zor_DI": (c_uint32, [c_uint32, POINTER(c_uint16)]),
    "Zor_DO": (c_uint32, [c_uint32, c_uint32]),
    "Zor_SetPGA": (c_uint32, [c_uint32]),
    "Zor_SetChn": (c_uint32, [c_uint32]),
    "Zor_StartAD": (c_uint32, []),
    "Zor_ADR1": (c_uint32, [POINTER(c_uint16)]),
    "Zor_ADResult": (c_uint32, [c_uint32, POINTER(c_uint16)]),
    "Zor_DA": (c_uint32, [c_uint32, c_uint32]),
    "Zor_CounterOut": (c_uint32, [c_uint32, c_uint32, c_uint32, c_uint32]),
    "Zor_USB_Inportb": (c_uint32, [c_uint32, c_uint32, POINTER(c_uint16)]),
    "Zor_USB_Outportb": (c_uint32, [c_uint32, c_uint32, POINTER(c_uint16)]),
    "StartIntr": (c_uint32, [c_uint32, c_uint32, c_uint32, c_uint32, c_int32, c_uint32, c_uint32]),
    "StartSnapshot": (c_uint32, [
        c_uint32,
        c_uint32,
        c_uint32,
        c_uint32,
        c_int32,
        c_uint32,
        c_uint32,
        c_uint32,
    ]),
    "StopIntr": (c_uint32, []),
    "QueryBuf": (c_uint16, []),
    "ADResult": (c_uint32, [c_void_p]),
    "ADResultRecent": (c_uint32, [c_void_p]),
    "GetSnapshot": (c_uint32, [c_void_p, c_uint32, POINTER(c_uint32)]),
    "RegisterNotify": (c_uint32, [c_uint32, c_ssize_t, c_uint32, c_size_t, c_ssize_t]),
    "ChannelFrq": (c_double, [c_int32, c_int32]),
    "inportb": (c_uint16, [c_uint32]),
    "inport": (c_uint16, [c_uint32]),
    "inportdw": (c_uint32, [c_uint32]),
    "outportb": (None, [c_uint32, c_uint32]),
    "outport": (None, [c_uint32, c_uint32]),
    "outportdw": (None, [c_uint32, c_uint32]),
}
