// The character reference decoder on arbitrary bytes, into UTF-8 and into a
// single-byte code page.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "html/lvHtmlParse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    LogNull log;
    for (int codePage : {65001, 1252, 28591}) {
        StringBuffer text;
        text.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
        _lvHtmlParse::decodeHtmlEntities(text, codePage, log);
    }
    return 0;
}
