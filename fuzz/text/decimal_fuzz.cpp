// Hostile text through the decimal decoder: what it accepts must come back
// as the same number in its plain digits (no sign, no leading zeros).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "text/BigDecimal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The conversions are quadratic in the length, as a user's call is.
    if (size > 4096) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    DataBuffer bytes;
    bool wellFormed = false;
    if (!lvdecimal::appendBytesOfDecimal(text.c_str(), bytes, wellFormed)) return 0;
    if (!wellFormed) {
        if (bytes.getSize() != 0) abort();
        return 0;
    }
    StringBuffer back;
    if (!lvdecimal::appendDecimal(bytes.getData2(), bytes.getSize(), back)) return 0;

    size_t i = text[0] == '-' ? 1 : 0;
    size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    while (i + 1 < end && text[i] == '0') ++i;
    const std::string digits = i < end ? text.substr(i, end - i) : "0";
    if (digits != back.getString()) abort();
    return 0;
}
