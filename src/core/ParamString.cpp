#include "core/ParamString.h"

#include <cstring>

namespace {

bool appendPlaceholder(StringBuffer& sb, int i) { return sb.append("<[[") && sb.append(i) && sb.append("]]>"); }

}  // namespace

ParamString::ParamString() { m_params.setOwnsObjects(true); }

ParamString::~ParamString() { m_params.removeAllSbs(); }

void ParamString::setString(const char* text, bool backslashEscapes) {
    m_text.clear();
    m_params.removeAllSbs();
    if (!text || !*text) return;
    const size_t n = strlen(text);
    if (n > kMaxInput) return;
    // Read from a copy: text may be this object's own string.
    StringBuffer source;
    if (!source.appendN(text, static_cast<unsigned>(n))) return;

    const char* p = source.getString();
    StringBuffer* literal = nullptr;
    auto closeLiteral = [&]() -> bool {
        const int i = m_params.getSize();
        if (!m_params.appendSb(literal)) {
            delete literal;
            literal = nullptr;
            return false;
        }
        literal = nullptr;
        return m_text.append(i) && m_text.append("]]>");
    };

    for (; *p; ++p) {
        const char c = *p;
        if (!literal) {
            if (c == '"') {
                literal = StringBuffer::createNewSB();
                if (!literal || !m_text.append("<[[")) break;
            } else if (!m_text.appendChar(c)) {
                break;
            }
            continue;
        }
        if (backslashEscapes && c == '\\' && p[1]) {
            ++p;
            const bool ok = *p == '"' ? literal->appendChar('"') : literal->appendChar2('\\', *p);
            if (!ok) break;
        } else if (c == '"' || c == '\r' || c == '\n') {
            if (!closeLiteral()) break;
        } else if (!literal->appendChar(c)) {
            break;
        }
    }
    // A literal still open (at the end, or where memory ran out) is closed
    // where the text stops.
    if (literal) closeLiteral();
}

const char* ParamString::getParam(int i) const { return m_params.strAt(i); }

void ParamString::expand(StringBuffer& target, bool quote) const {
    StringBuffer placeholder;
    StringBuffer replacement;
    for (int i = 0; i < m_params.getSize(); ++i) {
        placeholder.clear();
        replacement.clear();
        if (!appendPlaceholder(placeholder, i)) return;
        const char* literal = m_params.strAt(i);
        const bool ok = quote ? replacement.append3("\"", literal ? literal : "", "\"")
                              : replacement.append(literal ? literal : "");
        if (!ok) return;
        target.replaceAllOccurances(placeholder.getString(), replacement.getString());
    }
}
