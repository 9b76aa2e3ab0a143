// The PEM component on what openssl writes: encrypted keys in the
// traditional and PKCS #8 forms, PKCS #7 bundles, requests, CRLs and the
// "Bag Attributes" text; and what it writes, read back by openssl.
#include <gtest/gtest.h>

#include "Pkcs12TestUtil.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "keys/ClsPrivateKey.h"
#include "pkcs/ClsPem.h"
#include "pkcs/ClsPfx.h"
#include "pkcs/Pkcs12.h"
#include "core/LogBase.h"

using namespace p12test;

namespace {

// Owns one ClsPem and gives it back through deleteSelf, also when an ASSERT leaves the test early.
// The arrow operator reaches the object's methods, and the pem member is for helpers that take a
// reference.
struct PemHolder {
    ClsPem* pem = ClsPem::createNewCls();
    ~PemHolder() { pem->deleteSelf(); }
    ClsPem* operator->() { return pem; }
};

// Wraps the two strings LoadPem expects. The text passes through c_str, so this helper is for PEM
// and base64, while DER goes through LoadP7b.
bool loadText(ClsPem& pem, const std::string& text, const char* password) {
    XString t, pw;
    t.setFromUtf8(text.c_str());
    pw.setFromUtf8(password);
    return pem.LoadPem(t, pw, nullptr);
}

// Formats an RSA key's modulus exactly as "openssl rsa -modulus" prints it, with prefix and
// newline, so the two can be compared as whole strings. A missing key gives an empty string, which
// does not equal such a line.
std::string modulusOf(ClsPem& pem, int index) {
    LogNull log;
    StringBuffer id;
    if (!pem.getPrivateKeyEntry(index) || !pem.getPrivateKeyEntry(index)->m_key.getLumvekKeyId64(id, log)) return "";
    DataBuffer m;
    // The key ID arrives as base64. It is decoded to raw bytes and printed as hex because openssl
    // shows the modulus in hex.
    m.appendEncoded(id.getString(), "base64");
    StringBuffer hex;
    m.toHexString(hex);
    return std::string("Modulus=") + hex.getString() + "\n";
}

}  // namespace

TEST(Pem, OpensslEncryptedKeyForms) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    const std::string key = pki.file("leaf.key");
    // Taken once from the plain key. Whatever form the key is wrapped in below, it must come back
    // with this modulus.
    const std::string expect = toolOutput("openssl rsa -in " + key + " -noout -modulus");
    // KEY stands for the path and is filled in by the loop. The list covers the traditional form
    // with four ciphers, PKCS #8 with the newer and the older password schemes, and one form
    // without encryption. Single DES needs openssl's legacy provider.
    const char* forms[] = {
        "openssl rsa -in KEY -aes256 -traditional -passout pass:pw",
        "openssl rsa -in KEY -aes128 -traditional -passout pass:pw",
        "openssl rsa -in KEY -des3 -traditional -passout pass:pw",
        "openssl rsa -in KEY -des -traditional -passout pass:pw -provider legacy -provider default",
        "openssl pkcs8 -topk8 -in KEY -v2 aes-256-cbc -passout pass:pw",
        "openssl pkcs8 -topk8 -in KEY -v2 des3 -v2prf hmacWithSHA512 -passout pass:pw",
        "openssl pkcs8 -topk8 -in KEY -v1 PBE-SHA1-3DES -passout pass:pw",
        "openssl rsa -in KEY -traditional",
    };
    for (const char* f : forms) {
        std::string cmd = f;
        cmd.replace(cmd.find("KEY"), 3, key);
        SCOPED_TRACE(cmd);
        const std::string text = toolOutput(cmd + " 2>/dev/null");
        // Stderr is discarded above, so this is where a command that openssl refused shows itself,
        // before it could look like a parsing failure.
        ASSERT_NE(text.find("-----BEGIN"), std::string::npos);
        PemHolder pem;
        // The same password is passed for the unencrypted last form, where having one must do no
        // harm.
        ASSERT_TRUE(loadText(*pem.pem, text, "pw"));
        ASSERT_EQ(pem->get_NumPrivateKeys(), 1);
        EXPECT_EQ(modulusOf(*pem.pem, 0), expect);
        // The unencrypted form is left out, because a wrong password cannot make it fail. Its
        // command has no -passout and so no "pass:".
        if (cmd.find("pass:") != std::string::npos) {
            PemHolder wrong;
            EXPECT_FALSE(loadText(*wrong.pem, text, "nope"));
            // After the refusal no half-made key entry may remain in the object.
            EXPECT_EQ(wrong->get_NumPrivateKeys(), 0);
        }
    }
}

TEST(Pem, BundlesRequestsAndCrls) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    const std::string d = pki.dir().path();
    // With -nocrl the PKCS #7 is just a container for the two certificates, leaf and CA.
    ASSERT_TRUE(sh("cd " + d + " && openssl crl2pkcs7 -nocrl -certfile leaf.pem -certfile ca.pem -out bundle.p7b"));
    ASSERT_TRUE(sh("cd " + d + " && openssl req -new -key leaf.key -subj /CN=req -out req.pem"));
    // "openssl ca" wants a config and an index file even when it merely issues a CRL. The single
    // index line is marked V for valid, so the CRL lists no revoked certificate. The doubled
    // backslashes leave the tabs and newlines for the shell's printf to make.
    ASSERT_TRUE(sh("cd " + d +
                   " && printf 'V\\t300101000000Z\\t\\t01\\tunknown\\t/CN=x\\n' > index.txt && "
                   "printf '[ca]\\ndefault_ca=c\\n[c]\\ndatabase=index.txt\\ndefault_md=sha256\\n"
                   "default_crl_days=1\\n' > ca.cnf && openssl ca -config ca.cnf -gencrl -keyfile ca.key -cert ca.pem "
                   "-out crl.pem"));
    const std::string text =
        pki.dir().read("ec.pem") + pki.dir().read("bundle.p7b") + pki.dir().read("req.pem") + pki.dir().read("crl.pem");
    PemHolder pem;
    ASSERT_TRUE(loadText(*pem.pem, text, ""));
    // One certificate from ec.pem and two from inside the PKCS #7 bundle, which is unpacked and
    // not kept as one item.
    EXPECT_EQ(pem->get_NumCerts(), 3);
    EXPECT_EQ(pem->get_NumCsrs(), 1);
    EXPECT_EQ(pem->get_NumCrls(), 1);
    // Written back, openssl reads every item.
    XString out;
    ASSERT_TRUE(pem->ToPem(out));
    ASSERT_TRUE(pki.dir().write("back.pem", out.getUtf8()));
    // openssl skips the blocks of other kinds until it finds the request, and -verify checks the
    // request's signature against its own public key.
    EXPECT_TRUE(sh("openssl req -in " + pki.file("back.pem") + " -noout -verify"));
    EXPECT_TRUE(sh("openssl crl -in " + pki.file("back.pem") + " -noout -CAfile " + pki.file("ca.pem")));
    PemHolder again;
    ASSERT_TRUE(loadText(*again.pem, out.getUtf8(), ""));
    EXPECT_EQ(again->get_NumCerts(), 3);
    EXPECT_EQ(again->get_NumCsrs(), 1);
    EXPECT_EQ(again->get_NumCrls(), 1);
    // A DER bundle directly.
    ASSERT_TRUE(sh("cd " + d + " && openssl pkcs7 -in bundle.p7b -outform DER -out bundle.der"));
    DataBuffer der = db(pki.dir().read("bundle.der"));
    // The object still holds the three certificates from the text. The count of 2 afterwards shows
    // that a load replaces the content and does not add to it.
    ASSERT_TRUE(again->LoadP7b(der, nullptr));
    EXPECT_EQ(again->get_NumCerts(), 2);
}

TEST(Pem, WritesKeysOpensslReads) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    const std::string expect = toolOutput("openssl rsa -in " + pki.file("leaf.key") + " -noout -modulus");
    // The format decides where the cipher is visible. The traditional form names it in a DEK-Info
    // header, while PKCS #8 keeps it inside the encoded data, so there the test can look at the
    // block label alone.
    struct W {
        const char* alg;
        const char* format;
        const char* dekInfo;  // null: PKCS #8
    };
    const W cases[] = {
        {"aes256", "pkcs1", "DEK-Info: AES-256-CBC,"},
        {"aes128", "pkcs1", "DEK-Info: AES-128-CBC,"},
        {"3des", "pkcs1", "DEK-Info: DES-EDE3-CBC,"},
        {"aes192", "pkcs8", nullptr},
        {"3des", "pkcs8", nullptr},
    };
    for (const W& w : cases) {
        SCOPED_TRACE(std::string(w.alg) + " " + w.format);
        PemHolder pem;
        // A new object for each case, so that the key format set by one does not reach the next.
        ASSERT_TRUE(loadText(*pem.pem, pki.dir().read("leaf.key"), ""));
        XString fmt, alg, pw, out;
        fmt.setFromUtf8(w.format);
        // The format is a property of the object and must be set before ToPemEx. The cipher and
        // the password are arguments of the call.
        pem->put_PrivateKeyFormat(fmt);
        alg.setFromUtf8(w.alg);
        pw.setFromUtf8("pw");
        ASSERT_TRUE(pem->ToPemEx(false, false, false, false, alg, pw, out));
        const std::string text = out.getUtf8();
        if (w.dekInfo)
            EXPECT_NE(text.find(w.dekInfo), std::string::npos) << text;
        else
            EXPECT_NE(text.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos) << text;
        ASSERT_TRUE(pki.dir().write("enc.pem", text));
        // The real proof: openssl decrypts the file with the password and finds the original
        // modulus. The header checks above would also pass with a badly encrypted body.
        EXPECT_EQ(toolOutput("openssl rsa -in " + pki.file("enc.pem") + " -passin pass:pw -noout -modulus"), expect);
    }
    PemHolder pem;
    ASSERT_TRUE(loadText(*pem.pem, pki.dir().read("leaf.key"), ""));
    XString alg, pw, out;
    alg.setFromUtf8("blowfish");
    pw.setFromUtf8("pw");
    // A cipher name that is not supported must make the call fail. Falling back to writing the key
    // unencrypted would expose it without notice.
    EXPECT_FALSE(pem->ToPemEx(false, false, false, false, alg, pw, out));
}

TEST(Pem, BagAttributesTextToPfx) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + pki.file("leaf.pem") + " -inkey " + pki.file("leaf.key") +
                   " -certfile " + pki.file("ca.pem") + " -name Alias -passout pass:pw -out " + pki.file("a.p12")));
    // With -nodes openssl prints the key in the clear, with a "Bag Attributes" text before the
    // blocks whose bags carry any. That text is what the loader has to pick up.
    const std::string text = toolOutput("openssl pkcs12 -in " + pki.file("a.p12") + " -passin pass:pw -nodes");
    ASSERT_NE(text.find("Bag Attributes"), std::string::npos);
    PemHolder pem;
    ASSERT_TRUE(loadText(*pem.pem, text, ""));
    ASSERT_EQ(pem->get_NumPrivateKeys(), 1);
    ASSERT_EQ(pem->get_NumCerts(), 2);
    EXPECT_STREQ(pem->getPrivateKeyEntry(0)->m_key.m_bagAttributes.m_friendlyName.getString(), "Alias");
    // The local key ID openssl writes is a SHA-1 digest, hence 20 bytes. It is printed as hex in
    // the text and must have been decoded to bytes.
    EXPECT_EQ(pem->getPrivateKeyEntry(0)->m_key.m_bagAttributes.m_localKeyId.getSize(), 20u);
    // The CA block has no preamble of its own and takes none.
    Certificate* leaf = nullptr;
    // Finds the leaf by its friendly name, whichever of the two positions it has.
    for (int i = 0; i < 2; ++i)
        if (pem->getCert(i)->m_bagAttributes.m_friendlyName.getSize()) leaf = pem->getCert(i);
    ASSERT_NE(leaf, nullptr);
    // Extended output carries the attributes and the subject lines.
    XString none, pw, out;
    ASSERT_TRUE(pem->ToPemEx(true, false, false, false, none, pw, out));
    EXPECT_NE(std::string(out.getUtf8()).find("friendlyName: Alias"), std::string::npos);
    EXPECT_NE(std::string(out.getUtf8()).find("subject=/CN=leaf.example"), std::string::npos) << out.getUtf8();
    // The PEM becomes a PFX that openssl opens.
    ClsPfx* pfx = pem->ToPfx();
    // From here on the test owns the PFX object and releases it with deleteSelf, once ToBinary has
    // written the bytes into der.
    ASSERT_NE(pfx, nullptr);
    EXPECT_EQ(pfx->get_NumCerts(), 2);
    EXPECT_EQ(pfx->get_NumPrivateKeys(), 1);
    XString pfxPw;
    pfxPw.setFromUtf8("pfx");
    DataBuffer der;
    ASSERT_TRUE(pfx->ToBinary(pfxPw, der));
    pfx->deleteSelf();
    ASSERT_TRUE(pki.dir().write("b.p12", str(der)));
    const std::string info = toolOutput("openssl pkcs12 -in " + pki.file("b.p12") + " -passin pass:pfx -nodes");
    // The name has now gone from PFX to PEM text, into our objects and out to a new PFX.
    EXPECT_NE(info.find("friendlyName: Alias"), std::string::npos);
    EXPECT_NE(info.find("BEGIN PRIVATE KEY"), std::string::npos);
}

TEST(Pem, LargeBundleAndBareKey) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    std::string text;
    const std::string one = pki.dir().read("ca.pem");
    // The same certificate 600 times over: repeats are kept as separate entries, not merged, so
    // the count below must equal the number of blocks.
    for (int i = 0; i < 600; ++i) text += one;
    PemHolder pem;
    ASSERT_TRUE(loadText(*pem.pem, text, ""));
    EXPECT_EQ(pem->get_NumCerts(), 600);
    // Base64 of a PKCS #8 key without armor.
    const std::string b64 = toolOutput("openssl pkey -in " + pki.file("ec.key") + " -outform DER | base64 -w0");
    // Without BEGIN and END lines nothing says what the data is, so the loader has to recognize a
    // key from the decoded bytes.
    PemHolder bare;
    ASSERT_TRUE(loadText(*bare.pem, b64, ""));
    EXPECT_EQ(bare->get_NumPrivateKeys(), 1);
    PemHolder words;
    // Text that is neither PEM nor a bare key has to be reported as a failure, not as a successful
    // load of nothing.
    EXPECT_FALSE(loadText(*words.pem, "just some words", ""));
}

TEST(Pem, DnForPem) {
    // The separators turn into slashes, except between two OU parts in a row, where the comma
    // stays: OU=B, OU=C is kept as one piece between CN=A and O=D.
    StringBuffer dn("CN=A, OU=B, OU=C, O=D");
    ClsPem::modifyDnForPem(dn);
    EXPECT_STREQ(dn.getString(), "CN=A/OU=B, OU=C/O=D");
}
