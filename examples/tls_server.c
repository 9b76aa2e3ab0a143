/* A TLS server: a certificate with its key from a PFX, one connection
 * accepted, a line read and answered. usage: tls_server PORT */
#include <lumvek/C_LvCertU.h>
#include <lumvek/C_LvSocketU.h>
#include <lumvek/C_LvString.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    LvCertU* cert = LvCertU_CreateW();
    LvSocketU* listener = LvSocketU_CreateW();
    LvString* out = LvString_CreateA();
    if (!cert || !listener || !out) return 1;

    int ok = LvCertU_LoadPfxFileW(cert, u"server.pfx", u"pfx-secret") && LvSocketU_InitSslServerW(listener, cert) &&
             LvSocketU_BindAndListenW(listener, atoi(argv[1]), 4);
    /* The accepted connection is a new socket object: the caller's to dispose. */
    LvSocketU* conn = ok ? LvSocketU_AcceptNextConnectionW(listener, 10000) : NULL;
    ok = conn && LvSocketU_ReceiveToCRLFW(conn, out);
    if (ok) {
        printf("received %s", LvString_getStringUtf8(out));
        ok = LvSocketU_SendStringW(conn, u"pong\r\n");
        LvSocketU_getTlsVersionW(conn, out);
        printf("over %s\n", LvString_getStringUtf8(out));
    }
    if (!ok) {
        LvSocketU_getLastErrorTextW(conn ? conn : listener, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    if (conn) LvSocketU_CloseW(conn, 1000);
    LvSocketU_DisposeW(conn);
    LvString_DisposeA(out);
    LvSocketU_DisposeW(listener);
    LvCertU_DisposeW(cert);
    return ok ? 0 : 1;
}
