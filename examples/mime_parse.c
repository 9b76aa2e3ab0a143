/* Parses a multipart message: header fields, the parts and their decoded
 * bodies (each part the caller's to dispose). */
#include <lumvek/C_LvMimeU.h>
#include <lumvek/C_LvString.h>
#include <stdio.h>

/* Loads message.eml from the working directory, prints its subject and part count, then walks the
   parts by index until one fails. The flag ok gates each stage and sets the exit code. */
int main(void) {
    LvMimeU* mime = LvMimeU_CreateW();
    LvString* out = LvString_CreateA();
    if (!mime || !out) return 1;

    int ok = LvMimeU_LoadMimeFileW(mime, u"message.eml");
    if (ok) {
        LvMimeU_GetHeaderFieldW(mime, u"Subject", out);
        printf("subject %s\n", LvString_getStringUtf8(out));
        printf("parts %d\n", LvMimeU_getNumPartsW(mime));
    }
    for (int i = 0; ok && i < LvMimeU_getNumPartsW(mime); ++i) {
        LvMimeU* part = LvMimeU_GetPartW(mime, i);
        ok = part != NULL;
        if (ok) {
            /* The type is printed before the body is decoded, because both go through out. */
            LvMimeU_getContentTypeW(part, out);
            printf("part %d %s", i, LvString_getStringUtf8(out));
            ok = LvMimeU_GetBodyDecodedW(part, out);
            if (ok) printf(" %s\n", LvString_getStringUtf8(out));
        }
        /* Reached on each pass, even after a failed decode, since ok is tested only afterwards. */
        LvMimeU_DisposeW(part);
    }
    if (!ok) {
        LvMimeU_getLastErrorTextW(mime, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvString_DisposeA(out);
    LvMimeU_DisposeW(mime);
    return ok ? 0 : 1;
}
