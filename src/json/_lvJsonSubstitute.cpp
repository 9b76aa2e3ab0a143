#include "json/_lvJsonSubstitute.h"

#include "core/StringBuffer.h"
#include "core/lvHashMap.h"
#include "json/_lvJsonText.h"

bool lvjson::appendSubstitutedString(const char* p, unsigned n, _lvHashMap& vars, StringBuffer& out, bool& empty) {
    StringBuffer text;
    if (!text.appendN(p, n)) return false;
    // "{$i.name}" and "{$b.name}" stand for numbers and booleans: written
    // without quotes, they take the table's value as JSON.
    const bool quoted = !((text.beginsWith("{$i.") || text.beginsWith("{$b.")) && text.endsWith("}"));
    text.variableSubstitute(vars, 22);
    empty = text.getSize() == 0;
    if (!quoted) return out.append(text);
    return out.appendChar('"') && lvjson::appendEmittedStringContent(text.getString(), text.getSize(), out) &&
           out.appendChar('"');
}
