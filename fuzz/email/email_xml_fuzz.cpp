// Outside bytes read as the email's XML form, written as XML again and read
// back.
#include <cstddef>
#include <cstdint>

#include "core/LogBase.h"
#include "email/ClsEmail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    ClsEmail* e = ClsEmail::createNewCls();
    if (!e) return 0;
    XString text;
    text.setFromUtf8N(reinterpret_cast<const char*>(data), static_cast<int>(size));
    LogNull log;
    if (e->setFromXmlText(text, log)) {
        StringBuffer xml;
        e->getXmlSb(false, xml, log);
        XString again;
        again.setFromUtf8N(xml.getString(), static_cast<int>(xml.getSize()));
        e->setFromXmlText(again, log);
        DataBuffer mime;
        e->getMimeBinary(mime, log);
    }
    e->deleteSelf();
    return 0;
}
