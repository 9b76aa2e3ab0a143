// Outside bytes read as an email bundle's XML form (with and without a
// filter), written again and read back.
#include <cstddef>
#include <cstdint>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "email/ClsEmailBundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle) return 0;
    StringBuffer xml;
    xml.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    LogNull log;
    bundle->loadXmlEmail(xml, "", false, log);
    bundle->loadXmlEmail(xml, "Subject like \"*a*\" or body contains \"b\"", true, log);
    StringBuffer out;
    bundle->getXml(out, log);
    bundle->loadXmlEmail(out, "", false, log);
    bundle->SortByDate(true);
    bundle->SortBySubject(false);
    bundle->deleteSelf();
    return 0;
}
