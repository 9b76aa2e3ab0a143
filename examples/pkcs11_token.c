/* A PKCS#11 token: the module loaded, its tokens described, a user login,
 * the token's certificate found, and a CMS signature made with the key that
 * stays on the token.
 * usage: pkcs11_token MODULE.so PIN DATA_FILE OUT.p7s */
#include <lumvek/C_LvCertU.h>
#include <lumvek/C_LvJsonObjectU.h>
#include <lumvek/C_LvPkcs11U.h>
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvZorar2U.h>

#include "utf16.h"

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    LvPkcs11U* token = LvPkcs11U_CreateW();
    LvJsonObjectU* slots = LvJsonObjectU_CreateW();
    LvCertU* cert = LvCertU_CreateW();
    LvZorar2U* crypt = LvZorar2U_CreateW();
    LvString* out = LvString_CreateA();
    if (!token || !slots || !cert || !crypt || !out) return 1;

    LvPkcs11U_putSharedLibPathW(token, ascii16(argv[1]));
    int ok = LvPkcs11U_InitializeW(token) && LvPkcs11U_DiscoverW(token, 1, slots);
    if (ok) {
        LvJsonObjectU_StringOfW(slots, u"slot[0].token.label", out);
        printf("token: %s\n", LvString_getStringUtf8(out));
    }
    /* Slot -1: the first that accepts a session; user type 1. */
    ok = ok && LvPkcs11U_OpenSessionW(token, -1, 0) && LvPkcs11U_LoginW(token, 1, ascii16(argv[2])) &&
         LvPkcs11U_FindAllCertsW(token) && LvPkcs11U_getNumCertsW(token) > 0 && LvPkcs11U_GetCertW(token, 0, cert);
    if (ok) {
        LvCertU_getSubjectCNW(cert, out);
        printf("certificate: %s, private key %s\n", LvString_getStringUtf8(out),
               LvCertU_HasPrivateKeyW(cert) ? "on the token" : "missing");
    } else {
        LvPkcs11U_getLastErrorTextW(token, out);
    }
    /* The certificate signs through the token's session. */
    if (ok) {
        ok = LvZorar2U_SetSigningCertW(crypt, cert) && LvZorar2U_CreateP7SW(crypt, ascii16(argv[3]), ascii16(argv[4]));
        if (ok) printf("signed %s\n", argv[4]);
        else LvZorar2U_getLastErrorTextW(crypt, out);
    }
    if (!ok) fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    LvPkcs11U_LogoutW(token);
    LvPkcs11U_CloseSessionW(token);
    LvString_DisposeA(out);
    LvZorar2U_DisposeW(crypt);
    LvCertU_DisposeW(cert);
    LvJsonObjectU_DisposeW(slots);
    LvPkcs11U_DisposeW(token);
    return ok ? 0 : 1;
}
