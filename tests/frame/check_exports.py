#!/usr/bin/env python3
"""Checks the dynamic symbol table of the shared library (nm -D).

usage: check_exports.py LIBRARY EXPECTED_LIST [PENDING_LIST]

Every function of EXPECTED_LIST must be exported, except those of
PENDING_LIST, which must not be exported yet; a class named in either list is
listed in full, so it exports no C function beyond them; and every exported
symbol must be part of the public interface: a C function of a public class
(LvXxx_...), or a member, vtable or typeinfo of an exported public class.
"""
import re
import subprocess
import sys

# Public classes exported besides the generated wrappers (names ending in U).
PUBLIC_CLASSES = {"LvObject", "LvUtf16Base", "LvString", "LvByteData", "LvMultiByteBase",
                  "LvWideCharBase", "LvSettings", "LvStringArray", "LvStringArrayW",
                  "LvTask", "LvTaskW", "LvBigFileAccess"}
# Vague-linkage symbols of the C++ standard library (typeinfo of its
# exception types, instantiations of its templates): its namespace is
# declared with default visibility, so the compiler exports them.
STD_SYMBOL = re.compile(r"^(?:vtable for |typeinfo for |typeinfo name for |(?:\w[\w:<>, *&]* )?)std::")
# AddressSanitizer's one-definition-rule markers of exported globals.
ODR_MARKER = re.compile(r"^__odr_asan\.")
# Symbols the linker defines in every shared object.
LINKER_SYMBOLS = {"_init", "_fini", "_edata", "_end", "__bss_start"}
C_FUNCTION = re.compile(r"^Lv[A-Za-z0-9]+_\w+$")
CPP_OWNER = re.compile(r"^(?:vtable for |typeinfo for |typeinfo name for |VTT for )?(\w+)::?")


def defined_symbols(library, demangle):
    cmd = ["nm", "-D", "--defined-only"] + (["-C"] if demangle else []) + [library]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    symbols = []
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3:
            symbols.append(parts[2])
    return symbols


def public_owner(demangled):
    for prefix in ("vtable for ", "typeinfo for ", "typeinfo name for ", "VTT for "):
        if demangled.startswith(prefix):
            name = demangled[len(prefix):]
            return name if re.fullmatch(r"\w+", name) else None
    m = re.match(r"^(\w+)::", demangled)
    return m.group(1) if m else None


def is_public_class(name):
    return name in PUBLIC_CLASSES or bool(re.fullmatch(r"Lv\w*U", name))


def read_names(path):
    with open(path) as f:
        return [l.strip() for l in f if l.strip() and not l.startswith("#")]


def main():
    library, expected_file = sys.argv[1], sys.argv[2]
    pending = set(read_names(sys.argv[3])) if len(sys.argv) > 3 else set()
    raw = defined_symbols(library, False)
    demangled = defined_symbols(library, True)
    exported = set(raw)
    failures = []
    expected = read_names(expected_file)
    missing = [n for n in expected if n not in exported and n not in pending]
    arrived = sorted(n for n in pending if n in exported)
    if arrived:
        failures.append(f"{len(arrived)} pending functions are now exported (move them to the "
                        "expected list): " + ", ".join(arrived[:20]))
    if missing:
        failures.append(f"{len(missing)} expected C functions not exported: "
                        + ", ".join(missing[:20]) + (" ..." if len(missing) > 20 else ""))
    listed = set(expected) | pending
    listed_classes = {n.split("_", 1)[0] for n in listed}
    unlisted = sorted(n for n in exported if C_FUNCTION.match(n) and n not in listed
                      and n.split("_", 1)[0] in listed_classes)
    if unlisted:
        failures.append(f"{len(unlisted)} C functions exported beyond the lists of their class: "
                        + ", ".join(unlisted[:20]) + (" ..." if len(unlisted) > 20 else ""))
    internal = []
    for name, pretty in zip(raw, demangled):
        if name in LINKER_SYMBOLS or C_FUNCTION.match(name) or STD_SYMBOL.match(pretty):
            continue
        if ODR_MARKER.match(name):
            owner = re.match(r"^__odr_asan\._ZN(\d+)", name)
            if owner and is_public_class(name[owner.end():owner.end() + int(owner.group(1))]):
                continue
        owner = public_owner(pretty)
        if owner and is_public_class(owner):
            continue
        internal.append(pretty)
    if internal:
        failures.append(f"{len(internal)} internal symbols exported: "
                        + "; ".join(internal[:20]) + (" ..." if len(internal) > 20 else ""))
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{len(raw)} exported symbols checked; {len(expected)} expected functions")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
