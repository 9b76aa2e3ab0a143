/*
 * Offers a list of strings, addressed by index, that can be filled from text, builders, files or
 * hash map keys and then searched, sorted, joined or saved. The strings live in m_table, which
 * does the actual work; the methods here take the object's lock, check or adapt the arguments and
 * set up logging. Indexes arrive signed and are checked or clamped before they reach the table,
 * whose reads by index take unsigned values.
 */
#include "util/ClsStringTable.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "core/LogBase.h"
#include "text/lvStringTableFile.h"
#include "util/ClsStringBuilder.h"

ClsStringTable::ClsStringTable() {}

// Gives null when memory runs out, so the result has to be tested before use.
ClsStringTable* ClsStringTable::createNewCls() { return new (std::nothrow) ClsStringTable(); }

ClsStringTable::~ClsStringTable() {}

bool ClsStringTable::_toString(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer text;
    LogNull quiet;
    return m_table.saveStToSbUtf8(text, true, quiet) && out.setFromUtf8(text.getString());
}

bool ClsStringTable::Append(XString& str) {
    CritSecExitor cs(this);
    return m_table.appendStrToTable(true, str.getUtf8());
}

bool ClsStringTable::AppendFromSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendFromSb");
    return m_table.appendStFromUtf8(sb.m_str.getUtf8(), m_log);
}

// A maxLineLen of 81 gives the engine a limit of 80 bytes. The check has to precede the cast,
// since 0 would wrap around to a limit of 4294967295.
bool ClsStringTable::AppendFromFile(int maxLineLen, XString& charset, XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendFromFile");
    // A piece holds at most maxLineLen - 1 bytes, so a limit below 2 could
    // never make progress through the file.
    if (maxLineLen < 2) {
        m_log.LogError("maxLineLen must be at least 2.");
        m_log.LogDataLong("maxLineLen", maxLineLen);
        return false;
    }
    // The engine's limit counts the bytes of one piece.
    return appendStFromFile(m_table, static_cast<unsigned>(maxLineLen) - 1, charset.getUtf8(), path, m_log);
}

bool ClsStringTable::SplitAndAppend(XString& text, XString& delimiter, bool exceptDoubleQuoted, bool exceptEscaped) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SplitAndAppend");
    // Only the first byte of the ANSI form counts: a delimiter of ";," splits at semicolons alone.
    const char delim = delimiter.getAnsi()[0];
    return m_table.splitToTable(text.getUtf8(), delim, exceptDoubleQuoted, exceptEscaped);
}

bool ClsStringTable::StringAt(int index, XString& out) {
    CritSecExitor cs(this);
    // The cast below would turn -1 into 4294967295, so negative indexes are stopped here.
    if (index < 0) return false;
    StringBuffer s;
    return m_table.getStringUtf8(static_cast<unsigned>(index), s) && out.appendUtf8(s.getString());
}

int ClsStringTable::IntAt(int index) {
    CritSecExitor cs(this);
    StringBuffer s;
    // The -1 for a missing entry looks the same as a stored "-1"; callers that must tell them
    // apart need StringAt.
    if (index < 0 || !m_table.getStringUtf8(static_cast<unsigned>(index), s)) return -1;
    return s.intValue();
}

bool ClsStringTable::GetStrings(int startIndex, int count, bool crlf, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetStrings");
    out.clear();
    // A start outside the table gives no strings; a negative count reads to
    // the end, as 0 does.
    StringBuffer text;
    // A negative start succeeds with out left empty, because the test ends before the table is
    // consulted. False comes only from a failed join or a failed copy into out.
    const bool ok =
        startIndex < 0 || (m_table.saveStToSbUtf8_2(text, static_cast<unsigned>(startIndex),
                                                    count < 0 ? 0u : static_cast<unsigned>(count), crlf, m_log) &&
                           out.setFromUtf8(text.getString()));
    logSuccessFailure(ok);
    return ok;
}

int ClsStringTable::FindSubstring(int startIndex, XString& substr, bool caseSensitive) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindSubstring");
    // A negative start is treated as 0, so the search then begins at the first string.
    return m_table.findSubstring2(startIndex < 0 ? 0 : startIndex, substr.getUtf8(), caseSensitive, m_log);
}

bool ClsStringTable::Sort(bool ascending, bool caseSensitive) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Sort");
    // Sorting moves the strings, so indexes obtained earlier, for instance from FindSubstring, no
    // longer point to the same text.
    m_table.sortStringTable(ascending, caseSensitive);
    return true;
}

bool ClsStringTable::SaveToFile(XString& charset, bool bomFlag, XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SaveToFile");
    return saveStToFile(m_table, charset.getUtf8(), bomFlag, path, m_log);
}

void ClsStringTable::Clear() {
    CritSecExitor cs(this);
    m_table.clearStringTable();
}

bool ClsStringTable::appendUtf8(const char* text, LogBase&) {
    CritSecExitor cs(this);
    // A null pointer is passed on as an empty string rather than refused.
    return m_table.appendStrToTable(true, text ? text : "");
}

bool ClsStringTable::appendHashMapKeys(const _lvHashMap& map, LogBase& log) {
    // The lock covers this table only; the caller must keep the map unchanged during the call.
    // Messages go to the caller's log, not to m_log.
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "appendHashMapKeys");
    return map.keysToStringTable(m_table, log);
}
