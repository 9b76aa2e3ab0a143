// The one reader of BER/DER bytes: every length is checked against what
// remains of its enclosing element before anything is read or allocated,
// nesting is walked with an explicit stack of at most Asn1::kMaxDepth
// frames, and the number of nodes is capped.
//
// Always refused: a length past the end of its element, a truncated header,
// a tag number above 2^32 - 1 or with a leading 0x80 octet, a length of more
// than four significant octets, the reserved length octet 0xFF, an
// indefinite length on a primitive element, an end-of-contents octet pair
// anywhere but at the end of an indefinite-length element.
// Refused in strict mode (DER): a long-form length or tag number that a
// shorter form could hold, an INTEGER with no octets or a redundant leading
// octet, a BOOLEAN of other than one octet 00 or FF, a NULL with content, a
// BIT STRING without its unused-bits octet or with more than 7 unused bits,
// an OBJECT IDENTIFIER that does not decode, the primitive types in
// constructed form and SEQUENCE or SET in primitive form.
// Indefinite lengths are refused unless the caller allows them.
#pragma once

#include <cstdint>

class Asn1;
class LogBase;

class Asn1Decoder {
public:
    // allowIndefinite: BER's indefinite lengths on constructed elements
    // (streamed CMS); refused otherwise.
    Asn1Decoder(const unsigned char* data, uint32_t n, bool strict, bool allowIndefinite = true)
        : m_data(data), m_size(data ? n : 0), m_strict(strict), m_allowIndefinite(allowIndefinite), m_nodes(0),
          m_error(nullptr), m_errorOffset(0) {}

    struct Header {
        int cls;
        uint32_t tag;
        bool constructed;
        bool indefinite;
        uint32_t headerLen;
        uint32_t contentLen;  // 0 for indefinite
    };

    // Decodes the element at pos; end receives the offset after it. A
    // constructed element is decoded all levels, or kept as content bytes
    // when oneLevel. On a fault the result is null, unless keepPartial:
    // then the nodes decoded before the fault are returned (null when the
    // first header itself is damaged) and failed() tells.
    Asn1* decodeElement(uint32_t pos, bool oneLevel, bool keepPartial, uint32_t& end);
    // Decodes the elements from pos up to end into parts of parent (with a
    // null parent only checks them).
    bool fillParts(Asn1* parent, uint32_t pos, uint32_t end, bool oneLevel);

    bool failed() const { return m_error != nullptr; }
    const char* error() const { return m_error; }
    uint32_t errorOffset() const { return m_errorOffset; }
    // Logs the fault ("asn1Error" and "offset").
    void logError(LogBase& log) const;

private:
    bool readHeader(uint32_t pos, uint32_t limit, Header& h);
    bool checkPrimitive(const Header& h, uint32_t contentPos);
    // Makes the node of a header whose content starts at contentPos;
    // contentEnd is where a primitive or one-level node's content ends.
    Asn1* makeNode(const Header& h, uint32_t contentPos, uint32_t contentEnd);
    // Decodes or checks the parts of an element whose content starts at pos
    // within limit (indefinite: up to its end-of-contents); end receives the
    // offset after the element.
    bool walk(Asn1* parent, uint32_t pos, uint32_t limit, bool indefinite, bool oneLevel, uint32_t& end);
    bool fail(const char* why, uint32_t offset);

    const unsigned char* m_data;
    uint32_t m_size;
    bool m_strict;
    bool m_allowIndefinite;
    uint32_t m_nodes;
    const char* m_error;
    uint32_t m_errorOffset;
};
