// The percent-encodings a request signature is computed over. Signer and
// verifier must encode byte for byte alike, so each variant's set of bytes
// that stay literal is exact, and hex digits are always upper case.

#include "core/StringBuffer.h"
#include "core/lvMem.h"

// Rewrites a text in percent-encoded form under one of six rules. The normalize methods hand their
// rule to percentEncode, which runs the same walk twice: first to count the bytes that need
// encoding, then to write the result into a block sized from that count. Both passes take their
// decisions from walk, so count and output cannot disagree. The enumerators index the rule table
// and the kept-byte table, so their order must match the entries there.
enum class StringBuffer::PercentRule {
    AwsPath,
    NonAwsPath,
    AwsQuery,
    MwsParam,
    NonAwsValue,
    NonAwsQuery,
};

namespace {

// Fate of a literal '%': Kept leaves it, Encoded makes it %25, and KeptBeforeHex leaves it only
// when two hex digits follow, so %2F stays while %zz becomes %25zz.
enum class Percent { Kept, Encoded, KeptBeforeHex };

struct EncodingRule {
    const char* kept;  // besides ASCII letters and digits
    bool spaceAsPlus;
    Percent percent;
};

// Indexed by StringBuffer::PercentRule.
constexpr EncodingRule kRules[] = {
    {"-._~/%", false, Percent::Kept},
    {"!$%'()*+,-./:<=>@_~", false, Percent::Kept},
    {"-._~/%&=?", false, Percent::Kept},
    {"-._~", false, Percent::Encoded},
    {"!$'()-./:<>?@_~", true, Percent::KeptBeforeHex},
    {"!$%&'()-./:<=>?@_~", true, Percent::Kept},
};

// One row per rule and one column per byte value; another rule needs the 6 raised here and in
// buildKeptTable.
struct KeptTable {
    bool kept[6][256];
};

constexpr KeptTable buildKeptTable() {
    KeptTable t{};
    for (int r = 0; r < 6; ++r) {
        for (int c = '0'; c <= '9'; ++c) t.kept[r][c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) t.kept[r][c] = true;
        for (int c = 'a'; c <= 'z'; ++c) t.kept[r][c] = true;
        for (const char* p = kRules[r].kept; *p; ++p) t.kept[r][(unsigned char)*p] = true;
        t.kept[r][(unsigned char)'%'] = false;  // decided by the rule's Percent
    }
    return t;
}

constexpr KeptTable kKept = buildKeptTable();

// Continuation bytes announced by a lead byte (the classic six-byte table).
unsigned trailingBytes(unsigned char b) {
    if (b < 0xC0) return 0;
    return b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
}

bool isHexDigit(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

const char kHexUpper[] = "0123456789ABCDEF";

// Walks the text once, calling emit(i, runLength, encode) for each unit: a
// single byte, or a whole multi-byte sequence (cut at the end of the text).
template <class Emit>
void walk(const unsigned char* s, unsigned n, int rule, Emit emit) {
    const EncodingRule& def = kRules[rule];
    for (unsigned i = 0; i < n;) {
        const unsigned char b = s[i];
        // A lead byte takes the announced number of bytes with it unchecked, and all are encoded,
        // so 0xC3 followed by 'a' gives %C3%61.
        if (b >= 0xC0) {
            unsigned run = 1 + trailingBytes(b);
            if (run > n - i) run = n - i;
            emit(i, run, true);
            i += run;
            continue;
        }
        bool encode;
        if (b == '%') {
            if (def.percent == Percent::Kept)
                encode = false;
            else if (def.percent == Percent::Encoded)
                encode = true;
            else
                encode = !(n - i > 2 && isHexDigit(s[i + 1]) && isHexDigit(s[i + 2]));
        } else if (b == ' ') {
            // Under a plus rule a space counts as not encoded, since '+' takes no extra room;
            // percentEncode does the swap.
            encode = !def.spaceAsPlus;
        } else {
            encode = !kKept.kept[rule][b];
        }
        emit(i, 1, encode);
        ++i;
    }
}

}  // namespace

// Takes ownership of block, which needs room for length + 1 bytes because the terminator is
// written here. A secure inline text is zeroed before it is abandoned.
void StringBuffer::adoptHeapBlock(char* block, unsigned capacity, unsigned length) {
    if (m_heap)
        releaseHeap();
    else if (m_secure)
        memset(m_inline, 0, m_length);
    m_heap = block;
    m_str = block;
    m_capacity = capacity;
    m_length = length;
    m_str[length] = '\0';
}

bool StringBuffer::percentEncode(PercentRule rule) {
    const int r = static_cast<int>(rule);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(m_str);
    uint64_t count = 0;
    walk(s, m_length, r, [&](unsigned, unsigned run, bool encode) {
        if (encode) count += run;
    });
    const bool plus = kRules[r].spaceAsPlus;
    if (count == 0) {
        if (plus)
            for (unsigned i = 0; i < m_length; ++i)
                if (m_str[i] == ' ') m_str[i] = '+';
        return true;
    }
    // An encoded byte grows from one to three, hence twice the count. For "a b" under AwsQuery
    // this is 3 + 2 + 4 = 9, enough for "a%20b" and its terminator. The 64-bit sum keeps the limit
    // test from wrapping.
    const uint64_t capacity = (uint64_t)m_length + 2 * count + 4;
    if (capacity > UINT32_MAX) return false;
    char* block = reinterpret_cast<char*>(lvNewBlock((unsigned)capacity));
    if (!block) return false;
    char* out = block;
    walk(s, m_length, r, [&](unsigned i, unsigned run, bool encode) {
        for (unsigned k = 0; k < run; ++k) {
            const unsigned char b = s[i + k];
            if (encode) {
                *out++ = '%';
                *out++ = kHexUpper[b >> 4];
                *out++ = kHexUpper[b & 15];
            } else {
                *out++ = (plus && b == ' ') ? '+' : (char)b;
            }
        }
    });
    // The second walk reads the old text, so it may be replaced only now.
    adoptHeapBlock(block, (unsigned)capacity, (unsigned)(out - block));
    return true;
}

bool StringBuffer::awsNormalizeUriUtf8() { return percentEncode(PercentRule::AwsPath); }
bool StringBuffer::nonAwsNormalizePath() { return percentEncode(PercentRule::NonAwsPath); }
bool StringBuffer::awsNormalizeQueryParams() { return percentEncode(PercentRule::AwsQuery); }
bool StringBuffer::mwsNormalizeQueryParams() { return percentEncode(PercentRule::MwsParam); }
bool StringBuffer::nonAwsNormalizeQueryParamValue() { return percentEncode(PercentRule::NonAwsValue); }
bool StringBuffer::nonAwsNormalizeAllQueryParams() { return percentEncode(PercentRule::NonAwsQuery); }
