#include "util/ByteOrderMark.h"

#include "core/DataBuffer.h"

namespace {

struct Mark {
    const unsigned char* bytes;
    unsigned length;
};

Mark markOf(int codePage) {
    static const unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF};
    static const unsigned char kUtf16Le[] = {0xFF, 0xFE};
    static const unsigned char kUtf16Be[] = {0xFE, 0xFF};
    static const unsigned char kUtf32Le[] = {0xFF, 0xFE, 0x00, 0x00};
    static const unsigned char kUtf32Be[] = {0x00, 0x00, 0xFE, 0xFF};
    switch (codePage) {
        case 65001: return {kUtf8, 3};
        case 1200: return {kUtf16Le, 2};
        case 1201: return {kUtf16Be, 2};
        case 12000:
        case 65005: return {kUtf32Le, 4};
        case 12001:
        case 65006: return {kUtf32Be, 4};
        default: return {nullptr, 0};
    }
}

}  // namespace

bool ByteOrderMark::append(int codePage, DataBuffer& out) {
    const Mark m = markOf(codePage);
    return m.length != 0 && out.append(m.bytes, m.length);
}

unsigned ByteOrderMark::leadingLength(int codePage, const DataBuffer& data) {
    const Mark m = markOf(codePage);
    // A UTF-16LE mark also begins the UTF-32LE one; the caller's code page
    // says which was detected.
    return m.length != 0 && data.beginsWith(m.bytes, m.length) ? m.length : 0;
}
