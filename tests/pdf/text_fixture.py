#!/usr/bin/python3
# Writes a two-page PDF whose text is shown with a two-byte font (codes are
# the Unicode code points) mapped by a ToUnicode CMap: Latin, Cyrillic and
# Greek lines, the second page tagged with marked content.
import sys

LINES = [
    ["Plain Latin line one", "Привет мир и всем", "Съешь же ещё этих булок"],
    ["Ελληνικά γράμματα εδώ", "Last line mixed Ёж"],
]

CMAP = b"""/CIDInit /ProcSet findresource begin 12 dict begin begincmap
/CMapName /Lv-UCS def /CMapType 2 def
1 begincodespacerange
<0000> <FFFF>
endcodespacerange
3 beginbfrange
<0020> <007E> <0020>
<0370> <03FF> <0370>
<0400> <04FF> <0400>
endbfrange
endcmap CMapName currentdict /CMap defineresource pop end end
"""


def shown(text):
    return b"<" + "".join("%04X" % ord(c) for c in text).encode() + b"> Tj"


def content(lines, tagged):
    out = [b"BT /F1 14 Tf 16 TL 72 720 Td"]
    for i, line in enumerate(lines):
        if tagged:
            out.append(b"/P <</MCID %d>> BDC" % i)
        out.append(shown(line) + b" T*")
        if tagged:
            out.append(b"EMC")
    out.append(b"ET")
    return b"\n".join(out)


def main(path):
    objects = [
        b"<</Type/Catalog/Pages 2 0 R/MarkInfo<</Marked true>>>>",
        b"<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
        b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 5 0 R/Resources<</Font<</F1 7 0 R>>>>>>",
        b"<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents 6 0 R/Resources<</Font<</F1 7 0 R>>>>>>",
    ]
    for i, lines in enumerate(LINES):
        data = content(lines, i == 1)
        objects.append(b"<</Length %d>>\nstream\n" % len(data) + data + b"\nendstream")
    objects.append(b"<</Type/Font/Subtype/Type0/BaseFont/DejaVuSans/Encoding/Identity-H"
                   b"/DescendantFonts[8 0 R]/ToUnicode 9 0 R>>")
    objects.append(b"<</Type/Font/Subtype/CIDFontType2/BaseFont/DejaVuSans/DW 600"
                   b"/CIDSystemInfo<</Registry(Adobe)/Ordering(Identity)/Supplement 0>>/FontDescriptor 10 0 R>>")
    objects.append(b"<</Length %d>>\nstream\n" % len(CMAP) + CMAP + b"endstream")
    objects.append(b"<</Type/FontDescriptor/FontName/DejaVuSans/Flags 32/FontBBox[0 -200 1000 900]"
                   b"/ItalicAngle 0/Ascent 900/Descent -200/CapHeight 700/StemV 80>>")
    out = b"%PDF-1.7\n"
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for o in offsets:
        out += b"%010d 00000 n \n" % o
    out += b"trailer\n<</Size %d/Root 1 0 R>>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


main(sys.argv[1])
