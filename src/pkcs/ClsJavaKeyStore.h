// The Java keystore component: private keys with their chains, trusted
// certificates and secret keys under aliases, read and written as JKS
// (0xFEEDFEED) or JCEKS (0xCECECECE) keystores.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "pkcs/JksEntries.h"
#include "x509/CertPool.h"

class Certificate;
class ClsBinData;
class ClsCert;
class ClsCertChain;
class ClsJsonObject;
class ClsPem;
class ClsPfx;
class ClsStringBuilder;
class ClsPrivateKey;
class ClsXmlCertVault;

class ClsJavaKeyStore : public ClsBase, public SystemCertsHolder {
public:
    static constexpr uint32_t kMagicJks = 0xFEEDFEED;
    static constexpr uint32_t kMagicJceks = 0xCECECECE;
    static constexpr uint32_t kMaxEntries = 10000;
    static constexpr int kClassNumber = 11;
    // The entry types of RemoveEntry and SetAlias.
    static constexpr int kTrustedCertEntry = 1;
    static constexpr int kPrivateKeyEntry = 2;

    static ClsJavaKeyStore* createNewCls();
    ~ClsJavaKeyStore() override;

    // ---- Properties ----
    int get_NumPrivateKeys() const { return int(m_privateKeys.size()); }
    int get_NumSecretKeys() const { return int(m_secretKeys.size()); }
    int get_NumTrustedCerts() const { return int(m_trustedCerts.size()); }
    bool get_RequireCompleteChain();
    void put_RequireCompleteChain(bool on);
    bool get_VerifyKeyedDigest();
    void put_VerifyKeyedDigest(bool on);

    // ---- Public members (ClsJavaKeyStoreMembers.cpp) ----
    bool AddSecretKey(XString& encodedKey, XString& encoding, XString& algorithm, XString& alias, XString& password);
    bool GetSecretKey(XString& password, int index, XString& encoding, XString& out);
    bool GetSecretKeyAlias(int index, XString& out);
    bool GetPrivateKeyAlias(int index, XString& out);
    bool GetTrustedCertAlias(int index, XString& out);
    ClsPrivateKey* GetPrivateKey(XString& password, int index);
    ClsPrivateKey* FindPrivateKey(XString& password, XString& alias, bool caseSensitive);
    bool ChangePassword(int index, XString& oldPassword, XString& newPassword);
    bool SetAlias(int entryType, int index, XString& alias);
    bool RemoveEntry(int entryType, int index);
    bool LoadFile(XString& password, XString& path);
    bool LoadBinary(XString& password, DataBuffer& data);
    bool LoadBd(XString& password, ClsBinData& bd);
    bool LoadEncoded(XString& password, XString& encoded, XString& encoding);
    bool ToFile(XString& password, XString& path);
    bool ToBinary(XString& password, DataBuffer& out);
    bool ToEncodedString(XString& password, XString& encoding, XString& out);

    // ---- Certificates and chains (ClsJavaKeyStoreCerts.cpp) ----
    bool AddPrivateKey(ClsCert& cert, XString& alias, XString& password);
    bool AddTrustedCert(ClsCert& cert, XString& alias);
    bool AddPfx(ClsPfx& pfx, XString& alias, XString& password);
    // A key entry for every certificate of the PFX with a private key; the
    // alias goes to the first only.
    bool addPfx(ClsPfx& pfx, XString& alias, XString& password, LogBase& log);
    ClsCert* GetTrustedCert(int index);
    ClsCert* FindTrustedCert(XString& alias, bool caseSensitive);
    ClsCertChain* GetCertChain(int index);
    ClsCertChain* FindCertChain(XString& alias, bool caseSensitive);
    bool UseCertVault(ClsXmlCertVault& vault);
    // A private-key entry for the certificate's key, protected with the
    // password, with its chain from the certificate's pool merged with
    // pfxPool (may be null) and the keystore's. useAlias false derives the
    // alias from the certificate.
    bool addPrivateKey(ClsCert& cert, bool useAlias, XString& alias, XString& password, SystemCertsHolder* pfxPool,
                       LogBase& log);
    ClsCert* getTrustedCert(int index, LogBase& log);

    // ---- Interchange (ClsJavaKeyStoreInterchange.cpp) ----
    // Every private key with its chain (and, for PEM, the trusted
    // certificates); null when a key does not open with the password.
    ClsPem* ToPem(XString& password);
    ClsPfx* ToPfx(XString& password);
    // Replaces the content with the keys of a JWK set.
    bool LoadJwkSet(XString& password, ClsJsonObject& jwkSet);
    // Appends the set of the private and secret keys; nothing is appended
    // when a key does not open with the password.
    bool ToJwkSet(XString& password, ClsStringBuilder& sb);
    // The PEM's keys with their chains (the alias for the first, derived
    // ones after it) or, without keys, its certificates under the alias.
    bool addClsPem(ClsPem& pem, XString& alias, XString& password, LogBase& log);
    // An empty alias is the leaf's subject DN in lower case.
    bool addPrivateKey2(ClsPrivateKey& key, const std::vector<Certificate*>& chain, XString& alias, XString& password,
                        LogBase& log);

    // ---- The keystore format ----
    // Replaces every entry with those of the keystore bytes; the keyed
    // digest is checked as VerifyKeyedDigest asks.
    bool loadJksBinary(XString& password, const DataBuffer& data, LogBase& log);
    // JKS, or JCEKS (version 2) when a secret key is held; the keyed digest
    // made with the password ends it.
    bool jksToDb(XString& password, DataBuffer& out, LogBase& log);

    // ---- Entries ----
    // Shares the certificate; creation time now, type "X.509".
    bool addTrustedCertificate(Certificate* cert, const char* alias, LogBase& log);
    // Decodes the key text in the encoding and seals it with the password.
    bool addSecretKey(XString& encodedKey, const char* encoding, const char* algorithm, const char* alias,
                      XString& password, LogBase& log);
    void removeAllEntries();
    uint32_t keystoreVersion() const { return m_version; }
    const std::vector<std::unique_ptr<JksTrustedCert>>& trustedCerts() const { return m_trustedCerts; }
    const std::vector<std::unique_ptr<JksPrivateKey>>& privateKeys() const { return m_privateKeys; }
    const std::vector<std::unique_ptr<JksSecretKey>>& secretKeys() const { return m_secretKeys; }

private:
    ClsJavaKeyStore();
    // Entry creation times: milliseconds since 1970.
    static int64_t nowMs();

    ClsPrivateKey* getPrivateKey(JksPrivateKey& entry, XString& password, LogBase& log);
    bool loadJwk(ClsJsonObject& jwk, int index, XString& password, LogBase& log);
    bool addX5c(JksPrivateKey& entry, ClsJsonObject& jwk, LogBase& log);
    static bool reportNotExported(int index, const StringBuffer& alias, LogBase& log);
    ClsCertChain* chainOf(JksPrivateKey& entry, LogBase& log);
    bool reKey(JksPrivateKey& entry, XString& oldPassword, XString& newPassword, LogBase& log);
    // The entry of that type and index; logs the failure as SetAlias and
    // RemoveEntry do.
    StringBuffer* aliasOf(int entryType, int index, LogBase& log);

    // The digest input before the keystore bytes: the password as UTF-16BE,
    // then the formats' 16-byte whitener.
    static void prekeyHash(XString& password, DataBuffer& out);
    static bool verifyDigest(XString& password, const DataBuffer& data, uint32_t dataLen, LogBase& log);
    static void appendUtf8(DataBuffer& out, const StringBuffer& s);
    static void appendAlias(DataBuffer& out, const StringBuffer& alias);
    // Alias comparison: exact, or ignoring the case of ASCII letters only.
    static bool aliasMatches(const StringBuffer& a, const StringBuffer& b, bool caseSensitive);
    static bool parseUtf8(const DataBuffer& in, uint32_t& idx, StringBuffer& out, LogBase& log);

    bool appendCert(DataBuffer& out, CertificateHolder& holder, const char* certType, uint32_t version, LogBase& log);
    bool appendTrustedCert(DataBuffer& out, JksTrustedCert& entry, uint32_t version, LogBase& log);
    bool appendSecretKey(DataBuffer& out, const JksSecretKey& entry);
    bool appendPrivateKey(DataBuffer& out, JksPrivateKey& entry, uint32_t version, LogBase& log);

    bool readJksCert(const DataBuffer& in, uint32_t& idx, std::unique_ptr<CertificateHolder>& cert,
                     StringBuffer& certType, LogBase& log);
    bool readProtectedKey(const DataBuffer& in, uint32_t& idx, JksPrivateKey& entry, LogBase& log);
    bool readSecretKey(const DataBuffer& in, uint32_t& idx, JksSecretKey& entry, LogBase& log);

    uint32_t m_version;
    bool m_verifyKeyedDigest;
    bool m_requireCompleteChain;
    std::vector<std::unique_ptr<JksTrustedCert>> m_trustedCerts;
    std::vector<std::unique_ptr<JksPrivateKey>> m_privateKeys;
    std::vector<std::unique_ptr<JksSecretKey>> m_secretKeys;
};
