// An ASN.1 object identifier, held as up to 10 numeric arcs.
#pragma once

#include <cstdint>

class DataBuffer;
class StringBuffer;

class Oid {
public:
    static constexpr int kMaxArcs = 10;

    Oid() : m_arcs{}, m_numArcs(0) {}
    virtual ~Oid() {}

    // Sets the identifier from 1 to 10 arcs; false, unchanged, for a count
    // of 0 or above 10 or null arcs.
    bool setByLongs(const unsigned int* arcs, int count);
    // Appends the dotted form ("1.3.14.3.2.26"); nothing for an empty one.
    void getString(StringBuffer& out) const;

    int numArcs() const { return m_numArcs; }
    // Arc i, or 0 when i is out of range.
    unsigned int arc(int i) const { return i >= 0 && i < m_numArcs ? m_arcs[i] : 0; }

    // The DER content octets of a dotted OID (at least two arcs, the first
    // 0 to 2, the second below 40 under 0 and 1, arcs below 2^64), appended;
    // false, nothing appended, for any other text.
    static bool dottedToDer(const char* dotted, DataBuffer& out);
    // The dotted text of OID content octets, appended; false for empty
    // content, a subidentifier with a leading 0x80 octet, a last octet with
    // its continuation bit set, or an arc of 2^64 or more.
    static bool derToDotted(const unsigned char* p, uint32_t n, StringBuffer& out);

private:
    uint32_t m_arcs[kMaxArcs];
    int m_numArcs;
};
