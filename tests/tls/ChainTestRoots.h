// Certificates for the chain-check tests: DERs out of PEM text, and the
// process's trusted roots replaced by a test's own.
#pragma once

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "x509/CertLoad.h"
#include "x509/TrustedRoots.h"

namespace tlstest {

inline std::vector<DataBuffer> pemDers(const char* pem, size_t n) {
    std::vector<std::string> ders;
    LogNull log;
    CertLoad::pemCertificateDers(pem, static_cast<uint32_t>(n), ders, log);
    std::vector<DataBuffer> out(ders.size());
    for (size_t i = 0; i < ders.size(); ++i) out[i].append(ders[i].data(), static_cast<uint32_t>(ders[i].size()));
    return out;
}

// False when the roots could not be set; an empty list clears them.
inline bool setRoots(const std::vector<DataBuffer>& ders) {
    ExtPtrArray roots;
    roots.setOwnsObjects(true);
    for (const DataBuffer& d : ders) {
        UnparsedCert* u = UnparsedCert::createNewObject();
        u->m_certDer.append(d);
        roots.appendObject(u);
    }
    LogNull log;
    return TrustedRoots::setTrustedRoots(roots, log);
}

}  // namespace tlstest
