// The self-extractor's archive stream read from any bytes: marker, header,
// arguments, the legacy password check and every entry's data, discarded.
// A name the reader calls safe never climbs out or names a drive.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "platform/lvMemoryDataSource.h"
#include "windows/sfx/SimpleArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    LogNull log;
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    SimpleArchive archive;
    archive.setSource(&src);
    StringBuffer why;
    if (!archive.findMarker(nullptr, log) || !archive.readHeader(why, log) || !archive.readArgs(log)) return 0;
    // The sealed form's key derivation costs what the archive asks: it is
    // left to the tests.
    if (archive.isEncrypted()) {
        if (archive.isSealed()) return 0;
        StringBuffer pw;
        pw.append("pw");
        archive.setPassword(pw);
        DataBuffer cache;
        if (!archive.checkPassword(cache, log)) return 0;
    }
    for (int i = 0; i < 64; ++i) {
        SimpleArchive::Entry entry;
        if (!archive.readEntryHeader(entry, log) || entry.type == SimpleArchive::kEnd) break;
        const char* name = entry.name.getString();
        const unsigned n = entry.name.getSize();
        if (SimpleArchive::isSafeEntryName(name, n) &&
            (name[0] == '/' || memchr(name, '\\', n) || memchr(name, ':', n) || strncmp(name, "../", 3) == 0))
            __builtin_trap();
        if (entry.type == SimpleArchive::kFile && !archive.readEntryData(nullptr, nullptr, log)) break;
    }
    return 0;
}
