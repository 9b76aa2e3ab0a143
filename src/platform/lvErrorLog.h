// The log tree of one component and its stack of open contexts. Element 0 of
// the stack is the root context, which owns the whole tree; the last element
// is the context that new entries go into.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "platform/LogEntry2.h"

class StringBuffer;

class _lvErrorLog : public LumvekObject {
public:
    // Deeper nesting is refused like a full context: the tree, and the
    // recursion that renders and deletes it, stay bounded, and the XML form
    // stays within the nesting XML parsers accept by default (256).
    static constexpr int kMaxDepth = 200;

    // A tree whose root is an untimed context named rootName; null when
    // memory runs out.
    static _lvErrorLog* createNewObject(const char* rootName);
    ~_lvErrorLog() override;
    _lvErrorLog(const _lvErrorLog&) = delete;
    _lvErrorLog& operator=(const _lvErrorLog&) = delete;

    // Deletes the tree and starts a new root.
    bool ClearLog(const char* rootName);
    // Opens a child context of the current one and makes it current. An open
    // refused (full context, depth limit, no memory) is counted, and the
    // close that matches it closes nothing.
    bool OpenContext(const char* name, bool timed);
    // Closes the current context (never the root); answers the measured
    // milliseconds, or 0.
    uint32_t CloseContext(bool timed);

    // Entries go into the current context; dropped silently when it is full.
    bool LogError(const char* text);
    bool LogInfo(const char* text);
    bool LogXml(const char* xml);
    bool LogData(const char* name, const char* value);

    // Render from the root (lines end in CR LF).
    void GetText(StringBuffer& out) const;
    void GetXml(StringBuffer& out) const;
    void GetHtml(StringBuffer& out) const;

    // Checks the marks of every open context; false when one is bad.
    bool validateErrorLog() const;

private:
    _lvErrorLog() : m_refusedOpens(0) {}
    bool makeRoot(const char* rootName);
    LogEntry2* root() const;
    LogEntry2* current() const;
    // Makes a node, lets setup fill it and adds it to the current context;
    // nothing is made when that context is full.
    template <class Setup>
    bool record(Setup setup) {
        LogEntry2* ctx = current();
        if (!ctx || !ctx->allowMoreSubEntries()) return false;
        LogEntry2* e = LogEntry2::createNewObject();
        if (e && setup(*e) && ctx->appendLogEntry(e)) return true;
        delete e;
        return false;
    }

    ExtPtrArray m_stack;  // holds, does not own
    int m_refusedOpens;
};
