// XString's transfer encodings, markup escapes, numbers, dates and
// addresses held as text.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/PlatformHooks.h"
#include "core/TextServices.h"
#include "core/XString.h"

namespace {

// The text taken out as bytes in charset and encoded into the UTF-8 form,
// which becomes the only current form; false without the text services.
template <class Encode>
bool encodeAs(XString& xs, const char* charset, Encode encode) {
    // Tested before anything is touched, so without the text services the string keeps its
    // content.
    if (!lvtext::services()) return false;
    DataBuffer bytes;
    // The intermediate copy takes over the secure setting of the text it is drawn from.
    bytes.setSecure(xs.getSecureX());
    xs.extractToDb(charset, bytes);
    // The bytes are already in their own buffer here, so opening the UTF-8 form for writing cannot
    // disturb the encoder's input.
    encode(bytes, xs.getUtf8Sb_rw());
    return true;
}

}  // namespace

// The charset decides which bytes get encoded: "é" is the single byte E9 in windows-1252 and gives
// "6Q==", but C3 A9 in utf-8 and gives "w6k=".
bool XString::base64Encode(const char* charset) {
    return encodeAs(*this, charset, [](const DataBuffer& bytes, StringBuffer& out) {
        lvtext::services()->encodeBase64(bytes.getData2(), bytes.getSize(), out);
    });
}

// DataBuffer writes the digits itself, yet encodeAs still returns false when there are no text
// services.
bool XString::hexEncode(const char* charset) {
    return encodeAs(*this, charset, [](const DataBuffer& bytes, StringBuffer& out) { bytes.toHexString(out); });
}

bool XString::urlEncode(const char* charset) {
    return encodeAs(*this, charset,
                    [](const DataBuffer& bytes, StringBuffer& out) { lvtext::services()->urlEncode(bytes, out); });
}

bool XString::qpEncode(const char* charset) {
    return encodeAs(*this, charset, [](const DataBuffer& bytes, StringBuffer& out) {
        lvtext::services()->encodeQuotedPrintable(bytes.getData2(), bytes.getSize(), out);
    });
}

// Reverses base64Encode: the ASCII form is decoded to bytes, and those bytes, read as charset,
// replace the text. The result is that of the charset step.
bool XString::base64Decode(const char* charset) {
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    // A reference into this string's own storage, so decoding goes to a separate buffer and the
    // text is replaced only afterwards.
    const StringBuffer& text = getUsAsciiSb();
    DataBuffer bytes;
    bytes.setSecure(m_secure);
    s->decodeBase64(text.getString(), text.getSize(), bytes);
    return setFromDb(charset, bytes, nullptr);
}

bool XString::hexDecode(const char* charset) {
    const StringBuffer& text = getUsAsciiSb();
    DataBuffer bytes;
    bytes.setSecure(m_secure);
    text.hexStringToBinary(bytes);
    return setFromDb(charset, bytes, nullptr);
}

// Here true means only that the text services were present; the outcome of setFromDb is not passed
// on, unlike in base64Decode and qpDecode.
bool XString::urlDecode(const char* charset) {
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    const StringBuffer& text = getUsAsciiSb();
    DataBuffer bytes;
    bytes.setSecure(m_secure);
    s->urlDecode(text.getString(), bytes);
    setFromDb(charset, bytes, nullptr);
    return true;
}

bool XString::qpDecode(const char* charset) {
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    const StringBuffer& text = getUsAsciiSb();
    DataBuffer bytes;
    bytes.setSecure(m_secure);
    s->decodeQuotedPrintable(text.getString(), text.getSize(), bytes);
    return setFromDb(charset, bytes, nullptr);
}

// Decodes in place inside the UTF-8 form, so the work is bracketed by makeUtf8Current and
// endUtf8Edit. The edit is closed whether or not the decoder succeeds.
bool XString::qbDecode() {
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    makeUtf8Current(FourByte::Allowed);
    LogNull quiet;
    bool ok = s->decodeEncodedWords(m_utf8, quiet);
    endUtf8Edit();
    return ok;
}

// A prefix names the encoding of the rest: "$hex:4142" becomes "AB".
bool XString::literalDecode() {
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    const StringBuffer& text = getUtf8Sb();
    const char* t = text.getString();
    DataBuffer bytes;
    bytes.setSecure(m_secure);
    // The pointer returned still points into the text's own buffer; each branch finishes reading
    // it before setFromDb replaces the text.
    auto rest = [t](const char* prefix) { return t + strlen(prefix); };
    if (text.beginsWith("$url:")) {
        s->urlDecode(rest("$url:"), bytes);
    } else if (text.beginsWith("$base64:")) {
        const char* b = rest("$base64:");
        s->decodeBase64(b, (unsigned)strlen(b), bytes);
    } else if (text.beginsWith("$hex:")) {
        const char* h = rest("$hex:");
        StringBuffer::hexStringToBinary2(h, (unsigned)strlen(h), bytes);
    } else if (text.beginsWith("$qp:")) {
        const char* q = rest("$qp:");
        s->decodeQuotedPrintable(q, (unsigned)strlen(q), bytes);
    } else {
        // Text with none of the prefixes already stands for itself, so it stays unchanged and
        // counts as success.
        return true;
    }
    // The decoded bytes are taken as UTF-8 whichever prefix was used.
    setFromDb("utf-8", bytes, nullptr);
    return true;
}

bool XString::reencode(const char* fromEncoding, const char* toEncoding) {
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    const int from = s->encodingId(fromEncoding);
    const int to = s->encodingId(toEncoding);
    // An id of 0 for either name ends the call while the text is still untouched.
    if (from == 0 || to == 0) return false;
    StringBuffer text(getUtf8Sb());  // the decoder may trim it in place
    DataBuffer bytes;
    bytes.setSecure(true);
    LogNull quiet;
    if (!s->decodeById(from, text, bytes, false, quiet)) return false;
    // Cleared only once decoding has succeeded. From here on the old text is gone, even if
    // encodeById then fails.
    clear();
    return s->encodeById(to, bytes, *this, false, quiet);
}

// Works on the ANSI form when that is current and otherwise on UTF-8, which spares a conversion.
// The other forms are dropped only when the count shows a change, since otherwise they still
// match.
int XString::encodeXMLSpecial() {
    if (m_ansiCurrent) {
        int count = m_ansi.encodeXMLSpecial();
        if (count) {
            dropUtf8(false);
            dropWide(false);
        }
        return count;
    }
    makeUtf8Current(FourByte::Allowed);
    int count = m_utf8.encodeXMLSpecial();
    if (count) endUtf8Edit();
    return count;
}

int XString::decodeXMLSpecial() {
    if (m_ansiCurrent) {
        int count = m_ansi.decodeXMLSpecial();
        if (count) {
            dropUtf8(false);
            dropWide(false);
        }
        return count;
    }
    makeUtf8Current(FourByte::Allowed);
    int count = m_utf8.decodeXMLSpecial();
    if (count) endUtf8Edit();
    return count;
}

void XString::entityEncode_A() {
    makeAnsiCurrent();
    m_ansi.encodeAllXmlSpecial();
    // The escaped ANSI text is now the authority; the other two forms hold the unescaped text and
    // have to go.
    m_ansiCurrent = true;
    dropUtf8(false);
    dropWide(true);
}

void XString::entityDecode() {
    const lvTextServices* s = lvtext::services();
    if (!s) return;
    // Both decoding passes work on a copy, and the string is replaced once at the end. The XML
    // escapes are decoded before the HTML entities; 65001 is the UTF-8 code page.
    StringBuffer text(getUtf8Sb());
    text.decodeAllXmlSpecialUtf8();
    DataBuffer decoded;
    LogNull quiet;
    s->decodeHtmlEntities(text, decoded, 65001, quiet);
    setFromUtf8N(reinterpret_cast<const char*>(decoded.getData2()), (int)decoded.getSize());
}

void XString::autoLinkUrls() {
    StringBuffer text(getUtf8Sb());
    text.autoLinkUrls();
    setFromUtf8N(text.getString(), (int)text.getSize());
}

void XString::canonicalizeHexString() {
    // Two digits make one byte, so an odd count gets a leading zero: "ABC" becomes "0ABC", while
    // "AB" stays as it is.
    if (getUsAsciiSb().getSize() & 1) prependUtf8("0");
}

// ---- Numbers, dates and addresses ----

int XString::intValue() { return getUtf8Sb().intValue(); }

double XString::doubleValue() { return getUtf8Sb().doubleValue(); }

bool XString::getSystemTime(LumvekSysTime& t) {
    const lvPlatformHooks* h = lvplatform::hooks();
    return h && h->parseAtomDate(getUsAsciiSb(), t);
}

// Without platform hooks the local text stays empty, and the string is set to empty.
void XString::loadSystemTime(LumvekSysTime& t) {
    StringBuffer text;
    if (const lvPlatformHooks* h = lvplatform::hooks()) h->atomDate(t, text);
    setFromUtf8N(text.getString(), (int)text.getSize());
}

// The digits are the pointer's bytes in memory order, not its value as a number: on a 64-bit
// little-endian machine "0100000000000000" gives address 1.
void* XString::toMemoryAddress() {
    const StringBuffer& text = getUsAsciiSb();
    // The length must match exactly: 16 digits where pointers have 8 bytes, 8 digits where they
    // have 4.
    if (text.getSize() != 2 * sizeof(void*) || !text.isHexidecimal()) return nullptr;
    DataBuffer bytes;
    text.hexStringToBinary(bytes);
    // Guards the copy below, which reads exactly sizeof(void*) bytes.
    if (bytes.getSize() != sizeof(void*)) return nullptr;
    void* p;
    memcpy(&p, bytes.getData2(), sizeof p);
    return p;
}
