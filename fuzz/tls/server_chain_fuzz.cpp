// A hostile certificate through the Web PKI rules of a server's chain, as
// both the leaf and the root, and through the anchor profile.
#include <cstddef>
#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "frame/LvSettings.h"
#include "tls/TlsWebPki.h"
#include "x509/CertPool.h"
#include "x509/CertProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    LvSettings::m_trustSystemCaRoots = false;
    LogNull log;
    SystemCerts* pool = SystemCerts::createNewRcObject();
    pool->incRefCount();
    Certificate* cert = Certificate::createFromDer2(data, static_cast<uint32_t>(size), pool, log);
    if (cert) {
        cert->incRefCount();
        CertProfile::checkAnchor(*cert->getX509(), log);
        {
            ExtPtrArray chain;
            chain.setOwnsObjects(true);
            if (CertificateHolder::appendNewHolder(cert, chain, log) &&
                CertificateHolder::appendNewHolder(cert, chain, log))
                TlsWebPki::checkServerChain(chain, log);
        }
        cert->decRefCount();
    }
    pool->decRefCount();
    return 0;
}
