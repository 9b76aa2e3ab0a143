/* IMAP over TLS: a mailbox selected, a search by subject, the matches
 * fetched as emails, and one message flagged.
 * usage: imap_search PORT */
#include <lumvek/C_LvEmailBundleU.h>
#include <lumvek/C_LvEmailU.h>
#include <lumvek/C_LvImapU.h>
#include <lumvek/C_LvMessageSetU.h>
#include <lumvek/C_LvString.h>
#include <lumvek/C_LvTrustedRootsU.h>
#include <stdlib.h>

#include "utf16.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    LvTrustedRootsU* roots = LvTrustedRootsU_CreateW();
    LvImapU* imap = LvImapU_CreateW();
    LvString* out = LvString_CreateA();
    if (!roots || !imap || !out) return 1;
    LvTrustedRootsU_putTrustSystemCaRootsW(roots, 0);
    int ok = LvTrustedRootsU_LoadCaCertsPemW(roots, u"ca.pem") && LvTrustedRootsU_ActivateW(roots);

    LvImapU_putPortW(imap, atoi(argv[1]));
    LvImapU_putSslW(imap, 1);
    ok = ok && LvImapU_ConnectW(imap, u"127.0.0.1") && LvImapU_LoginW(imap, u"mbx", u"mbxpass") &&
         LvImapU_SelectMailboxW(imap, u"INBOX");

    /* Criteria are IMAP's own (RFC 3501 SEARCH); 1 asks for UIDs. */
    LvMessageSetU* found = ok ? LvImapU_SearchW(imap, u"SUBJECT \"invoice\"", 1) : NULL;
    ok = found != NULL;
    LvEmailBundleU* emails = NULL;
    if (ok) {
        printf("found: %d\n", LvMessageSetU_getCountW(found));
        emails = LvImapU_FetchBundleW(imap, found);
        ok = emails != NULL;
    }
    for (int i = 0; ok && i < LvEmailBundleU_getMessageCountW(emails); ++i) {
        LvEmailU* email = LvEmailBundleU_GetEmailW(emails, i);
        if (!email) break;
        LvEmailU_getSubjectW(email, out);
        printf("subject: %s\n", LvString_getStringUtf8(out));
        LvEmailU_DisposeW(email);
    }
    /* Flags are set by UID too; the search said which. */
    if (ok) ok = LvImapU_SetFlagW(imap, (uint32_t)LvMessageSetU_GetIdW(found, 0), 1, u"\\Flagged", 1);
    if (ok) printf("flagged\n");
    if (!ok) {
        LvImapU_getLastErrorTextW(imap, out);
        fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    }
    LvImapU_LogoutW(imap);
    LvImapU_DisconnectW(imap);
    LvEmailBundleU_DisposeW(emails);
    LvMessageSetU_DisposeW(found);
    LvString_DisposeA(out);
    LvImapU_DisposeW(imap);
    LvTrustedRootsU_DisposeW(roots);
    return ok ? 0 : 1;
}
