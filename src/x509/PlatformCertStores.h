// Reaching the certificate stores of the operating system from the pool.
// The Windows layer registers its search of the system stores when the
// library loads; until it has (and in every build but Windows) the pool
// knows only the certificates it was given and the CA bundle.
#pragma once

#include <memory>

class Certificate;
class DataBuffer;
class LogBase;
class StringBuffer;
class SystemCerts;
class XString;

// What a pool keeps open between searches (the system store handles); the
// pool deletes it with itself.
class PlatformStoreCache {
public:
    virtual ~PlatformStoreCache() = default;
};

// A certificate's link to the system's copy of it (its key lives there).
class PlatformCertLink {
public:
    virtual ~PlatformCertLink() = default;
};

// One open store of the system, as a certificate-store component holds it.
// Certificates come out as new Certificates linked to the store's copies,
// each with one reference the caller releases; null when none.
class PlatformStore {
public:
    enum class Find {
        Serial,
        Sha1Thumbprint,
        KeyContainer,
        Rfc822Name,
        SubjectCN,
        SubjectO,
        SubjectE,
        ForEmail,
        Subject
    };

    virtual ~PlatformStore() = default;
    virtual int numCertificates(LogBase& log) = 0;
    virtual Certificate* certAt(int index, bool avoidPkAccess, LogBase& log) = 0;
    virtual Certificate* find(Find by, const char* value, bool avoidPkAccess, LogBase& log) = 0;
    // Certificates for secure e-mail that carry an address.
    virtual int numEmailCerts(LogBase& log) = 0;
    virtual Certificate* emailCert(int index, bool avoidPkAccess, LogBase& log) = 0;
    // Adds the certificate, replacing the same one there (a store file is
    // saved).
    virtual bool add(Certificate& cert, LogBase& log) = 0;
    // Deletes this store's copy of the certificate (a store file is saved).
    virtual bool remove(Certificate& cert, LogBase& log) = 0;
};

class PlatformCertStores {
public:
    virtual ~PlatformCertStores() = default;

    // Each search adds the certificate it finds to the pool, linked to the
    // system's copy, and returns the pool's certificate (borrowed; the one
    // held before when the pool had it); null when none was found. They run
    // under the pool's lock.
    // issuer: the issuer's common name or its DN text.
    virtual Certificate* addBySerialAndIssuer(SystemCerts& pool, const char* serialHex, const char* issuer,
                                              LogBase& log) = 0;
    virtual Certificate* addBySubjectKeyId(SystemCerts& pool, bool rootsOnly, const char* skiBase64, LogBase& log) = 0;
    virtual Certificate* addByEmail(SystemCerts& pool, const char* address, bool avoidPkAccess, LogBase& log) = 0;
    virtual Certificate* addByCommonName(SystemCerts& pool, const char* commonName, bool avoidPkAccess,
                                         LogBase& log) = 0;
    // By SHA-1 (20 bytes) or MD5 (16 bytes) thumbprint.
    virtual Certificate* addByHash(SystemCerts& pool, const unsigned char* hash, unsigned int n, LogBase& log) = 0;
    virtual Certificate* addIssuer(SystemCerts& pool, Certificate& cert, bool avoidPkAccess, LogBase& log) = 0;
    // By a part of the subject ("CN", "O", ... or "DN" for the whole DN
    // with tags): certificates not expired first, then expired ones.
    virtual Certificate* addBySubjectPart(SystemCerts& pool, const char* part, const char* value, bool avoidPkAccess,
                                          LogBase& log) = 0;
    // The same among people's certificates, of the one expired state.
    virtual Certificate* addBySubjectOid(SystemCerts& pool, const char* part, const char* value, bool avoidPkAccess,
                                         bool wantExpired, LogBase& log) = 0;
    // Whether this very certificate (the whole DER, not a name or key id
    // alone) is in a trusted root store of the user or the machine.
    virtual bool isInTrustedRootStore(const DataBuffer& certDer, LogBase& log) = 0;
    // The system chain engine's verdict: trusted only when the chain it
    // builds has no error at all.
    virtual bool chainTrusted(Certificate& cert, LogBase& log) = 0;
    // 1 revoked, 0 not revoked, -1 unknown: the system's revocation check.
    virtual int checkRevoked(Certificate& cert, LogBase& log) = 0;

    // ---- the private key the system holds for a certificate ----
    // Links the certificate to the system's copy (the one in a system store
    // with its key information, else one of its own without a key); kept
    // once made. False when no link can be made.
    virtual bool link(Certificate& cert, LogBase& log) = 0;
    // Whether the linked copy has a usable private key, asked without a
    // prompt (a key that would need one counts).
    virtual bool hasPrivateKey(Certificate& cert, LogBase& log) = 0;
    // The linked copy's private key as DER (out marked secure) when the
    // system lets it go, with the provider and container that hold it;
    // notExportable when the system keeps it, the certificate then linked
    // to a token session that signs with it there when one can be made.
    virtual bool privateKeyDer(Certificate& cert, DataBuffer& out, bool& notExportable, StringBuffer& provider,
                               StringBuffer& container, LogBase& log) = 0;

    // ---- stores a component opens; null, logged, when it cannot ----
    enum class Open { NewFile, ExistingFile, NewMemory, NewRegistry, ExistingRegistry, CurrentUserMy, LocalMachineMy };
    // where: the file path, or the registry key path under the hive
    // ("CurrentUser" or "LocalMachine") named by hive.
    virtual std::unique_ptr<PlatformStore> openStore(Open how, XString& hive, XString& where, bool readOnly,
                                                     LogBase& log) = 0;
    // A system store: location "CurrentUser" (any case, trimmed) or else
    // the local machine; the name is upper-cased.
    virtual std::unique_ptr<PlatformStore> openSystemStore(XString& location, XString& name, bool readOnly,
                                                           LogBase& log) = 0;
    // The store of a smart card, through its CNG or CryptoAPI provider
    // (preferred name, may be empty); the PIN goes to a CryptoAPI provider.
    virtual std::unique_ptr<PlatformStore> openSmartcardStore(XString& preferredCsp, XString& pin, LogBase& log) = 0;

    static void registerService(PlatformCertStores* service);
    // Null when none is registered.
    static PlatformCertStores* get();
};
