#!/usr/bin/python3
"""Build helper of the runtime stub.

  resources OUTDIR   writes stub.ico (one 32x32 image) and stub.rc (the
                     icon group and a version resource with the six
                     placeholders the writers replace)
  embed EXE OUT.cpp  writes the stub's raw-deflated bytes as a C++ array
"""
import struct, sys, zlib

PLACEHOLDERS = [
    ("CompanyName", "[--CompanyName--1234567890123--]"),
    ("FileDescription", "[--FileDescription--123456789012345678901234567--]"),
    ("InternalName", "[--InternalName--123456789012--]"),
    ("LegalCopyright", "[--LegalCopyright--123456789012345678901234567--]"),
    ("OriginalFilename", "[--OriginalFilename--12345678--]"),
    ("ProductName", "[--ProductName--123456789012345678901234567890--]"),
]


def icon():
    size = 32
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            inside = 4 <= x < 28 and 4 <= y < 28
            pixels += bytes((0xC0, 0x80, 0x20, 0xFF)) if inside else bytes((0, 0, 0, 0))
    mask = bytes(size * size // 8)
    dib = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = dib + bytes(pixels) + mask
    head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), 22)
    return head + image


def resources(outdir):
    with open(outdir + "/stub.ico", "wb") as f:
        f.write(icon())
    lines = [f'1 ICON "{outdir}/stub.ico"', "1 VERSIONINFO", "FILEVERSION 1,0,0,0", "BEGIN",
             ' BLOCK "StringFileInfo"', " BEGIN", '  BLOCK "040904b0"', "  BEGIN"]
    lines += [f'   VALUE "{k}", "{v}"' for k, v in PLACEHOLDERS]
    lines += ["  END", " END", ' BLOCK "VarFileInfo"', " BEGIN", '  VALUE "Translation", 0x409, 1200',
              " END", "END", ""]
    with open(outdir + "/stub.rc", "w") as f:
        f.write("\n".join(lines))


def embed(exe, out):
    data = open(exe, "rb").read()
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = c.compress(data) + c.flush()
    rows = [", ".join(str(b) for b in packed[i:i + 24]) for i in range(0, len(packed), 24)]
    with open(out, "w") as f:
        f.write("// The runtime stub, raw-deflated. Generated at build time; do not edit.\n")
        f.write('#include "windows/sfx/SfxRuntime.h"\n\n')
        f.write(f"const unsigned SfxRuntime::kDeflatedSize = {len(packed)};\n")
        f.write("const unsigned char SfxRuntime::kDeflated[] = {\n" + ",\n".join(rows) + "};\n")


if __name__ == "__main__":
    if sys.argv[1] == "resources":
        resources(sys.argv[2])
    else:
        embed(sys.argv[2], sys.argv[3])
