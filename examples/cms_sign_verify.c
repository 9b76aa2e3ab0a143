/* CMS: a detached signature over a file with the PFX's key and its
 * verification, then the file enveloped for the certificate and opened
 * with the key. */
#include <lumvek/C_LvCertU.h>
#include <lumvek/C_LvPrivateKeyU.h>
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvZorar2U.h>
#include <stdio.h>

/* Uses one PFX for both halves: its certificate signs and receives the envelope, and its private
   key opens it. Each step runs only if the ones before it succeeded, with ok carrying the result
   through to the exit code, and the handles are disposed at the end on success and failure alike. */
int main(void) {
    LvZorar2U* crypt = LvZorar2U_CreateW();
    LvCertU* cert = LvCertU_CreateW();
    LvString* out = LvString_CreateA();
    if (!crypt || !cert || !out) return 1;

    int ok = LvCertU_LoadPfxFileW(cert, u"signer.pfx", u"pfx-secret");
    /* The key becomes a handle of its own because SetDecryptCert2 takes certificate and key
       separately; it stays NULL if the PFX did not load. */
    LvPrivateKeyU* key = ok ? LvCertU_ExportPrivateKeyW(cert) : NULL;
    ok = ok && key;
    if (!ok) {
        LvCertU_getLastErrorTextW(cert, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }

    if (ok) {
        ok = LvZorar2U_SetSigningCertW(crypt, cert) && LvZorar2U_CreateP7SW(crypt, u"input.txt", u"input.p7s") &&
             LvZorar2U_VerifyP7SW(crypt, u"input.txt", u"input.p7s");
        if (ok) printf("signed and verified\n");
    }
    if (ok) {
        /* Switches the encrypt and decrypt calls below to certificates instead of a shared secret
           key. */
        LvZorar2U_putCryptAlgorithmW(crypt, u"pki");
        ok = LvZorar2U_SetEncryptCertW(crypt, cert) && LvZorar2U_LvEncryptFileW(crypt, u"input.txt", u"input.p7m") &&
             LvZorar2U_SetDecryptCert2W(crypt, cert, key) &&
             LvZorar2U_LvDecryptFileW(crypt, u"input.p7m", u"opened.txt");
        if (ok) printf("enveloped and opened\n");
    }
    if (!ok) {
        LvZorar2U_getLastErrorTextW(crypt, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvPrivateKeyU_DisposeW(key);
    LvString_DisposeA(out);
    LvCertU_DisposeW(cert);
    LvZorar2U_DisposeW(crypt);
    return ok ? 0 : 1;
}
