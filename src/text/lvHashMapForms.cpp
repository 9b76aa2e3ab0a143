// The text forms of the string-keyed map: a URL query string and a small XML
// document, both written in the map's iteration order.
#include <cstring>

#include "core/LV_List.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "platform/LogBase.h"
#include "text/lvUrlEncode.h"

namespace {

const char* valueText(const LV_ListItem& item)
{
    const StringBuffer* text = dynamic_cast<const StringBuffer*>(item.getItemValue_DoNotDelete());
    return text ? text->getString() : "";
}

}  // namespace

bool _lvHashMap::toXmlSb(XString& out, LogBase&) const
{
    if (!checkValid() || !m_buckets) return false;
    StringBuffer xml;
    bool ok = xml.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<hashtable>\r\n");
    // Only the five XML specials are escaped: every other byte, UTF-8 text
    // above all, is written as it is and reads back unchanged.
    ok = ok && forEachItem([&](LV_ListItem& item) {
        const char* key = item.getItemName();
        const char* value = valueText(item);
        if (!xml.append("<e><k>")) return false;
        xml.appendXmlNoCdataN(key, static_cast<unsigned>(strlen(key)));
        if (!xml.append("</k><v>")) return false;
        xml.appendXmlNoCdataN(value, static_cast<unsigned>(strlen(value)));
        return xml.append("</v></e>\r\n");
    });
    ok = ok && xml.append("</hashtable>\r\n");
    return ok && out.appendUtf8N(xml.getString(), xml.getSize());
}

bool _lvHashMap::toQueryString(XString& out, LogBase&) const
{
    if (!checkValid() || !m_buckets) return false;
    StringBuffer query;
    forEachItem([&](LV_ListItem& item) {
        const char* key = item.getItemName();
        const char* value = valueText(item);
        if (query.getSize()) query.appendChar('&');
        _lvUrlEncode::urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(key),
                                       static_cast<unsigned>(strlen(key)), query);
        if (*value) {
            query.appendChar('=');
            _lvUrlEncode::urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(value),
                                           static_cast<unsigned>(strlen(value)), query);
        }
        return true;
    });
    return out.appendUtf8N(query.getString(), query.getSize());
}
