/* XML signatures: a document signed in place (enveloped, RSA-SHA256, the
 * signer's certificate in KeyInfo), and a document that another program
 * signed verified with the public key the application expects, before and
 * after a change to its content.
 * usage: xml_signature DOC.xml SIGNER.key SIGNER.pem OUT.xml THEIRS.xml THEIR_KEY.pem CHANGED.xml */
#include <lumvek/C_LvCertU.h>
#include <lumvek/C_LvPrivateKeyU.h>
#include <lumvek/C_LvPublicKeyU.h>
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvXmlDSigGenU.h>
#include <lumvek/C_LvXmlDSigU.h>

#include "utf16.h"

/* Verifies every signature of the document with the given key. */
static int verified(LvXmlDSigU* dsig, const char* path, LvPublicKeyU* key, LvString* log) {
    if (!LvXmlDSigU_LoadSignatureW(dsig, file16(path)) || LvXmlDSigU_getNumSignaturesW(dsig) < 1) {
        LvXmlDSigU_getLastErrorTextW(dsig, log);
        return 0;
    }
    for (int i = 0; i < LvXmlDSigU_getNumSignaturesW(dsig); ++i) {
        LvXmlDSigU_putSelectorW(dsig, i);
        /* Without an application key the key in KeyInfo is used, which
         * proves only that the document is unchanged, not who signed it. */
        if (!LvXmlDSigU_SetPublicKeyW(dsig, key) || !LvXmlDSigU_VerifySignatureW(dsig, 1)) {
            LvXmlDSigU_getLastErrorTextW(dsig, log);
            return 0;
        }
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc != 8) return 2;
    LvXmlDSigGenU* gen = LvXmlDSigGenU_CreateW();
    LvXmlDSigU* dsig = LvXmlDSigU_CreateW();
    LvPrivateKeyU* key = LvPrivateKeyU_CreateW();
    LvPublicKeyU* theirKey = LvPublicKeyU_CreateW();
    LvCertU* cert = LvCertU_CreateW();
    LvString* out = LvString_CreateA();
    if (!gen || !dsig || !key || !theirKey || !cert || !out) return 1;

    /* Sign: the signature goes inside the root element and covers the
     * whole document (the "" reference). */
    LvXmlDSigGenU_putSigLocationW(gen, u"order");
    LvXmlDSigGenU_putKeyInfoTypeW(gen, u"X509Data");
    int ok = LvPrivateKeyU_LoadPemW(key, file16(argv[2])) && LvCertU_LoadFromFileW(cert, ascii16(argv[3])) &&
             LvXmlDSigGenU_SetPrivateKeyW(gen, key) && LvXmlDSigGenU_SetX509CertW(gen, cert, 0) &&
             LvXmlDSigGenU_AddSameDocRefW(gen, u"", u"sha256", u"EXCL_C14N", u"", u"") &&
             LvXmlDSigGenU_CreateXmlDSigW(gen, file16(argv[1]), out);
    if (!ok) {
        LvXmlDSigGenU_getLastErrorTextW(gen, out);
        fprintf(stderr, "signing failed:\n%s\n", LvString_getStringUtf8(out));
    } else {
        FILE* f = fopen(argv[4], "wb");
        ok = f && fputs(LvString_getStringUtf8(out), f) >= 0;
        if (f) fclose(f);
        printf("signed %s\n", argv[4]);
    }

    /* Verify theirs, then the copy whose content was changed. */
    if (ok) {
        ok = LvPublicKeyU_LoadFromStringW(theirKey, file16(argv[6]));
        if (ok && verified(dsig, argv[5], theirKey, out))
            printf("their signature verified\n");
        else
            ok = 0, fprintf(stderr, "verifying failed:\n%s\n", LvString_getStringUtf8(out));
        printf("changed document %s\n", ok && verified(dsig, argv[7], theirKey, out) ? "accepted" : "refused");
    }
    LvString_DisposeA(out);
    LvCertU_DisposeW(cert);
    LvPublicKeyU_DisposeW(theirKey);
    LvPrivateKeyU_DisposeW(key);
    LvXmlDSigU_DisposeW(dsig);
    LvXmlDSigGenU_DisposeW(gen);
    return ok ? 0 : 1;
}
