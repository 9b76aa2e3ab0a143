// Text decoders of mail and web forms: RFC 2047 encoded words, RFC 2231
// values, punycode, URL and percent decoding, character references. The
// first byte picks the decoder.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"
#include "text/lvPunyCode.h"
#include "text/lvUrlEncode.h"

// The first byte modulo seven selects one decoder and the rest is its text, given as a counted
// StringBuffer, as a pointer with a length, or as a C string. Results are compared with nothing,
// so only a crash, a hang or a sanitizer report counts as a finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const unsigned n = static_cast<unsigned>(size - 1);
    LogNull log;
    StringBuffer sb;
    // The fuzzer's bytes carry no terminating NUL, so the decoders below that are given no length
    // read from this copy, not from text.
    sb.appendN(text, n);
    DataBuffer bytes;
    switch (data[0] % 7) {
        case 0: ContentCoding::QB_Decode(sb, bytes); break;
        case 1: ContentCoding::QB_DecodeToUtf8(sb, log); break;
        case 2: {
            StringBuffer out, charset;
            ContentCoding::decodeStarEncoded(sb, "windows-1252", out, charset, log);
            break;
        }
        case 3: {
            XString out;
            punycode_decode(text, n, out, log);
            break;
        }
        case 4: _lvUrlEncode::urlDecode(sb.getString(), bytes); break;
        case 5: _lvUrlEncode::percentDecode(sb.getString(), bytes); break;
        default: {
            XString x;
            x.setFromUtf8N(text, static_cast<int>(n));
            x.entityDecode();
            break;
        }
    }
    return 0;
}
