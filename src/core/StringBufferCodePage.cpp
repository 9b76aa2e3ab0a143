// StringBuffer's code-page conversions. They live with the conversion engine
// so that the core module needs nothing above it.

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/TextServices.h"
#include "core/XString.h"
#include "core/lvCodePage.h"
#include "core/lvMem.h"

namespace {

constexpr int kUtf8 = 65001;

const unsigned char* bytesOf(const StringBuffer& sb) { return reinterpret_cast<const unsigned char*>(sb.getString()); }

// Code pages in which the 7-bit bytes mean what they mean in US-ASCII.
bool extendsAscii(int codePage) {
    return codePage == kUtf8 || (codePage >= 1250 && codePage <= 1258) || (codePage >= 28591 && codePage <= 28605);
}

// The content becomes the converter's output, even a partial one.
bool replaceByConversion(StringBuffer& sb, int from, int to, LogBase& log) {
    const lvTextServices* s = lvtext::services(log);
    if (!s) return false;
    DataBuffer out;
    bool ok = s->convert(from, to, bytesOf(sb), sb.getSize(), out, true, nullptr, log);
    sb.clear();
    sb.append(out);
    return ok;
}

void convertQuietly(StringBuffer& sb, int from, int to) {
    if (sb.getSize() == 0) return;
    LogNull quiet;
    replaceByConversion(sb, from, to, quiet);
}

}  // namespace

void StringBuffer::cvAnsiToUtf8(LogBase&) { convertQuietly(*this, lvcodepage::ansi(), kUtf8); }

void StringBuffer::cvUtf8ToAnsi() { convertQuietly(*this, kUtf8, lvcodepage::ansi()); }

void StringBuffer::convertToAnsi(int codePage) { convertQuietly(*this, codePage, lvcodepage::ansi()); }

void StringBuffer::convertFromAnsi(int codePage) { convertQuietly(*this, lvcodepage::ansi(), codePage); }

void StringBuffer::convertToOem(int codePage) { convertQuietly(*this, codePage, lvcodepage::oem()); }

void StringBuffer::convertFromOem(int codePage) { convertQuietly(*this, lvcodepage::oem(), codePage); }

bool StringBuffer::convertEncoding(int fromCodePage, int toCodePage, LogBase& log) {
    if (m_length == 0 || fromCodePage == 0 || toCodePage == 0 || fromCodePage == toCodePage) return true;
    // 7-bit text is already in the target. Bytes from 0x80 up are no US-ASCII
    // and must not pass unconverted (they would be taken as UTF-8 or Latin
    // letters), so they go through the converter.
    if (fromCodePage == 20127 && extendsAscii(toCodePage) && is7bit(0)) return true;
    if (fromCodePage == 437 && (toCodePage == 1252 || toCodePage == 28591 || toCodePage == kUtf8) && is7bit(0))
        return true;
    return replaceByConversion(*this, fromCodePage, toCodePage, log);
}

void StringBuffer::cvAnsiToUnicode(DataBuffer& out) const {
    out.clear();
    lvtext::convertQuietly(lvcodepage::ansi(), 1200, bytesOf(*this), m_length, out);
}

void StringBuffer::cvUtf8ToUnicode(DataBuffer& out) const {
    out.clear();
    lvtext::convertQuietly(kUtf8, 1200, bytesOf(*this), m_length, out);
}

bool StringBuffer::appendNullTerminatedUnicodeAsUtf8(const uint16_t* text) {
    if (!text) return true;
    unsigned units = 0;
    while (text[units]) ++units;
    if (units == 0) return true;
    DataBuffer out;
    lvtext::convertQuietly(lvIsLittleEndian() ? 1200 : 1201, kUtf8, reinterpret_cast<const unsigned char*>(text),
                           2 * units, out);
    return out.getSize() == 0 || append(out);
}

void StringBuffer::replaceCharUtf8(char from, char to) {
    if (m_length == 0 || from == '\0' || !memchr(m_str, from, m_length)) return;
    // A 7-bit byte of UTF-8 is always a whole character, so 7-bit pairs are
    // replaced in place; anything else is a character of the ANSI code page.
    if ((unsigned char)from < 0x80 && (unsigned char)to < 0x80) {
        replaceCharAnsi(from, to);
        return;
    }
    XString xs;
    xs.setFromUtf8N(m_str, (int)m_length);
    xs.replaceChar(from, to);
    setString(xs.getUtf8());
}
