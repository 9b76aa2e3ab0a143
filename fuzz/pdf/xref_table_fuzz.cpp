// One cross-reference table from outside bytes (the keyword is put in
// front), read as the section a startxref offset names, then every entry
// it lists looked up by number.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "pdf/_lvPdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    _lvPdf pdf;
    pdf.m_maxDecodedStreamSize = 1 << 22;
    DataBuffer bytes;
    bytes.append("xref\\n", 5);
    bytes.append(data, uint32_t(size));
    if (!pdf.takeFileImage(bytes)) return 0;
    LogNull log;
    const unsigned char* trailer = nullptr;
    if (!pdf.parseXref(pdf.fileStart(), trailer, pdf.fileStart(), pdf.fileEnd(), log)) return 0;
    const uint32_t last = pdf.m_highestObjNum < 300 ? pdf.m_highestObjNum : 300;
    for (uint32_t n = 0; n <= last; ++n) pdf.fetchPdfObjectType(n, 0, log);
    return 0;
}
