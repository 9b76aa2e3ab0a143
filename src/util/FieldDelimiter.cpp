#include "util/FieldDelimiter.h"

#include <cstring>

#include "core/XString.h"
#include "text/lvUtf.h"

FieldDelimiter::FieldDelimiter(XString& delimiter) : m_byte(0) {
    const char* d = delimiter.getUtf8();
    const int n = _lvUtf::NumUtf8Bytes(reinterpret_cast<const unsigned char*>(d), static_cast<int>(strlen(d)));
    if (n == 1)
        m_byte = d[0];
    else if (n > 1)
        m_multiByte.appendN(d, static_cast<unsigned>(n));
}

bool FieldDelimiter::standIn(StringBuffer& text, StringBuffer* value) {
    if (m_multiByte.getSize() == 0) return m_byte != 0;
    // Control bytes that the field rules give no meaning and text rarely holds.
    for (char c = 1; c < 0x20; ++c) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        if (text.containsChar(c) || (value && value->containsChar(c))) continue;
        const char standIn[2] = {c, '\0'};
        text.replaceAllOccurances(m_multiByte.getString(), standIn);
        if (value) value->replaceAllOccurances(m_multiByte.getString(), standIn);
        m_byte = c;
        return true;
    }
    return false;
}

void FieldDelimiter::restore(StringBuffer& s) const {
    if (m_multiByte.getSize() == 0) return;
    const char standIn[2] = {m_byte, '\0'};
    s.replaceAllOccurances(standIn, m_multiByte.getString());
}
