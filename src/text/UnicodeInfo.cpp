#include "text/UnicodeInfo.h"

#include <cstring>
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "text/EncodingConvert.h"
#include "text/lvCharset.h"

namespace {

constexpr int kNone = -1;

bool isWindowsLatinExtra(uint16_t u) {
    switch (u) {
        case 0x0152:
        case 0x0153:
        case 0x0160:
        case 0x0161:
        case 0x0178:
        case 0x0192:
        case 0x02C6:
        case 0x02DC:
        case 0x2013:
        case 0x2014:
        case 0x2018:
        case 0x2019:
        case 0x201A:
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x2020:
        case 0x2021:
        case 0x2022:
        case 0x2026:
        case 0x2030:
        case 0x2039:
        case 0x203A:
        case 0x2122: return true;
        default: return false;
    }
}

bool isBaltic(uint16_t u) {
    switch (u) {
        case 0x0100:
        case 0x0101:
        case 0x0104:
        case 0x0105:
        case 0x010C:
        case 0x010D:
        case 0x0112:
        case 0x0113:
        case 0x0116:
        case 0x0117:
        case 0x0122:
        case 0x0123:
        case 0x012A:
        case 0x012B:
        case 0x012E:
        case 0x012F:
        case 0x0136:
        case 0x0137:
        case 0x013B:
        case 0x013C:
        case 0x0141:
        case 0x0142:
        case 0x0143:
        case 0x0144:
        case 0x014C:
        case 0x014D:
        case 0x015A:
        case 0x015B:
        case 0x016A:
        case 0x016B:
        case 0x0172:
        case 0x0173: return true;
        default: return u >= 0x0179 && u <= 0x017E;
    }
}

// Whether the UTF-8 text converts into the code page without losing a
// character; the trial's own log lines are not wanted.
bool convertsWithoutLoss(const DataBuffer& utf8, int codePage) {
    LogNull quiet;
    EncodingConvert ec;
    DataBuffer trial;
    bool ok = ec.EncConvert(65001, codePage, utf8.getData2(), utf8.getSize(), trial, quiet);
    return ok && !ec.foundErrors();
}

void logCount(LogBase& log, const char* name, int count) {
    if (count == 0) return;
    StringBuffer sb;
    sb.append(count);
    log.LogData(name, sb.getString());
}

}  // namespace

int UnicodeInfo::groupOf(uint16_t u) {
    if (u < 0x80) return kAscii;
    if (u < 0x100 || isWindowsLatinExtra(u)) return kLatin;
    if (u == 0x011E || u == 0x011F) return kTurkish;
    if (u < 0x300) return isBaltic(u) ? kBaltic : kCentralEuropean;
    if (u == 0x0300 || u == 0x0301 || u == 0x0303 || u == 0x0309 || u == 0x0323 || (u >= 0x1E00 && u <= 0x1EFF))
        return kVietnamese;
    if (u <= 0x0322) return kNone;  // the other combining marks
    if (u < 0x370) return kOther;
    if (u < 0x400) return kGreek;
    if (u < 0x500) return kCyrillic;
    if (u < 0x590) return kOther;
    if (u < 0x600) return kHebrew;
    if (u < 0x700) return kArabic;
    if (u < 0x900) return kOther;
    if (u < 0xE00) return kDevanagari + (u - 0x900) / 128;  // ten Indic blocks of 128
    if (u < 0xE80) return kThai;
    if (u < 0xF00) return kLao;
    if (u < 0x1000) return kTibetan;
    if (u < 0x10A0) return kMyanmar;
    if (u < 0x1100) return kGeorgian;
    if (u < 0x1200 || (u >= 0xAC00 && u <= 0xD7AF)) return kKorean;
    if ((u >= 0x25A0 && u <= 0x26FF) || (u >= 0x3000 && u <= 0x303F) || (u >= 0x3200 && u <= 0x32FF) ||
        (u >= 0xFE20 && u <= 0xFE6F) || (u >= 0xFF00 && u <= 0xFFEF))
        return kNone;
    if ((u >= 0x2F00 && u <= 0x2FDF) || (u >= 0x3040 && u <= 0x30FF)) return kJapanese;
    if ((u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FAF)) return kChinese;
    return kOther;
}

void UnicodeInfo::ExamineUnicode(const unsigned char* utf16le, int n, LogBase*) {
    m_total = n;
    memset(m_counts, 0, sizeof(m_counts));
    if (!utf16le || n <= 0) return;
    for (int i = 0; i < n; ++i) {
        int g = groupOf(static_cast<uint16_t>(utf16le[2 * i] | (utf16le[2 * i + 1] << 8)));
        if (g != kNone) ++m_counts[g];
    }
}

int UnicodeInfo::GetCount(int index) const { return (index >= 0 && index < kNumGroups) ? m_counts[index] : 0; }

void UnicodeInfo::suggestCharset(_lvCharset& out, const char* preferredCharset, const DataBuffer& utf8, LogBase& log) {
    const bool verbose = log.m_verboseLogging;
    if (preferredCharset) {
        if (verbose) log.LogData("preferredCharset", preferredCharset);
        _lvCharset preferred;
        preferred.setByName(preferredCharset);
        if (verbose) logCount(log, "preferredCodePage", preferred.getCodePage());
        if (preferred.getCodePage() != 0 && convertsWithoutLoss(utf8, preferred.getCodePage())) {
            out.copy(preferred);
            return;
        }
    }
    const int ascii = m_counts[kAscii], latin = m_counts[kLatin], central = m_counts[kCentralEuropean];
    if (m_total == 0 || m_total == ascii) {
        out.clear();
        return;
    }

    int codePage = 0;
    if (m_total == ascii + latin) {
        codePage = 28591;
    } else if (m_total == ascii + latin + central) {
        codePage = 28592;
    } else {
        LogContextExitor ctx(log, "SuggestCharset", verbose);
        if (verbose) {
            static const struct {
                const char* name;
                int group;
            } kLogged[] = {
                {"NumChinese", kChinese}, {"NumJapanese", kJapanese}, {"NumLatin1", kLatin},
                {"NumGreek", kGreek},     {"NumHebrew", kHebrew},     {"NumArabic", kArabic},
                {"NumThai", kThai},       {"NumCyrillic", kCyrillic}, {"NumCentralEuropean", kCentralEuropean},
                {"NumAscii", kAscii},     {"NumUnknown", kOther}};
            for (const auto& item : kLogged) logCount(log, item.name, m_counts[item.group]);
        }
        int scripts = 0;
        for (int g : {kGreek, kJapanese, kArabic, kHebrew, kCyrillic, kKorean, kThai}) scripts += m_counts[g] != 0;
        if (scripts <= 1 && latin == 0 && central == 0) {
            static const struct {
                int group, codePage;
            } kRules[] = {{kJapanese, 932}, {kKorean, 949},     {kChinese, 936}, {kHebrew, 28598},
                          {kArabic, 28596}, {kCyrillic, 28595}, {kGreek, 28597}, {kThai, 874}};
            for (const auto& rule : kRules) {
                if (m_counts[rule.group] != 0) {
                    codePage = rule.codePage;
                    break;
                }
            }
        }
    }
    // A choice by counts must still carry the text: Latin-1 letters mixed
    // with C1 controls, or Central European letters that ISO-8859-2 lacks,
    // would be lost.
    if (codePage == 0 || !convertsWithoutLoss(utf8, codePage)) codePage = 65001;
    out.setByCodePage(codePage);
}
