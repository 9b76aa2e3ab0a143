/* S/MIME: a message signed with the PFX's key and one enveloped for its
 * certificate, each saved for another program to check; then a message
 * that program signed and enveloped is verified and opened here. */
#include <lumvek/C_LvCertU.h>
#include <lumvek/C_LvMimeU.h>
#include <lumvek/C_LvString.h>
#include <stdio.h>

/* Makes a text message, lets make() wrap it and saves it to file. */
static int writeMessage(LvCertU* cert, int (*make)(LvMimeU*, LvCertU*), const uint16_t* file, LvString* out) {
    LvMimeU* mime = LvMimeU_CreateW();
    if (!mime) return 0;
    int ok = LvMimeU_SetBodyFromPlainTextW(mime, u"Meet at noon.\r\n") && make(mime, cert) &&
             LvMimeU_SaveMimeW(mime, file);
    if (!ok) {
        LvMimeU_getLastErrorTextW(mime, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvMimeU_DisposeW(mime);
    return ok;
}

static int sign(LvMimeU* mime, LvCertU* cert) { return LvMimeU_ConvertToSignedW(mime, cert); }
static int envelope(LvMimeU* mime, LvCertU* cert) { return LvMimeU_EncryptW(mime, cert); }

/* Loads a message from file, checks its signature or opens its envelope,
 * and prints its text. */
static int readMessage(LvCertU* cert, const uint16_t* file, LvString* out) {
    LvMimeU* mime = LvMimeU_CreateW();
    if (!mime) return 0;
    int ok = LvMimeU_LoadMimeFileW(mime, file);
    if (ok && LvMimeU_IsEncryptedW(mime)) ok = LvMimeU_DecryptUsingCertW(mime, cert);
    if (ok && LvMimeU_IsSignedW(mime)) ok = LvMimeU_VerifyW(mime);
    if (ok) ok = LvMimeU_GetBodyDecodedW(mime, out);
    if (ok) {
        printf("read %s", LvString_getStringUtf8(out));
    } else {
        LvMimeU_getLastErrorTextW(mime, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvMimeU_DisposeW(mime);
    return ok;
}

int main(int argc, char** argv) {
    LvCertU* cert = LvCertU_CreateW();
    LvString* out = LvString_CreateA();
    if (!cert || !out) return 1;
    int ok = LvCertU_LoadPfxFileW(cert, u"signer.pfx", u"pfx-secret");
    if (!ok) {
        LvCertU_getLastErrorTextW(cert, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    if (ok && argc > 1) {
        /* The second run reads what the other program made. */
        (void)argv;
        ok = readMessage(cert, u"signed-by-openssl.eml", out) && readMessage(cert, u"sealed-by-openssl.eml", out);
    } else if (ok) {
        ok = writeMessage(cert, sign, u"signed.eml", out) && writeMessage(cert, envelope, u"sealed.eml", out);
    }
    LvString_DisposeA(out);
    LvCertU_DisposeW(cert);
    return ok ? 0 : 1;
}
