// The certificate-chain component: certificates leaf first, each further
// one the issuer of the one before it; and SharedCertChain, a counted,
// locked holder of one chain for holders on several threads.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/RefCountedObject.h"
#include "frame/ClsBase.h"

class Certificate;
class ClsCert;
class ClsJsonObject;
class ClsTrustedRoots;
class DataBuffer;
class SystemCerts;
class XString;

class ClsCertChain : public ClsBase {
public:
    static constexpr int kClassNumber = 4;

    static ClsCertChain* createNewCls();
    ~ClsCertChain() override;
    void dotNetDispose() override;

    // A new chain from cert through the pool's issuers (no signature check
    // while walking); null when none results or mustReachRoot is not met.
    static ClsCertChain* constructCertChain(Certificate* cert, SystemCerts& pool, bool mustReachRoot, bool includeRoot,
                                            LogBase& log);

    // ---- Public members ----
    int get_NumCerts();
    int get_NumExpiredCerts();
    bool get_ReachesRoot();
    ClsCert* GetCert(int index);
    bool GetCertBinary(int index, DataBuffer& out);
    bool IsRootTrusted(ClsTrustedRoots& trustedRoots);
    bool LoadX5C(ClsJsonObject& jwk);
    bool VerifyCertSignatures();
    bool X509PKIPathv1(XString& out);

    // ---- For other components ----
    // Takes over every holder of the array (emptied, not deleted).
    bool injectChain(ExtPtrArray& holders, LogBase& log);
    bool copyToChain(ExtPtrArray& out, LogBase& log);
    bool copyChain(ExtPtrArray& in, LogBase& log);
    Certificate* getCert_doNotDelete(int index, LogBase& log);
    ClsCert* getCert(int index, LogBase& log);
    bool getCertBinary(int index, DataBuffer& out, LogBase& log);
    // The private key DER of a member; certOut receives a certificate whose
    // key lives on a token instead.
    bool getPrivateKey2(int index, DataBuffer& out, Certificate** certOut, bool& onToken, LogBase& log);
    bool getPrivateKey(int index, DataBuffer& out, LogBase& log);
    // Every signature checked with the next member's key; the last member
    // must be a self-issued root that the trusted roots accept.
    bool verifyCertSignatures(bool checkExpiry, LogBase& log);
    // The last member is a root of the process-wide trusted-root set,
    // matched by its certificate or by subject Name and public key.
    bool isRootTrusted(LogBase& log);
    bool loadX5C(ClsJsonObject& jwk, LogBase& log);
    bool x509PkiPath(XString& out, LogBase& log);
    void logCertChain(LogBase& log);
    void ljdCertChain(const char* prefix, LogBase& log);

private:
    ClsCertChain();
    void clearChain();

    ExtPtrArray m_certs;
};

class SharedCertChain : public RefCountedObject {
public:
    static SharedCertChain* createSharedCertChain();
    // Takes the given chain's reference; null (chain not taken) when memory
    // runs out. Count 1.
    static SharedCertChain* createWithRefcount1(ClsCertChain* chain, LogBase& log);
    ~SharedCertChain() override;

    int get_NumCerts();
    Certificate* getCert_doNotDelete(int index, LogBase& log);
    ClsCert* GetCert(int index);
    bool getCertBinary(int index, DataBuffer& out, LogBase& log);
    bool getPrivateKey2(int index, DataBuffer& out, Certificate** certOut, bool& onToken, LogBase& log);
    bool getPrivateKey(int index, DataBuffer& out, LogBase& log);
    void logCertChain(LogBase& log);
    void ljdCertChain(const char* prefix, LogBase& log);

private:
    SharedCertChain() {}
    ClsCertChain* m_chain = nullptr;
};
