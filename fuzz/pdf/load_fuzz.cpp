// The whole load from outside bytes: header, cross-reference tables and
// streams with their /Prev chains, trailers, file identifiers and the
// security handler; then every object the sub-sections list is fetched and
// dumped.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    _lvPdf pdf;
    pdf.m_maxDecodedStreamSize = 1 << 22;
    // The owner password of the seeds, for half of the inputs.
    if (size && (data[size - 1] & 1)) pdf.m_readCrypt.m_ownerPassword.append("own");
    DataBuffer bytes;
    bytes.append(data, uint32_t(size));
    LogNull log;
    if (!pdf.initFromBuffer(bytes, log)) return 0;
    const uint32_t last = pdf.m_highestObjNum < 300 ? pdf.m_highestObjNum : 300;
    for (uint32_t n = 1; n <= last; ++n) {
        pdf.fetchPdfObjectType(n, 0, log);
        _lvPdfObjHolder obj(pdf.fetchPdfObject(n, 0, log));
        if (!obj) continue;
        StringBuffer json;
        obj->toJson(pdf, nullptr, true, true, 1, 0, json, log);
        DataBuffer stream;
        if (obj->m_kind == kPdfStream) obj->easyGetStreamData(pdf, stream, log);
    }
    _lvPdfObjHolder root(pdf.getTrailerIndirectObject("/Root", log));
    return 0;
}
