/* POP3 over TLS: the mailbox's count and UIDLs, one message fetched by its
 * UIDL, and that message deleted, which the server commits at QUIT.
 * usage: pop3_fetch PORT */
#include <lumvek/C_LvDureVozU.h>
#include <lumvek/C_LvEmailU.h>
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvStringArrayU.h>
#include <lumvek/C_LvTrustedRootsU.h>
#include <stdlib.h>

#include "utf16.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    LvTrustedRootsU* roots = LvTrustedRootsU_CreateW();
    LvDureVozU* mailman = LvDureVozU_CreateW();
    LvString* out = LvString_CreateA();
    if (!roots || !mailman || !out) return 1;
    /* The server's certificate is from a private CA. */
    LvTrustedRootsU_putTrustSystemCaRootsW(roots, 0);
    int ok = LvTrustedRootsU_LoadCaCertsPemW(roots, u"ca.pem") && LvTrustedRootsU_ActivateW(roots);

    LvDureVozU_putMailHostW(mailman, u"127.0.0.1");
    LvDureVozU_putMailPortW(mailman, atoi(argv[1]));
    LvDureVozU_putPopSslW(mailman, 1);
    LvDureVozU_putPopUsernameW(mailman, u"mbx");
    LvDureVozU_putPopPasswordW(mailman, u"mbxpass");

    /* Each call opens the session when none is open. */
    const int count = ok ? LvDureVozU_GetMailboxCountW(mailman) : -1;
    ok = count >= 0;
    if (ok) printf("messages: %d\n", count);
    LvStringArrayU* uidls = ok ? LvDureVozU_GetUidlsW(mailman) : NULL;
    ok = uidls && LvStringArrayU_getCountW(uidls) == count;
    LvEmailU* email = NULL;
    if (ok) {
        /* A UIDL names a message across sessions; a number only within one. */
        LvStringArrayU_GetStringW(uidls, 1, out);
        printf("uidl of the second: %s\n", LvString_getStringUtf8(out));
        email = LvDureVozU_FetchEmailW(mailman, ascii16(LvString_getStringUtf8(out)));
        ok = email != NULL;
    }
    if (ok) {
        LvEmailU_getSubjectW(email, out);
        printf("subject: %s\n", LvString_getStringUtf8(out));
        LvStringArrayU_GetStringW(uidls, 1, out);
        ok = LvDureVozU_DeleteByUidlW(mailman, ascii16(LvString_getStringUtf8(out))) &&
             LvDureVozU_Pop3EndSessionW(mailman);
        if (ok) printf("deleted\n");
    }
    if (!ok) {
        LvDureVozU_getLastErrorTextW(mailman, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvEmailU_DisposeW(email);
    LvStringArrayU_DisposeW(uidls);
    LvString_DisposeA(out);
    LvDureVozU_DisposeW(mailman);
    LvTrustedRootsU_DisposeW(roots);
    return ok ? 0 : 1;
}
