// StringBuffer members over the encoding modes and encoded words of the
// text services.
#include "core/StringBuffer.h"
#include "platform/LogBase.h"
#include "text/ContentCoding.h"
#include "text/clsEncode.h"

bool StringBuffer::decode(const char* encodingName, DataBuffer& out, LogBase& log)
{
    const int id = _clsEncode::parseEncodingName(encodingName);
    if (id == 0) {
        log.LogError("Unrecognized binary encoding");
        log.LogData("binaryEncodingName", encodingName);
        return false;
    }
    return _clsEncode::decodeBinary(id, *this, out, true, log);
}

bool StringBuffer::qbDecode(LogBase& log)
{
    // One pass decodes every word, B and Q alike; a second pass would decode
    // text that only looks like a word after the first.
    if (!containsChar('?')) return true;
    if (containsSubstringNoCase("?B?") || containsSubstringNoCase("?Q?")) ContentCoding::QB_DecodeToUtf8(*this, log);
    return true;
}
