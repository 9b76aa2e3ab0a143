// One algorithm as a CryptoAPI provider lists it: the ALG_ID, the
// provider's bit length (key length of a cipher, output size of a hash) and
// its name. Plain code.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class CryptoAlg {
public:
    CryptoAlg(uint32_t algId, int32_t bitLength, const char* name, unsigned nameLength);

    uint32_t algId() const { return m_algId; }
    int32_t bitLength() const { return m_bitLength; }
    const char* name() const { return m_name.getString(); }

    // By the class bits of the id (0xE000).
    bool isHash() const { return (m_algId & 0xE000) == 0x8000; }
    bool isEncryption() const { return (m_algId & 0xE000) == 0x6000 || (m_algId & 0xE000) == 0x4000; }
    bool isSignature() const { return (m_algId & 0xE000) == 0x2000; }
    bool isKeyExchange() const { return (m_algId & 0xE000) == 0xA000; }

    // Appends the OID of a cipher or hash; false when the name is unknown
    // (a default OID is appended then) or the record is of another class.
    bool appendOid(StringBuffer& out) const;

private:
    bool cipherOid(StringBuffer& out) const;
    bool hashOid(StringBuffer& out) const;

    uint32_t m_algId;
    int32_t m_bitLength;
    StringBuffer m_name;
};
