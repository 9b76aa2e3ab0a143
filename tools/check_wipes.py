#!/usr/bin/env python3
"""Fails on a plain clear of a local that holds a secret.

A memset (or std::fill) of a buffer that goes out of scope next is a dead
store, and the optimiser removes it: the key stays in the dead stack. A
local whose name says it holds a key, hash, digest, password, one-time
password, PIN or secret is cleared with lvhash::secureZero (or
lvSecureZero below the crypto folder) instead. Members (m_...) are left to
the classes' own wipes.

usage: check_wipes.py <source dir>
"""
import os
import re
import sys

# The clear calls: memset's and lvMemSet's first argument, std::fill's and
# std::fill_n's first.
CLEAR = re.compile(r"(?<![\w.>])(?:std::|::)?(memset|lvMemSet|fill|fill_n)\s*\(")
SECRET_WORDS = {"key", "hash", "digest", "password", "otp", "pin", "secret"}
IDENT = re.compile(r"[A-Za-z_]\w*")
# Words of an identifier: camelCase humps and snake_case parts.
WORD = re.compile(r"[A-Z]+(?![a-z])|[A-Z]?[a-z]+|\d+")
NOT_NAMES = {"sizeof", "static_cast", "reinterpret_cast", "const_cast", "unsigned", "char", "void", "uint8_t",
             "data", "begin", "end", "get", "getData2", "std", "this"}


def strip_comments_and_strings(text):
    """The text with comments and literals blanked, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c if j - i >= 2 else text[i:j])
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def first_argument(text, start):
    """The text of the call's first argument, from just after its "("."""
    depth = 0
    for j in range(start, len(text)):
        c = text[j]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                return text[start:j]
            depth -= 1
        elif c == "," and depth == 0:
            return text[start:j]
    return text[start:]


def secret_name(argument):
    """The identifier of argument that names a secret, or None; None too when
    the cleared object is a member."""
    names = [n for n in IDENT.findall(argument) if n not in NOT_NAMES]
    if not names or names[0].startswith("m_"):
        return None
    for name in names:
        if any(w.lower() in SECRET_WORDS for w in WORD.findall(name)):
            return name
    return None


def main():
    src = sys.argv[1]
    found = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".c")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = strip_comments_and_strings(f.read())
            for m in CLEAR.finditer(text):
                arg = first_argument(text, m.end())
                who = secret_name(arg)
                if who:
                    line = text.count("\n", 0, m.start()) + 1
                    found.append("%s:%d: plain %s of %s: use secureZero" %
                                 (os.path.relpath(path, src), line, m.group(1), who))
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
