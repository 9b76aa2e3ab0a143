/* Opens a PFX file: its certificates, and the private key that goes with
 * the first one. Each object a call returns is the caller's to dispose. */
#include <lumvek/C_LvCertU.h>
#include <lumvek/C_LvPfxU.h>
#include <lumvek/C_LvPrivateKeyU.h>
#include <lumvek/C_LvString.h>
#include <stdio.h>

int main(void) {
    LvPfxU* pfx = LvPfxU_CreateW();
    LvString* out = LvString_CreateA();
    if (!pfx || !out) return 1;

    int ok = LvPfxU_LoadPfxFileW(pfx, u"signer.pfx", u"pfx-secret");
    if (!ok) {
        LvPfxU_getLastErrorTextW(pfx, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    if (ok) printf("certificates %d, keys %d\n", LvPfxU_getNumCertsW(pfx), LvPfxU_getNumPrivateKeysW(pfx));

    LvCertU* cert = ok ? LvPfxU_GetCertW(pfx, 0) : NULL;
    if (cert) {
        LvCertU_getSubjectCNW(cert, out);
        printf("subject %s\n", LvString_getStringUtf8(out));
        LvCertU_getSerialNumberW(cert, out);
        printf("serial %s\n", LvString_getStringUtf8(out));
        printf("has key %d\n", LvCertU_HasPrivateKeyW(cert));
    }
    LvPrivateKeyU* key = cert ? LvCertU_ExportPrivateKeyW(cert) : NULL;
    if (key) {
        LvPrivateKeyU_getKeyTypeW(key, out);
        printf("key %s %d\n", LvString_getStringUtf8(out), LvPrivateKeyU_getBitLengthW(key));
    }
    ok = ok && cert && key;

    LvPrivateKeyU_DisposeW(key);
    LvCertU_DisposeW(cert);
    LvString_DisposeA(out);
    LvPfxU_DisposeW(pfx);
    return ok ? 0 : 1;
}
