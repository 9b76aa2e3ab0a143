/*
 * Converts bytes to unpadded base64url and decodes both base64 alphabets. The two decoders share
 * decode, which normalises the text to plain base64 symbols before the library call; a flag
 * decides whether the URL symbols are accepted.
 */
#include "keys/KeyEncoding.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "text/ContentCoding.h"

namespace keyenc {

bool toBase64Url(const DataBuffer& bytes, StringBuffer& out) {
    StringBuffer b64;
    b64.setSecureBuf(true);
    if (!ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), b64)) return false;
    for (unsigned i = 0; i < b64.getSize(); ++i) {
        const char c = char(b64.charAt(i));
        if (c == '=') break;
        // The bytes FB FF encode as "+/8=" and come out as "-_8".
        if (!out.appendChar(c == '+' ? '-' : c == '/' ? '_' : c)) return false;
    }
    b64.secureClear();
    return true;
}

namespace {

bool decode(const StringBuffer& text, bool urlToo, DataBuffer& out) {
    out.clear();
    StringBuffer b64;
    b64.setSecureBuf(true);
    bool padding = false;
    for (unsigned i = 0; i < text.getSize(); ++i) {
        char c = char(text.charAt(i));
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (urlToo && c == '-') c = '+';
        if (urlToo && c == '_') c = '/';
        const bool symbol =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            padding = true;
            continue;
        }
        // Once a "=" is seen, just white space and further "=" may follow: "QQ==" passes and
        // "QQ=Q" fails.
        if (!symbol || padding) return false;
        b64.appendChar(c);
    }
    // A remainder of one symbol carries 6 bits, too few for a byte, so such a length is refused.
    const bool ok = b64.getSize() % 4 != 1 && ContentCoding::decodeBase64ToDb(b64.getString(), b64.getSize(), out);
    b64.secureClear();
    return ok;
}

}  // namespace

bool fromBase64Url(const StringBuffer& text, DataBuffer& out) { return decode(text, true, out); }

bool fromBase64(const StringBuffer& text, DataBuffer& out) { return decode(text, false, out); }

}  // namespace keyenc
