// One node of a component's log tree: a named context holding further
// nodes, or an error, informational line, XML fragment or name/value entry.
// The tree renders itself as indented text, XML and HTML.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"

class ExtPtrArray;
class StringBuffer;

class LogEntry2 : public LumvekObject {
public:
    static constexpr int kMaxChildren = 10000;
    enum Kind : char { kContext = 'C', kError = 'E', kInfo = 'I', kXml = 'X', kData = 'T' };

    static LogEntry2* createNewObject();
    ~LogEntry2() override;
    LogEntry2(const LogEntry2&) = delete;
    LogEntry2& operator=(const LogEntry2&) = delete;

    // Turns the node into an empty context; a timed one remembers the tick
    // count. False when memory runs out.
    bool OpenContext(const char* name, bool timed);
    // Turn the node into the other kinds, dropping the name and text it had.
    bool SetError(const char* text) { return setKindText(kError, text); }
    bool SetInfo(const char* text) { return setKindText(kInfo, text); }
    bool SetXml(const char* xml) { return setKindText(kXml, xml); }
    bool SetMessage(const char* name, const char* value);

    // Adds a free node as the last child of this context and marks it placed;
    // refuses a null node, a placed one and a context already full.
    bool appendLogEntry(LogEntry2* child);
    bool allowMoreSubEntries() const;
    // Replaces the timer of a timed context by the milliseconds since it
    // opened and answers them; 0 for an untimed context.
    uint32_t computeElapsed();
    // Deletes the last child when it is a context without children.
    void CheckDeleteEmptyContext();
    bool IsContext() const { return isValidEntry() && m_kind == kContext; }
    int get_NumChildren() const;
    // Frees and deletes every child.
    void clearLogEntries();
    bool isPlaced() const { return m_placement == 's'; }
    void markPlaced() { m_placement = 's'; }

    // Renderers; lines end in CR LF.
    void GetText(StringBuffer& out, int depth) const;
    void GetXml(StringBuffer& out, int depth) const;
    void GetHtml(StringBuffer& out) const;

    bool isValidEntry() const;

private:
    LogEntry2();
    bool setKindText(Kind kind, const char* text);
    void dropContent();
    LogEntry2* childAt(int i) const;
    unsigned shownMilliseconds() const { return m_elapsedMeasured ? m_timer : 0; }

    ExtPtrArray* m_children;  // contexts only; owns the children
    uint32_t m_timer;
    bool m_elapsedMeasured;
    char m_placement;  // 's' placed, 'o' free
    char m_validMark;  // 'i' while alive
    char m_kind;
    // Exact-size copies: a log of many thousand lines keeps no spare room.
    char* m_name;
    char* m_text;
};
