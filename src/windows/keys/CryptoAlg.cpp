#include "windows/keys/CryptoAlg.h"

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
        oid = "1.3.14.3.2.7";
    } else if (n.equalsIgnoreCase("3des") || n.equalsIgnoreCase("3DES TWO KEY")) {
        oid = "1.2.840.113549.3.7";
    } else if (n.equalsIgnoreCase("rc2")) {
        oid = "1.2.840.113549.3.2";
    } else if (n.endsWith("c4") || n.endsWith("C4")) {
        oid = "1.2.840.113549.3.4";
    } else if (n.equalsIgnoreCase("GOST 28147-89")) {
        oid = "1.2.643.2.2.21";
    } else if (n.equalsIgnoreCase("aes") || n.equalsIgnoreCase("aes 128") || n.equalsIgnoreCase("aes 192") ||
               n.equalsIgnoreCase("aes 256") || n.equalsIgnoreCase("aes-128") || n.equalsIgnoreCase("aes-192") ||
               n.equalsIgnoreCase("aes-256")) {
        // Some providers write the length after a hyphen: labelling their AES
        // content as RC2 would make it unreadable.
        oid = m_bitLength == 128   ? "2.16.840.1.101.3.4.1.2"
              : m_bitLength == 192 ? "2.16.840.1.101.3.4.1.22"
                                   : "2.16.840.1.101.3.4.1.42";
    }
    out.append(oid ? oid : "1.2.840.113549.3.2");
    return oid != nullptr;
}

bool CryptoAlg::hashOid(StringBuffer& out) const {
    const StringBuffer& n = m_name;
    const char* oid = nullptr;
    if (n.equalsIgnoreCase("sha1") || n.equalsIgnoreCase("sha-1")) {
        oid = "1.3.14.3.2.26";
    } else if (n.equalsIgnoreCase("sha")) {
        oid = "1.3.14.3.2.18";
    } else if (n.equalsIgnoreCase("md5")) {
        oid = "1.2.840.113549.2.5";
    } else if (n.equalsIgnoreCase("md4")) {
        oid = "1.2.840.113549.2.4";
    } else if (n.equalsIgnoreCase("md2")) {
        oid = "1.2.840.113549.2.2";
    } else if (n.equalsIgnoreCase("GOST R 34.11-94")) {
        oid = "1.2.643.2.2.9";
    } else {
        switch (m_algId & 0x1FF) {
            case 12: oid = "2.16.840.1.101.3.4.2.1"; break;
            case 13: oid = "2.16.840.1.101.3.4.2.2"; break;
            case 14: oid = "2.16.840.1.101.3.4.2.3"; break;
            default: break;
        }
    }
    out.append(oid ? oid : "1.3.14.3.2.26");
    return oid != nullptr;
}
