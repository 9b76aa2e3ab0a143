// Outside HTML scanned for data-URL images the way ConvertInlineImages
// walks it, each found URL parsed and its data decoded.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "email/DataUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    StringBuffer html;
    html.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    LogNull log;
    // Each pass takes the found URL out of the text, as the member's
    // replacement does.
    for (int pass = 0; pass < 64; ++pass) {
        const char* start = DataUrl::findImage(html);
        if (!start) break;
        DataUrl url;
        if (!url.parse(start, log)) break;
        DataBuffer image;
        image.appendEncoded(url.data.getString(), url.encoding.getString());
        if (html.replaceAllOccurances(url.whole.getString(), "cid:x") == 0) break;
    }
    return 0;
}
