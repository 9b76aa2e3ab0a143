// The LZW decoder on arbitrary bytes, with and without the .Z magic.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "compress/LumvekLzw.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"

// Decodes the same input twice, first expecting the magic and then without it. Source, sink and
// decoder are built anew in each pass, so nothing carries over from one to the other.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    for (bool magic : {true, false}) {
        _lvMemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
        DataBuffer out;
        OutputDataBuffer sink(&out);
        _lvIoParams p;
        LogNull log;
        // The result is dropped, since refusing malformed data is a normal outcome here.
        LumvekLzw().decompressLzwSource64(src, sink, magic, p, log, 1u << 22);
    }
    return 0;
}
