// The EncapsulatedTimeStamp reader: any bytes as the token of a signature
// whose SignedInfo verifies (HMAC), read when the verifier checks time
// stamps. The first byte picks whether the rest goes in base64-encoded or
// as the element's text itself.
#include <cstdint>
#include <cstring>
#include <string>

#include "XsArg.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "xmldsig/ClsXmlDSig.h"
#include "xmldsig/ClsXmlDSigGen.h"

namespace {

constexpr const char* kMarker = "<ds:Object Id=\"o\">";

// A signed document, made once, whose Object (outside the references)
// holds the time-stamp properties.
const std::string& signedDocument() {
    static const std::string doc = [] {
        ClsXmlDSigGen* g = ClsXmlDSigGen::createNewCls();
        if (!g) __builtin_trap();
        Xs location("r"), key("000102030405060708090a0b0c0d0e0f"), hex("hex"), svId("sv"), sigId("sig");
        g->put_SigLocation(location);
        g->put_SigValueId(svId);
        g->put_SigId(sigId);
        g->SetHmacKey(key, hex);
        Xs id("x"), obj("o"), sha("sha256"), excl("EXCL_C14N"), none(""), content("<p/>");
        g->AddSameDocRef(id, sha, excl, none, none);
        g->AddObject(obj, content, none, none);
        StringBuffer in("<r><a Id=\"x\">t</a></r>"), out;
        if (!g->createXmlDSig(in, false, out, g->getLogBase())) __builtin_trap();
        g->deleteSelf();
        return std::string(out.getString());
    }();
    return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    std::string doc = signedDocument();
    const size_t at = doc.find(kMarker);
    if (at == std::string::npos) __builtin_trap();
    StringBuffer token;
    // The text form stops at a NUL byte, as the document's text would.
    const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        token.appendBase64(data + 1, static_cast<unsigned>(size - 1));
    else
        token.appendAndXmlEntityEncode(raw.c_str(), static_cast<unsigned>(strlen(raw.c_str())));
    const std::string stamp = std::string(
                                  "<xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\">"
                                  "<xades:UnsignedProperties><xades:UnsignedSignatureProperties>"
                                  "<xades:SignatureTimeStamp><ds:CanonicalizationMethod Algorithm=\"") +
                              (data[0] & 2 ? "http://www.w3.org/2001/10/xml-exc-c14n#" : "") +
                              "\"/><xades:EncapsulatedTimeStamp>" + token.getString() +
                              "</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp>"
                              "</xades:UnsignedSignatureProperties></xades:UnsignedProperties>"
                              "</xades:QualifyingProperties>";
    doc.insert(at + strlen(kMarker), stamp);
    ClsXmlDSig* d = ClsXmlDSig::createNewCls();
    if (!d) return 0;
    XString text;
    text.appendUtf8N(doc.data(), static_cast<unsigned>(doc.size()));
    Xs key("000102030405060708090a0b0c0d0e0f"), hex("hex"), options("VerifyEncapsulatedTimeStamp");
    d->SetHmacKey(key, hex);
    d->put_UncommonOptions(options);
    if (d->LoadSignature(text)) d->VerifySignature(true);
    d->deleteSelf();
    return 0;
}
