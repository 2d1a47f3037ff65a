# SPDX-License-Identifier: MIT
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
    before = before.rstrip()
    if not before.endswith("*/"):
        return ""
    body = before[before.rfind("/*") + 2:-2]
    lines = [re.sub(r"^\s*\*? ?", "", line).rstrip() for line in body.splitlines()]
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


@dataclass
class Contract:
    summary: str
    params: dict   # parameter name: text, in the declaration's order
    returns: str
    errors: str
    buffers: str
    example: str   # C lines
    see: list


TAGS = ("param", "return", "errors", "buffers", "example", "see")


def contract(function, names):
    """The contract block of function, split by its tags; names: every declared function (for
    @see). A contract without a summary, @return, @errors or @example, a parameter without its
    @param, or a @param or @see that names nothing declared, is an error."""
    where = f"quenda.h:{function.line}: {function.name}"
    parts = re.split(r"^@(\w+)[ \t]*", function.contract, flags=re.M)
    summary = " ".join(parts[0].split())
    tags = {}
    params = {}
    for tag, body in zip(parts[1::2], parts[2::2]):
        if tag not in TAGS:
            raise HeaderError(f"{where}: unknown tag @{tag}")
        if tag == "param":
            name, _, text = body.partition(" ")
            if name in params:
                raise HeaderError(f"{where}: @param {name} given twice")
            params[name] = " ".join(text.split())
        elif tag in tags:
            raise HeaderError(f"{where}: @{tag} given twice")
        elif tag == "example":
            lines = body.rstrip().splitlines()
            first, rest = lines[0].strip(), lines[1:]
            indent = min((len(l) - len(l.lstrip()) for l in rest if l.strip()), default=0)
            tags[tag] = "\n".join(([first] if first else []) + [l[indent:] for l in rest])
        else:
            tags[tag] = " ".join(body.split())
    if not summary:
        raise HeaderError(f"{where}: its contract says nothing of what it does")
    for tag in ("return", "errors", "example"):
        if not tags.get(tag):
            raise HeaderError(f"{where}: its contract has no @{tag}")
    declared = [p.name for p in function.parameters]
    if list(params) != declared:
        raise HeaderError(f"{where}: @param {', '.join(params) or '(none)'} is not the "
                          f"parameter list {', '.join(declared) or '(none)'}")
    see = [n.strip() for n in tags.get("see", "").split(",") if n.strip()]
    unknown = [n for n in see if n not in names]
    if unknown:
        raise HeaderError(f"{where}: @see names no declared function: {', '.join(unknown)}")
    return Contract(summary, params, tags["return"], tags["errors"], tags.get("buffers", ""),
                    tags["example"], see)
