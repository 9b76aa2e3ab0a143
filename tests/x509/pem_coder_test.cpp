// One PEM block with its RFC 1421 header fields, against openssl's own
// encodings of the same objects.
#include <gtest/gtest.h>

#include "X509TestUtil.h"
#include "core/StringBuffer.h"
#include "x509/PemCoder.h"

using namespace x509test;

namespace {

// Takes the length from the buffer, because DER holds zero bytes that would end a C string early.
std::string bytes(const DataBuffer& d) { return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()); }

// Puts a carriage return before each line feed; it expects input with bare line feeds, as a CRLF
// pair would come out with two carriage returns.
std::string crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace

TEST(X509PemCoder, BlocksHeadersAndBodies) {
    TempDir dir;
    const std::string pem = toolOutput("cat " + certPath("sig/ec_p256.pem"));
    const std::string der = toolOutput("openssl x509 -outform DER -in " + certPath("sig/ec_p256.pem"));
    LogNull log;
    // The same block with bare line feeds, with CRLF, and twice in a row must all give one
    // identical body; for the doubled text that means one DER and not two joined.
    for (const std::string& text : {pem, crlf(pem), pem + pem}) {
        PemCoder coder;
        StringBuffer sb(text.c_str());
        ASSERT_TRUE(coder.loadPemSb(sb, log));
        XString label;
        coder.get_EncapsulationBoundaryMsg(label);
        EXPECT_STREQ(label.getUtf8(), "CERTIFICATE");
        DataBuffer body;
        ASSERT_TRUE(coder.getPemBody(body));
        EXPECT_EQ(bytes(body), der);
        // A certificate block has no header fields, so nothing in it may be taken for encryption.
        EXPECT_FALSE(coder.isOpenSshEncrypted());
    }

    // A traditional encrypted key: the header fields, and the body that
    // openssl decrypts.
    ASSERT_EQ(runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 2>/dev/null | openssl rsa "
                      "-traditional -des3 -passout pass:secret -out " +
                      dir.file("enc.pem") + " 2>&1")
                  .status,
              0);
    PemCoder enc;
    XString path;
    path.appendUtf8(dir.file("enc.pem").c_str());
    ASSERT_TRUE(enc.loadPemFile(path, log));
    // Despite its name, this also answers true for the traditional openssl form, which announces
    // encryption in its header fields.
    EXPECT_TRUE(enc.isOpenSshEncrypted());
    XString alg;
    enc.get_EncryptAlgorithm(alg);
    EXPECT_STREQ(alg.getUtf8(), "DES-EDE3-CBC");
    DataBuffer iv, body;
    enc.get_IV(iv);
    // Triple DES works on blocks of 8 bytes, and in CBC mode the IV is one block long.
    EXPECT_EQ(iv.getSize(), 8u);
    ASSERT_TRUE(enc.getPemBody(body));
    // The body comes back still encrypted, and CBC with padding makes it a whole number of 8-byte
    // blocks.
    EXPECT_EQ(body.getSize() % 8, 0u);
    // DEK-Info has the form "DES-EDE3-CBC,<hex>", so the second field after cutting at the comma
    // is the IV. The comparison is exact, which means toHexString must use the same letter case as
    // openssl.
    const std::string headerIv = toolOutput("grep DEK-Info " + dir.file("enc.pem") + " | cut -d, -f2 | tr -d '\\r\\n'");
    StringBuffer ivHex;
    iv.toHexString(ivHex);
    EXPECT_EQ(ivHex.getString(), headerIv);

    // The number in each message differs by the check that failed, so a text rejected for another
    // reason than intended still fails the test.
    struct Bad {
        const char* text;
        const char* error;
    } bad[] = {
        {"no markers at all", "Invalid encapsulation boundary (1)"},
        {"-----BEGIN CERTIFICATE-----\nMAA=\n", "Invalid encapsulation boundary (3)"},
        {"-----END X-----", "Invalid encapsulation boundary (1)"},
        {"-----END CERTIFICATE----- -----BEGIN CERTIFICATE-----", "Invalid encapsulation boundary (4)"},
        {"-----END X-----\n-----BEGIN CERTIFICATE-----\nMAA=\n", "Invalid PEM format. (5)"},
    };
    for (const Bad& b : bad) {
        PemCoder coder;
        // A new log for each text, so an error recorded for an earlier one cannot satisfy hasError
        // here.
        lvtest::RecordingLog rlog;
        StringBuffer sb(b.text);
        EXPECT_FALSE(coder.loadPemSb(sb, rlog)) << b.text;
        EXPECT_TRUE(rlog.hasError(b.error)) << b.text << "\n" << rlog.all();
    }
    // Header lines without the empty line after them: no body.
    PemCoder noBlank;
    StringBuffer sb("-----BEGIN X-----\nProc-Type: 4,ENCRYPTED\nMAA=\n-----END X-----\n");
    // Loading succeeds because both markers are in place; the fault in the headers shows first
    // when the body is asked for.
    ASSERT_TRUE(noBlank.loadPemSb(sb, log));
    DataBuffer none;
    EXPECT_FALSE(noBlank.getPemBody(none));
}
