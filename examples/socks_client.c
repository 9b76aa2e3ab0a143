/* A TCP connection through a SOCKS5 proxy, then an HTTP request over it.
 * usage: socks_client PROXY_PORT SERVER_PORT */
#include <lumvek/C_LvSocketU.h>
#include <lumvek/C_LvString.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    LvSocketU* sock = LvSocketU_CreateW();
    LvString* out = LvString_CreateA();
    if (!sock || !out) return 1;

    LvSocketU_putSocksVersionW(sock, 5);
    LvSocketU_putSocksHostnameW(sock, u"127.0.0.1");
    LvSocketU_putSocksPortW(sock, atoi(argv[1]));
    int ok = LvSocketU_ConnectW(sock, u"127.0.0.1", atoi(argv[2]), 0, 5000) &&
             LvSocketU_SendStringW(sock, u"GET /hello.txt HTTP/1.0\r\n\r\n");
    /* The answer may come in pieces that split the text looked for. */
    char page[4096] = "";
    size_t used = 0;
    while (ok && LvSocketU_ReceiveStringW(sock, out)) {
        const char* piece = LvString_getStringUtf8(out);
        const size_t n = strlen(piece);
        if (used + n >= sizeof page) break;
        memcpy(page + used, piece, n + 1);
        used += n;
    }
    const int found = strstr(page, "through the proxy") != NULL;
    if (ok) printf("page %s\n", found ? "received" : "missing");
    if (!ok) {
        LvSocketU_getLastErrorTextW(sock, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvSocketU_CloseW(sock, 1000);
    LvString_DisposeA(out);
    LvSocketU_DisposeW(sock);
    return ok && found ? 0 : 1;
}
