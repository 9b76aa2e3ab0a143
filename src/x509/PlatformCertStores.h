// Reaching the certificate stores of the operating system from the pool.
// The Windows layer registers its search of the system stores when the
// library loads; until it has (and in every build but Windows) the pool
// knows only the certificates it was given and the CA bundle.
#pragma once

#include <memory>

class Certificate;
class DataBuffer;
class LogBase;
class SystemCerts;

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
    // Whether this very certificate (the whole DER, not a name or key id
    // alone) is in a trusted root store of the user or the machine.
    virtual bool isInTrustedRootStore(const DataBuffer& certDer, LogBase& log) = 0;
    // 1 revoked, 0 not revoked, -1 unknown: the system's revocation check.
    virtual int checkRevoked(Certificate& cert, LogBase& log) = 0;

    static void registerService(PlatformCertStores* service);
    // Null when none is registered.
    static PlatformCertStores* get();
};
