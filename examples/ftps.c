/* FTP with TLS (AUTH TLS after the greeting, data connections encrypted
 * too): an upload, a download resumed from a partial file, and a listing.
 * usage: ftps PORT */
#include <lumvek/C_LvFtp2U.h>
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvTrustedRootsU.h>
#include <stdlib.h>

#include "utf16.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    LvTrustedRootsU* roots = LvTrustedRootsU_CreateW();
    LvFtp2U* ftp = LvFtp2U_CreateW();
    LvString* out = LvString_CreateA();
    if (!roots || !ftp || !out) return 1;
    LvTrustedRootsU_putTrustSystemCaRootsW(roots, 0);
    int ok = LvTrustedRootsU_LoadCaCertsPemW(roots, u"ca.pem") && LvTrustedRootsU_ActivateW(roots);

    LvFtp2U_putHostnameW(ftp, u"127.0.0.1");
    LvFtp2U_putPortW(ftp, atoi(argv[1]));
    LvFtp2U_putUsernameW(ftp, u"example");
    LvFtp2U_putPasswordW(ftp, u"ftp-secret");
    LvFtp2U_putAuthTlsW(ftp, 1);
    LvFtp2U_putPassiveW(ftp, 1);
    ok = ok && LvFtp2U_ConnectW(ftp);
    ok = ok && LvFtp2U_PutFileW(ftp, u"upload.bin", u"uploaded.bin");
    if (ok) printf("uploaded\n");
    /* RestartNext: the next transfer starts where the local file ends. */
    if (ok) {
        LvFtp2U_putRestartNextW(ftp, 1);
        ok = LvFtp2U_GetFileW(ftp, u"big.bin", u"partial.bin");
        if (ok) printf("resumed\n");
    }
    const int count = ok ? LvFtp2U_GetDirCountW(ftp) : -1;
    ok = ok && count >= 0;
    for (int i = 0; i < count; ++i) {
        if (LvFtp2U_GetIsDirectoryW(ftp, i) || !LvFtp2U_GetFilenameW(ftp, i, out)) continue;
        printf("listed %s %lld\n", LvString_getStringUtf8(out), (long long)LvFtp2U_GetSize64W(ftp, i));
    }
    if (!ok) {
        LvFtp2U_getLastErrorTextW(ftp, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvFtp2U_DisconnectW(ftp);
    LvString_DisposeA(out);
    LvFtp2U_DisposeW(ftp);
    LvTrustedRootsU_DisposeW(roots);
    return ok ? 0 : 1;
}
