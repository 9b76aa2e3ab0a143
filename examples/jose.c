/* JOSE: a JWT signed with an EC key (ES256), text encrypted to an RSA
 * public key as a JWE (RSA-OAEP-256 with A256GCM), and a JWT that another
 * program signed checked with its RSA public key.
 * usage: jose EC_KEY.pem RSA_PUBLIC.pem THEIR_TOKEN_FILE */
#include <lumvek/C_LvJsonObjectU.h>
#include <lumvek/C_LvJweU.h>
#include <lumvek/C_LvJwtU.h>
#include <lumvek/C_LvPrivateKeyU.h>
#include <lumvek/C_LvPublicKeyU.h>
#include <lumvek/C_LvString.h>

#include "utf16.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    LvJwtU* jwt = LvJwtU_CreateW();
    LvPrivateKeyU* ecKey = LvPrivateKeyU_CreateW();
    LvPublicKeyU* rsaPub = LvPublicKeyU_CreateW();
    LvJweU* jwe = LvJweU_CreateW();
    LvJsonObjectU* header = LvJsonObjectU_CreateW();
    LvString* out = LvString_CreateA();
    if (!jwt || !ecKey || !rsaPub || !jwe || !header || !out) return 1;
    int ok = 1;

    /* Sign: the header names the algorithm, which must fit the key. */
    if (!LvPrivateKeyU_LoadPemW(ecKey, file16(argv[1]))) {
        LvPrivateKeyU_getLastErrorTextW(ecKey, out);
        ok = 0;
    } else if (LvJwtU_CreateJwtPkW(jwt, u"{\"alg\":\"ES256\",\"typ\":\"JWT\"}",
                                   u"{\"iss\":\"example\",\"sub\":\"guide\",\"n\":42}", ecKey, out)) {
        printf("jwt: %s\n", LvString_getStringUtf8(out));
    } else {
        LvJwtU_getLastErrorTextW(jwt, out);
        ok = 0;
    }

    /* Encrypt: the protected header says how, the recipient's key what. */
    if (ok) {
        ok = LvPublicKeyU_LoadFromStringW(rsaPub, file16(argv[2]));
        if (!ok) LvPublicKeyU_getLastErrorTextW(rsaPub, out);
    }
    if (ok) {
        ok = LvJsonObjectU_LoadW(header, u"{\"alg\":\"RSA-OAEP-256\",\"enc\":\"A256GCM\"}") &&
             LvJweU_SetProtectedHeaderW(jwe, header) && LvJweU_SetPublicKeyW(jwe, 0, rsaPub) &&
             LvJweU_EncryptW(jwe, u"meet at noon", u"utf-8", out);
        if (ok)
            printf("jwe: %s\n", LvString_getStringUtf8(out));
        else
            LvJweU_getLastErrorTextW(jwe, out);
    }

    /* Verify theirs, then the same token with one character of its
     * signature changed. */
    if (ok) {
        const uint16_t* theirs = file16(argv[3]);
        ok = LvJwtU_VerifyJwtPkW(jwt, theirs, rsaPub);
        if (ok) {
            LvJwtU_GetPayloadW(jwt, theirs, out);
            printf("their claims: %s\n", LvString_getStringUtf8(out));
            uint16_t forged[kText16Max];
            size_t n = 0;
            for (; theirs[n] && n < kText16Max - 1; ++n) forged[n] = theirs[n];
            forged[n] = 0;
            forged[n - 2] = forged[n - 2] == 'A' ? 'B' : 'A';
            printf("forged token %s\n", LvJwtU_VerifyJwtPkW(jwt, forged, rsaPub) ? "accepted" : "refused");
        } else {
            LvJwtU_getLastErrorTextW(jwt, out);
        }
    }
    if (!ok) fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    LvString_DisposeA(out);
    LvJsonObjectU_DisposeW(header);
    LvJweU_DisposeW(jwe);
    LvPublicKeyU_DisposeW(rsaPub);
    LvPrivateKeyU_DisposeW(ecKey);
    LvJwtU_DisposeW(jwt);
    return ok ? 0 : 1;
}
