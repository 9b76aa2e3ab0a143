// The certificate component: one certificate (shared with pools, chains and
// other components), a private pool of related certificates and keys, and
// the smart-card settings that go with the certificate.
//
// ClsCert.cpp: state, loading and identity; ClsCertKeys.cpp: keys,
// exports, digests, verification and the issuer.
#pragma once

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "lumvek/LvTimeRecords.h"
#include "x509/CertPool.h"

class ClsBinData;
class ClsCertChain;
class ClsDateTime;
class ClsJsonObject;
class ClsPrivateKey;
class ClsPublicKey;
class ClsXmlCertVault;
class ExtPtrArray;
class ExtPtrArraySb;
class LumvekSysTime;
class SmartcardServices;
class SmartcardToken;

class ClsCert : public ClsBase, public SystemCertsHolder {
public:
    static constexpr int kClassNumber = 3;

    // Set once by the XML-signature generator: from then on GetEncoded
    // answers one line of base64 in every certificate component.
    static bool m_getEncoded_as_singleLine;

    static ClsCert* createNewCls();
    // A new component sharing cert (also added to its pool); null for null.
    static ClsCert* createFromCert(Certificate* cert, LogBase& log);
    ~ClsCert() override;
    bool _toString(XString& out) override;

    // ---- Identity (read-only properties) ----
    void get_SubjectDN(XString& out);
    void get_IssuerDN(XString& out);
    void get_SubjectCN(XString& out);
    void get_SubjectC(XString& out);
    void get_SubjectE(XString& out);
    void get_SubjectL(XString& out);
    void get_SubjectO(XString& out);
    void get_SubjectOU(XString& out);
    void get_SubjectS(XString& out);
    void get_IssuerCN(XString& out);
    void get_IssuerC(XString& out);
    void get_IssuerE(XString& out);
    void get_IssuerL(XString& out);
    void get_IssuerO(XString& out);
    void get_IssuerOU(XString& out);
    void get_IssuerS(XString& out);
    void get_SerialNumber(XString& out);
    void get_SerialDecimal(XString& out);
    void get_Sha1Thumbprint(XString& out);
    void get_SubjectKeyId(XString& out);
    void get_AuthorityKeyId(XString& out);
    void get_Rfc822Name(XString& out);
    void get_SubjectAlternativeName(XString& out);
    void get_OcspUrl(XString& out);
    void get_ExtendedKeyUsage(XString& out);
    void get_ValidFromStr(XString& out);
    void get_ValidToStr(XString& out);
    void get_KeyContainerName(XString& out);
    void get_CspName(XString& out);
    int get_CertVersion();
    uint32_t get_IntendedKeyUsage();
    bool get_Expired();
    bool get_IsRoot();
    bool get_SelfSigned();
    bool get_ForClientAuthentication();
    bool get_ForCodeSigning();
    bool get_ForSecureEmail();
    bool get_ForServerAuthentication();
    bool get_ForTimeStamping();
    bool get_HasKeyContainer();
    bool get_MachineKeyset();
    bool get_Silent();
    // UTC; the current time when nothing is loaded.
    void get_ValidFrom(LumvekSysTime& out);
    void get_ValidTo(LumvekSysTime& out);
    // The same in local time, as the public interface gives it.
    void get_ValidFrom(SYSTEMTIME& out);
    void get_ValidTo(SYSTEMTIME& out);
    bool GetSubjectPart(XString& part, XString& out);
    bool GetExtensionAsXml(XString& oid, XString& out);
    bool GetExtensionAsText(XString& oid, XString& out);
    ClsDateTime* GetValidFromDt();
    ClsDateTime* GetValidToDt();

    // ---- Settings ----
    bool get_AvoidWindowsPkAccess() const { return m_avoidWindowsPkAccess; }
    void put_AvoidWindowsPkAccess(bool on) { m_avoidWindowsPkAccess = on; }
    void get_SmartCardPin(XString& out);
    void put_SmartCardPin(XString& pin);
    bool get_SmartCardNoDialog();
    void put_SmartCardNoDialog(bool on);
    int CheckSmartCardPin();

    // ---- Loading ----
    bool LoadFromFile(XString& path);
    bool LoadFromBinary(DataBuffer& bytes);
    bool LoadFromBinary2(DataBuffer& bytes);
    bool LoadFromBd(ClsBinData& bd);
    bool LoadPem(XString& pem);
    bool LoadFromBase64(XString& text);
    bool SetFromEncoded(XString& text);
    bool LoadPfxFile(XString& path, XString& password);
    bool LoadPfxData(DataBuffer& pfx, XString& password);
    bool LoadPfxData2(DataBuffer& pfx, XString& password);
    bool LoadPfxBd(ClsBinData& bd, XString& password);
    bool LoadByEmailAddress(XString& email);
    bool LoadByIssuerAndSerialNumber(XString& issuerCn, XString& serial);
    bool LoadBySubjectOid(XString& oid, XString& value);
    bool LoadByCommonName(XString& cn);
    bool LoadByThumbprint(XString& hash, XString& encoding);
    bool LoadFromSmartcard(XString& selector);

    // ---- Keys (ClsCertKeys.cpp) ----
    bool HasPrivateKey();
    bool get_PrivateKeyExportable();
    bool GetPrivateKeyPem(XString& out);
    bool SetPrivateKeyPem(XString& pem);
    bool SetPrivateKey(ClsPrivateKey& key);
    ClsPrivateKey* ExportPrivateKey();
    ClsPublicKey* ExportPublicKey();
    bool GetPubKeyDer(bool preferPkcs1, ClsBinData& bd);

    // ---- Exports and digests (ClsCertKeys.cpp) ----
    bool ExportCertDer(DataBuffer& out);
    bool ExportCertDerBd(ClsBinData& bd);
    bool ExportCertDerFile(XString& path);
    bool SaveToFile(XString& path);
    bool ExportCertPem(XString& out);
    bool ExportCertPemFile(XString& path);
    bool GetEncoded(XString& out);
    bool ExportCertXml(XString& out);
    bool X509PKIPathv1(XString& out);
    bool GetSignature(ClsBinData& bd);
    bool GetSpkiFingerprint(XString& hashName, XString& encoding, XString& out);
    bool HashOf(XString& part, XString& hashName, XString& encoding, XString& out);
    bool ExportToPfxFile(XString& path, XString& password, bool includeCertChain);
    bool ExportToPfxData(XString& password, bool includeCertChain, DataBuffer& out);
    bool ExportToPfxBd(XString& password, bool includeCertChain, ClsBinData& bd);
    bool PemFileToDerFile(XString& pemPath, XString& derPath);

    // ---- Verification, issuer and pool (ClsCertKeys.cpp) ----
    bool VerifySignature();
    bool get_SignatureVerified();
    bool get_TrustedRoot();
    ClsCert* FindIssuer();
    ClsCertChain* GetCertChain();
    bool UseCertVault(ClsXmlCertVault& vault);
    bool get_Revoked();
    int CheckRevoked();

    // ---- For other components ----
    bool injectCert(Certificate* cert, LogBase& log);
    bool setFromCertificate(Certificate* cert, LogBase& log);
    // Borrowed; the caller must not release it.
    Certificate* getCertificateDoNotDelete();
    // Also closes the token session the component holds.
    void clearCert(LogBase& log);
    // transferPkcs11Session moves the held token session to the clone.
    ClsCert* cloneClsCert(bool transferPkcs11Session, LogBase& log);
    // The token session that serves the loaded certificate's key, held (one
    // reference) until clearCert closes it.
    void holdTokenSession(TokenKeySession* session);
    bool holdsTokenSession() const { return m_tokenSession != nullptr; }
    bool loadFromBinary(DataBuffer& bytes, LogBase& log);
    void getIssuerDn(int format, bool reverse, XString& out, LogBase& log);
    void getSubjectDn(int format, bool reverse, XString& out, LogBase& log);
    bool getAlias(XString& out, LogBase& log);
    Certificate* findIssuerCertificate(Certificate* cert, LogBase& log);
    ClsCert* findClsCertIssuer(LogBase& log);
    ClsCert* findClsCertIssuer2(SystemCerts* pool, LogBase& log);
    ClsCertChain* getCertChain(bool mustReachRoot, LogBase& log);
    bool hasPrivateKey(LogBase& log);
    bool privateKeyExportable(LogBase& log);
    ClsPrivateKey* exportPrivateKey(LogBase& log);
    ClsPublicKey* exportPublicKey(LogBase& log);
    bool setPrivateKey(ClsPrivateKey& key, LogBase& log);
    // Appends a holder of this certificate to a component's signing
    // certificates and merges this component's pool into the signer's; the
    // subject and serial are logged, and a missing private key is logged as
    // an error without failing (the key may be attached before signing).
    bool addAsSigningCert(SystemCertsHolder& signer, ExtPtrArray& signingCerts, LogBase& log);
    bool verifyKeyMatches(_lvPublicKey& key, LogBase& log);
    bool verifyPublicMatchesPrivate(LogBase& log);
    bool exportToPfx(DataBuffer& out, XString& password, bool includeCertChain, LogBase& log);
    // The card whose certificates are not used through PKCS #11.
    static bool isNonWorkingAtr_with_Pkcs11(const char* atr);
    // Cards known not to work through their minidriver.
    static bool isNonWorkingAtr_with_ScMinidriver(const char* atr, const char* systemName);

private:
    // How one attempt on a token ended (ClsCertSmartcard.cpp).
    enum class TokenOutcome {
        NotReached,  // no module loaded, or it listed no slots
        ModuleUsed,  // the module listed its slots but gave no certificate
        Loaded,      // the certificate is loaded, linked to the session
        PinRefused,  // the token refused the PIN: no further login is tried
    };

    ClsCert();
    // ---- Smart cards (ClsCertSmartcard.cpp) ----
    // How the search of the readers' cards ended.
    enum class CardSearch {
        Loaded,    // a card's certificate is loaded
        Ended,     // a dead end that ends the call
        NotFound,  // nothing yet: the providers are asked next
    };
    // A provider name (lower case; empty for none) or none: the token
    // modules known for it, the readers' cards, then the system's providers.
    bool loadByProviderName(SmartcardServices& cards, ClsJsonObject& report, StringBuffer& provider, bool noPkcs11,
                            LogBase& log);
    // A card's provider (when none was named) is left in provider; a card
    // that must stay off PKCS #11 sets noPkcs11.
    CardSearch loadFirstCertFromSmartcard(SmartcardServices& cards, ClsJsonObject& report, StringBuffer& provider,
                                          bool& noPkcs11, LogBase& log);
    bool findLoadCertFromSmartcard(SmartcardServices& cards, XString& spec, ClsJsonObject& report, LogBase& log);
#ifdef _WIN32
    // The card's certificate through its minidriver; the PIN and ATR go
    // with it.
    bool loadViaMinidriver(const char* reader, const char* part, const char* value, LogBase& log);
    // A selector no card search answered: the CNG smart-card provider's
    // store, unless no card present keeps one.
    bool loadSpecViaCng(XString& spec, ClsJsonObject& report, LogBase& log);
#endif
    TokenOutcome loadFromPkcs11Lib2(SmartcardServices& cards, ExtPtrArraySb& paths, const char* part, const char* value,
                                    LogBase& log);
    TokenOutcome loadFromPkcs11Lib2a(SmartcardServices& cards, const char* path, const char* part, const char* value,
                                     LogBase& log);
    // Gives the component the token's certificate and holds the token.
    bool holdTokenCert(SmartcardToken& token, Certificate& cert, LogBase& log);
    // The loaded certificate, or null after logging "No certificate".
    Certificate* certOrLog(LogBase& log);
    // Drops the certificate and gives the component a fresh pool.
    void resetForLoad(LogBase& log);
    // Holds the certificate (one reference) and adds it to the pool.
    bool holdLoaded(Certificate* cert, bool addToPool, LogBase& log);
    bool loadBytes(const DataBuffer& bytes, LogBase& log);
    bool loadPfx(const DataBuffer& pfx, XString& password, LogBase& log);
    bool loadByBase64(XString& text, bool freshPool, LogBase& log);
    void identityText(const char* name, bool (Certificate::*getter)(XString&, LogBase&), XString& out);
    void partText(bool subject, const char* part, XString& out);
    bool usage(const char* name, bool (Certificate::*test)(LogBase&));
    void validity(bool from, const char* context, LumvekSysTime& out);
    void validityText(bool from, XString& out);
    ClsDateTime* validityDt(bool from, const char* context);
    bool writeBytes(XString& path, const DataBuffer& bytes, LogBase& log);
    bool pemText(StringBuffer& out, LogBase& log);
    bool chainVerified(LogBase& log);
    // The OCSP verdict of the certificate's responder (OcspCheck).
    int ocspVerdict(LogBase& log);
    // 1 revoked, 0 not revoked, -1 unknown: the system's own check where
    // it has one (PlatformCertStores), else the OCSP verdict.
    int revocationStatus(LogBase& log);
    // Gives the loaded certificate the smart-card PIN and no-dialog setting.
    void propagateSmartCardSettings(bool evenWithoutPin);

    bool m_avoidWindowsPkAccess = false;
    CertificateHolder* m_holder = nullptr;
    bool m_smartCardNoDialog = false;
    XString m_smartCardPin;
    XString m_cardAtr;
    TokenKeySession* m_tokenSession = nullptr;
    ClsCertChain* m_cachedChain = nullptr;
    bool m_cachedVerifyResult = false;
};
