/* A TLS client that trusts a private CA: the CA's certificate is added to
 * the trusted roots, the system's roots are left out, and the server's
 * chain is verified. usage: tls_client PORT */
#include <lumvek/C_LvSocketU.h>
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvTrustedRootsU.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    LvTrustedRootsU* roots = LvTrustedRootsU_CreateW();
    LvSocketU* sock = LvSocketU_CreateW();
    LvString* out = LvString_CreateA();
    if (!roots || !sock || !out) return 1;

    LvTrustedRootsU_putTrustSystemCaRootsW(roots, 0);
    int ok = LvTrustedRootsU_LoadCaCertsPemW(roots, u"ca.pem") && LvTrustedRootsU_ActivateW(roots);
    if (!ok) {
        LvTrustedRootsU_getLastErrorTextW(roots, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }

    LvSocketU_putRequireSslCertVerifyW(sock, 1);
    ok = ok && LvSocketU_ConnectW(sock, u"localhost", atoi(argv[1]), 1, 5000);
    if (ok) {
        LvSocketU_getTlsVersionW(sock, out);
        printf("connected with %s\n", LvString_getStringUtf8(out));
        ok = LvSocketU_SendStringW(sock, u"GET / HTTP/1.0\r\n\r\n");
    }
    /* The -www server answers with a page and closes the connection. */
    int gotPage = 0;
    while (ok && LvSocketU_ReceiveStringW(sock, out))
        if (strstr(LvString_getStringUtf8(out), "HTTP/1.0 200")) gotPage = 1;
    if (ok) printf("page %s\n", gotPage ? "received" : "missing");
    if (!ok) {
        LvSocketU_getLastErrorTextW(sock, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvSocketU_CloseW(sock, 1000);
    LvString_DisposeA(out);
    LvSocketU_DisposeW(sock);
    LvTrustedRootsU_DisposeW(roots);
    return ok && gotPage ? 0 : 1;
}
