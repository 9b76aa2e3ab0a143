// LvString's members. The text lives in one XString, which does nearly all
// the work; this layer reads narrow arguments by the Utf8 flag and fixes the
// results at the edges. Reads that count UTF-16 or wchar_t positions work on
// the UTF-8 form (or a UTF-16 copy made from it) rather than on the string's
// own wide form, which holds UTF-16 or UTF-32 in one buffer: so a pointer
// from getUtf16 or getUnicode stays valid across every read.
#include "lumvek/LvString.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvStr.h"
#include "crypto/LumvekRand.h"
#include "frame/LvUtf8Default.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"
#include "platform/lvDateParser.h"
#include "text/EncodingConvert.h"
#include "text/UnicodeInfo.h"
#include "text/lvCharset.h"
#include "text/lvPunyCode.h"
#include "text/lvUtf.h"

namespace {

constexpr int kUtf8 = 65001;
constexpr int kUtf16le = 1200;

const unsigned char* bytesOf(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

const char* skipUtf8Mark(const char* s) {
    if (s && (unsigned char)s[0] == 0xEF && (unsigned char)s[1] == 0xBB && (unsigned char)s[2] == 0xBF) return s + 3;
    return s;
}

bool isEncodingMode(int codePage) { return codePage >= 1 && codePage <= 99 && codePage != 37; }

// An argument as UTF-8 text for the length of one call. A null argument stays
// null, except narrow text in ANSI mode, which is converted and so becomes
// the empty string.
class Utf8Arg {
public:
    Utf8Arg(const char* narrow, bool isUtf8) {
        if (isUtf8) {
            m_p = skipUtf8Mark(narrow);
            return;
        }
        DataBuffer utf8;
        XString::ansiToUtf8Db(narrow, utf8);
        m_storage.append(utf8);
        m_p = m_storage.getString();
    }
    explicit Utf8Arg(const wchar_t* wide) {
        if (!wide) return;
        XString text;
        text.setFromWideStr(wide);
        m_storage.setString(text.getUtf8());
        m_p = m_storage.getString();
    }
    explicit Utf8Arg(const LvString& other) {
        XString* text = other.getImpl();
        m_p = text ? text->getUtf8() : "";
    }

    // Moves the text into storage of its own, so that an edit of the string
    // it came from cannot move it.
    Utf8Arg& owned() {
        if (m_p && m_p != m_storage.getString()) {
            StringBuffer copy(m_p);
            m_storage.takeSb(copy);
            m_p = m_storage.getString();
        }
        return *this;
    }
    const char* get() const { return m_p; }
    bool isNull() const { return m_p == nullptr; }
    bool isNullOrEmpty() const { return !m_p || !*m_p; }

private:
    StringBuffer m_storage;
    const char* m_p = nullptr;
};

// A charset name given as wide text, as the ASCII name it is.
class WideName {
public:
    explicit WideName(const wchar_t* name) {
        if (!name) return;
        m_text.setFromWideStr(name);
        m_p = m_text.getUtf8();
    }
    const char* get() const { return m_p; }

private:
    XString m_text;
    const char* m_p = nullptr;
};

// The same conversions the string makes itself, with a discarding log.
void convert(int from, int to, const unsigned char* p, unsigned n, DataBuffer& out) {
    if (n == 0) return;
    EncodingConvert ec;
    LogNull quiet;
    ec.EncConvert(from, to, p, n, out, quiet);
}

void utf16leOf(const char* utf8, unsigned n, DataBuffer& out) { convert(kUtf8, kUtf16le, bytesOf(utf8), n, out); }

void utf16leOf(XString& text, DataBuffer& out) {
    out.setSecure(text.getSecureX());
    const StringBuffer& sb = text.getUtf8Sb();
    utf16leOf(sb.getString(), sb.getSize(), out);
}

uint16_t unitAt(const DataBuffer& le, unsigned i) {
    const unsigned char* p = le.getData2();
    return (uint16_t)(p[2 * i] | (p[2 * i + 1] << 8));
}

// Decodes the UTF-8 text sequence by sequence; f(codePoint) for each
// well-formed one. Ill-formed stretches are skipped, as the string's own
// conversions drop them. f returns false to stop.
template <class F>
void forEachCodePoint(const char* s, unsigned n, F f) {
    const unsigned char* p = bytesOf(s);
    unsigned i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            if (!f((uint32_t)p[i])) return;
            ++i;
            continue;
        }
        uint32_t cp = 0;
        unsigned bad = 0;
        const unsigned len = _lvUtf::decodeSequence(p + i, n - i, cp, bad);
        if (len) {
            if (!f(cp)) return;
            i += len;
        } else {
            i += bad ? bad : 1;
        }
    }
}

unsigned utf16UnitCount(const StringBuffer& sb) {
    unsigned units = 0;
    forEachCodePoint(sb.getString(), sb.getSize(), [&](uint32_t cp) {
        units += cp > 0xFFFF ? 2 : 1;
        return true;
    });
    return units;
}

}  // namespace

// ---- Life cycle and assignment ----

LvString* LvString::createNew() {
    LvString* s = new (std::nothrow) LvString();
    if (s && !s->m_text) {
        delete s;
        return nullptr;
    }
    return s;
}

LvString::LvString() : m_text(XString::createNewObject()), m_utf8(lvNewHolderUtf8()), m_encodedResult(nullptr) {}

LvString::LvString(const char* ansi) : LvString() {
    if (m_text) m_text->setFromAnsi(ansi);
}

LvString::LvString(const char* utf8, bool) : LvString() {
    if (m_text) m_text->setFromUtf8(utf8);
}

LvString::LvString(const LvString& other)
    : LvObject(other), m_text(XString::createNewObject()), m_utf8(other.m_utf8), m_encodedResult(nullptr) {
    if (m_text && other.m_text) m_text->copyFromX(*other.m_text);
}

LvString::~LvString() {
    if (m_text) {
        m_text->secureClear();
        delete m_text;
    }
    if (m_encodedResult) {
        m_encodedResult->secureClear();
        delete m_encodedResult;
    }
}

LvString& LvString::operator=(const char* text) {
    setString(text);
    return *this;
}

LvString& LvString::operator=(int value) {
    if (m_text) {
        StringBuffer sb;
        sb.append(value);
        m_text->setFromUtf8(sb.getString());
    }
    return *this;
}

LvString& LvString::operator=(bool value) {
    if (m_text) m_text->setFromUtf8(value ? "true" : "false");
    return *this;
}

LvString& LvString::operator=(char ansiChar) {
    if (m_text) m_text->setFromAnsiN(&ansiChar, 1);
    return *this;
}

LvString& LvString::operator=(const LvString& other) {
    if (&other == this || !m_text) return *this;
    if (other.m_text)
        m_text->copyFromX(*other.m_text);
    else
        m_text->clear();
    return *this;
}

LvString* LvString::clone() const {
    LvString* copy = createNew();
    if (copy && m_text) copy->m_text->setFromUtf8(m_text->getUtf8());
    return copy;
}

void LvString::setStr(const LvString& other) {
    if (&other == this || !m_text) return;
    m_text->setFromUtf8(other.m_text ? other.m_text->getUtf8() : nullptr);
}

// ---- Flags and memory ----

bool LvString::get_Utf8() const { return m_utf8; }
void LvString::put_Utf8(bool utf8) { m_utf8 = utf8; }
bool LvString::get_SecureClear() const { return m_text && m_text->getSecureX(); }

void LvString::put_SecureClear(bool secure) {
    if (m_text) m_text->setSecureX(secure);
}

void LvString::minimizeMemory() {
    if (m_text) m_text->minimizeMemory();
}

void LvString::clear() {
    // minimizeMemory gives the rest back.
    if (m_text) m_text->clearKeepingSmallBlocks();
}

bool LvString::isEmpty() const { return !m_text || m_text->isEmpty(); }

// ---- Setting ----

bool LvString::setString(const char* text) { return m_text && m_text->setFromDual(text, m_utf8); }
bool LvString::setStringAnsi(const char* ansi) { return m_text && m_text->setFromAnsi(ansi); }
bool LvString::setStringUtf8(const char* utf8) { return m_text && m_text->setFromUtf8(utf8); }
bool LvString::setStringU(const wchar_t* wide) { return m_text && m_text->setFromWideStr(wide); }

bool LvString::setStringUtf16(const uint16_t* utf16) {
    return m_text && m_text->setFromUtf16_xe(reinterpret_cast<const unsigned char*>(utf16));
}

// ---- Appending and prepending ----

bool LvString::append(const char* text) { return m_utf8 ? appendUtf8(text) : appendAnsi(text); }
bool LvString::append(const LvString& other) { return appendStr(other); }
bool LvString::appendAnsi(const char* ansi) { return m_text && m_text->appendAnsi(ansi); }
bool LvString::appendUtf8(const char* utf8) { return m_text && m_text->appendUtf8(utf8); }

bool LvString::appendN(const char* text, unsigned long n) {
    if (!m_text) return false;
    if (!text || n == 0) return true;
    const unsigned count = n > 0xFFFFFFFFul ? 0xFFFFFFFFu : (unsigned)n;
    return m_utf8 ? m_text->appendUtf8N(text, count) : m_text->appendAnsiN(text, count);
}

bool LvString::appendU(const wchar_t* wide) {
    if (!m_text) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(wide);
    if constexpr (sizeof(wchar_t) == 4)
        return m_text->appendUtf32_xe(p);
    else
        return m_text->appendUtf16_xe(p);
}

bool LvString::appendNU(const wchar_t* wide, int n) {
    if (!m_text) return false;
    if (!wide || n <= 0) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(wide);
    if constexpr (sizeof(wchar_t) == 4)
        return m_text->appendUtf32N_xe(p, (unsigned)n);
    else
        return m_text->appendUtf16N_xe(p, (unsigned)n);
}

bool LvString::appendStr(const LvString& other) {
    if (!m_text) return false;
    if (!other.m_text) return true;
    if (&other == this) {
        StringBuffer copy(m_text->getUtf8Sb());
        return m_text->appendUtf8N(copy.getString(), copy.getSize());
    }
    const StringBuffer& sb = other.m_text->getUtf8Sb();
    return m_text->appendUtf8N(sb.getString(), sb.getSize());
}

bool LvString::appendChar(char ansiChar) { return m_text && m_text->appendAnsiN(&ansiChar, 1); }

bool LvString::appendCharU(wchar_t c) { return appendNU(&c, c ? 1 : 0); }

bool LvString::appendInt(int value) { return m_text && m_text->appendInt(value); }

bool LvString::appendHexData(const void* data, unsigned long n) {
    if (!m_text) return false;
    if (!data || n == 0) return true;
    const bool ok = m_text->appendHexData(data, n > 0x7FFFFFFFul ? 0x7FFFFFFF : (int)n);
    // A dump that ends a line ends without its line break.
    if (m_text->getUsAsciiSb().lastChar() == '\n') m_text->shortenNumChars(1);
    return ok;
}

bool LvString::appendEnc(const char* text, const char* charset) {
    return m_text && m_text->appendFromEncoding(text, charset);
}

bool LvString::appendRandom(int n, const char* encoding) {
    if (!m_text) return false;
    if (n <= 0) return true;
    // The encoder empties its output for an unknown name, so it writes
    // into a text of its own.
    StringBuffer encoded;
    encoded.setSecureBuf(m_text->getSecureX());
    if (!LumvekRand::randomEncoded((unsigned)n, encoding, encoded)) return false;
    return m_text->appendUtf8N(encoded.getString(), encoded.getSize());
}

bool LvString::appendCurrentDateRfc822() {
    if (!m_text) return false;
    StringBuffer date;
    _lvDateParser::generateCurrentDateRFC822(date);
    return m_text->appendUtf8N(date.getString(), date.getSize());
}

bool LvString::appendDateRfc822(const SYSTEMTIME& localTime) { return appendDate(localTime, true); }
bool LvString::appendDateRfc822Gmt(const SYSTEMTIME& gmtTime) { return appendDate(gmtTime, false); }

bool LvString::prepend(const char* text) {
    if (!m_text) return false;
    return m_utf8 ? m_text->prependUtf8(text) : m_text->prependAnsi(text);
}

bool LvString::prependW(const wchar_t* wide) { return m_text && m_text->prependUtf8(Utf8Arg(wide).get()); }

// ---- Reading ----

const char* LvString::getString() {
    if (!m_text) return nullptr;
    return m_utf8 ? m_text->getUtf8() : m_text->getAnsi();
}

LvString::operator const char*() { return getString(); }

const char* LvString::getAnsi() { return m_text ? m_text->getAnsi() : nullptr; }

const char* LvString::getUtf8() {
    if (!m_text) return nullptr;
    return g_allow_4byte_utf8 ? m_text->getUtf8() : m_text->getModifiedUtf8();
}

const uint16_t* LvString::getUtf16() { return m_text ? m_text->getUtf16i_xe() : nullptr; }

const wchar_t* LvString::getUnicode() { return m_text ? m_text->getWideStr() : nullptr; }

LvString::operator const wchar_t*() { return getUnicode(); }

const char* LvString::getEnc(const char* charset) {
    if (!m_text) return nullptr;
    if (!m_encodedResult) m_encodedResult = StringBuffer::createNewSB();
    if (!m_encodedResult) return "";
    m_encodedResult->secureClear();
    m_encodedResult->setSecureBuf(m_text->getSecureX());
    DataBuffer bytes;
    bytes.setSecure(m_text->getSecureX());
    m_text->getConverted(charset, bytes);
    m_encodedResult->append(bytes);
    return m_encodedResult->getString();
}

const char* LvString::getEncW(const wchar_t* charset) {
    WideName name(charset);
    return getEnc(name.get());
}

int LvString::getNumChars() {
    if (!m_text) return -1;
    if (m_text->getAnsiReady()) return m_text->getSizeAnsi();
    return (int)utf16UnitCount(m_text->getUtf8Sb());
}

int LvString::getSizeAnsi() { return m_text ? m_text->getSizeAnsi() : -1; }

int LvString::getSizeUtf8() {
    if (!m_text) return -1;
    if (g_allow_4byte_utf8) return (int)m_text->getSizeUtf8();
    return (int)strlen(m_text->getModifiedUtf8());
}

int LvString::getSizeUnicode() { return m_text ? 2 * (int)utf16UnitCount(m_text->getUtf8Sb()) : -1; }

int LvString::charAt(int i) {
    if (!m_text || i < 0) return 0;
    return m_text->getAnsiSb().charAt((unsigned)i);
}

int LvString::charAtU(int i) {
    if (!m_text || i < 0) return 0;
    const StringBuffer& sb = m_text->getUtf8Sb();
    int found = 0;
    int index = 0;
    forEachCodePoint(sb.getString(), sb.getSize(), [&](uint32_t cp) {
        if (index++ < i) return true;
        found = (int)cp;
        return false;
    });
    return found;
}

int LvString::lastChar() { return m_text ? m_text->getAnsiSb().lastChar() : 0; }

LvString* LvString::substring(int start, int count) {
    LvString* part = createNew();
    if (!part || !m_text) return part;
    DataBuffer units;
    utf16leOf(*m_text, units);
    const unsigned n = units.getSize() / 2;
    const unsigned from = start < 0 ? 0u : (unsigned)start;
    if (from >= n) return part;
    const unsigned take = (count < 0 || (unsigned)count > n - from) ? n - from : (unsigned)count;
    DataBuffer utf8;
    utf8.setSecure(m_text->getSecureX());
    convert(kUtf16le, kUtf8, units.getData2() + 2 * from, 2 * take, utf8);
    part->m_text->setFromUtf8N(reinterpret_cast<const char*>(utf8.getData2()), (int)utf8.getSize());
    return part;
}

LvString* LvString::getChar(int i) { return substring(i, 1); }

int LvString::intValue() { return m_text ? m_text->intValue() : 0; }
double LvString::doubleValue() { return m_text ? m_text->doubleValue() : 0.0; }

bool LvString::isInternalPtr(const char* p) const {
    if (!m_text || !p) return false;
    if (m_text->getUtf8Ready() && p == m_text->getUtf8Sb().getString()) return true;
    return m_text->getAnsiReady() && p == m_text->getAnsiSb().getString();
}

// ---- Comparing and searching ----

namespace {

int indexOfUtf8(XString& text, const char* utf8) {
    if (!utf8) return -1;
    if (!*utf8) return 0;
    const StringBuffer& sb = text.getUtf8Sb();
    const int at = sb.indexOf(utf8);
    if (at <= 0) return at;
    int chars = 0;
    forEachCodePoint(sb.getString(), (unsigned)at, [&](uint32_t) {
        ++chars;
        return true;
    });
    return chars;
}

}  // namespace

bool LvString::equals(const char* text) { return m_text && m_text->equalsUtf8(Utf8Arg(text, m_utf8).get()); }
bool LvString::equalsStr(const LvString& other) { return m_text && m_text->equalsUtf8(Utf8Arg(other).get()); }
bool LvString::equalsW(const wchar_t* wide) { return m_text && m_text->equalsUtf8(Utf8Arg(wide).get()); }

bool LvString::equalsIgnoreCase(const char* text) {
    if (!m_text) return false;
    return m_utf8 ? m_text->equalsIgnoreCaseUtf8(text) : m_text->equalsIgnoreCaseAnsi(text ? text : "");
}

bool LvString::equalsIgnoreCaseStr(const LvString& other) {
    return m_text && m_text->equalsIgnoreCaseUtf8(Utf8Arg(other).get());
}

bool LvString::equalsIgnoreCaseW(const wchar_t* wide) {
    return m_text && m_text->equalsIgnoreCaseUtf8(Utf8Arg(wide).get());
}

int LvString::compareStr(const LvString& other) {
    if (!m_text || !other.m_text) return 0;
    // Byte order of UTF-8 is the order of the code points.
    const int c = lvStrCmp(m_text->getUtf8(), other.m_text->getUtf8());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool LvString::beginsWith(const char* prefix) {
    return m_text && prefix && m_text->beginsWithUtf8(Utf8Arg(prefix, m_utf8).get(), false);
}

bool LvString::beginsWithStr(const LvString& prefix) {
    return m_text && m_text->beginsWithUtf8(Utf8Arg(prefix).get(), false);
}

bool LvString::beginsWithW(const wchar_t* prefix) {
    return m_text && m_text->beginsWithUtf8(Utf8Arg(prefix).get(), false);
}

// Every text, the empty one too, ends with nothing.
bool LvString::endsWith(const char* suffix) {
    return m_text && (!suffix || m_text->endsWithUtf8(Utf8Arg(suffix, m_utf8).get(), false));
}

bool LvString::endsWithStr(const LvString& suffix) {
    return m_text && m_text->endsWithUtf8(Utf8Arg(suffix).get(), false);
}

bool LvString::endsWithW(const wchar_t* suffix) {
    return m_text && (!suffix || m_text->endsWithUtf8(Utf8Arg(suffix).get(), false));
}

int LvString::indexOf(const char* text) { return m_text ? indexOfUtf8(*m_text, Utf8Arg(text, m_utf8).get()) : -1; }
int LvString::indexOfStr(const LvString& text) { return m_text ? indexOfUtf8(*m_text, Utf8Arg(text).get()) : -1; }
int LvString::indexOfW(const wchar_t* text) { return m_text ? indexOfUtf8(*m_text, Utf8Arg(text).get()) : -1; }

bool LvString::containsSubstring(const char* text) {
    return m_text && m_text->containsSubstringUtf8(Utf8Arg(text, m_utf8).get());
}

bool LvString::containsSubstringW(const wchar_t* text) {
    return m_text && m_text->containsSubstringUtf8(Utf8Arg(text).get());
}

bool LvString::containsSubstringNoCase(const char* text) {
    if (!m_text || !text) return false;
    return m_utf8 ? m_text->containsSubstringNoCaseUtf8(text) : m_text->containsSubstringNoCaseAnsi(text);
}

bool LvString::containsSubstringNoCaseW(const wchar_t* text) {
    return m_text && m_text->containsSubstringNoCaseUtf8(Utf8Arg(text).get());
}

bool LvString::containsAnyOf(const char* chars) {
    if (!m_text || !chars) return false;
    Utf8Arg arg(chars, m_utf8);
    DataBuffer set, text;
    utf16leOf(arg.get(), (unsigned)strlen(arg.get()), set);
    const unsigned m = set.getSize() / 2;
    if (m == 0) return false;
    std::vector<uint16_t> units(m);
    for (unsigned i = 0; i < m; ++i) units[i] = unitAt(set, i);
    std::sort(units.begin(), units.end());
    utf16leOf(*m_text, text);
    const unsigned n = text.getSize() / 2;
    for (unsigned i = 0; i < n; ++i) {
        if (std::binary_search(units.begin(), units.end(), unitAt(text, i))) return true;
    }
    return false;
}

bool LvString::matches(const char* pattern) {
    if (!m_text || !pattern) return false;
    return m_utf8 ? m_text->matchesUtf8(pattern, true) : m_text->matchesAnsi(pattern, true);
}

bool LvString::matchesStr(const LvString& pattern) {
    return m_text && m_text->matchesUtf8(Utf8Arg(pattern).get(), true);
}

bool LvString::matchesW(const wchar_t* pattern) { return m_text && m_text->matchesUtf8(Utf8Arg(pattern).get(), true); }

bool LvString::matchesNoCase(const char* pattern) {
    if (!m_text || !pattern) return false;
    return m_utf8 ? m_text->matchesUtf8(pattern, false) : m_text->matchesAnsi(pattern, false);
}

bool LvString::matchesNoCaseW(const wchar_t* pattern) {
    return m_text && m_text->matchesUtf8(Utf8Arg(pattern).get(), false);
}

int LvString::countCharOccurances(char ansiChar) {
    if (!m_text) return -1;
    return ansiChar ? (int)m_text->getAnsiSb().countCharOccurances(ansiChar) : 0;
}

// ---- Replacing and removing ----
//
// Arguments are copied first where they may be this string's own text,
// which the edit moves.

int LvString::replaceAllOccurances(const char* find, const char* replacement) {
    if (!m_text) return -1;
    return m_text->replaceAllOccurancesUtf8(Utf8Arg(find, m_utf8).owned().get(),
                                            Utf8Arg(replacement, m_utf8).owned().get(), false);
}

int LvString::replaceAllOccurancesNoCase(const char* find, const char* replacement) {
    if (!m_text) return -1;
    return m_text->replaceAllOccurancesUtf8(Utf8Arg(find, m_utf8).owned().get(),
                                            Utf8Arg(replacement, m_utf8).owned().get(), true);
}

int LvString::replaceAllOccurancesW(const wchar_t* find, const wchar_t* replacement) {
    if (!m_text) return -1;
    return m_text->replaceAllOccurancesUtf8(Utf8Arg(find).get(), Utf8Arg(replacement).get(), false);
}

namespace {

bool replaceFirstUtf8(XString& text, const char* find, const char* replacement, bool noCase) {
    return find && *find && text.replaceFirstOccuranceUtf8(find, replacement ? replacement : "", noCase);
}

}  // namespace

bool LvString::replaceFirstOccurance(const char* find, const char* replacement) {
    return m_text && replaceFirstUtf8(*m_text, Utf8Arg(find, m_utf8).owned().get(),
                                      Utf8Arg(replacement, m_utf8).owned().get(), false);
}

bool LvString::replaceFirstOccuranceW(const wchar_t* find, const wchar_t* replacement) {
    return m_text && replaceFirstUtf8(*m_text, Utf8Arg(find).get(), Utf8Arg(replacement).get(), false);
}

bool LvString::replaceFirstOccuranceNoCase(const char* find, const char* replacement) {
    return m_text && replaceFirstUtf8(*m_text, Utf8Arg(find, m_utf8).owned().get(),
                                      Utf8Arg(replacement, m_utf8).owned().get(), true);
}

int LvString::replaceAll(const LvString& find, const LvString& replacement) {
    if (!m_text) return -1;
    return m_text->replaceAllOccurancesUtf8(Utf8Arg(find).owned().get(), Utf8Arg(replacement).owned().get(), false);
}

bool LvString::replaceFirst(const LvString& find, const LvString& replacement) {
    return m_text && replaceFirstUtf8(*m_text, Utf8Arg(find).owned().get(), Utf8Arg(replacement).owned().get(), false);
}

int LvString::removeAll(const LvString& text) {
    return m_text ? m_text->replaceAllOccurancesUtf8(Utf8Arg(text).owned().get(), "", false) : -1;
}

bool LvString::removeFirst(const LvString& text) {
    return m_text && replaceFirstUtf8(*m_text, Utf8Arg(text).owned().get(), "", false);
}

namespace {

int replaceBetweenUtf8(XString& text, const Utf8Arg& begin, const Utf8Arg& end, const Utf8Arg& find,
                       const Utf8Arg& repl) {
    if (begin.isNullOrEmpty() || end.isNullOrEmpty() || find.isNull() || repl.isNull()) return 0;
    return text.replaceAllOccurancesBetweenUtf8(find.get(), repl.get(), begin.get(), end.get());
}

}  // namespace

int LvString::replaceAllOccurancesBetween(const char* begin, const char* end, const char* find,
                                          const char* replacement) {
    if (!m_text || !begin || !end || !find || !replacement) return 0;
    Utf8Arg b(begin, m_utf8), e(end, m_utf8), f(find, m_utf8), r(replacement, m_utf8);
    return replaceBetweenUtf8(*m_text, b.owned(), e.owned(), f.owned(), r.owned());
}

int LvString::replaceAllOccurancesBetweenW(const wchar_t* begin, const wchar_t* end, const wchar_t* find,
                                           const wchar_t* replacement) {
    if (!m_text) return 0;
    return replaceBetweenUtf8(*m_text, Utf8Arg(begin), Utf8Arg(end), Utf8Arg(find), Utf8Arg(replacement));
}

void LvString::replaceChar(char from, char to) {
    if (m_text && from && to) m_text->replaceChar(from, to);
}

void LvString::replaceCharU(wchar_t from, wchar_t to) {
    if (m_text) m_text->replaceWideChar(from, to);
}

void LvString::removeCharOccurances(char ansiChar) {
    if (m_text && ansiChar) m_text->removeCharOccurances(ansiChar);
}

void LvString::removeCharOccurancesU(wchar_t c) {
    if (m_text && c) m_text->removeWideCharOccurances(c);
}

void LvString::eliminateChar(char ansiChar, int) { removeCharOccurances(ansiChar); }

void LvString::removeChunk(int start, int count) {
    if (m_text) m_text->removeChunk(start, count);
}

// XString has no such member: the UTF-8 edit is made here.
void LvString::removeDelimited(const char* begin, const char* end, bool caseSensitive) {
    if (!m_text) return;
    Utf8Arg b(begin, true), e(end, true);
    b.owned();
    e.owned();
    if (b.isNullOrEmpty() || e.isNullOrEmpty()) return;
    const StringBuffer& sb = m_text->getUtf8Sb();
    if (caseSensitive ? !sb.containsSubstring(b.get()) : !stristr(sb.getString(), b.get())) return;
    m_text->getUtf8Sb_rw().removeDelimited(b.get(), e.get(), caseSensitive, false);
}

void LvString::chopAtFirstChar(char ansiChar) {
    if (m_text && ansiChar) m_text->chopAtFirstChar(ansiChar);
}

void LvString::chopAtStr(const LvString& text) {
    if (m_text) m_text->chopAtSubstrUtf8(Utf8Arg(text).owned().get(), false);
}

void LvString::chopAtStr(const char* text) {
    if (m_text) m_text->chopAtSubstrUtf8(Utf8Arg(text, m_utf8).owned().get(), false);
}

void LvString::shorten(int n) {
    if (m_text) m_text->shortenNumChars(n);
}

LvString* LvString::getDelimited(const char* a, const char* b, const char* c) {
    Utf8Arg first(a, m_utf8), second(b, m_utf8), last(c, m_utf8);
    return delimited(first.get(), second.get(), last.get());
}

LvString* LvString::getDelimitedW(const wchar_t* a, const wchar_t* b, const wchar_t* c) {
    Utf8Arg first(a), second(b), last(c);
    return delimited(first.get(), second.get(), last.get());
}

// ---- Case, white space and line endings ----

void LvString::toLowerCase() {
    if (m_text) m_text->toLowerCase();
}

void LvString::toUpperCase() {
    if (m_text) m_text->toUpperCase();
}

void LvString::trim() {
    if (m_text) m_text->trim();
}

void LvString::trim2() {
    if (m_text) m_text->trim2();
}

void LvString::trimInsideSpaces() {
    if (m_text) m_text->trimInsideSpaces();
}

void LvString::toCRLF() {
    if (m_text) m_text->toCRLF();
}

void LvString::toLF() {
    if (m_text) m_text->toLF();
}

// ---- Encoding in place ----
//
// Encoding turns the text into bytes in the charset, UTF-8 when none is
// named; decoding reads the bytes back in the charset, ANSI when none is.

namespace {

const char* encodingCharset(const char* charset) {
    _lvCharset cs;
    return (charset && cs.setByName(charset)) ? charset : "utf-8";
}

}  // namespace

void LvString::base64Encode(const char* charset) {
    if (m_text) m_text->base64Encode(encodingCharset(charset));
}

void LvString::base64EncodeW(const wchar_t* charset) { base64Encode(WideName(charset).get()); }
bool LvString::base64Decode(const char* charset) { return m_text && m_text->base64Decode(charset); }
bool LvString::base64DecodeW(const wchar_t* charset) { return base64Decode(WideName(charset).get()); }

void LvString::hexEncode(const char* charset) {
    if (m_text) m_text->hexEncode(encodingCharset(charset));
}

void LvString::hexEncodeW(const wchar_t* charset) { hexEncode(WideName(charset).get()); }
bool LvString::hexDecode(const char* charset) { return m_text && m_text->hexDecode(charset); }
bool LvString::hexDecodeW(const wchar_t* charset) { return hexDecode(WideName(charset).get()); }

void LvString::qpEncode(const char* charset) {
    if (m_text) m_text->qpEncode(encodingCharset(charset));
}

void LvString::qpEncodeW(const wchar_t* charset) { qpEncode(WideName(charset).get()); }
bool LvString::qpDecode(const char* charset) { return m_text && m_text->qpDecode(charset); }
bool LvString::qpDecodeW(const wchar_t* charset) { return qpDecode(WideName(charset).get()); }

void LvString::urlEncode(const char* charset) {
    if (m_text) m_text->urlEncode(encodingCharset(charset));
}

void LvString::urlEncodeW(const wchar_t* charset) { urlEncode(WideName(charset).get()); }
bool LvString::urlDecode(const char* charset) { return m_text && m_text->urlDecode(charset); }
bool LvString::urlDecodeW(const wchar_t* charset) { return urlDecode(WideName(charset).get()); }
bool LvString::qbDecode() { return m_text && m_text->qbDecode(); }

void LvString::encodeXMLSpecial() {
    if (m_text) m_text->encodeXMLSpecial();
}

void LvString::decodeXMLSpecial() {
    if (m_text) m_text->decodeXMLSpecial();
}

void LvString::entityEncode() {
    if (m_text) m_text->entityEncode_A();
}

void LvString::entityDecode() {
    if (m_text) m_text->entityDecode();
}

namespace {

// The text replaced by what the coder made of it: empty when it failed.
bool replaceByPunycode(XString& text, bool (*coder)(XString&, XString&, LogBase&)) {
    XString out;
    out.setSecureX(text.getSecureX());
    LogNull quiet;
    const bool ok = coder(text, out, quiet);
    text.copyFromX(out);
    return ok;
}

}  // namespace

bool LvString::punyEncode() { return m_text && replaceByPunycode(*m_text, _lvPunyCode::punyEncode); }
bool LvString::punyDecode() { return m_text && replaceByPunycode(*m_text, _lvPunyCode::punyDecode); }

void LvString::obfuscate() {
    if (m_text) m_text->obfus();
}

void LvString::unobfuscate() {
    if (m_text) m_text->unobfus();
}

// ---- Files ----

// A wide path goes to the file layer as UTF-8 whatever the Utf8 flag says:
// narrowing it to the ANSI code page first would name another file.
bool LvString::saveToFile(const char* path, const char* charset) {
    return saveUtf8Path(Utf8Arg(path, m_utf8).get(), charset);
}

bool LvString::saveToFileW(const wchar_t* path, const wchar_t* charset) {
    return saveUtf8Path(Utf8Arg(path).get(), WideName(charset).get());
}

bool LvString::loadFile(const char* path, const char* charset) {
    return loadUtf8Path(Utf8Arg(path, m_utf8).get(), charset);
}

bool LvString::loadFileW(const wchar_t* path, const wchar_t* charset) {
    return loadUtf8Path(Utf8Arg(path).get(), WideName(charset).get());
}

// ---- Script counts ----

int LvString::scriptCount(int group) {
    if (!m_text) return 0;
    DataBuffer units;
    utf16leOf(*m_text, units);
    UnicodeInfo info;
    info.ExamineUnicode(units.getData2(), (int)(units.getSize() / 2), nullptr);
    return info.GetCount(group);
}

int LvString::get_NumLatin() { return scriptCount(UnicodeInfo::kLatin); }
int LvString::get_NumGreek() { return scriptCount(UnicodeInfo::kGreek); }
int LvString::get_NumHebrew() { return scriptCount(UnicodeInfo::kHebrew); }
int LvString::get_NumArabic() { return scriptCount(UnicodeInfo::kArabic); }
int LvString::get_NumJapanese() { return scriptCount(UnicodeInfo::kJapanese); }
int LvString::get_NumKorean() { return scriptCount(UnicodeInfo::kKorean); }
int LvString::get_NumChinese() { return scriptCount(UnicodeInfo::kChinese); }
int LvString::get_NumThai() { return scriptCount(UnicodeInfo::kThai); }
int LvString::get_NumCyrillic() { return scriptCount(UnicodeInfo::kCyrillic); }
int LvString::get_NumCentralEuro() { return scriptCount(UnicodeInfo::kCentralEuropean); }
int LvString::get_NumAscii() { return scriptCount(UnicodeInfo::kAscii); }

// ---- Private helpers ----

bool LvString::appendDate(const SYSTEMTIME& time, bool isLocal) {
    if (!m_text) return false;
    LumvekSysTime t;
    t.fromSYSTEMTIME(time, isLocal);
    StringBuffer date;
    _lvDateParser::generateDateRFC822(t, date);
    return m_text->appendUtf8N(date.getString(), date.getSize());
}

bool LvString::saveUtf8Path(const char* path, const char* charset) {
    if (!m_text || !path || !*path) return false;
    _lvCharset cs;
    const bool withMark = charset && cs.setByName(charset) && cs.getBomChoice() == _lvCharset::kBomWrite;
    return m_text->saveToFile2(path, charset, withMark);
}

bool LvString::loadUtf8Path(const char* path, const char* charset) {
    if (!m_text || !path || !*path) return false;
    DataBuffer bytes;
    bytes.setSecure(m_text->getSecureX());
    if (!DataBufferFile::loadFileUtf8(bytes, path, nullptr)) return false;
    // A byte-order mark or a pattern of zero bytes tells the encoding,
    // whatever charset says.
    const int ansi = Psdk::getAnsiCodePage();
    int cp = bytes.detectObviousCodePage();
    if (cp <= 0) {
        _lvCharset cs;
        cp = (charset && cs.setByName(charset)) ? cs.getCodePage() : 0;
        if (cp <= 0 || isEncodingMode(cp)) cp = ansi;
    }
    if (cp == ansi && cp != kUtf8)
        m_text->takeFromAnsiDb(bytes);
    else
        m_text->setFromDb_cp(cp, bytes, nullptr);
    return true;
}

LvString* LvString::delimited(const char* a, const char* b, const char* c) {
    if (!m_text) return nullptr;
    LvString* part = createNew();
    if (part && !m_text->getDelimited(a, b, c, *part->m_text)) {
        delete part;
        return nullptr;
    }
    return part;
}
