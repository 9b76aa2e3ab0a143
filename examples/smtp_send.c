/* An email with a text body and a file attachment sent over SMTP.
 * usage: smtp_send PORT ATTACHMENT */
#include <lumvek/C_LvDureVozU.h>
#include <lumvek/C_LvEmailU.h>
#include <lumvek/C_LvString.h>
#include <stdlib.h>

#include "utf16.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    LvEmailU* email = LvEmailU_CreateW();
    LvDureVozU* mailman = LvDureVozU_CreateW();
    LvString* out = LvString_CreateA();
    if (!email || !mailman || !out) return 1;

    LvEmailU_putSubjectW(email, u"Quarterly report");
    LvEmailU_putFromW(email, u"Ann Example <ann@example.test>");
    LvEmailU_putBodyW(email, u"The report is attached.\r\n");
    int ok = LvEmailU_AddToW(email, u"Bob Example", u"bob@example.test");
    /* The content type comes from the extension; it is returned. */
    ok = ok && LvEmailU_AddFileAttachmentW(email, ascii16(argv[2]), out);
    if (ok) printf("attached as %s\n", LvString_getStringUtf8(out));
    else LvEmailU_getLastErrorTextW(email, out);

    /* Where to send; a real server also wants StartTLS (or SmtpSsl) and a
     * login (SmtpUsername, SmtpPassword). */
    LvDureVozU_putSmtpHostW(mailman, u"127.0.0.1");
    LvDureVozU_putSmtpPortW(mailman, atoi(argv[1]));
    if (ok) {
        ok = LvDureVozU_SendEmailW(mailman, email);
        if (ok) printf("sent\n");
        else LvDureVozU_getLastErrorTextW(mailman, out);
        LvDureVozU_CloseSmtpConnectionW(mailman);
    }
    if (!ok) fprintf(stderr, "%s\n", LvString_getStringUtf8(out));
    LvString_DisposeA(out);
    LvDureVozU_DisposeW(mailman);
    LvEmailU_DisposeW(email);
    return ok ? 0 : 1;
}
