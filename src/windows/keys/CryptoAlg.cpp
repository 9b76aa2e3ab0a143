#include "windows/keys/CryptoAlg.h"
#include "crypto/KnownOids.h"

CryptoAlg::CryptoAlg(uint32_t algId, int32_t bitLength, const char* name, unsigned nameLength)
    : m_algId(algId), m_bitLength(bitLength) {
    if (name) m_name.appendN(name, nameLength);
}

bool CryptoAlg::appendOid(StringBuffer& out) const {
    if (isEncryption()) return cipherOid(out);
    if (isHash()) return hashOid(out);
    return false;
}

bool CryptoAlg::cipherOid(StringBuffer& out) const {
    const StringBuffer& n = m_name;
    const char* oid = nullptr;
    if (n.equalsIgnoreCase("des")) {
        oid = lvoid::kDesCbc;
    } else if (n.equalsIgnoreCase("3des") || n.equalsIgnoreCase("3DES TWO KEY")) {
        oid = lvoid::kDesEde3Cbc;
    } else if (n.equalsIgnoreCase("rc2")) {
        oid = lvoid::kRc2Cbc;
    } else if (n.endsWith("c4") || n.endsWith("C4")) {
        oid = lvoid::kRc4;
    } else if (n.equalsIgnoreCase("GOST 28147-89")) {
        oid = lvoid::kGost28147;
    } else if (n.equalsIgnoreCase("aes") || n.equalsIgnoreCase("aes 128") || n.equalsIgnoreCase("aes 192") ||
               n.equalsIgnoreCase("aes 256") || n.equalsIgnoreCase("aes-128") || n.equalsIgnoreCase("aes-192") ||
               n.equalsIgnoreCase("aes-256")) {
        // Some providers write the length after a hyphen: labelling their AES
        // content as RC2 would make it unreadable.
        oid = m_bitLength == 128 ? lvoid::kAes128Cbc : m_bitLength == 192 ? lvoid::kAes192Cbc : lvoid::kAes256Cbc;
    }
    out.append(oid ? oid : lvoid::kRc2Cbc);
    return oid != nullptr;
}

bool CryptoAlg::hashOid(StringBuffer& out) const {
    const StringBuffer& n = m_name;
    const char* oid = nullptr;
    if (n.equalsIgnoreCase("sha1") || n.equalsIgnoreCase("sha-1")) {
        oid = lvoid::kSha1;
    } else if (n.equalsIgnoreCase("sha")) {
        oid = lvoid::kShaOiw;
    } else if (n.equalsIgnoreCase("md5")) {
        oid = lvoid::kMd5;
    } else if (n.equalsIgnoreCase("md4")) {
        oid = lvoid::kMd4;
    } else if (n.equalsIgnoreCase("md2")) {
        oid = lvoid::kMd2;
    } else if (n.equalsIgnoreCase("GOST R 34.11-94")) {
        oid = lvoid::kGostR3411;
    } else {
        switch (m_algId & 0x1FF) {
            case 12: oid = lvoid::kSha256; break;
            case 13: oid = lvoid::kSha384; break;
            case 14: oid = lvoid::kSha512; break;
            default: break;
        }
    }
    out.append(oid ? oid : lvoid::kSha1);
    return oid != nullptr;
}
