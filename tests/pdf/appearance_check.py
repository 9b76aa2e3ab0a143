#!/usr/bin/python3
"""Where a signed PDF's newest signature widget shows, judged by renderers.

usage: appearance_check.py FILE DIR

Reads the widget (the annotation whose /V is the newest signature
dictionary), its page's /Rotate and crop box (inherited through /Parent)
with qpdf --json, renders that page at 72 dpi in grey with pdftoppm and
with mutool, and prints one JSON line:
  {"rect": [...], "rotate": r, "renderers": {"pdftoppm": {...}, "mutool": {...}}}
where each renderer reports the dark pixels inside and outside the widget's
box as displayed (one pixel of slack), the box's displayed size, and the
dark pixels of its left and right quarters.
"""
import json
import subprocess
import sys


def qpdf_objects(path):
    out = subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", path], capture_output=True, check=True).stdout
    return json.loads(out)["qpdf"][1]


def value(objects, ref):
    entry = objects.get("obj:" + ref)
    if entry is None:
        return None
    return entry.get("value", entry.get("stream", {}).get("dict"))


def resolve(objects, v):
    if isinstance(v, str) and v.endswith(" R"):
        return value(objects, v)
    return v


def inherited(objects, page, key):
    seen = 0
    while page is not None and seen < 50:
        if key in page:
            return resolve(objects, page[key])
        page = value(objects, page["/Parent"]) if "/Parent" in page else None
        seen += 1
    return None


def read_pgm(path):
    data = open(path, "rb").read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    w, h = int(fields[1]), int(fields[2])
    return w, h, data[pos + 1:pos + 1 + w * h]


def main():
    path, work = sys.argv[1], sys.argv[2]
    objects = qpdf_objects(path)
    widget = page_ref = None
    newest = -1
    for key, entry in objects.items():
        v = entry.get("value")
        if not isinstance(v, dict) or v.get("/FT") != "/Sig" or "/V" not in v or "/Rect" not in v:
            continue
        num = int(v["/V"].split()[0])
        if num > newest:
            newest, widget = num, v
    page_ref = widget["/P"]
    page = value(objects, page_ref)
    rect = [float(x) for x in resolve(objects, widget["/Rect"])]
    rotate = int(inherited(objects, page, "/Rotate") or 0) % 360
    media = [float(x) for x in inherited(objects, page, "/MediaBox")]
    crop = inherited(objects, page, "/CropBox")
    crop = [float(x) for x in crop] if crop else media
    llx, lly, urx, ury = crop
    x0, x1 = sorted(rect[0::2])
    y0, y1 = sorted(rect[1::2])

    def shown(u, v):
        return {0: (u - llx, ury - v), 90: (v - lly, u - llx), 180: (urx - u, v - lly), 270: (ury - v, urx - u)}[rotate]

    corners = [shown(u, v) for u in (x0, x1) for v in (y0, y1)]
    px0, px1 = min(c[0] for c in corners), max(c[0] for c in corners)
    py0, py1 = min(c[1] for c in corners), max(c[1] for c in corners)
    number = page_index(path, page_ref)
    result = {"rect": rect, "rotate": rotate, "renderers": {}}
    commands = {
        "pdftoppm": ["pdftoppm", "-cropbox", "-gray", "-r", "72", "-f", str(number), "-l", str(number), "-singlefile", path,
                     work + "/ppm"],
        "mutool": ["mutool", "draw", "-q", "-r", "72", "-c", "gray", "-o", work + "/mu.pgm", path, str(number)],
    }
    for name, command in commands.items():
        subprocess.run(command, capture_output=True, check=True)
        w, h, pixels = read_pgm(work + ("/ppm.pgm" if name == "pdftoppm" else "/mu.pgm"))
        inside = outside = left = right = 0
        quarter = (px1 - px0) / 4
        for y in range(h):
            row = pixels[y * w:(y + 1) * w]
            for x in range(w):
                if row[x] >= 200:
                    continue
                if px0 - 1 <= x <= px1 + 1 and py0 - 1 <= y <= py1 + 1:
                    inside += 1
                    if x < px0 + quarter:
                        left += 1
                    elif x >= px1 - quarter:
                        right += 1
                else:
                    outside += 1
        result["renderers"][name] = {"inside": inside, "outside": outside, "left": left, "right": right,
                                     "width": px1 - px0, "height": py1 - py0}
    print(json.dumps(result))


def page_index(path, ref):
    pages = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=pages", path], capture_output=True,
                                      check=True).stdout)["pages"]
    for i, p in enumerate(pages):
        if p["object"] == ref:
            return i + 1
    raise SystemExit("page not found")


main()
