// The IMAP client and the mail manager set for an NTLM or MSN login to a
// loopback server without TLS, as the SSPI login tests use them.
#pragma once

#include <memory>

#include "../support/Utf16Text.h"
#include "lumvek/LvDureVozU.h"
#include "lumvek/LvImapU.h"

namespace sspitest {

// The login name with which the connections log in through the system's
// package with an explicit identity (any other runs the library's own NTLM);
// with a password other than "default" it is sent as it is.
constexpr const char* kUser = "default";

inline std::unique_ptr<LvImapU> imapOn(int port) {
    std::unique_ptr<LvImapU> imap(LvImapU::createNew());
    imap->put_Port(port);
    imap->put_Ssl(false);
    imap->put_AuthMethod(lvtest::U16("NTLM"));
    imap->put_KeepSessionLog(true);
    return imap;
}

inline std::unique_ptr<LvDureVozU> smtpOn(int port, const char* method, const char* password) {
    std::unique_ptr<LvDureVozU> m(LvDureVozU::createNew());
    m->put_SmtpHost(lvtest::U16("127.0.0.1"));
    m->put_SmtpPort(port);
    m->put_StartTLSifPossible(false);
    m->put_SmtpAuthMethod(lvtest::U16(method));
    m->put_SmtpUsername(lvtest::U16(kUser));
    m->put_SmtpPassword(lvtest::U16(password));
    return m;
}

}  // namespace sspitest
