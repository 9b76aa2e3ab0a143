// The PFX component: a PKCS #12 file loaded from bytes, a file, encoded
// text or PEM, its keys and bag attributes, and written back as PFX or PEM.
#pragma once

#include "core/DataBuffer.h"
#include "core/lvSecureData.h"
#include "frame/ClsBase.h"
#include "pkcs/Pkcs12.h"
#include "x509/CertPool.h"

class ClsCert;
class ClsCertChain;
class ClsJavaKeyStore;
class ClsPem;
class ClsPrivateKey;
class ClsXmlCertVault;
class DataBuffer;
class XString;

class ClsPfx : public ClsBase, public SystemCertsHolder {
public:
    static constexpr int kClassNumber = 15;

    static ClsPfx* createNewCls();
    ~ClsPfx() override;

    // ---- Public members ----
    int get_NumCerts();
    int get_NumPrivateKeys();
    void get_AlgorithmId(XString& out);
    void put_AlgorithmId(XString& value);
    void get_Pbes2CryptAlg(XString& out);
    void put_Pbes2CryptAlg(XString& value);
    void get_Pbes2HmacAlg(XString& out);
    void put_Pbes2HmacAlg(XString& value);

    bool LoadPfxBytes(DataBuffer& pfx, XString& password);
    bool LoadPfxFile(XString& path, XString& password);
    bool LoadPfxEncoded(XString& encoded, XString& encoding, XString& password);
    bool LoadPem(XString& pemText, XString& password);
    bool ToBinary(XString& password, DataBuffer& out);
    bool ToFile(XString& password, XString& path);
    bool ToEncodedString(XString& password, XString& encoding, XString& out);
    bool ToPem(XString& out);
    bool ToPemEx(bool extendedAttrs, bool noKeys, bool noCerts, bool noCaCerts, XString& encryptAlg, XString& password,
                 XString& out);
    ClsPrivateKey* GetPrivateKey(int index);
    // Shares the PFX's certificate (with its key, when it has one) and pool.
    ClsCert* GetCert(int index);
    ClsCert* FindCertByLocalKeyId(XString& localKeyId, XString& encoding);
    // The certificate must carry an exportable private key.
    bool AddCert(ClsCert& cert, bool includeChain);
    bool AddPrivateKey(ClsPrivateKey& key, ClsCertChain& chain);
    bool UseCertVault(ClsXmlCertVault& vault);
    ClsJavaKeyStore* ToJavaKeyStore(XString& alias, XString& password);
    // Installs keys and certificates into Windows (the Windows build's
    // importer); elsewhere a logged failure.
    bool ImportToWindows(bool exportable, bool userProtected, bool machineKeyset, bool allowOverwriteKey,
                         bool allowExport, XString& leafStore, XString& intermediateStore, XString& rootStore,
                         XString& extraOptions);
    bool GetSafeBagAttr(bool forPrivateKey, int index, XString& attrName, XString& out);
    bool SetSafeBagAttr(bool forPrivateKey, int index, XString& attrName, XString& value, XString& encoding);

    // ---- For other components ----
    // Replaces the content with the PEM's keys, each with the chain of
    // certificates the PEM holds for it.
    bool loadClsPem(ClsPem& pem, LogBase& log);
    bool pfxToDb(XString& password, DataBuffer& out, LogBase& log);
    ClsCert* getCert(int index, LogBase& log);
    ClsPrivateKey* getPrivateKey(int index, LogBase& log);
    bool addCert(ClsCert& cert, bool includeChain, bool mustReachRoot, LogBase& log);
    // The key with its bag attributes, and the chain's certificates.
    bool addPrivateKey(ClsPrivateKey& key, ClsCertChain& chain, LogBase& log);
    Pkcs12& getPkcs12_careful() { return m_pkcs12; }
    // The password of the last successful load (empty before one and after
    // a failed one); out is marked secure. Lets a vault keep the PFX
    // together with what opens it.
    bool getPassword(XString& out, LogBase& log);

private:
    ClsPfx();
    bool loadBytes(const DataBuffer& der, XString& password, LogBase& log);
    void rememberPassword(bool loaded, XString& password, LogBase& log);
    ClsCert* certComponent(Certificate* cert, LogBase& log);
    bool addKeyWithChain(ClsPrivateKey& key, const std::vector<Certificate*>& chain, LogBase& log);
    bool addUnshroudedKey(UnshroudedKey2* key, const std::vector<Certificate*>& chain, LogBase& log);
    void updateSystemCerts(int from, LogBase& log);
    bool toPem(bool extendedAttrs, bool noKeys, bool noCerts, bool noCaCerts, XString& encryptAlg, XString& password,
               XString& out, LogBase& log);
    KeyBagAttributes* bagAttributes(bool forPrivateKey, int index, LogBase& log);

    Pkcs12 m_pkcs12;
    lvSecureString m_password;
    DataBuffer m_passwordKey;  // seals m_password; never leaves the object
};
