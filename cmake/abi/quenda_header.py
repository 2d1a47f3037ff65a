"""The library's interface as include/quenda.h declares it, read once for everything the build
writes from it (cmake/abi/quenda_abi.py: the export lists and the Python package's tables;
cmake/abi/quenda_man.py: the manual pages).

The header is the one list of the 34 functions: each declaration is one
"QUENDA_API <result> QUENDA_CALL <name>(<parameters>);" with the block comment above it as its
contract. A declaration that does not read so, or a type that is not in TYPES, is an error
here rather than a wrong export list later.
"""
import re
from dataclasses import dataclass

# Every C type of the interface: its ctypes spelling (names of the ctypes module) and its bytes
# on the 32-bit stdcall stack.
TYPES = {
    "void": ("None", 0),
    "int32_t": ("c_int32", 4),
    "uint32_t": ("c_uint32", 4),
    "uint16_t": ("c_uint16", 4),
    "double": ("c_double", 8),
    "intptr_t": ("c_ssize_t", 4),
    "uintptr_t": ("c_size_t", 4),
    "char*": ("c_char_p", 4),
    "void*": ("c_void_p", 4),
    "float*": ("POINTER(c_float)", 4),
    "int32_t*": ("POINTER(c_int32)", 4),
    "uint32_t*": ("POINTER(c_uint32)", 4),
    "uint16_t*": ("POINTER(c_uint16)", 4),
}

DECLARATION = re.compile(
    r"QUENDA_API\s+(?P<result>[\w ]+?)\s+QUENDA_CALL\s+(?P<name>\w+)\s*\((?P<parameters>[^)]*)\);")
# The type ends in a star or a space before the name: "uint32_t" alone has no name.
PARAMETER = re.compile(r"^(?P<type>(?:const\s+)?\w+(?:\s*\*\s*|\s+))(?P<name>\w+)$")
BLOCK_COMMENT = re.compile(r"/\*(.*?)\*/\s*$", re.S)


class HeaderError(Exception):
    pass


@dataclass
class Parameter:
    name: str
    c_type: str   # as written: "const uint16_t*"
    kind: str     # the key of TYPES: "uint16_t*"


@dataclass
class Function:
    name: str
    result: str
    parameters: list
    contract: str  # the block comment above the declaration, without its /* */ and stars
    line: int

    @property
    def stack_bytes(self):
        return sum(TYPES[p.kind][1] for p in self.parameters)

    @property
    def decorated(self):
        """The 32-bit DLL's exported name: _StartIntr@28."""
        return f"_{self.name}@{self.stack_bytes}"

    def c_prototype(self):
        parameters = ", ".join(f"{p.c_type} {p.name}" for p in self.parameters) or "void"
        return f"{self.result} {self.name}({parameters});"


def _kind(c_type, where):
    kind = re.sub(r"\s+", "", re.sub(r"^const\s+", "", c_type))
    if kind not in TYPES:
        raise HeaderError(f"{where}: type {c_type!r} is not one the generator knows")
    return kind


def _contract(before):
    """The block comment that ends right above a declaration, as plain lines."""
    found = BLOCK_COMMENT.search(before)
    if not found:
        return ""
    lines = [re.sub(r"^\s*\*? ?", "", line).rstrip() for line in found[1].splitlines()]
    return "\n".join(lines).strip()


def functions(text, path="quenda.h"):
    """The declared functions, in the header's order."""
    # Only lines that declare: the header's own #define of QUENDA_API does not.
    uses = [m.start() for m in re.finditer(r"^QUENDA_API\b", text, re.M)]
    found = []
    previous_end = 0
    for start in uses:
        line = text.count("\n", 0, start) + 1
        m = DECLARATION.match(text, start)
        if not m:
            raise HeaderError(f"{path}:{line}: a QUENDA_API line that is not a declaration "
                              "\"QUENDA_API <result> QUENDA_CALL <name>(<parameters>);\"")
        where = f"{path}:{line}: {m['name']}"
        if any(f.name == m["name"] for f in found):
            raise HeaderError(f"{where}: declared more than once")
        _kind(m["result"], where)
        parameters = []
        text_parameters = " ".join(m["parameters"].split())
        if text_parameters != "void":
            for item in text_parameters.split(","):
                p = PARAMETER.match(item.strip())
                if not p:
                    raise HeaderError(f"{where}: parameter {item.strip()!r} has no type and name")
                parameters.append(Parameter(p["name"], " ".join(p["type"].split()),
                                            _kind(p["type"], where)))
        contract = _contract(text[previous_end:start])
        found.append(Function(m["name"], m["result"].strip(), parameters, contract, line))
        previous_end = m.end()
    if not found:
        raise HeaderError(f"{path}: no declarations")
    return found


def error_defines(text):
    """{name: value} of the header's #define ERR_* lines."""
    return {m[1]: int(m[2]) for m in re.finditer(r"^#define (ERR_\w+) (\d+)", text, re.M)}


def error_table(header_text, errors_text):
    """(code, name, meaning) of quenda_errors.hpp's kErrorCodes, in its order, with the codes
    of quenda.h and of the header's own SIM_ERR_* constants."""
    values = error_defines(header_text)
    values.update({m[1]: int(m[2]) for m in re.finditer(
        r"constexpr std::int32_t (SIM_ERR_\w+) = (\d+);", errors_text)})
    start = errors_text.find("kErrorCodes[] = {")
    if start < 0:
        raise HeaderError("quenda_errors.hpp: no kErrorCodes table")
    table = errors_text[start:errors_text.index("};", start)]
    joined = re.sub(r'"\s*\n\s*"', "", table)  # adjacent string literals
    rows = []
    for constant, name, meaning in re.findall(r'\{(\w+),\s*"(\w+)",\s*"([^"]*)"\}', joined):
        if constant not in values:
            raise HeaderError(f"quenda_errors.hpp: {constant} has no value")
        rows.append((values[constant], name, meaning))
    return rows
