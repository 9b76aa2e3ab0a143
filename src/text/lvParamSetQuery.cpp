#include "text/lvParamSetQuery.h"

#include <cstring>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "core/lvParamSet.h"
#include "text/lvUrlEncode.h"

bool loadUrlQueryParamString(_lvParamSet& set, const StringBuffer& query, bool lowercaseNames, LogBase&) {
    // A query string has no quoting: '&' and '=' always separate, so a
    // value holding a double quote or a backslash cannot swallow the
    // parameters after it.
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    if (!query.split(parts, '&', false, false)) return false;
    StringBuffer name;
    StringBuffer value;
    for (int i = 0; i < parts.getSize(); ++i) {
        const StringBuffer* part = parts.sbAt(i);
        if (!part || part->getSize() == 0) continue;
        const char* text = part->getString();
        if (text[0] == '=') continue;
        const char* eq = strchr(text, '=');
        name.clear();
        value.clear();
        if (eq) {
            name.appendN(text, static_cast<unsigned>(eq - text));
            value.append(eq + 1);
        } else {
            name.append(text);
        }
        _lvUrlEncode::urlDecodeSb(name);
        _lvUrlEncode::urlDecodeSb(value);
        if (lowercaseNames) name.toLowerCase();
        if (!set.addParam(name.getString(), value.getString(), true)) return false;
    }
    return true;
}
