// StringBuffer storage, growth, transfer, appending, inserting, comparing
// and searching.

#include "core/StringBuffer.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/SecureZero.h"
#include "core/lvMem.h"
#include "core/lvNum.h"
#include "core/lvStr.h"

namespace {

// Copies handed to callers, who release them with delete[].
char* newChars(uint64_t n) {
    if (n == 0 || n > UINT32_MAX) return nullptr;
    return new (std::nothrow) char[(size_t)n];
}

// Heap blocks are byte blocks: a DataBuffer can adopt one, and one can come
// from a DataBuffer, without a copy.
char* newHeapBlock(uint64_t n) {
    if (n > UINT32_MAX) return nullptr;
    return reinterpret_cast<char*>(lvNewBlock((unsigned)n));
}

const char* findLastByte(const char* p, unsigned n, char c) {
#ifdef __GLIBC__
    return static_cast<const char*>(memrchr(p, c, n));
#else
    while (n > 0) {
        if (p[--n] == c) return p + n;
    }
    return nullptr;
#endif
}

const char kHexUpper[] = "0123456789ABCDEF";

}  // namespace

// ---- construction, factories, destruction ------------------------------

StringBuffer::StringBuffer() noexcept
    : m_validByte(kValidByte), m_secure(false), m_str(m_inline), m_heap(nullptr), m_capacity(0), m_length(0),
      m_growBy(kDefaultGrowBy) {
    m_inline[0] = '\0';
}

StringBuffer::StringBuffer(const char* s) noexcept : StringBuffer() { append(s); }

StringBuffer::StringBuffer(const StringBuffer& other) noexcept : StringBuffer() {
    m_secure = other.m_secure;
    append(other);
}

StringBuffer::~StringBuffer() {
    if (m_heap) {
        releaseHeap();
    } else if (m_secure) {
        lvSecureZero(m_inline, m_length);
    }
    m_heap = nullptr;
    m_str = nullptr;
    m_capacity = 0;
    m_length = 0;
    m_growBy = 0;
    m_secure = false;
    m_validByte = 0;
}

StringBuffer* StringBuffer::createNewSB() { return new (std::nothrow) StringBuffer(); }

StringBuffer* StringBuffer::createNewSB(const char* s) {
    StringBuffer* sb = new (std::nothrow) StringBuffer();
    if (sb && !sb->append(s)) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer* StringBuffer::createNewSB(const StringBuffer& other) {
    StringBuffer* sb = new (std::nothrow) StringBuffer();
    if (!sb) return nullptr;
    if (!other.isValidLumvekObject()) {
        delete sb;
        return nullptr;
    }
    // Step 0 while copying sizes a heap block exactly.
    sb->m_growBy = 0;
    bool ok = sb->appendN(other.m_str, other.m_length);
    sb->m_growBy = kDefaultGrowBy;
    if (!ok) {
        delete sb;
        return nullptr;
    }
    return sb;
}

StringBuffer* StringBuffer::createNewSB(unsigned growBy) {
    StringBuffer* sb = new (std::nothrow) StringBuffer();
    if (sb) sb->m_growBy = growBy;
    return sb;
}

StringBuffer* StringBuffer::createNewSB_exact(const char* data, unsigned n) {
    StringBuffer* sb = new (std::nothrow) StringBuffer();
    if (!sb) return nullptr;
    if (n == UINT32_MAX || !sb->expectNumBytes(n + 1) || !sb->appendN(data, n)) {
        delete sb;
        return nullptr;
    }
    return sb;
}

void StringBuffer::deleteSb(StringBuffer* p) { LumvekObject::deleteObject(p); }

// ---- memory ------------------------------------------------------------

bool StringBuffer::expectNumBytes(unsigned n) {
    if (m_validByte != kValidByte) return false;
    const uint64_t needed = (uint64_t)m_length + n;  // bytes of text after growth
    if (!m_heap) {
        if (needed <= kInlineSize - 1) return true;
    } else if (needed < m_capacity) {
        return true;
    }
    // The text and its NUL must stay addressable by 32-bit lengths; the
    // growth step is only spare room and gives way near that limit.
    if (needed + 1 > UINT32_MAX) return false;
    // Past a few megabytes the capped step would make a run of appends
    // quadratic; there the block grows by a quarter of the text instead.
    uint64_t spare = m_growBy;
    if (needed >= kGeometricGrowthFrom && needed / 4 > spare) spare = needed / 4;
    uint64_t newCap = needed + spare + 1;
    if (newCap > UINT32_MAX) newCap = UINT32_MAX;
    char* block = newHeapBlock(newCap);
    if (!block) return false;
    memcpy(block, m_str, m_length + 1);
    const bool wasHeap = m_heap != nullptr;
    if (wasHeap) releaseHeap();
    m_heap = block;
    m_str = block;
    m_capacity = (uint32_t)newCap;
    if (wasHeap && m_growBy < m_capacity && m_growBy < kMaxGrowBy) {
        const uint32_t half = m_capacity / 2;
        m_growBy = half < kMaxGrowBy ? half : kMaxGrowBy;
    }
    return true;
}

void StringBuffer::minimizeMemoryUsage() {
    if (!m_heap) return;
    if (m_length <= kInlineSize - 1) {
        memcpy(m_inline, m_heap, m_length + 1);
        releaseHeap();
        m_heap = nullptr;
        m_str = m_inline;
        m_capacity = 0;
        return;
    }
    if ((uint64_t)m_capacity <= (uint64_t)m_length + 256) return;
    char* block = newHeapBlock((uint64_t)m_length + 1);
    if (!block) return;
    memcpy(block, m_heap, m_length + 1);
    releaseHeap();
    m_heap = block;
    m_str = block;
    m_capacity = m_length + 1;
}

// Frees the heap block (zeroed first when secure); fields are the caller's.
void StringBuffer::releaseHeap() {
    if (m_secure) lvSecureZero(m_heap, m_capacity);
    lvFreeBlock(m_heap);
}

// Empty inline text with the default growth step; the heap block must
// already be released or handed over.
void StringBuffer::resetInline() {
    m_heap = nullptr;
    m_str = m_inline;
    m_capacity = 0;
    m_length = 0;
    m_inline[0] = '\0';
    m_growBy = kDefaultGrowBy;
}

bool StringBuffer::pointsIntoText(const char* p) const {
    const uintptr_t a = (uintptr_t)p;
    const uintptr_t lo = (uintptr_t)m_str;
    return a >= lo && a <= lo + m_length;
}

// ---- clearing and setting ----------------------------------------------

void StringBuffer::clear() {
    if (m_heap) {
        releaseHeap();
    } else if (m_secure) {
        lvSecureZero(m_inline, m_length);
    }
    resetInline();
}

void StringBuffer::secureClear() {
    if (m_heap) {
        lvSecureZero(m_heap, m_capacity);
        lvFreeBlock(m_heap);
    } else {
        lvSecureZero(m_inline, m_length);
    }
    resetInline();
}

void StringBuffer::weakClear() {
    m_length = 0;
    m_inline[0] = '\0';
    if (m_heap) m_heap[0] = '\0';
    m_growBy = kDefaultGrowBy;
}

bool StringBuffer::setString(const char* s) {
    if (!s || !*s) {
        weakClear();
        return true;
    }
    if (pointsIntoText(s)) {
        StringBuffer copy(s);
        if (copy.getSize() != strlen(s)) return false;
        return setString(copy.m_str);
    }
    weakClear();
    if (!appendRaw(s, (unsigned)strlen(s))) {
        weakClear();
        return false;
    }
    return true;
}

bool StringBuffer::setString(const StringBuffer& other) {
    if (&other == this) return true;
    weakClear();
    if (!appendN(other.m_str, other.m_length)) {
        weakClear();
        return false;
    }
    return true;
}

StringBuffer& StringBuffer::operator=(const StringBuffer& other) {
    if (&other == this) return *this;
    clear();
    if (!append(other)) weakClear();
    return *this;
}

StringBuffer& StringBuffer::operator=(const char* s) {
    append(s);
    return *this;
}

void StringBuffer::takeSb(StringBuffer& other) {
    if (&other == this) return;
    strongClear();
    if (!other.m_heap) {
        // An inline text always fits the inline buffer.
        memcpy(m_inline, other.m_inline, other.m_length + 1);
        m_length = other.m_length;
        m_growBy = other.m_growBy;
        other.m_length = 0;
        other.m_inline[0] = '\0';
        other.m_growBy = kDefaultGrowBy;
        return;
    }
    m_heap = other.m_heap;
    m_str = other.m_heap;
    m_capacity = other.m_capacity;
    m_length = other.m_length;
    m_growBy = other.m_growBy;
    other.resetInline();
}

bool StringBuffer::takeFromDb(DataBuffer& db) {
    strongClear();
    if (!db.prepForSbTake()) return false;
    const uint32_t size = db.getSize();
    if (size <= 1) return true;
    if (db.isBorrowed()) {
        // The block belongs to someone else: copy instead of adopting it.
        return appendN(reinterpret_cast<const char*>(db.getData2()), size - 1);
    }
    m_heap = reinterpret_cast<char*>(db.getData2());
    m_str = m_heap;
    m_capacity = db.getBufSize();
    m_length = size - 1;
    db.dropData();
    return true;
}

// ---- reading and extracting --------------------------------------------

char* StringBuffer::createCopy() const {
    char* p = newChars((uint64_t)m_length + 1);
    if (p) memcpy(p, m_str, m_length + 1);
    return p;
}

char* StringBuffer::copyString(unsigned* outLen) const {
    if (outLen) *outLen = m_length;
    char* p = newChars((uint64_t)m_length + 1);
    if (!p) return nullptr;
    const unsigned n = cstrLength();
    memcpy(p, m_str, n);
    memset(p + n, 0, m_length + 1 - n);
    return p;
}

unsigned StringBuffer::copyToBuffer(char* buf, unsigned size) const {
    if (!buf || size == 0) return 0;
    unsigned n = cstrLength();
    if (n > size - 1) n = size - 1;
    memcpy(buf, m_str, n);
    buf[n] = '\0';
    return n;
}

char* StringBuffer::extractString(unsigned* outLen) {
    // Callers release the text with delete[], so it cannot be the heap
    // block itself.
    char* p = newChars((uint64_t)m_length + 1);
    if (!p) return nullptr;
    memcpy(p, m_str, m_length + 1);
    if (outLen) *outLen = m_length;
    clear();
    return p;
}

char* StringBuffer::extractString2(unsigned& outLen, unsigned& outCapacity) {
    outLen = m_length;
    char* p;
    if (m_heap) {
        p = m_heap;
        outCapacity = m_capacity;
    } else {
        p = newHeapBlock((uint64_t)m_length + 1);
        if (!p) {
            outCapacity = 0;
            return nullptr;
        }
        memcpy(p, m_inline, m_length + 1);
        outCapacity = m_length + 1;
    }
    resetInline();
    return p;
}

// ---- appending ---------------------------------------------------------

bool StringBuffer::appendRawSlow(const char* p, unsigned n) {
    // The source may lie inside this text, which growth may move.
    const bool inside = pointsIntoText(p);
    const uintptr_t offset = inside ? (uintptr_t)p - (uintptr_t)m_str : 0;
    if (!expectNumBytes(n)) return false;
    if (inside) p = m_str + offset;
    memmove(m_str + m_length, p, n);
    m_length += n;
    m_str[m_length] = '\0';
    return true;
}

bool StringBuffer::append2(const char* a, const char* b) { return append(a) && append(b); }

bool StringBuffer::append3(const char* a, const char* b, const char* c) { return append(a) && append(b) && append(c); }

bool StringBuffer::appendN(const char* data, unsigned n) {
    if (!data || n == 0) return true;
    return appendRaw(data, n);
}

bool StringBuffer::append(const StringBuffer& other) {
    if (!other.isValidLumvekObject() || &other == this) return false;
    if (other.m_length == 0) return true;
    if (m_length == 0 && !expectNumBytes(other.m_length + 1)) return false;
    return appendN(other.m_str, other.m_length);
}

bool StringBuffer::append(const DataBuffer& db) {
    return appendN(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

bool StringBuffer::appendMinSize(const char* s) {
    const uint32_t step = m_growBy;
    m_growBy = 0;
    const bool ok = append(s);
    m_growBy = step;
    return ok;
}

bool StringBuffer::appendMinSize(const StringBuffer& other) {
    if (!other.isValidLumvekObject()) return false;
    if (other.m_length == 0) return true;
    const uint32_t step = m_growBy;
    m_growBy = 0;
    const bool ok = appendN(other.m_str, other.m_length);
    m_growBy = step;
    return ok;
}

bool StringBuffer::appendChar2(char a, char b) {
    const char two[2] = {a, b};
    return appendRaw(two, 2);
}

bool StringBuffer::appendChar3(char a, char b, char c) {
    const char three[3] = {a, b, c};
    return appendRaw(three, 3);
}

bool StringBuffer::appendCharN(char c, unsigned n) {
    if (n == 0) return true;
    // A run this long is a caller's mistake; refuse it rather than claim it.
    if (n > kMaxCharRun) return false;
    if (n > freeBytes() && !expectNumBytes(n)) return false;
    memset(m_str + m_length, (unsigned char)c, n);
    m_length += n;
    m_str[m_length] = '\0';
    return true;
}

bool StringBuffer::append(int v) {
    char buf[16];
    const int n = lv_int_to_str(v, buf);
    return appendRaw(buf, (unsigned)n);
}

bool StringBuffer::append(unsigned v) {
    char buf[16];
    const int n = lv_uint32_to_str(v, buf);
    return appendRaw(buf, (unsigned)n);
}

bool StringBuffer::appendInt64(long long v) {
    char buf[32];
    lv_int64_to_str(v, buf);
    return append(buf);
}

bool StringBuffer::appendNameIntValue(const char* name, int v) { return append(name) && appendChar('=') && append(v); }

bool StringBuffer::appendHex(unsigned v, bool lowerCase, unsigned width) {
    char buf[16];
    switch (width) {
        case 8: lowerCase ? lv_08x(v, buf) : lv_08X(v, buf); break;
        case 4: lowerCase ? lv_04x(v, buf) : lv_04X(v, buf); break;
        case 2: lowerCase ? lv_02x(v, buf) : lv_02X(v, buf); break;
        default: lowerCase ? lv_x(v, buf) : lv_X(v, buf); break;
    }
    return append(buf);
}

bool StringBuffer::appendHexData(const unsigned char* data, unsigned n) {
    if (!data || n == 0) return true;
    char chunk[128 + 4];
    unsigned used = 0;
    for (unsigned k = 0; k < n; ++k) {
        const unsigned i = k & 15;  // position within the line
        chunk[used++] = kHexUpper[data[k] >> 4];
        chunk[used++] = kHexUpper[data[k] & 15];
        if (i == 15) {
            chunk[used++] = '\n';
        } else if (i & 1) {
            chunk[used++] = ' ';
        }
        if (used >= 128) {
            if (!appendRaw(chunk, used)) return false;
            used = 0;
        }
    }
    return used == 0 || appendRaw(chunk, used);
}

bool StringBuffer::appendHexDataNoWS(const unsigned char* data, unsigned n, bool spaceBefore) {
    if (!data || n == 0) return true;
    const uint64_t total = (uint64_t)n * (spaceBefore ? 3 : 2);
    if (total > UINT32_MAX || !expectNumBytes((unsigned)total)) return false;
    char* out = m_str + m_length;
    for (unsigned k = 0; k < n; ++k) {
        if (spaceBefore) *out++ = ' ';
        *out++ = kHexUpper[data[k] >> 4];
        *out++ = kHexUpper[data[k] & 15];
    }
    m_length += (unsigned)total;
    m_str[m_length] = '\0';
    return true;
}

void StringBuffer::appendSmallDataAsSpacedHexString(const unsigned char* data, unsigned n) {
    if (!data || n == 0) return;
    char chunk[255];
    unsigned used = 0;
    for (unsigned k = 0; k < n; ++k) {
        chunk[used++] = kHexUpper[data[k] >> 4];
        chunk[used++] = kHexUpper[data[k] & 15];
        chunk[used++] = ' ';
        if (used == sizeof chunk) {
            if (!appendRaw(chunk, used)) return;
            used = 0;
        }
    }
    if (used) appendRaw(chunk, used);
}

// ---- inserting ---------------------------------------------------------

// Replaces removeLen bytes at pos by the n bytes at data (which may lie in
// this text). pos + removeLen must not pass the length.
bool StringBuffer::replaceRange(unsigned pos, unsigned removeLen, const char* data, unsigned n) {
    if (data && n && pointsIntoText(data)) {
        StringBuffer copy;
        copy.m_secure = m_secure;
        if (!copy.appendRaw(data, n)) return false;
        return replaceRange(pos, removeLen, copy.m_str, n);
    }
    if (n > removeLen && !expectNumBytes(n - removeLen)) return false;
    const unsigned tail = m_length - pos - removeLen;
    memmove(m_str + pos + n, m_str + pos + removeLen, tail + 1);
    if (n) memcpy(m_str + pos, data, n);
    m_length = m_length - removeLen + n;
    return true;
}

bool StringBuffer::prepend(const char* s) {
    if (!s || !*s) return true;
    if (m_length == 0) return append(s);
    return replaceRange(0, 0, s, (unsigned)strlen(s));
}

bool StringBuffer::insertCharAt(char c, unsigned pos) {
    if (!expectNumBytes(1)) return false;
    if (pos >= m_length) return appendChar(c);
    return replaceRange(pos, 0, &c, 1);
}

bool StringBuffer::insertAt(const StringBuffer& other, unsigned pos) {
    if (other.m_length == 0) return true;
    if (!expectNumBytes(other.m_length)) return false;
    if (pos == 0) return prepend(other.m_str);
    if (pos >= m_length) {
        if (&other == this) return replaceRange(m_length, 0, m_str, m_length);
        return append(other);
    }
    return replaceRange(pos, 0, other.m_str, other.m_length);
}

// ---- comparing ---------------------------------------------------------

// Only the sign is promised, so the C library's vectorised compare serves.
int StringBuffer::compare(const char* s) const { return strcmp(m_str, s ? s : ""); }

int StringBuffer::compareNoCase(const char* s) const { return lvStrICmp(m_str, s); }

bool StringBuffer::equals(const char* s) const {
    if (!s) return m_length == 0;
    return strcmp(m_str, s) == 0;
}

bool StringBuffer::equals(const StringBuffer& other) const {
    if (m_length != other.m_length) return false;
    // Equal bytes settle it; otherwise the texts may still agree as C strings.
    return memcmp(m_str, other.m_str, m_length) == 0 || strcmp(m_str, other.m_str) == 0;
}

bool StringBuffer::equalsIgnoreCase(const char* s) const {
    if (!s) return m_length == 0;
    return lvStrICmp(m_str, s) == 0;
}

bool StringBuffer::equalsIgnoreCase(const StringBuffer& other) const {
    if (m_length != other.m_length) return false;
    return lvStrICmp(m_str, other.m_str) == 0;
}

bool StringBuffer::equalsIgnoreCase2(const char* s, unsigned n) const {
    if (n != m_length) return false;
    if (!s) return m_length == 0;
    if (m_length == 0) return false;
    return lvStrICmp(m_str, s) == 0;
}

bool StringBuffer::beginsWith(const char* s) const {
    if (!s) return false;
    const size_t n = strlen(s);
    return n <= m_length && memcmp(m_str, s, n) == 0;
}

bool StringBuffer::beginsWithN(const char* s, unsigned n) const {
    if (!s) return false;
    if (n == 0) return true;
    return lvStrNCmp(m_str, s, (int)n) == 0;
}

bool StringBuffer::beginsWithIgnoreCase(const char* s) const {
    if (!s) return false;
    const size_t n = strlen(s);
    return n <= m_length && lvStrNICmp(m_str, s, (int)n) == 0;
}

bool StringBuffer::beginsWithIgnoreCaseN(const char* s, unsigned n) const {
    if (!s) return false;
    if (n == 0) return true;
    return lvStrNICmp(m_str, s, (int)n) == 0;
}

bool StringBuffer::endsWith(const char* s) const {
    if (!s) return false;
    const size_t n = strlen(s);
    return n <= m_length && memcmp(m_str + m_length - n, s, n) == 0;
}

bool StringBuffer::endsWithIgnoreCase(const char* s) const {
    if (!s) return false;
    const size_t n = strlen(s);
    if (n > m_length) return false;
    return lvStrNICmp(m_str + m_length - n, s, (int)n) == 0;
}

bool StringBuffer::matches(const char* pattern, bool caseSensitive) const {
    return pattern && wildcardMatch(m_str, pattern, caseSensitive);
}

// ---- searching ---------------------------------------------------------

// strstr led by strchr on the needle's first byte while candidates are rare,
// which runs at memchr speed; after a few false candidates the linear-time
// search of strstr takes over.
const char* StringBuffer::findCString(const char* text, const char* needle) {
    const char first = needle[0];
    if (first == '\0') return text;
    const size_t rest = strlen(needle + 1);
    for (int misses = 0; misses < 8; ++misses) {
        const char* c = strchr(text, first);
        if (!c) return nullptr;
        if (strncmp(c + 1, needle + 1, rest) == 0) return c;
        text = c + 1;
    }
    return strstr(text, needle);
}

const char* StringBuffer::findSubstr(const char* s) const { return s ? findCString(m_str, s) : nullptr; }

bool StringBuffer::containsSubstringNoCase(const char* s) const { return stristr(m_str, s) != nullptr; }

int StringBuffer::indexOf(const char* s) const {
    const char* p = findSubstr(s);
    return p ? (int)(p - m_str) : -1;
}

int StringBuffer::indexOfNoCase(const char* s) const {
    const char* p = stristr(m_str, s);
    return p ? (int)(p - m_str) : -1;
}

bool StringBuffer::containsChar(char c) const {
    return c != '\0' && m_length != 0 && memchr(m_str, c, m_length) != nullptr;
}

bool StringBuffer::containsAnyOf(const char* set) const {
    if (!set || !*set || m_length == 0) return false;
    if (!set[1]) return memchr(m_str, set[0], m_length) != nullptr;
    bool inSet[256] = {};
    for (const unsigned char* p = (const unsigned char*)set; *p; ++p) inSet[*p] = true;
    const unsigned char* t = (const unsigned char*)m_str;
    for (unsigned i = 0; i < m_length; ++i) {
        if (inSet[t[i]]) return true;
    }
    return false;
}

bool StringBuffer::containsCharInRange(char lo, char hi) const {
    const unsigned char l = (unsigned char)lo, h = (unsigned char)hi;
    const unsigned char* t = (const unsigned char*)m_str;
    for (unsigned i = 0; i < m_length; ++i) {
        if (t[i] >= l && t[i] <= h) return true;
    }
    return false;
}

const char* StringBuffer::findFirstChar(char c) const {
    return m_length ? static_cast<const char*>(memchr(m_str, c, m_length)) : nullptr;
}

const char* StringBuffer::findLastChar(char c) const { return m_length ? findLastByte(m_str, m_length, c) : nullptr; }

unsigned StringBuffer::countCharOccurances(char c) const {
    unsigned count = 0;
    for (unsigned i = 0; i < m_length; ++i) count += m_str[i] == c;
    return count;
}
