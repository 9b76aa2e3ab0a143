// Whole archives opened by the zip component from arbitrary bytes: the end
// record search, zip64 records and the directory walk, then what an
// application does next: the XML listing, lookups by name and pattern,
// every entry inflated (small ones), and the archive written again.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "zip/ClsZip2.h"
#include "zip/ClsZipEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    ClsZip* zip = ClsZip::createNewCls();
    if (!zip) return 0;
    XString pw("pw");
    zip->put_DecryptPassword(pw);
    DataBuffer bytes;
    bytes.append(data, unsigned(size));
    if (zip->OpenFromMemory(bytes)) {
        XString xml;
        zip->GetDirectoryAsXML(xml);
        XString pattern("*.txt"), name("a/b.txt");
        if (ClsZipEntry* m = zip->FirstMatchingEntry(pattern)) m->deleteSelf();
        if (ClsZipEntry* n = zip->GetEntryByName(name)) n->deleteSelf();
        const int count = zip->get_NumEntries();
        for (int i = 0; i < count && i < 64; ++i) {
            ClsZipEntry* e = zip->GetEntryByIndex(i);
            if (!e) continue;
            // Declared sizes are outside input: only small entries are decoded.
            if (e->get_UncompressedLength64() < (1 << 20)) {
                DataBuffer out;
                e->Inflate(nullptr, out);
            }
            XString fn;
            e->get_FileName(fn);
            e->deleteSelf();
        }
        DataBuffer again;
        if (count < 64) zip->WriteToMemory(nullptr, again);
    }
    zip->deleteSelf();
    return 0;
}
