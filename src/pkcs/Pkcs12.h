// The PKCS #12 (PFX, RFC 7292) engine: certificates and decrypted private
// keys with their bag attributes, read from and written to PFX DER under one
// password.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "keys/PublicKey.h"

class Asn1;
class Certificate;
class DataBuffer;
class LogBase;
class PbePassword;
class XString;

// A decrypted private key with its bag attributes.
class UnshroudedKey2 {
public:
    _lvPublicKey m_key;

    // A deep copy of key and attributes, or null.
    UnshroudedKey2* cloneUnshroudedKey(LogBase& log) const;
};

class Pkcs12 : public LumvekCritSec {
public:
    // Bags of one PFX past this count, and SafeContents nested deeper than
    // this, are refused.
    static constexpr unsigned kMaxBags = 100000;
    static constexpr int kMaxNesting = 4;
    // The iteration count of what is written.
    static constexpr int kWriteIterations = 2000;

    Pkcs12();
    ~Pkcs12() override;

    // ---- Reading (Pkcs12Read.cpp) ----
    // Empties the engine and loads the PFX. password null: none given. The
    // MAC is checked whenever the file has one; a file without MacData
    // loads unverified (integrityVerified false). A DER certificate given
    // instead of a PFX loads as the only certificate.
    bool pkcs12FromDb(const DataBuffer& der, const char* password, LogBase& log);
    bool hasMacData() const { return m_hasMacData; }
    bool integrityVerified() const { return m_integrityVerified; }

    int get_NumCerts() const { return int(m_certs.size()); }
    int get_NumPrivateKeys() const { return int(m_keys.size()); }
    // Borrowed; null out of range.
    Certificate* getPkcs12Cert(int i) const;
    UnshroudedKey2* getUnshroudedKey_doNotDelete(int i) const;
    // By number, an ID's leading zero octets do not count: a decimal text
    // cannot carry them.
    Certificate* findCertByLocalKeyId(const DataBuffer& id, bool byNumber = false) const;
    // The first certificate that has a private key, else the first; null
    // when there is none.
    Certificate* getPrimaryCert(LogBase& log) const;
    void clearPkcs12();

    // The RFC 7292 appendix B.2 derivation: the password's BMPString with
    // its terminator (none for the null password), cut to 64 bytes when
    // truncate64. id 1 key, 2 IV, 3 MAC key.
    static bool deriveKey_pfx(XString& password, bool truncate64, const DataBuffer& salt, int id, int iterations,
                              const char* hashName, unsigned n, DataBuffer& out, LogBase& log);

    // The PKCS #12 password-based decryption (RFC 7292 appendix C): key and
    // IV derived under the named hash, then CBC. The password "..A.M.E.P.."
    // is the null password (no BMPString at all).
    static bool decryptPkcs12(XString& password, bool truncate64, const char* hashName, int cipherId, int keyBits,
                              const DataBuffer& salt, int iterations, const DataBuffer& in, DataBuffer& out,
                              LogBase& log);

    // ---- Writing (Pkcs12Write.cpp) ----
    // Takes the entry; a key already present (same private DER) is dropped.
    bool addUnshroudedKey(UnshroudedKey2* key, LogBase& log);
    // Appends the chain (leaf first). With a key, the leaf always goes in
    // and takes the key's local key ID; other certificates already present
    // (same DER) are skipped.
    bool mergeAdditionalCerts(UnshroudedKey2* key, const std::vector<Certificate*>& chain, LogBase& log);
    bool certAlreadyPresent(Certificate& cert, LogBase& log) const;
    // The counterpart of decryptPkcs12, with the password in full. An ivLen
    // below 2 derives no IV (RC4).
    static bool encryptPkcs12(XString& password, const char* hashName, int cipherId, int keyBits, unsigned ivLen,
                              const DataBuffer& salt, int iterations, const DataBuffer& in, DataBuffer& out,
                              LogBase& log);
    // The whole PFX. The password is used in full (never cut to 64 bytes).
    bool pkcs12ToDb(const char* utf8Password, DataBuffer& out, LogBase& log);

    // "pbes2" (PBES2 with the two texts below) or anything else (PKCS #12
    // triple DES); the cipher of the certificate safe follows it too.
    StringBuffer m_algorithmId;
    StringBuffer m_pbes2CryptAlg;
    StringBuffer m_pbes2HmacAlg;
    // The MAC digest written ("sha256", "sha1", ...).
    StringBuffer m_macAlg;
    // Whether the password's BMPString is cut to 64 bytes when decrypting:
    // set by the MAC check when only the cut form verified.
    bool m_truncate64;

private:
    bool loadPkcs12Inner(const DataBuffer& der, const char* password, bool& isCertificate, LogBase& log);
    bool verifyHmacIntegrity(const Asn1& pfx, const PbePassword& password, bool& usedNull, LogBase& log);
    bool verifyMac(const Asn1& pfx, const PbePassword& password, LogBase& log);
    bool processSafeContents(const DataBuffer& der, const PbePassword& password, int depth, LogBase& log);
    // 1 processed, 0 failed, -1 skipped (CRLs, secrets).
    int processBag(const Asn1& bag, const PbePassword& password, int depth, LogBase& log);
    bool processKeyBag(const Asn1& value, bool shrouded, const Asn1* attrs, const PbePassword& password, LogBase& log);
    bool processCertBag(const Asn1& value, const Asn1* attrs, LogBase& log);
    void populateWithKeys(LogBase& log);
    bool addKeyEntry(std::unique_ptr<UnshroudedKey2> key, LogBase& log);
    static bool keyFingerprint(const _lvPublicKey& key, std::string& out, LogBase& log);

    Asn1* newWriteAlgId(LogBase& log) const;
    Asn1* makeCertSafeBag(Certificate& cert, LogBase& log);
    Asn1* makePrivateKeySafeBag(const PbePassword& password, const Asn1& alg, UnshroudedKey2& key, LogBase& log);
    bool writeAuthenticatedSafe(const PbePassword& password, const Asn1& alg, DataBuffer& out, LogBase& log);

    std::vector<Certificate*> m_certs;  // one reference each
    std::vector<std::unique_ptr<UnshroudedKey2>> m_keys;
    std::vector<std::string> m_keyFingerprints;
    bool m_hasMacData;
    bool m_integrityVerified;
    unsigned m_numBags;
    int m_contentIndex;
};
