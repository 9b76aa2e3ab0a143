/*
 * Forwards requests for a keystore's trusted certificates to a function registered at run time and
 * held in one atomic pointer; before registration, requests fail with a logged error.
 */
#include "x509/KeyStoreServices.h"

#include <atomic>

#include "core/LogBase.h"

namespace {

std::atomic<KeyStoreServices::TrustedCertsFn> g_trustedCerts{nullptr};

}  // namespace

void KeyStoreServices::registerServices(TrustedCertsFn trustedCerts) { g_trustedCerts = trustedCerts; }

bool KeyStoreServices::trustedCerts(ClsBase& keyStore, std::vector<Certificate*>& certs, LogBase& log) {
    // A single load into a local makes the pointer tested the same one that is called.
    TrustedCertsFn fn = g_trustedCerts;
    if (!fn) {
        log.LogError("Java keystore support is not available in this build.");
        return false;
    }
    return fn(keyStore, certs, log);
}
