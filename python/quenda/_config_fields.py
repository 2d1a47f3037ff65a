# SPDX-License-Identifier: MIT
"""The configuration record's fields in the record's order: (name, offset, size,
signed), the list of include/quenda.hpp's for_each_config_field with the offsets of
include/quenda.h. A field of more than 4 bytes is a string of bytes.

Written by cmake/abi/quenda_abi.py from include/quenda.h and include/quenda.hpp: do not edit.
"""

RECORD_SIZE = 44

FIELDS = (
    ("base_channels", 0, 2, False),
    ("scan_channels", 2, 2, False),
    ("model_value", 4, 2, False),
    ("max_sample_rate", 6, 4, False),
    ("profile_ten", 10, 2, False),
    ("zero_code", 12, 4, True),
    ("full_scale_code", 16, 4, True),
    ("profile_byte20", 20, 1, False),
    ("profile_bytes21", 21, 6, False),
    ("fixed_ten", 27, 1, False),
    ("fixed_1000", 28, 2, False),
    ("fixed_zero30", 30, 1, False),
    ("scan_channels_again", 31, 2, False),
    ("fixed_2000", 33, 2, False),
    ("fixed_zero35", 35, 4, False),
    ("profile_word39", 39, 2, False),
    ("profile_byte41", 41, 1, False),
    ("cal_read_code", 42, 1, False),
    ("profile_byte43", 43, 1, False),
)
