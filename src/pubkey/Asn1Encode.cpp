// Encoding a node tree, and the decoding entry points of Asn1.
//
// Encoding measures the tree once (content lengths kept in pre-order), then
// writes it into room reserved in one step.
#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Asn1Decoder.h"

// Both passes visit the nodes in the same order: measure stores one content length per node and
// write takes them back through m_next. The tree must not change in between, and a change to which
// nodes one pass visits has to be made in the other, or lengths end up on the wrong nodes.
class Asn1Encoder {
public:
    explicit Asn1Encoder(bool indefiniteAllowed)
        : m_indefiniteAllowed(indefiniteAllowed), m_lengths(nullptr), m_count(0), m_cap(0), m_next(0),
          m_error(nullptr) {}
    ~Asn1Encoder() { delete[] m_lengths; }
    Asn1Encoder(const Asn1Encoder&) = delete;
    Asn1Encoder& operator=(const Asn1Encoder&) = delete;

    bool encode(const Asn1& root, DataBuffer& out, LogBase& log) {
        uint64_t total = 0;
        if (!measure(root, 1, total)) {
            log.LogError(m_error);
            return false;
        }
        // Each content length fits 32 bits by now, but the root's header can still push the total
        // over, and the casts below need it to fit.
        if (total > 0xFFFFFFF0u) {
            log.LogError("ASN.1 encoding too large.");
            return false;
        }
        // write does no bounds checks and relies on this room being exactly what measure computed.
        // Nothing is requested from out until measuring has succeeded.
        unsigned char* dst = out.getAppendPtr(static_cast<uint32_t>(total));
        if (!dst) {
            log.LogError("Out of memory encoding ASN.1.");
            return false;
        }
        unsigned char* end = write(root, dst);
        out.addToSize(static_cast<uint32_t>(end - dst));
        return true;
    }

private:
    // Asked by both passes, so the measured size and the octets written agree. A node that still
    // holds its content as bytes gets a definite length.
    bool indefinite(const Asn1& node) const {
        return m_indefiniteAllowed && node.m_indefinite && node.m_constructed && !node.m_hasEncodedContent;
    }

    // Counts the whole identifier: 1 octet for tag 30, 2 for tag 31 and 3 for tag 128.
    static uint32_t tagLength(uint32_t tag) {
        if (tag < 0x1F) return 1;
        uint32_t n = 2;
        while (tag >>= 7) ++n;
        return n;
    }

    // Includes the leading octet: 127 takes 1, 128 takes 2 and 256 takes 3.
    static uint32_t lengthLength(uint64_t len) {
        if (len < 0x80) return 1;
        uint32_t n = 1;
        while (len) {
            ++n;
            len >>= 8;
        }
        return n;
    }

    bool push(uint64_t len) {
        if (m_count == m_cap) {
            const uint32_t cap = m_cap ? m_cap * 2 : 32;
            uint64_t* grown = new (std::nothrow) uint64_t[cap];
            // The old array is still in place here, and the destructor frees it.
            if (!grown) return false;
            for (uint32_t i = 0; i < m_count; ++i) grown[i] = m_lengths[i];
            delete[] m_lengths;
            m_lengths = grown;
            m_cap = cap;
        }
        m_lengths[m_count++] = len;
        return true;
    }

    // The whole encoded length of node; its content length is recorded.
    bool measure(const Asn1& node, int depth, uint64_t& total) {
        // The root counts as depth 1. This also bounds the recursion in write, which runs only
        // after a successful measure.
        if (depth > Asn1::kMaxDepth) {
            m_error = "ASN.1 nesting too deep to encode.";
            return false;
        }
        // The slot is taken before the children are measured, so a parent's length precedes
        // theirs. An index is kept because push may move the array.
        const uint32_t slot = m_count;
        if (!push(0)) {
            m_error = "Out of memory encoding ASN.1.";
            return false;
        }
        uint64_t content = 0;
        if (!node.m_constructed || node.m_hasEncodedContent) {
            content = node.m_content.getSize();
        } else {
            for (uint32_t i = 0; i < node.m_numParts; ++i) {
                uint64_t part = 0;
                if (!measure(*node.m_parts[i], depth + 1, part)) return false;
                content += part;
            }
            if (content > 0xFFFFFFFFu) {
                m_error = "ASN.1 encoding too large.";
                return false;
            }
        }
        m_lengths[slot] = content;
        // The 3 stands for the 80 octet and the closing 00 00. A SEQUENCE with 5 content octets
        // takes 7 in definite form and 9 in indefinite form.
        total = tagLength(node.m_tag) + content + (indefinite(node) ? 3 : lengthLength(content));
        return true;
    }

    // Writes node at p and returns the position after it, where the next sibling starts.
    unsigned char* write(const Asn1& node, unsigned char* p) {
        const uint64_t content = m_lengths[m_next++];
        const unsigned char id = static_cast<unsigned char>((node.m_class << 6) | (node.m_constructed ? 0x20 : 0));
        if (node.m_tag < 0x1F) {
            *p++ = static_cast<unsigned char>(id | node.m_tag);
        } else {
            *p++ = static_cast<unsigned char>(id | 0x1F);
            // Highest septet first, with the high bit set on all but the last: tag 128 gives 81
            // 00.
            for (uint32_t k = tagLength(node.m_tag) - 1; k-- > 0;)
                *p++ = static_cast<unsigned char>(((node.m_tag >> (7 * k)) & 0x7F) | (k ? 0x80 : 0));
        }
        const bool indef = indefinite(node);
        if (indef) {
            *p++ = 0x80;
        } else if (content < 0x80) {
            *p++ = static_cast<unsigned char>(content);
        } else {
            // The leading octet is not counted in n. A content length of 300 gives n = 2 and the
            // octets 82 01 2C.
            const uint32_t n = lengthLength(content) - 1;
            *p++ = static_cast<unsigned char>(0x80 | n);
            for (uint32_t k = n; k-- > 0;) *p++ = static_cast<unsigned char>(content >> (8 * k));
        }
        if (!node.m_constructed || node.m_hasEncodedContent) {
            const uint32_t n = node.m_content.getSize();
            if (n) memcpy(p, node.m_content.getData2(), n);
            p += n;
        } else {
            for (uint32_t i = 0; i < node.m_numParts; ++i) p = write(*node.m_parts[i], p);
        }
        if (indef) {
            *p++ = 0;
            *p++ = 0;
        }
        return p;
    }

    bool m_indefiniteAllowed;
    uint64_t* m_lengths;
    uint32_t m_count;
    uint32_t m_cap;
    // Index of the next length for write to take; it advances once per node.
    uint32_t m_next;
    const char* m_error;
};

// The encoding is appended to out. With indefiniteAllowed, nodes marked indefinite keep that form,
// which is BER but not DER.
bool Asn1::EncodeToDer(DataBuffer& out, bool indefiniteAllowed, LogBase& log) const {
    Asn1Encoder encoder(indefiniteAllowed);
    return encoder.encode(*this, out, log);
}

namespace {

// Strict decoding also turns indefinite lengths off. Trailing data is accepted, and consumed tells
// where the element ended; it is 0 on failure.
Asn1* decodeWhole(const unsigned char* data, uint32_t n, bool strict, uint32_t& consumed, LogBase& log) {
    consumed = 0;
    if (!data || n == 0) {
        log.LogError("No ASN.1 data to decode.");
        return nullptr;
    }
    Asn1Decoder decoder(data, n, strict, !strict);
    Asn1* root = decoder.decodeElement(0, false, false, consumed);
    if (!root) {
        LogContextExitor ctx(log, "DecodeToAsn");
        decoder.logError(log);
    }
    return root;
}

}  // namespace

Asn1* Asn1::DecodeToAsn(const unsigned char* data, uint32_t n, uint32_t& consumed, LogBase& log) {
    return decodeWhole(data, n, false, consumed, log);
}

Asn1* Asn1::DecodeToAsnStrict(const unsigned char* data, uint32_t n, uint32_t& consumed, LogBase& log) {
    return decodeWhole(data, n, true, consumed, log);
}

// Uses the lenient rules, with indefinite lengths allowed. A constructed root keeps its content as
// bytes, which DecodeInner can later turn into parts.
Asn1* Asn1::DecodeToAsn_1Step(const unsigned char* data, uint32_t n, LogBase& log) {
    if (!data || n == 0) {
        log.LogError("No ASN.1 data to decode.");
        return nullptr;
    }
    Asn1Decoder decoder(data, n, false);
    uint32_t end = 0;
    Asn1* root = decoder.decodeElement(0, true, false, end);
    if (!root) {
        LogContextExitor ctx(log, "DecodeToAsn_1Step");
        decoder.logError(log);
    }
    return root;
}

// Replaces the kept content bytes with parts. Without recursive, constructed children keep their
// own content as bytes and can be opened the same way later. A primitive node returns false with
// nothing logged.
bool Asn1::DecodeInner(bool recursive, LogBase& log) {
    if (!m_constructed) return false;
    if (!m_hasEncodedContent) return true;  // already parts
    DataBuffer content;
    content.setSecure(true);
    content.takeData(m_content);
    m_content.clear();
    m_hasEncodedContent = false;
    // The decoder holds only a pointer, so content has to stay alive and unchanged until fillParts
    // returns.
    Asn1Decoder decoder(content.getData2(), content.getSize(), false);
    if (!decoder.fillParts(this, 0, content.getSize(), !recursive)) {
        LogContextExitor ctx(log, "DecodeInner");
        decoder.logError(log);
        // Parts decoded before the fault are dropped and the bytes put back, so the node is again
        // in its encoded state. Setting the flag matters: without it the encoder would write the
        // node's parts and ignore the bytes.
        releaseParts();
        m_content.takeData(content);
        m_hasEncodedContent = true;
        return false;
    }
    return true;
}
