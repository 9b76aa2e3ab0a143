/* SFTP and SCP over one key login each: the server's host key checked
 * against the one expected, an upload, a download resumed from a partial
 * file, a directory listing, and a file sent and fetched by scp.
 * usage: sftp_scp PORT USER EXPECTED_HOST_KEY_FINGERPRINT */
#include <lumvek/C_LvSFtpDirU.h>
#include <lumvek/C_LvSFtpFileU.h>
#include <lumvek/C_LvSFtpU.h>
#include <lumvek/C_LvScpU.h>
#include <lumvek/C_LvSshKeyU.h>
#include <lumvek/C_LvSshU.h>
#include <lumvek/C_LvString.h>
#include <stdlib.h>
#include <string.h>

#include "utf16.h"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const int port = atoi(argv[1]);
    LvSshKeyU* key = LvSshKeyU_CreateW();
    LvSFtpU* sftp = LvSFtpU_CreateW();
    LvSshU* ssh = LvSshU_CreateW();
    LvScpU* scp = LvScpU_CreateW();
    LvString* out = LvString_CreateA();
    if (!key || !sftp || !ssh || !scp || !out) return 1;
    int ok = LvSshKeyU_FromOpenSshPrivateKeyW(key, file16("client_key"));
    if (!ok) LvSshKeyU_getLastErrorTextW(key, out);

    /* The transport checks the server's signature, not who the server is:
     * compare its key with the one expected before logging in. */
    if (ok) {
        ok = LvSFtpU_ConnectW(sftp, u"127.0.0.1", port) &&
             LvSFtpU_GetHostKeyFPW(sftp, u"sha256", 0, 1, out) && strcmp(LvString_getStringUtf8(out), argv[3]) == 0;
        printf("host key %s (%s)\n", ok ? "as expected" : "unexpected", LvString_getStringUtf8(out));
        ok = ok && LvSFtpU_AuthenticatePkW(sftp, ascii16(argv[2]), key) && LvSFtpU_InitializeSftpW(sftp);
        ok = ok && LvSFtpU_UploadFileByNameW(sftp, fmt16("%s/up.bin", getenv("PWD")), u"local.bin");
        if (ok) printf("uploaded\n");
        /* partial.bin holds the start of remote.bin; only the rest comes. */
        ok = ok && LvSFtpU_ResumeDownloadFileByNameW(sftp, fmt16("%s/remote.bin", getenv("PWD")), u"partial.bin");
        if (ok) printf("resumed\n");
    }
    LvString* handle = LvString_CreateA();
    if (ok) ok = LvSFtpU_OpenDirW(sftp, fmt16("%s/listed", getenv("PWD")), handle);
    if (ok) {
        LvSFtpDirU* dir = LvSFtpU_ReadDirW(sftp, ascii16(LvString_getStringUtf8(handle)));
        ok = dir != NULL;
        for (int i = 0; ok && i < LvSFtpDirU_getNumFilesAndDirsW(dir); ++i) {
            LvSFtpFileU* entry = LvSFtpDirU_GetFileObjectW(dir, i);
            if (!entry) continue;
            LvSFtpFileU_getFilenameW(entry, out);
            if (!LvSFtpFileU_getIsDirectoryW(entry))
                printf("listed %s %lld\n", LvString_getStringUtf8(out), (long long)LvSFtpFileU_getSize64W(entry));
            LvSFtpFileU_DisposeW(entry);
        }
        LvSFtpDirU_DisposeW(dir);
        LvSFtpU_CloseHandleW(sftp, ascii16(LvString_getStringUtf8(handle)));
    }
    if (!ok) LvSFtpU_getLastErrorTextW(sftp, out);
    LvSFtpU_DisconnectW(sftp);

    /* SCP runs the server's scp program over an SSH component's login. */
    if (ok) {
        ok = LvSshU_ConnectW(ssh, u"127.0.0.1", port) && LvSshU_GetHostKeyFPW(ssh, u"sha256", 0, 1, out) &&
             strcmp(LvString_getStringUtf8(out), argv[3]) == 0 && LvSshU_AuthenticatePkW(ssh, ascii16(argv[2]), key) &&
             LvScpU_UseSshW(scp, ssh) &&
             LvScpU_UploadStringW(scp, fmt16("%s/by_scp.txt", getenv("PWD")), u"sent by scp\n", u"utf-8") &&
             LvScpU_DownloadStringW(scp, fmt16("%s/served.txt", getenv("PWD")), u"utf-8", out);
        if (ok) printf("scp fetched: %s", LvString_getStringUtf8(out));
        else LvScpU_getLastErrorTextW(scp, out);
    }
    if (!ok) fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    LvSshU_DisconnectW(ssh);
    LvString_DisposeA(handle);
    LvString_DisposeA(out);
    LvScpU_DisposeW(scp);
    LvSshU_DisposeW(ssh);
    LvSFtpU_DisposeW(sftp);
    LvSshKeyU_DisposeW(key);
    return ok ? 0 : 1;
}
