#!/usr/bin/env python3
"""Checks that the folders use only what their lv_module lists declare.

Two kinds of edge are checked: an #include "<folder>/..." in a source or
test file, and an undefined symbol of a folder's archive that only another
folder's archive defines. A source folder may use the folders its DEPS reach;
a test folder may use what its suite links: everything its DEPS reach from
the folder and from the MODULES its lv_test_suite line in
tests/CMakeLists.txt adds. The DEPS graph must be acyclic. A class must have all its member
bodies in its header's folder. Exits 1 and lists every undeclared edge
(with one example each, or all with --all) and every split class when there
is one.

usage: check_graph.py [--all] <source dir> [<build dir>]
Without a build dir only the DEPS lists and the includes are checked.
"""
import os
import re
import subprocess
import sys

MODULE_RE = re.compile(r"lv_module\(\s*(\w+)([^)]*)\)", re.S)
SUITE_RE = re.compile(r"^\s*lv_test_suite\(\s*(\w+)([^)]*)\)", re.M)
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]+"', re.M)


def read_modules(src):
    deps = {}
    for folder in sorted(os.listdir(src)):
        cmake = os.path.join(src, folder, "CMakeLists.txt")
        if not os.path.isfile(cmake):
            continue
        with open(cmake) as f:
            m = MODULE_RE.search(f.read())
        if not m:
            continue
        words, key = [], None
        for w in m.group(2).split():
            if w in ("DEPS", "LIBS"):
                key = w
            elif key == "DEPS":
                words.append(w)
        deps[m.group(1)] = words
    return deps


def read_suite_modules(top):
    """The MODULES each test suite adds to its folder's, by folder."""
    path = os.path.join(top, "tests", "CMakeLists.txt")
    if not os.path.isfile(path):
        return {}
    with open(path) as f:
        text = f.read()
    added = {}
    for m in SUITE_RE.finditer(text):
        words, key = [], None
        for w in m.group(2).split():
            if w in ("MODULES", "LIBS"):
                key = w
            elif key == "MODULES":
                words.append(w)
        added[m.group(1)] = words
    return added


def allowed_sets(deps, closure, suite_modules):
    """What each source folder may use, and what each test suite links."""
    source, suite = {}, {}
    for m in deps:
        source[m] = {m} | closure[m]
    for m in deps:
        todo, seen = [m] + suite_modules.get(m, []), set()
        while todo:
            x = todo.pop()
            if x in seen or x not in deps:
                continue
            seen.add(x)
            todo += deps[x]
        suite[m] = seen
    return source, suite


def closures(deps, errors):
    done, result = set(), {}

    def visit(m, path):
        if m in path:
            errors.append("the DEPS lists form a cycle: " + " -> ".join(path[path.index(m):] + [m]))
            return set()
        if m in done:
            return result[m]
        reach = set()
        for d in deps.get(m, []):
            if d not in deps:
                errors.append("%s: DEPS names %s, which is no module" % (m, d))
                continue
            reach.add(d)
            reach |= visit(d, path + [m])
        done.add(m)
        result[m] = reach
        return reach

    for m in deps:
        visit(m, [])
    return result


def check_includes(top, folder_root, deps, allowed_of, edges):
    root = os.path.join(top, folder_root)
    if not os.path.isdir(root):
        return
    for folder in sorted(os.listdir(root)):
        if folder not in deps:
            continue
        allowed = allowed_of[folder]
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".c", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, errors="replace") as f:
                    text = f.read()
                for target in INCLUDE_RE.findall(text):
                    if target in deps and target not in allowed:
                        edges.setdefault((folder, target), []).append(os.path.relpath(path, top))


CLASS_RE = re.compile(r"^(?:class|struct)\s+(?:LV_EXPORT\s+)?(\w+)\s*(?:final\s*)?[:{]", re.M)
DEFINITION_RE = re.compile(r"^(?:[\w:<>\*&,]+[ \t]+)*[\*&]*(\w+)::~?\w+[ \t]*\(")


def folder_files(src, folder, suffix):
    """The files of a folder and its subfolders (windows/bind, ...), sorted."""
    found = []
    for dirpath, _, files in os.walk(os.path.join(src, folder)):
        found += [os.path.join(dirpath, n) for n in files if n.endswith(suffix)]
    return sorted(found)


def split_classes(src, deps):
    """Classes with member bodies outside their header's folder."""
    home = {}
    for folder in deps:
        for path in folder_files(src, folder, ".h"):
            with open(path, errors="replace") as f:
                for m in CLASS_RE.finditer(f.read()):
                    home.setdefault(m.group(1), set()).add(folder)
    split = {}
    for folder in deps:
        for path in folder_files(src, folder, ".cpp"):
            name = os.path.relpath(path, os.path.join(src, folder))
            with open(path, errors="replace") as f:
                for line in f:
                    m = DEFINITION_RE.match(line)
                    if not m or line.rstrip().endswith(";") or line.startswith("return"):
                        continue
                    cls = m.group(1)
                    if cls in home and folder not in home[cls]:
                        split.setdefault(cls, set()).add("%s/%s" % (folder, name))
    return split


def symbols(archive):
    out = subprocess.run(["nm", "--defined-only", "-g", archive], capture_output=True, text=True, check=True).stdout
    defined = {line.split()[-1] for line in out.splitlines() if len(line.split()) == 3}
    out = subprocess.run(["nm", "-u", "-g", archive], capture_output=True, text=True, check=True).stdout
    undefined = {line.split()[-1] for line in out.splitlines() if line.split() and line.split()[0] in ("U", "w")}
    return defined, undefined


def check_symbols(build, deps, allowed_of, edges):
    tables = {}
    for m in deps:
        archive = os.path.join(build, "src", m, "liblv_%s_archive.a" % m)
        if not os.path.isfile(archive):
            raise SystemExit("check_graph: no archive %s (build the tests first)" % archive)
        tables[m] = symbols(archive)
    owners = {}
    for m, (defined, _) in tables.items():
        for s in defined:
            owners.setdefault(s, set()).add(m)
    for m, (_, undefined) in tables.items():
        allowed = allowed_of[m]
        for s in sorted(undefined):
            where = owners.get(s)
            if not where or where & allowed:
                continue
            for target in sorted(where):
                edges.setdefault((m, target), []).append("symbol " + s)


def demangle(name):
    if not name.startswith("symbol "):
        return name
    name = name[len("symbol "):]
    try:
        return "symbol " + (subprocess.run(["c++filt", name], capture_output=True, text=True).stdout.strip() or name)
    except OSError:
        return name


def main():
    args = sys.argv[1:]
    verbose = "--all" in args
    args = [a for a in args if a != "--all"]
    if len(args) not in (1, 2):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    top = os.path.abspath(args[0])
    src = os.path.join(top, "src")
    errors = []
    deps = read_modules(src)
    closure = closures(deps, errors)
    suite_modules = read_suite_modules(top)
    for folder, names in sorted(suite_modules.items()):
        errors += ["tests: the %s suite's MODULES names %s, which is no module" % (folder, n)
                   for n in names if n not in deps]
    source, suite = allowed_sets(deps, closure, suite_modules)
    edges = {}
    check_includes(top, "src", deps, source, edges)
    check_includes(top, "tests", deps, suite, edges)
    if len(args) == 2:
        check_symbols(os.path.abspath(args[1]), deps, source, edges)
    split = split_classes(src, deps)
    for cls, files in sorted(split.items()):
        errors.append("%s has bodies outside its header's folder: %s" % (cls, ", ".join(sorted(files))))
    for (a, b), why in sorted(edges.items()):
        shown = why if verbose else why[:1]
        more = "" if verbose or len(why) == 1 else ", and %d more" % (len(why) - 1)
        errors.append("%s uses %s, which its DEPS do not reach (%s%s)"
                      % (a, b, ", ".join(demangle(w) for w in shown), more))
    for e in errors:
        print(e)
    if errors:
        print("check_graph: %d undeclared edge(s) or graph error(s)" % len(errors))
        return 1
    print("check_graph: %d folders, every edge declared" % len(deps))
    return 0


if __name__ == "__main__":
    sys.exit(main())
