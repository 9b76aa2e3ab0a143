// The switch's PPMd decoder on arbitrary bytes, once whole and once in
// chunks whose sizes the first byte picks: both must give the same answer
// and the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compress/PpmdDriver.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/lvIoParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 14)) return 0;
    static PpmdDriver driver;
    const unsigned step = data[0] % 9 + 1;
    ++data;
    --size;
    _lvIoParams p;
    LogNull log;
    DataBuffer in, whole;
    in.append(data, static_cast<uint32_t>(size));
    const bool wholeOk = driver.DecodeDb(in, whole, p, log);

    DataBuffer chunked;
    bool ok = true;
    size_t pos = 0;
    for (bool first = true; ok && pos < size; first = false) {
        const size_t n = step < size - pos ? step : size - pos;
        DataBuffer chunk;
        chunk.append(data + pos, static_cast<uint32_t>(n));
        pos += n;
        ok = first ? driver.BeginDecompress(chunk, chunked, p, log) : driver.MoreDecompress(chunk, chunked, p, log);
    }
    const bool endOk = driver.EndDecompress(chunked, p, log);
    // Bytes after the end mark are refused by MoreDecompress and ignored by
    // the whole form, so only the end decides for a good stream.
    if (wholeOk && !endOk) abort();
    if (size && !wholeOk && ok && endOk) abort();
    if (chunked.getSize() != whole.getSize() ||
        (whole.getSize() && memcmp(chunked.getData2(), whole.getData2(), whole.getSize()) != 0))
        abort();
    return 0;
}
