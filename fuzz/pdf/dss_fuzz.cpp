// The Document Security Store report of loaded documents from outside
// bytes: the /VRI and /CRLs objects, each certificate stream and each OCSP
// reply stream read back.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfDss.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    _lvPdf pdf;
    pdf.m_maxDecodedStreamSize = 1 << 22;
    DataBuffer bytes;
    bytes.append(data, uint32_t(size));
    LogNull log;
    if (!pdf.initFromBuffer(bytes, log)) return 0;
    StringBuffer json;
    _lvPdfDss::getDssJson(pdf, json, log);
    return 0;
}
