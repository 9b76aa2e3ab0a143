// Registers the PKCS #12 engine as the certificate folder's PFX reader and
// writer, and the PFX component as a source of certificates with keys.
#include <memory>
#include <new>
#include <vector>

#include "core/LumvekCritSec.h"
#include "pkcs/ClsPfx.h"
#include "pkcs/Pkcs12.h"
#include "core/LogBase.h"
#include "x509/CertPool.h"
#include "x509/PfxServices.h"

namespace {

// Connects the PKCS #12 engine to PfxServices through three callbacks: reading certificates from
// PFX bytes, writing a chain with its key as a PFX, and listing the certificates of a loaded PFX
// component. Constructing g_registration during static initialization registers them, so no other
// code here has to call anything.
bool readPfxCerts(const DataBuffer& pfx, const char* password, std::vector<Certificate*>& out, LogBase& log) {
    Pkcs12 p12;
    if (!p12.pkcs12FromDb(pfx, password, log)) return false;
    for (int i = 0; i < p12.get_NumCerts(); ++i) {
        // The output needs references of its own, since p12 drops its own when it goes out of
        // scope.
        pushRef(out, p12.getPkcs12Cert(i));
    }
    return true;
}

// The leaf (first) carries the private key; the rest is its chain.
bool writePfxCerts(const std::vector<Certificate*>& certs, const char* password, DataBuffer& out, LogBase& log) {
    if (certs.empty() || !certs[0]) {
        log.LogError("No certificate to write to the PFX.");
        return false;
    }
    std::unique_ptr<UnshroudedKey2> key(new (std::nothrow) UnshroudedKey2());
    if (!key || !certs[0]->getPrivateKeyCopy(key->m_key, log)) {
        log.LogError("The certificate has no private key to write.");
        return false;
    }
    Pkcs12 p12;
    // The merge must come first: it borrows the key, which release() then hands over to
    // addUnshroudedKey. If the merge fails, the unique_ptr still frees the key.
    return p12.mergeAdditionalCerts(key.get(), certs, log) && p12.addUnshroudedKey(key.release(), log) &&
           p12.pkcs12ToDb(password, out, log);
}

bool pfxComponentCerts(ClsBase& obj, std::vector<Certificate*>& out, LogBase& log) {
    // The class number is what makes the static_cast below valid.
    if (obj.getClassNumber() != ClsPfx::kClassNumber) {
        log.LogError("The object is not a PFX.");
        return false;
    }
    ClsPfx& pfx = static_cast<ClsPfx&>(obj);
    CritSecExitor cs(&pfx);
    Pkcs12& p12 = pfx.getPkcs12_careful();
    for (int i = 0; i < p12.get_NumCerts(); ++i) {
        Certificate* c = p12.getPkcs12Cert(i);
        if (c) pushRef(out, c);
    }
    return true;
}

struct Registration {
    Registration() {
        PfxServices::registerServices(&readPfxCerts, &writePfxCerts);
        PfxServices::registerComponentReader(&pfxComponentCerts);
    }
};

const Registration g_registration;

}  // namespace
