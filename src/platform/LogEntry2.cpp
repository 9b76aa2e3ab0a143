#include "platform/LogEntry2.h"

#include <cstring>
#include <new>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/lvStr.h"
#include "platform/LogXmlWriter.h"
#include "platform/Psdk.h"

namespace {

void appendIndent(StringBuffer& out, int depth) {
    if (depth > 0) out.appendCharN(' ', static_cast<unsigned>(depth) * 2);
}

inline void appendCrLf(StringBuffer& out) { out.appendChar2('\r', '\n'); }

// The text with &, <, > and the double quote as entities.
void appendHtmlEscaped(StringBuffer& out, const char* text) {
    StringBuffer escaped(text);
    escaped.replaceHTMLSpecial();
    out.append(escaped);
}

}  // namespace

LogEntry2::LogEntry2()
    : m_children(nullptr), m_timer(0), m_elapsedMeasured(false), m_placement('o'), m_validMark('i'), m_kind(kInfo),
      m_name(nullptr), m_text(nullptr) {}

LogEntry2::~LogEntry2() {
    dropContent();
    delete m_children;
    m_children = nullptr;
    m_validMark = 0;
}

LogEntry2* LogEntry2::createNewObject() { return new (std::nothrow) LogEntry2(); }

bool LogEntry2::isValidEntry() const {
    if (isValidLumvekObject() && m_validMark == 'i') return true;
    Psdk::badObjectFound("LogEntry2");
    return false;
}

void LogEntry2::dropContent() {
    // A name/value entry holds both texts in the name's block.
    if (m_kind != kData) delete[] m_text;
    delete[] m_name;
    m_name = nullptr;
    m_text = nullptr;
}

LogEntry2* LogEntry2::childAt(int i) const {
    return m_children ? static_cast<LogEntry2*>(m_children->elementAt(i)) : nullptr;
}

bool LogEntry2::OpenContext(const char* name, bool timed) {
    if (!isValidEntry()) return false;
    dropContent();
    if (m_children) {
        clearLogEntries();
    } else {
        m_children = ExtPtrArray::createNewObject();
        if (!m_children) return false;
        m_children->setOwnsObjects(true);
    }
    m_name = lvStrDup(name ? name : "");
    m_kind = kContext;
    m_timer = timed ? Psdk::getTickCount() : 0;
    m_elapsedMeasured = false;
    return m_name != nullptr;
}

bool LogEntry2::setKindText(Kind kind, const char* text) {
    if (!isValidEntry()) return false;
    dropContent();
    delete m_children;
    m_children = nullptr;
    m_kind = kind;
    m_text = lvStrDup(text ? text : "");
    return m_text != nullptr;
}

bool LogEntry2::SetMessage(const char* name, const char* value) {
    if (!isValidEntry()) return false;
    dropContent();
    delete m_children;
    m_children = nullptr;
    m_kind = kData;
    if (!name) name = "";
    if (!value) value = "";
    const size_t nameBytes = strlen(name) + 1;
    const size_t valueBytes = strlen(value) + 1;
    m_name = new (std::nothrow) char[nameBytes + valueBytes];
    if (!m_name) return false;
    memcpy(m_name, name, nameBytes);
    m_text = m_name + nameBytes;
    memcpy(m_text, value, valueBytes);
    return true;
}

bool LogEntry2::allowMoreSubEntries() const {
    return isValidEntry() && m_children && m_children->getSize() < kMaxChildren;
}

bool LogEntry2::appendLogEntry(LogEntry2* child) {
    if (!child || !child->isValidEntry() || child->isPlaced() || !allowMoreSubEntries()) return false;
    if (!m_children->appendObject(child)) return false;
    child->markPlaced();
    return true;
}

uint32_t LogEntry2::computeElapsed() {
    if (!isValidEntry() || m_elapsedMeasured) return m_elapsedMeasured ? m_timer : 0;
    if (m_timer == 0) return 0;
    // An unsigned difference stays right across the 32-bit wrap.
    m_timer = Psdk::getTickCount() - m_timer;
    m_elapsedMeasured = true;
    return m_timer;
}

int LogEntry2::get_NumChildren() const { return (isValidEntry() && m_children) ? m_children->getSize() : 0; }

void LogEntry2::CheckDeleteEmptyContext() {
    const int n = get_NumChildren();
    if (n == 0) return;
    LogEntry2* last = childAt(n - 1);
    if (!last || !last->IsContext() || last->get_NumChildren() != 0) return;
    m_children->removeAt(n - 1);
    delete last;
}

void LogEntry2::clearLogEntries() {
    if (!isValidEntry() || !m_children) return;
    for (int i = m_children->getSize() - 1; i >= 0; --i) {
        LogEntry2* child = static_cast<LogEntry2*>(m_children->removeAt(i));
        if (!child) continue;
        child->m_placement = 'o';
        delete child;
    }
}

// ---- renderers ------------------------------------------------------------

void LogEntry2::GetText(StringBuffer& out, int depth) const {
    if (!isValidEntry()) return;
    switch (m_kind) {
        case kContext: {
            if (!m_name || !m_children) return;
            appendIndent(out, depth);
            out.append(m_name);
            if (shownMilliseconds()) {
                out.appendChar('(');
                out.append(shownMilliseconds());
                out.append("ms)");
            }
            out.appendChar(':');
            appendCrLf(out);
            for (int i = 0; i < m_children->getSize(); ++i) {
                if (const LogEntry2* child = childAt(i)) child->GetText(out, depth + 1);
            }
            appendIndent(out, depth);
            out.appendChar2('-', '-');
            out.append(m_name);
            appendCrLf(out);
            return;
        }
        case kData:
            if (!m_name || !m_text) return;
            appendIndent(out, depth);
            out.append(m_name);
            out.appendChar2(':', ' ');
            out.append(m_text);
            appendCrLf(out);
            return;
        default:
            if (!m_text) return;
            appendIndent(out, depth);
            out.append(m_text);
            appendCrLf(out);
            return;
    }
}

void LogEntry2::GetXml(StringBuffer& out, int depth) const {
    if (!isValidEntry()) return;
    switch (m_kind) {
        case kContext: {
            if (!m_name || !m_children) return;
            appendIndent(out, depth);
            out.appendChar('<');
            LogXmlWriter::appendName(out, m_name);
            if (shownMilliseconds()) {
                out.append(" ms=\"");
                out.append(shownMilliseconds());
                out.appendChar('"');
            }
            out.appendChar('>');
            appendCrLf(out);
            for (int i = 0; i < m_children->getSize(); ++i) {
                if (const LogEntry2* child = childAt(i)) child->GetXml(out, depth + 1);
            }
            appendIndent(out, depth);
            out.appendChar2('<', '/');
            LogXmlWriter::appendName(out, m_name);
            out.appendChar('>');
            appendCrLf(out);
            return;
        }
        case kData:
            if (!m_name || !m_text) return;
            appendIndent(out, depth);
            out.appendChar('<');
            LogXmlWriter::appendName(out, m_name);
            out.appendChar('>');
            LogXmlWriter::appendText(out, m_text);
            out.appendChar2('<', '/');
            LogXmlWriter::appendName(out, m_name);
            out.appendChar('>');
            appendCrLf(out);
            return;
        case kXml:
            if (!m_text) return;
            appendIndent(out, depth);
            // A fragment goes in as markup only when it cannot break the
            // document; otherwise it is kept as text.
            if (LogXmlWriter::isWellFormedContent(m_text))
                out.append(m_text);
            else
                LogXmlWriter::appendText(out, m_text);
            appendCrLf(out);
            return;
        default: {
            if (!m_text) return;
            const char* tag = m_kind == kError ? "error" : "info";
            appendIndent(out, depth);
            out.append3("<", tag, ">");
            LogXmlWriter::appendText(out, m_text);
            out.append3("</", tag, ">");
            appendCrLf(out);
            return;
        }
    }
}

void LogEntry2::GetHtml(StringBuffer& out) const {
    if (!isValidEntry()) return;
    switch (m_kind) {
        case kContext:
            if (!m_name || !m_children) return;
            out.append(m_name);
            if (shownMilliseconds()) {
                out.appendChar('(');
                out.append(shownMilliseconds());
                out.append("ms)");
            }
            out.append(":<blockquote>");
            appendCrLf(out);
            for (int i = 0; i < m_children->getSize(); ++i) {
                if (const LogEntry2* child = childAt(i)) child->GetHtml(out);
            }
            out.append("</blockquote>");
            appendCrLf(out);
            return;
        case kData:
            if (!m_name || !m_text) return;
            out.append(m_name);
            out.appendChar2(':', ' ');
            appendHtmlEscaped(out, m_text);
            out.append("<br>");
            appendCrLf(out);
            return;
        default:
            if (!m_text) return;
            appendHtmlEscaped(out, m_text);
            out.append("<br>");
            appendCrLf(out);
            return;
    }
}
