// Registers the deflate and bzip2 codecs for the XML, crypto and JOSE components.
#include "compress/CodecSink.h"
#include "compress/LumvekBzip2.h"
#include "compress/LumvekDeflate.h"
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/CodecServices.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvIoParams.h"
#include "platform/lvMemoryDataSource.h"

namespace {

// A limit of 0 means the shared default, not unlimited: 0 becomes 1 << 30 bytes unless that
// default was changed, while 5000 stays 5000.
uint64_t limitOrDefault(uint64_t maxOut) { return maxOut ? maxOut : CodecSink::defaultMemoryLimit(); }

bool deflateData(bool zlib, const DataBuffer& in, int level, DataBuffer& out, LogBase& log) {
    return LumvekDeflate::deflateDb(zlib, in, out, level, nullptr, log);
}

bool inflateData(bool zlib, const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log) {
    _lvMemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer target(&out);
    // The sink enforces the limit by refusing a block that would not fit, which bounds memory use
    // for highly compressible input.
    CodecSink sink(target, limitOrDefault(maxOut));
    _lvIoParams p(nullptr);
    return LumvekDeflate::inflateFromSource(zlib, src, sink, false, p, 0, log);
}

bool bzip2Data(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    LumvekBzip2 codec;
    return codec.bzipNoHeader(in, out, log, nullptr);
}

bool bunzip2Data(const DataBuffer& in, uint64_t maxOut, DataBuffer& out, LogBase& log) {
    LumvekBzip2 codec;
    // Here the codec itself holds the limit, as it writes to the buffer without a CodecSink.
    codec.setOutputLimit(limitOrDefault(maxOut));
    return codec.unBzipNoHeader(in, out, log, nullptr);
}

// The entries are positional and must keep the order of the struct's fields.
const lvCodecServices kCodecs = {&deflateData, &inflateData, &bzip2Data, &bunzip2Data};

// The comma expression performs the registration during static initialization, so initializers in
// other source files cannot rely on it having run.
[[maybe_unused]] const bool g_registered = (lvcodec::registerServices(&kCodecs), true);

}  // namespace
