/*
 * Keeps the process-wide ANSI and OEM code pages in atomics and derives the ANSI one from a locale
 * name. The first call of ansi() runs fromLang on LANG unless setAnsi has already settled the
 * value; later calls just load it. fromLang tries the character set written in the name before it
 * falls back on the language prefix.
 */
#include "core/lvCodePage.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/lvStr.h"

namespace {

std::atomic<int> g_ansiCodePage{1252};
// Set only after the value is stored, so a thread that sees true also sees the code page.
std::atomic<bool> g_ansiCodePageSettled{false};
std::atomic<int> g_oemCodePage{65001};

bool containsNoCase(const char* text, const char* part) { return stristr(text, part) != nullptr; }

bool endsWithNoCase(const char* text, size_t len, const char* suffix) {
    const size_t n = strlen(suffix);
    return len >= n && lvStrNICmp(text + len - n, suffix, static_cast<int>(n)) == 0;
}

// The list ends at a null pointer, and unlike the other helpers this comparison respects case.
bool beginsWithAny(const char* text, const char* const* prefixes) {
    for (; *prefixes; ++prefixes) {
        if (strncmp(text, *prefixes, strlen(*prefixes)) == 0) return true;
    }
    return false;
}

// The number of up to two digits that follows marker in text (found ignoring
// case), or -1 when no digit follows.
int numberAfter(const char* text, const char* marker) {
    const char* at = stristr(text, marker);
    if (!at) return -1;
    const char* p = at + strlen(marker);
    int n = -1;
    // Stays -1 until a digit is seen, which keeps "no number" apart from 0. After "iso8859", the
    // text "2@euro" gives 2 and "15" gives 15.
    for (int i = 0; i < 2 && p[i] >= '0' && p[i] <= '9'; ++i) n = (n < 0 ? 0 : n * 10) + (p[i] - '0');
    return n;
}

}  // namespace

namespace lvcodepage {

int fromLang(const char* lang) {
    // Names of up to 255 characters fit the buffer below with their terminator.
    if (!lang || strlen(lang) > 255) return 1252;
    char value[256];
    size_t len = 0;
    for (const char* p = lang; *p; ++p) {
        // Dropping hyphens lets one pattern match several spellings: "ISO-8859-2" and "ISO8859-2"
        // both end up as "ISO88592".
        if (*p != '-') value[len++] = *p;
    }
    value[len] = '\0';

    if (strcmp(value, "C") == 0) return 1252;
    if (containsNoCase(value, "iso8859")) {
        if (containsNoCase(value, "885915")) return 28605;
        if (containsNoCase(value, "885913")) return 28603;
        // ISO-8859-n is 28590 + n. The number is read where it stands, so a
        // modifier after it ("@euro") does not change it.
        const int n = numberAfter(value, "iso8859");
        // "pl_PL.ISO-8859-2" gives 28592. Other two-digit parts fail this range and go on to the
        // tests below.
        if (n >= 1 && n <= 9) return 28590 + n;
    }
    if (containsNoCase(value, ".cp125")) {
        const int n = numberAfter(value, ".cp125");
        // The marker already holds the 125, so one digit remains: "ru_RU.CP1251" reads 1 and gives
        // 1251.
        if (n >= 0 && n <= 8) return 1250 + n;
    }
    if (endsWithNoCase(value, len, "big5")) return 950;
    if (endsWithNoCase(value, len, "eucJP")) return 20932;
    if (endsWithNoCase(value, len, "koi8r")) return 20866;
    if (endsWithNoCase(value, len, "koi8u")) return 21866;
    if (containsNoCase(value, "gbk")) return 936;

    static const char* const kCentral[] = {"cs_", "pl_", nullptr};
    static const char* const kCyrillic[] = {"be_", "bg_", "mk_", "ro_", "ru_", "uk_", nullptr};
    static const char* const kWestern[] = {"en_", "af_", "eu_", "ca_", "da_", "de_", "nl_",  "fi_", "fr_",
                                           "ga_", "gd_", "hr_", "hu_", "is_", "it_", "lb_",  "nn_", "no_",
                                           "pt_", "sk_", "sl_", "es_", "sr_", "sv_", nullptr};
    static const char* const kGreek[] = {"el_", nullptr};
    static const char* const kTurkish[] = {"ku_", "tr_", nullptr};
    static const char* const kHebrew[] = {"he_", "yi_", nullptr};
    static const char* const kArabic[] = {"ar_", nullptr};
    static const char* const kBaltic[] = {"et_", "lv_", "lt_", nullptr};
    static const char* const kVietnamese[] = {"vi_", nullptr};
    // Order decides from here on: a listed language wins over the ".utf8" test further down.
    // "en_US.UTF-8" therefore gives 1252, while "ja_JP.UTF-8", whose language is in no list, gives
    // 65001.
    if (beginsWithAny(value, kCentral)) return 1250;
    if (beginsWithAny(value, kCyrillic)) return 1251;
    if (beginsWithAny(value, kWestern)) return 1252;
    if (beginsWithAny(value, kGreek)) return 1253;
    if (beginsWithAny(value, kTurkish)) return 1254;
    if (beginsWithAny(value, kHebrew)) return 1255;
    if (beginsWithAny(value, kArabic)) return 1256;
    if (beginsWithAny(value, kBaltic)) return 1257;
    if (beginsWithAny(value, kVietnamese)) return 1258;
    if (endsWithNoCase(value, len, ".utf8")) return 65001;
    return 1252;
}

int ansi() {
    if (!g_ansiCodePageSettled.load(std::memory_order_acquire)) {
        // Concurrent first calls work out the same value.
        g_ansiCodePage.store(fromLang(getenv("LANG")), std::memory_order_relaxed);
        // The release store pairs with the acquire load above and publishes the value stored just
        // before it.
        g_ansiCodePageSettled.store(true, std::memory_order_release);
    }
    return g_ansiCodePage.load(std::memory_order_relaxed);
}

void setAnsi(int codePage) {
    g_ansiCodePage.store(codePage, std::memory_order_relaxed);
    // Marks the value as settled, so later calls of ansi() do not consult LANG.
    g_ansiCodePageSettled.store(true, std::memory_order_release);
}

int oem() { return g_oemCodePage.load(std::memory_order_relaxed); }

void setOem(int codePage) { g_oemCodePage.store(codePage, std::memory_order_relaxed); }

}  // namespace lvcodepage
