#include "text/lvHashMapForms.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "core/LogBase.h"
#include "text/lvUrlEncode.h"

namespace {

// Calls fn(key, value text) on each entry in iteration order until it
// returns false; a value that is no StringBuffer reads as empty.
template <class Fn>
bool forEachEntry(const _lvHashMap& map, Fn fn) {
    struct Walk {
        Fn& fn;
        bool ok;
    } walk{fn, true};
    map.hashTraverse(
        [](void* context, const char* key, LumvekObject* value) {
            Walk& w = *static_cast<Walk*>(context);
            if (!w.ok) return;
            const StringBuffer* text = dynamic_cast<const StringBuffer*>(value);
            w.ok = w.fn(key, text ? text->getString() : "");
        },
        &walk);
    return walk.ok;
}

}  // namespace

bool hashMapToXmlSb(const _lvHashMap& map, XString& out, LogBase&) {
    if (!map.hasTable()) return false;
    StringBuffer xml;
    bool ok = xml.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<hashtable>\r\n");
    // Only the five XML specials are escaped: every other byte, UTF-8 text
    // above all, is written as it is and reads back unchanged.
    ok = ok && forEachEntry(map, [&](const char* key, const char* value) {
             if (!xml.append("<e><k>")) return false;
             xml.appendXmlNoCdataN(key, static_cast<unsigned>(strlen(key)));
             if (!xml.append("</k><v>")) return false;
             xml.appendXmlNoCdataN(value, static_cast<unsigned>(strlen(value)));
             return xml.append("</v></e>\r\n");
         });
    ok = ok && xml.append("</hashtable>\r\n");
    return ok && out.appendUtf8N(xml.getString(), xml.getSize());
}

bool hashMapToQueryString(const _lvHashMap& map, XString& out, LogBase&) {
    if (!map.hasTable()) return false;
    StringBuffer query;
    forEachEntry(map, [&](const char* key, const char* value) {
        if (query.getSize()) query.appendChar('&');
        _lvUrlEncode::urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(key), static_cast<unsigned>(strlen(key)),
                                       query);
        if (*value) {
            query.appendChar('=');
            _lvUrlEncode::urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(value),
                                           static_cast<unsigned>(strlen(value)), query);
        }
        return true;
    });
    return out.appendUtf8N(query.getString(), query.getSize());
}
