#!/usr/bin/python3
"""Compares the objects qpdf reads from two files.

usage: qpdf_objects.py IN OUT PASSWORD EXPECTED_JSON

OUT must hold every object of IN with the same value and stream data, plus
the changes EXPECTED_JSON gives ({"obj:N G R": value-or-dict-members}; a
dictionary's members are merged into the object of IN, a new object is
taken whole). Cross-reference streams are left out: a rewrite gives them
new numbers. Prints "OK" or the differences.
"""
import json
import subprocess
import sys


def objects(path, password):
    out = subprocess.run(["qpdf", "--password=" + password, "--json", "--json-key=qpdf", "--json-stream-data=inline",
                          path], capture_output=True, check=False).stdout
    objs = json.loads(out)["qpdf"][1]
    result = {}
    for key, obj in objs.items():
        if not key.startswith("obj:"):
            continue
        if "stream" in obj and obj["stream"]["dict"].get("/Type") == "/XRef":
            continue
        result[key] = obj
    return result


def main(argv):
    before, after = objects(argv[1], argv[3]), objects(argv[2], argv[3])
    for key, change in json.loads(argv[4]).items():
        if key in before:
            target = before[key]["stream"]["dict"] if "stream" in before[key] else before[key]["value"]
            target.update(change)
        else:
            before[key] = {"value": change}
    problems = []
    for key in sorted(set(before) | set(after)):
        if before.get(key) != after.get(key):
            problems.append("%s: expected %s, read %s" % (key, json.dumps(before.get(key))[:300],
                                                          json.dumps(after.get(key))[:300]))
    print("\n".join(problems) if problems else "OK")


if __name__ == "__main__":
    main(sys.argv)
