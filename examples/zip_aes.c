/* Zip archives: a directory tree packed with AES-256 encryption, and an
 * archive made by another program opened, its password checked and its
 * files extracted. usage: zip_aes SOURCE_DIR NEW_ZIP OTHER_ZIP OUT_DIR */
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvZipU.h>

#include "utf16.h"

static int failed(LvZipU* zip, const char* what) {
    LvString* log = LvString_CreateA();
    LvZipU_getLastErrorTextW(zip, log);
    fprintf(stderr, "%s failed:\n%s\n", what, LvString_getStringUtf8(log));
    LvString_DisposeA(log);
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 5) return 2;
    LvZipU* zip = LvZipU_CreateW();
    if (!zip) return 1;

    /* Create: names are stored relative to AppendFromDir; nothing is read
     * or written until WriteZip. Encryption 4 is WinZip's AES. */
    int ok = LvZipU_NewZipW(zip, ascii16(argv[2])) || failed(zip, "NewZip");
    if (ok) {
        LvZipU_putAppendFromDirW(zip, ascii16(argv[1]));
        LvZipU_putEncryptionW(zip, 4);
        LvZipU_putEncryptKeyLengthW(zip, 256);
        LvZipU_putEncryptPasswordW(zip, u"example-secret");
        ok = LvZipU_AppendFilesW(zip, u"*", 1) || failed(zip, "AppendFiles");
    }
    ok = ok && (LvZipU_WriteZipAndCloseW(zip) || failed(zip, "WriteZipAndClose"));
    if (ok) printf("created %s\n", argv[2]);

    /* Extract: a wrong password is found before anything is written. */
    ok = ok && (LvZipU_OpenZipW(zip, ascii16(argv[3])) || failed(zip, "OpenZip"));
    if (ok) {
        LvZipU_putDecryptPasswordW(zip, u"not-the-password");
        printf("wrong password %s\n", LvZipU_VerifyPasswordW(zip) ? "accepted" : "refused");
        LvZipU_putDecryptPasswordW(zip, u"example-secret");
        ok = LvZipU_VerifyPasswordW(zip) || failed(zip, "VerifyPassword");
    }
    if (ok) {
        int count = LvZipU_UnzipW(zip, ascii16(argv[4]));
        ok = count >= 0 || failed(zip, "Unzip");
        if (ok) printf("extracted %d files\n", count);
    }
    LvZipU_CloseZipW(zip);
    LvZipU_DisposeW(zip);
    return ok ? 0 : 1;
}
