// The XML certificate vault: certificates and their private keys, saved as
// one XML document and answered by look-ups.
//
// Certificates are told apart by their SHA-1 thumbprint, so two
// certificates that share a subject DN (a re-keyed CA) are both kept.
// Private keys are sealed with AES-256-GCM under a key drawn from the
// master password by PBKDF2-HMAC-SHA256 over a salt the vault keeps; a
// wrong master password fails the seal and is reported, never handed out
// as key bytes. Keys of vaults written in the older form are still read.
// PFX passwords are never stored.
#pragma once

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

class Certificate;
class CertificateHolder;
class LogBase;
class LumvekX509;

class CertMgr : public RefCountedObject {
public:
    static constexpr int kKdfIterations = 100000;
    static constexpr int kMaxKdfIterations = 10000000;

    // The master password of new vaults (a setting, "vornpel" unless the
    // application changes it).
    static void setDefaultMasterPassword(const char* utf8);
    static void getDefaultMasterPassword(XString& out);

    static CertMgr* createRcNew_refcount1();
    ~CertMgr() override;

    // ---- Master password ----
    // Keys sealed under the old password are sealed again under the new
    // one; keys that do not open under the old one stay as they are.
    bool setMasterPassword(const char* utf8, LogBase& log);
    void getMasterPassword(XString& out);

    // ---- Document ----
    bool loadXml(XString& xml, LogBase& log);
    bool loadXmlFile(const char* utf8Path, LogBase& log);
    bool saveXmlFile(XString& path, LogBase& log);
    bool getXml(XString& out, LogBase& log);
    int getNumCerts();

    // ---- Import ----
    bool importCertificate(Certificate* cert, LogBase& log);
    // primary, when given, receives a holder on the first certificate
    // with a private key (else the first).
    bool importPfxData(const DataBuffer& pfx, const char* password, CertificateHolder** primary, LogBase& log);
    // One pfx entry of the certificates (keys attached); takes over the
    // caller's references and empties certs.
    bool importPfxCerts(std::vector<Certificate*>& certs, CertificateHolder** primary, LogBase& log);
    bool importPfxFile2(const char* utf8Path, const char* password, CertificateHolder** primary, LogBase& log);
    // Every certificate and unencrypted or password-protected key of PEM
    // text. allowPath: a text without "-----BEGIN" names a file; otherwise
    // text is only ever parsed as PEM.
    bool importPemFile2(XString& pemOrPath, bool allowPath, const char* password, CertificateHolder** withKey,
                        LogBase& log);

    // ---- Look-ups: new holders (the caller deletes them), key attached ----
    CertificateHolder* getNthCert(int i, LogBase& log);
    CertificateHolder* findBySubjectDN(const char* subjectDn, LogBase& log);
    CertificateHolder* findCertByEmailAddress(XString& email, LogBase& log);
    CertificateHolder* findIssuer(Certificate& cert, LogBase& log);
    CertificateHolder* findBySubjectPart_iter(const char* part, XString& value, LogBase& log);
    CertificateHolder* findBySerial_iter(XString& serial, LogBase& log);
    CertificateHolder* findByThumbprint_iter(XString& thumbprint, LogBase& log);
    bool findCertDer(const char* serial, const char* issuerCn, DataBuffer& der, LogBase& log);
    bool findCertDerBySubjectKeyId(const char* ski, DataBuffer& der, LogBase& log);
    bool findBySubjectDN_der(const char* subjectDn, DataBuffer& der, LogBase& log);

    // ---- Private keys (traditional DER, marked secure) ----
    bool findPrivateKey(const char* serial, const char* issuerCn, DataBuffer& keyDer, LogBase& log);
    bool findPrivateKeyBySubjectKeyId(const char* ski, DataBuffer& keyDer, LogBase& log);
    bool findPrivateKeyBySubjectDN(const char* subjectDn, DataBuffer& keyDer, LogBase& log);
    bool findPrivateKeyX509(LumvekX509& cert, DataBuffer& keyDer, LogBase& log);

    // Every certificate as a new holder with its key, in vault order.
    void getAllCerts(std::vector<CertificateHolder*>& out, LogBase& log);
    void logCertsWithPrivateKeys(LogBase& log);

private:
    struct Entry {
        std::string thumbprint;  // upper-case hex
        std::string serial;      // upper-case hex, even length
        std::string issuerCn;
        std::string subjectDn;  // values only
        std::string issuerDn;
        std::string email;  // lower case
        std::string ski;    // base64
        DataBuffer der;
        std::string sealedKey;  // base64; empty without a key
        int group;              // -1: certFiles; else the pfx entry
    };

    CertMgr();
    CertMgr(const CertMgr&) = delete;
    CertMgr& operator=(const CertMgr&) = delete;

    // Adds a certificate (with its key DER, when given) to a group; an
    // entry of the same certificate keeps its place and gains a key it
    // lacked.
    bool addEntry(LumvekX509& x, const DataBuffer* keyDer, int group, LogBase& log);
    bool fillEntry(LumvekX509& x, Entry& e, LogBase& log);
    bool sealKey(const DataBuffer& keyDer, std::string& sealed, LogBase& log);
    bool openKey(const std::string& sealed, DataBuffer& keyDer, LogBase& log);
    bool openKeyWith(const std::string& sealed, const char* password, const DataBuffer& key, DataBuffer& keyDer,
                     LogBase& log);
    bool derivedKey(const char* password, DataBuffer& key, LogBase& log);
    CertificateHolder* holderFor(const Entry& e, LogBase& log);
    const Entry* bySerialIssuerCn(const char* serial, const char* issuerCn);
    const Entry* bySubjectDn(const char* subjectDn);
    bool loadTree(const StringBuffer& xml, LogBase& log);
    bool writeXml(StringBuffer& out, LogBase& log);

    std::vector<Entry> m_entries;
    int m_numPfx = 0;
    XString m_masterPassword;
    DataBuffer m_salt;
    int m_iterations = kKdfIterations;
    // The key drawn from the master password and salt, made on first use.
    DataBuffer m_key;
};

// Holds at most one reference on a vault.
class CertMgrHolder : public LumvekObject {
public:
    CertMgrHolder() {}
    ~CertMgrHolder() override;
    CertMgrHolder(const CertMgrHolder&) = delete;
    CertMgrHolder& operator=(const CertMgrHolder&) = delete;

    CertMgr* getCreateCertMgr();
    CertMgr* getCertMgrPtr() const { return m_mgr; }
    void setCertMgr(CertMgr* mgr);

private:
    CertMgr* m_mgr = nullptr;
};
