// Hostile bytes through the CMS loader (SignedData, EnvelopedData,
// AuthEnvelopedData, Data and bare contents), the carried certificates into a pool, verification over
// the encapsulated content and decryption attempts with no key at hand.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LvSettings.h"
#include "pkcs/CmsOptions.h"
#include "pkcs/Pkcs7.h"
#include "pkcs/Timestamp.h"
#include "core/LogBase.h"
#include "x509/CertPool.h"
#include "x509/TrustedRoots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    LvSettings::m_trustSystemCaRoots = false;
    LogNull log;
    SystemCerts* pool = SystemCerts::createNewRcObject();
    pool->incRefCount();
    DataBuffer der;
    der.append(data, static_cast<uint32_t>(size));
    for (int defaultType : {2, 3}) {
        Pkcs7 p7;
        bool fallback = false;
        if (!p7.loadPkcs7Der(der, nullptr, defaultType, fallback, pool, log)) continue;
        DataBuffer out, certDer;
        StringBuffer t;
        p7.getData(out, log);
        _clsCades opts;
        opts.put_CmsOptions("{\"ValidateTimestampTokens\":true}");
        if (p7.m_type == Pkcs7::kSignedData) {
            p7.verifyOpaqueSignature(out, opts, *pool, log);
            for (int i = 0; i < p7.numSignerCerts(); ++i) p7.getSignerTime(i, t);
            p7.getSignerSignature(0, out);
        }
        bool token = false;
        if (p7.m_type == Pkcs7::kEnvelopedData) {
            p7.unEnvelopeEncrypted(*pool, out, certDer, token, log);
            // A key that fits no recipient: the content cipher still runs
            // under the stand-in key.
            DataBuffer noKey;
            p7.unEnvelope2("01", "x", noKey, out, log);
            p7.decryptNonExportable(*pool, out, nullptr, log);
        }
    }
    // The same bytes as a time-stamp reply and as a TSTInfo.
    DataBuffer digest, nonce, tokenOut;
    digest.appendCharN(0, 32);
    TimestampCheck::verifyTimestampReply(der, 7, digest, nonce, *pool, tokenOut, log);
    TstInfo info;
    info.load(der, log);
    pool->decRefCount();
    return 0;
}
