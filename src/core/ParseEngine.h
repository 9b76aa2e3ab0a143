// A cursor over the scanner's own copy of a text, with the skip, seek and
// capture steps that the library's parsers share. Captures append to the
// caller's buffer and leave the cursor on the delimiter that stopped them
// (not consumed); every step stops at the end of the text, which is its
// first NUL byte. Searches named seek* ignore ASCII letter case unless they
// say Exact.
//
// m_idx is the cursor and m_pText the start of the text; callers may read
// both and set the cursor. A caller that edits the text through getBuffer
// must reload it or only shorten it.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class DataBuffer;
class LogBase;

class ParseEngine {
public:
    ParseEngine();
    explicit ParseEngine(const char* text);
    explicit ParseEngine(const DataBuffer& bytes);
    virtual ~ParseEngine() {}
    ParseEngine(const ParseEngine&) = delete;
    ParseEngine& operator=(const ParseEngine&) = delete;

    // ---- Loading (cursor 0) and appending (cursor kept) ----
    void setString(const char* text);
    void setStringSb(const StringBuffer& sb);
    // False for a null text or no bytes, or when memory runs out.
    bool peAppend(const char* text);
    bool appendN(const char* bytes, unsigned n);
    StringBuffer& getBuffer() { return m_text; }

    // Removes every c from the cursor to the end.
    void eliminateChar(char c);

    // ---- Single characters ----
    bool atEnd() const { return m_pText[m_idx] == '\0'; }
    // The character at the cursor, moving past it; 0 at the end.
    char consumeOneChar();
    bool captureChar(StringBuffer& out);

    // ---- Skipping ----
    void skipChars(const char* set);
    // The number of c skipped.
    unsigned skipUntilNotChar(char c);
    void skipUntilNotChar4(char a, char b, char c, char d);
    void skipUntil(const char* set);
    void skipUntilChar(char c);
    // To the next c (true, also at the end) unless stop comes first (false).
    bool skipUntilChar2(char c, char stop);
    // To the ')' that closes a parenthesis opened before the cursor; false at
    // the end.
    bool skipUntilCloseParen();
    // Without moving: whether c comes before the end and before any
    // character of stopSet.
    bool lookaheadForChar(char c, const char* stopSet) const;

    // ---- Seeking (false, cursor unchanged, when absent) ----
    bool seek(const char* text);
    bool seekAndSkip(const char* text);
    bool seekAndSkipExact(const char* text);
    // Appends everything through the occurrence; cursor after it.
    bool seekAndCopy(const char* text, StringBuffer& out);

    // ---- Capturing ----
    // Up to the next character of set; the number of bytes appended.
    unsigned captureToNext(const char* set, StringBuffer& out);
    // The same with exactly the first 7, 5, 4 or 2 characters of chars.
    bool captureToNext7(const char* chars, StringBuffer& out);
    bool captureToNext5(const char* chars, StringBuffer& out);
    bool captureToNext4(const char* chars, StringBuffer& out);
    bool captureToNext2(const char* chars, StringBuffer& out);
    bool captureToNextChar(char c, StringBuffer& out);
    // Up to the next character of set that does not directly follow a
    // backslash.
    bool captureToNextSkipBackslash(const char* set, StringBuffer& out);
    // Up to the next c; a backslash makes the character after it ordinary
    // (both are copied).
    bool captureToNextUnescapedChar(char c, StringBuffer& out);
    // Up to the next c outside single or double quotes; when there is none,
    // as captureToNextChar from the same start.
    bool captureToNextUnquotedChar(char c, StringBuffer& out);
    // As captureToNextUnquotedChar, but quotes inside ISO-2022-JP two-byte
    // runs (ESC $ B to ESC ( B) are not tracked, and a quote right after a
    // closing quote opens nothing.
    bool captureToEndOfHtmlTag(char c, StringBuffer& out);
    // A run of decimal digits at the cursor (no sign); out is 0 and the
    // result false when there is no digit. Values wrap at 32 bits.
    bool captureInteger(int& out);
    bool captureUint32_t(unsigned& out);
    // Copies through the close that brings depth to 0 (each close lowers it,
    // each open raises it, close tested first); cursor after it. False when
    // the text ends first (all of it copied). Depth 0: nothing, true.
    bool seekAndCopyToClosing(char open, char close, int depth, StringBuffer& out);

    uint32_t m_idx;
    const char* m_pText;

private:
    const char* cursor() const { return m_pText + m_idx; }
    void moveTo(const char* p) { m_idx = static_cast<uint32_t>(p - m_pText); }
    void reload() { m_pText = m_text.getString(); }
    // Appends from the cursor up to p and moves the cursor there.
    bool captureUpTo(const char* p, StringBuffer& out);
    // The quote-tracking scan of the two unquoted captures; null when the
    // text ends without an unquoted c.
    const char* findUnquoted(char c, bool htmlTag) const;

    StringBuffer m_text;
};
