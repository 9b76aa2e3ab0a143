#include "core/lvStr.h"
#include "core/lvMemSearch.h"

#include <cctype>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

const char kEmpty[1] = {0};

inline const char* orEmpty(const char* s) { return s ? s : kEmpty; }

constexpr unsigned char upperFoldByte(unsigned b) {
    return static_cast<unsigned char>(((b >= 0x61 && b <= 0x7A) || (b >= 0xE0 && b <= 0xFE)) ? b - 0x20 : b);
}

struct FoldTable {
    unsigned char upper[256];
    constexpr FoldTable() : upper() {
        for (unsigned i = 0; i < 256; ++i) upper[i] = upperFoldByte(i);
    }
};

constexpr FoldTable kFold;

inline unsigned char ufold(char c) { return kFold.upper[static_cast<unsigned char>(c)]; }

// Returns the one byte other than f that folds to f, or f itself when none.
inline unsigned char otherCaseOf(unsigned char f) {
    unsigned lower = f + 0x20u;
    return (lower <= 0xFF && upperFoldByte(lower) == f) ? static_cast<unsigned char>(lower) : f;
}

}  // namespace

int lvStrLen(const char* s) { return s ? static_cast<int>(strlen(s)) : 0; }

int lvStrLenW(const wchar_t* s) { return s ? static_cast<int>(wcslen(s)) : 0; }

void lvStrCpy(char* dst, const char* src) {
    if (dst && src) strcpy(dst, src);
}

void lvStrNCpy(char* dst, const char* src, unsigned n) {
    if (dst && src && n) strncpy(dst, src, n);
}

char* lvStrDup(const char* s) {
    if (!s) return nullptr;
    size_t n = strlen(s) + 1;
    char* p = new (std::nothrow) char[n];
    if (p) memcpy(p, s, n);
    return p;
}

extern "C" char* c_lvCloneStr(const char* s) { return lvStrDup(orEmpty(s)); }

int lvStrCmp(const char* a, const char* b) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(orEmpty(a));
    const unsigned char* q = reinterpret_cast<const unsigned char*>(orEmpty(b));
    while (*p && *p == *q) {
        ++p;
        ++q;
    }
    return static_cast<int>(*p) - static_cast<int>(*q);
}

int lvStrNCmp(const char* a, const char* b, int n) {
    return n <= 0 ? 0 : strncmp(orEmpty(a), orEmpty(b), static_cast<size_t>(n));
}

#ifdef _WIN32
namespace {

// strncasecmp as the C library of Linux has it: ASCII letters folded, bytes
// compared unsigned (Windows C libraries may compare them signed).
int asciiCaseCompare(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int ca = static_cast<unsigned char>(a[i]);
        int cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';
        if (ca != cb) return ca - cb;
        if (ca == 0) return 0;
    }
    return 0;
}

}  // namespace

int lvStrICmp(const char* a, const char* b) {
    return asciiCaseCompare(orEmpty(a), orEmpty(b), static_cast<size_t>(-1));
}

int lvStrNICmp(const char* a, const char* b, int n) {
    return n <= 0 ? 0 : asciiCaseCompare(orEmpty(a), orEmpty(b), static_cast<size_t>(n));
}
#else
int lvStrICmp(const char* a, const char* b) { return strcasecmp(orEmpty(a), orEmpty(b)); }

int lvStrNICmp(const char* a, const char* b, int n) {
    return n <= 0 ? 0 : strncasecmp(orEmpty(a), orEmpty(b), static_cast<size_t>(n));
}
#endif

char* lvStrChr(const char* s, int c) { return s ? const_cast<char*>(strchr(s, c)) : nullptr; }

char* lvStrrChr(const char* s, int c) { return s ? const_cast<char*>(strrchr(s, c)) : nullptr; }

char* lvStrChr2(const char* s, int c1, int c2) {
    if (!s) return nullptr;
    const char* p = strchr(s, c1);
    return const_cast<char*>(p ? p : strchr(s, c2));
}

char* lvStrStr(const char* text, const char* pattern) {
    return const_cast<char*>(strstr(orEmpty(text), orEmpty(pattern)));
}

void lvReverseString(char* s, int n) {
    if (!s || n <= 0) return;
    for (char *lo = s, *hi = s + n - 1; lo < hi; ++lo, --hi) {
        char t = *lo;
        *lo = *hi;
        *hi = t;
    }
}

bool lv_is7bit(const char* s) {
    if (!s) return true;
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) & 0x80) return false;
    return true;
}

bool lvContainsXmlEnt3(const char* s) { return s && *s && strpbrk(s, "<>&") != nullptr; }

void lv_toLowerCase(char* s) {
    if (!s) return;
    for (; *s; ++s) {
        unsigned char b = static_cast<unsigned char>(*s);
        if (b < 0x80)
            *s = static_cast<char>(tolower(b));
        else if (b >= 0xC0 && b <= 0xDF)
            *s = static_cast<char>(b + 0x20);
    }
}

char lv_toupper(char c) { return static_cast<char>(ufold(c)); }

bool lvStrEqualsIgnoreCase(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a; ++a, ++b) {
        if (!*b || ufold(*a) != ufold(*b)) return false;
    }
    return *b == 0;
}

bool lvStrEqualsIgnoreCaseN(const char* a, const char* b, int n) {
    if (!a || !b) return false;
    for (int i = 0; i < n; ++i) {
        if (!a[i] || !b[i]) return a[i] == b[i];
        if (ufold(a[i]) != ufold(b[i])) return false;
    }
    return true;
}

namespace {

// Shared worker of the two no-case comparisons; limit < 0 means unbounded.
int compareNoCase(const char* a, const char* b, long long limit) {
    for (long long i = 0; limit < 0 || i < limit; ++i) {
        signed char fa = static_cast<signed char>(ufold(a[i]));
        signed char fb = static_cast<signed char>(ufold(b[i]));
        if (fa != fb) {
            // A text that ends first sorts first, whatever byte the other has.
            if (!a[i]) return -1;
            if (!b[i]) return 1;
            return fa < fb ? -1 : 1;
        }
        if (!a[i]) return 0;
    }
    return 0;
}

}  // namespace

int lvStrCompareNoCase(const char* a, const char* b) { return compareNoCase(a, b, -1); }

int lvStrNCompareNoCase(const char* a, const char* b, int n) { return n <= 0 ? 0 : compareNoCase(a, b, n); }

char* stristr(const char* text, const char* pattern) {
    if (!text || !pattern || !*text || !*pattern) return nullptr;
    const unsigned char first = ufold(pattern[0]);
    const unsigned char firstOther = otherCaseOf(first);
    const char* rest = pattern + 1;
    for (const char* t = text; *t; ++t) {
        unsigned char b = static_cast<unsigned char>(*t);
        if (b != first && b != firstOther) continue;
        size_t i = 0;
        while (rest[i] && t[i + 1] && ufold(rest[i]) == ufold(t[i + 1])) ++i;
        if (!rest[i]) return const_cast<char*>(t);
        if (!t[i + 1]) return nullptr;  // text ran out: no later start can fit
    }
    return nullptr;
}

char* lvStrStrN(const char* data, const char* pattern, unsigned max) {
    if (!data || !pattern) return nullptr;
    if (!*pattern) return const_cast<char*>(data);
    size_t plen = strlen(pattern);
    if (plen > max) return nullptr;
    if (plen == 1) return static_cast<char*>(const_cast<void*>(memchr(data, pattern[0], max)));
    const char* last = data + (max - plen);
    for (const char* p = data; p <= last; ++p) {
        p = static_cast<const char*>(memchr(p, pattern[0], static_cast<size_t>(last - p) + 1));
        if (!p) return nullptr;
        if (p[1] == pattern[1] && memcmp(p + 2, pattern + 2, plen - 2) == 0) return const_cast<char*>(p);
    }
    return nullptr;
}

void* lv_memmem(const void* data, size_t n, const void* pattern, size_t m) {
#ifdef _WIN32
    // The Windows C library has no memmem: first-byte scan, then compare.
    if (m == 0) return const_cast<void*>(data);
    const unsigned char* p = static_cast<const unsigned char*>(data);
    const unsigned char* q = static_cast<const unsigned char*>(pattern);
    while (n >= m) {
        const unsigned char* hit = static_cast<const unsigned char*>(memchr(p, q[0], n - m + 1));
        if (!hit) return nullptr;
        if (memcmp(hit + 1, q + 1, m - 1) == 0) return const_cast<unsigned char*>(hit);
        n -= static_cast<size_t>(hit + 1 - p);
        p = hit + 1;
    }
    return nullptr;
#else
    return memmem(data, n, pattern, m);
#endif
}

char* lv_binstrstr(const char* data, unsigned n, const char* pattern) {
    if (!data || !pattern || n == 0) return nullptr;
    if (!*pattern) return const_cast<char*>(data);
    return static_cast<char*>(lv_memmem(data, n, pattern, strlen(pattern)));
}

namespace {

inline bool segmentEquals(const char* a, const char* b, size_t n, bool caseSensitive) {
    return caseSensitive ? memcmp(a, b, n) == 0 : strncasecmp(a, b, n) == 0;
}

}  // namespace

bool wildcardMatch(const char* text, const char* pattern, bool caseSensitive) {
    if (!text || !pattern) return false;
    if (!*text) return pattern[strspn(pattern, "*")] == 0;
    if (!*pattern) return false;

    const char* star = strchr(pattern, '*');
    size_t textLen = strlen(text);
    if (!star) return strlen(pattern) == textLen && segmentEquals(text, pattern, textLen, caseSensitive);

    // The text must begin with the part before the first '*'.
    size_t headLen = static_cast<size_t>(star - pattern);
    if (headLen > textLen || !segmentEquals(text, pattern, headLen, caseSensitive)) return false;
    const char* t = text + headLen;
    size_t remaining = textLen - headLen;

    const char* p = star;
    for (;;) {
        while (*p == '*') ++p;  // a run of '*' counts as one
        if (!*p) return true;   // the pattern ends in '*'
        const char* segEnd = strchr(p, '*');
        size_t segLen = segEnd ? static_cast<size_t>(segEnd - p) : strlen(p);
        if (segLen > remaining) return false;
        if (!segEnd) {
            // The last segment must match the end of the text.
            return segmentEquals(t + remaining - segLen, p, segLen, caseSensitive);
        }
        // A segment followed by another '*' takes its leftmost occurrence.
        size_t pos = 0;
        while (pos + segLen <= remaining && !segmentEquals(t + pos, p, segLen, caseSensitive)) ++pos;
        if (pos + segLen > remaining) return false;
        t += pos + segLen;
        remaining -= pos + segLen;
        p = segEnd;
    }
}
