// XString's members. They live with the conversion engine they use, so that
// the core module, which declares the class, needs nothing above it.
#include "core/XString.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "core/LogBase.h"
#include "core/TextServices.h"
#include "core/lvCodePage.h"
#include "core/lvFault.h"
#include "core/lvMem.h"

namespace {

constexpr int kUtf8 = 65001;

int ansiCodePage() { return lvcodepage::ansi(); }
// Wide forms are kept in the machine's byte order, so the code page handed to the converter must
// follow it: 1200 and 12000 are little-endian UTF-16 and UTF-32, 1201 and 12001 the big-endian
// ones.
int hostUtf16() { return lvIsLittleEndian() ? 1200 : 1201; }
int hostUtf32() { return lvIsLittleEndian() ? 12000 : 12001; }

const unsigned char* bytesOf(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

bool startsWithUtf8Mark(const char* s, unsigned n) {
    return n >= 3 && (unsigned char)s[0] == 0xEF && (unsigned char)s[1] == 0xBB && (unsigned char)s[2] == 0xBF;
}

// A conversion with a discarding log. lost tells whether characters were
// dropped or substituted on the way.
bool convertBytes(int from, int to, const unsigned char* p, unsigned n, DataBuffer& out, bool fourByte = true,
                  bool* lost = nullptr) {
    const lvTextServices* s = lvtext::services();
    LogNull quiet;
    return s && s->convert(from, to, p, n, out, fourByte, lost, quiet);
}

// The name trimmed of spaces, tabs, CR and LF; "utf-8" when nothing is left.
void charsetName(const char* charset, StringBuffer& name, bool dropQuotes) {
    name.setString(charset ? charset : "utf-8");
    // Quotes go before the trim, so that blanks just inside them are trimmed as well: a quoted "
    // utf-8 " ends as utf-8.
    if (dropQuotes) name.removeCharOccurances('"');
    name.trim2();
    if (name.getSize() == 0) name.setString("utf-8");
}

// Adds the terminating zero unit. A current wide form counts it in its size, and wideBytes takes
// it off again.
bool appendUnits(DataBuffer& wide, unsigned width) {
    static const unsigned char kZero[4] = {0, 0, 0, 0};
    return wide.append(kZero, width);
}

// 7-bit text has the same values in every Unicode form, so it moves between
// them without a converter.
uint16_t unitAt(const unsigned char* units, unsigned i) {
    uint16_t u;
    // Copied rather than read through a pointer, because the bytes need not be aligned for
    // uint16_t.
    memcpy(&u, units + 2 * i, 2);
    return u;
}

// The n host-order UTF-16 units as bytes into out; false at the first unit
// that is not 7-bit. NUL units are left to the converter, which drops them
// from UTF-8.
bool narrowAscii(const unsigned char* units, unsigned n, char* out) {
    const lvTextServices* s = lvtext::services();
    // The table's routine stops at the first unit it cannot narrow, so an answer below n means
    // failure. On failure out may already hold the narrowed beginning, which callers must ignore.
    if (lvIsLittleEndian() && s) return s->narrowAscii(units, n, reinterpret_cast<unsigned char*>(out)) == n;
    for (unsigned i = 0; i < n; ++i) {
        const uint16_t u = unitAt(units, i);
        if (u == 0 || u >= 0x80) return false;
        out[i] = static_cast<char>(u);
    }
    return true;
}

// Appends the n units to sb as bytes when all of them are 7-bit; false,
// with sb unchanged, when one is not. The text passes through a buffer on
// the stack.
bool appendIfAscii(const unsigned char* units, unsigned n, StringBuffer& sb) {
    char chunk[256];
    if (n <= sizeof chunk) return narrowAscii(units, n, chunk) && sb.appendN(chunk, n);
    // Longer text is walked twice, first only to test it, so that sb gains nothing when a late
    // unit turns out not to be 7-bit. With 600 units the chunks are 256, 256 and 88.
    for (unsigned i = 0; i < n; i += sizeof chunk)
        if (!narrowAscii(units + 2 * i, n - i < sizeof chunk ? n - i : sizeof chunk, chunk)) return false;
    // The room for the whole text is requested before the first chunk is added.
    if (!sb.expectNumBytes(n)) return false;
    for (unsigned i = 0; i < n; i += sizeof chunk) {
        const unsigned k = n - i < sizeof chunk ? n - i : sizeof chunk;
        narrowAscii(units + 2 * i, k, chunk);
        sb.appendN(chunk, k);
    }
    return true;
}

// n bytes of 7-bit text appended to wide as host-order units of width 2 or
// 4; false, with nothing appended, when the room cannot be made.
bool appendAsciiAsUnits(const char* s, unsigned n, unsigned width, DataBuffer& wide) {
    // Keeps (n + 1) * width within 32 bits. For width 4 the largest n let through is 1073741820,
    // which asks for 4294967284 bytes.
    if (n > (UINT32_MAX - 8) / width - 1) return false;
    // Room for the terminating unit the caller appends next, which would
    // otherwise grow the block a second time.
    unsigned char* p = wide.getAppendPtr((n + 1) * width);
    if (!p) return false;
    // One loop per width, so that each is a plain widening copy.
    if (width == 2) {
        for (unsigned i = 0; i < n; ++i) {
            const uint16_t u = static_cast<unsigned char>(s[i]);
            memcpy(p + 2 * i, &u, 2);
        }
    } else {
        for (unsigned i = 0; i < n; ++i) {
            const uint32_t u = static_cast<unsigned char>(s[i]);
            memcpy(p + 4 * i, &u, 4);
        }
    }
    // Only the text is counted here. The terminator's room stays spare until appendUnits uses it.
    wide.addToSize(n * width);
    return true;
}

// Second bytes of the UTF-8 forms (C3 xx) of the accented Latin letters.
bool isAccentedLetterTail(unsigned char b) {
    static const unsigned char kTails[] = {
        0xA0, 0xA8, 0xAC, 0xB2, 0xB9, 0x80, 0x88, 0x8C, 0x92, 0x99, 0xA1, 0xA9, 0xAD, 0xB3, 0xBA, 0xBD, 0x81, 0x89,
        0x8D, 0x93, 0x9A, 0x9D, 0xA2, 0xAA, 0xAE, 0xB4, 0xBB, 0x82, 0x8A, 0x8E, 0x94, 0x9B, 0xA3, 0xB1, 0xB5, 0x83,
        0x91, 0x95, 0xA4, 0xAB, 0xAF, 0xB6, 0xBC, 0xBF, 0x84, 0x8B, 0x8F, 0x96, 0x9C, 0xB8, 0xA5, 0x85,
    };
    for (unsigned char t : kTails)
        if (t == b) return true;
    return false;
}

}  // namespace

// ---- Construction, copying, validity ----

XString::XString()
    : m_validWord(kValidWord), m_wideCurrent(false), m_ansiCurrent(true), m_utf8Current(true), m_wideIsUtf16(true),
      m_secure(false) {}

// UTF-8 starts out current and empty, so appendUtf8 adds to it without a conversion. A null text
// leaves the string empty, and a leading byte-order mark is dropped.
XString::XString(const char* utf8)
    : m_validWord(kValidWord), m_wideCurrent(false), m_ansiCurrent(false), m_utf8Current(true), m_wideIsUtf16(true),
      m_secure(false) {
    appendUtf8(utf8);
}

XString::~XString() {
    if (m_validWord != kValidWord) lvfault::badObject(nullptr);
    // The secure clears must run here, before the members' own destructors release the blocks.
    if (m_secure) {
        m_utf8.secureClear();
        m_ansi.secureClear();
        m_wide.secureClearWithDeallocate();
    }
    // The constructors set this word and checkValid tests it; zeroing it last marks the object as
    // gone.
    m_validWord = 0;
}

XString* XString::createNewObject() { return new (std::nothrow) XString(); }

XString* XString::cloneX() const {
    XString* copy = createNewObject();
    // A half-made copy is deleted, so the caller gets either the full text or null.
    if (copy && !copy->copyFromX(*this)) {
        delete copy;
        return nullptr;
    }
    return copy;
}

// Copies the UTF-8 form alone when it is current, since the others can be derived from it later.
// Otherwise it copies whichever of the wide and ANSI forms are current. The secure flag is not
// copied; the target keeps its own.
bool XString::copyFromX(const XString& other) {
    // Without this test the weakClear below would empty the source along with the target.
    if (&other == this) return true;
    if (other.m_utf8Current) {
        m_utf8.weakClear();
        bool ok = m_utf8.appendN(other.m_utf8.getString(), other.m_utf8.getSize());
        dropAnsi(false);
        dropWide(false);
        m_utf8Current = true;
        if (!ok) {
            setEmptyState();
            return false;
        }
        return true;
    }
    dropUtf8(false);
    // Both flags go off before anything is copied, so that a failed copy cannot leave an old form
    // marked as current.
    m_wideCurrent = false;
    m_ansiCurrent = false;
    if (other.m_wideCurrent) {
        m_wide.clear();
        m_wideCurrent = m_wide.append(other.m_wide);
        m_wideIsUtf16 = other.m_wideIsUtf16;
        if (!m_wideCurrent) m_wide.clear();
    }
    if (other.m_ansiCurrent) {
        m_ansi.weakClear();
        m_ansiCurrent = m_ansi.appendN(other.m_ansi.getString(), other.m_ansi.getSize());
        if (!m_ansiCurrent) m_ansi.weakClear();
    }
    // Either form is enough to rebuild the text, so the copy fails only when neither arrived.
    if (!m_wideCurrent && !m_ansiCurrent) {
        setEmptyState();
        return false;
    }
    return true;
}

bool XString::isValidObject() const {
    return m_validWord == kValidWord && m_utf8.isValidObject() && m_ansi.isValidObject();
}

bool XString::checkValid() const {
    if (m_validWord == kValidWord) return true;
    lvfault::badObject(nullptr);
    return false;
}

// The flag is passed to all three buffers. The conversions set it on their temporary buffers as
// well, because secret text passes through those on its way into a form.
void XString::setSecureX(bool on) {
    m_secure = on;
    m_utf8.setSecureBuf(on);
    m_ansi.setSecureBuf(on);
    m_wide.setSecure(on);
}

// ---- Form bookkeeping ----

void XString::setEmptyState() {
    // An empty buffer is already a correct UTF-8 or ANSI form, so both count as current. The wide
    // form does not, because a current one carries a terminator.
    m_utf8.weakClear();
    m_ansi.weakClear();
    m_wide.clear();
    m_utf8Current = true;
    m_ansiCurrent = true;
    m_wideCurrent = false;
    m_wideIsUtf16 = true;
}

// An edit to one form leaves the other two out of date, and the editing method must drop them or a
// getter would return old text. The three drop methods turn the flag off and then either empty the
// buffer lightly, for reuse, or use the stronger clear.
void XString::dropWide(bool releaseMemory) {
    m_wideCurrent = false;
    if (releaseMemory)
        m_wide.clearWithDeallocate();
    else
        m_wide.clear();
}

void XString::dropAnsi(bool releaseMemory) {
    m_ansiCurrent = false;
    if (releaseMemory)
        m_ansi.clear();
    else
        m_ansi.weakClear();
}

void XString::dropUtf8(bool releaseMemory) {
    m_utf8Current = false;
    if (releaseMemory)
        m_utf8.clear();
    else
        m_utf8.weakClear();
}

unsigned XString::wideBytes() const {
    // The text "ab" in UTF-16 is stored as 6 bytes and gives 4. A cleared buffer of 0 bytes gives
    // 0, where a plain subtraction would wrap around.
    unsigned terminator = m_wideIsUtf16 ? 2 : 4;
    return m_wide.getSize() > terminator ? m_wide.getSize() - terminator : 0;
}

bool XString::takeConvertedUtf8(DataBuffer& db) {
    // An empty conversion result counts as success and just empties the UTF-8 form.
    if (db.getSize() == 0) {
        m_utf8.weakClear();
        return true;
    }
    return m_utf8.takeFromDb(db);
}

// Derives the UTF-8 form from ANSI if that is current, else from the wide form. The source stays
// current beside it, so reading never costs a form that was already there. fourByte matters only
// when a conversion runs: a UTF-8 form that is already current is left as it is.
void XString::makeUtf8Current(FourByte fourByte) {
    if (m_utf8Current) return;
    const bool split = fourByte == FourByte::Split;
    DataBuffer db;
    db.setSecure(m_secure);
    if (m_ansiCurrent) {
        unsigned n = m_ansi.getSize();
        // Reserves a little more than the input, since accented letters grow in UTF-8: 160 bytes
        // ask for 174.
        db.ensureBuffer(n + n / 16 + 4);
        convertBytes(ansiCodePage(), kUtf8, bytesOf(m_ansi.getString()), n, db, !split);
        takeConvertedUtf8(db);
    } else if (m_wideCurrent) {
        unsigned n = wideBytes();
        // Must come first, because appendIfAscii adds to whatever the buffer holds.
        m_utf8.weakClear();
        // Plain 7-bit UTF-16 is narrowed directly into the UTF-8 buffer. UTF-32, secret text and
        // text with other characters go through the converter into db, which is then taken over.
        if (!(m_wideIsUtf16 && !m_secure && appendIfAscii(m_wide.getData2(), n / 2, m_utf8))) {
            if (n) convertBytes(m_wideIsUtf16 ? hostUtf16() : hostUtf32(), kUtf8, m_wide.getData2(), n, db, !split);
            takeConvertedUtf8(db);
        }
        m_utf8.minimizeMemoryUsage();
    } else {
        setEmptyState();
        return;
    }
    m_utf8Current = true;
}

// Derives the ANSI form, from UTF-8 if that is current, else from the wide form. False means the
// text has no faithful ANSI form, or that there was nothing to convert from.
bool XString::makeAnsiCurrent() {
    if (m_ansiCurrent) return true;
    DataBuffer db;
    db.setSecure(m_secure);
    bool ok = true;
    bool lost = false;
    if (m_utf8Current) {
        ok = convertBytes(kUtf8, ansiCodePage(), bytesOf(m_utf8.getString()), m_utf8.getSize(), db, true, &lost);
    } else if (m_wideCurrent) {
        unsigned n = wideBytes();
        if (n)
            ok = convertBytes(m_wideIsUtf16 ? hostUtf16() : hostUtf32(), ansiCodePage(), m_wide.getData2(), n, db, true,
                              &lost);
    } else {
        return false;
    }
    if (db.getSize() == 0)
        m_ansi.weakClear();
    else
        m_ansi.takeFromDb(db);
    // Text that did not survive the conversion is not kept as the ANSI form.
    m_ansiCurrent = ok && !lost;
    // After a lossy conversion the flag stays off but the bytes remain in the buffer. getAnsi and
    // getAnsiSb still hand them out, and the next call converts again.
    return m_ansiCurrent;
}

// Brings the wide form to the width asked for. There is one wide buffer for both widths, so asking
// for UTF-32 replaces a UTF-16 form and the other way round; pointers taken from the earlier form
// must not be used afterwards.
void XString::makeWideCurrent(bool utf16) {
    const unsigned width = utf16 ? 2 : 4;
    const int target = utf16 ? hostUtf16() : hostUtf32();
    if (m_wideCurrent) {
        if (m_wideIsUtf16 == utf16) return;
        DataBuffer db;
        db.setSecure(m_secure);
        unsigned n = wideBytes();
        if (n) convertBytes(m_wideIsUtf16 ? hostUtf16() : hostUtf32(), target, m_wide.getData2(), n, db);
        // The converted text excludes the old terminator, so one of the new width is added before
        // db replaces the buffer.
        appendUnits(db, width);
        m_wide.takeData(db);
        m_wideIsUtf16 = utf16;
        return;
    }
    if (!m_utf8Current && !m_ansiCurrent) {
        setEmptyState();
        // With no form current the string becomes empty. UTF-32 then gets a lone terminator, while
        // for UTF-16 the wide flag stays off, which is why the UTF-16 getters test it after this
        // call.
        if (!utf16) {
            appendUnits(m_wide, 4);
            m_wideCurrent = true;
            m_wideIsUtf16 = false;
        }
        return;
    }
    m_wide.clear();
    if (m_utf8Current) {
        const unsigned n = m_utf8.getSize();
        // 7-bit text is widened without the converter. If the room for it cannot be made, nothing
        // has been appended and the converter gets its turn.
        if (n && !(m_utf8.is7bit(n) && appendAsciiAsUnits(m_utf8.getString(), n, width, m_wide)))
            convertBytes(kUtf8, target, bytesOf(m_utf8.getString()), n, m_wide);
    } else if (m_ansi.getSize()) {
        convertBytes(ansiCodePage(), target, bytesOf(m_ansi.getString()), m_ansi.getSize(), m_wide);
    }
    // Completes the stored form: "ab" at width 2 is now 4 bytes of text and 2 of terminator.
    appendUnits(m_wide, width);
    m_wideCurrent = true;
    m_wideIsUtf16 = utf16;
}

// Leaves UTF-8 as the one current form, ready for callers that edit the buffer directly.
void XString::makeOnlyUtf8() {
    makeUtf8Current(FourByte::Allowed);
    dropWide(true);
    dropAnsi(false);
}

// ---- Flags and sizes ----

int XString::getSizeAny() const {
    // Answers for the first current form, without converting, so the number depends on the
    // string's state: "é" counts 2 bytes in UTF-8 but 1 as ANSI under code page 1252.
    if (m_utf8Current) return (int)m_utf8.getSize();
    if (m_ansiCurrent) return (int)m_ansi.getSize();
    if (m_wideCurrent) return (int)wideBytes();
    return 0;
}

unsigned XString::getSizeUtf8() {
    makeUtf8Current(FourByte::Allowed);
    return m_utf8.getSize();
}

int XString::getSizeAnsi() {
    getAnsi();
    return (int)m_ansi.getSize();
}

unsigned XString::getSizeUtf16() {
    makeWideCurrent(true);
    // A count of bytes without the terminator, not of units: "ab" gives 4.
    return m_wideCurrent ? wideBytes() : 0;
}

int XString::getSizeWideChar() {
    makeWideCurrent(false);
    return (int)wideBytes();
}

int XString::getNumChars() {
    // ANSI text counts one per byte, and wide text one per unit. A character above U+FFFF thus
    // counts 2 in UTF-16, but 1 when a UTF-32 form happens to be current.
    if (m_ansiCurrent) return (int)m_ansi.getSize();
    if (!m_wideCurrent) makeWideCurrent(true);
    if (!m_wideCurrent) return 0;
    return (int)(wideBytes() / (m_wideIsUtf16 ? 2 : 4));
}

// ---- Getters ----

const char* XString::getUtf8() {
    makeUtf8Current(FourByte::Allowed);
    return m_utf8.getString();
}

StringBuffer& XString::getUtf8Sb() {
    // The other forms keep their flags, so text changed through this reference would disagree with
    // them. Callers that edit need getUtf8Sb_rw.
    makeUtf8Current(FourByte::Allowed);
    return m_utf8;
}

StringBuffer& XString::getUtf8Sb_rw() {
    // Edits made through the returned reference go unnoticed here, so the other forms are dropped
    // beforehand.
    makeOnlyUtf8();
    return m_utf8;
}

const char* XString::getModifiedUtf8() {
    makeUtf8Current(FourByte::Split);
    bool changed = false;
    // Split has no effect on a UTF-8 form that was already current, so four-byte sequences may
    // remain and are replaced here. The stored form itself changes, and later calls of getUtf8 see
    // the surrogate sequences too.
    if (const lvTextServices* s = lvtext::services()) s->toModifiedUtf8(m_utf8, changed);
    if (changed) {
        dropWide(false);
        dropAnsi(false);
    }
    return m_utf8.getString();
}

const char* XString::getAnsi() {
    makeAnsiCurrent();
    return m_ansi.getString();
}

StringBuffer& XString::getAnsiSb() {
    makeAnsiCurrent();
    return m_ansi;
}

const char* XString::getUsAscii(unsigned& n) {
    StringBuffer& sb = getUsAsciiSb();
    n = sb.getSize();
    return sb.getString();
}

StringBuffer& XString::getUsAsciiSb() {
    // For 7-bit text the ANSI and UTF-8 bytes are the same, so a current ANSI form is returned and
    // saves a conversion.
    if (m_ansiCurrent) return m_ansi;
    return getUtf8Sb();
}

const unsigned char* XString::getUtf16_xe() {
    makeWideCurrent(true);
    if (!m_wideCurrent) {
        // Static, so the pointer stays valid after the return, and callers get a terminated empty
        // text instead of null.
        static const unsigned char kEmpty[4] = {0, 0, 0, 0};
        return kEmpty;
    }
    return m_wide.getDataSafe4();
}

const uint16_t* XString::getUtf16i_xe() { return reinterpret_cast<const uint16_t*>(getUtf16_xe()); }

DataBuffer& XString::getUtf16Buffer_xe() {
    // The returned buffer's size includes the two-byte terminator; the sizes reported by
    // getSizeUtf16 do not.
    makeWideCurrent(true);
    return m_wide;
}

void XString::getUtf16_xe(bool withTerminator, DataBuffer& out) {
    out.clear();
    makeWideCurrent(true);
    if (!m_wideCurrent) {
        if (withTerminator) appendUnits(out, 2);
        return;
    }
    // The stored form already ends in its terminator, so two more bytes take it along and nothing
    // has to be appended.
    out.append(m_wide.getData2(), wideBytes() + (withTerminator ? 2 : 0));
}

void XString::getUtf16_le(bool withTerminator, DataBuffer& out) {
    getUtf16_xe(withTerminator, out);
    // getUtf16_xe delivers host order, so bytes are swapped only on a machine of the other order.
    // getUtf16_be does the reverse.
    if (!lvIsLittleEndian()) out.byteSwap21();
}

void XString::getUtf16_be(bool withTerminator, DataBuffer& out) {
    getUtf16_xe(withTerminator, out);
    if (lvIsLittleEndian()) out.byteSwap21();
}

const unsigned char* XString::getUtf32_xe() {
    makeWideCurrent(false);
    return m_wide.getDataSafe4();
}

const wchar_t* XString::getWideStr() {
    // wchar_t has 4 bytes on Linux and macOS and 2 on Windows; the matching wide form is chosen at
    // compile time.
    if constexpr (sizeof(wchar_t) == 4)
        return reinterpret_cast<const wchar_t*>(getUtf32_xe());
    else
        return reinterpret_cast<const wchar_t*>(getUtf16_xe());
}

// ---- Setters ----

bool XString::setFromUtf8(const char* s) {
    if (!checkValid()) return false;
    if (!s || !*s) {
        setEmptyState();
        return true;
    }
    return setFromUtf8N(s, (int)strlen(s));
}

bool XString::setFromUtf8N(const char* s, int n) {
    if (!checkValid()) return false;
    // A text whose first byte is zero counts as empty whatever n says.
    if (!s || n <= 0 || !*s) {
        setEmptyState();
        return true;
    }
    if (startsWithUtf8Mark(s, (unsigned)n)) {
        s += 3;
        n -= 3;
    }
    // Built aside first: s may point into one of this string's own forms.
    StringBuffer text;
    text.setSecureBuf(m_secure);
    bool ok = text.appendN(s, (unsigned)n);
    text.minimizeMemoryUsage();
    m_utf8.takeSb(text);
    m_utf8Current = true;
    dropAnsi(false);
    dropWide(true);
    // After a failed copy the string is empty, not cut short, and UTF-8 stays its current form.
    if (!ok) m_utf8.weakClear();
    return ok;
}

bool XString::setFromSbUtf8(const StringBuffer& sb) { return setFromUtf8(sb.getString()); }

bool XString::takeFromUtf8Sb(StringBuffer& sb) {
    // The caller passed this string's own buffer, as getUtf8Sb returns it. The text is already in
    // place, and only the other forms have to go.
    if (&sb == &m_utf8) {
        makeOnlyUtf8();
        return true;
    }
    bool ok = true;
    // A text behind a mark must be copied from its fourth byte, while any other buffer is taken
    // over whole. sb is emptied after the copy only if that succeeded.
    if (startsWithUtf8Mark(sb.getString(), sb.getSize())) {
        m_utf8.weakClear();
        ok = m_utf8.appendN(sb.getString() + 3, sb.getSize() - 3);
        if (ok) sb.clear();
    } else {
        m_utf8.takeSb(sb);
    }
    m_utf8Current = true;
    dropWide(true);
    dropAnsi(false);
    return ok;
}

bool XString::takeFromUtf8Db(DataBuffer& db) {
    bool ok;
    const char* p = reinterpret_cast<const char*>(db.getData2());
    if (db.getSize() > 2 && startsWithUtf8Mark(p, db.getSize())) {
        m_utf8.weakClear();
        unsigned n = db.getSize() - 3;
        while (n && p[3 + n - 1] == 0) --n;  // trailing zero bytes are no text
        ok = m_utf8.appendN(p + 3, n);
    } else if (db.getSize() == 0) {
        m_utf8.weakClear();
        ok = true;
    } else {
        ok = m_utf8.takeFromDb(db);
    }
    // The caller's buffer ends up empty on each path, even when taking the text failed.
    db.clear();
    m_utf8Current = true;
    dropWide(true);
    dropAnsi(false);
    return ok;
}

bool XString::setFromAnsi(const char* s) {
    if (!s || !*s) {
        setEmptyState();
        return true;
    }
    return setFromAnsiN(s, (int)strlen(s));
}

bool XString::setFromAnsiN(const char* s, int n) {
    if (!s || n <= 0 || !*s) {
        setEmptyState();
        return true;
    }
    // Built aside, as in setFromUtf8N, because s may point into a form that is replaced or dropped
    // below.
    StringBuffer text;
    text.setSecureBuf(m_secure);
    bool ok = text.appendN(s, (unsigned)n);
    m_ansi.takeSb(text);
    m_ansiCurrent = true;
    dropUtf8(false);
    dropWide(true);
    if (!ok) m_ansi.weakClear();
    return ok;
}

bool XString::takeFromAnsiDb(DataBuffer& db) {
    bool ok = true;
    if (db.getSize() == 0)
        m_ansi.weakClear();
    else
        ok = m_ansi.takeFromDb(db);
    db.clear();
    m_ansiCurrent = true;
    dropUtf8(false);
    dropWide(true);
    return ok;
}

bool XString::setFromDual(const char* s, bool isUtf8) { return isUtf8 ? setFromUtf8(s) : setFromAnsi(s); }

bool XString::setFromUtf16_xe(const unsigned char* s) {
    // Emptying makes UTF-8 current, so 7-bit units are narrowed straight into it by the append.
    // Other text, and the text of a secure string, is stored in the wide form.
    setEmptyState();
    return appendUtf16_xe(s);
}

bool XString::setFromUtf16N_xe(const unsigned char* s, int n) {
    setEmptyState();
    // n counts UTF-16 units, not bytes.
    return n > 0 ? appendUtf16N_xe(s, (unsigned)n) : true;
}

bool XString::setFromUtf32_xe(const unsigned char* s) {
    setEmptyState();
    return appendUtf32_xe(s);
}

bool XString::setFromWideStr(const wchar_t* s) {
    if constexpr (sizeof(wchar_t) == 4)
        return setFromUtf32_xe(reinterpret_cast<const unsigned char*>(s));
    else
        return setFromUtf16_xe(reinterpret_cast<const unsigned char*>(s));
}

bool XString::setFromDb_cp(int codePage, const DataBuffer& bytes, LogBase* log) {
    if (codePage == kUtf8) {
        // A claim of UTF-8 is checked against the bytes themselves. When the detection names
        // another code page, that one is used for the conversion.
        int detected = bytes.detectObviousCodePage();
        if (detected <= 0 || detected == kUtf8)
            return setFromUtf8N(reinterpret_cast<const char*>(bytes.getData2()), (int)bytes.getSize());
        codePage = detected;
    }
    DataBuffer db;
    db.setSecure(m_secure);
    LogNull quiet;
    const lvTextServices* s = lvtext::services(log ? *log : quiet);
    if (!s) return false;
    s->convert(codePage, kUtf8, bytes.getData2(), bytes.getSize(), db, true, nullptr, log ? *log : quiet);
    // Terminates the converted text. If it begins with a mark, takeFromUtf8Db trims this byte off
    // again.
    db.appendChar(0);
    return takeFromUtf8Db(db);
}

bool XString::setFromDb(const char* charset, const DataBuffer& bytes, LogBase* log) {
    int codePage = lvtext::charsetCodePage(charset);
    // Code page 0 selects ANSI when text comes in, whereas convertTextTo reads 0 as UTF-8 when
    // text goes out.
    return setFromDb_cp(codePage ? codePage : ansiCodePage(), bytes, log);
}

bool XString::takeFromEncodingDb(DataBuffer& db, const char* charset) {
    // Empty input succeeds and leaves the present text alone; it does not clear the string.
    if (db.getSize() == 0) return true;
    StringBuffer name;
    charsetName(charset, name, false);
    // The match is exact, so "UTF-8" in capitals takes the converter below. That path reads db
    // without emptying it, unlike the two direct takeovers.
    if (name.equals("utf-8")) return takeFromUtf8Db(db);
    if (name.equals("ansi")) return takeFromAnsiDb(db);
    DataBuffer utf8;
    utf8.setSecure(m_secure);
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    LogNull quiet;
    s->convertFromCharset(name.getString(), kUtf8, db.getData2(), db.getSize(), utf8, quiet);
    return takeFromUtf8Db(utf8);
}

// ---- Appending ----

bool XString::appendUtf8(const char* s) {
    if (!checkValid()) return false;
    if (!s) return true;
    return appendUtf8N(s, (unsigned)strlen(s));
}

bool XString::appendUtf8N(const char* s, unsigned n) {
    if (!s || n == 0) return true;
    // A mark is dropped from each appended piece, so joining marked texts leaves none in the
    // middle. A piece that is only a mark adds nothing.
    if (startsWithUtf8Mark(s, n)) {
        s += 3;
        n -= 3;
        if (!n) return true;
    }
    // Must precede the append: the bytes would otherwise join an outdated UTF-8 form, and dropping
    // the other forms would then lose the existing text.
    makeUtf8Current(FourByte::Allowed);
    bool ok = m_utf8.appendN(s, n);
    dropAnsi(false);
    dropWide(false);
    return ok;
}

bool XString::appendAnsi(const char* s) {
    if (!s || !*s) return true;
    return appendAnsiN(s, (unsigned)strlen(s));
}

bool XString::appendAnsiN(const char* s, unsigned n) {
    if (!s || n == 0 || !*s) return true;
    // While ANSI is current the bytes can be added as they are, and an empty string therefore
    // stays ANSI. Otherwise the new piece is converted to UTF-8, because bringing the existing
    // text to ANSI could lose characters.
    if (m_ansiCurrent) {
        bool ok = m_ansi.appendN(s, n);
        dropUtf8(false);
        dropWide(false);
        return ok;
    }
    DataBuffer utf8;
    ansiToUtf8DbN(s, n, utf8);
    return appendUtf8N(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
}

bool XString::appendWideUnits(const unsigned char* s, unsigned bytes, bool utf16) {
    // s may point into the wide form itself, which the edit moves.
    DataBuffer copy;
    if (m_wide.getData2() && s >= m_wide.getData2() && s < m_wide.getData2() + m_wide.getBufSize()) {
        if (!copy.append(s, bytes)) return false;
        s = copy.getData2();
    }
    makeWideCurrent(utf16);
    const unsigned width = utf16 ? 2 : 4;
    // Takes off the terminator so that the new units follow the text directly. Adding "c" to "ab"
    // in UTF-16 goes from 6 bytes to 4, then 6, then 8 with the new terminator.
    m_wide.shorten(width);
    // A first text gets room for its terminator too: growing for that would
    // copy the text once more.
    if (m_wide.getSize() == 0 && uint64_t(bytes) + width < 0xFFFFFFFFu && !m_wide.ensureBuffer(bytes + width))
        return false;
    bool ok = m_wide.append(s, bytes);
    // The terminator is put back even when the append failed, because the form was shortened
    // above.
    appendUnits(m_wide, width);
    dropUtf8(false);
    dropAnsi(false);
    return ok;
}

bool XString::appendUtf16_xe(const unsigned char* s) {
    if (!s) return true;
    const lvTextServices* services = lvtext::services();
    return services && appendUtf16N_xe(s, services->utf16Units(s));
}

bool XString::appendUtf16N_xe(const unsigned char* s, unsigned n) {
    // A zero first unit means empty text, whatever n says.
    if (!s || n == 0 || (s[0] == 0 && s[1] == 0)) return true;
    // A mark of either order is skipped; host-order text is never swapped.
    if ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF)) {
        s += 2;
        // n counts units, so it falls by one while s moves on two bytes.
        --n;
    }
    if (n == 0) return true;
    // 7-bit text joins a current UTF-8 form as it is. (Secret text takes the
    // converter, which leaves no copy on the stack.)
    if (m_utf8Current && !m_secure && appendIfAscii(s, n, m_utf8)) {
        dropAnsi(false);
        dropWide(false);
        return true;
    }
    return appendWideUnits(s, 2 * n, true);
}

bool XString::appendUtf32_xe(const unsigned char* s) {
    if (!s) return true;
    unsigned units = 0;
    while (s[4 * units] || s[4 * units + 1] || s[4 * units + 2] || s[4 * units + 3]) ++units;
    return appendUtf32N_xe(s, units);
}

bool XString::appendUtf32N_xe(const unsigned char* s, unsigned n) {
    if (!s || n == 0 || !(s[0] || s[1] || s[2] || s[3])) return true;
    // The mark fills one whole UTF-32 unit, so n falls by one while s moves on four bytes.
    if ((s[0] == 0xFF && s[1] == 0xFE && s[2] == 0 && s[3] == 0) ||
        (s[0] == 0 && s[1] == 0 && s[2] == 0xFE && s[3] == 0xFF)) {
        s += 4;
        --n;
    }
    if (n == 0) return true;
    return appendWideUnits(s, 4 * n, false);
}

// ---- Clearing and memory ----

void XString::weakClear() { setEmptyState(); }

void XString::clear() {
    checkValid();
    // Secret text must not take the ordinary clears below.
    if (m_secure) {
        secureClear();
        return;
    }
    m_utf8.clear();
    m_ansi.clear();
    m_wide.clearWithDeallocate();
    setEmptyState();
}

void XString::clearKeepingSmallBlocks() {
    constexpr unsigned limit = 4096;
    checkValid();
    // Each form is measured on its own, so up to three blocks of 4096 bytes can stay for reuse.
    // One larger block, or secret text, sends all forms through clear.
    if (m_secure || m_utf8.heapUsage() > limit || m_ansi.heapUsage() > limit || m_wide.getBufSize() > limit) {
        clear();
        return;
    }
    setEmptyState();
}

void XString::strongClear() {
    checkValid();
    if (m_secure) {
        secureClear();
        return;
    }
    m_utf8.clear();
    m_ansi.clear();
    // This is where it differs from clear: the wide buffer is emptied without the deallocating
    // call.
    m_wide.clear();
    setEmptyState();
}

void XString::secureClear() {
    checkValid();
    // All three buffers are cleared, not just the current forms, since a buffer whose flag is off
    // can still hold text, as the ANSI one does after a lossy conversion.
    m_utf8.secureClear();
    m_ansi.secureClear();
    m_wide.secureClearWithDeallocate();
    setEmptyState();
}

void XString::minimizeMemory() {
    // One form has to survive, the first current one in the order UTF-8, ANSI, wide. The dropped
    // ones are derived again when a getter needs them.
    if (m_utf8Current) {
        m_utf8.minimizeMemoryUsage();
        dropAnsi(true);
        dropWide(true);
    } else if (m_ansiCurrent) {
        m_ansi.minimizeMemoryUsage();
        dropUtf8(true);
        dropWide(true);
    } else {
        dropUtf8(true);
        dropAnsi(true);
        m_wide.minimizeMemoryUsage();
    }
}

// ---- Converting to another charset ----

bool XString::decodeEncodingMode(int mode, DataBuffer& out) {
    const lvTextServices* s = lvtext::services();
    LogNull quiet;
    return s && s->decodeXStringById(mode, *this, out, true, quiet);
}

bool XString::convertTextTo(int codePage, DataBuffer& out, bool withPreamble) {
    // Code page 0 ("default") means the text's own UTF-8.
    if (codePage == 0) codePage = kUtf8;
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    LogNull quiet;
    // A current wide form is used as the source even when UTF-8 is current as well.
    if (m_wideCurrent) {
        unsigned n = wideBytes();
        int from = m_wideIsUtf16 ? hostUtf16() : hostUtf32();
        if (withPreamble) return s->convertWithPreamble(from, codePage, m_wide.getData2(), n, out, quiet);
        // Empty text succeeds without a call. With a preamble the converter is called even then,
        // since a mark may still have to be written.
        return n == 0 || s->convert(from, codePage, m_wide.getData2(), n, out, true, nullptr, quiet);
    }
    makeUtf8Current(FourByte::Allowed);
    const unsigned char* p = bytesOf(m_utf8.getString());
    if (withPreamble) return s->convertWithPreamble(kUtf8, codePage, p, m_utf8.getSize(), out, quiet);
    return s->convert(kUtf8, codePage, p, m_utf8.getSize(), out, true, nullptr, quiet);
}

bool XString::getConverted_cp(int codePage, DataBuffer& out) {
    // The text is already in the form asked for, so its bytes are added as they stand, without a
    // terminator. Like the other paths, this adds to out and keeps what it holds.
    if (codePage == kUtf8 && m_utf8Current) return out.append(m_utf8.getString(), m_utf8.getSize());
    if (m_wideCurrent && ((codePage == hostUtf16() && m_wideIsUtf16) || (codePage == hostUtf32() && !m_wideIsUtf16)))
        return out.append(m_wide.getData2(), wideBytes());
    // These ids name encoding modes and go to the decoder; 37 is left out and converted as a code
    // page. So 20 is decoded, while 37 and 1252 reach convertTextTo.
    if (codePage >= 1 && codePage <= 99 && codePage != 37) {
        makeUtf8Current(FourByte::Allowed);
        return decodeEncodingMode(codePage, out);
    }
    return convertTextTo(codePage, out, false);
}

bool XString::getConverted(_lvCharset& cs, DataBuffer& out) {
    const lvTextServices* s = lvtext::services();
    return s && getConverted_cp(s->codePageOf(cs), out);
}

bool XString::getConverted(const char* charset, DataBuffer& out) {
    bool known = false;
    const int codePage = lvtext::charsetCodePage(charset, &known);
    // An unknown name gives UTF-8, whatever code page the lookup reported for it.
    return getConverted_cp(known ? codePage : kUtf8, out);
}

bool XString::getConvertedWithPreamble_cp(int codePage, DataBuffer& out) {
    // Encoding modes yield decoded bytes, to which no preamble is added, so they take the plain
    // route.
    if (codePage >= 1 && codePage <= 99 && codePage != 37) return getConverted_cp(codePage, out);
    return convertTextTo(codePage, out, true);
}

bool XString::getConvertedWithPreamble(_lvCharset& cs, DataBuffer& out) {
    const lvTextServices* s = lvtext::services();
    return s && getConvertedWithPreamble_cp(s->codePageOf(cs), out);
}

bool XString::getConvertedWithPreamble(const char* charset, DataBuffer& out) {
    bool known = false;
    const int codePage = lvtext::charsetCodePage(charset, &known);
    return getConvertedWithPreamble_cp(known ? codePage : kUtf8, out);
}

bool XString::toStringBytes(const char* charset, bool withPreamble, DataBuffer& out) {
    // Whether the name is known is not asked here, unlike in getConverted: the code page reported
    // is used as it is, and 0 ends as UTF-8 in convertTextTo.
    const int codePage = lvtext::charsetCodePage(charset);
    return withPreamble ? getConvertedWithPreamble_cp(codePage, out) : getConverted_cp(codePage, out);
}

bool XString::extractToDb(const char* charset, DataBuffer& out) {
    out.clear();
    const int codePage = lvtext::charsetCodePage(charset);
    // A current UTF-8 form can be handed over without conversion. On either path the string is
    // emptied afterwards, so the text is left only in out.
    if (m_utf8Current && codePage == kUtf8)
        out.takeString(m_utf8);
    else
        getConverted_cp(codePage, out);
    strongClear();
    return true;
}

int XString::charsetToCodePage(XString& charsetName) {
    const int codePage = lvtext::charsetCodePage(charsetName.getUtf8());
    return codePage ? codePage : ansiCodePage();
}

void XString::ansiToUtf8Db(const char* s, DataBuffer& out) {
    out.clear();
    if (!s || !*s) return;
    ansiToUtf8DbN(s, (unsigned)strlen(s), out);
}

void XString::ansiToUtf8DbN(const char* s, unsigned n, DataBuffer& out) {
    // Cleared before the input is looked at, so null or empty text gives an empty result and not
    // old bytes.
    out.clear();
    if (!s || !*s || n == 0) return;
    out.ensureBuffer(n + n / 16 + 4);
    convertBytes(ansiCodePage(), kUtf8, bytesOf(s), n, out);
}

// ---- Appending text given in a charset ----

bool XString::appendConverted(const unsigned char* bytes, unsigned n, const char* charset) {
    DataBuffer utf8;
    utf8.setSecure(m_secure);
    const lvTextServices* s = lvtext::services();
    if (!s) return false;
    LogNull quiet;
    s->convertFromCharset(charset, kUtf8, bytes, n, utf8, quiet);
    // Goes through appendUtf8N, so a mark that came out of the conversion is dropped as well.
    return appendUtf8N(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
}

bool XString::appendFromEncoding(const char* text, const char* charset) {
    if (!text) return true;
    StringBuffer name;
    charsetName(charset, name, false);
    if (name.equalsIgnoreCase("utf-8")) return appendUtf8(text);
    if (name.equalsIgnoreCase("ansi")) return appendAnsi(text);
    return appendConverted(bytesOf(text), (unsigned)strlen(text), name.getString());
}

bool XString::appendFromEncodingDb(const DataBuffer& bytes, const char* charset) {
    if (bytes.getSize() == 0) return true;
    StringBuffer name;
    // Quotes are removed here, so a quoted charset name is recognised too.
    charsetName(charset, name, true);
    const char* p = reinterpret_cast<const char*>(bytes.getData2());
    if (name.equalsIgnoreCase("utf-8")) return appendUtf8N(p, bytes.getSize());
    if (name.equals("ansi")) return appendAnsiN(p, bytes.getSize());
    return appendConverted(bytes.getData2(), bytes.getSize(), name.getString());
}

bool XString::appendFromEncodingN(const unsigned char* bytes, unsigned n, const char* charset) {
    if (!bytes || n == 0) return true;
    StringBuffer name;
    charsetName(charset, name, false);
    const char* p = reinterpret_cast<const char*>(bytes);
    // Both names are matched exactly, while appendFromEncoding ignores case. Other spellings go to
    // the converter by name.
    if (name.equals("utf-8")) return appendUtf8N(p, n);
    if (name.equals("ansi")) return appendAnsiN(p, n);
    return appendConverted(bytes, n, name.getString());
}

bool XString::checkFixUtf8Windows1252(LogBase&) {
    // Acts only when the ANSI form is the basis and the code page is 1252; with a current UTF-8
    // form there is nothing to reinterpret.
    if (!m_ansiCurrent || m_utf8Current || ansiCodePage() != 1252) return true;
    const char* a = m_ansi.getString();
    const char* c3 = static_cast<const char*>(memchr(a, 0xC3, m_ansi.getSize()));
    // Looks at the first C3 byte alone. The bytes C3 A9 are two characters in code page 1252 but
    // "é" in UTF-8, so such a pair marks the whole text as UTF-8.
    if (!c3 || !isAccentedLetterTail((unsigned char)c3[1])) return true;
    // The bytes are moved, not converted: only their interpretation changes, so the ANSI and wide
    // forms must go.
    m_utf8.takeSb(m_ansi);
    m_utf8Current = true;
    dropAnsi(false);
    dropWide(true);
    return true;
}
