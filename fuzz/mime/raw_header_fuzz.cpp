// Raw header lookups and the DKIM canonical forms over arbitrary text: no
// read past the text, and the relaxed forms are fixed points.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "mime/MimeParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    const char* raw = reinterpret_cast<const char*>(data);
    StringBuffer text;
    text.appendN(raw, static_cast<unsigned>(size));
    const char* t = text.getString();

    StringBuffer out;
    MimeParser::getHeaderField(t, "dkim-signature", out);
    MimeParser::getNthHeaderField(1, t, "received", out);
    MimeParser::getHeaderFieldCount(t, "from");
    MimeParser::getFullExactHeaderField(false, t, "to", out);
    MimeParser::getHeaderFieldNames(t, out);
    MimeParser::getSubField(t, "bh", out);
    DataBuffer after;
    MimeParser::getEntireAfterHeader(raw, static_cast<unsigned>(size), after);
    ExtPtrArraySb fields;
    MimeParser::splitHeaderFields(t, fields);
    fields.removeAllSbs();

    StringBuffer header;
    MimeParser::dkimRelaxedHeaderCanon(t, header);

    DataBuffer body;
    MimeParser::dkimRelaxedBodyCanon(raw, static_cast<unsigned>(size), body);
    DataBuffer twice;
    MimeParser::dkimRelaxedBodyCanon(reinterpret_cast<const char*>(body.getData2()), body.getSize(), twice);
    if (twice.getSize() != body.getSize() ||
        (body.getSize() && memcmp(twice.getData2(), body.getData2(), body.getSize()) != 0))
        __builtin_trap();
    return 0;
}
