// The PEM component: private keys, public keys, certificates, certificate
// requests and revocation lists read from PEM text or PKCS #7 certificate
// bundles, added one by one, and written back as PEM text or a PFX.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "x509/CertPool.h"

class ClsCert;
class ClsCertChain;
class ClsJavaKeyStore;
class ClsPfx;
class ClsPrivateKey;
class ClsPublicKey;
class DataBuffer;
class PemBlock;
class ProgressEvent;
class ProgressMonitor;
class UnshroudedKey2;
class XString;
class _lvPublicKey;

class ClsPem : public ClsBase, public SystemCertsHolder {
public:
    static constexpr int kClassNumber = 14;

    static ClsPem* createNewCls();
    ~ClsPem() override;

    // ---- Public members ----
    bool get_AppendMode();
    void put_AppendMode(bool on);
    int get_NumCerts();
    int get_NumCrls();
    int get_NumCsrs();
    int get_NumPrivateKeys();
    int get_NumPublicKeys();
    void get_PublicKeyFormat(XString& out);
    void put_PublicKeyFormat(XString& value);
    void get_PrivateKeyFormat(XString& out);
    void put_PrivateKeyFormat(XString& value);

    // With includeChain, the chain the certificate's pool builds, leaf first.
    bool AddCert(ClsCert& cert, bool includeChain);
    bool AddPrivateKey(ClsPrivateKey& key);
    bool AddPrivateKey2(ClsPrivateKey& key, ClsCertChain& chain);
    bool AddPublicKey(ClsPublicKey& key);
    // itemType "publicKey", "privateKey", "cert..." (DER), "csr", "crl".
    bool AddItem(XString& itemType, XString& encoding, XString& itemData);
    bool Clear();
    // Carries the matching private key when the component holds one.
    ClsCert* GetCert(int index);
    ClsPrivateKey* GetPrivateKey(int index);
    ClsPublicKey* GetPublicKey(int index);
    bool GetEncodedItem(XString& itemType, XString& itemSubType, XString& encoding, int index, XString& out);
    bool RemoveCert(int index);
    bool RemovePrivateKey(int index);
    bool LoadPem(XString& pemText, XString& password, ProgressEvent* progress);
    bool LoadPemFile(XString& path, XString& password, ProgressEvent* progress);
    bool LoadP7b(DataBuffer& p7b, ProgressEvent* progress);
    bool LoadP7bFile(XString& path, ProgressEvent* progress);
    bool ToPem(XString& out);
    // encryptAlg: "" (none), "aes128", "aes192", "aes256", "3des"/"des3";
    // another name is refused.
    bool ToPemEx(bool extendedAttrs, bool noKeys, bool noCerts, bool noCaCerts, XString& encryptAlg, XString& password,
                 XString& out);
    ClsPfx* ToPfx();
    // A keystore (complete chains not required) of the keys with their
    // chains, or of the certificates when there is no key.
    ClsJavaKeyStore* ToJks(XString& alias, XString& password);

    // ---- For other components ----
    void clearPem();
    // pm (may be null) is asked after each item whether to stop.
    bool loadPem(const StringBuffer& text, XString& password, ProgressMonitor* pm, LogBase& log);
    bool loadP7b(const DataBuffer& der, bool fromPemText, ProgressMonitor* pm, LogBase& log);
    bool toPem(bool extendedAttrs, bool noKeys, bool noCerts, bool noCaCerts, const char* encryptAlg, XString& password,
               StringBuffer& out, LogBase& log);
    // Borrowed entries; null out of range.
    UnshroudedKey2* getPrivateKeyEntry(int index) const;
    Certificate* getCert(int index) const;
    // The certificate of private key index and its issuers, leaf first (one
    // reference each, for the caller to release); false when no
    // certificate carries the key.
    bool getPrivateKeyChain(int index, std::vector<Certificate*>& chain, LogBase& log);
    bool addCert(Certificate* cert, LogBase& log);
    // A new certificate component for certificate index, with the matching
    // private key when one is held; null out of range.
    ClsCert* getClsCert(int index, LogBase& log);
    ClsPrivateKey* getClsPrivateKey(int index, LogBase& log);
    // Takes the entry; false for null.
    bool addPrivateKeyEntry(UnshroudedKey2* entry);
    // "DN text as PEM writes it": the first ", " before each of the usual
    // attribute names becomes "/".
    static void modifyDnForPem(StringBuffer& dn);
    // The cipher of a key-encryption name: AES (2) or triple DES (7); false
    // for a name that is none of them.
    static bool parseKeyEncryption(const char* name, int& cipherId, int& keyBits);

    bool _toString(XString& out) override;

private:
    ClsPem();
    bool addPemItem(const PemBlock& block, XString& password, LogBase& log);
    bool addBareKey(const StringBuffer& text, LogBase& log);

    bool m_appendMode;
    std::vector<std::unique_ptr<UnshroudedKey2>> m_privateKeys;
    std::vector<std::unique_ptr<_lvPublicKey>> m_publicKeys;
    std::vector<Certificate*> m_certs;  // one reference each
    std::vector<std::string> m_csrs;    // base64 of the DER
    std::vector<std::string> m_crls;
    StringBuffer m_publicKeyFormat;
    StringBuffer m_privateKeyFormat;
};
