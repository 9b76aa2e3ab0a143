// A ToUnicode CMap from outside bytes, then the same bytes converted as
// character codes through it.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "pdf/_lvPdfCmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    _lvPdfCmap* cmap = _lvPdfCmap::createNewObject_rc1();
    if (!cmap) return 0;
    DataBuffer text, out;
    text.append(data, uint32_t(size));
    LogNull log;
    cmap->loadPdfCmap(text, log);
    if (!cmap->hasTables()) cmap->setCodePage(size % 2 ? 1252 : 1201);
    cmap->convertRawToUtf16(text, out, log);
    cmap->decRefCount();
    return 0;
}
