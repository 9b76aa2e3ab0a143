// StringBuffer members over the encoding modes, encoded words and UTF-8
// checks of the text folder, reached through its services.
#include "core/StringBuffer.h"
#include "core/TextServices.h"
#include "core/LogBase.h"

bool StringBuffer::decode(const char* encodingName, DataBuffer& out, LogBase& log) {
    const lvTextServices* s = lvtext::services(log);
    if (!s) return false;
    const int id = s->encodingId(encodingName);
    if (id == 0) {
        log.LogError("Unrecognized binary encoding");
        log.LogData("binaryEncodingName", encodingName);
        return false;
    }
    return s->decodeById(id, *this, out, true, log);
}

bool StringBuffer::qbDecode(LogBase& log) {
    // One pass decodes every word, B and Q alike; a second pass would decode
    // text that only looks like a word after the first.
    if (!containsChar('?')) return true;
    if (!containsSubstringNoCase("?B?") && !containsSubstringNoCase("?Q?")) return true;
    const lvTextServices* s = lvtext::services(log);
    if (!s) return false;
    s->decodeEncodedWords(*this, log);
    return true;
}

bool StringBuffer::isValidUtf8() const {
    const lvTextServices* s = lvtext::services();
    return s && s->isValidUtf8(reinterpret_cast<const unsigned char*>(m_str), m_length, 0);
}

bool StringBuffer::appendBase64(const unsigned char* data, unsigned n) {
    const lvTextServices* s = lvtext::services();
    return s && s->encodeBase64(data, n, *this);
}
