# SPDX-License-Identifier: MIT
"""The package's table of error codes is the C++ API's (include/quenda_errors.hpp), its
named parameters are quenda.h's, and its errors carry code, name, meaning and message as the
C++ API's do."""

import re

import pytest

import quenda
from conftest import SOURCE
from quenda import _parameters


def defines(pattern):
    """{name: value} of quenda.h's decimal #define lines whose name matches pattern."""
    return {m[1]: int(m[2]) for m in re.finditer(
        rf"#define ({pattern}) (\d+)", (SOURCE / "include" / "quenda.h").read_text())}


def header_table():
    """(code, name, meaning) of include/quenda_errors.hpp, with the codes from quenda.h."""
    header = (SOURCE / "include" / "quenda_errors.hpp").read_text()
    values = defines(r"ERR_\w+")
    values.update({m[1]: int(m[2]) for m in re.finditer(
        r"constexpr std::int32_t (SIM_ERR_\w+) = (\d+);", header)})
    table = header[header.index("kErrorCodes[] = {"):]
    table = table[:table.index("};")]
    joined = re.sub(r'"\s*\n\s*"', "", table)  # adjacent string literals
    entries = re.findall(r'\{(\w+),\s*"(\w+)",\s*"([^"]*)"\}', joined)
    return tuple((values[constant], name, meaning) for constant, name, meaning in entries)


def header_text(constant):
    header = (SOURCE / "include" / "quenda.hpp").read_text()
    found = re.search(constant + r" =\s*((?:\"[^\"]*\"\s*)+);", header)
    return "".join(re.findall(r'"([^"]*)"', found[1]))


def test_the_table_is_the_cpp_apis():
    table = header_table()
    assert len(table) == 21
    assert quenda.CODES == table


def test_the_named_parameters_are_quenda_hs():
    header = {name.removeprefix("QUENDA_"): value
              for name, value in defines(r"QUENDA_\w+").items()}
    assert len(header) == 10
    package = {name: value for name, value in vars(_parameters).items() if name.isupper()}
    assert package == header


def test_the_texts_are_the_cpp_apis():
    assert quenda.CARD_NOT_IDENTIFIED == header_text("kCardNotIdentified")
    errors = (SOURCE / "include" / "quenda_errors.hpp").read_text()
    assert f'"{quenda.REFUSED_WITHOUT_CODE}"' in errors


@pytest.mark.parametrize("code, name, message", [
    (3, "ERR_NOT_INITIALIZED",
     "StartIntr failed: error 3 (ERR_NOT_INITIALIZED: Initial has not succeeded)"),
    (4103, "SIM_ERR_BLOCK_TOO_LARGE",
     "StartIntr failed: error 4103 (SIM_ERR_BLOCK_TOO_LARGE: the block is larger than the card "
     "handles)"),
    (12345, "", "StartIntr failed: error 12345 (0x3039: a code of the card's driver)"),
    (-1, "", "StartIntr failed: error -1 (0xFFFFFFFF: a code of the card's driver)"),
    (0, "", "StartIntr failed: the driver refused the request and gave no error code"),
])
def test_an_error_carries_code_name_meaning_and_message(code, name, message):
    error = quenda.Error("StartIntr", code)
    assert (error.code, error.name, str(error), error.call) == (code, name, message, "StartIntr")
    assert error.meaning in str(error)
