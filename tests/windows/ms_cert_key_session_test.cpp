// The card key session of certificates a CryptoAPI provider gives out: the
// signing code's token calls answered through the certificate's Windows
// copy. wine's providers keep no key-pair certificate, so the copy here is
// a certificate in the user's store whose key lives in a legacy container;
// openssl checks each signature.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>

#include "LegacyKeyCertTest.h"
#include "windows/certstore/MsCertKeySession.h"
#include "x509/CertPool.h"

namespace {

using keytest::sh;
using keytest::str;

class MsCertKeySessionTest : public LegacyKeyCertTest {
protected:
    // The SHA-1 digest of plain.txt, signed by the session; true when
    // openssl verifies the signature with the container's public key.
    bool signs(MsCertKeySession& session, LogBase& l) {
        const std::string md = toolOutput("openssl dgst -sha1 -binary " + dir.file("plain.txt"));
        DataBuffer in = db(md), sig;
        return session.tokenSign(0, TokenKeySession::kKeyRsa, 256, false, 0, true, 1, in, sig, l) &&
               dir.write("sig", str(sig)) &&
               sh("openssl dgst -sha1 -verify " + dir.file("rcpt.pub") + " -signature " + dir.file("sig") + " " +
                  dir.file("plain.txt"));
    }

    struct Released {
        void operator()(MsCertKeySession* s) const { s->releaseSessionRef(); }
    };
    std::unique_ptr<MsCertKeySession, Released> session(bool noDialog) {
        MsCertKeySession* s = MsCertKeySession::create(*recipient, noDialog, log);
        if (s) s->addSessionRef();
        return std::unique_ptr<MsCertKeySession, Released>(s);
    }
};

TEST_F(MsCertKeySessionTest, SignsWithTheKeyTheCopyNames) {
    // The session has a copy of its own: the certificate it came from may
    // go first.
    std::unique_ptr<MsCertificate> shortLived(new MsCertificate());
    ASSERT_TRUE(shortLived->initializeCert(recipient->context(), true, log));
    MsCertKeySession* made = MsCertKeySession::create(*shortLived, false, log);
    ASSERT_TRUE(made) << log.all();
    made->addSessionRef();
    std::unique_ptr<MsCertKeySession, Released> s(made);
    shortLived.reset();
    EXPECT_FALSE(s->tokenUserLoggedIn());
    ASSERT_TRUE(signs(*s, log)) << log.all();
    EXPECT_EQ(s->tokenLastResult(), 0u);
    EXPECT_TRUE(signs(*s, log)) << log.all();
}

// wine's providers refuse PP_SIGNATURE_PIN (measured): a refused PIN lets
// the signature go on unless no dialog may follow, and the card sees one
// PIN once, again only with "AlwaysSetCardPin".
TEST_F(MsCertKeySessionTest, PinOnceAndNoDialog) {
    XString pin;
    pin.setSecureX(true);
    pin.appendUtf8("2468");
    {
        auto s = session(true);
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->tokenLogin(TokenKeySession::kUserNormal, pin, false, log));
        EXPECT_TRUE(s->tokenUserLoggedIn());
        lvtest::RecordingLog stopped;
        EXPECT_FALSE(signs(*s, stopped));
        EXPECT_TRUE(stopped.hasError("Failed to set the smartcard PIN. (3)")) << stopped.all();
        EXPECT_NE(s->tokenLastResult(), 0u);
        EXPECT_EQ(stopped.all().find("2468"), std::string::npos);
    }
    auto s = session(false);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->tokenLogin(TokenKeySession::kUserNormal, pin, false, log));
    lvtest::RecordingLog first, again, always;
    ASSERT_TRUE(signs(*s, first)) << first.all();
    EXPECT_NE(first.all().find("setSmartCardPin"), std::string::npos) << first.all();
    ASSERT_TRUE(signs(*s, again)) << again.all();
    EXPECT_EQ(again.all().find("setSmartCardPin"), std::string::npos) << again.all();
    always.m_uncommonOptions.setString("AlwaysSetCardPin");
    ASSERT_TRUE(signs(*s, always)) << always.all();
    EXPECT_NE(always.all().find("setSmartCardPin"), std::string::npos) << always.all();
    s->tokenForgetUserLogin();
    EXPECT_FALSE(s->tokenUserLoggedIn());
    for (const lvtest::RecordingLog* l : {&first, &again, &always, &log})
        EXPECT_EQ(l->all().find("2468"), std::string::npos);
}

// A certificate linked to a session gives it its PIN and no-dialog setting
// as they stand at each signature, not as they were at the link.
TEST_F(MsCertKeySessionTest, SignerSettingsAtEachSignature) {
    const std::string der = dir.read("rcpt.der");
    Certificate* cert = Certificate::createFromBinary2(reinterpret_cast<const unsigned char*>(der.data()),
                                                       static_cast<uint32_t>(der.size()), nullptr, log);
    ASSERT_TRUE(cert);
    cert->incRefCount();
    struct Drop {
        Certificate* c;
        ~Drop() { c->decRefCount(); }
    } drop{cert};
    ASSERT_TRUE(ProviderKeySession::linkTo(*cert, MsCertKeySession::create(*recipient, false, log), log)) << log.all();
    const DataBuffer md = db(toolOutput("openssl dgst -sha1 -binary " + dir.file("plain.txt")));
    auto signs = [&](const char* pin, bool noDialog, lvtest::RecordingLog& l) {
        XString text;
        text.setSecureX(true);
        text.appendUtf8(pin);
        cert->setSmartCardSettings(text, noDialog);
        DataBuffer sig;
        return cert->signWithTokenKey(false, true, 1, md, sig, l) && dir.write("sig", str(sig)) &&
               sh("openssl dgst -sha1 -verify " + dir.file("rcpt.pub") + " -signature " + dir.file("sig") + " " +
                  dir.file("plain.txt"));
    };
    lvtest::RecordingLog first, stopped, again;
    EXPECT_TRUE(signs("2468", false, first)) << first.all();
    // A new PIN reaches the provider, which refuses it, and no dialog may
    // follow now.
    EXPECT_FALSE(signs("1357", true, stopped));
    EXPECT_NE(stopped.all().find("setSmartCardPin"), std::string::npos) << stopped.all();
    EXPECT_TRUE(stopped.hasError("Failed to set the smartcard PIN. (3)")) << stopped.all();
    EXPECT_TRUE(signs("1357", false, again)) << again.all();
    for (const lvtest::RecordingLog* l : {&first, &stopped, &again}) {
        EXPECT_EQ(l->all().find("2468"), std::string::npos);
        EXPECT_EQ(l->all().find("1357"), std::string::npos);
    }
}

}  // namespace

#endif
