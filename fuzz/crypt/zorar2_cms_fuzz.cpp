// CMS input from outside as the crypto component reads it: opaque and
// detached verification (DER and the 7-bit base64 path), the signer
// questions afterwards, the signature-value extraction, and "pki"
// decryption searching the pool. Every path must fail cleanly or succeed.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypt/ClsZorar2.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    ClsZorar2* z = ClsZorar2::createNewCls();
    if (!z) return 0;
    DataBuffer in, out, content;
    in.append(data, static_cast<unsigned>(size));
    content.append("content", 7);

    z->OpaqueVerifyBytes(in, out);
    for (int i = 0; i < z->get_NumSignerCerts() && i < 4; ++i) {
        if (ClsCert* c = z->GetSignerCert(i)) c->deleteSelf();
        if (ClsCertChain* ch = z->GetSignerCertChain(i)) ch->deleteSelf();
        XString t;
        z->HasSignatureSigningTime(i);
        z->GetSignatureSigningTimeStr(i, t);
    }
    z->VerifyBytes(content, in);

    XString enc, b64, digest;
    enc.setFromUtf8("base64");
    z->put_EncodingMode(enc);
    z->encodeBinary(in, b64, false, z->getLogBase());
    z->Pkcs7ExtractDigest(0, b64, digest);

    XString pki;
    pki.setFromUtf8("pki");
    z->put_CryptAlgorithm(pki);
    z->DecryptBytes(in, out);
    z->deleteSelf();
    return 0;
}
