// Parses arbitrary bytes as MIME (as bytes and as text), walks the tree,
// writes it back and parses what was written.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "mime/MimeMessage2.h"
#include "mime/_lvEmailAddress.h"
#include "core/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    LogNull log;
    DataBuffer bytes;
    bytes.append(data, static_cast<uint32_t>(size));

    MimeMessage2 m;
    m.loadMimeCompleteDb(bytes, log);
    DataBuffer out;
    m.getMimeTextDb(out, false, log);
    MimeMessage2 again;
    again.loadMimeCompleteDb(out, log);

    StringBuffer structure, html;
    m.getMimeStructure(1, 0, structure);
    m.getHtmlBodyObject();
    m.find8bitInfo(html);

    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    MimeMessage2 fromText;
    fromText.loadMimeComplete(text, log, false);

    ExtPtrArray list;
    list.setOwnsObjects(true);
    _lvEmailAddress::parseAndLoadList(text.getString(), list, 0, log);
    StringBuffer emitted;
    _lvEmailAddress::emitAsMimeField(list, 65001, true, true, true, emitted, log);
    return 0;
}
