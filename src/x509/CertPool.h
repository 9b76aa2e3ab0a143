// Certificates as the library shares them, and the pool that holds them.
//
// A Certificate is one parsed certificate, shared by reference count among
// pools, chains and components. A pool (SystemCerts) keys each certificate
// by its serial number and its whole issuer Name, so two issuers that share
// a common name never collide, and indexes it by subject Name, subject key
// identifier and e-mail address. Adding a certificate whose key is already
// present keeps the stored one. Issuer search and chain building
// (CertChain.cpp) walk a pool, pulling roots in from the trusted and system
// root sets.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/RefCountedObject.h"
#include "core/XString.h"
#include "keys/PublicKey.h"
#include "x509/LumvekX509.h"
#include "x509/PlatformCertStores.h"
#include "x509/PolicyTree.h"
#include "x509/TokenKeySession.h"

class CertificateHolder;
class CertMgr;
class ClsCert;
class ClsPrivateKey;
class ClsXmlCertVault;
class LumvekSysTime;

class Certificate : public RefCountedObject {
public:
    // A new empty certificate (count 0), or null.
    static Certificate* createNewCert();

    // ---- Loading (CertLoad.cpp): a new certificate with count 0, or null.
    // Certificates that arrive with the one returned go to the pool. ----
    static Certificate* createFromDer2(const unsigned char* p, uint32_t n, SystemCerts* pool, LogBase& log);
    // Detects PEM (certificate or PKCS7 blocks), base64, UTF-16LE base64
    // and DER. A PEM text of several certificates gives the last one; the
    // others go to the pool.
    static Certificate* createFromBinary2(const unsigned char* p, uint32_t n, SystemCerts* pool, LogBase& log);
    static Certificate* createFromBinaryDetectFmt(const DataBuffer& data, SystemCerts* pool, LogBase& log);
    static Certificate* createFromFile2(const char* utf8Path, SystemCerts* pool, LogBase& log);
    static Certificate* createFromBase64_2(const char* text, uint32_t n, SystemCerts* pool, LogBase& log);
    static Certificate* createFromPemCertificate(const char* text, uint32_t n, SystemCerts* pool, LogBase& log);
    static Certificate* createFromPemPkcs7(const char* text, uint32_t n, SystemCerts* pool, LogBase& log);

    LumvekX509* getX509() const { return m_x509.getX509Ptr(); }

    // DN texts in stored order, style 0.
    bool getSubjectDN(XString& out, LogBase& log);
    bool getSubjectDN_noTags(XString& out, LogBase& log);
    bool getIssuerDN_noTags(XString& out, LogBase& log);
    bool getSerialNumber(XString& out, LogBase& log);
    bool getSubjectKeyIdentifier(StringBuffer& out, LogBase& log);
    bool getAuthorityKeyIdentifier(StringBuffer& out, LogBase& log);
    bool getEmailAddress(XString& out, LogBase& log);
    bool isIssuerSelf(LogBase& log);
    bool verifyCertSignature(Certificate* issuer, LogBase& log);
    // The issuer in the pool, or this certificate when self-issued.
    Certificate* findIssuerCertificate(SystemCerts& pool, LogBase& log);

    // ---- Accessors with logic of their own (CertificateInfo.cpp) ----
    // "CN", "C", "L", "O", "OU", "S"/"ST", "E", "SERIALNUMBER" or an OID.
    bool getSubjectPart(const char* part, XString& out, LogBase& log);
    bool getIssuerPart(const char* part, XString& out, LogBase& log);
    bool getIssuerDN(XString& out, LogBase& log);
    int getVersion(LogBase& log);
    bool getValidFrom(LumvekSysTime& out, LogBase& log);
    bool getValidTo(LumvekSysTime& out, LogBase& log);
    // "serverAuth,clientAuth,..." of the extended key usage.
    bool getExtendedKeyUsage(StringBuffer& out, LogBase& log);
    bool forServerAuthentication(LogBase& log);
    bool forClientAuthentication(LogBase& log);
    bool forCodeSigning(LogBase& log);
    bool forTimeStamping(LogBase& log);
    bool forSecureEmail(LogBase& log);
    // The first octet of the keyUsage bits; 0 without the extension.
    int getIntendedKeyUsage(LogBase& log);
    bool is_country_eu(LogBase& log);
    // 0: issuer Name, 1: subject Name, other: the public key DER.
    bool getPartDer(int which, DataBuffer& out, LogBase& log);
    bool getSerialDecimal(XString& out, LogBase& log);
    bool getEncodedCertForPem(StringBuffer& out, LogBase& log);
    bool getPem(StringBuffer& out, LogBase& log);
    bool getX509PKIPathv1(StringBuffer& out, LogBase& log);
    bool saveCert(const char* utf8Path, LogBase& log);
    // The URLs of the authority information access (OCSP, CA issuers) and
    // of the CRL distribution points, joined by ","; false when none.
    bool getOcspUrl(StringBuffer& out, LogBase& log);
    bool getCaIssuersUrl(StringBuffer& out, LogBase& log);
    bool getCrlDistPoint(StringBuffer& out, LogBase& log);

    // ---- Private key and public key objects (CertificateKey.cpp) ----
    // Each setter replaces the held key; false when nothing loads.
    bool setPrivateKeyPem(XString& pem, LogBase& log);
    bool setPrivateKeyDer2(DataBuffer& der, LogBase& log);
    bool setPrivateKeyFromObj(const _lvPublicKey& key, LogBase& log);
    // A key the operating system let go, with the provider and container
    // that hold it there (kept as the key's storage provider and container
    // name).
    bool setPlatformPrivateKey(DataBuffer& der, const StringBuffer& provider, const StringBuffer& container,
                               LogBase& log);
    // True for a key held in memory, or for a token link with a key handle;
    // with askPlatform also for a key the operating system holds for the
    // certificate (linking it to the system's copy first), asked without a
    // prompt.
    bool hasPrivateKey(bool askPlatform, LogBase& log);
    bool hasPrivateKey(LogBase& log) { return hasPrivateKey(false, log); }
    // The key in its traditional DER form (PKCS#1, SEC 1, ...), output
    // marked secure. Without one, useTokenSession tells whether the key is
    // used through the linked token session instead; otherwise the system's
    // copy is asked for the key, which is kept here when it comes.
    bool getPrivateKeyAsDER(DataBuffer& out, bool& useTokenSession, LogBase& log);
    bool getPrivateKeyAsDER_noCryptoAPI(DataBuffer& out, LogBase& log);
    bool getPrivateKeyAsUnencryptedPEM_noCryptoAPI(StringBuffer& out, LogBase& log);
    // True when the private key cannot be had as DER: it stays on a token,
    // or the operating system keeps it (a key it lets go is kept here).
    bool privateKeyNotExportable(LogBase& log);
    // A copy of the attached private key; false when there is none.
    bool getPrivateKeyCopy(_lvPublicKey& out, LogBase& log);
    // Whether the key (private or public) is the pair of this
    // certificate's public key.
    bool keyMatchesCert(const _lvPublicKey& key, LogBase& log);
    // The certificate's public key as a key object.
    bool getCertPublicKey(_lvPublicKey& out, LogBase& log);
    // pkcs1Form: PKCS#1 for RSA; otherwise SubjectPublicKeyInfo.
    bool getPublicKeyAsDER_2(bool pkcs1Form, DataBuffer& out, LogBase& log);
    // 1 RSA, 2 DSA, 3 EC, 5 Ed25519, 0 other; bits receives the key size.
    int getCertKeyType(int& bits, LogBase& log);
    bool getLumvekKeyId64(StringBuffer& out, LogBase& log);
    // Gives this certificate a copy of other's private key when this one
    // has none and both are the same certificate.
    bool adoptPrivateKeyOf(Certificate& other, LogBase& log);
    // JSON members without braces: serial, validFrom, validTo, expired,
    // subject, issuer, san, keyType, keySize.
    bool appendDescriptiveJson(StringBuffer& out, LogBase& log);

    // ---- Token link (CertificateKey.cpp); run under the caller's lock ----
    // Links the certificate to the token session that holds its key (one
    // reference). keyType 0 keeps the stored type. Relinking to the session
    // already held keeps its key handle.
    void linkToPkcs11Session(TokenKeySession* session, int keyType, int expectedSignatureSize,
                             unsigned long privateKeyHandle, LogBase& log);
    void unlinkFromPkcs11Session();
    // Borrowed; null when not linked.
    TokenKeySession* tokenSession() const { return m_tokenSession; }
    unsigned long tokenKeyHandle() const { return m_tokenKeyHandle; }
    int tokenKeyType() const { return m_tokenKeyType; }
    int tokenSignatureSize() const { return m_tokenSignatureSize; }
    // Signs `in` with the token key: logs in with the smart-card PIN when
    // the session is not logged in, and once more when the token reports
    // that the login lapsed. RSA: PKCS #1 v1.5 (over a DigestInfo of `in`
    // when digestInfo) or PSS with hashAlg; EC: ECDSA, given as DER.
    bool signWithTokenKey(bool pss, bool digestInfo, int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log);
    // A token link whose key handle went with a logout gets it back by a
    // login with the smart-card PIN (when one is set and nobody is logged
    // in). True when the link holds a key handle afterwards.
    bool relinkTokenKey(LogBase& log);
    // The certificate component's smart-card PIN and no-dialog setting.
    void setSmartCardSettings(XString& pin, bool noDialog);
    bool getSmartCardPin(XString& out);
    bool getSmartCardNoDialog() const { return m_smartCardNoDialog; }

    // ---- Link to the operating system's copy (PlatformCertStores.h) ----
    // Replaces the link held before; borrowed result, null when none.
    void setPlatformLink(std::unique_ptr<PlatformCertLink> link);
    PlatformCertLink* platformLink() const { return m_platformLink.get(); }

    // The PKCS #12 bag attributes the certificate came with or goes out with.
    KeyBagAttributes m_bagAttributes;

private:
    Certificate();
    ~Certificate() override;
    // The system's private key for this certificate as DER (under the lock;
    // kept here, with where it lives, when it comes). noLink is logged when
    // the certificate cannot be linked to the system's copy.
    bool platformKeyDer(DataBuffer& out, bool& notExportable, const char* noLink, LogBase& log);
    LumvekX509Holder m_x509;
    _lvPublicKey m_privateKey;
    TokenKeySession* m_tokenSession = nullptr;
    int m_tokenKeyType = 0;
    int m_tokenSignatureSize = 0;
    unsigned long m_tokenKeyHandle = 0;
    XString m_smartCardPin;
    bool m_smartCardNoDialog = false;
    std::unique_ptr<PlatformCertLink> m_platformLink;
};

// The owner of one reference on a Certificate.
class CertificateHolder : public NonRefCountedObj {
public:
    ~CertificateHolder() override;
    CertificateHolder(const CertificateHolder&) = delete;
    CertificateHolder& operator=(const CertificateHolder&) = delete;

    // A holder taking one more reference on cert; null for null.
    static CertificateHolder* createFromCert(Certificate* cert, LogBase& log);
    // Holders that keep the data and parse it on first use: base64 or PEM
    // text (XML-escaped carriage returns dropped), or bytes of any form.
    static CertificateHolder* createFromBase64(const char* text, uint32_t n, SystemCerts* pool, LogBase& log);
    static CertificateHolder* createFromBinary(const unsigned char* p, uint32_t n, SystemCerts* pool, LogBase& log);
    static CertificateHolder* createFromDer(const unsigned char* p, uint32_t n, SystemCerts* pool, LogBase& log);
    static CertificateHolder* createFromBinaryDetectFmt(const DataBuffer& data, SystemCerts* pool, LogBase& log);
    static CertificateHolder* createFromFile(const char* utf8Path, SystemCerts* pool, LogBase& log);
    // Appends a new holder on cert (one more reference); false for null.
    static bool appendNewHolder(Certificate* cert, ExtPtrArray& arr, LogBase& log);
    static bool appendNewCertHolder(Certificate* cert, ExtPtrArray& arr, LogBase& log) {
        return appendNewHolder(cert, arr, log);
    }
    // Appends to `to` a new holder of each certificate of `from`.
    static void copyCertHolders(const ExtPtrArray& from, ExtPtrArray& to, LogBase& log);
    // Borrowed certificate of holder i of an array of holders.
    static Certificate* getNthCert(ExtPtrArray& arr, int i);

    // The certificate, parsing the kept data first; null when it does not
    // parse (then and from then on).
    Certificate* getCertPtr(LogBase& log);
    Certificate* getCertPtr();

private:
    explicit CertificateHolder(Certificate* cert);
    Certificate* m_cert;
    // Data waiting to be parsed, and the pool it loads into.
    bool m_depositIsText = false;
    std::string m_deposit;
    SystemCerts* m_depositPool = nullptr;
};

// The indexed store inside a pool, with its own lock.
class CertRepository : public LumvekCritSec {
public:
    CertRepository() {}
    ~CertRepository();
    CertRepository(const CertRepository&) = delete;
    CertRepository& operator=(const CertRepository&) = delete;

    // Upper-case serial hex, ":", then the base64 of the issuer Name's DER.
    static bool constructSerialIssuerHashKey(Certificate& cert, std::string& key, LogBase& log);
    static bool serialIssuerKey(const char* serialHex, const DataBuffer& issuerNameDer, std::string& key);

    // False when the certificate has no key; true, keeping the stored one,
    // when its key is already present.
    bool addCertificate(Certificate* cert, LogBase& log);
    bool mergeCertRepository(CertRepository& other, LogBase& log);
    Certificate* crpFindBySerialIssuer(const std::string& key);
    // Every certificate whose subject Name has that comparison key, in
    // order of addition.
    void crpFindBySubjectName(const std::string& nameKey, std::vector<Certificate*>& out);
    void crpFindBySubjectKeyId(const char* skiBase64, std::vector<Certificate*>& out);
    Certificate* crpFindByEmail(const char* email);
    Certificate* crpFindBySubjectDN(const char* dnText, LogBase& log);
    // By serial and the issuer's common name or DN text (values only).
    Certificate* crpFindCert(const char* serialHex, const char* issuerCn, const char* issuerDnNoTags, LogBase& log);
    int numCerts();
    Certificate* certAt(int i);

private:
    struct Entry {
        Certificate* cert;
        std::string subjectName;  // the subject Name's comparison key
        std::string ski;
    };
    std::vector<std::string> m_order;
    std::map<std::string, Entry> m_bySerialIssuer;
    std::multimap<std::string, std::string> m_bySubject;
    std::multimap<std::string, std::string> m_bySki;
    std::map<std::string, std::string> m_byEmail;
};

// A certificate pool; shared by reference count.
class SystemCerts : public RefCountedObject {
public:
    static SystemCerts* createNewRcObject();

    bool addCertificate(Certificate* cert, LogBase& log);
    bool addCertDer(const DataBuffer& der, LogBase& log);
    bool mergeSysCerts(SystemCerts& other, LogBase& log);
    // Copies every vault certificate with its private key into the pool
    // (CertMgr.cpp); a certificate already held gains the vault's key.
    bool addCertVault(CertMgr& vault, LogBase& log);
    // Adds the certificates of a PKCS#12 object (each with its private key
    // attached), in order. primary, when given, receives a new holder on the
    // first that has a private key, else on the first; null for none.
    bool addPkcs12(const std::vector<Certificate*>& certs, CertificateHolder** primary, LogBase& log);
    // The same for PFX bytes opened with the password.
    bool addPfxSource(const DataBuffer& pfx, const char* password, CertificateHolder** primary, LogBase& log);
    int numCerts();
    // Borrowed; in order of addition.
    Certificate* certAt(int i);
    // Borrowed results, or null.
    Certificate* findCertificate(const char* serialHex, const char* issuerCn, const char* issuerDnNoTags, LogBase& log);
    Certificate* findBySerialAndIssuerName(const char* serialHex, const DataBuffer& issuerNameDer, LogBase& log);
    Certificate* findBySubjectKeyId(const char* skiBase64, LogBase& log);
    Certificate* findByEmailAddr(const char* email, LogBase& log);
    Certificate* findBySubjectDN(const char* dnText, LogBase& log);
    LumvekX509* findBySubjectDN_x509(const char* dnText, LogBase& log);
    // By the subject DN, values only or with tags: the pool, the trusted
    // and system roots, then the system stores by the DN with tags.
    Certificate* findBySubjectDN2(const char* dnNoTags, const char* dnWithTags, LogBase& log);
    // A certificate of the system stores whose subject part (an OID or a
    // name such as "CN") has that value, not expired before expired, added
    // to the pool; null without a system store search (the pool keeps no
    // index by single parts).
    Certificate* findBySubjectOid(const char* oid, const char* value, bool avoidPkAccess, LogBase& log);
    // Logs the key of every certificate held, in order of addition.
    void logInMemoryRepository(LogBase& log);
    LumvekX509* findX509(const char* serialHex, const char* issuerCn, const char* issuerDnNoTags, LogBase& log);
    // The private key (traditional DER, output wiped first and marked
    // secure) of the certificate found, and its DER when certDer is given.
    bool findPrivateKey(const char* serialHex, const char* issuerCn, const char* issuerDnNoTags, DataBuffer& keyDer,
                        DataBuffer* certDer, bool& useTokenSession, LogBase& log);
    bool findPrivateKeyBySubjectKeyId(const char* skiBase64, DataBuffer& keyDer, DataBuffer* certDer,
                                      bool& useTokenSession, LogBase& log);
    // The first certificate, in order of addition, that has a private key.
    bool findFirstPrivateKeyInRepos(DataBuffer& keyDer, DataBuffer* certDer, bool& useTokenSession, LogBase& log);

    // ---- Issuer search and chains (CertChain.cpp) ----
    Certificate* sysCertsFindIssuer(Certificate& cert, bool flag, LogBase& log);
    // Adds to the pool the trusted or system roots whose subject Name has
    // that comparison key; true when one was added.
    bool addFromTrustedRootsBySubjectName(const std::string& nameKey, LogBase& log);
    // Issuer candidates: by authority key identifier, then by Name; the
    // system stores when the pool has none.
    void findIssuerCandidates(Certificate& cert, std::vector<Certificate*>& out, LogBase& log);
    // Appends one holder per certificate walked. Unless signature checks
    // are skipped, the candidate issuers are searched for a path to a
    // trusted anchor (a trusted or system root, or any certificate the
    // application trusts) on which every signature verifies (MD2 and MD5
    // refused) and that passes the RFC 5280 section 6.1 checks (basicConstraints,
    // pathLen, keyCertSign, validity, unknown critical extensions, name
    // constraints and certificate policies, the anchor's constraints
    // included) and the profile rules of CertProfile; only such a path is
    // appended.
    bool buildCertChain(Certificate& start, bool includeRoot, bool skipSignatureChecks, ExtPtrArray& chain,
                        bool& reachedRoot, LogBase& log);
    // The certificate-policy inputs of the chains this pool verifies.
    void setPathPolicyInputs(const PathPolicyInputs& inputs);
    // Reads the system CA bundle once, when the settings allow it.
    static void checkLoadSystemCaCerts(LogBase& log);

    // The system store handles the registered PlatformCertStores keeps
    // open for this pool; used under the pool's lock.
    std::unique_ptr<PlatformStoreCache>& platformStoreCache() { return m_platformStores; }

private:
    SystemCerts() {}
    // The pool's certificates that may have issued cert (issuer Name
    // comparison key given).
    void repoIssuerCandidates(Certificate& cert, const std::string& issuerKey, std::vector<Certificate*>& out);
    // The chain as issuer search finds it, without checks.
    bool walkCertChain(Certificate& start, bool includeRoot, ExtPtrArray& chain, bool& reachedRoot, LogBase& log);
    CertRepository m_repo;
    PathPolicyInputs m_pathPolicy;
    std::unique_ptr<PlatformStoreCache> m_platformStores;
};

// The mixin of components that carry a pool (one reference held).
class SystemCertsHolder {
public:
    SystemCertsHolder();
    virtual ~SystemCertsHolder();
    SystemCertsHolder(const SystemCertsHolder&) = delete;
    SystemCertsHolder& operator=(const SystemCertsHolder&) = delete;

    void setSystemCerts(SystemCerts* pool);
    SystemCerts* getSystemCertsPtr() const { return m_sysCerts; }
    void clearSysCerts();
    bool mergeSysCerts(SystemCertsHolder& other, LogBase& log);

    // Certificates and keys from outside into the pool (the members that
    // components offer for decrypting and verifying received mail). False
    // when there is no pool or the source is refused (logged).
    bool poolAddVault(ClsXmlCertVault& vault, LogBase& log);
    bool poolAddPfx(const DataBuffer& pfx, XString& password, LogBase& log);
    bool poolAddPfxFile(XString& path, XString& password, LogBase& log);
    // The key is attached to the certificate first (it must belong to it);
    // the certificate component's own pool is merged in either way.
    bool poolAddCertWithKey(ClsCert& cert, ClsPrivateKey& key, LogBase& log);

private:
    SystemCerts* m_sysCerts;
};
