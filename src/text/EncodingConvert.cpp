/*
 * Converts bytes between code pages and appends the result, with UTF-16LE as the pivot between
 * table code pages and other encodings. The entry points settle names and numbers and reach
 * EncConvert, which prepares special sources and picks a route by target; the routes build on
 * convertThroughPivot and re-encode what it gives. EncConvert also stores the code pages and
 * resets the pivot flags and the loss flag that the error actions use, so the routes depend on it
 * having run. In a two-stage conversion the first stage can put marked raw bytes into the pivot,
 * which the second stage copies unchanged.
 */
#include "text/EncodingConvert.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/lvMem.h"
#include "core/lvNum.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"
#include "text/CharsetNaming.h"
#include "text/CodePageCache.h"
#include "text/HashConvert.h"
#include "text/Japanese.h"
#include "text/Korean.h"
#include "text/Utf7.h"
#include "text/lvUtf.h"

namespace {

enum {
    kUtf16le = 1200,
    kUtf16be = 1201,
    kUtf32le = 12000,
    kUtf32be = 12001,
    kUtf32leAlias = 65005,
    kUtf32beAlias = 65006,
    kUtf7 = 65000,
    kUtf8 = 65001,
    kGsm = 55000,
    kUsAscii = 20127,
    kMacArabic = 10004,
    kEbcdic = 37,
};

// Output forms of a decoder: UTF-16LE, or UTF-32 in either byte order.
enum { kFormUtf16 = 0, kFormUtf32le = 1, kFormUtf32be = 2 };

// The numbers 1 to 99 (37 excepted) and negative ones name encoding modes.
bool isEncodingMode(int codePage) { return codePage <= 99 && codePage != kEbcdic; }

// The aliases 65005 and 65006 are not matched, so a number has to pass through canonical first.
bool isUtf32(int codePage) { return codePage == kUtf32le || codePage == kUtf32be; }

// EncConvert and toIso2022 treat 50225 as Korean and the other numbers accepted here as Japanese,
// so a number added to this list would take the Japanese path unless they change too.
bool isIso2022(int codePage) {
    return codePage == 50220 || codePage == 50221 || codePage == 50222 || codePage == 50225;
}

// Windows code pages the library treats as Unicode forms, never as tables.
bool isUnicodeForm(int codePage) {
    return codePage == kUtf16le || codePage == kUtf16be || isUtf32(codePage) || codePage == kUtf7 || codePage == kUtf8;
}

// Folding the aliases early lets an alias and its main number compare equal: 65005 to 12000 is
// then a plain copy.
int canonical(int codePage) {
    if (codePage == kUtf32leAlias) return kUtf32le;
    if (codePage == kUtf32beAlias) return kUtf32be;
    return codePage;
}

void logInt(LogBase& log, const char* name, int value) {
    char text[16];
    lv_int_to_str(value, text);
    log.LogData(name, text);
}

// Only whole pairs are swapped: n = 5 gives two pairs, so four bytes are appended and the fifth is
// left out. The space is reserved first and counted by addToSize once it is filled; a null pointer
// is a failure only when there is something to write.
bool appendSwapped16(const unsigned char* p, unsigned n, DataBuffer& out) {
    unsigned pairs = n / 2;
    unsigned char* w = out.getAppendPtr(2 * pairs);
    if (!w && pairs) return false;
    for (unsigned i = 0; i < pairs; ++i) {
        w[2 * i] = p[2 * i + 1];
        w[2 * i + 1] = p[2 * i];
    }
    out.addToSize(2 * pairs);
    return true;
}

// The bytes 00 00 00 41 become 41 00 00 00. One to three bytes left at the end are not copied;
// convertThroughPivot has flagged them by then.
bool swappedCopy32(const unsigned char* p, unsigned n, DataBuffer& out) {
    unsigned units = n / 4;
    unsigned char* w = out.getAppendPtr(4 * units);
    if (!w && units) return false;
    for (unsigned i = 0; i < units; ++i) {
        const unsigned char* s = p + 4 * i;
        w[4 * i] = s[3];
        w[4 * i + 1] = s[2];
        w[4 * i + 2] = s[1];
        w[4 * i + 3] = s[0];
    }
    out.addToSize(4 * units);
    return true;
}

// Mac Arabic stores right-to-left text in visual order and digits and
// punctuation in their own high range: runs of right-to-left bytes are put
// back in logical order and the high copies of ASCII-range characters are
// mapped down before the table is applied.
bool macArabicRightToLeft(unsigned char b) {
    return b == 0x81 || b == 0x8C || b == 0x93 || b == 0x98 || b == 0x9B || (b >= 0xA0 && b <= 0xA4) ||
           (b >= 0xA6 && b <= 0xAB) || (b >= 0xAD && b <= 0xBA) || (b >= 0xBC && b <= 0xBE) || b == 0xC0 ||
           (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD);
}

// Some bytes that count as right-to-left, such as 0x8C and 0xC0, are reordered but keep their
// value here. The mapping must be applied once only: 0x81 gives 0xA0, which a second pass would
// turn into 0x20.
unsigned char macArabicRemap(unsigned char b) {
    if (b == 0x81) return 0xA0;
    if ((b >= 0xA0 && b <= 0xA4) || (b >= 0xA6 && b <= 0xAB) || (b >= 0xAD && b <= 0xBA) || (b >= 0xBC && b <= 0xBE) ||
        (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD))
        return (unsigned char)(b - 0x80);
    return b;
}

// Works in place and in one pass, mapping each byte as it goes and reversing a run when it ends.
// For example 41 B1 B2 42 becomes 41 32 31 42: B1 and B2 are mapped to 31 and 32, and the byte 42
// then closes the run and swaps them.
void macArabicPrePass(unsigned char* p, unsigned n) {
    unsigned runStart = 0;
    bool inRun = false;
    auto closeRun = [&](unsigned end) {
        // end is one past the last byte of the run. The loop stops when fewer than two bytes
        // remain between the ends, so a run of one byte is left alone.
        for (unsigned a = runStart, b = end; b > a + 1; ++a, --b) {
            unsigned char t = p[a];
            p[a] = p[b - 1];
            p[b - 1] = t;
        }
        inRun = false;
    };
    for (unsigned i = 0; i < n; ++i) {
        unsigned char b = p[i];
        // The test needs the byte as it was stored: after mapping, 0xB1 is 0x31 and would no
        // longer count as right-to-left.
        bool rtl = b >= 0x20 && macArabicRightToLeft(b);
        if (inRun && !rtl) {
            closeRun(i);
        } else if (!inRun && rtl) {
            runStart = i;
            inRun = true;
        }
        p[i] = macArabicRemap(b);
    }
    // A run that reaches the end of the text has no following byte to close it.
    if (inRun) closeRun(n);
}

// Skips a leading byte-order mark of a UTF-16 or UTF-32 source and tells its
// byte order.
void skipUnicodeMark(int codePage, const unsigned char*& p, unsigned& n, bool& bigEndian) {
    // The code page decides which marks are looked for, and a mark found overrides the byte order
    // the code page names: FE FF in a source given as 1200 makes it big-endian. Without a mark the
    // order is that of the number.
    if (codePage == kUtf16le || codePage == kUtf16be) {
        bigEndian = codePage == kUtf16be;
        if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
            bigEndian = true;
            p += 2;
            n -= 2;
        } else if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
            bigEndian = false;
            p += 2;
            n -= 2;
        }
    } else {
        // This branch takes the source to be UTF-32, so callers must pass no code page outside the
        // UTF-16 and UTF-32 ones.
        bigEndian = codePage == kUtf32be;
        if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) {
            bigEndian = true;
            p += 4;
            n -= 4;
        } else if (n >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) {
            bigEndian = false;
            p += 4;
            n -= 4;
        }
    }
}

}  // namespace

// Hands the UTF-8 readers' ill-formed stretches to the error actions.
class EncodingConvert::Utf8Errors : public Utf8ErrorSink {
public:
    // The form must match what the reader writes, or the error text would break the unit width or
    // byte order of the output. The owner is held by reference and has to outlive this object.
    Utf8Errors(EncodingConvert& owner, int form) : m_owner(owner), m_form(form) {}
    void invalidUtf8(const unsigned char* bad, unsigned n, DataBuffer& out) override {
        // Passing false for a single byte means that error action 8 writes nothing for ill-formed
        // UTF-8.
        m_owner.decodeErrorOutput(bad, n, kUtf8, false, m_form, out);
    }

private:
    EncodingConvert& m_owner;
    int m_form;
};

// With error action 0 the error writers below put nothing in place of a bad character, but they
// still set the loss flag.
EncodingConvert::EncodingConvert()
    : m_allow4ByteUtf8(true), m_errorAction(0), m_altDestCodepage(0), m_numDefBytes(0), m_defBytes(), m_fromCodePage(0),
      m_toCodePage(0), m_toPivot(false), m_fromPivot(false), m_foundErrors(false) {}

EncodingConvert::~EncodingConvert() {}

// The substitute is copied, and null or a count of zero or less removes it. The cut at
// kMaxDefBytes counts bytes, not characters. Error action 1 writes these bytes without converting
// them, so they have to be in the encoding of the output already.
void EncodingConvert::setDefBytes(const unsigned char* bytes, int n) {
    if (!bytes || n <= 0) {
        m_numDefBytes = 0;
        return;
    }
    if (n > kMaxDefBytes) n = kMaxDefBytes;
    memcpy(m_defBytes, bytes, (size_t)n);
    m_numDefBytes = n;
}

// ---- Entry points ----

bool EncodingConvert::EncConvert(int fromCodePage, int toCodePage, const unsigned char* data, unsigned n,
                                 DataBuffer& out, LogBase& log) {
    // Cleared before the early returns, so that foundErrors speaks of the latest call even when
    // nothing had to be converted.
    m_foundErrors = false;
    if (!data || !n) return true;
    fromCodePage = canonical(fromCodePage);
    toCodePage = canonical(toCodePage);
    // A zero on either side means that no conversion is wanted, and the bytes are copied as they
    // are, marks and ill-formed sequences included. This has to come before the next test, which
    // would refuse zero as an encoding mode.
    if (toCodePage == 0 || fromCodePage == 0 || fromCodePage == toCodePage) return out.append(data, n);
    if (isEncodingMode(fromCodePage) || isEncodingMode(toCodePage)) return false;

    LogContextExitor context(log, "EncConvert");
    if (log.m_verboseLogging) {
        logInt(log, "fromCodePage", fromCodePage);
        logInt(log, "toCodePage", toCodePage);
    }

    // Sources that are first turned into another code page.
    DataBuffer reordered;
    if (fromCodePage == kMacArabic) {
        // The reordering writes in place and the caller's data is const, so it works on a copy.
        // The copy is declared outside this block because data points into it until the function
        // returns.
        if (!reordered.append(data, n)) return false;
        macArabicPrePass(reordered.getData2(), n);
        data = reordered.getData2();
    } else if (isIso2022(fromCodePage)) {
        // ISO-2022 is a 7-bit form of a double-byte code page.
        DataBuffer doubleByte;
        int base;
        if (fromCodePage == 50225) {
            Korean().Iso2022ToKsc(data, n, doubleByte);
            base = 949;
        } else {
            Japanese().Iso2022ToShiftJis(data, n, doubleByte, log);
            base = 932;
        }
        // Input that holds no characters, such as escape sequences alone, is a success without
        // output.
        if (doubleByte.getSize() == 0) return true;
        if (toCodePage == base) return out.append(doubleByte);
        // The base is 949 or 932, neither of which comes back to this branch, so the recursion
        // goes one level deep. The inner call stores the base as the source code page, which is
        // what the error actions then see.
        return EncConvert(base, toCodePage, doubleByte.getData2(), doubleByte.getSize(), out, log);
    }

    // The error actions read these members in the middle of a conversion, so they must be set
    // before a route is entered.
    m_fromCodePage = fromCodePage;
    m_toCodePage = toCodePage;
    m_fromPivot = false;
    m_toPivot = false;

    // These targets are taken out first because convertThroughPivot has no encoder for them and
    // would look for a table instead.
    if (toCodePage == kUtf7) return toUtf7(fromCodePage, data, n, out, log);
    if (isIso2022(toCodePage)) return toIso2022(fromCodePage, toCodePage, data, n, out, log);
    if (isUtf32(toCodePage)) return toUtf32(toCodePage, data, n, out, log);
    if (toCodePage == kUtf16be) return toUtf16be(fromCodePage, data, n, out, log);
    return convertThroughPivot(fromCodePage, toCodePage, data, n, out, log);
}

bool EncodingConvert::EncConvertWithPreamble(int fromCodePage, int toCodePage, const unsigned char* data, unsigned n,
                                             DataBuffer& out, LogBase& log) {
    // Settled here and not left to EncConvert, since the choice of mark below needs the real
    // target.
    if (toCodePage == 0) toCodePage = fromCodePage;
    static const unsigned char kUtf8Mark[3] = {0xEF, 0xBB, 0xBF};
    static const unsigned char kBigEndianMark[2] = {0xFE, 0xFF};
    static const unsigned char kLittleEndianMark[2] = {0xFF, 0xFE};
    // Stays true for targets that get no mark, such as UTF-32 or a table code page.
    bool marked = true;
    if (toCodePage == kUtf8)
        marked = out.append(kUtf8Mark, 3);
    else if (toCodePage == kUtf16be)
        marked = out.append(kBigEndianMark, 2);
    else if (toCodePage == kUtf16le)
        marked = out.append(kLittleEndianMark, 2);
    // The mark is already in the output, so it remains there when the conversion fails and also
    // when the input is empty.
    bool converted = EncConvert(fromCodePage, toCodePage, data, n, out, log);
    return marked && converted;
}

bool EncodingConvert::ChConvert(const StringBuffer& fromCharset, const StringBuffer& toCharset,
                                const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log, bool) {
    // An unknown name returns before EncConvert would clear the flag, so it is cleared here as
    // well. Unlike the variants below, this one refuses an unknown charset on either side.
    m_foundErrors = false;
    int from = CharsetNaming::GetCodePage_p(fromCharset.getString());
    int to = CharsetNaming::GetCodePage_p(toCharset.getString());
    if (from == 0 || to == 0) return false;
    return EncConvert(from, to, data, n, out, log);
}

bool EncodingConvert::ChConvert2(const StringBuffer& fromCharset, int toCodePage, const unsigned char* data, unsigned n,
                                 DataBuffer& out, LogBase& log) {
    return ChConvert2p(fromCharset.getString(), toCodePage, data, n, out, log);
}

bool EncodingConvert::ChConvert2p(const char* fromCharset, int toCodePage, const unsigned char* data, unsigned n,
                                  DataBuffer& out, LogBase& log) {
    int from = CharsetNaming::GetCodePage_p(fromCharset);
    // The unknown name is logged and the text is read as UTF-8, so the result is that of the
    // conversion and does not tell of the bad name.
    if (from == 0) {
        log.LogError("Unrecognized fromCharset");
        log.LogData("charsetName", fromCharset ? fromCharset : "");
        from = kUtf8;
    }
    return EncConvert(from, toCodePage, data, n, out, log);
}

bool EncodingConvert::ChConvert3(int fromCodePage, const StringBuffer& toCharset, const unsigned char* data, unsigned n,
                                 DataBuffer& out, LogBase& log) {
    return ChConvert3p(fromCodePage, toCharset.getString(), data, n, out, log);
}

bool EncodingConvert::ChConvert3p(int fromCodePage, const char* toCharset, const unsigned char* data, unsigned n,
                                  DataBuffer& out, LogBase& log) {
    int to = CharsetNaming::GetCodePage_p(toCharset);
    // An unknown target charset becomes UTF-8, here without a log entry.
    return EncConvert(fromCodePage, to ? to : kUtf8, data, n, out, log);
}

bool EncodingConvert::ChConvert3_withPreamble(int fromCodePage, const StringBuffer& toCharset,
                                              const unsigned char* data, unsigned n, DataBuffer& out, LogBase& log) {
    // The fallback is settled before the mark is chosen, so an unknown charset gets the UTF-8 mark
    // together with UTF-8 text.
    int to = CharsetNaming::GetCodePage_p(toCharset.getString());
    return EncConvertWithPreamble(fromCodePage, to ? to : kUtf8, data, n, out, log);
}

bool EncodingConvert::AnsiToMultiByte(int toCodePage, const unsigned char* data, int n, DataBuffer& out, LogBase& log) {
    // A negative count is made zero before the cast, which would otherwise turn -1 into
    // 4294967295. The other three functions of this group do the same.
    return EncConvert(Psdk::getAnsiCodePage(), toCodePage, data, n > 0 ? (unsigned)n : 0, out, log);
}

bool EncodingConvert::MultiByteToAnsi(int fromCodePage, const unsigned char* data, int n, DataBuffer& out,
                                      LogBase& log) {
    return EncConvert(fromCodePage, Psdk::getAnsiCodePage(), data, n > 0 ? (unsigned)n : 0, out, log);
}

bool EncodingConvert::OemToMultiByte(int toCodePage, const unsigned char* data, int n, DataBuffer& out, LogBase& log) {
    return EncConvert(Psdk::getOemCodePage(), toCodePage, data, n > 0 ? (unsigned)n : 0, out, log);
}

bool EncodingConvert::MultiByteToOem(int fromCodePage, const unsigned char* data, int n, DataBuffer& out,
                                     LogBase& log) {
    return EncConvert(fromCodePage, Psdk::getOemCodePage(), data, n > 0 ? (unsigned)n : 0, out, log);
}

// Lead bytes from C4 up start characters beyond U+00FF, and C2 followed by a byte below A0 is a
// control from U+0080 to U+009F; both are refused. So C3 A9 (U+00E9) fits, while C4 80 (U+0100)
// and C2 85 (U+0085) do not. The input is taken to be well-formed UTF-8, which is not checked.
bool EncodingConvert::utf8FitsLatin1(const unsigned char* utf8, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (utf8[i] >= 0xC4 || (utf8[i] == 0xC2 && i + 1 < n && utf8[i + 1] < 0xA0)) return false;
    return true;
}

void EncodingConvert::appendHexData(const unsigned char* bytes, int n, DataBuffer& out) {
    if (!bytes || n <= 0) return;
    static const char kDigits[] = "0123456789ABCDEF";
    unsigned char* w = out.getAppendPtr(2 * (unsigned)n);
    // When no space can be had the output stays as it was, and the caller is not told.
    if (!w) return;
    for (int i = 0; i < n; ++i) {
        w[2 * i] = (unsigned char)kDigits[bytes[i] >> 4];
        w[2 * i + 1] = (unsigned char)kDigits[bytes[i] & 0x0F];
    }
    out.addToSize(2 * (unsigned)n);
}

void EncodingConvert::cleanupMemory() { CodePageCache::cleanupMemory(); }

// ---- Routes ----

bool EncodingConvert::toUtf32(int toCodePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log) {
    bool bigEndian = toCodePage == kUtf32be;
    Utf8Errors errors(*this, bigEndian ? kFormUtf32be : kFormUtf32le);
    // UTF-8 is read straight into UTF-32. Its mark is removed first, or it would appear in the
    // output as U+FEFF.
    if (m_fromCodePage == kUtf8) {
        if (_lvUtf::hasUtf8Preamble(src, n)) {
            src += 3;
            n -= 3;
        }
        return _lvUtf::utf8toUtf32(bigEndian, src, n, out, &errors);
    }
    DataBuffer utf8;
    // Any other source is first made into UTF-8 in a temporary, so a failure at this stage leaves
    // the output untouched.
    if (!convertThroughPivot(m_fromCodePage, kUtf8, src, n, utf8, log)) {
        m_foundErrors = true;
        return false;
    }
    // The loss found by the first stage is kept aside and merged back, so it is reported whatever
    // the second stage finds.
    bool lost = m_foundErrors;
    bool ok = _lvUtf::Utf8toUtf32(bigEndian, utf8, out, &errors);
    m_foundErrors = m_foundErrors || lost;
    return ok;
}

bool EncodingConvert::toUtf16be(int fromCodePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log) {
    // The text is built as UTF-16LE and swapped at the end, so the error actions must see the
    // little-endian form as their target.
    m_toCodePage = kUtf16le;
    DataBuffer utf16;
    if (!utf16.ensureBuffer(2 * n + 4)) return false;
    // A failed first stage is only flagged: what it did convert is still swapped and appended, and
    // the result is that of the swap.
    if (!convertThroughPivot(fromCodePage, kUtf16le, src, n, utf16, log)) m_foundErrors = true;
    return appendSwapped16(utf16.getData2(), utf16.getSize(), out);
}

bool EncodingConvert::toUtf7(int fromCodePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log) {
    DataBuffer utf16;
    if (!convertThroughPivot(fromCodePage, kUtf16le, src, n, utf16, log)) {
        m_foundErrors = true;
        return false;
    }
    // The UTF-7 encoder takes units in the byte order of the machine, while the pivot is
    // little-endian, so a big-endian machine has to swap them.
    if (!lvIsLittleEndian()) utf16.byteSwap21();
    return _lvUtf7::Utf16XEToUtf7(utf16, out);
}

bool EncodingConvert::toIso2022(int fromCodePage, int toCodePage, const unsigned char* src, unsigned n, DataBuffer& out,
                                LogBase& log) {
    bool korean = toCodePage == 50225;
    DataBuffer doubleByte;
    // The target is reached through the double-byte page it is a 7-bit form of, the same pairing
    // that EncConvert uses for sources.
    bool ok = convertThroughPivot(fromCodePage, korean ? 949 : 932, src, n, doubleByte, log);
    if (!ok) m_foundErrors = true;
    // Text that was converted before a failure is still passed on below, with the false result
    // kept; only an empty buffer ends the call here.
    if (doubleByte.getSize() == 0) return ok;
    if (korean)
        Korean().KscToIso2022(doubleByte.getData2(), doubleByte.getSize(), out);
    else
        Japanese().ShiftJisToIso2022(doubleByte.getData2(), doubleByte.getSize(), out, log);
    return ok;
}

bool EncodingConvert::convertThroughPivot(int fromCodePage, int toCodePage, const unsigned char* src, unsigned n,
                                          DataBuffer& out, LogBase& log) {
    if (!src || !n) return true;

    // Byte-order marks and the byte order of Unicode sources.
    bool bigEndian = false;
    if (fromCodePage == kUtf8) {
        if (n > 2 && _lvUtf::hasUtf8Preamble(src, n)) {
            src += 3;
            n -= 3;
            // A source that is nothing but a mark is a success without output.
            if (!n) return true;
        }
        if (toCodePage == kUtf8) return out.append(src, n);
        if (toCodePage == kGsm) return _lvUtf::utf8_to_gsm(src, n, out, log);
    } else if (fromCodePage == kUtf16le || fromCodePage == kUtf16be || isUtf32(fromCodePage)) {
        skipUnicodeMark(fromCodePage, src, n, bigEndian);
        if (!n) return true;
    }
    if (fromCodePage == toCodePage) return out.append(src, n);

    if (fromCodePage == kGsm) {
        if (toCodePage == kUtf8) return _lvUtf::gsm_to_utf8(src, n, out, log);
        DataBuffer utf8;
        _lvUtf::gsm_to_utf8(src, n, utf8, log);
        // The source is now UTF-8 and the target is not GSM, so the inner call does not return to
        // this branch. Whatever the GSM reader produced is used, even if it reported a failure.
        return convertThroughPivot(kUtf8, toCodePage, utf8.getData2(), utf8.getSize(), out, log);
    }
    if (toCodePage == kGsm) {
        DataBuffer utf8;
        if (!convertThroughPivot(fromCodePage, kUtf8, src, n, utf8, log)) return false;
        return _lvUtf::utf8_to_gsm(utf8.getData2(), utf8.getSize(), out, log);
    }

    // US-ASCII into a code page that shares its lower half.
    if (fromCodePage == kUsAscii && (toCodePage == kUtf8 || (toCodePage >= 1250 && toCodePage <= 1258) ||
                                     (toCodePage >= 28591 && toCodePage <= 28605))) {
        // For the single-byte targets the bytes are copied unfiltered. Only UTF-8 needs the loop
        // below, because a lone high byte would be ill-formed there.
        if (toCodePage != kUtf8) return out.append(src, n);
        // Bytes outside 1..127 are no US-ASCII: they are dropped, and only
        // the high ones count as lost characters.
        unsigned char* w = out.getAppendPtr(n);
        if (!w) return false;
        // For example 41 00 C3 42 gives 41 42, with the loss flag set by C3 and not by the zero. n
        // bytes are enough space, since nothing grows.
        unsigned kept = 0;
        for (unsigned i = 0; i < n; ++i) {
            unsigned char b = src[i];
            if (b >= 1 && b <= 127)
                w[kept++] = b;
            else if (b >= 0x80)
                m_foundErrors = true;
        }
        out.addToSize(kept);
        return true;
    }

    // Big-endian sources are made little-endian first.
    DataBuffer swapped;
    if (bigEndian) {
        bool utf16 = fromCodePage == kUtf16le || fromCodePage == kUtf16be;
        unsigned unit = utf16 ? 2 : 4;
        // A broken last unit is flagged before the return below, so input shorter than one unit
        // counts as lost characters but not as a failure.
        if (n % unit) m_foundErrors = true;
        if (n < unit) return true;
        if (!(utf16 ? appendSwapped16(src, n, swapped) : swappedCopy32(src, n, swapped))) return false;
        src = swapped.getData2();
        n = swapped.getSize();
        // From here on the source is described as little-endian, which the later branches expect.
        // The swapped buffer is declared outside this block because src points into it.
        fromCodePage = utf16 ? kUtf16le : kUtf32le;
        if (fromCodePage == toCodePage) return out.append(src, n);
    }

    DataBuffer utf8FromUtf32;
    if (isUtf32(fromCodePage)) {
        if (n % 4) m_foundErrors = true;
        // The reader takes a count of units, not bytes: ten bytes give two units, and the two left
        // over have been flagged above. The text then follows the UTF-8 branch.
        if (!_lvUtf::utf32ToUtf8(src, n / 4, utf8FromUtf32)) return false;
        src = utf8FromUtf32.getData2();
        n = utf8FromUtf32.getSize();
        fromCodePage = kUtf8;
        if (!n) return true;
    }
    DataBuffer utf16FromUtf7;
    if (fromCodePage == kUtf7) {
        DataBuffer utf7;
        utf7.borrowData(const_cast<unsigned char*>(src), n);
        // A decoding failure is only flagged, and the text decoded so far goes on. The input is
        // borrowed and not copied, which is why the const has to be cast away.
        if (!_lvUtf7::Utf7ToUtf16_xe(utf7, utf16FromUtf7)) m_foundErrors = true;
        if (!lvIsLittleEndian()) utf16FromUtf7.byteSwap21();
        src = utf16FromUtf7.getData2();
        n = utf16FromUtf7.getSize();
        fromCodePage = kUtf16le;
        if (!n) return true;
        if (toCodePage == kUtf16le) return out.append(src, n);
    }

    if (fromCodePage == kUtf16le) {
        // The input is the caller's own UTF-16, not a pivot built here. With the flags off, a real
        // U+EFFD in it is treated as text and not as a pass-through marker.
        m_toPivot = false;
        m_fromPivot = false;
        if (toCodePage == kUtf8) return utf16ToUtf8(src, n, out);
        return tableEncode(toCodePage, src, n, out, log);
    }

    if (fromCodePage == kUtf8) {
        if (toCodePage == kUtf16le) {
            // The output is the final text here, so m_toPivot stays off and no markers are
            // written. Ill-formed input shows only in the loss flag.
            utf8ToUtf16(src, n, out, log);
            return true;
        }
        if (toCodePage == kUtf8) return out.append(src, n);
        DataBuffer pivot;
        // A byte of UTF-8 gives at most one UTF-16 unit: one ASCII byte becomes two bytes, and a
        // four-byte sequence becomes four.
        if (!pivot.ensureBuffer(2 * n + 4)) return false;
        // Each flag is on for one stage only. During the first, raw bytes from the error actions
        // are wrapped in markers; during the second, the markers are taken out again. Both on or
        // both off would leave markers in the output or raw bytes among the units.
        m_toPivot = true;
        utf8ToUtf16(src, n, pivot, log);
        m_toPivot = false;
        m_fromPivot = true;
        // Only a reservation of one byte for each UTF-16 unit, to spare regrowth; its result is
        // not needed.
        out.ensureBuffer(out.getSize() + pivot.getSize() / 2 + 4);
        bool ok = tableEncode(toCodePage, pivot.getData2(), pivot.getSize(), out, log);
        m_fromPivot = false;
        return ok;
    }

    // A table code page.
    if (toCodePage == kUtf16le) return tableDecode(fromCodePage, src, n, out, log);
    if (toCodePage == kUtf8 && CodePageCache::kindOf(fromCodePage) == CodePageCache::kSingleByte) {
        // Positive means done and negative means failed. Zero means that the shortcut does not
        // apply and has added nothing to the output, so the pivot route below can start from the
        // beginning.
        int direct = singleByteToUtf8(fromCodePage, src, n, out, log);
        if (direct != 0) return direct > 0;
    }
    DataBuffer pivot;
    if (!pivot.ensureBuffer(2 * n + 4)) return false;
    m_toPivot = true;
    bool decoded = tableDecode(fromCodePage, src, n, pivot, log);
    m_toPivot = false;
    if (!decoded) return false;
    m_fromPivot = true;
    out.ensureBuffer(out.getSize() + pivot.getSize() / 2 + 4);
    bool ok = toCodePage == kUtf8 ? utf16ToUtf8(pivot.getData2(), pivot.getSize(), out)
                                  : tableEncode(toCodePage, pivot.getData2(), pivot.getSize(), out, log);
    m_fromPivot = false;
    return ok;
}

int EncodingConvert::singleByteToUtf8(int codePage, const unsigned char* src, unsigned n, DataBuffer& out,
                                      LogBase& log) {
    if (!CodePageCache::ensureHashToUnicode(codePage, log)) return 0;
    const UnicodeLookup* lookup = CodePageCache::lookupToUnicode(codePage);
    if (!lookup || !lookup->hasUtf8Forms()) return 0;
    // Reckoned in 64 bits, because 3 * n + 2 could wrap in 32. Inputs above 715827881 bytes go
    // through the pivot instead.
    if (uint64_t(n) * 3 + 2 > 0x7FFFFFFF) return 0;
    unsigned char* w = out.getAppendPtr(3 * n + 2);
    if (!w) return -1;
    unsigned char* const begin = w;
    const bool ascii = lookup->asciiCompatible();
    bool lost = false;
    unsigned i = 0;
    while (i < n) {
        // Runs of ASCII without U+0000 (which the UTF-8 form leaves out)
        // are copied eight bytes at a time.
        if (ascii && n - i >= 8) {
            uint64_t word;
            std::memcpy(&word, src + i, 8);
            const uint64_t lanes = 0x0101010101010101ull;
            // The high bit of a lane is set by a byte of 0x80 or more, or by a zero byte: 00 - 01
            // gives FF, and ~00 keeps it, while 41 - 01 gives 40, whose high bit is clear. A
            // borrow can disturb only lanes above a zero byte, where the block is refused anyway.
            // After a refusal one byte is handled below and the test is tried again.
            if (!((word | ((word - lanes) & ~word)) & (lanes << 7))) {
                std::memcpy(w, &word, 8);
                w += 8;
                i += 8;
                continue;
            }
        }
        // The low byte is the length and the next three are the text, first byte lowest. U+00E9 is
        // 0x00A9C302: length 2, then C3 and A9.
        const uint32_t form = lookup->utf8Of(src[i]);
        // A length of zero means that the byte has no character. Source byte zero also has no text
        // but is not counted as lost.
        if (!(form & 0xFF) && src[i]) {
            // Error actions are carried out by the pivot route. Nothing has been counted by
            // addToSize yet, so the bytes written so far do not become part of the output.
            if (m_errorAction != 0) return 0;
            lost = true;
        }
        // Three bytes are written; the length says how many count.
        w[0] = static_cast<unsigned char>(form >> 8);
        w[1] = static_cast<unsigned char>(form >> 16);
        w[2] = static_cast<unsigned char>(form >> 24);
        w += form & 0xFF;
        ++i;
    }
    if (lost) m_foundErrors = true;
    out.addToSize(unsigned(w - begin));
    return 1;
}

bool EncodingConvert::utf16ToUtf8(const unsigned char* src, unsigned n, DataBuffer& out) {
    bool fourByte = m_allow4ByteUtf8;
    if (n & 1) m_foundErrors = true;
    // Without a first stage there can be no markers, so the whole text is converted in one go.
    if (!m_fromPivot) return _lvUtf::utf16leToUtf8(src, n, out, fourByte);

    // The second stage copies the bytes behind pass-through markers.
    bool ok = true;
    unsigned pos = 0;
    while (pos < n) {
        unsigned unitEnd = pos;
        // Markers are looked for in steps of two from pos, not at even offsets of the buffer: a
        // marker with two raw bytes takes five bytes, and the next unit then starts at an odd
        // offset.
        while (unitEnd + 1 < n && !(src[unitEnd] == TableCodec::kMarker0 && src[unitEnd + 1] == TableCodec::kMarker1))
            unitEnd += 2;
        // A single byte left at the end goes with the last stretch, so the converter still gets to
        // see it.
        if (unitEnd + 1 >= n) unitEnd = n;
        if (unitEnd > pos && !_lvUtf::utf16leToUtf8(src + pos, unitEnd - pos, out, fourByte)) ok = false;
        if (unitEnd >= n) break;
        // The return value is how far to move on, which also covers damaged markers that copy
        // nothing.
        unsigned taken = passThrough(src + unitEnd, n - unitEnd, out);
        if (!taken) {
            // Too short to be a marker: the last unit, U+EFFD.
            if (!_lvUtf::utf16leToUtf8(src + unitEnd, 2, out, fourByte)) ok = false;
            taken = 2;
        }
        pos = unitEnd + taken;
    }
    return ok;
}

void EncodingConvert::utf8ToUtf16(const unsigned char* src, unsigned n, DataBuffer& out, LogBase&) {
    Utf8Errors errors(*this, kFormUtf16);
    // The reader's own result is not passed on; errors reach the caller through the loss flag that
    // the sink sets.
    _lvUtf::utf8ToUtf16le(src, n, out, &errors);
}

// Asked before the codec runs, so that a code page without a table is logged and flagged in one
// place for both directions.
bool EncodingConvert::hasTable(int codePage, LogBase& log) {
    if (CodePageCache::kindOf(codePage) != CodePageCache::kNoTable) return true;
    log.LogError("Unsupported code page.");
    logInt(log, "codePage", codePage);
    m_foundErrors = true;
    return false;
}

bool EncodingConvert::tableDecode(int codePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log) {
    if (!hasTable(codePage, log)) return false;
    // The codec is given this object, through which it can reach the error actions and the pivot
    // flags.
    return TableCodec::convertToUnicodeHC(*this, codePage, src, n, out, log);
}

bool EncodingConvert::tableEncode(int codePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log) {
    if (!hasTable(codePage, log)) return false;
    return TableCodec::convertFromUnicodeHC(*this, codePage, src, n, out, log);
}

// ---- Error actions ----

void EncodingConvert::writeByteUnits(const unsigned char* bytes, unsigned n, int form, DataBuffer& out) {
    unsigned width = form == kFormUtf16 ? 2 : 4;
    unsigned char* w = out.getAppendPtr(width * n);
    if (!w) return;
    memset(w, 0, width * n);
    // Each byte becomes one character from U+0000 to U+00FF, its value in the lowest byte of the
    // unit and zeros elsewhere. 26 is written as 26 00, as 26 00 00 00, or in big-endian UTF-32 as
    // 00 00 00 26.
    unsigned at = form == kFormUtf32be ? 3 : 0;
    for (unsigned i = 0; i < n; ++i) w[width * i + at] = bytes[i];
    out.addToSize(width * n);
}

// The bytes are written in the order given, two digits each, without working out a character
// number: E2 82 gives "&#xE282;".
void EncodingConvert::entityText(const unsigned char* bytes, unsigned n, StringBuffer& out) {
    static const char kDigits[] = "0123456789ABCDEF";
    out.append("&#x");
    for (unsigned i = 0; i < n; ++i) out.appendChar2(kDigits[bytes[i] >> 4], kDigits[bytes[i] & 0x0F]);
    out.appendChar(';');
}

void EncodingConvert::writeMarked(const unsigned char* bytes, unsigned n, DataBuffer& out) {
    // The second stage honours counts up to 5, so longer runs are split.
    while (n) {
        // Seven bytes become two pieces, of five and two bytes, each with its own marker and
        // count. With n = 0 nothing is written, not even a marker.
        unsigned k = n < TableCodec::kMaxPassThrough ? n : TableCodec::kMaxPassThrough;
        unsigned char marker[3] = {TableCodec::kMarker0, TableCodec::kMarker1, (unsigned char)k};
        out.append(marker, 3);
        out.append(bytes, k);
        bytes += k;
        n -= k;
    }
}

bool EncodingConvert::nestedConvert(int fromCodePage, int toCodePage, const unsigned char* data, unsigned n,
                                    DataBuffer& out, bool& lost) {
    // A separate object keeps the code pages and flags of the running conversion intact. Its error
    // action is 0, so a character that fails again cannot start another round of error actions.
    EncodingConvert nested;
    nested.m_allow4ByteUtf8 = m_allow4ByteUtf8;
    LogNull quiet;
    bool ok = nested.EncConvert(fromCodePage, toCodePage, data, n, out, quiet);
    // Wider than the result: a conversion that succeeded but dropped a character also counts as
    // lost.
    lost = !ok || nested.m_foundErrors;
    return ok;
}

void EncodingConvert::decodeErrorOutput(const unsigned char* bytes, unsigned n, int ownCodePage, bool singleByte,
                                        int form, DataBuffer& out) {
    // Set before the action is chosen, so a character that was replaced on the way into Unicode
    // still counts as an error.
    m_foundErrors = true;
    switch (m_errorAction) {
        case 1:
            // The substitute is in the encoding of the final output. In a pivot the second stage
            // would read it as UTF-16 units, so it is marked to be copied as it is.
            if (m_toPivot)
                writeMarked(m_defBytes, (unsigned)m_numDefBytes, out);
            else
                out.append(m_defBytes, (unsigned)m_numDefBytes);
            break;
        case 2: {
            // The entity is text, written as characters of the output, so a
            // second stage encodes it like any other text.
            StringBuffer entity;
            entityText(bytes, n, entity);
            writeByteUnits(reinterpret_cast<const unsigned char*>(entity.getString()), entity.getSize(), form, out);
            break;
        }
        case 6: {
            // The stray bytes are read as text of the alternate code page.
            int alternate = m_altDestCodepage ? m_altDestCodepage : m_toCodePage;
            // The bytes have already failed in their own code page, so trying it again would gain
            // nothing. Unicode forms, encoding modes and pages without a table are passed over as
            // well; the stretch is then dropped.
            if (alternate == ownCodePage || isUnicodeForm(alternate) || isEncodingMode(alternate) ||
                CodePageCache::kindOf(alternate) == CodePageCache::kNoTable)
                break;
            // The replacement has to have the unit width and byte order of the stream it is added
            // to.
            int output = form == kFormUtf16 ? kUtf16le : form == kFormUtf32le ? kUtf32le : kUtf32be;
            bool lost = false;
            nestedConvert(alternate, output, bytes, n, out, lost);
            break;
        }
        case 7:
            // Raw bytes cannot stand in a Unicode stream: there each becomes
            // U+00XX, so the units stay aligned.
            if (m_toPivot)
                writeMarked(bytes, n, out);
            else
                writeByteUnits(bytes, n, form, out);
            break;
        case 8:
            // The byte becomes U+00XX. Longer stretches are dropped under this action.
            if (singleByte && n == 1) writeByteUnits(bytes, 1, form, out);
            break;
        default: break;
    }
}

void EncodingConvert::writeDecodeError(const unsigned char* bytes, unsigned n, DataBuffer& out, LogBase&) {
    // A stretch of one byte counts as a single-byte character, whatever kind of code page it comes
    // from. The table decoders write UTF-16LE, hence the fixed form.
    decodeErrorOutput(bytes, n, m_fromCodePage, n == 1, kFormUtf16, out);
}

void EncodingConvert::writeEncodeError(uint16_t unit, DataBuffer& out, LogBase&) {
    // Split by shifts, so the bytes are little-endian on every machine: U+20AC gives AC 20.
    unsigned char bytes[2] = {(unsigned char)unit, (unsigned char)(unit >> 8)};
    encodeErrorOutput(bytes, 1, out);
}

void EncodingConvert::encodeErrorOutput(const unsigned char* units, unsigned nUnits, DataBuffer& out) {
    const unsigned n = 2 * nUnits;
    bool substituted = false;
    bool lost = false;
    switch (m_errorAction) {
        case 1: out.append(m_defBytes, (unsigned)m_numDefBytes); break;
        case 2: {
            // Direct: the unit's own bytes; second stage: the character's
            // bytes in the source code page.
            DataBuffer offending;
            if (m_fromPivot)
                nestedConvert(kUtf16le, m_fromCodePage, units, n, offending, lost);
            else
                offending.append(units, n);
            // When the character has no bytes in the source code page there is nothing to put in
            // the entity, so none is written; the loss is still flagged at the end.
            if (offending.getSize() == 0) break;
            StringBuffer entity;
            entityText(offending.getData2(), offending.getSize(), entity);
            // Written in the target code page, so that an EBCDIC target gets
            // its own bytes for it; ASCII bytes when that fails.
            DataBuffer text;
            writeByteUnits(reinterpret_cast<const unsigned char*>(entity.getString()), entity.getSize(), kFormUtf16,
                           text);
            DataBuffer encoded;
            // A partly encoded entity would be unreadable, so the encoded form is used only when
            // every character of it came through.
            if (nestedConvert(kUtf16le, m_toCodePage, text.getData2(), text.getSize(), encoded, lost) && !lost)
                out.append(encoded);
            else
                out.append(entity);
            break;
        }
        case 6: {
            int alternate = m_altDestCodepage ? m_altDestCodepage : m_toCodePage;
            // Starts as true so that an encoding mode, which is not tried, counts as a loss;
            // nestedConvert overwrites it otherwise.
            lost = true;
            if (!isEncodingMode(alternate)) nestedConvert(kUtf16le, alternate, units, n, out, lost);
            substituted = !lost;
            break;
        }
        case 7:
            // In a second stage the raw bytes wanted are those of the source, so the unit is
            // converted back; in a direct conversion the UTF-16 bytes are the source.
            if (m_fromPivot)
                nestedConvert(kUtf16le, m_fromCodePage, units, n, out, lost);
            else
                out.append(units, n);
            break;
        default: break;
    }
    // Only a complete replacement through the alternate code page escapes the flag; the other
    // actions set it even when they wrote something.
    if (!substituted) m_foundErrors = true;
}

// Returns how many bytes the caller should move past, with 0 for no marker. A count above the
// limit skips the two marker bytes, and a count that runs past the end skips three, both without
// output. Otherwise the raw bytes are copied: a count of 2 appends two bytes and returns 5.
unsigned EncodingConvert::passThrough(const unsigned char* p, unsigned remaining, DataBuffer& out) {
    if (!p || remaining < 3 || p[0] != TableCodec::kMarker0 || p[1] != TableCodec::kMarker1) return 0;
    unsigned count = p[2];
    if (count > TableCodec::kMaxPassThrough) return 2;
    if (count > remaining - 3) return 3;
    out.append(p + 3, count);
    return 3 + count;
}
