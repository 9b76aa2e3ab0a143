// Whole archives opened by the zip component from arbitrary bytes: the end
// record search, zip64 records and the directory walk, then what an
// application does next: the XML listing, lookups by name and pattern,
// every entry inflated (small ones), and the archive written again. Oracle:
// what the component wrote opens again with as many entries, and every
// entry that decoded before decodes to the same bytes from the copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "zip/ClsZip.h"
#include "zip/ClsZipEntry.h"

namespace {

std::string bytesOf(const DataBuffer& db) {
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize()) : std::string();
}

}  // namespace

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
        // Per entry: decoded, and its bytes.
        std::vector<std::pair<bool, std::string>> decoded;
        for (int i = 0; i < count && i < 64; ++i) {
            decoded.emplace_back(false, std::string());
            ClsZipEntry* e = zip->GetEntryByIndex(i);
            if (!e) continue;
            // Declared sizes are outside input: only small entries are decoded.
            if (e->get_UncompressedLength64() < (1 << 20)) {
                DataBuffer out;
                if (e->Inflate(nullptr, out)) decoded.back() = {true, bytesOf(out)};
            }
            XString fn;
            e->get_FileName(fn);
            e->deleteSelf();
        }
        DataBuffer again;
        if (count < 64 && zip->WriteToMemory(nullptr, again)) {
            ClsZip* copy = ClsZip::createNewCls();
            if (copy) {
                copy->put_DecryptPassword(pw);
                if (!copy->OpenFromMemory(again) || copy->get_NumEntries() != count) std::abort();
                for (int i = 0; i < count; ++i) {
                    if (!decoded[size_t(i)].first) continue;
                    ClsZipEntry* e = copy->GetEntryByIndex(i);
                    DataBuffer out;
                    if (!e || !e->Inflate(nullptr, out) || bytesOf(out) != decoded[size_t(i)].second) std::abort();
                    e->deleteSelf();
                }
                copy->deleteSelf();
            }
        }
    }
    zip->deleteSelf();
    return 0;
}
