// Placeholder substitution: "{$name}" replaced by the map's value for name,
// escaped for the text it lands in.
#include <cstring>

#include "core/StringBuffer.h"
#include "core/TextServices.h"
#include "core/lvHashMap.h"

namespace {

constexpr int kModeUrl = 4;
constexpr int kModeJson = 22;

}  // namespace

void StringBuffer::variableSubstitute(_lvHashMap& map, int encodingMode) {
    // Unescaped values would be a wrong result: without the URL encoder the
    // text stays as it is.
    const lvTextServices* s = lvtext::services();
    if (encodingMode == kModeUrl && !s) return;
    StringBuffer out, name, value;
    bool substituted = false;
    const char* run = m_str;  // start of the text copied unchanged
    const char* p = m_str;
    while (*p) {
        if (*p != '{') {
            ++p;
            continue;
        }
        if (p[1] == '\0') break;
        // A '{' not opening a placeholder takes the next character with it.
        if (p[1] != '$') {
            p += 2;
            continue;
        }
        const char* close = strchr(p + 2, '}');
        if (!close) break;
        out.appendN(run, (unsigned)(p - run));
        name.clear();
        name.appendN(p + 2, (unsigned)(close - p - 2));
        // "{$i.count}": a one-letter type prefix is not part of the name.
        const char* key = name.getString();
        if (name.getSize() >= 2 && key[1] == '.') key += 2;
        if (map.hashLookupString(key, value)) {
            if (encodingMode == kModeJson)
                value.jsonEscape();
            else if (encodingMode == kModeUrl)
                s->urlEncodeInPlace(value);
            out.append(value);
        }
        substituted = true;
        p = close + 1;
        run = p;
    }
    if (!substituted) return;
    out.appendN(run, (unsigned)(m_str + m_length - run));
    takeSb(out);
}
