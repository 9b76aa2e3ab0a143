#!/usr/bin/env python3
"""Checks the Windows DLL's export and import tables (objdump -p).

usage: check_dll_exports.py OBJDUMP DLL EXPECTED_LIST PENDING_LIST [SRC_DIR]

The DLL exports C functions alone: every function of EXPECTED_LIST except
those of PENDING_LIST, none of those, and nothing beyond the lists of a
listed class (the same lists the Linux library's test reads, and beside
them windows_c_functions.txt: the Windows-only members). The classes
whose member list (SRC_DIR/*/*.api) says "linux-only" export nothing. It
imports system DLLs only: no compiler runtime or other library beside it.
"""
import os
import re
import subprocess
import sys

from api_marks import classes_marked

C_FUNCTION = re.compile(r"^Lv[A-Za-z0-9]+_\w+$")
# DLLs every supported Windows ships.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll", "bcrypt.dll", "advapi32.dll", "iphlpapi.dll",
               "user32.dll", "ntdll.dll", "crypt32.dll", "ncrypt.dll", "secur32.dll", "dnsapi.dll",
               "winscard.dll", "shell32.dll", "ole32.dll", "oleaut32.dll", "shlwapi.dll", "version.dll"}


def read_names(path):
    with open(path) as f:
        return [l.strip() for l in f if l.strip() and not l.startswith("#")]


def tables(objdump, dll):
    text = subprocess.run([objdump, "-p", dll], check=True, capture_output=True, text=True).stdout
    imports = [m.group(1) for m in re.finditer(r"^\s*DLL Name: (\S+)", text, re.M)]
    exports = []
    section = text.split("[Ordinal/Name Pointer] Table", 1)
    if len(section) == 2:
        for line in section[1].splitlines()[1:]:
            m = re.match(r"^\s*\[\s*\d+\]\s+(\S+)\s*$", line)
            if not m:
                break
            exports.append(m.group(1))
    return exports, imports


def main():
    objdump, dll, expected_file, pending_file = sys.argv[1:5]
    linux_only = classes_marked(sys.argv[5], "linux-only") if len(sys.argv) > 5 else set()
    exports, imports = tables(objdump, dll)
    exported = set(exports)
    expected = read_names(expected_file)
    # Windows-only members of components both builds have.
    windows_file = os.path.join(os.path.dirname(expected_file), "windows_c_functions.txt")
    if os.path.exists(windows_file):
        expected += read_names(windows_file)
    pending = set(read_names(pending_file))
    failures = []
    of_linux = sorted(n for n in exported if n.split("_", 1)[0] in linux_only)
    if of_linux:
        failures.append(f"{len(of_linux)} functions of Linux-only classes exported: " + ", ".join(of_linux[:20]))
    expected = [n for n in expected if n.split("_", 1)[0] not in linux_only]
    missing = [n for n in expected if n not in exported and n not in pending]
    if missing:
        failures.append(f"{len(missing)} expected C functions not exported: " + ", ".join(missing[:20]))
    arrived = sorted(n for n in pending if n in exported)
    if arrived:
        failures.append(f"{len(arrived)} pending functions exported: " + ", ".join(arrived[:20]))
    listed = set(expected) | pending
    listed_classes = {n.split("_", 1)[0] for n in listed}
    beyond = sorted(n for n in exported if n not in listed and n.split("_", 1)[0] in listed_classes)
    if beyond:
        failures.append(f"{len(beyond)} C functions exported beyond their class's list: " + ", ".join(beyond[:20]))
    other = sorted(n for n in exported if not C_FUNCTION.match(n))
    if other:
        failures.append(f"{len(other)} exports that are no C function: " + ", ".join(other[:20]))
    foreign = sorted(n for n in imports if n.lower() not in SYSTEM_DLLS)
    if foreign:
        failures.append("imports of non-system DLLs: " + ", ".join(foreign))
    if not exports:
        failures.append("no export table")
    for f in failures:
        print(f, file=sys.stderr)
    print(f"{len(exports)} exports checked; imports: {', '.join(sorted(set(imports)))}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
