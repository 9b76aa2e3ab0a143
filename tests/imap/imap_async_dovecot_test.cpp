// The asynchronous members against dovecot on loopback: two components
// connect, log in and select a mailbox side by side on the thread pool, and
// each sees the message count python3 imaplib reads from the same mailbox.
#include <gtest/gtest.h>

#include <string>

#include "../support/Utf16Text.h"
#include "ImapPeers.h"
#include "lumvek/C_LvImapU.h"
#include "lumvek/C_LvTaskU.h"
#include "tls/SChannelLumvek.h"

using imaptest::Dovecot;
using imaptest::Pki;
using lvtest::U16;

namespace {

const Dovecot& dovecot() {
    static Dovecot d;
    return d;
}

// Runs one task of each component at once and waits for them all; each
// must succeed.
void runSideBySide(LvTaskU* (&tasks)[2], const char* what) {
    for (LvTaskU* t : tasks) {
        ASSERT_NE(t, nullptr) << what;
        ASSERT_TRUE(LvTaskU_RunW(t)) << what;
    }
    for (LvTaskU*& t : tasks) {
        EXPECT_TRUE(LvTaskU_WaitW(t, 60000)) << what;
        EXPECT_TRUE(LvTaskU_getTaskSuccessW(t)) << what << ": " << lvtest::utf8(LvTaskU_resultErrorTextW(t));
        LvTaskU_DisposeW(t);
        t = nullptr;
    }
}

TEST(ImapAsyncDovecot, TwoSessionsSideBySideSeeWhatImaplibSees) {
    SChannelLumvek::registerFactory();
    Pki::get().trustCa();
    const Dovecot& d = dovecot();
    const std::string mailbox = "Async" + std::to_string(d.port());
    const std::string made = d.imaplib("M.create('" + mailbox +
                                       "')\n"
                                       "for i in range(3):\n"
                                       "    M.append('" +
                                       mailbox +
                                       "', None, None, b'Subject: m%d\\r\\n\\r\\nbody\\r\\n' % i)\n"
                                       "print(M.select('" +
                                       mailbox + "')[1][0].decode())");
    const int expected = atoi(made.c_str());
    ASSERT_EQ(expected, 3) << made;

    LvImapU* imap[2] = {LvImapU_CreateW(), LvImapU_CreateW()};
    for (LvImapU* c : imap) {
        ASSERT_NE(c, nullptr);
        LvImapU_putSslW(c, 1);
        LvImapU_putPortW(c, d.imapsPort());
    }
    LvTaskU* connects[2] = {LvImapU_ConnectAsyncW(imap[0], U16("127.0.0.1")),
                            LvImapU_ConnectAsyncW(imap[1], U16("127.0.0.1"))};
    runSideBySide(connects, "connect");
    LvTaskU* logins[2] = {LvImapU_LoginAsyncW(imap[0], U16("mbx"), U16("mbxpass")),
                          LvImapU_LoginAsyncW(imap[1], U16("mbx"), U16("mbxpass"))};
    runSideBySide(logins, "login");
    LvTaskU* selects[2] = {LvImapU_SelectMailboxAsyncW(imap[0], U16(mailbox)),
                           LvImapU_SelectMailboxAsyncW(imap[1], U16(mailbox))};
    runSideBySide(selects, "select");
    for (LvImapU* c : imap) {
        EXPECT_EQ(LvImapU_getNumMessagesW(c), expected);
        LvImapU_DisposeW(c);
    }
}

}  // namespace
