#!/usr/bin/python3
"""Describes a Windows executable through pefile, for the tests.

  layout EXE     headers, sections and the consistency of the sizes
  tree EXE       one line per resource: type/name/language size sha1
"""
import hashlib, sys
import pefile


def name_of(entry):
    return str(entry.name) if entry.name is not None else str(entry.id)


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    oh = pe.OPTIONAL_HEADER
    if cmd == "layout":
        sa = oh.SectionAlignment
        last = pe.sections[-1]
        end = last.VirtualAddress + max(last.Misc_VirtualSize, 0 if last.Misc_VirtualSize else last.SizeOfRawData)
        expect_image = (end + sa - 1) // sa * sa
        rsrc = [s for s in pe.sections if s.Name.startswith(b".rsrc")][0]
        rd = oh.DATA_DIRECTORY[2]
        print("sizeOfImage", "ok" if oh.SizeOfImage == expect_image else "bad %x %x" % (oh.SizeOfImage, expect_image))
        print("resourceDir", "ok" if rd.VirtualAddress == rsrc.VirtualAddress and rd.Size <= rsrc.Misc_VirtualSize
              else "bad")
        init = sum(s.SizeOfRawData for s in pe.sections if s.Characteristics & 0x40)
        print("initializedData", oh.SizeOfInitializedData - init)
        print("checksum", oh.CheckSum)
        pad = rsrc.get_data()[rsrc.Misc_VirtualSize:rsrc.SizeOfRawData]
        print("resourcePad", "none" if not pad else "X" if pad == b"X" * len(pad) else "bad")
        print("security", oh.DATA_DIRECTORY[4].VirtualAddress, oh.DATA_DIRECTORY[4].Size)
        print("warnings", len(pe.get_warnings()), *pe.get_warnings())
        for s in pe.sections:
            print("section", s.Name.rstrip(b"\0").decode(), s.PointerToRawData, s.SizeOfRawData, s.VirtualAddress,
                  hashlib.sha1(s.get_data()).hexdigest() if not s.Name.startswith(b".rsrc") else "-")
        print("overlay", hashlib.sha1(pe.get_overlay() or b"").hexdigest())
    elif cmd == "tree":
        for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for n in t.directory.entries:
                for lang in n.directory.entries:
                    d = lang.data.struct
                    data = pe.get_data(d.OffsetToData, d.Size)
                    print("%s/%s/%s %d %s" % (name_of(t), name_of(n), name_of(lang), d.Size,
                                              hashlib.sha1(data).hexdigest()))


main()
