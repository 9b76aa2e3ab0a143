#!/usr/bin/env python3
"""Writes the module-definition file of the Windows DLL: the library's C
functions (LvXxx_member, as the Linux library exports them), found among the
external symbols the object files define. C++ names are mangled and never
match, so the DLL exports no class.

usage: win_def.py NM OUTPUT LIBRARY_NAME OBJECT...
"""
import re
import subprocess
import sys

# i386 Windows object files prefix C names with an underscore.
C_FUNCTION = re.compile(r"^_?(Lv[A-Za-z0-9]+_\w+)$")


def main():
    nm, output, name, objects = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    names = set()
    # nm takes the objects in batches, so no command line grows too long.
    for i in range(0, len(objects), 200):
        out = subprocess.run([nm, "--defined-only", "--extern-only", "-P"] + objects[i:i + 200],
                             check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[1] == "T":
                m = C_FUNCTION.match(parts[0])
                if m:
                    names.add(m.group(1))
    text = "LIBRARY %s\nEXPORTS\n" % name + "".join("    %s\n" % n for n in sorted(names))
    try:
        with open(output) as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(output, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
