/* PDF signing: a visible signature on page 1 with the signer's certificate
 * from a PFX, then the signed file loaded again and its signature verified,
 * the verification's findings printed as JSON.
 * usage: pdf_sign IN.pdf SIGNER.pfx PASSWORD OUT.pdf */
#include <lumvek/C_LvCertU.h>
#include <lumvek/C_LvJsonObjectU.h>
#include <lumvek/C_LvPdfU.h>
#include <lumvek/C_LvString.h>

#include "utf16.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    LvPdfU* pdf = LvPdfU_CreateW();
    LvCertU* cert = LvCertU_CreateW();
    LvJsonObjectU* options = LvJsonObjectU_CreateW();
    LvJsonObjectU* findings = LvJsonObjectU_CreateW();
    LvString* out = LvString_CreateA();
    if (!pdf || !cert || !options || !findings || !out) return 1;

    int ok = LvCertU_LoadPfxFileW(cert, ascii16(argv[2]), ascii16(argv[3]));
    if (!ok) LvCertU_getLastErrorTextW(cert, out);
    ok = ok && LvPdfU_LoadFileW(pdf, ascii16(argv[1])) && LvPdfU_SetSigningCertW(pdf, cert);

    /* The options: a CAdES signature (signing certificate and time among
     * the signed attributes), the dictionary's texts, and where and what
     * the visible box shows; cert_cn and current_dt are filled in. */
    ok = ok && LvJsonObjectU_LoadW(options, u"{"
                                            u"\"subFilter\": \"/ETSI.CAdES.detached\","
                                            u"\"hashAlgorithm\": \"sha256\","
                                            u"\"signingCertificateV2\": 1,"
                                            u"\"signingTime\": 1,"
                                            u"\"reason\": \"Approved\","
                                            u"\"location\": \"Example City\","
                                            u"\"page\": 1,"
                                            u"\"appearance\": {"
                                            u"  \"x\": \"left\", \"y\": \"top\", \"fontScale\": \"10.0\","
                                            u"  \"image\": \"green-check-mark\", \"imagePlacement\": \"left\","
                                            u"  \"text\": [\"Signed by cert_cn\", \"current_dt\"]"
                                            u"}}");
    ok = ok && LvPdfU_SignPdfW(pdf, options, ascii16(argv[4]));
    if (!ok && !LvString_getStringUtf8(out)[0]) LvPdfU_getLastErrorTextW(pdf, out);
    if (ok) printf("signed %s\n", argv[4]);

    /* Verify: true when the signature matches the bytes it covers and the
     * CMS verifies; the findings say more, the signer's trust included. */
    if (ok) {
        ok = LvPdfU_LoadFileW(pdf, ascii16(argv[4])) && LvPdfU_getNumSignaturesW(pdf) == 1 &&
             LvPdfU_VerifySignatureW(pdf, 0, findings);
        if (ok) {
            LvJsonObjectU_putEmitCompactW(findings, 0);
            LvJsonObjectU_EmitW(findings, out);
            printf("verified:\n%s\n", LvString_getStringUtf8(out));
        } else {
            LvPdfU_getLastErrorTextW(pdf, out);
        }
    }
    if (!ok) fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    LvString_DisposeA(out);
    LvJsonObjectU_DisposeW(findings);
    LvJsonObjectU_DisposeW(options);
    LvCertU_DisposeW(cert);
    LvPdfU_DisposeW(pdf);
    return ok ? 0 : 1;
}
