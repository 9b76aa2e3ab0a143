/*
 * Builds a tree of LogEntry2 nodes and tracks the open path through it in m_stack. Opening a
 * context adds a child to the current node and pushes it; closing pops it but leaves the node in
 * the tree. The logging methods add leaves to whatever is on top, and rendering starts at the
 * root. Only the root is ever deleted directly once it is in place, since the nodes below belong
 * to their parents.
 */
#include "platform/lvErrorLog.h"

#include <new>

#include "core/StringBuffer.h"
#include "platform/LogEntry2.h"
#include "platform/Psdk.h"

_lvErrorLog* _lvErrorLog::createNewObject(const char* rootName) {
    _lvErrorLog* log = new (std::nothrow) _lvErrorLog();
    if (log && !log->makeRoot(rootName)) {
        delete log;
        return nullptr;
    }
    return log;
}

_lvErrorLog::~_lvErrorLog() {
    // The stack holds the only pointer to the root, so it must be fetched before the stack is
    // emptied.
    LogEntry2* r = root();
    m_stack.removeAll();
    delete r;
}

bool _lvErrorLog::makeRoot(const char* rootName) {
    LogEntry2* r = LogEntry2::createNewObject();
    // Joining the stack comes last, so on failure the node has no other holder and is deleted
    // here.
    if (!r || !r->OpenContext(rootName, false) || !m_stack.appendObject(r)) {
        delete r;
        return false;
    }
    r->markPlaced();
    return true;
}

LogEntry2* _lvErrorLog::root() const { return static_cast<LogEntry2*>(m_stack.elementAt(0)); }

LogEntry2* _lvErrorLog::current() const { return static_cast<LogEntry2*>(m_stack.lastElement()); }

bool _lvErrorLog::ClearLog(const char* rootName) {
    LogEntry2* r = root();
    m_stack.removeAll();
    delete r;
    m_refusedOpens = 0;
    return makeRoot(rootName);
}

bool _lvErrorLog::OpenContext(const char* name, bool timed) {
    LogEntry2* ctx = current();
    bool opened = false;
    // The size counts the root. At 200 the root and 199 contexts are open and one more is allowed;
    // at 201 the open is refused.
    if (ctx && m_stack.getSize() <= kMaxDepth && ctx->allowMoreSubEntries()) {
        LogEntry2* child = LogEntry2::createNewObject();
        if (child && child->OpenContext(name, timed) && ctx->appendLogEntry(child)) {
            opened = m_stack.appendObject(child);
            // A context that cannot be made current must not stay behind
            // with the next entries going to its parent.
            if (!opened) ctx->CheckDeleteEmptyContext();
        } else {
            delete child;
        }
    }
    if (!opened) ++m_refusedOpens;
    return opened;
}

uint32_t _lvErrorLog::CloseContext(bool timed) {
    // Refused opens are paid off first. If A opens and B inside it is refused, the first close
    // only lowers the count and the second closes A.
    if (m_refusedOpens > 0) {
        --m_refusedOpens;
        return 0;
    }
    if (m_stack.getSize() <= 1) return 0;
    LogEntry2* closing = static_cast<LogEntry2*>(m_stack.pop());
    // The time must be read before the check below, which can delete the closing node.
    const uint32_t elapsed = (timed && closing) ? closing->computeElapsed() : 0;
    // An empty context vanishes unless it sits directly under the root.
    if (m_stack.getSize() > 1) current()->CheckDeleteEmptyContext();
    return elapsed;
}

bool _lvErrorLog::LogError(const char* text) {
    return record([text](LogEntry2& e) { return e.SetError(text); });
}

bool _lvErrorLog::LogInfo(const char* text) {
    return record([text](LogEntry2& e) { return e.SetInfo(text); });
}

bool _lvErrorLog::LogXml(const char* xml) {
    return record([xml](LogEntry2& e) { return e.SetXml(xml); });
}

bool _lvErrorLog::LogData(const char* name, const char* value) {
    return record([name, value](LogEntry2& e) { return e.SetMessage(name, value); });
}

void _lvErrorLog::GetText(StringBuffer& out) const {
    if (LogEntry2* r = root()) r->GetText(out, 0);
}

void _lvErrorLog::GetXml(StringBuffer& out) const {
    if (LogEntry2* r = root()) r->GetXml(out, 0);
}

void _lvErrorLog::GetHtml(StringBuffer& out) const {
    if (LogEntry2* r = root()) r->GetHtml(out);
}

bool _lvErrorLog::validateErrorLog() const {
    bool ok = true;
    for (int i = 0; i < m_stack.getSize(); ++i) {
        const LogEntry2* e = static_cast<const LogEntry2*>(m_stack.elementAt(i));
        // isValidEntry reports a bad node itself.
        if (!e || !e->isValidEntry() || !e->IsContext()) ok = false;
    }
    return ok;
}
