// Queued-mail files: the header cipher beside openssl enc, a file written
// by the header writer and read back, and a file sent with its own settings
// to aiosmtpd while the component's settings stay its own.
#include <gtest/gtest.h>

#include <string>

#include "ComponentHolders.h"
#include "MailPeers.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "email/ClsEmail.h"
#include "mail/ClsDureVoz.h"
#include "mail/QueuedMail.h"
#include "mime/MimeMessage2.h"
#include "tls/SChannelLumvek.h"
#include "TestPaths.h"

using mailtest::AiosmtpdSink;
using mailtest::Held;
using mailtest::Pki;
using mailtest::Xs;

namespace {

std::string S(XString& x) { return x.getUtf8(); }

std::string lastError(ClsDureVoz& m) {
    XString t;
    m.get_LastErrorText(t);
    return S(t);
}

// MD5 of the default passphrase, as openssl's -K wants it.
std::string defaultKeyHex() { return runTool("printf %s qe7tmbd | openssl md5 -r | cut -c1-32").out.substr(0, 32); }

const std::string kZeroIv(32, '0');

TEST(QueuedMailCipher, RoundTripsAndMatchesOpenssl) {
    LogNull log;
    const std::string key = defaultKeyHex();
    for (const std::string text : {"hello", "exactly sixteen!", "thirty-two bytes of text, exact!", "ünïcödé €"}) {
        SCOPED_TRACE(text);
        StringBuffer sb(text.c_str());
        ASSERT_TRUE(SendVault::sendvaultEncryptString(sb, log));
        const std::string b64 = sb.getString();
        // The text padded, then the cipher's own whole block.
        EXPECT_EQ(b64.size(), 4 * ((16 * (text.size() / 16 + 2) + 2) / 3));
        // openssl removes the outer padding; the inner one is left.
        const ToolResult opened =
            runTool("printf %s '" + b64 + "' | openssl base64 -d -A | openssl enc -d -aes-128-cbc -K " + key + " -iv " +
                    kZeroIv);
        ASSERT_EQ(opened.status, 0) << opened.out;
        const size_t pad = 16 - text.size() % 16;
        ASSERT_EQ(opened.out.size(), text.size() + pad);
        EXPECT_EQ(opened.out.substr(0, text.size()), text);
        EXPECT_EQ(opened.out.substr(text.size()), std::string(pad, static_cast<char>(pad)));
        ASSERT_TRUE(SendVault::sendvaultDecryptString(sb, log));
        EXPECT_EQ(std::string(sb.getString()), text);
    }
    // A value openssl enciphered (the inner padding added by hand) reads.
    const ToolResult made = runTool(
        "printf 'secret\\012\\012\\012\\012\\012\\012\\012\\012\\012\\012' | openssl enc "
        "-aes-128-cbc -K " +
        key + " -iv " + kZeroIv + " | openssl base64 -A");
    ASSERT_EQ(made.status, 0);
    StringBuffer fromOpenssl(made.out.c_str());
    fromOpenssl.trim2();
    ASSERT_TRUE(SendVault::sendvaultDecryptString(fromOpenssl, log));
    EXPECT_EQ(std::string(fromOpenssl.getString()), "secret");

    StringBuffer empty;
    EXPECT_TRUE(SendVault::sendvaultEncryptString(empty, log));
    EXPECT_TRUE(SendVault::sendvaultDecryptString(empty, log));
    EXPECT_EQ(empty.getSize(), 0u);

    // Not base64, too short, or from another passphrase: refused, emptied.
    StringBuffer other("smtp.example.test");
    SendVault::setPassphrase("another");
    ASSERT_TRUE(SendVault::sendvaultEncryptString(other, log));
    SendVault::setPassphrase("qe7tmbd");
    for (const char* bad : {"not base64 at all!", "AAAA", other.getString()}) {
        StringBuffer sb(bad);
        EXPECT_FALSE(SendVault::sendvaultDecryptString(sb, log)) << bad;
        EXPECT_EQ(sb.getSize(), 0u);
    }
}

const char kMessage[] =
    "From: Ann <ann@x.test>\r\nTo: bob@y.test\r\nSubject: Queued\r\n\r\nThe body.\r\n.a dotted line\r\n";

// A queued-mail file of kMessage for a component's settings.
std::string queuedFile(ClsDureVoz& m) {
    LogNull log;
    MimeMessage2 header;
    StringBuffer start(
        "x-sendMime: yes\r\nx-from: ann@x.test\r\nx-bounceAddr: bounce@x.test\r\n"
        "x-recipients: bob@y.test, hidden@z.test\r\n\r\n");
    header.loadMimeComplete(start, log, true);
    m.addSendvaultHeadersM(header, log);
    StringBuffer text;
    header.getMimeHeader(text, log);
    std::string block = text.getString();
    while (block.size() >= 2 && block.compare(block.size() - 2, 2, "\r\n") == 0) block.resize(block.size() - 2);
    return block + "\r\n" + kMessage;
}

Held<ClsDureVoz> manager(const std::string& host, int port) {
    Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
    Xs h(host), user("smtpuser"), pw("smtppass");
    m->put_SmtpHost(h);
    m->put_SmtpPort(port);
    m->put_SmtpUsername(user);
    m->put_SmtpPassword(pw);
    return m;
}

TEST(QueuedMailFile, SentWithItsSettingsForThatSendOnly) {
    static bool once = [] {
        SChannelLumvek::registerFactory();
        Pki::get().trustCa();
        return true;
    }();
    (void)once;
    ASSERT_TRUE(Pki::get().ok()) << Pki::get().log();
    AiosmtpdSink sink(false);
    Held<ClsDureVoz> writer = manager("localhost", sink.port());
    const std::string file = queuedFile(*writer);
    EXPECT_NE(file.find("x-SENDVAULT-Version: 9.5.0.93\r\nFrom: Ann"), std::string::npos) << file;
    EXPECT_EQ(file.find("smtppass"), std::string::npos);
    EXPECT_EQ(file.find("smtpuser"), std::string::npos);

    // The sending component keeps its own host, port and login.
    Held<ClsDureVoz> sender = manager("own.example.test", 2525);
    DataBuffer data;
    data.append(file.data(), static_cast<unsigned>(file.size()));
    XString none, none2;
    ASSERT_TRUE(sender->SendMimeBytes(none, none2, data, nullptr)) << lastError(*sender);
    EXPECT_EQ(sink.message(1), kMessage);
    EXPECT_EQ(sink.envelope(1), "bounce@x.test\nbob@y.test\nhidden@z.test\n");
    XString host, user;
    sender->get_SmtpHost(host);
    sender->get_SmtpUsername(user);
    EXPECT_EQ(S(host), "own.example.test");
    EXPECT_EQ(sender->get_SmtpPort(), 2525);
    EXPECT_EQ(S(user), "smtpuser");
    EXPECT_EQ(lastError(*sender).find("smtppass"), std::string::npos);

    // With a recipient the same bytes go as ordinary MIME.
    Held<ClsDureVoz> plain = manager("localhost", sink.port());
    Xs from("ann@x.test"), to("carol@y.test");
    ASSERT_TRUE(plain->SendMimeBytes(from, to, data, nullptr)) << lastError(*plain);
    EXPECT_EQ(sink.message(2), file);

    // Under another passphrase nothing deciphers, nothing is sent.
    Xs other("another"), back("qe7tmbd");
    sender->SetQueuedMailPassphrase(other);
    EXPECT_FALSE(sender->SendMimeBytes(none, none2, data, nullptr));
    EXPECT_NE(lastError(*sender).find("do not decipher"), std::string::npos) << lastError(*sender);
    sender->SetQueuedMailPassphrase(back);
    EXPECT_EQ(sink.message(3), "");
}

TEST(QueuedMailFile, LoadedBackIntoAnEmailAndTheSettings) {
    Held<ClsDureVoz> writer = manager("smtp.queue.test", 587);
    Xs helo("client.test");
    writer->put_HeloHostname(helo);
    writer->put_StartTLS(true);
    TempDir dir;
    dir.write("q.eml", queuedFile(*writer));

    Held<ClsDureVoz> reader = manager("own.example.test", 2525);
    Xs path(dir.file("q.eml"));
    Held<ClsEmail> email(reader->LoadQueuedEmail(path));
    ASSERT_TRUE(email) << lastError(*reader);
    XString subject, text;
    email->get_Subject(subject);
    EXPECT_EQ(S(subject), "Queued");
    // The file's settings are the component's now.
    reader->get_SmtpHost(text);
    EXPECT_EQ(S(text), "smtp.queue.test");
    EXPECT_EQ(reader->get_SmtpPort(), 587);
    EXPECT_TRUE(reader->get_StartTLS());
    // Recipients the header does not list come back as Bcc.
    ASSERT_EQ(email->get_NumBcc(), 1);
    email->GetBccAddr(0, text);
    EXPECT_EQ(S(text), "hidden@z.test");
    XString bounce;
    email->get_BounceAddress(bounce);
    EXPECT_EQ(S(bounce), "bounce@x.test");
    // The settings fields go; the others stay on the email.
    for (const char* gone : {"x-smtpHost", "x-smtpPassword", "x-recipients", "x-startTls"}) {
        Xs name(gone);
        text.clear();
        email->GetHeaderField(name, text);
        EXPECT_EQ(S(text), "") << gone;
    }
    Xs kept("x-heloHostname");
    ASSERT_TRUE(email->GetHeaderField(kept, text));
    EXPECT_EQ(S(text), "client.test");

    Xs missing(dir.file("none.eml"));
    EXPECT_FALSE(Held<ClsEmail>(reader->LoadQueuedEmail(missing)));
    EXPECT_NE(lastError(*reader).find("Failed to load EML file to create email object."), std::string::npos);
}

// A file the Windows build's hand-over wrote (RadiV under wine, with the
// default passphrase): the same email and settings come back here, and
// openssl opens its password field.
TEST(QueuedMailFile, WrittenByTheWindowsHandOverReadsHere) {
    const std::string path = std::string(LV_TEST_DATA_DIR) + "/mail/queued_by_radiv.eml";
    const ToolResult field = runTool("sed -n 's/^x-smtpPassword: //p' " + path + " | tr -d '\\r'");
    ASSERT_EQ(field.status, 0);
    const ToolResult opened =
        runTool("printf %s '" + field.out.substr(0, field.out.find('\n')) +
                "' | openssl base64 -d -A | openssl enc -d -aes-128-cbc -K " + defaultKeyHex() + " -iv " + kZeroIv);
    ASSERT_EQ(opened.status, 0) << opened.out;
    // "queue-secret-pw" (15 bytes) and its inner padding of one byte.
    EXPECT_EQ(opened.out, std::string("queue-secret-pw\x01"));

    Held<ClsDureVoz> reader = manager("own.example.test", 2525);
    Xs file(path.c_str());
    Held<ClsEmail> email(reader->LoadQueuedEmail(file));
    ASSERT_TRUE(email) << lastError(*reader);
    XString text;
    email->get_Subject(text);
    EXPECT_EQ(S(text), "Queued for later");
    ASSERT_EQ(email->get_NumBcc(), 1);
    email->GetBccAddr(0, text);
    EXPECT_EQ(S(text), "hidden@example.test");
    email->get_BounceAddress(text);
    EXPECT_EQ(S(text), "alice@example.test");
    reader->get_SmtpHost(text);
    EXPECT_EQ(S(text), "smtp.example.test");
    EXPECT_EQ(reader->get_SmtpPort(), 587);
    reader->get_SmtpUsername(text);
    EXPECT_EQ(S(text), "queue-user");
    reader->get_SmtpPassword(text);
    EXPECT_EQ(S(text), "queue-secret-pw");
    reader->get_SmtpLoginDomain(text);
    EXPECT_EQ(S(text), "CORP");
    reader->get_SmtpAuthMethod(text);
    EXPECT_EQ(S(text), "LOGIN");
    EXPECT_FALSE(reader->get_StartTLS());
}

}  // namespace
