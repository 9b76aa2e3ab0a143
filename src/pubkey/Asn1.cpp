// The ASN.1 node: references, parts, builders and accessors.
#include "pubkey/Asn1.h"

#include <chrono>
#include <new>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/lvCalendar.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/Oid.h"
#include "text/lvUtf.h"

// The reference count starts at 1 for the creator, and only the low two bits of cls are kept.
Asn1::Asn1(int cls, uint32_t tag, bool constructed)
    : m_refCount(1), m_tag(tag), m_class(static_cast<uint8_t>(cls & 3)), m_constructed(constructed),
      m_indefinite(false), m_hasEncodedContent(false), m_numParts(0), m_capParts(0), m_parts(nullptr) {
    m_content.setSecure(true);
}

Asn1::~Asn1() { releaseParts(); }

Asn1* Asn1::create(int cls, uint32_t tag, bool constructed) { return new (std::nothrow) Asn1(cls, tag, constructed); }

void Asn1::decRefCount() {
    // The acquire-release order makes what other threads did to the node before dropping their
    // references visible to the thread that deletes it.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

void Asn1::releaseParts() {
    for (uint32_t i = 0; i < m_numParts; ++i) m_parts[i]->decRefCount();
    delete[] m_parts;
    // The fields are reset because setEncodedContent calls this on a node that lives on, and a
    // later AppendPart must start from an empty array.
    m_parts = nullptr;
    m_numParts = m_capParts = 0;
}

// ---- Builders ----

Asn1* Asn1::newNode(int cls, uint32_t tag, bool constructed, const unsigned char* content, uint32_t n) {
    // For a constructed node the content arguments are ignored.
    Asn1* node = create(cls, tag, constructed);
    if (!node) return nullptr;
    // Exact allocations: a tree has many small contents.
    if (!constructed && n && !node->m_content.copyData(content, n)) {
        node->decRefCount();
        return nullptr;
    }
    return node;
}

Asn1* Asn1::newSequence() { return create(kUniversal, kTagSequence, true); }

Asn1* Asn1::newSet() { return create(kUniversal, kTagSet, true); }

Asn1* Asn1::newOid(const char* dotted) {
    DataBuffer content;
    if (!Oid::dottedToDer(dotted, content)) return nullptr;
    return newNode(kUniversal, kTagOid, false, content.getData2(), content.getSize());
}

Asn1* Asn1::newOid(const Oid& oid) {
    // Goes through the dotted text, so both forms of newOid share one conversion and its checks.
    StringBuffer dotted;
    oid.getString(dotted);
    return newOid(dotted.getString());
}

Asn1* Asn1::newNull() { return create(kUniversal, kTagNull, false); }

Asn1* Asn1::newBoolean(bool value) {
    // DER allows only FF for true.
    const unsigned char b = value ? 0xFF : 0x00;
    return newNode(kUniversal, kTagBoolean, false, &b, 1);
}

Asn1* Asn1::newInteger(int value) {
    // Minimal two's complement of a 32-bit value.
    unsigned char bytes[4];
    const uint32_t u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(u >> (24 - 8 * i));
    int start = 0;
    // A leading byte is dropped when the next byte's top bit already shows the same sign. 128 is
    // 00 00 00 80 and keeps 00 80; -128 is FF FF FF 80 and keeps 80. Stopping at 3 leaves one byte
    // for 0 and -1.
    while (start < 3 && ((bytes[start] == 0x00 && !(bytes[start + 1] & 0x80)) ||
                         (bytes[start] == 0xFF && (bytes[start + 1] & 0x80))))
        ++start;
    return newNode(kUniversal, kTagInteger, false, bytes + start, static_cast<uint32_t>(4 - start));
}

Asn1* Asn1::newOctetString(const unsigned char* bytes, uint32_t n) {
    // A null pointer gives an empty string whatever n says.
    return newNode(kUniversal, kTagOctetString, false, bytes, bytes ? n : 0);
}

Asn1* Asn1::newConstructedOctets() { return create(kUniversal, kTagOctetString, true); }

Asn1* Asn1::newContextSpecificContructed(uint32_t tag) { return create(kContextSpecific, tag, true); }

Asn1* Asn1::newContextSpecificPrimitive(uint32_t tag, DataBuffer* content) {
    Asn1* node = create(kContextSpecific, tag, false);
    if (node && content) node->m_content.takeData(*content);
    // Runs even when no node could be made, so content must come from new and must not be used
    // after the call.
    delete content;
    return node;
}

Asn1* Asn1::newAsnString(uint32_t tag, const char* text) {
    if (tag == kTagBmpString) return newBmpString(text);
    switch (tag) {
        case kTagUtf8String:
        case kTagNumericString:
        case kTagPrintableString:
        case kTagT61String:
        case kTagIa5String:
        case kTagVisibleString: break;
        default: return nullptr;
    }
    const uint32_t n = text ? static_cast<uint32_t>(strlen(text)) : 0;
    return newNode(kUniversal, tag, false, reinterpret_cast<const unsigned char*>(text), n);
}

Asn1* Asn1::newBmpString(const char* utf8) {
    DataBuffer utf16;
    const uint32_t n = utf8 ? static_cast<uint32_t>(strlen(utf8)) : 0;
    // Empty text skips the conversion and gives an empty BMPString.
    if (n && !_lvUtf::utf8ToUtf16le(reinterpret_cast<const unsigned char*>(utf8), n, utf16)) return nullptr;
    utf16.byteSwap21();  // BMPString is big-endian
    return newNode(kUniversal, kTagBmpString, false, utf16.getData2(), utf16.getSize());
}

Asn1* Asn1::newUtcTimeAt(int64_t unixSeconds) {
    // Rounding down keeps secs within 0 to 86399 for times before 1970 too: -1 gives day -1 and
    // second 86399, written as 691231235959Z.
    const int64_t days = lvFloorDiv(unixSeconds, kSecondsPerDay);
    const int64_t secs = unixSeconds - days * kSecondsPerDay;
    int64_t year = 0;
    int month = 0, day = 0;
    lvCivilFromDays(days, year, month, day);
    // Within these hundred years each two-digit year stands for exactly one year.
    if (year < 1950 || year > 2049) return nullptr;
    const int64_t fields[6] = {year % 100, month, day, secs / 3600, secs / 60 % 60, secs % 60};
    char text[14];
    for (int i = 0; i < 6; ++i) {
        text[2 * i] = static_cast<char>('0' + fields[i] / 10);
        text[2 * i + 1] = static_cast<char>('0' + fields[i] % 10);
    }
    text[12] = 'Z';
    text[13] = '\0';
    // The length of 13 leaves the NUL out of the content.
    return newNode(kUniversal, kTagUtcTime, false, reinterpret_cast<const unsigned char*>(text), 13);
}

Asn1* Asn1::newUtcTime() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return newUtcTimeAt(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// The bytes must already be two's complement: a set top bit in the first one makes the value
// negative.
Asn1* Asn1::newSignedInteger3(const unsigned char* bytes, uint32_t n) {
    if (!bytes || n == 0) return nullptr;
    return newNode(kUniversal, kTagInteger, false, bytes, n);
}

Asn1* Asn1::newUnsignedInteger2(const unsigned char* bytes, uint32_t n) {
    if (!bytes || n == 0) return nullptr;
    // Without the extra 00 a value such as 80 would read as -128; it is stored as 00 80.
    if (!(bytes[0] & 0x80)) return newNode(kUniversal, kTagInteger, false, bytes, n);
    DataBuffer content;
    // This working copy can hold key material, so it is wiped like the node's own content.
    content.setSecure(true);
    if (!content.appendChar(0) || !content.append(bytes, n)) return nullptr;
    return newNode(kUniversal, kTagInteger, false, content.getData2(), content.getSize());
}

Asn1* Asn1::newMpInt(const mp_int& value) {
    DataBuffer content;
    content.setSecure(true);
    if (!LumvekMp::mpint_to_signed_db(value, content)) return nullptr;
    return newNode(kUniversal, kTagInteger, false, content.getData2(), content.getSize());
}

// ---- Structure ----

bool Asn1::AppendPart(Asn1* part) {
    if (!part) return false;
    // A node that held itself as a part would keep its own count above zero and never be freed.
    if (!m_constructed || part == this) {
        part->decRefCount();
        return false;
    }
    if (m_numParts == m_capParts) {
        const uint32_t cap = m_capParts ? m_capParts * 2 : 4;
        // The capacity doubles from 4; the comparison catches a doubling that wraps round in 32
        // bits.
        Asn1** grown = cap > m_capParts ? new (std::nothrow) Asn1*[cap] : nullptr;
        if (!grown) {
            part->decRefCount();
            return false;
        }
        for (uint32_t i = 0; i < m_numParts; ++i) grown[i] = m_parts[i];
        delete[] m_parts;
        m_parts = grown;
        m_capParts = cap;
    }
    // The caller's reference moves into the array, so the count is not raised.
    m_parts[m_numParts++] = part;
    if (m_hasEncodedContent) {
        // Parts replace content given as bytes.
        m_content.clear();
        // While this flag is set, getAsnContent reads m_content and ignores the parts.
        m_hasEncodedContent = false;
    }
    return true;
}

Asn1* Asn1::getAsnPart(int i) const { return i >= 0 && static_cast<uint32_t>(i) < m_numParts ? m_parts[i] : nullptr; }

Asn1* Asn1::removeAsnPart(int i) {
    if (i < 0 || static_cast<uint32_t>(i) >= m_numParts) return nullptr;
    Asn1* part = m_parts[i];
    // Closes the gap so the remaining parts keep their order. The count is not lowered, since the
    // array's reference passes to the caller.
    for (uint32_t k = static_cast<uint32_t>(i); k + 1 < m_numParts; ++k) m_parts[k] = m_parts[k + 1];
    --m_numParts;
    return part;
}

// ---- Content ----

bool Asn1::appendContentOfParts(DataBuffer& out, int depth) const {
    // Bounds the recursion on deeply nested parts. After a failure out may still hold the bytes of
    // earlier parts.
    if (depth > kMaxDepth) return false;
    if (!m_constructed) return out.append(m_content);
    if (m_hasEncodedContent) return out.append(m_content);
    for (uint32_t i = 0; i < m_numParts; ++i) {
        const Asn1* part = m_parts[i];
        // Parts of a constructed BIT STRING each carry an unused-bits octet.
        if (m_tag == kTagBitString && !part->m_constructed) {
            // The first octet is skipped, so parts 00 AA and 00 BB join as AA BB; a part with
            // nothing after that octet adds nothing.
            if (part->m_content.getSize() > 1 &&
                !out.append(part->m_content.getData2() + 1, part->m_content.getSize() - 1))
                return false;
        } else if (!part->appendContentOfParts(out, depth + 1)) {
            return false;
        }
    }
    return true;
}

bool Asn1::getAsnContent(DataBuffer& out) const {
    if (!m_constructed || m_hasEncodedContent) return out.append(m_content);
    if (m_class == kUniversal && (m_tag == kTagOctetString || m_tag == kTagBitString))
        return appendContentOfParts(out, 0);
    LogNull quiet;
    for (uint32_t i = 0; i < m_numParts; ++i) {
        // Passing false gives definite lengths even for parts marked as indefinite.
        if (!m_parts[i]->EncodeToDer(out, false, quiet)) return false;
    }
    return true;
}

bool Asn1::setAsnContent(const unsigned char* bytes, uint32_t n) {
    if (m_constructed) return false;
    // No bytes is a valid request: it empties the content and succeeds.
    if (!bytes || !n) {
        m_content.clear();
        return true;
    }
    return m_content.copyData(bytes, n);
}

bool Asn1::setEncodedContent(const unsigned char* bytes, uint32_t n) {
    if (!m_constructed) return false;
    releaseParts();
    m_content.clear();
    // Set even when there are no bytes, so empty content still counts as given content.
    m_hasEncodedContent = true;
    return !bytes || !n || m_content.copyData(bytes, n);
}

bool Asn1::getAsnChildContent(int i, DataBuffer& out) const {
    const Asn1* part = getAsnPart(i);
    return part && part->getAsnContent(out);
}

bool Asn1::GetOid(StringBuffer& out) const {
    return isOid() && Oid::derToDotted(m_content.getData2(), m_content.getSize(), out);
}

bool Asn1::getUnsignedLong(uint32_t& out) const {
    // Cleared first, so a caller that ignores the result reads 0 after a failure.
    out = 0;
    if (!isUniversal(kTagInteger) || m_constructed) return false;
    const unsigned char* p = m_content.getData2();
    uint32_t n = m_content.getSize();
    // An INTEGER without content is malformed, and a set top bit means a negative value.
    if (n == 0 || (p[0] & 0x80)) return false;
    // Leading zeros are skipped before the size check: 00 FF FF FF FF is five bytes long but fits
    // as 4294967295.
    while (n > 1 && p[0] == 0) {
        ++p;
        --n;
    }
    if (n > 4) return false;
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    out = v;
    return true;
}

bool Asn1::getChildUnsignedLong(int i, uint32_t& out) const {
    out = 0;
    const Asn1* part = getAsnPart(i);
    return part && part->getUnsignedLong(out);
}

bool Asn1::getBitString(DataBuffer& out) const {
    if (!isUniversal(kTagBitString)) return false;
    if (m_constructed) return appendContentOfParts(out, 0);
    // The first octet says how many bits of the last byte are unused, which can only be 0 to 7.
    if (m_content.getSize() == 0 || m_content.byteAt(0) > 7) return false;
    // The unused bits stay in the last byte; nothing is shifted or masked.
    return out.append(m_content.getData2() + 1, m_content.getSize() - 1);
}

bool Asn1::getMpInt(mp_int& out) const {
    if (!isUniversal(kTagInteger) || m_constructed) return false;
    return LumvekMp::mpint_from_signed_bytes(out, m_content.getData2(), static_cast<int>(m_content.getSize()));
}

Asn1* Asn1::digForNode(const char* path) const {
    const Asn1* node = this;
    for (const char* p = path ? path : ""; *p && node; ++p) {
        if (*p < '1' || *p > '9') return nullptr;
        // Each digit goes one level down, so "21" is the first part of the second part. Only the
        // first nine parts of a node can be reached, and a missing part ends the walk with null.
        node = node->getAsnPart(*p - '1');
    }
    // The result is borrowed: no reference is added, so it lasts only as long as the tree holds
    // it.
    return const_cast<Asn1*>(node);
}

bool Asn1::digForOid(const char* path, StringBuffer& out) const {
    const Asn1* node = digForNode(path);
    return node && node->GetOid(out);
}

bool Asn1::digForOctets(const char* path, DataBuffer& out) const {
    const Asn1* node = digForNode(path);
    // getAsnContent also joins the parts of a constructed OCTET STRING, so callers need not tell
    // the two forms apart.
    return node && node->isUniversal(kTagOctetString) && node->getAsnContent(out);
}
