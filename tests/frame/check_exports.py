#!/usr/bin/env python3
"""Checks the dynamic symbol table of the shared library (nm -D).

usage: check_exports.py LIBRARY EXPECTED_LIST [PENDING_LIST] [--src DIR] [--headers DIR...]

Every function of EXPECTED_LIST must be exported, except those of
PENDING_LIST, which must not be exported yet; a class named in either list is
listed in full, so it exports no C function beyond them; and every exported
symbol must be part of the public interface: a C function of a public class
(LvXxx_...), or a member, vtable or typeinfo of an exported public class.

With --src, the classes whose member list (DIR/*/*.api) says "windows-only"
export nothing here and are left out of EXPECTED_LIST and of the header
check.

With --headers, every member function that a public header declares for an
exported class (class LV_EXPORT X) and does not define inline must be
exported with the same parameter types, and every exported member of such a
class must be declared in its header: the C++ interface an application
compiles against is the one it can link.
"""
import os
import re
import subprocess
import sys

from api_marks import classes_marked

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


# ---- the C++ members declared by the public headers ----

EXPORTED_CLASS = re.compile(r"\bclass\s+LV_EXPORT\s+(\w+)[^;{]*\{")
# Fixed-width typedefs as the demangler spells them; "long" and "long long"
# are one word below, so int64_t reads alike on i386 and x86-64.
TYPEDEFS = {"uint8_t": "unsigned char", "int8_t": "signed char", "uint16_t": "unsigned short",
            "int16_t": "short", "uint32_t": "unsigned int", "int32_t": "int",
            "uint64_t": "unsigned long long", "int64_t": "long long"}
TYPE_WORDS = {"int", "char", "bool", "short", "long", "unsigned", "signed", "double", "float",
              "void", "wchar_t", "char16_t", "char32_t", "const", "volatile"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return without_windows_members(re.sub(r"//[^\n]*", " ", text))


def without_windows_members(text):
    """The text without the "#ifdef _WIN32" blocks that hold Windows-only
    members (blocks with no other preprocessor line): this library is not
    the Windows build."""
    return re.sub(r"^#ifdef _WIN32\n(?:(?!#)[^\n]*\n)*?#endif$", " ", text, flags=re.M)


def matching(text, i, open_char, close_char):
    """Index just past the bracket that closes the one at text[i]."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == open_char:
            depth += 1
        elif text[j] == close_char:
            depth -= 1
            if depth == 0:
                return j + 1
    raise ValueError("unbalanced " + open_char)


def split_top(text, sep=","):
    parts, depth, cur = [], 0, ""
    for c in text:
        if c in "(<[":
            depth += 1
        elif c in ")>]":
            depth -= 1
        if c == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += c
    parts.append(cur)
    return [p.strip() for p in parts if p.strip()]


def canonical_type(text):
    """One parameter type in the demangler's spelling: no name, no default,
    const after what it qualifies, typedefs expanded."""
    text = text.split("=", 1)[0]
    tokens = re.findall(r"\w+|[*&]|::|[<>,]", text)
    words = [i for i, t in enumerate(tokens) if re.fullmatch(r"\w+", t)]
    if len(words) > 1 and tokens[-1] not in TYPE_WORDS and re.fullmatch(r"\w+", tokens[-1]):
        tokens.pop()  # the parameter's name
    tokens = " ".join(TYPEDEFS.get(t, t) for t in tokens if t not in ("struct", "class", "enum")).split()
    out, base_const = [], False
    for t in tokens:
        if t == "const" and not (out and out[-1] in ("*", "&")):
            base_const = True  # written before or after the type it qualifies
            continue
        if t in ("*", "&") and base_const:
            out.append("const")
            base_const = False
        out.append(t)
    # A const left over qualified a parameter passed by value: not in the type.
    joined = " ".join(out).replace(" *", "*").replace(" &", "&")
    joined = re.sub(r"\s*\bconst$", "", joined)  # so did one after the last *
    joined = re.sub(r"\bunsigned\b(?! (?:char|short|int|long))", "unsigned int", joined)
    return re.sub(r"\blong long\b", "long", joined)


def canonical_signature(name, params, const):
    params = [] if params.strip() in ("", "void") else [canonical_type(p) for p in split_top(params)]
    return f"{name}({', '.join(params)})" + (" const" if const else "")


def declared_members(header_dirs):
    """{class: set of signatures} of the out-of-line members of every
    exported class, public, protected and private alike."""
    headers = {f: strip_comments(open(os.path.join(d, f)).read())
               for d in header_dirs for f in sorted(os.listdir(d)) if f.endswith(".h")}
    # A record's typedef name reads as its tag (typedef struct _X {...} X).
    for text in headers.values():
        for tag, alias in re.findall(r"typedef\s+struct\s+(\w+)\s*\{[^}]*\}\s*(\w+)", text):
            TYPEDEFS[alias] = tag
    members = {}
    for f, text in headers.items():
        for m in EXPORTED_CLASS.finditer(text):
            cls = m.group(1)
            body = text[m.end():matching(text, m.end() - 1, "{", "}") - 1]
            sigs = members.setdefault(cls, set())
            i = 0
            while i < len(body):
                decl_end = i
                while decl_end < len(body) and body[decl_end] not in ";{":
                    decl_end += 1
                decl = body[i:decl_end]
                inline = decl_end < len(body) and body[decl_end] == "{"
                i = matching(body, decl_end, "{", "}") if inline else decl_end + 1
                decl = re.sub(r"^(?:\s*(?:public|protected|private)\s*:)+", "", decl).strip()
                if inline or "(" not in decl or decl.startswith(("friend", "using", "typedef")):
                    continue
                if re.search(r"=\s*(delete|default|0)\s*$", decl):
                    continue
                named = re.search(r"\boperator\s*\(\)|\boperator\b[^(]*|~?\w+(?=\s*\()", decl)
                if not named:
                    raise ValueError(f"{f}: cannot read the declaration '{decl}'")
                start = decl.index("(", named.end())
                close = matching(decl, start, "(", ")")
                tail = decl[close:]
                name = canonical_name(named.group(0))
                sigs.add(canonical_signature(name, decl[start + 1:close - 1],
                                             re.match(r"\s*const\b", tail) is not None))
    return members


def canonical_name(name):
    """A member's name; a conversion operator's type as the demangler spells it."""
    name = name.strip()
    m = re.match(r"^operator\s*(\w.*)$", name)
    if m:
        return "operator " + canonical_type(m.group(1) + " x")
    return re.sub(r"\s+", "", name)


def exported_members(demangled):
    """{class: set of signatures} of the exported member functions."""
    out = {}
    for name in demangled:
        m = re.match(r"^(\w+)::(operator\(\)|operator[^(]*|~?\w+)\((.*)\)( const)?$", name)
        if m:
            sig = canonical_signature(canonical_name(m.group(2)), m.group(3), bool(m.group(4)))
            out.setdefault(m.group(1), set()).add(sig)
    return out


def check_members(header_dirs, demangled, skipped=()):
    # The headers of Windows-only classes are empty here once preprocessed.
    declared = {c: sigs for c, sigs in declared_members(header_dirs).items() if c not in skipped}
    exported = exported_members(demangled)
    failures = []
    missing = sorted(f"{c}::{s}" for c, sigs in declared.items() for s in sigs if s not in exported.get(c, ()))
    if missing:
        failures.append(f"{len(missing)} declared C++ members not exported: "
                        + "; ".join(missing[:20]) + (" ..." if len(missing) > 20 else ""))
    undeclared = sorted(f"{c}::{s}" for c, sigs in exported.items() if c in declared
                        for s in sigs if s not in declared[c])
    if undeclared:
        failures.append(f"{len(undeclared)} exported C++ members no header declares: "
                        + "; ".join(undeclared[:20]) + (" ..." if len(undeclared) > 20 else ""))
    count = sum(len(s) for s in declared.values())
    return failures, count, len(declared)


def main():
    args = sys.argv[1:]
    header_dirs = []
    if "--headers" in args:
        header_dirs = args[args.index("--headers") + 1:]
        args = args[:args.index("--headers")]
    windows_only = set()
    if "--src" in args:
        windows_only = classes_marked(args[args.index("--src") + 1], "windows-only")
        del args[args.index("--src"):args.index("--src") + 2]
    library, expected_file = args[0], args[1]
    pending = set(read_names(args[2])) if len(args) > 2 else set()
    raw = defined_symbols(library, False)
    demangled = defined_symbols(library, True)
    exported = set(raw)
    failures = []
    expected = [n for n in read_names(expected_file) if n.split("_", 1)[0] not in windows_only]
    of_windows = sorted(n for n in exported if n.split("_", 1)[0] in windows_only)
    if of_windows:
        failures.append(f"{len(of_windows)} functions of Windows-only classes exported: "
                        + ", ".join(of_windows[:20]))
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
    summary = f"{len(raw)} exported symbols checked; {len(expected)} expected functions"
    if header_dirs:
        member_failures, members, classes = check_members(header_dirs, demangled, windows_only)
        failures += member_failures
        summary += f"; {members} C++ members of {classes} classes"
    for f in failures:
        print(f, file=sys.stderr)
    print(summary)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
