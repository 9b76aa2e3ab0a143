// The response to one IMAP command as the engine collected it, and the
// questions asked of it: the tagged status, untagged NO, flags, SEARCH/SORT
// numbers and FETCH UIDs. Also the tokenisers of IMAP response syntax that
// the body-structure parser builds on.
//
// Each element of the line list is one whole response: its line and, for a
// response with counted literals, the literals' bytes and the lines after
// them. Literal data therefore never stand as elements of their own, and no
// text inside a literal can pose as a tagged or untagged line.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"

class ExtIntArray;
class ImapMsgSummary;
class LogBase;

// The flag names of one message, in the order added, compared without
// regard to ASCII case.
class ImapFlags {
public:
    ImapFlags() { m_names.setOwnsObjects(true); }
    virtual ~ImapFlags() {}
    ImapFlags(const ImapFlags&) = delete;
    ImapFlags& operator=(const ImapFlags&) = delete;

    void clearImapFlags() { m_names.removeAllSbs(); }
    void setFlag(const char* name);
    void clearFlag(const char* name);
    // Replaces the names with the pieces of text split at each space; every
    // piece counts, so doubled spaces give empty names.
    void setFlags(const char* text);
    bool isFlagSet(const char* name) const;
    // Appends the names separated by single spaces.
    void getAllFlags(StringBuffer& out) const;
    int numFlags() const { return m_names.getSize(); }

private:
    int find(const char* name) const;
    ExtPtrArraySb m_names;
};

class ImapResultSet {
public:
    ImapResultSet() { m_lines.setOwnsObjects(true); }
    virtual ~ImapResultSet() {}
    ImapResultSet(const ImapResultSet&) = delete;
    ImapResultSet& operator=(const ImapResultSet&) = delete;

    void setCommand(const char* word) { m_command.setString(word); }
    void setTag(const char* tag) { m_tag.setString(tag); }
    const StringBuffer& command() const { return m_command; }
    const StringBuffer& tag() const { return m_tag; }
    ExtPtrArraySb& getArray2() { return m_lines; }
    const ExtPtrArraySb& lines() const { return m_lines; }
    void toStringBuffer(StringBuffer& out) const;

    // The next element at or after index that begins with the tag; index
    // moves past it (-1 at the end).
    const StringBuffer* getStatusLine(int& index, LogBase& log) const;
    bool isOK(bool logTaggedLines, LogBase& log) const;
    bool hasUntaggedNO() const;

    // The text inside the FLAGS list of the first untagged FETCH response
    // that has one; false for another command or when there is none.
    bool getFlagsStr(StringBuffer& out) const;
    // The first "FLAGS (" ... ")" of any text.
    static bool getFlagsStrFromRaw(const char* text, StringBuffer& out);
    bool getFlags(ImapFlags& flags) const;

    // Numbers of the untagged SEARCH or SORT data (command SEARCH or SORT).
    void getSearchMessageSet(std::vector<uint32_t>& out, LogBase& log) const;
    // The UID item of each untagged FETCH response.
    void getFetchUidsMessageSet(std::vector<uint32_t>& out) const;
    // The space-separated numbers at the start of text, up to the first that
    // is not a number from 1 to 4294967295.
    static void parseInts(const char* text, std::vector<uint32_t>& out);

    // ---- tokenisers: each returns the position after what it consumed, or
    // null for text not of the expected form ----
    static const char* captureString(const char* p, StringBuffer& out);
    static const char* captureQuotedString(const char* p, StringBuffer& out);
    static const char* captureLiteral(const char* p, StringBuffer& out);
    // A body parameter list of quoted keys and values; pairs are StringPair.
    static const char* captureParenList(const char* p, ExtPtrArray& pairs, LogBase& log);
    // Skips one value of a FETCH attribute list (atom, number, quoted
    // string, literal or parenthesised list, nested); null when malformed.
    static const char* skipValue(const char* p, const char* end);

    // Calls f(name, nameLen, value, valueEnd) for each item of the attribute
    // list of an untagged FETCH response element; false when the element is
    // not one.
    template <class F>
    static bool forEachFetchItem(const StringBuffer& element, F f);

    // ---- message summaries (ImapBodyStructure.cpp) ----
    // Fills one summary from a FETCH response of the given items.
    bool parseSummary(ImapMsgSummary& summary, const char* fetchItems, LogBase& log) const;
    // Appends one summary per message of the response; false only when
    // memory is short.
    bool parseMultipleSummaries(ExtPtrArray& summaries, LogBase& log) const;
    // One body of a BODYSTRUCTURE at path (its section number): its parts go
    // into the summary and the body's own part into siblings.
    static const char* parseBodyStructure(const char* p, ExtIntArray& path, int depth, ImapMsgSummary& summary,
                                          ExtPtrArray& siblings, LogBase& log);
    static const char* discardEnvelope(const char* p, LogBase& log, bool logFields);
    static const char* discardAddressStructList(const char* p, LogBase& log, bool logFields);
    static const char* discardAddressStruct(const char* p, LogBase& log, bool logFields);
    // Position of the closing parenthesis after the extension data.
    static const char* discardExtensionData(const char* p, LogBase& log, bool logFields);
    static const char* captureDisposition(const char* p, StringBuffer& type, ExtPtrArray& params, LogBase& log);
    static bool extractFilename(const ExtPtrArray& dispositionParams, const ExtPtrArray& typeParams,
                                StringBuffer& filename, StringBuffer& exactFilename, LogBase& log);

private:
    ExtPtrArraySb m_lines;
    StringBuffer m_command;
    StringBuffer m_tag;
};

namespace imapsyntax {
inline bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The attribute list of "* N FETCH (": the position after the "(" , or null.
const char* fetchListStart(const char* p, const char* end);
}  // namespace imapsyntax

template <class F>
bool ImapResultSet::forEachFetchItem(const StringBuffer& element, F f) {
    const char* p = element.getString();
    const char* end = p + element.getSize();
    p = imapsyntax::fetchListStart(p, end);
    if (!p) return false;
    for (;;) {
        while (p < end && *p == ' ') ++p;
        if (p >= end || *p == ')') return true;
        const char* name = p;
        // A name such as BODY[HEADER.FIELDS (FROM)] keeps its brackets.
        int depth = 0;
        while (p < end && (depth || (*p != ' ' && *p != ')'))) {
            if (*p == '[') ++depth;
            if (*p == ']' && depth) --depth;
            ++p;
        }
        const unsigned nameLen = unsigned(p - name);
        while (p < end && *p == ' ') ++p;
        const char* value = p;
        p = skipValue(p, end);
        if (!p) return true;
        f(name, nameLen, value, p);
    }
}
