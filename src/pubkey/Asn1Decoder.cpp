/*
 * Parses BER or DER bytes into a tree of Asn1 nodes, or only checks them when there is no parent
 * node to fill. For an element, readHeader parses the identifier and length, checkPrimitive
 * applies the strict content rules and makeNode builds the node; walk repeats these steps over
 * nested content. Offsets count from the start of the data throughout. The node count and the
 * first fault are kept in the decoder, so they carry over from one call to the next.
 */
#include "pubkey/Asn1Decoder.h"

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Oid.h"

// Only the first fault is kept, so a later failure on the way out cannot hide the original cause
// and offset. The text is stored as a pointer and must outlive the decoder, as string literals do.
bool Asn1Decoder::fail(const char* why, uint32_t offset) {
    if (!m_error) {
        m_error = why;
        m_errorOffset = offset;
    }
    return false;
}

void Asn1Decoder::logError(LogBase& log) const {
    if (!m_error) return;
    log.LogError(m_error);
    log.LogDataUint32("offset", m_errorOffset);
}

// limit is the end of the enclosing element, not of the data. For 30 82 01 00 the result is tag
// 16, constructed, headerLen 4 and contentLen 256, provided 256 more octets lie before limit.
bool Asn1Decoder::readHeader(uint32_t pos, uint32_t limit, Header& h) {
    if (pos >= limit) return fail("Truncated ASN.1 element: no identifier octet.", pos);
    const uint32_t start = pos;
    const unsigned char id = m_data[pos++];
    h.cls = id >> 6;
    h.constructed = (id & 0x20) != 0;
    h.tag = id & 0x1F;
    h.indefinite = false;
    h.contentLen = 0;
    // Long form: seven bits per octet, with the high bit set on all but the last. The octets 1F 81
    // 00 give tag 128.
    if (h.tag == 0x1F) {
        if (pos >= limit) return fail("Truncated ASN.1 tag number.", start);
        if (m_data[pos] == 0x80) return fail("ASN.1 tag number with a leading zero septet.", start);
        uint64_t tag = 0;
        while (true) {
            if (pos >= limit) return fail("Truncated ASN.1 tag number.", start);
            const unsigned char b = m_data[pos++];
            tag = (tag << 7) | (b & 0x7F);
            // Tested after each septet, so the 64-bit value stays below 2^32 before the next shift
            // and cannot overflow.
            if (tag > 0xFFFFFFFFu) return fail("ASN.1 tag number too large.", start);
            if (!(b & 0x80)) break;
        }
        if (m_strict && tag < 0x1F) return fail("ASN.1 tag number in long form below 31.", start);
        h.tag = static_cast<uint32_t>(tag);
    }
    if (pos >= limit) return fail("Truncated ASN.1 element: no length octet.", start);
    const unsigned char first = m_data[pos++];
    if (first < 0x80) {
        h.contentLen = first;
    } else if (first == 0x80) {
        if (!h.constructed) return fail("Indefinite length on a primitive ASN.1 element.", start);
        if (!m_allowIndefinite) return fail("Indefinite length where DER is required.", start);
        h.indefinite = true;
    } else if (first == 0xFF) {
        return fail("Reserved ASN.1 length octet 0xFF.", start);
    } else {
        const uint32_t count = first & 0x7F;
        // Written as a subtraction because pos never exceeds limit here, while pos + count could
        // wrap. It also covers the read of m_data[pos] below, as count is at least 1.
        if (count > limit - pos) return fail("Truncated ASN.1 length.", start);
        if (m_strict && m_data[pos] == 0) return fail("Non-minimal ASN.1 length.", start);
        uint64_t len = 0;
        for (uint32_t i = 0; i < count; ++i) {
            len = (len << 8) | m_data[pos++];
            // The bound is on the value, not on count, since outside strict mode leading zeros
            // pass: 84 00 00 00 05 reads as 5.
            if (len > 0xFFFFFFFFu) return fail("ASN.1 length too large.", start);
        }
        // For example 81 7F is refused, as 127 fits in the single-octet form.
        if (m_strict && len < 0x80) return fail("Non-minimal ASN.1 length.", start);
        h.contentLen = static_cast<uint32_t>(len);
    }
    h.headerLen = pos - start;
    // Once this holds, callers can add contentLen to the content position without wrapping or
    // passing limit.
    if (!h.indefinite && h.contentLen > limit - pos) return fail("ASN.1 length runs past the end of the data.", start);
    // walk consumes the 00 00 that closes an indefinite element before it calls here, so a pair
    // that reaches this test is out of place.
    if (h.cls == Asn1::kUniversal && h.tag == 0 && !h.constructed && !h.indefinite)
        return fail("Unexpected ASN.1 end-of-contents.", start);
    return true;
}

// Needs a header accepted by readHeader, which guarantees that the n content octets can be read.
// Other classes pass unchecked because their tag numbers do not identify a universal type.
bool Asn1Decoder::checkPrimitive(const Header& h, uint32_t contentPos) {
    if (!m_strict || h.cls != Asn1::kUniversal) return true;
    const unsigned char* c = m_data + contentPos;
    const uint32_t n = h.contentLen;
    const uint32_t at = contentPos - h.headerLen;
    switch (h.tag) {
        case Asn1::kTagBoolean:
        case Asn1::kTagInteger:
        case Asn1::kTagNull:
        case Asn1::kTagOid:
            if (h.constructed) return fail("Constructed form of a primitive ASN.1 type.", at);
            break;
        case Asn1::kTagSequence:
        case Asn1::kTagSet:
            if (!h.constructed) return fail("Primitive SEQUENCE or SET.", at);
            return true;
        default: break;
    }
    if (h.constructed) return true;
    switch (h.tag) {
        case Asn1::kTagBoolean:
            if (n != 1 || (c[0] != 0 && c[0] != 0xFF)) return fail("Invalid DER BOOLEAN.", at);
            break;
        case Asn1::kTagInteger:
            if (n == 0) return fail("INTEGER with no content octets.", at);
            // The first octet is redundant when it only repeats the sign bit of the second. 00 7F
            // is refused, but 00 80 is kept: without its 00 it would mean -128 instead of 128.
            if (n > 1 && ((c[0] == 0 && !(c[1] & 0x80)) || (c[0] == 0xFF && (c[1] & 0x80))))
                return fail("Non-minimal INTEGER.", at);
            break;
        case Asn1::kTagNull:
            if (n != 0) return fail("NULL with content.", at);
            break;
        case Asn1::kTagBitString:
            // The first octet counts the unused bits of the last one, so with no further octets it
            // has to be 0.
            if (n == 0 || c[0] > 7 || (n == 1 && c[0] != 0)) return fail("Invalid BIT STRING.", at);
            break;
        case Asn1::kTagOid: {
            StringBuffer dotted;
            if (!Oid::derToDotted(c, n, dotted)) return fail("Invalid OBJECT IDENTIFIER.", at);
            break;
        }
        default: break;
    }
    return true;
}

// Callers pass contentEnd equal to contentPos when the children will become parts, so the node
// then holds no copy of its content. On null the fault is already recorded.
Asn1* Asn1Decoder::makeNode(const Header& h, uint32_t contentPos, uint32_t contentEnd) {
    if (++m_nodes > Asn1::kMaxNodes) {
        fail("Too many ASN.1 nodes.", contentPos - h.headerLen);
        return nullptr;
    }
    Asn1* node = Asn1::create(h.cls, h.tag, h.constructed);
    if (!node) {
        fail("Out of memory decoding ASN.1.", contentPos);
        return nullptr;
    }
    node->m_indefinite = h.indefinite;
    if (contentEnd > contentPos && !node->m_content.copyData(m_data + contentPos, contentEnd - contentPos)) {
        node->decRefCount();
        fail("Out of memory decoding ASN.1.", contentPos);
        return nullptr;
    }
    return node;
}

// Each frame is an element still open, and the loop ends when the outermost one closes. A null
// parent gives null nodes all the way down, so the subtree is only checked.
bool Asn1Decoder::walk(Asn1* parent, uint32_t pos, uint32_t limit, bool indefinite, bool oneLevel, uint32_t& end) {
    struct Frame {
        Asn1* node;
        uint32_t limit;  // the element's end, or its parent's for indefinite
        bool indefinite;
    };
    Frame stack[Asn1::kMaxDepth];
    int top = 0;
    stack[0] = {parent, limit, indefinite};
    while (top >= 0) {
        Frame& f = stack[top];
        if (f.indefinite) {
            // This has to come before readHeader, which would refuse the pair as an unexpected
            // end-of-contents.
            if (pos + 2 <= f.limit && m_data[pos] == 0 && m_data[pos + 1] == 0) {
                pos += 2;
                --top;
                continue;
            }
            // Equality is enough, because no child can end beyond f.limit. An empty element closes
            // here at once.
            if (pos >= f.limit) return fail("Missing ASN.1 end-of-contents.", pos);
        } else if (pos == f.limit) {
            --top;
            continue;
        }
        Header h;
        if (!readHeader(pos, f.limit, h)) return false;
        const uint32_t contentPos = pos + h.headerLen;
        if (!checkPrimitive(h, contentPos)) return false;
        const bool descend = h.constructed && !oneLevel;
        uint32_t contentEnd = contentPos + h.contentLen;
        if (h.constructed && oneLevel && h.indefinite) {
            // The kept content of an indefinite element ends before its
            // end-of-contents, found by checking the element through.
            uint32_t after = 0;
            if (!walk(nullptr, contentPos, f.limit, true, false, after)) return false;
            // With 30 80 05 00 00 00 at offset 0, the content starts at 2, after is 6 and
            // contentEnd is 4, so 05 00 is kept and pos later moves to 6. The inner call descends
            // fully, so it does not recurse again.
            contentEnd = after - 2;
        }
        Asn1* node = nullptr;
        if (f.node) {
            node = makeNode(h, contentPos, descend ? contentPos : contentEnd);
            if (!node) return false;
            // The node is attached before its children are decoded, which is why a partial tree is
            // still reachable from the root after a fault.
            if (!f.node->AppendPart(node)) return fail("Out of memory decoding ASN.1.", pos);
            if (!descend && h.constructed) node->m_hasEncodedContent = true;
        } else if (++m_nodes > Asn1::kMaxNodes) {
            return fail("Too many ASN.1 nodes.", pos);
        }
        if (!descend) {
            pos = h.constructed && h.indefinite ? contentEnd + 2 : contentEnd;
            continue;
        }
        if (top + 1 >= Asn1::kMaxDepth) return fail("ASN.1 nesting too deep.", pos);
        // An indefinite element's own end is not yet known, so its frame inherits the limit of its
        // parent.
        stack[++top] = {node, h.indefinite ? f.limit : contentEnd, h.indefinite};
        pos = contentPos;
    }
    end = pos;
    return true;
}

// After a fault, the parts already appended stay on parent, and the caller has to drop them.
bool Asn1Decoder::fillParts(Asn1* parent, uint32_t pos, uint32_t end, bool oneLevel) {
    if (end > m_size || pos > end) return fail("ASN.1 content range out of bounds.", pos);
    uint32_t after = 0;
    return walk(parent, pos, end, false, oneLevel, after);
}

Asn1* Asn1Decoder::decodeElement(uint32_t pos, bool oneLevel, bool keepPartial, uint32_t& end) {
    // end stays at pos on a fault, even when a partial tree is returned. Octets after the element
    // are no fault; the caller can compare end with the size.
    end = pos;
    Header h;
    if (!readHeader(pos, m_size, h)) return nullptr;
    const uint32_t contentPos = pos + h.headerLen;
    if (!checkPrimitive(h, contentPos)) return nullptr;
    uint32_t contentEnd = contentPos + h.contentLen;
    uint32_t after = contentEnd;
    if (h.constructed && oneLevel && h.indefinite) {
        if (!walk(nullptr, contentPos, m_size, true, false, after)) return nullptr;
        contentEnd = after - 2;
    }
    const bool descend = h.constructed && !oneLevel;
    Asn1* root = makeNode(h, contentPos, descend ? contentPos : contentEnd);
    if (!root) return nullptr;
    if (descend) {
        if (!walk(root, contentPos, h.indefinite ? m_size : contentEnd, h.indefinite, false, after)) {
            if (keepPartial) return root;
            root->decRefCount();
            return nullptr;
        }
    } else if (h.constructed) {
        root->m_hasEncodedContent = true;
    }
    end = after;
    return root;
}
