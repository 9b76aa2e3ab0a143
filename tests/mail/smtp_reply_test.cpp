// The reply reader on bytes already buffered in a connection object, and
// the EHLO capability scan: how a line ends a reply, which status it
// carries, and what an unrecognised line does to the connection.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpResponse.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"

namespace {

// An engine whose connection holds the bytes as if they had arrived.
void feed(SmtpConnImpl& smtp, const std::string& bytes) {
    Socket2* s = Socket2::createNewSocket2();
    s->incRefCount();
    s->addRumBuffered(reinterpret_cast<const unsigned char*>(bytes.data()), unsigned(bytes.size()));
    smtp.adoptSocket(s);
}

}  // namespace

TEST(SmtpReply, LinesStatusAndTheConnection) {
    const struct {
        const char* bytes;
        int status;  // 0: no reply
        int lines;
        bool stillOpen;
        bool error;
    } cases[] = {
        {"250-first\r\n250 last\r\n", 250, 2, true, false},
        {"250 ok\r\n", 250, 1, true, false},
        {"250\r\n", 250, 1, true, false},
        {"25\r\n", 25, 1, true, false},
        {"2\r\n", 0, 0, false, true},
        {"250x\r\n", 0, 0, false, true},
        {"abc ok\r\n", 0, 0, true, false},
        {"250-more\r\n", 0, 0, false, false},  // the server left after a continuation line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        SmtpConnImpl smtp;
        feed(smtp, c.bytes);
        lvtest::RecordingLog log;
        SocketParams sp(nullptr);
        SmtpResponse* reply = smtp.readSmtpResponse("EHLO x\r\n", sp, log);
        EXPECT_EQ(reply != nullptr, c.status != 0) << log.all();
        if (reply) {
            EXPECT_EQ(reply->m_status, c.status);
            EXPECT_EQ(reply->m_lines.getSize(), c.lines);
            EXPECT_STREQ(reply->m_command.getString(), "EHLO x");
            EXPECT_EQ(smtp.m_lastSmtpStatus, c.status);
            StringBuffer full;
            reply->getFullResponse(full);
            EXPECT_STREQ(full.getString(), c.bytes);
        } else {
            EXPECT_EQ(smtp.m_lastSmtpStatus, 0);
        }
        EXPECT_EQ(smtp.socket() != nullptr, c.stillOpen);
        EXPECT_EQ(log.hasError("Unrecognized response from SMTP server"), c.error) << log.all();
        EXPECT_STREQ(smtp.getSessionLog().getString(), c.bytes);
        delete reply;
    }
}

TEST(SmtpReply, EhloCapabilities) {
    SmtpConnImpl smtp;
    feed(smtp,
         "250-mx.test greets you\r\n250-AUTH=LOGIN\r\n250-auth plain cram-md5 XOAUTH2\r\n250-PIPELINING\r\n"
         "250-STARTTLS\r\n250-8BITMIME\r\n250 DSN\r\n");
    lvtest::RecordingLog log;
    SocketParams sp(nullptr);
    SmtpResponse* reply = smtp.readSmtpResponse("EHLO", sp, log);
    ASSERT_NE(reply, nullptr);
    smtp.scanEhloReply(*reply, log);
    delete reply;
    EXPECT_TRUE(smtp.m_authLogin && smtp.m_authPlain && smtp.m_authCramMd5 && smtp.m_authXoauth2);
    EXPECT_FALSE(smtp.m_authNtlm || smtp.m_authDigestMd5);
    EXPECT_TRUE(smtp.m_hasPipelining && smtp.m_hasStartTls && smtp.m_has8BitMime && smtp.m_dsnSupported);
    EXPECT_FALSE(smtp.m_hasChunking);

    // A bare AUTH keyword says a login is expected, with no mechanism.
    SmtpConnImpl bare;
    feed(bare, "250-mx.test\r\n250 AUTH\r\n");
    reply = bare.readSmtpResponse("EHLO", sp, log);
    ASSERT_NE(reply, nullptr);
    bare.scanEhloReply(*reply, log);
    delete reply;
    EXPECT_STREQ(bare.m_effectiveAuthMethod.getUtf8(), "NONE");
}
