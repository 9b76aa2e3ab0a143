// Hostile bytes through the revocation-list reader: a load either fails
// and leaves the list empty, or yields a thisUpdate of the fixed form.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "x509/LvCrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    LogNull log;
    _lvCrl crl;
    if (crl.loadCrlDer(der, log)) {
        if (crl.m_thisUpdate.getSize() != 24 || crl.m_asn == nullptr) abort();
    } else if (crl.m_asn != nullptr || crl.m_crlDer.getSize() != 0 || crl.m_crlNumber != 0) {
        abort();
    }
    return 0;
}
