/* Hashes a file and encodes text: the hash and encoding names are plain
 * strings, and "hex" gives upper-case digits. */
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvZorar2U.h>
#include <stdio.h>

int main(void) {
    LvZorar2U* crypt = LvZorar2U_CreateW();
    LvString* out = LvString_CreateA();
    if (!crypt || !out) return 1;

    LvZorar2U_putHashAlgorithmW(crypt, u"sha256");
    LvZorar2U_putEncodingModeW(crypt, u"hex");
    int ok = LvZorar2U_HashFileENCW(crypt, u"input.txt", out);
    if (ok) printf("sha256 %s\n", LvString_getStringUtf8(out));

    ok = ok && LvZorar2U_EncodeStringW(crypt, u"Grüße, world", u"utf-8", u"base64", out);
    if (ok) printf("base64 %s\n", LvString_getStringUtf8(out));

    if (!ok) {
        LvZorar2U_getLastErrorTextW(crypt, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvString_DisposeA(out);
    LvZorar2U_DisposeW(crypt);
    return ok ? 0 : 1;
}
