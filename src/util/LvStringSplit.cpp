// LvString's splitting and tokenizing members, which fill new string arrays
// and so live with the string array rather than in the frame.
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringArray.h"
#include "lumvek/LvStringArrayW.h"
#include "util/ClsStringArray.h"

namespace {

const char kWhitespace[] = " \t\r\n";

// A new array of kind A holding the parts cut(utf8, parts) makes of text;
// null without a text or when memory runs out.
template <class A, class Cut>
A* partsArray(XString* text, bool keepEmpty, Cut&& cut) {
    if (!text) return nullptr;
    A* array = A::createNew();
    if (!array) return nullptr;
    ClsStringArray* c = static_cast<ClsStringArray*>(array->getImpl());
    c->put_Unique(false);
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    if (!cut(text->getUtf8Sb(), parts) || !c->appendParts(parts, keepEmpty)) {
        delete array;
        return nullptr;
    }
    return array;
}

template <class A>
A* splitAtByte(XString* text, char delim, bool quoted, bool escaped, bool keepEmpty) {
    return partsArray<A>(text, keepEmpty, [&](const StringBuffer& s, ExtPtrArraySb& parts) {
        return s.split(parts, delim, quoted, escaped);
    });
}

template <class A>
A* splitAtSet(XString* text, const char* delims, bool quoted, bool escaped, bool keepEmpty) {
    return partsArray<A>(text, keepEmpty, [&](const StringBuffer& s, ExtPtrArraySb& parts) {
        return s.split2(parts, delims, quoted, escaped);
    });
}

template <class A>
A* tokens(XString* text, const char* punct) {
    return partsArray<A>(text, false,
                         [&](const StringBuffer& s, ExtPtrArraySb& parts) { return s.tokenize(parts, punct); });
}

// The wide delimiter set as bytes: ANSI for the split members, UTF-8 for
// tokenize.
class WideSet {
public:
    explicit WideSet(const wchar_t* set) { m_text.setFromWideStr(set); }
    const char* ansi() { return m_text.getAnsi(); }
    const char* utf8() { return m_text.getUtf8(); }

private:
    XString m_text;
};

}  // namespace

LvStringArray* LvString::split(char delim, bool quoted, bool escaped, bool keepEmpty) {
    return splitAtByte<LvStringArray>(m_text, delim, quoted, escaped, keepEmpty);
}

LvStringArray* LvString::split2(const char* delims, bool quoted, bool escaped, bool keepEmpty) {
    return splitAtSet<LvStringArray>(m_text, delims, quoted, escaped, keepEmpty);
}

LvStringArray* LvString::split2W(const wchar_t* delims, bool quoted, bool escaped, bool keepEmpty) {
    WideSet set(delims);
    return splitAtSet<LvStringArray>(m_text, set.ansi(), quoted, escaped, keepEmpty);
}

LvStringArray* LvString::splitAtWS() { return splitAtSet<LvStringArray>(m_text, kWhitespace, true, true, false); }

LvStringArray* LvString::tokenize(const char* punct) { return tokens<LvStringArray>(m_text, punct); }

LvStringArray* LvString::tokenizeW(const wchar_t* punct) {
    WideSet set(punct);
    return tokens<LvStringArray>(m_text, set.utf8());
}

LvStringArrayW* LvString::w_split(char delim, bool quoted, bool escaped, bool keepEmpty) {
    return splitAtByte<LvStringArrayW>(m_text, delim, quoted, escaped, keepEmpty);
}

LvStringArrayW* LvString::w_split2(const char* delims, bool quoted, bool escaped, bool keepEmpty) {
    return splitAtSet<LvStringArrayW>(m_text, delims, quoted, escaped, keepEmpty);
}

LvStringArrayW* LvString::w_split2W(const wchar_t* delims, bool quoted, bool escaped, bool keepEmpty) {
    WideSet set(delims);
    return splitAtSet<LvStringArrayW>(m_text, set.ansi(), quoted, escaped, keepEmpty);
}

LvStringArrayW* LvString::w_splitAtWS() { return splitAtSet<LvStringArrayW>(m_text, kWhitespace, true, true, false); }

LvStringArrayW* LvString::w_tokenize(const char* punct) { return tokens<LvStringArrayW>(m_text, punct); }

LvStringArrayW* LvString::w_tokenizeW(const wchar_t* punct) {
    WideSet set(punct);
    return tokens<LvStringArrayW>(m_text, set.utf8());
}
