// The tar reader on arbitrary bytes, without writing files: header blocks,
// long-name and pax entries, padding and end blocks, fed whole and in two
// pieces; then the first-match path into memory.
#include <cstddef>
#include <cstdint>

#include "compress/TarHeader.h"
#include "compress/TarReader.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/lvIoParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    LogNull log;
    _lvIoParams p;
    const uint32_t n = static_cast<uint32_t>(size);
    {
        TarReadOptions o;
        o.extract = false;
        TarReader r;
        r.begin(o);
        r.feed(data, n, p, log);
        r.finish(log);
    }
    {
        TarReadOptions o;
        o.extract = false;
        TarReader r;
        r.begin(o);
        const uint32_t half = n / 2;
        if (r.feed(data, half, p, log)) r.feed(data + half, n - half, p, log);
        r.finish(log);
    }
    {
        DataBuffer match;
        TarReadOptions o;
        o.extract = false;
        o.firstMatch = &match;
        TarReader r;
        r.begin(o);
        r.feed(data, n, p, log);
        r.finish(log);
    }
    if (size >= TarHeader::kBlockSize) {
        TarHeader h;
        bool end = false;
        h.parseBlock(data, end, log);
    }
    TarHeader pax;
    pax.applyPaxRecords(reinterpret_cast<const char*>(data), n, log);
    return 0;
}
