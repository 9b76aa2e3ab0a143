// Registers the Java keystore component as the certificate folder's source
// of trusted certificates.
#include <vector>

#include "core/LumvekCritSec.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "core/LogBase.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/KeyStoreServices.h"

namespace {

bool keyStoreTrustedCerts(ClsBase& obj, std::vector<Certificate*>& out, LogBase& log) {
    if (obj.getClassNumber() != ClsJavaKeyStore::kClassNumber) {
        log.LogError("The object is not a Java keystore.");
        return false;
    }
    ClsJavaKeyStore& store = static_cast<ClsJavaKeyStore&>(obj);
    CritSecExitor cs(&store);
    for (int i = 0; i < store.get_NumTrustedCerts(); ++i) {
        ClsCert* cert = store.getTrustedCert(i, log);
        Certificate* c = cert ? cert->getCertificateDoNotDelete() : nullptr;
        if (c) c->incRefCount();
        out.push_back(c);
        if (cert) cert->deleteSelf();
    }
    return true;
}

struct Registration {
    Registration() { KeyStoreServices::registerServices(&keyStoreTrustedCerts); }
};

const Registration g_registration;

}  // namespace
