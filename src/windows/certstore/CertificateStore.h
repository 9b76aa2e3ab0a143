// One open CryptoAPI certificate store: a system store of the current user
// or the local machine, a registry store, a store file or a memory store.
// Walks, finds, adds, removes and saves certificates; every certificate it
// hands out is a new MsCertificate on its own context, valid after the
// store is gone. No lock: the owner's lock covers it.
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <vector>

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "windows/certstore/MsCertificate.h"

class Certificate;
class DataBuffer;
class LogBase;
class XString;

class CertificateStore : public LumvekObject {
public:
    // Takes ownership of a store opened elsewhere.
    explicit CertificateStore(HCERTSTORE store);
    ~CertificateStore() override;
    CertificateStore(const CertificateStore&) = delete;
    CertificateStore& operator=(const CertificateStore&) = delete;

    // ---- opening: each null after logging why ----
    static std::unique_ptr<CertificateStore> openCertStore(bool localMachine, const wchar_t* storeName, bool readOnly,
                                                           LogBase& log);
    static std::unique_ptr<CertificateStore> openCurrentUserMy(bool readOnly, LogBase& log);
    static std::unique_ptr<CertificateStore> openLocalMachineMy(bool readOnly, LogBase& log);
    static std::unique_ptr<CertificateStore> createMemoryStore(LogBase& log);
    static std::unique_ptr<CertificateStore> openRegistryStore(bool localMachine, const char* keyPath, bool readOnly,
                                                               LogBase& log);
    static std::unique_ptr<CertificateStore> createRegistryStore(bool localMachine, const char* keyPath, LogBase& log);
    // The library's own store in the local machine's registry.
    static std::unique_ptr<CertificateStore> openLumvekStore(bool readOnly, LogBase& log);
    static std::unique_ptr<CertificateStore> openFileStore(XString& path, bool readOnly, LogBase& log);
    static std::unique_ptr<CertificateStore> createFileStore(XString& path, LogBase& log);

    HCERTSTORE handle() const { return m_store; }
    bool isFileStore() const { return m_file != INVALID_HANDLE_VALUE; }
    bool isSystemOrRegistryStore() const { return m_location.getSize() != 0; }
    bool isMemoryStore() const { return m_isMemoryStore; }
    const StringBuffer& location() const { return m_location; }

    // ---- walking ----
    int numCertificates(LogBase& log) const;
    std::unique_ptr<MsCertificate> getNthCertificate(int index, LogBase& log) const;
    void getAllCertificates(std::vector<std::unique_ptr<MsCertificate>>& out, LogBase& log) const;
    void logCertificates(LogBase& log) const;

    // ---- finding: a new certificate, or null ----
    std::unique_ptr<MsCertificate> findBySerial(const char* serialHex, LogBase& log) const;
    std::unique_ptr<MsCertificate> findCertBySerialAndIssuerDN(const char* serialHex, const char* issuerDN,
                                                               LogBase& log) const;
    std::unique_ptr<MsCertificate> findCertBySerialAndIssuerCN(const char* serialHex, const char* issuerCN,
                                                               LogBase& log) const;
    std::unique_ptr<MsCertificate> findCertBySha1Thumbprint(const char* thumbprint, LogBase& log) const;
    std::unique_ptr<MsCertificate> msFindCertByHash(const DataBuffer& hash, LogBase& log) const;
    // This store's copy of the certificate whose whole DER is given.
    std::unique_ptr<MsCertificate> findSameCertificate(const DataBuffer& der, LogBase& log) const;
    std::unique_ptr<MsCertificate> msFindIssuer(const MsCertificate& cert, LogBase& log) const;
    std::unique_ptr<MsCertificate> findByKeyContainerName(const char* containerName, LogBase& log) const;
    std::unique_ptr<MsCertificate> findCertBySubjectKeyId(const char* keyIdBase64, bool preferRoot, LogBase& log) const;
    std::unique_ptr<MsCertificate> findCertByCnAndKeyId(const char* commonName, const DataBuffer& keyId,
                                                        bool allowSelfIssued, LogBase& log) const;
    std::unique_ptr<MsCertificate> findCertByRfc822Name(const char* email, bool wantExpired, bool secureEmailOnly,
                                                        LogBase& log) const;
    std::unique_ptr<MsCertificate> findBySubjectPartWithFilters(const char* part, const char* value, bool wantExpired,
                                                                bool secureEmailOnly, LogBase& log) const;
    std::unique_ptr<MsCertificate> findBySubjectPart(const char* part, const char* value, LogBase& log) const;
    std::unique_ptr<MsCertificate> findByCommonName(const char* commonName, LogBase& log) const;
    std::unique_ptr<MsCertificate> findByOrganization(const char* name, LogBase& log) const;
    std::unique_ptr<MsCertificate> findByEmail(const char* address, LogBase& log) const;
    std::unique_ptr<MsCertificate> findCertForSecureEmail(const char* address, LogBase& log) const;
    std::unique_ptr<MsCertificate> findBySubject(const char* text, LogBase& log) const;
    // ---- finding a library Certificate: one reference the caller
    // releases, or null; private keys are left in Windows ----
    // The first certificate with a usage the keywords name ("digitalsignature",
    // "keyencipherment", "secureemail", "serverauthentication", ...; any
    // separator, any case).
    Certificate* findCertForIntendedUsage(const char* keywords, LogBase& log) const;
    // The first certificate whose certificate policies list the OID.
    Certificate* findCertByPolicyOid(const char* oid, LogBase& log) const;

    // The e-mail certificate numbered index; counter ends at the number of
    // e-mail certificates passed over (index -1 counts them all).
    std::unique_ptr<MsCertificate> getNthEmailCert(int index, int& counter, LogBase& log) const;

    // ---- changing ----
    bool addCertificateToMsStore(const MsCertificate& cert, DWORD dispositionWithoutKey, DWORD dispositionWithKey,
                                 bool existingIsSuccess, LogBase& log);
    bool removeCertificate(const MsCertificate& cert, LogBase& log);
    // Writes a store file back; other stores need no saving.
    bool saveCertStore(LogBase& log);

private:
    CertificateStore(HCERTSTORE store, HANDLE file, const char* location, bool isMemory);
    // A registry store on the open key, which is closed.
    static std::unique_ptr<CertificateStore> onRegistryKey(HKEY key, DWORD flags, bool localMachine, LogBase& log);
    static std::unique_ptr<CertificateStore> openFile(XString& path, bool readOnly, bool create, LogBase& log);

    // The first certificate the predicate accepts, the enumerated context
    // itself taken over.
    template <typename Pred>
    std::unique_ptr<MsCertificate> findFirst(Pred pred, LogBase& log) const;
    // The first library certificate the function makes of a certificate
    // of the store (null: go on).
    template <typename Make>
    Certificate* findLibraryCert(Make make, LogBase& log) const;
    bool requireStore(LogBase& log) const;

    HCERTSTORE m_store;
    HANDLE m_file = INVALID_HANDLE_VALUE;
    StringBuffer m_filePath;
    StringBuffer m_location;
    bool m_isMemoryStore = false;
};

#endif
