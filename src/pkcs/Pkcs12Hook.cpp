// Registers the PKCS #12 engine as the certificate folder's PFX reader.
#include <vector>

#include "pkcs/Pkcs12.h"
#include "x509/CertPool.h"
#include "x509/PfxHook.h"

namespace {

bool loadPfxCerts(const DataBuffer& pfx, const char* password, std::vector<Certificate*>& out, LogBase& log)
{
    Pkcs12 p12;
    if (!p12.pkcs12FromDb(pfx, password, log)) return false;
    for (int i = 0; i < p12.get_NumCerts(); ++i) {
        Certificate* c = p12.getPkcs12Cert(i);
        c->incRefCount();
        out.push_back(c);
    }
    return true;
}

struct Registration {
    Registration() { PfxHook::setLoader(&loadPfxCerts); }
};

const Registration g_registration;

}  // namespace
