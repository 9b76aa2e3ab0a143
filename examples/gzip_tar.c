/* Compresses a file with gzip and packs a directory into a .tar.gz. */
#include <lumvek/C_LvGzipU.h>
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvTarU.h>
#include <stdio.h>

/* Runs two independent jobs in sequence, the tar one only if the gzip one succeeded, and turns the
   combined result into the exit code. */
int main(void) {
    LvGzipU* gzip = LvGzipU_CreateW();
    LvTarU* tar = LvTarU_CreateW();
    LvString* out = LvString_CreateA();
    if (!gzip || !tar || !out) return 1;

    int ok = LvGzipU_CompressFileW(gzip, u"input.txt", u"input.txt.gz");
    if (!ok) {
        LvGzipU_getLastErrorTextW(gzip, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    /* AddDirRoot only names the directory to pack, so it must come before the call that writes the
       archive. */
    ok = ok && LvTarU_AddDirRootW(tar, u"tree") && LvTarU_WriteTarGzW(tar, u"tree.tar.gz");
    if (!ok) {
        LvTarU_getLastErrorTextW(tar, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvString_DisposeA(out);
    LvTarU_DisposeW(tar);
    LvGzipU_DisposeW(gzip);
    return ok ? 0 : 1;
}
