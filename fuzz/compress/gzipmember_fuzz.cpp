// The gzip component's member reader on arbitrary bytes: signature search,
// header fields into the properties, members, trailers, then examining.
#include <cstddef>
#include <cstdint>

#include "compress/ClsGzip.h"
#include "core/DataBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    ClsGzip* gz = ClsGzip::createNewCls();
    if (gz == nullptr) return 0;
    DataBuffer in, out;
    in.append(data, static_cast<uint32_t>(size));
    gz->UncompressMemory(in, nullptr, out);
    gz->ExamineMemory(in);
    gz->deleteSelf();
    return 0;
}
