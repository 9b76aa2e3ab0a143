// The trusted-roots component: collects root certificates and installs
// them as the process-wide trusted-root set; carries the process-wide
// switches for the system CA bundle and for self-signed servers.
//
// Roots are kept apart by their SHA-1 thumbprint, never by DN text: two
// roots with the same subject DN (a re-keyed CA) are both kept.
#pragma once

#include <set>
#include <string>

#include "core/ExtPtrArray.h"
#include "frame/ClsBase.h"

class Certificate;
class CertificateHolder;
class ClsCert;
class DataBuffer;
class LumvekX509;
class ProgressEvent;
class XString;

class ClsTrustedRoots : public ClsBase {
public:
    static constexpr int kClassNumber = 33;

    static ClsTrustedRoots* createNewCls();
    ~ClsTrustedRoots() override;
    void dotNetDispose() override;

    // ---- Public members ----
    int get_NumCerts();
    bool get_TrustSystemCaRoots();
    void put_TrustSystemCaRoots(bool on);
    bool get_RejectSelfSignedCerts();
    void put_RejectSelfSignedCerts(bool on);
    bool AddCert(ClsCert& cert);
    // keyStore: a Java keystore component (of a higher folder, read through
    // KeyStoreServices).
    bool AddJavaKeyStore(ClsBase& keyStore, ProgressEvent* progress);
    bool LoadCaCertsPem(XString& path, ProgressEvent* progress);
    ClsCert* GetCert(int index);
    bool Activate();
    bool Deactivate();

    // ---- For other components ----
    // A root with a DER not yet present; the DER is taken over (emptied).
    bool addTrustedRoot(XString& subjectDn, DataBuffer& der, ProgressEvent* progress, LogBase& log);
    bool addCert(ClsCert& cert, ProgressEvent* progress, LogBase& log);
    bool addCertificate(Certificate& cert, ProgressEvent* progress, LogBase& log);
    bool loadCaCertsPem(XString& path, ProgressEvent* progress, LogBase& log);
    // Installs the list as the system CA root set.
    bool sysActivate(LogBase& log);
    bool containsCertWithSubjectDN(XString& dn, LogBase& log);
    // The same certificate, or one with its subject Name and public key.
    bool containsCert(LumvekX509& cert, LogBase& log);
    CertificateHolder* getCertificateByDN(XString& dn, LogBase& log);
    CertificateHolder* getCertificate(int i, LogBase& log);

private:
    ClsTrustedRoots();

    ExtPtrArray m_roots;  // UnparsedCert, owned
    std::set<std::string> m_thumbprints;
};
