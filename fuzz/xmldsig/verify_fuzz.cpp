// The verifier over signed documents mutated anywhere, SignedInfo,
// References and Transforms included: every signature of the document is
// selected and checked with and without its references, and its keys,
// certificates and reference URIs are read. Invoices with UBL extensions
// are read by the ZATCA rules.
#include <cstdint>
#include <string_view>

#include "core/XString.h"
#include "keys/ClsPublicKey.h"
#include "util/ClsStringArray.h"
#include "xml/ClsXml.h"
#include "xmldsig/ClsXmlDSig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 18) return 0;
    ClsXmlDSig* d = ClsXmlDSig::createNewCls();
    if (!d) return 0;
    XString text, key, enc;
    text.appendUtf8N(reinterpret_cast<const char*>(data), (unsigned)size);
    key.appendUtf8("aG1hYyBzZWNyZXQ=");
    enc.appendUtf8("base64");
    d->SetHmacKey(key, enc);
    if (std::string_view(reinterpret_cast<const char*>(data), size).find("UBLExtensions") != std::string_view::npos) {
        XString options;
        options.appendUtf8("ZATCA");
        d->put_UncommonOptions(options);
    }
    if (d->LoadSignature(text)) {
        const int n = d->get_NumSignatures();
        for (int i = 0; i < n && i < 4; ++i) {
            d->put_Selector(i);
            d->VerifySignature(true);
            d->VerifySignature(false);
            const int refs = d->get_NumReferences();
            for (int r = 0; r < refs && r < 4; ++r) {
                XString uri;
                d->ReferenceUri(r, uri);
                d->IsReferenceExternal(r);
                d->VerifyReferenceDigest(r);
            }
            if (ClsPublicKey* k = d->GetPublicKey()) k->deleteSelf();
            if (ClsXml* ki = d->GetKeyInfo()) ki->deleteSelf();
            if (ClsStringArray* certs = ClsStringArray::createNewCls()) {
                d->GetCerts(*certs);
                certs->deleteSelf();
            }
        }
    }
    d->deleteSelf();
    return 0;
}
