/* A TCP connection through an SSH tunnel: the socket logs in to the SSH
 * server with a key, and its later connections run through the server.
 * usage: ssh_tunnel SSH_PORT SERVER_PORT LOGIN */
#include <lumvek/C_LvSocketU.h>
#include <lumvek/C_LvSshKeyU.h>
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvStringBuilderU.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    LvSocketU* sock = LvSocketU_CreateW();
    LvSshKeyU* key = LvSshKeyU_CreateW();
    LvStringBuilderU* keyText = LvStringBuilderU_CreateW();
    LvString* out = LvString_CreateA();
    if (!sock || !key || !keyText || !out) return 1;

    /* The login name arrives as UTF-8; the functions take UTF-16. */
    int ok = LvStringBuilderU_LoadFileW(keyText, u"client_key", u"utf-8") &&
             LvSshKeyU_FromOpenSshPrivateKeyW(key, LvStringBuilderU_getAsStringW(keyText));
    if (!ok) {
        LvSshKeyU_getLastErrorTextW(key, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    uint16_t login[64];
    size_t n = strlen(argv[3]);
    if (n >= 64) return 2;
    for (size_t i = 0; i <= n; ++i) login[i] = (unsigned char)argv[3][i]; /* an ASCII name */

    /* Every read gives up after 5 s of silence. */
    LvSocketU_putMaxReadIdleMsW(sock, 5000);
    ok = ok && LvSocketU_SshOpenTunnelW(sock, u"127.0.0.1", atoi(argv[1])) &&
         LvSocketU_SshAuthenticatePkW(sock, login, key) &&
         LvSocketU_ConnectW(sock, u"127.0.0.1", atoi(argv[2]), 0, 5000) &&
         LvSocketU_SendStringW(sock, u"GET /hello.txt HTTP/1.0\r\n\r\n");
    int found = 0;
    while (ok && !found && LvSocketU_ReceiveStringW(sock, out))
        if (strstr(LvString_getStringUtf8(out), "through the tunnel")) found = 1;
    if (ok) printf("page %s\n", found ? "received" : "missing");
    if (!ok) {
        LvSocketU_getLastErrorTextW(sock, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvSocketU_CloseW(sock, 1000);
    LvSocketU_SshCloseTunnelW(sock);
    LvString_DisposeA(out);
    LvStringBuilderU_DisposeW(keyText);
    LvSshKeyU_DisposeW(key);
    LvSocketU_DisposeW(sock);
    return ok && found ? 0 : 1;
}
