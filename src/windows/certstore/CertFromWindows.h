// A library Certificate made from a certificate Windows holds, and the
// link that keeps the Windows copy with it (its key lives there).
#pragma once
#ifdef _WIN32

#include <memory>

#include "windows/certstore/MsCertificate.h"
#include "x509/PlatformCertStores.h"

class Certificate;
class DataBuffer;
class LogBase;
class StringBuffer;

class MsCertLink : public PlatformCertLink {
public:
    explicit MsCertLink(std::unique_ptr<MsCertificate> cert) : m_cert(std::move(cert)) {}
    MsCertificate& msCert() { return *m_cert; }

private:
    std::unique_ptr<MsCertificate> m_cert;
};

// The certificate's Windows copy; null when it has no link.
MsCertificate* msCertOf(Certificate& cert);

// A new Certificate that owns msCert, with one reference the caller
// releases; or null, msCert then deleted too. Unless avoidPkAccess, a key
// held by a Microsoft software provider that Windows lets go is read as DER
// into the certificate, and one it keeps gets a key session (the signers
// use it there); other keys stay in Windows.
Certificate* createFromMsCert(std::unique_ptr<MsCertificate> msCert, bool avoidPkAccess, LogBase& log);

// Links the certificate to Windows when it is not yet: to its copy in a
// system store (with the key information) when one has it, else to a
// context of its own without a key. False when neither can be made.
bool buildMsCertContext(Certificate& cert, LogBase& log);

// ---- the private key of a linked certificate (false without a link) ----
// Whether Windows has a usable key for it, asked silently: a key that would
// need a prompt counts.
bool msCertHasPrivateKey(Certificate& cert, LogBase& log);
// The key as DER (out marked secure) when Windows lets it go, with the
// provider and container holding it; notExportable when Windows keeps it,
// the certificate then linked to a key session that signs there.
bool msCertPrivateKeyDer(Certificate& cert, DataBuffer& out, bool& notExportable, StringBuffer& provider,
                         StringBuffer& container, LogBase& log);

#endif
