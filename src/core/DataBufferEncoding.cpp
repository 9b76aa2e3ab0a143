// DataBuffer: bytes written as text and read back by the name or id of an
// encoding. The coders belong to the text folder, reached through its
// services; the forms of the decimal list are read here.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/TextServices.h"

bool DataBuffer::encodeDB2(const char* name, const unsigned char* p, uint32_t n, StringBuffer& sb) {
    const lvTextServices* s = lvtext::services();
    return s && s->encodeNamed(name, p, n, sb);
}

bool DataBuffer::encodeDB(const char* name, StringBuffer& sb) const { return encodeDB2(name, m_data, m_size, sb); }

bool DataBuffer::getEncodedRange(const char* name, uint32_t off, uint32_t n, StringBuffer& sb) const {
    if (off >= m_size) return false;
    const uint32_t available = m_size - off;
    return encodeDB2(name, m_data + off, n < available ? n : available, sb);
}

bool DataBuffer::parseDataEnc(uint32_t& idx, uint32_t n, const char* encoding, StringBuffer& sb) const {
    if (n == 0) return true;
    DataBuffer field;
    if (!parseData(idx, n, field)) return false;
    // The result is that of reading the field; the encoder's is not consulted.
    encodeDB2(encoding, field.m_data, field.m_size, sb);
    return true;
}

bool DataBuffer::appendEncoded(const char* text, const char* name) {
    if (!text) return true;
    if (!name) return false;
    if (!*text) return true;
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    const int id = s->encodingId(name);
    if (id != 0) return appendEncodedById(text, id);
    // Not an encoding: a charset, the text converted into it.
    StringBuffer charset(name);
    charset.toLowerCase();
    charset.trim2();
    return appendEncodedById(text, s->codePageOfName(charset));
}

bool DataBuffer::appendEncodedById(const char* text, int id) {
    if (!text || !*text) return true;
    const lvTextServices* s = lvtext::services();
    return s && s->appendDecoded(text, id, *this);
}

bool DataBuffer::appendDecList(const char* text) {
    if (!text) return true;
    const char* p = text;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p >= '0' && *p <= '9') {
            // Saturated, so a long number cannot wrap round into a byte.
            unsigned value = 0;
            for (; *p >= '0' && *p <= '9'; ++p)
                if (value <= 255) value = value * 10 + static_cast<unsigned>(*p - '0');
            if (value > 255) return false;
            if (!appendChar(static_cast<unsigned char>(value))) return false;
        } else if (*p && !strchr("\t\n\r ,", *p)) {
            ++p;  // neither a digit nor a separator
        }
        while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == ',') ++p;
    }
    return true;
}
