// Takes the S/MIME layers off arbitrary bytes parsed as MIME: signed pairs,
// opaque signed data and enveloped data reach the CMS loader and verifier
// (no keys in the pool, so nothing decrypts), and the tree left behind is
// written again.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "mime/MimeMessage2.h"
#include "mime/UnwrapInfo.h"
#include "pkcs/CmsOptions.h"
#include "core/LogBase.h"
#include "x509/CertPool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    LogNull log;
    DataBuffer bytes;
    bytes.append(data, static_cast<uint32_t>(size));
    SystemCerts* pool = SystemCerts::createNewRcObject();
    if (!pool) return 0;
    pool->incRefCount();
    _clsCades cades;
    for (int round = 0; round < 2; ++round) {
        MimeMessage2 m;
        m.loadMimeCompleteDb(bytes, log);
        UnwrapInfo info;
        info.m_stopAtMultipartMixed = round == 0;
        if (round == 0)
            m.unwrapSecurity3(info, cades, *pool, log);
        else
            m.unwrapSignedNoRecursion(info, cades, *pool, log);
        DataBuffer out;
        m.getMimeTextDb(out, false, log);
    }
    pool->decRefCount();
    return 0;
}
