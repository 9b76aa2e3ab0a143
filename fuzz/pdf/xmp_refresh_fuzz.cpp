// An XMP packet from outside bytes refreshed the way a signing refreshes
// the document's metadata stream.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    _lvPdf pdf;
    LogNull log;
    _lvPdfIndirectObj3* stream = pdf.newStreamObject(data, uint32_t(size), false, log);
    if (!stream) return 0;
    stream->refreshMetadata(pdf, log);
    stream->decRefCount();
    return 0;
}
