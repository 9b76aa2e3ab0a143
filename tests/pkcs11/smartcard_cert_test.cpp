// Loading a certificate with its token-held key from a smart card, end to
// end: pcscd with a virtual reader and the vicc card, the software token
// behind the card's ATR (mapped by a second card table), signatures
// checked by openssl cms and openssl s_server, and every token call seen
// by OpenSC's pkcs11-spy.
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "PcscPeer.h"
#include "SpyFixture.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvString.h"
#include "lumvek/LvZorar2U.h"
#include "pkcs11/SmartcardCertHook.h"
#include "tls/SChannelLumvek.h"
#include "tls/_clsTls.h"
#include "x509/ClsCert.h"
#include "x509/LumvekX509.h"

using namespace tokentest;

namespace {

using U = lvtest::U16;

const char* const kExcludedAtr = "3BFF9600008131FE4380318065B0855956FB120FFE82900000";
const std::string kContent = "signed with the key on the card\r\n";

template <class W>
std::string err(W& w) {
    LvString s;
    w.LastErrorText(s);
    return s.getUtf8();
}

std::string toolText(const std::string& command) {
    std::string out = runTool(command).out;
    while (!out.empty() && isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    return out;
}

// The value after '=' of an openssl -noout line, hex digits only.
std::string opensslHex(const std::string& option, const char* pem) {
    const std::string line = toolText("openssl x509 -noout " + option + " -in " + token().dir.file(pem));
    std::string hex;
    for (char c : line.substr(line.find('=') + 1))
        if (isxdigit(static_cast<unsigned char>(c))) hex += c;
    return hex;
}

// The spy's module under its second name.
std::string spyAlias(const std::string& spy) {
    std::string p = spy;
    return p.insert(p.rfind('/'), "/pkcs11");
}

int occurrences(const std::string& text, const char* what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Maps the ATRs to a driver with these module paths.
void mapCards(const std::vector<std::string>& atrs, const std::vector<std::string>& paths) {
    std::string json = "{\"cards\": [";
    for (size_t i = 0; i < atrs.size(); ++i)
        json += std::string(i ? "," : "") + "{\"atr\": \"" + atrs[i] +
                "\", \"name\": \"Lumvek test card\", \"driver\": \"lvtest\"}";
    json += "], \"drivers\": [{\"id\": \"lvtest\", \"name\": \"Lumvek test token\", \"file\": {\"linux\": [";
    for (size_t i = 0; i < paths.size(); ++i) json += std::string(i ? "," : "") + "\"" + paths[i] + "\"";
    json += "]}}]}";
    smartcardcert::setSecondCardTable(StringBuffer(json.c_str()));
}

std::string readerAtr(const char* reader) {
    Owned<ClsSCard> card = make<ClsSCard>();
    LogNull quiet;
    XString atr;
    if (card->establishContext("user", quiet) && card->connectToCardInReader(reader, "shared", "", quiet))
        card->get_CardAtr(atr);
    return atr.getUtf8();
}

bool load(LvCertU& cert, const std::string& spec, const char* pin = "1234") {
    cert.put_SmartCardPin(U(pin));
    return cert.LoadFromSmartcard(U(spec));
}

std::string cn(LvCertU& cert) {
    LvString s;
    cert.get_SubjectCN(s);
    return s.getUtf8();
}

// openssl's word on a detached CMS signature over kContent made with the
// certificate.
ToolResult cmsSignedAndVerified(LvCertU& cert) {
    LvZorar2U crypt;
    crypt.put_HashAlgorithm(U("sha256"));
    if (!crypt.SetSigningCert(cert)) return {1, err(crypt)};
    LvByteData in, sig;
    in.append2(kContent.data(), kContent.size());
    if (!crypt.SignBytes(in, sig)) return {1, err(crypt)};
    TempDir d;
    d.write("content", kContent);
    d.write("sig.p7s", std::string(reinterpret_cast<const char*>(sig.getData()), sig.getSize()));
    const char* pem = cn(cert) == "Token EC" ? "ec.pem" : "rsa.pem";
    return runTool("openssl cms -verify -binary -inform DER -in " + d.file("sig.p7s") + " -content " +
                   d.file("content") + " -CAfile " + token().dir.file(pem) + " -purpose any -out /dev/null 2>&1");
}

class SmartcardCert : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_TOKEN();
        if (!peer.ready()) GTEST_SKIP() << "pcscd with vpcd did not start (scripts/test-deps.txt installs them)";
        peer.insertVicc(0);
        ASSERT_TRUE(PcscPeer::waitForCard(PcscPeer::kReader0, true));
        atr = readerAtr(PcscPeer::kReader0);
        ASSERT_FALSE(atr.empty());
        mapCards({atr}, {token().module});
    }
    void TearDown() override { smartcardcert::setSecondCardTable(StringBuffer()); }

    PcscPeer peer;
    std::string atr;
};

}  // namespace

TEST_F(SmartcardCert, EachSpecificationLoadsItsCertificateWithTheKeyOnTheToken) {
    const struct Case {
        std::string spec;
        const char* cn;  // null: either certificate
        const char* logged;
    } cases[] = {
        {"", nullptr, "Loaded 1st certificate found with private key (via PKCS11)"},
        {"the reader's name", nullptr, "Loaded 1st certificate found with private key (via PKCS11)"},
        {"cn=Token EC", "Token EC", "Success. Using PKCS11."},
        {"subjectcn=Token EC", "Token EC", "Success. Using PKCS11."},
        {"CN=Token RSA", "Token RSA", "Success. Using PKCS11."},
        {"serial=" + opensslHex("-serial", "rsa.pem"), "Token RSA", "Success. Using PKCS11."},
        // The fixture's serials: 8C1F20A7 is encoded with a 00 sign octet,
        // 05A3 with a leading zero nibble.
        {"serial=008C1F20A7", "Token RSA", "Success. Using PKCS11."},
        {"serial=8c1f20a7", "Token RSA", "Success. Using PKCS11."},
        {"serial=05A3", "Token EC", "Success. Using PKCS11."},
        {"serial=5a3", "Token EC", "Success. Using PKCS11."},
        {"thumbprint=" + opensslHex("-fingerprint -sha1", "ec.pem"), "Token EC", "Success. Using PKCS11."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        LvCertU cert;
        ASSERT_TRUE(load(cert, c.spec)) << err(cert);
        EXPECT_NE(err(cert).find(c.logged), std::string::npos) << err(cert);
        if (c.cn) {
            EXPECT_EQ(cn(cert), c.cn);
        } else {
            EXPECT_TRUE(cn(cert) == "Token RSA" || cn(cert) == "Token EC") << cn(cert);
        }
        EXPECT_TRUE(cert.HasPrivateKey());
        const ToolResult verified = cmsSignedAndVerified(cert);
        EXPECT_EQ(verified.status, 0) << verified.out;
    }
    // A part the specification cannot name searches nothing.
    LvCertU cert;
    EXPECT_FALSE(load(cert, "color=blue"));
    EXPECT_EQ(err(cert).find("loadFromPkcs11Lib2a"), std::string::npos) << err(cert);
}

// The TLS engine signs the client's CertificateVerify on the token; the
// server requires and checks the certificate. The component's certificate
// goes in as an application gives it, its key staying on the token.
TEST_F(SmartcardCert, TlsClientLoginSignsWithTheCardKey) {
    SChannelLumvek::registerFactory();
    TempDir d;
    ASSERT_EQ(runTool("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -days 2 -keyout " +
                      d.file("srv.key") + " -out " + d.file("srv.pem") + " 2>&1 && cat " + token().dir.file("rsa.pem") +
                      " " + token().dir.file("ec.pem") + " > " + d.file("cards.pem"))
                  .status,
              0);
    for (const char* name : {"Token RSA", "Token EC"}) {
        SCOPED_TRACE(name);
        LvCertU cert;
        ASSERT_TRUE(load(cert, std::string("cn=") + name)) << err(cert);
        TlsSettings settings;
        settings.put_RequireSslCertVerify(false);  // the server's throwaway certificate
        lvtest::RecordingLog log;
        if (!settings.SetSslClientCert(*static_cast<ClsCert*>(cert.getImpl()))) {
            XString why;
            settings.get_LastErrorText(why);
            FAIL() << why.getUtf8();
        }
        tlstest::Peer server("openssl s_server -accept 127.0.0.1:PORT -www -quiet -cert " + d.file("srv.pem") +
                             " -key " + d.file("srv.key") + " -Verify 1 -verify_return_error -CAfile " +
                             d.file("cards.pem"));
        unsigned reason = 0;
        const std::string page = tlstest::fetch(server.port(), settings, reason, log);
        EXPECT_NE(page.find(std::string("CN=") + name), std::string::npos) << reason << page << log.all();
        EXPECT_NE(log.all().find("certVerify_pkcs11"), std::string::npos) << "signed in memory?";
    }
}

TEST_F(SmartcardCert, AWrongPinCostsOneLoginAndLeavesTheComponentEmpty) {
    REQUIRE_SPY(spy);
    // Two paths: the second is not tried after the token refused the PIN.
    mapCards({atr}, {spy.module, spyAlias(spy.module)});
    for (const char* spec : {"", "cn=Token RSA"}) {
        SCOPED_TRACE(spec);
        spy.clear();
        LvCertU cert;
        EXPECT_FALSE(load(cert, spec, "9999"));
        const std::string log = spy.read();
        const std::vector<std::string> calls = spyCalls(log);
        EXPECT_EQ(count(calls, "C_Login"), 1u) << log;
        EXPECT_EQ(count(calls, "C_Initialize"), 1u) << log;
        EXPECT_NE(log.find("CKR_PIN_INCORRECT"), std::string::npos) << log;
        EXPECT_NE(err(cert).find("no further login is tried"), std::string::npos) << err(cert);
        EXPECT_EQ(cn(cert), "");
        EXPECT_FALSE(cert.HasPrivateKey());
    }
    spy.clear();
    LvCertU cert;
    EXPECT_FALSE(load(cert, "", ""));
    EXPECT_EQ(spy.read(), "");
    EXPECT_NE(err(cert).find("SmartCardPin must be set prior to calling LoadFromSmartcard."), std::string::npos);
}

TEST_F(SmartcardCert, TheExcludedCardAndNoPkcs11LoadNoModule) {
    REQUIRE_SPY(spy);
    mapCards({atr, kExcludedAtr}, {spy.module});
    for (const char* spec : {"", "cn=Token RSA"}) {
        SCOPED_TRACE(spec);
        LvCertU cert;
        cert.put_UncommonOptions(U("nopkcs11"));
        EXPECT_FALSE(load(cert, spec));
        EXPECT_EQ(spy.read(), "");
        EXPECT_NE(err(cert).find("NoPkcs11 present in UncommonOptions"), std::string::npos);
    }
    // The excluded card in the first reader keeps the second reader's card
    // from PKCS #11 too.
    peer.removeCard(0);
    ASSERT_TRUE(PcscPeer::waitForCard(PcscPeer::kReader0, false));
    peer.insertCard(0, kExcludedAtr);
    peer.insertVicc(1);
    ASSERT_TRUE(PcscPeer::waitForCard(PcscPeer::kReader0, true));
    ASSERT_TRUE(PcscPeer::waitForCard(PcscPeer::kReader1, true));
    LvCertU cert;
    EXPECT_FALSE(load(cert, ""));
    EXPECT_EQ(spy.read(), "");
    EXPECT_NE(err(cert).find(kExcludedAtr), std::string::npos) << err(cert);
}

// Each candidate path is tried as given, then each distinct bare file name
// once, through the system loader's own search.
TEST_F(SmartcardCert, CandidatePathsAreTriedAsGivenThenByTheirFileNameOnce) {
    mapCards({atr}, {"/nonexistent/a/liblvnone.so", "/nonexistent/b/liblvnone.so", "/nonexistent/a/liblvnone.so"});
    LvCertU cert;
    EXPECT_FALSE(load(cert, ""));
    const std::string log = err(cert);
    EXPECT_EQ(occurrences(log, "sharedLibPath: /nonexistent/a/liblvnone.so"), 1) << log;
    EXPECT_EQ(occurrences(log, "sharedLibPath: /nonexistent/b/liblvnone.so"), 1) << log;
    EXPECT_EQ(occurrences(log, "sharedLibPath: liblvnone.so"), 1) << log;
    EXPECT_NE(log.find("Failed to load PKCS11 lib."), std::string::npos) << log;
}

TEST_F(SmartcardCert, AReaderWithoutACardFails) {
    peer.removeCard(0);
    ASSERT_TRUE(PcscPeer::waitForCard(PcscPeer::kReader0, false));
    LvCertU cert;
    EXPECT_FALSE(load(cert, ""));
    EXPECT_NE(err(cert).find("Did not find a reader with a smart card present."), std::string::npos) << err(cert);
    EXPECT_FALSE(load(cert, "cn=Token RSA"));
    EXPECT_NE(err(cert).find("Did not find the certificate yet..."), std::string::npos) << err(cert);
}

TEST(SmartcardCertNoReaders, LoadingFailsWithAClearReason) {
    PcscPeer peer(false);
    if (!peer.ready()) GTEST_SKIP() << "pcscd did not start (scripts/test-deps.txt installs it)";
    LvCertU cert;
    EXPECT_FALSE(load(cert, ""));
    EXPECT_NE(err(cert).find("Unable to find smart cards via SCard."), std::string::npos) << err(cert);
}

namespace {

int loadedObjects() {
    int n = 0;
    dl_iterate_phdr([](dl_phdr_info*, size_t, void* count) { return ++*static_cast<int*>(count), 0; }, &n);
    return n;
}

}  // namespace

TEST_F(SmartcardCert, ManyCallsLeaveDescriptorsAndModulesAsTheyWere) {
    {
        LvCertU warm;  // the first call opens the PC/SC library for good
        ASSERT_TRUE(load(warm, "")) << err(warm);
    }
    const int fds = openDescriptors(), objects = loadedObjects();
    {
        LvCertU cert;
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(load(cert, i % 2 ? "cn=Token EC" : "")) << i << err(cert);
    }
    EXPECT_EQ(openDescriptors(), fds);
    EXPECT_EQ(loadedObjects(), objects);
}

TEST_F(SmartcardCert, TheCertificateOutlivesItsReaderAndItsDisposalClosesTheSession) {
    REQUIRE_SPY(spy);
    mapCards({atr}, {spy.module});
    size_t before = 0;
    {
        LvCertU cert;
        ASSERT_TRUE(load(cert, "cn=Token RSA")) << err(cert);
        peer.removeCard(0);
        ASSERT_TRUE(PcscPeer::waitForCard(PcscPeer::kReader0, false));
        const ToolResult verified = cmsSignedAndVerified(cert);
        EXPECT_EQ(verified.status, 0) << verified.out;
        before = spyCalls(spy.read()).size();
    }
    const std::vector<std::string> calls = spyCalls(spy.read());
    ASSERT_GT(calls.size(), before);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + before, calls.end()),
              (std::vector<std::string>{"C_CloseSession", "C_Finalize"}));
}
