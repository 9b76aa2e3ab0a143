// The asynchronous send against python3 aiosmtpd on loopback: two
// components send side by side on the thread pool (each taking the
// STARTTLS the server offers), and the server stores each message with the
// envelope it was given.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "../support/Utf16Text.h"
#include "MailPeers.h"
#include "lumvek/C_LvDureVozU.h"
#include "lumvek/C_LvTaskU.h"
#include "tls/SChannelLumvek.h"

using lvtest::U16;
using mailtest::AiosmtpdSink;
using mailtest::Pki;

namespace {

TEST(MailAsync, TwoSendsSideBySideBothArrive) {
    SChannelLumvek::registerFactory();
    Pki::get().trustCa();
    AiosmtpdSink sink(false);
    const char* const recipients[2] = {"bob@y.test", "carol@z.test"};
    LvDureVozU* mailman[2] = {LvDureVozU_CreateW(), LvDureVozU_CreateW()};
    LvTaskU* sends[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_NE(mailman[i], nullptr);
        LvDureVozU_putSmtpHostW(mailman[i], U16("127.0.0.1"));
        LvDureVozU_putSmtpPortW(mailman[i], sink.port());
        const std::string mime = "From: ann@x.test\r\nTo: " + std::string(recipients[i]) + "\r\nSubject: async " +
                                 std::to_string(i) + "\r\n\r\nSent from a task.\r\n";
        sends[i] = LvDureVozU_SendMimeAsyncW(mailman[i], U16("ann@x.test"), U16(recipients[i]), U16(mime));
        ASSERT_NE(sends[i], nullptr);
    }
    for (LvTaskU* t : sends) ASSERT_TRUE(LvTaskU_RunW(t));
    for (LvTaskU* t : sends) {
        EXPECT_TRUE(LvTaskU_WaitW(t, 60000));
        EXPECT_TRUE(LvTaskU_getTaskSuccessW(t)) << lvtest::utf8(LvTaskU_resultErrorTextW(t));
        LvTaskU_DisposeW(t);
    }
    for (LvDureVozU* m : mailman) LvDureVozU_DisposeW(m);
    // The server numbers the messages in the order they arrived.
    std::set<std::string> envelopes, subjects;
    for (int n = 1; n <= 2; ++n) {
        envelopes.insert(sink.envelope(n));
        const std::string message = sink.message(n);
        const size_t at = message.find("Subject: ");
        subjects.insert(at == std::string::npos ? "" : message.substr(at, message.find("\r\n", at) - at));
        EXPECT_NE(message.find("Sent from a task."), std::string::npos) << message;
    }
    EXPECT_EQ(envelopes, (std::set<std::string>{"ann@x.test\nbob@y.test\n", "ann@x.test\ncarol@z.test\n"}));
    EXPECT_EQ(subjects, (std::set<std::string>{"Subject: async 0", "Subject: async 1"}));
}

}  // namespace
