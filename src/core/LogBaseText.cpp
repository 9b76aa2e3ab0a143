// The typed helpers of LogBase that go through the text services: Unicode
// and ANSI text, base64, quoted-printable and named encodings. Without the
// services the entry is not made and the failure is logged.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/TextServices.h"
#include "core/XString.h"

bool LogBase::LogDataX(const char* name, XString& value) {
    if (m_nullLogging) return true;
    if (!value.isValidObject()) return true;
    return LogData(name, value.getUtf8());
}

bool LogBase::LogStringMax(const char* name, XString& text, uint32_t max) {
    if (m_nullLogging) return true;
    if (!text.isValidObject()) return true;
    const StringBuffer& utf8 = text.getUtf8Sb();
    if (utf8.getSize() <= max) return LogData(name, utf8.getString());
    // Cut before a continuation byte, so no character is split in two.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8.getString());
    uint32_t cut = max;
    while (cut > 0 && (p[cut] & 0xC0) == 0x80) --cut;
    StringBuffer part;
    part.appendN(utf8.getString(), cut);
    part.append("...");
    return LogData(name, part.getString());
}

bool LogBase::LogDataAnsi(const char* name, const char* ansiText) {
    if (m_nullLogging) return true;
    if (!ansiText) return LogData(name, "");
    const lvTextServices* s = lvtext::services(*this);
    if (!s) return false;
    DataBuffer utf8;
    LogNull quiet;
    s->convertFromAnsi(65001, reinterpret_cast<const unsigned char*>(ansiText), static_cast<int>(strlen(ansiText)),
                       utf8, quiet);
    StringBuffer text;
    text.append(utf8);
    return LogData(name, text.getString());
}

bool LogBase::LogDataBase64(const char* name, const unsigned char* data, uint32_t n) {
    if (m_nullLogging) return true;
    const lvTextServices* s = lvtext::services(*this);
    if (!s) return false;
    StringBuffer text;
    s->encodeBase64(data, n, text);
    return LogData(name, text.getString());
}

bool LogBase::LogEncodedDb(const char* name, const char* encoding, const DataBuffer& data) {
    if (m_nullLogging) return true;
    if (!lvtext::services(*this)) return false;
    StringBuffer text;
    data.encodeDB(encoding, text);
    return LogData(name, text.getString());
}

bool LogBase::LogDataQP2(const char* name, const unsigned char* data, uint32_t n) {
    if (m_nullLogging) return true;
    if (!lvtext::services(*this)) return false;
    StringBuffer text("[");
    DataBuffer::encodeDB2("qp-2048", data, n, text);
    text.appendChar(']');
    return LogData(name, text.getString());
}

bool LogBase::LogDataQP(const char* name, const char* text) {
    if (m_nullLogging) return true;
    const lvTextServices* s = lvtext::services(*this);
    if (!s) return false;
    StringBuffer encoded;
    s->encodeQuotedPrintable(text, text ? static_cast<unsigned>(strlen(text)) : 0, encoded);
    return LogData(name, encoded.getString());
}

bool LogBase::LogDataQP_sb(const char* name, const StringBuffer& text) {
    if (m_nullLogging) return true;
    const lvTextServices* s = lvtext::services(*this);
    if (!s) return false;
    StringBuffer encoded;
    s->encodeQuotedPrintable(text.getString(), text.getSize(), encoded);
    return LogData(name, encoded.getString());
}
