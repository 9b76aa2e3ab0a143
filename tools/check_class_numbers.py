#!/usr/bin/env python3
"""Checks that no two components share a class number.

A task hands its caller or result to a wrapper by class number, so two
kinds with one number would let one component's object reach another's
wrapper. Every component declares its number as
`static constexpr int kClassNumber = N;` in its header; the kinds without
one keep 0 and are told apart by type.

usage: check_class_numbers.py <source dir>
"""
import os
import re
import sys

DECL = re.compile(r"static\s+constexpr\s+int\s+kClassNumber\s*=\s*(\d+)\s*;")
CLASS = re.compile(r"^class\s+(?:LV_EXPORT\s+)?(\w+)", re.M)


def main():
    src = sys.argv[1]
    owners = {}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(".h"):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in DECL.finditer(text):
                classes = CLASS.findall(text[: m.start()])
                who = classes[-1] if classes else name
                owners.setdefault(int(m.group(1)), []).append("%s (%s)" % (who, os.path.relpath(path, src)))
    clashes = {n: who for n, who in owners.items() if len(who) > 1}
    for n in sorted(clashes):
        print("class number %d is used by %s" % (n, ", ".join(clashes[n])))
    if not owners:
        print("no class numbers found under " + src)
        return 1
    return 1 if clashes else 0


if __name__ == "__main__":
    sys.exit(main())
