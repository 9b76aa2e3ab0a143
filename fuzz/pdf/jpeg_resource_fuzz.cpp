// JPEG bytes from outside made into an image XObject, with and without
// metadata stripping, and named in a page's resources.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "pdf/_lvPdf.h"
#include "pdf/_lvPdfObject.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    _lvPdf pdf;
    DataBuffer jpeg;
    jpeg.append(data, uint32_t(size));
    LogNull log;
    for (bool strip : {false, true}) {
        unsigned width = 0, height = 0;
        _lvPdfObjHolder image(pdf.createJpgImageResource(jpeg, strip, width, height, log));
        if (!image) continue;
        _lvPdfObjHolder page(pdf.newPdfDataObject(kPdfDict, "<</Type/Page>>", 14, log));
        StringBuffer name;
        if (page)
            pdf.addJpgToPageResources(*static_cast<_lvPdfIndirectObj3*>(page.get()),
                                      static_cast<_lvPdfIndirectObj3*>(image.get()), name, log);
    }
    return 0;
}
