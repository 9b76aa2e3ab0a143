// The XAdES skeleton filler over any Object content, with a signing
// certificate whose issuer is itself: the content is loaded, filled and
// written back, or the signing fails with a logged reason. The revocation
// steps are switched off (they would reach the network).
#include <cstdint>
#include <cstring>

#include "XsArg.h"
#include "core/StringBuffer.h"
#include "x509/ClsCert.h"
#include "xmldsig/ClsXmlDSigGen.h"

namespace {

// Each PEM line carries its own newline because adjacent literals join with nothing between them,
// and the BEGIN and END lines must stand alone.
constexpr const char* kCert =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIB3DCCAYKgAwIBAgIUbPHbZu72f+Fniw7+ys2nHDCv2KMwCgYIKoZIzj0EAwIw\n"
    "LTEUMBIGA1UEAwwLRnV6eiBTaWduZXIxFTATBgNVBAoMDEx1bXZlayBUZXN0czAg\n"
    "Fw0yNjEyMzAwMDU2NDdaGA8yMTI2MTIwNjAwNTY0N1owLTEUMBIGA1UEAwwLRnV6\n"
    "eiBTaWduZXIxFTATBgNVBAoMDEx1bXZlayBUZXN0czBZMBMGByqGSM49AgEGCCqG\n"
    "SM49AwEHA0IABEnVip64nJwxZLMpj1ViUWTdl41gofVnELK6mB3n3Il3MM9PyOoq\n"
    "GbrFbvBpnADWNM8Qg9q4pw6G+biB9zzJW92jfjB8MB0GA1UdDgQWBBTfqu+Yc+Se\n"
    "i4crSzI8E2qxcYWZpjAfBgNVHSMEGDAWgBTfqu+Yc+Sei4crSzI8E2qxcYWZpjAP\n"
    "BgNVHRMBAf8EBTADAQH/MCkGA1UdHwQiMCAwHqAcoBqGGGh0dHA6Ly8xMjcuMC4w\n"
    "LjE6OS9jLmNybDAKBggqhkjOPQQDAgNIADBFAiEAiGFan+DFz5Weg9apufjWzgWm\n"
    "fnPgjhcO/pmk8pATv7kCID21oNRAhv2pKMjgg7TbEvGXPcgMqfvdtLw0KShjL8Cr\n"
    "-----END CERTIFICATE-----\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    ClsXmlDSigGen* g = ClsXmlDSigGen::createNewCls();
    ClsCert* cert = ClsCert::createNewCls();
    // Setup does not depend on the input, so a failure here traps; returning 0 would let a run
    // pass without ever reaching the signer.
    if (!g || !cert) __builtin_trap();
    // size is tested before data[0], so empty input reads no byte. The byte is not consumed and
    // stays the start of the content: input beginning with '<' (0x3C, low bit 0) gets no
    // behaviors, a leading tab (0x09) gets CompactSignedXml.
    Xs pem(kCert), location("r"), key("000102030405060708090a0b0c0d0e0f"), hex("hex"),
        options("NoXmlDsigFetchCrls,NoXmlDsigOcsp"), behaviors(size && data[0] & 1 ? "CompactSignedXml" : "");
    if (!cert->LoadPem(pem) || !g->SetX509Cert(*cert, false)) __builtin_trap();
    g->put_SigLocation(location);
    g->put_UncommonOptions(options);
    g->put_Behaviors(behaviors);
    g->SetHmacKey(key, hex);
    Xs id("x"), obj("o"), sp("sp"), sha("sha256"), excl("EXCL_C14N"), none(""),
        type("http://uri.etsi.org/01903#SignedProperties");
    // The id "x" names the a element of the document signed below, so the two must change
    // together.
    g->AddSameDocRef(id, sha, excl, none, none);
    XString content;
    content.appendUtf8N(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    g->AddObject(obj, content, none, none);
    g->AddObjectRef(sp, sha, excl, none, type);
    StringBuffer in("<r><a Id=\"x\">t</a></r>"), out;
    // A failed signing is an accepted outcome. After a reported success, the output must hold an
    // Object element with the ds prefix, otherwise the run traps.
    if (g->createXmlDSig(in, false, out, g->getLogBase()) && !strstr(out.getString(), "<ds:Object")) __builtin_trap();
    cert->deleteSelf();
    g->deleteSelf();
    return 0;
}
