// Reading the map's XML form back: <hashtable> of <e><k>key</k><v>value</v></e>.
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "frame/ClsBase.h"
#include "core/LogBase.h"
#include "xml/ClsXml.h"

namespace {

bool readHashMapXml(_lvHashMap& map, XString& xml, LogBase& log) {
    ClsXml* doc = ClsXml::createNewCls();
    if (!doc) return false;
    _clsOwner owner;
    owner.m_p = doc;
    // Untrimmed, so that keys and values keep their surrounding whitespace;
    // the layout between the elements goes all the same. Text that does not
    // parse gives no entries.
    doc->loadXml(xml.getUtf8Sb(), false, log);
    const int n = doc->get_NumChildren();
    StringBuffer key, value;
    for (int i = 0; i < n; ++i) {
        if (!doc->getChild2(i)) continue;
        key.weakClear();
        value.weakClear();
        doc->getChildContentByIndex(0, key);
        doc->getChildContentByIndex(1, value);
        if (key.getSize()) map.hashInsertString(key.getString(), value.getString());
        doc->getParent2();
    }
    return true;
}

// _lvHashMap::fromXmlSb calls through this from the library's load.
[[maybe_unused]] const bool g_registered = (_lvHashMap::registerXmlReader(&readHashMapXml), true);

}  // namespace
