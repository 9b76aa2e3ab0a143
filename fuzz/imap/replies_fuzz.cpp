// LIST, STATUS, QUOTA and THREAD responses from a server, as the elements a
// NUL byte separates: never a fault, the JSON texts always parse, and the
// status text is one whole element.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "imap/ClsMailboxes.h"
#include "imap/ImapReplyReaders.h"
#include "json/ClsJsonObject.h"

namespace {

void mustParse(const StringBuffer& json) {
    ClsJsonObject* o = ClsJsonObject::createNewCls();
    if (!o) return;
    LogNull log;
    if (!o->load(json.getString(), json.getSize(), log)) __builtin_trap();
    o->deleteSelf();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const char* p = reinterpret_cast<const char*>(data);
    ExtPtrArraySb elements;
    elements.setOwnsObjects(true);
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && p[i] != '\0') continue;
        StringBuffer* e = StringBuffer::createNewSB();
        if (!e) return 0;
        e->appendN(p + start, unsigned(i - start));
        elements.appendSb(e);
        start = i + 1;
    }
    LogNull log;
    for (int i = 0; i < elements.getSize(); ++i) {
        ImapMailbox mailbox;
        StringBuffer delimiter;
        imapreply::readListElement(*elements.sbAt(i), mailbox, delimiter, log);
    }
    StringBuffer xml;
    if (imapreply::statusXml(elements, xml, log) && (!xml.beginsWith("<status") || !xml.endsWith(" />")))
        __builtin_trap();
    StringBuffer json;
    imapreply::quotaJson(elements, json);
    mustParse(json);
    imapreply::threadJson(elements, json, log);
    mustParse(json);
    return 0;
}
