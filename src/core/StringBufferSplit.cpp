// StringBuffer splitting, delimited fields, text around markers and
// substring replacement.
//
// Delimited text follows two conventions that callers switch on separately:
// double quotes toggle an in-quotes state in which delimiters are ordinary,
// and a backslash makes the next byte ordinary (neither quote nor delimiter).

#include "core/StringBuffer.h"

#include "core/ExtPtrArray.h"
#include "core/lvStr.h"
#include "core/lvMemSearch.h"

namespace {

// Cuts a text into parts, reads and edits its delimited fields, and replaces or removes pieces
// found by marker, pattern or whole word. The split methods share one scanning loop that takes the
// delimiter test as a parameter, while the field methods first ask locateField for a byte range
// and then copy or replace that range. Edits that can lengthen the text at many places build a
// second buffer and take it over at the end, so a failure before that leaves the text as it was;
// edits that only shorten it compact in place. Pattern searches work on C strings and stop at a
// zero byte, whereas the delimiter scans run to the stored length.
constexpr unsigned kMaxFieldIndex = 10000000;
// Lower than the limit for reading, because setting a field that does not exist appends a
// delimiter for each missing one, so the index decides how much memory is used.
constexpr unsigned kMaxSetFieldIndex = 1000000;
// Sizes a flag array that changeDelimiter keeps on the stack, and also the extra room it reserves
// for quotes.
constexpr unsigned kMaxNotedFields = 1000;

inline bool isWhitespace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A set of bytes as a lookup table.
struct ByteSet {
    bool has[256] = {};
    // A null or empty set matches nothing. The zero byte ends the set and so can never be a
    // member.
    explicit ByteSet(const char* set) {
        if (set)
            for (const unsigned char* p = (const unsigned char*)set; *p; ++p) has[*p] = true;
    }
    // The cast matters where char is signed: a byte of 0x80 or more would otherwise give a
    // negative index.
    bool operator()(char c) const { return has[(unsigned char)c]; }
};

const char* findText(const char* text, const char* pattern, bool caseSensitive) {
    return caseSensitive ? StringBuffer::findCString(text, pattern) : stristr(text, pattern);
}

// Last (rightmost) occurrence of a non-empty pattern in a C string.
const char* findLastText(const char* text, const char* pattern) {
    const char* last = strstr(text, pattern);
    if (!last) return nullptr;
    while (const char* next = strstr(last + 1, pattern)) last = next;
    return last;
}

// A new part holding n bytes, sized exactly, appended to the array.
bool addPart(ExtPtrArray& parts, const char* p, unsigned n) {
    StringBuffer* part = StringBuffer::createNewSB(0u);
    if (!part) return false;
    if (!part->appendN(p, n) || !parts.appendPtr(part)) {
        delete part;
        return false;
    }
    // The larger growth step is set only after the fill, so that the first allocation stays exact
    // and later appends by a caller still grow in useful steps.
    part->setExtendSize(StringBuffer::kDefaultGrowBy);
    return true;
}

bool isWordByte(char c, bool cidChars) {
    return cidChars ? StringBuffer::isCidChar(c) : StringBuffer::isAlphaNumeric(0, c);
}

// First whole-word occurrence of word at or after from; textStart is where
// the text really begins, so that the byte before from is still examined.
const char* findWord(const char* textStart, const char* from, const char* word, bool caseSensitive, bool cidChars) {
    const size_t n = strlen(word);
    // A rejected match moves the search on by one byte only. Looking for "cat" in "concat cat",
    // the match at 3 fails because 'n' stands before it, and the one at 7 is returned.
    for (const char* p = findText(from, word, caseSensitive); p; p = findText(p + 1, word, caseSensitive)) {
        const bool startOk = p == textStart || !isWordByte(p[-1], cidChars);
        const bool endOk = p[n] == '\0' || !isWordByte(p[n], cidChars);
        if (startOk && endOk) return p;
    }
    return nullptr;
}

// Windows-1252 0x80..0x9F as Unicode; the five undefined codes map to the
// C1 control of the same number.
const uint16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// ---- splitting ---------------------------------------------------------

// delimAt(s, i, len) gives the length of a delimiter at i (0 for none).
// With maxParts of 2 or more, once the array holds maxParts - 1 elements the
// rest of the text becomes the last part unsplit.
template <class Delim>
bool StringBuffer::splitCore(ExtPtrArraySb& parts, Delim delimAt, bool quoteAware, bool escapeAware,
                             int maxParts) const {
    // Parts are sized exactly when made, so none needs shrinking afterwards.
    if (m_length == 0) return true;
    const char* s = m_str;
    const unsigned len = m_length;
    unsigned start = 0;
    bool inQuotes = false;
    unsigned i = 0;
    // A part is the raw text between delimiters, with quotes and backslashes left in it. "a,b,"
    // gives "a", "b" and an empty last part, because the text after the final delimiter is added
    // even when nothing is there.
    while (i < len) {
        const char c = s[i];
        // The escaped byte is skipped unseen. A backslash at the very end takes i past len, which
        // ends the loop while start stays within the text.
        if (escapeAware && c == '\\') {
            i += 2;
            continue;
        }
        if (quoteAware && c == '"') {
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        const unsigned d = inQuotes ? 0 : delimAt(s, i, len);
        if (d == 0) {
            ++i;
            continue;
        }
        if (!addPart(parts, s + start, i - start)) return false;
        i += d;
        start = i;
        // The size of the array is compared, not the parts made here, so elements already in it
        // count towards the limit. With an empty array and maxParts 2, "a,b,c" gives "a" and
        // "b,c".
        if (maxParts >= 2 && parts.getSize() + 1 == maxParts) break;
    }
    return addPart(parts, s + start, len - start);
}

bool StringBuffer::split(ExtPtrArraySb& parts, char delim, bool quoteAware, bool escapeAware) const {
    return splitUpToN(parts, 0, delim, quoteAware, escapeAware);
}

bool StringBuffer::splitAndTrim(ExtPtrArraySb& parts, char delim, bool quoteAware, bool escapeAware) const {
    const bool ok = split(parts, delim, quoteAware, escapeAware);
    const int n = parts.getSize();
    // This trims whatever the array holds, including elements that were there before the call, and
    // does so even when the split stopped early.
    for (int i = 0; i < n; ++i) {
        if (StringBuffer* part = parts.sbAt(i)) part->trim2();
    }
    return ok;
}

bool StringBuffer::splitUpToN(ExtPtrArraySb& parts, int maxParts, char delim, bool quoteAware, bool escapeAware) const {
    auto delimAt = [delim](const char* s, unsigned i, unsigned) -> unsigned { return s[i] == delim ? 1 : 0; };
    return splitCore(parts, delimAt, quoteAware, escapeAware, maxParts);
}

namespace {
// CR, LF or the pair CR LF, which counts once.
unsigned lineEndingAt(const char* s, unsigned i, unsigned len) {
    if (s[i] == '\n') return 1;
    if (s[i] != '\r') return 0;
    // The bound is tested before the next byte is read, and a lone CR at the end of the text still
    // counts as one line ending.
    return i + 1 < len && s[i + 1] == '\n' ? 2 : 1;
}
}  // namespace

bool StringBuffer::splitByLineEndings(ExtPtrArraySb& parts, bool quoteAware, bool escapeAware) const {
    return splitCore(parts, lineEndingAt, quoteAware, escapeAware, 0);
}

// With a null or empty delims no byte separates, and a non-empty text comes back whole as one
// part.
bool StringBuffer::split2(ExtPtrArraySb& parts, const char* delims, bool quoteAware, bool escapeAware) const {
    const ByteSet set(delims);
    auto delimAt = [&set](const char* s, unsigned i, unsigned) -> unsigned { return set(s[i]) ? 1 : 0; };
    return splitCore(parts, delimAt, quoteAware, escapeAware, 0);
}

bool StringBuffer::splitIntoLines(ExtPtrArraySb& parts, unsigned) const {
    // Splitting at CR, LF and CR LF taken once is what turning each CR LF
    // into LF and then splitting at CR or LF gives, without the copy.
    return splitCore(parts, lineEndingAt, false, false, 0);
}

// Unlike splitCore this never yields empty parts: boundaries at the start, at the end or next to
// each other are skipped. With "--" the text "--a----b--" gives "a" and "b". An empty boundary is
// refused, since skipping it would never advance.
bool StringBuffer::splitUsingBoundary(const StringBuffer& boundary, ExtPtrArraySb& parts, int maxParts) const {
    const unsigned bl = boundary.m_length;
    if (bl == 0) return false;
    const char* b = boundary.m_str;
    const char* s = m_str;
    const unsigned len = m_length;
    unsigned pos = 0;
    int made = 0;
    for (;;) {
        while (len - pos >= bl && memcmp(s + pos, b, bl) == 0) pos += bl;
        if (pos >= len) break;
        const char* next = static_cast<const char*>(lv_memmem(s + pos, len - pos, b, bl));
        const unsigned end = next ? (unsigned)(next - s) : len;
        if (!addPart(parts, s + pos, end - pos)) return false;
        ++made;
        // Reaching maxParts drops the rest of the text, whereas splitUpToN keeps the rest as its
        // last part.
        if (!next || (maxParts > 0 && made >= maxParts)) break;
        pos = end + bl;
    }
    return true;
}

// Blanks separate tokens and vanish, while a byte from delims also becomes a token of its own: "a
// b;c" with ";" gives "a", "b", ";" and "c". Quotes and backslashes are always honoured here and
// stay in the token text.
bool StringBuffer::tokenize(ExtPtrArray& tokens, const char* delims) const {
    if (m_length == 0) return true;
    const ByteSet isDelim(delims);
    const char* s = m_str;
    const unsigned len = m_length;
    unsigned start = 0;
    unsigned i = 0;
    bool inQuotes = false;
    while (i < len) {
        const char c = s[i];
        if (c == '\\') {
            i += 2;
            continue;
        }
        if (c == '"') {
            inQuotes = !inQuotes;
            ++i;
            continue;
        }
        if (!inQuotes && (isWhitespace(c) || isDelim(c))) {
            // The length test keeps a run of blanks or delimiters from producing empty tokens
            // between them.
            if (i > start && !addPart(tokens, s + start, i - start)) return false;
            if (!isWhitespace(c) && !addPart(tokens, s + i, 1)) return false;
            start = ++i;
            continue;
        }
        ++i;
    }
    if (start > len) start = len;
    return addPart(tokens, s + start, len - start);
}

bool StringBuffer::tokenizeCPP(ExtPtrArray& tokens) const { return tokenize(tokens, "*;(){}&+=[],!~"); }

// Counts only the stretches between separators, so the delimiters that tokenize returns as tokens
// are left out: "a b;c" with ";" counts 3 here, against four tokens there.
unsigned StringBuffer::tokenCount(const char* delims) const {
    const ByteSet isDelim(delims);
    unsigned count = 0;
    bool inToken = false;
    bool inQuotes = false;
    for (unsigned i = 0; i < m_length; ++i) {
        const char c = m_str[i];
        // A backslash or quote is excluded from the separator test, so it opens or continues a
        // token even when delims contains it.
        if (!inQuotes && c != '\\' && c != '"' && (isWhitespace(c) || isDelim(c))) {
            inToken = false;
            continue;
        }
        if (!inToken) ++count;
        inToken = true;
        if (c == '\\') {
            ++i;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        }
    }
    return count;
}

// The count is one more than the number of active delimiters, so "a,,b" has 3 columns and "," has
// 2. An empty text has none, though locateField would find an empty field 0 in it.
unsigned StringBuffer::countColumns(char delim, bool quoteAware, bool escapeAware) const {
    if (m_length == 0) return 0;
    unsigned count = 1;
    bool inQuotes = false;
    for (unsigned i = 0; i < m_length; ++i) {
        const char c = m_str[i];
        if (escapeAware && c == '\\') {
            ++i;
        } else if (quoteAware && c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == delim) {
            ++count;
        }
    }
    return count;
}

// ---- delimited fields --------------------------------------------------

// Finds the raw bytes [start, end) of field n. When it does not exist,
// start receives the number of fields the text has.
bool StringBuffer::locateField(unsigned n, char delim, bool quoteAware, bool escapeAware, unsigned& start,
                               unsigned& end) const {
    unsigned field = 0;
    unsigned fieldStart = 0;
    bool inQuotes = false;
    for (unsigned i = 0; i < m_length; ++i) {
        const char c = m_str[i];
        if (escapeAware && c == '\\') {
            ++i;
        } else if (quoteAware && c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == delim) {
            // The test comes before the increment, because the delimiter at i closes the field
            // numbered so far.
            if (field == n) {
                start = fieldStart;
                end = i;
                return true;
            }
            ++field;
            fieldStart = i + 1;
        }
    }
    // The last field has no delimiter after it and is closed by the end of the text.
    if (field == n) {
        start = fieldStart;
        end = m_length;
        return true;
    }
    // Here start is a count and not a position: field is the index of the last field, so "a,b"
    // reports 2. setNthDelimited relies on this to work out its padding.
    start = field + 1;
    end = m_length;
    return false;
}

// Returns the field with quoting and escapes undone, where split leaves them in. False means that
// the field does not exist or an append failed; an existing empty field gives true and an empty
// out.
bool StringBuffer::getNthDelimited(unsigned n, char delim, bool quoteAware, bool escapeAware, StringBuffer& out) const {
    out.weakClear();
    if (n > kMaxFieldIndex || m_length == 0) return false;
    unsigned start = 0, end = 0;
    if (!locateField(n, delim, quoteAware, escapeAware, start, end)) return false;
    if (&out == this) {
        StringBuffer copy(*this);
        return copy.getNthDelimited(n, delim, quoteAware, escapeAware, out);
    }
    // Append the stretches between the quote and escape characters dropped.
    const char* s = m_str;
    unsigned seg = start;
    bool inQuotes = false;
    for (unsigned i = start; i < end; ++i) {
        const char c = s[i];
        if (escapeAware && c == '\\') {
            if (!out.appendN(s + seg, i - seg)) return false;
            // The escaped byte is taken over as it is and the loop steps past it, so an escaped
            // quote neither toggles the state nor gets dropped.
            seg = i + 1;  // the escaped byte starts the next stretch
            ++i;
        } else if (quoteAware && c == '"') {
            if (!out.appendN(s + seg, i - seg)) return false;
            // For the field "a""b" with its outer quotes, the second quote finds a third after it,
            // so one quote is kept and the state stays inside; the result is a"b without the outer
            // quotes.
            if (inQuotes && i + 1 < end && s[i + 1] == '"') {
                seg = i + 1;  // a doubled quote inside quotes is one quote
                ++i;
            } else {
                inQuotes = !inQuotes;
                seg = i + 1;
            }
        }
    }
    if (seg > end) seg = end;
    return out.appendN(s + seg, end - seg);
}

// Puts value in as raw bytes, without quoting or escaping, so a delimiter inside it splits the
// field for later reads. The old field goes together with its quotes.
bool StringBuffer::setNthDelimited(unsigned n, char delim, bool quoteAware, bool escapeAware,
                                   const StringBuffer& value) {
    if (n > kMaxSetFieldIndex) return false;
    // The text is about to be edited, so it cannot serve as its own source and is copied first.
    if (&value == this) {
        StringBuffer copy(value);
        return setNthDelimited(n, delim, quoteAware, escapeAware, copy);
    }
    if (m_length == 0) {
        if (n == 0 && value.m_length == 0) return appendChar(delim);
        return appendCharN(delim, n) && appendN(value.m_str, value.m_length);
    }
    unsigned start = 0, end = 0;
    if (!locateField(n, delim, quoteAware, escapeAware, start, end)) {
        const unsigned fields = start;
        // Enough delimiters are added to make field n the last one. For "a,b" and n = 4 there are
        // 2 fields, so 4 + 1 - 2 = 3 delimiters follow, and "a,b,,,v" has v at index 4.
        return appendCharN(delim, n + 1 - fields) && appendN(value.m_str, value.m_length);
    }
    return replaceRange(start, end - start, value.m_str, value.m_length);
}

// Makes room for a new empty field n and moves the later ones up by one: "a,b,c" with n = 1
// becomes "a,,b,c". If field n - 1 is missing, just one delimiter is appended, however large n is.
bool StringBuffer::insertNthDelimited(unsigned n, char delim, bool quoteAware, bool escapeAware) {
    if (n > kMaxFieldIndex || m_length == 0) return false;
    if (n == 0) return replaceRange(0, 0, &delim, 1);
    // The n-th delimiter ends field n - 1; without it the text gets one more.
    unsigned start = 0, end = 0;
    if (!locateField(n - 1, delim, quoteAware, escapeAware, start, end)) end = m_length;
    return replaceRange(end, 0, &delim, 1);
}

// One delimiter goes with the field, so the later fields move down by one: removing field 1 from
// "a,b,c" leaves "a,c", and removing field 0 leaves "b,c".
bool StringBuffer::removeNthDelimited(unsigned n, char delim, bool quoteAware, bool escapeAware) {
    if (n > kMaxFieldIndex || m_length == 0) return false;
    unsigned start = 0, end = 0;
    if (!locateField(n, delim, quoteAware, escapeAware, start, end)) return false;
    if (n == 0) {
        if (end < m_length) ++end;  // with the delimiter after it
    } else {
        // This cannot wrap, as any field after the first has a delimiter directly before it.
        --start;  // with the delimiter before it
    }
    return replaceRange(start, end - start, nullptr, 0);
}

// Swaps the active delimiters and, where newDelim already occurs as ordinary text in a noted
// field, wraps that field in quotes. Going from ',' to ';', the text "a;b,c" becomes "a;b" in
// quotes, then ;c.
bool StringBuffer::changeDelimiter(char oldDelim, char newDelim, bool quoteAware, bool escapeAware) {
    if (m_length == 0) return false;
    if (oldDelim == newDelim) return true;

    // First pass: which of the first fields hold newDelim outside quotes.
    bool noted[kMaxNotedFields] = {};
    bool anyNoted = false;
    unsigned field = 0;
    bool inQuotes = false;
    for (unsigned i = 0; i < m_length; ++i) {
        const char c = m_str[i];
        if (escapeAware && c == '\\') {
            ++i;
        } else if (quoteAware && c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == oldDelim) {
            ++field;
        } else if (!inQuotes && c == newDelim) {
            // Set for any field, even one beyond the noted range, and it alone decides between the
            // in-place pass and the rebuild.
            anyNoted = true;
            if (field < kMaxNotedFields) noted[field] = true;
        }
    }

    // The first pass may have ended inside an unclosed quote, and the next pass has to start from
    // the same state as the first did.
    inQuotes = false;
    if (!anyNoted) {
        for (unsigned i = 0; i < m_length; ++i) {
            const char c = m_str[i];
            if (escapeAware && c == '\\') {
                ++i;
            } else if (quoteAware && c == '"') {
                inQuotes = !inQuotes;
            } else if (!inQuotes && c == oldDelim) {
                // Both delimiters are one byte, so the length does not change and no memory is
                // needed.
                m_str[i] = newDelim;
            }
        }
        return true;
    }

    // Rebuild, wrapping the noted fields in quotes so they stay one field.
    StringBuffer out;
    // The copy holds the same contents as the text, so it takes on the secure flag before any byte
    // goes in.
    out.m_secure = m_secure;
    auto isNoted = [&noted](unsigned f) { return f < kMaxNotedFields && noted[f]; };
    // Each delimiter is replaced one for one, so only quotes add length: at most two for each of
    // the noted fields.
    if (!out.expectNumBytes(m_length + 2 * kMaxNotedFields)) return false;
    field = 0;
    bool ok = !isNoted(0) || out.appendChar('"');
    unsigned seg = 0;
    for (unsigned i = 0; ok && i < m_length; ++i) {
        const char c = m_str[i];
        if (escapeAware && c == '\\') {
            ++i;
        } else if (quoteAware && c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == oldDelim) {
            ok = out.appendRaw(m_str + seg, i - seg);
            // The closing quote belongs to the field just copied and must be written before field
            // moves on; the opening quote after the increment belongs to the next one.
            if (ok && isNoted(field)) ok = out.appendChar('"');
            if (ok) ok = out.appendChar(newDelim);
            ++field;
            if (ok && isNoted(field)) ok = out.appendChar('"');
            seg = i + 1;
        }
    }
    if (ok && seg < m_length) ok = out.appendRaw(m_str + seg, m_length - seg);
    if (ok && isNoted(field)) ok = out.appendChar('"');
    if (!ok) return false;
    takeSb(out);
    return true;
}

// Appends the text before the first c to left and the text after it to right, without clearing
// either. A zero byte is refused because strchr would match the terminator, and p + 1 would then
// lie past the text.
bool StringBuffer::separate(char c, StringBuffer& left, StringBuffer& right) const {
    if (c == '\0') return false;
    const char* p = strchr(m_str, c);
    if (!p) return false;
    if (&left == this || &right == this) {
        StringBuffer copy(*this);
        return copy.separate(c, left, right);
    }
    if (p > m_str && !left.appendN(m_str, (unsigned)(p - m_str))) return false;
    return right.append(p + 1);
}

// Cuts the text at the last c and appends what followed it to out: popping '/' from "a/b/c" gives
// "c" and leaves "a/b". Passing the text itself as out only truncates it.
bool StringBuffer::pop(char c, StringBuffer& out) {
    if (m_length == 0) return false;
    const char* p = findLastChar(c);
    if (!p) return false;
    const unsigned at = (unsigned)(p - m_str);
    if (&out != this && !out.appendN(p + 1, m_length - at - 1)) return false;
    setLength(at);
    return true;
}

bool StringBuffer::getNamedValue(const char* name, StringBuffer& out) const {
    // This has to come before out is cleared, or the text being searched would be lost.
    if (&out == this) {
        StringBuffer copy(*this);
        return copy.getNamedValue(name, out);
    }
    out.weakClear();
    StringBuffer key(name);
    key.trim2();
    if (key.m_length == 0 || !key.appendChar('=')) return false;
    // Only a match at the start of a parameter counts: at the start of the
    // text or after ';' and blanks, so "xcharset=" is not "charset=".
    for (const char* p = strstr(m_str, key.m_str); p; p = strstr(p + 1, key.m_str)) {
        const char* before = p;
        while (before > m_str && strchr(" \t\r\n", before[-1])) --before;
        // For "text/html; charset=utf-8" the step back over the blank reaches ';' and the match
        // counts. Otherwise the search goes on one byte further.
        if (before != m_str && before[-1] != ';') continue;
        p += key.m_length;
        const char* stop = strchr(p, ';');
        // The value runs to the next ';' or the end and is returned untrimmed, with any quotes
        // still on it.
        return out.appendN(p, stop ? (unsigned)(stop - p) : (unsigned)strlen(p));
    }
    return false;
}

void StringBuffer::splitAttrValue(StringBuffer& attr, StringBuffer& value, bool removeQuotes) const {
    if (&attr == this || &value == this) {
        StringBuffer copy(*this);
        copy.splitAttrValue(attr, value, removeQuotes);
        return;
    }
    attr.weakClear();
    value.weakClear();
    const char* eq = static_cast<const char*>(memchr(m_str, '=', m_length));
    // Without '=' the whole text is the attribute name, and value stays empty.
    if (!eq) {
        attr.appendN(m_str, m_length);
        attr.trim2();
        return;
    }
    const unsigned at = (unsigned)(eq - m_str);
    attr.appendN(m_str, at);
    attr.trim2();
    value.appendN(eq + 1, m_length - at - 1);
    value.trim2();
    if (removeQuotes) {
        // Each end is handled by itself, so a quote on one side only is removed too. The value was
        // trimmed before this, which puts the quotes at its ends; blanks inside the quotes are
        // kept. The length is tested again because a lone quote leaves nothing after the first
        // removal.
        if (value.m_length && value.m_str[0] == '"') value.replaceRange(0, 1, nullptr, 0);
        if (value.m_length && value.m_str[value.m_length - 1] == '"') value.setLength(value.m_length - 1);
    }
}

// ---- text around markers -----------------------------------------------

bool StringBuffer::getDelimited(const char* begin, const char* end, bool includeMarkers, StringBuffer& out) const {
    if (!begin || !*begin || !end || !*end) return false;
    const char* b = strstr(m_str, begin);
    if (!b) return false;
    if (!includeMarkers) {
        const char* from = b + strlen(begin);
        const char* e = strstr(from, end);
        return e && out.appendN(from, (unsigned)(e - from));
    }
    const char* e = strstr(b + 1, end);
    return e && out.appendN(b, (unsigned)(e + strlen(end) - b));
}

bool StringBuffer::getBetween(const char* begin, const char* end, StringBuffer& out) const {
    return getDelimited(begin, end, false, out);
}

bool StringBuffer::getBefore(const char* marker, bool remove, StringBuffer& out) {
    if (&out == this) return false;
    const char* p = (marker && *marker) ? strstr(m_str, marker) : nullptr;
    // With no marker the whole text counts as the piece before it, so out still receives it
    // although the result is false. A caller taking pieces in a loop gets the last one this way.
    if (!p) {
        out.appendN(m_str, m_length);
        if (remove) clear();
        return false;
    }
    const unsigned at = (unsigned)(p - m_str);
    // The removal comes only after the copy has succeeded, so a failed append loses nothing.
    // Taking up to ": " from "k: v" gives "k" and leaves "v".
    if (!out.appendN(m_str, at)) return false;
    if (remove) replaceRange(0, at + (unsigned)strlen(marker), nullptr, 0);
    return true;
}

// Mirror of getBefore from the other end: out gets what follows the last marker, and remove cuts
// the text at the start of that marker, dropping the marker as well.
bool StringBuffer::getAfterFinal(const char* marker, bool remove, StringBuffer& out) {
    if (&out == this) return false;
    const char* p = (marker && *marker) ? findLastText(m_str, marker) : nullptr;
    if (!p) {
        out.appendN(m_str, m_length);
        if (remove) clear();
        return false;
    }
    const unsigned at = (unsigned)(p - m_str);
    const unsigned after = at + (unsigned)strlen(marker);
    if (!out.appendN(m_str + after, m_length - after)) return false;
    if (remove) setLength(at);
    return true;
}

bool StringBuffer::removeBefore(const char* marker, bool alsoMarker) {
    if (!marker || !*marker) return false;
    const char* p = strstr(m_str, marker);
    if (!p) return false;
    unsigned n = (unsigned)(p - m_str);
    if (alsoMarker) n += (unsigned)strlen(marker);
    return replaceRange(0, n, nullptr, 0);
}

// The offset is counted from start, not from the beginning of the text. A marker right at start
// gives true with offset 0 and nothing appended, so the result and not the offset tells whether it
// was found.
bool StringBuffer::copyUntil(const char* marker, unsigned start, unsigned& offset, StringBuffer& out) const {
    offset = 0;
    if (!marker || start >= m_length) return false;
    const char* from = m_str + start;
    const char* p = strstr(from, marker);
    if (!p) return false;
    offset = (unsigned)(p - from);
    return offset == 0 || out.appendN(from, offset);
}

// ---- replacing ---------------------------------------------------------

int StringBuffer::replaceAllImpl(const char* find, const char* repl, bool noCase) {
    if (!find || !*find) return 0;
    // Patterns that live in this text must survive its rewriting.
    if (pointsIntoText(find) || (repl && pointsIntoText(repl))) {
        const StringBuffer f(find), r(repl);
        // The copies lie outside this text, so the nested call passes the test above and recursion
        // stops after one level.
        return replaceAllImpl(f.m_str, repl ? r.m_str : nullptr, noCase);
    }
    const bool cs = !noCase;
    if (!repl) repl = "";
    const unsigned flen = (unsigned)strlen(find);
    const unsigned rlen = (unsigned)strlen(repl);

    // With equal lengths the bytes are overwritten where they stand. The search resumes after the
    // replacement, so a match formed by the new bytes is not replaced again.
    if (flen == rlen) {
        int count = 0;
        for (char* p = const_cast<char*>(findText(m_str, find, cs)); p;
             p = const_cast<char*>(findText(p + flen, find, cs))) {
            memcpy(p, repl, rlen);
            ++count;
        }
        return count;
    }

    unsigned count = 0;
    for (const char* p = findText(m_str, find, cs); p; p = findText(p + flen, find, cs)) ++count;
    if (count == 0) return 0;
    // Signed 64-bit arithmetic is needed because the difference is negative when the text shrinks.
    // Replacing "," by ", " in "a,b,c" gives 5 + 2 * (2 - 1) = 7.
    const int64_t newLen = (int64_t)m_length + (int64_t)count * ((int64_t)rlen - flen);
    // A result too long for the length field returns 0 and leaves the text unchanged, so 0 does
    // not prove that the pattern is absent.
    if (newLen >= (int64_t)UINT32_MAX) return 0;

    StringBuffer out;
    out.m_secure = m_secure;
    if (!out.expectNumBytes((unsigned)newLen)) return 0;
    const char* r = m_str;
    for (const char* p = findText(r, find, cs); p; p = findText(r, find, cs)) {
        out.appendRaw(r, (unsigned)(p - r));
        out.appendRaw(repl, rlen);
        r = p + flen;
    }
    // The tail is measured by the stored length, so bytes after an embedded zero are carried over
    // although the search never reached them.
    out.appendRaw(r, (unsigned)(m_str + m_length - r));
    takeSb(out);
    return (int)count;
}

int StringBuffer::replaceAllOccurances(const char* find, const char* repl) { return replaceAllImpl(find, repl, false); }

int StringBuffer::replaceAllOccurancesNoCase(const char* find, const char* repl) {
    return replaceAllImpl(find, repl, true);
}

bool StringBuffer::replaceFirstOccurance(const char* find, const char* repl, bool noCase) {
    if (!find || !*find) return false;
    const char* p = findText(m_str, find, !noCase);
    if (!p) return false;
    // A null repl turns the call into a test for presence: the text stays as it is. replaceAllImpl
    // differs and treats null as an empty replacement.
    if (!repl) return true;
    return replaceRange((unsigned)(p - m_str), (unsigned)strlen(find), repl, (unsigned)strlen(repl));
}

bool StringBuffer::replaceLastOccurance(const char* find, const char* repl) {
    if (!find || !*find) return false;
    const char* p = findLastText(m_str, find);
    if (!p) return false;
    if (!repl) return true;
    return replaceRange((unsigned)(p - m_str), (unsigned)strlen(find), repl, (unsigned)strlen(repl));
}

// Replaces everything after the last marker and keeps the marker. A null or empty repl simply cuts
// the text there.
bool StringBuffer::replaceAfterFinal(const char* marker, const char* repl) {
    if (!marker || !*marker) return false;
    const char* p = findLastText(m_str, marker);
    if (!p) return false;
    const unsigned at = (unsigned)(p - m_str) + (unsigned)strlen(marker);
    if (!repl || !*repl) {
        setLength(at);
        return true;
    }
    return replaceRange(at, m_length - at, repl, (unsigned)strlen(repl));
}

int StringBuffer::replaceAllWithUchar(const char* find, unsigned char b) {
    if (!find || !*find) return 0;
    int count = 0;
    if (!find[1]) {
        // Copying the byte first makes this branch work even when find points into the text being
        // rewritten.
        const char f = find[0];
        for (unsigned i = 0; i < m_length; ++i) {
            if (m_str[i] == f) {
                m_str[i] = (char)b;
                ++count;
            }
        }
        return count;
    }
    if (pointsIntoText(find)) {
        const StringBuffer f(find);
        return replaceAllWithUchar(f.m_str, b);
    }
    // Compact in place: the write position never passes the read position.
    const size_t flen = strlen(find);
    char* w = m_str;
    const char* r = m_str;
    for (const char* p = strstr(r, find); p; p = strstr(r, find)) {
        const size_t keep = (size_t)(p - r);
        memmove(w, r, keep);
        w += keep;
        *w++ = (char)b;
        r = p + flen;
        ++count;
    }
    if (count == 0) return 0;
    const size_t rest = (size_t)(m_str + m_length - r);
    memmove(w, r, rest);
    setLength((unsigned)(w - m_str + rest));
    return count;
}

// Takes code as a Windows-1252 byte and inserts its UTF-8 form. 0x80 maps to 0x20AC and is written
// as E2 82 AC; 0xE9 maps to itself and is written as C3 A9.
int StringBuffer::replaceAllWithUcharUtf8(const char* find, unsigned code) {
    if (!find || !*find || code >= 256) return 0;
    if (code < 128) return replaceAllWithUchar(find, (unsigned char)code);
    const unsigned u = code < 0xA0 ? kCp1252High[code - 0x80] : code;
    // Three bytes and a terminator suffice, because the largest code point the table can give is
    // 0x2122.
    char utf8[4];
    if (u < 0x800) {
        utf8[0] = (char)(0xC0 | (u >> 6));
        utf8[1] = (char)(0x80 | (u & 0x3F));
        utf8[2] = '\0';
    } else {
        utf8[0] = (char)(0xE0 | (u >> 12));
        utf8[1] = (char)(0x80 | ((u >> 6) & 0x3F));
        utf8[2] = (char)(0x80 | (u & 0x3F));
        utf8[3] = '\0';
    }
    return replaceAllOccurances(find, utf8);
}

// Changes a to b only inside occurrences of find. The result counts those occurrences, including
// ones that contain no a, and not the bytes changed.
int StringBuffer::replaceCharInOccurances(const char* find, char a, char b) {
    if (!find || !*find) return 0;
    if (pointsIntoText(find)) {
        const StringBuffer f(find);
        return replaceCharInOccurances(f.m_str, a, b);
    }
    const size_t flen = strlen(find);
    int count = 0;
    for (char* p = strstr(m_str, find); p; p = strstr(p + flen, find)) {
        for (size_t i = 0; i < flen; ++i) {
            if (p[i] == a) p[i] = b;
        }
        ++count;
    }
    return count;
}

// Despite the plural sense of the name, only the first begin and end pair is handled. Replacing
// between "<" and ">" with "b" turns "x<a>y" into "x<b>y", or into "xby" when the markers go too.
bool StringBuffer::replaceAllBetween(const char* begin, const char* end, const char* repl, bool removeMarkers) {
    if (!begin || !*begin || !end || !*end || !repl || m_length == 0) return false;
    const char* b = strstr(m_str, begin);
    if (!b) return false;
    const size_t blen = strlen(begin);
    const char* e = strstr(b + blen, end);
    if (!e) return false;
    const unsigned from = (unsigned)(removeMarkers ? b - m_str : b + blen - m_str);
    const unsigned to = (unsigned)(removeMarkers ? e + strlen(end) - m_str : e - m_str);
    return replaceRange(from, to - from, repl, (unsigned)strlen(repl));
}

// Runs the replacement separately inside each marked span, so a match cannot reach across a
// marker, and text outside the spans is left alone. The result is the number of spans visited,
// even if find occurred in none of them.
int StringBuffer::replaceAllOccurancesBetween(const char* begin, const char* end, const char* find, const char* repl) {
    if (!begin || !*begin || !end || !*end || !find || !repl) return 0;
    const size_t blen = strlen(begin), elen = strlen(end);
    StringBuffer out, span;
    out.m_secure = m_secure;
    span.m_secure = m_secure;
    int spans = 0;
    bool ok = true;
    const char* r = m_str;
    for (const char* b = strstr(r, begin); ok && b; b = strstr(r, begin)) {
        const char* inner = b + blen;
        const char* e = strstr(inner, end);
        // A begin marker without an end closes the search; the text from the last finished span
        // onwards is copied unchanged below.
        if (!e) break;
        span.weakClear();
        // The begin marker is copied together with the text before it, and only the inner bytes go
        // to span, which keeps both markers out of reach of the replacement.
        ok = out.appendRaw(r, (unsigned)(inner - r)) && span.appendRaw(inner, (unsigned)(e - inner));
        if (ok) span.replaceAllOccurances(find, repl);
        ok = ok && out.appendRaw(span.m_str, span.m_length) && out.appendRaw(e, (unsigned)elen);
        r = e + elen;
        ++spans;
    }
    if (!ok || spans == 0) return 0;
    if (!out.appendRaw(r, (unsigned)(m_str + m_length - r))) return 0;
    takeSb(out);
    return spans;
}

bool StringBuffer::removeDelimitedImpl(const char* begin, const char* end, const char* needle, bool caseSensitive,
                                       bool firstOnly) {
    if (!begin || !*begin || !end || !*end || m_length == 0) return true;
    // Compacting moves bytes within the text, so markers that lie in it would change during the
    // search; copies are used instead.
    if (pointsIntoText(begin) || pointsIntoText(end) || (needle && pointsIntoText(needle))) {
        const StringBuffer b(begin), e(end), n(needle);
        return removeDelimitedImpl(b.m_str, e.m_str, needle ? n.m_str : nullptr, caseSensitive, firstOnly);
    }
    const size_t elen = strlen(end);
    const size_t nlen = needle ? strlen(needle) : 0;
    // Compact in place: the write position never passes the read position.
    char* w = m_str;
    const char* r = m_str;
    for (;;) {
        const char* b = findText(r, begin, caseSensitive);
        if (!b) break;
        const char* e = findText(b, end, caseSensitive);
        if (!e) break;
        const char* spanEnd = e + elen;
        const size_t spanLen = (size_t)(spanEnd - b);
        // A span without the needle is kept whole and the search resumes after its end marker. An
        // empty or null needle makes every span qualify.
        if (nlen && !lv_binstrstr(b, (unsigned)spanLen, needle)) {
            const size_t keep = (size_t)(spanEnd - r);
            memmove(w, r, keep);
            w += keep;
            r = spanEnd;
            continue;
        }
        const size_t keep = (size_t)(b - r);
        memmove(w, r, keep);
        w += keep;
        r = spanEnd;
        // Only a removed span ends the search, so firstOnly passes over kept spans until one
        // qualifies.
        if (firstOnly) break;
    }
    const size_t rest = (size_t)(m_str + m_length - r);
    memmove(w, r, rest);
    setLength((unsigned)(w - m_str + rest));
    return true;
}

bool StringBuffer::removeDelimited(const char* begin, const char* end, bool caseSensitive, bool firstOnly) {
    return removeDelimitedImpl(begin, end, nullptr, caseSensitive, firstOnly);
}

bool StringBuffer::removeDelimitedIfContains(const char* begin, const char* end, const char* needle, bool caseSensitive,
                                             bool firstOnly) {
    return removeDelimitedImpl(begin, end, needle, caseSensitive, firstOnly);
}

// ---- whole words -------------------------------------------------------

bool StringBuffer::isAlphaNumeric(int, char c) {
    const unsigned char b = (unsigned char)c;
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_') return true;
    // Bytes from 0xC0 up count as letters except 0xD7 and 0xF7, which are the multiplication and
    // division signs in Latin-1.
    return b >= 0xC0 && b != 0xD7 && b != 0xF7;
}

bool StringBuffer::isCidChar(char c) {
    const unsigned char b = (unsigned char)c;
    if (b == '!' || b == '%' || b == '&' || b == '_') return true;
    // The first range covers - . / the digits : and ;, the second ? @ and the capitals. The gap
    // leaves out < = and >, so those end a word. "abc" in "abc@x" is therefore a whole word by
    // isAlphaNumeric but not by this test.
    if ((b >= 0x2D && b <= 0x3B) || (b >= 0x3F && b <= 0x5A) || (b >= 'a' && b <= 'z')) return true;
    return b >= 0xC0 && b != 0xD7 && b != 0xF7;
}

const char* StringBuffer::findWordOnly(const char* text, const char* word, int, bool caseSensitive, bool cidChars) {
    if (!text || !*text || !word || !*word) return nullptr;
    return findWord(text, text, word, caseSensitive, cidChars);
}

int StringBuffer::replaceWordsImpl(const char* word, const char* repl, bool caseSensitive, bool cidChars,
                                   bool firstOnly) {
    if (!word || !*word || m_length == 0) return 0;
    if (pointsIntoText(word) || (repl && pointsIntoText(repl))) {
        const StringBuffer w(word), r(repl);
        return replaceWordsImpl(w.m_str, repl ? r.m_str : nullptr, caseSensitive, cidChars, firstOnly);
    }
    if (!repl) repl = "";
    const unsigned wlen = (unsigned)strlen(word);
    const unsigned rlen = (unsigned)strlen(repl);
    StringBuffer out;
    out.m_secure = m_secure;
    int count = 0;
    const char* r = m_str;
    // The search starts at r but is given the real start of the text, so the byte before r is
    // still checked as it stood in the original and not as replaced.
    for (const char* p = findWord(m_str, r, word, caseSensitive, cidChars); p;
         p = findWord(m_str, r, word, caseSensitive, cidChars)) {
        if (!out.appendRaw(r, (unsigned)(p - r)) || !out.appendRaw(repl, rlen)) return 0;
        r = p + wlen;
        ++count;
        if (firstOnly) break;
    }
    if (count == 0) return 0;
    if (!out.appendRaw(r, (unsigned)(m_str + m_length - r))) return 0;
    takeSb(out);
    return count;
}

bool StringBuffer::replaceFirstWordOccurance(const char* word, const char* repl, int codePage, bool cidChars) {
    // Searching first lets a null repl act as a test for the word that changes nothing.
    if (!findWordOnly(m_str, word, codePage, true, cidChars)) return false;
    if (!repl) return true;
    return replaceWordsImpl(word, repl, true, cidChars, true) == 1;
}

int StringBuffer::replaceAllWordOccurances(const char* word, const char* repl, int, bool cidChars) {
    return replaceWordsImpl(word, repl, true, cidChars, false);
}

int StringBuffer::replaceAllWordOccurancesNoCase(const char* word, const char* repl, int) {
    // The case-insensitive form always uses the isAlphaNumeric rule for word ends, as it takes no
    // cidChars flag.
    return replaceWordsImpl(word, repl, false, false, false);
}

// ---- formatting appends ------------------------------------------------

bool StringBuffer::append_s(const char* format, const char* s) {
    StringBuffer t(format);
    t.replaceFirstOccurance("%s", s, false);
    return appendN(t.m_str, t.m_length);
}

bool StringBuffer::append_d(const char* format, int v) {
    StringBuffer t(format), num;
    num.append(v);
    t.replaceFirstOccurance("%d", num.m_str, false);
    return appendN(t.m_str, t.m_length);
}

// Appends name="value" with each quote in the value written as a backslash and a quote, so a"b
// comes out as a\"b. A null value gives an empty pair of quotes.
bool StringBuffer::appendNameValue(const char* name, const char* value) {
    if (!append(name) || !appendChar2('=', '"')) return false;
    if (value) {
        for (const char* p = value; *p;) {
            const char* q = strchr(p, '"');
            if (!q) {
                if (!append(p)) return false;
                break;
            }
            if (!appendRaw(p, (unsigned)(q - p)) || !appendChar2('\\', '"')) return false;
            p = q + 1;
        }
    }
    return appendChar('"');
}
