// S/MIME through the MIME component's C functions, checked both ways with
// openssl smime and openssl cms on the test PKI of the CMS tests: detached
// and opaque signatures, enveloped data with AES and OAEP, nested layers,
// forged layers and forged result fields.
#include <gtest/gtest.h>

#include <string>

#include "../pkcs/CmsTestUtil.h"
#include "../support/Utf16Text.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvCertChainU.h"
#include "lumvek/C_LvCertU.h"
#include "lumvek/C_LvMimeU.h"
#include "lumvek/C_LvPrivateKeyU.h"
#include "lumvek/C_LvXmlCertVaultU.h"
#include "TestPaths.h"

using cmstest::pkiPath;
using cmstest::readFile;
using cmstest::Scratch;
using cmstest::writeFile;

namespace {

using U = lvtest::U16;

// Turns the UTF-16 text a C function returns into UTF-8. A null pointer becomes the literal
// "<null>", so a test can compare a missing header with EXPECT_EQ and still tell it from an empty
// one.
std::string utf8(const uint16_t* text) {
    if (!text) return "<null>";
    XString x;
    x.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(text));
    return x.getUtf8();
}

// Owns one MIME handle and frees it on scope exit. Copying is deleted because two owners would
// dispose the same handle. The conversion operator lets the object go straight into the C
// functions; handles those functions return, such as parts, are not wrapped and have to be
// disposed by hand.
struct Mime {
    Mime() : h(LvMimeU_CreateW()) {}
    ~Mime() { LvMimeU_DisposeW(h); }
    Mime(const Mime&) = delete;
    Mime& operator=(const Mime&) = delete;
    operator LvMimeU*() const { return h; }
    // The U temporary lives until the full expression ends, so its UTF-16 text stays valid for the
    // whole call. The same holds for the other wrappers here.
    bool load(const std::string& text) const { return LvMimeU_LoadMimeW(h, U(text)); }
    bool loadFile(const std::string& path) const { return LvMimeU_LoadMimeFileW(h, U(path)); }
    std::string mime() const { return utf8(LvMimeU_getMimeW(h)); }
    std::string type() const { return utf8(LvMimeU_contentTypeW(h)); }
    std::string log() const { return utf8(LvMimeU_lastErrorTextW(h)); }
    std::string header(const char* name) const { return utf8(LvMimeU_getHeaderFieldW(h, U(name))); }
    std::string attr(const char* name, const char* a) const {
        return utf8(LvMimeU_getHeaderFieldAttributeW(h, U(name), U(a)));
    }
    std::string body() const { return utf8(LvMimeU_getBodyDecodedW(h)); }
    bool save(const std::string& path) const { return LvMimeU_SaveMimeW(h, U(path)); }
    LvMimeU* h;
};

// A certificate of the test PKI, with its private key unless told not.
struct Cert {
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed load
    // is only recorded and the test runs on with an incomplete certificate. With withKey false the
    // object holds the certificate from the .pem file and the .key file is not read.
    explicit Cert(const std::string& name, bool withKey = true) : h(LvCertU_CreateW()) {
        EXPECT_TRUE(LvCertU_LoadFromFileW(h, U(pkiPath(name + ".pem"))));
        if (withKey) {
            EXPECT_TRUE(LvCertU_SetPrivateKeyPemW(h, U(readFile(pkiPath(name + ".key")))));
        }
    }
    ~Cert() { LvCertU_DisposeW(h); }
    Cert(const Cert&) = delete;
    Cert& operator=(const Cert&) = delete;
    operator LvCertU*() const { return h; }
    LvCertU* h;
};

// Lines end in LF alone: signing must send them as CRLF.
const std::string kPlain =
    "From: alice@example.com\r\nTo: bob@example.com\r\nSubject: Quarterly figures\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
    "First line.\nSecond line, trailing spaces   \nThird line.\n";

// Merges stderr into the returned text, so callers that search the output see both streams. A
// non-zero exit fails the test but does not stop it; later checks on the output files then fail as
// well.
std::string run(const std::string& cmd) {
    const ToolResult r = runTool(cmd + " 2>&1");
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.out;
    return r.out;
}

// Starts with a space so that it can be appended directly to a command line.
std::string caArg() { return " -CAfile " + pkiPath("ca.pem"); }

// Bundles a PKI certificate and its key into a PFX in the caller's scratch directory and returns
// the path. The password is fixed to "secret", and the tests that open the file have to pass the
// same word.
std::string pfxFile(const Scratch& s, const std::string& name) {
    const std::string out = s.path(name + ".pfx");
    run("openssl pkcs12 -export -in " + pkiPath(name + ".pem") + " -inkey " + pkiPath(name + ".key") + " -out " + out +
        " -passout pass:secret");
    return out;
}

// The initializer of a function-local static runs once per process, however many tests call this.
// Each test calls it first, so a test also works when it is run alone through a filter.
void trustRoot() {
    static bool done = [] {
        cmstest::trustPkiRoot();
        return true;
    }();
    (void)done;
}

}  // namespace

// Signs with our code, then checks the saved file three ways: the structure as Python sees it, the
// signature as openssl sees it, and a fresh load through our own verify.
TEST(MimeSmime, OurSignaturesVerifyWithOpenssl) {
    trustRoot();
    struct Case {
        const char* name;
        bool detached;
        const char* hash;
        const char* alg;
        // Selects the older "application/x-pkcs7-" type names over "application/pkcs7-"; the
        // expected prefix below follows from it.
        bool xPkcs7;
    };
    const Case cases[] = {
        {"detached_sha256", true, "sha256", "PKCS1-V1_5", true},
        {"detached_pss_sha384", true, "sha384", "RSASSA-PSS", false},
        {"opaque_sha1", false, "sha1", "PKCS1-V1_5", true},
        {"opaque_pss_sha512", false, "sha512", "pss", false},
    };
    // Scratch, signer and message are created anew for each case, so neither signing options nor a
    // signer list carries over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        Cert signer("signer");
        Mime m;
        ASSERT_TRUE(m.load(kPlain));
        // The options are properties of the message object and are read when it signs, so they
        // have to be set before the signing call.
        LvMimeU_putSigningHashAlgW(m, U(c.hash));
        LvMimeU_putSigningAlgW(m, U(c.alg));
        LvMimeU_putUseXPkcs7W(m, c.xPkcs7);
        const bool ok = c.detached ? LvMimeU_AddDetachedSignatureW(m, signer) : LvMimeU_ConvertToSignedW(m, signer);
        ASSERT_TRUE(ok) << m.log();
        EXPECT_EQ(LvMimeU_getNumSignerCertsW(m), 1);
        const std::string prefix = c.xPkcs7 ? "application/x-pkcs7-" : "application/pkcs7-";
        if (c.detached) {
            EXPECT_EQ(m.type(), "multipart/signed");
            EXPECT_EQ(m.attr("Content-Type", "protocol"), prefix + "signature");
            EXPECT_EQ(m.attr("Content-Type", "micalg"), c.hash);
            const std::string boundary = utf8(LvMimeU_boundaryW(m));
            // rfind with position 0 can match only at the start, which makes it a prefix test. The
            // prefix has 15 characters, so the length of 41 checked next leaves 26 for the part
            // that follows.
            EXPECT_EQ(boundary.rfind("----=_NextPart_", 0), 0u);
            EXPECT_EQ(boundary.size(), 41u);
            // Headers stay under the signature unless asked to move.
            EXPECT_EQ(LvMimeU_getNumHeaderFieldsW(m), 1);
            // Part 0 is the signed content and part 1 the signature. The returned part is a handle
            // of its own and is disposed below.
            LvMimeU* sig = LvMimeU_GetPartW(m, 1);
            EXPECT_EQ(utf8(LvMimeU_contentTypeW(sig)), prefix + "signature");
            EXPECT_EQ(utf8(LvMimeU_nameW(sig)), "smime.p7s");
            LvMimeU_DisposeW(sig);
        } else {
            EXPECT_EQ(m.type(), prefix + "mime");
            EXPECT_EQ(m.attr("Content-Type", "smime-type"), "signed-data");
            EXPECT_EQ(utf8(LvMimeU_filenameW(m)), "smime.p7m");
        }
        ASSERT_TRUE(m.save(s.path("signed.eml")));
        // python3's email package sees the same structure.
        const std::string tree = toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) +
                                            "/mime/email_oracle.py structure " + s.path("signed.eml"));
        // Again a prefix test, so only the start of the tree is fixed: the root and first child
        // for a detached signature, the root alone for an opaque one.
        EXPECT_EQ(tree.rfind(c.detached ? "0|multipart/signed|-\n1|text/plain|" : "0|" + prefix + "mime|", 0), 0u)
            << tree;
        // openssl reads text in canonical form: the signature holds only if
        // the signed bytes had CRLF line ends. Its smime command knows no PSS.
        const bool pss = std::string(c.alg).find("SS") != std::string::npos || std::string(c.alg) == "pss";
        // The search is case-sensitive: "RSASSA-PSS" is recognised by its "SS", while lower-case
        // "pss" needs the exact comparison. "PKCS1-V1_5" matches neither, so those cases run
        // through both tools and the PSS cases through cms alone.
        for (const char* tool : {"smime", "cms"}) {
            if (pss && std::string(tool) == "smime") continue;
            run(std::string("openssl ") + tool + " -verify -in " + s.path("signed.eml") + caArg() + " -out " +
                s.path("out"));
            const std::string out = readFile(s.path("out"));
            EXPECT_NE(out.find("Subject: Quarterly figures"), std::string::npos) << out;
            // The source has a bare LF after the three spaces. Finding CRLF here shows that the
            // line end was converted and that the trailing spaces survived.
            EXPECT_NE(out.find("Second line, trailing spaces   \r\nThird line."), std::string::npos) << out;
        }
        const std::string printed = run("openssl cms -cmsout -print -in " + s.path("signed.eml"));
        // Comparing two booleans checks both directions: PSS has to appear when it was asked for
        // and must be absent when it was not.
        EXPECT_EQ(printed.find("rsassaPss") != std::string::npos, pss) << printed;

        // And we read back what we wrote, from the file's bytes.
        Mime back;
        ASSERT_TRUE(back.loadFile(s.path("signed.eml")));
        EXPECT_TRUE(LvMimeU_VerifyW(back)) << back.log();
        EXPECT_EQ(back.header("Subject"), "Quarterly figures");
        EXPECT_NE(back.body().find("Third line."), std::string::npos);
        // An ASSERT, because the calls below use index 0 and need an entry there.
        ASSERT_EQ(LvMimeU_getNumSignerCertsW(back), 1);
        // The certificate comes back as a handle the test has to dispose, as does the chain
        // further down.
        LvCertU* got = LvMimeU_GetSignerCertW(back, 0);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(utf8(LvCertU_subjectCNW(got)), "signer");
        LvCertU_DisposeW(got);
        EXPECT_TRUE(LvMimeU_HasSignatureSigningTimeW(back, 0)) << back.log();
        EXPECT_NE(utf8(LvMimeU_getSignatureSigningTimeStrW(back, 0)), "<null>");
        LvCertChainU* chain = LvMimeU_GetSignerCertChainW(back, 0);
        ASSERT_NE(chain, nullptr) << back.log();
        // Two certificates: the signer and the root that issued it.
        EXPECT_EQ(LvCertChainU_getNumCertsW(chain), 2);
        LvCertChainU_DisposeW(chain);
    }
}

// The opposite direction: openssl signs, our code verifies, and for signatures that leave the text
// readable a changed copy has to fail.
TEST(MimeSmime, OpensslSignaturesVerify) {
    trustRoot();
    struct Case {
        const char* name;
        const char* command;
        const char* keyArgs;  // after the key they apply to
    };
    const Case cases[] = {
        {"smime_detached", "openssl smime -sign", ""},
        {"smime_opaque", "openssl smime -sign -nodetach", ""},
        {"cms_detached_pss", "openssl cms -sign -md sha256", "-keyopt rsa_padding_mode:pss"},
        {"cms_opaque_sha384", "openssl cms -sign -nodetach -md sha384", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        writeFile(s.path("plain.eml"), kPlain);
        // openssl signs the whole file, header lines included, so the Subject ends up inside the
        // signed content and not on the message openssl writes around it.
        run(std::string(c.command) + " -in " + s.path("plain.eml") + " -signer " + pkiPath("signer.pem") + " -inkey " +
            pkiPath("signer.key") + " " + c.keyArgs + " -out " + s.path("signed.eml"));
        const std::string signedText = readFile(s.path("signed.eml"));
        Mime m;
        ASSERT_TRUE(m.loadFile(s.path("signed.eml")));
        EXPECT_TRUE(LvMimeU_ContainsSignedPartsW(m));
        EXPECT_TRUE(LvMimeU_VerifyW(m)) << m.log();
        EXPECT_EQ(LvMimeU_getNumSignerCertsW(m), 1);
        // Verifying replaces the signature wrapper with the content it covered. That is why the
        // type is now text/plain and the inner Subject can be read from the root.
        EXPECT_EQ(m.header("Subject"), "Quarterly figures");
        EXPECT_EQ(m.type(), "text/plain");
        EXPECT_NE(m.body().find("Third line."), std::string::npos);

        // The signed text changed in transit: the signature fails.
        std::string forged = signedText;
        // Only the detached forms carry the text in the clear; in the opaque ones it sits inside
        // base64, the search finds nothing and the forgery step is skipped.
        if (forged.find("Third line.") != std::string::npos) {
            // Both strings are 11 characters long, so the message keeps its length and layout and
            // only signed content differs.
            forged.replace(forged.find("Third line."), 11, "Third lie..");
            Mime f;
            ASSERT_TRUE(f.load(forged));
            EXPECT_FALSE(LvMimeU_VerifyW(f));
            EXPECT_NE(f.log().find("Failed to verify detached digital signature"), std::string::npos) << f.log();
        }
    }
}

// Each case encrypts with our code and decrypts with openssl, decrypts the same file with our
// code, and finally decrypts a message that openssl encrypted.
TEST(MimeSmime, EncryptionBothWays) {
    trustRoot();
    struct Case {
        const char* name;
        const char* alg;
        // Key length in bits as the property takes it. Triple DES counts as 192, three keys of 64
        // bits with their parity bits included.
        int bits;
        bool oaep;
        bool xPkcs7;
        const char* cipher;  // openssl's own encryption of the same message
        const char* keyArgs;
    };
    const Case cases[] = {
        {"aes128", "aes", 128, false, true, "-aes128", ""},
        {"aes256_oaep", "aes", 256, true, false, "-aes256", "-keyopt rsa_padding_mode:oaep"},
        {"aes192_oaep_sha256", "aes", 192, true, true, "-aes192",
         "-keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256"},
        {"3des", "3des", 192, false, true, "-des3", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        // Encrypting needs only the recipient's public key, so the certificate is loaded without
        // its private one.
        Cert recipient("signer", false);
        Mime m;
        ASSERT_TRUE(m.load(kPlain));
        LvMimeU_putPkcs7CryptAlgW(m, U(c.alg));
        LvMimeU_putPkcs7KeyLengthW(m, c.bits);
        LvMimeU_putOaepPaddingW(m, c.oaep);
        LvMimeU_putUseXPkcs7W(m, c.xPkcs7);
        // Wraps the message in place: afterwards the object is the envelope, and the original type
        // and body exist only inside it.
        ASSERT_TRUE(LvMimeU_EncryptW(m, recipient)) << m.log();
        EXPECT_EQ(m.type(), c.xPkcs7 ? "application/x-pkcs7-mime" : "application/pkcs7-mime");
        EXPECT_EQ(m.attr("Content-Type", "smime-type"), "enveloped-data");
        EXPECT_EQ(m.attr("Content-Type", "name"), "smime.p7m");
        EXPECT_EQ(utf8(LvMimeU_dispositionW(m)), "attachment");
        EXPECT_EQ(utf8(LvMimeU_encodingW(m)), "base64");
        // From and Subject stay readable on the envelope. The Subject is also inside the encrypted
        // content, as the openssl output below shows.
        EXPECT_EQ(m.header("From"), "alice@example.com");
        EXPECT_EQ(m.header("Subject"), "Quarterly figures");
        EXPECT_EQ(LvMimeU_getNumEncryptCertsW(m), 1);
        EXPECT_TRUE(LvMimeU_IsEncryptedW(m));
        ASSERT_TRUE(m.save(s.path("enc.eml")));
        // openssl's smime command knows no OAEP.
        run(std::string("openssl ") + (c.oaep ? "cms" : "smime") + " -decrypt -in " + s.path("enc.eml") + " -recip " +
            pkiPath("signer.pem") + " -inkey " + pkiPath("signer.key") + " -out " + s.path("dec.eml"));
        const std::string dec = readFile(s.path("dec.eml"));
        EXPECT_NE(dec.find("Subject: Quarterly figures"), std::string::npos) << dec;
        EXPECT_NE(dec.find("Third line."), std::string::npos);
        const std::string printed = run("openssl cms -cmsout -print -in " + s.path("enc.eml"));
        // Checks the key transport in both directions: OAEP has to be present when requested and
        // absent otherwise.
        EXPECT_EQ(printed.find("rsaesOaep") != std::string::npos, c.oaep) << printed;

        // Ours back with the PFX; openssl's with the PFX bytes.
        const std::string pfx = pfxFile(s, "signer");
        Mime back;
        ASSERT_TRUE(back.loadFile(s.path("enc.eml")));
        // This call is given the PFX and its password directly, so no key source has to be added
        // first.
        EXPECT_TRUE(LvMimeU_DecryptUsingPfxFileW(back, U(pfx), U("secret"))) << back.log();
        EXPECT_EQ(back.header("Subject"), "Quarterly figures");
        EXPECT_NE(back.body().find("Second line"), std::string::npos);
        EXPECT_EQ(LvMimeU_getNumEncryptCertsW(back), 1);

        // Encrypts the text openssl has just decrypted, so the content is the same message. The
        // key options come after the recipient because openssl applies them to the one named
        // before.
        run("openssl cms -encrypt " + std::string(c.cipher) + " -in " + s.path("dec.eml") + " -out " +
            s.path("theirs.eml") + " -recip " + pkiPath("signer.pem") + " " + c.keyArgs);
        Mime theirs;
        ASSERT_TRUE(theirs.loadFile(s.path("theirs.eml")));
        LvByteData* bytes = LvByteData_CreateA();
        const std::string pfxBytes = readFile(pfx);
        // The length is passed explicitly because a PFX is binary and may contain zero bytes.
        LvByteData_append2(bytes, pfxBytes.data(), static_cast<int>(pfxBytes.size()));
        EXPECT_TRUE(LvMimeU_AddPfxSourceDataW(theirs, bytes, U("secret"))) << theirs.log();
        // The bytes are released before the decrypt, so the message has to have taken in what it
        // needs from the PFX by now.
        LvByteData_DisposeA(bytes);
        EXPECT_TRUE(LvMimeU_DecryptW(theirs)) << theirs.log();
        EXPECT_EQ(theirs.header("Subject"), "Quarterly figures");
        // Entry 0 names the certificate the envelope was opened for, which has to be the one in
        // the PFX.
        LvCertU* used = LvMimeU_GetEncryptCertW(theirs, 0);
        ASSERT_NE(used, nullptr);
        EXPECT_EQ(utf8(LvCertU_subjectCNW(used)), "signer");
        LvCertU_DisposeW(used);
    }
}

// Builds three layers, has openssl peel them one at a time, then unwraps them in one call and
// checks the report fields, the signer list and the switch that turns the report off.
TEST(MimeSmime, NestedLayersUnwrapAndReport) {
    trustRoot();
    Scratch s;
    Cert signer("signer");
    Cert second("signer2");
    Cert recipient("signer", false);
    // sign(encrypt(sign)): opaque, then enveloped, then multipart/signed.
    Mime m;
    ASSERT_TRUE(m.load(kPlain));
    LvMimeU_putSigningHashAlgW(m, U("sha256"));
    ASSERT_TRUE(LvMimeU_ConvertToSignedW(m, signer)) << m.log();
    ASSERT_TRUE(LvMimeU_EncryptW(m, recipient)) << m.log();
    // The last argument asks for the message's header fields to move up to the new
    // multipart/signed root. A different signer is used so that the two signatures can be told
    // apart.
    ASSERT_TRUE(LvMimeU_AddDetachedSignature2W(m, second, true)) << m.log();
    // Moved headers sit on the root after its Content-Type.
    EXPECT_EQ(utf8(LvMimeU_getHeaderFieldNameW(m, 0)), "Content-Type");
    EXPECT_EQ(m.header("Subject"), "Quarterly figures");
    LvMimeU* signedPart = LvMimeU_GetPartW(m, 0);
    // After the move, only fields that describe the content may remain on the signed part; a
    // Subject or From left behind would fail here.
    for (int i = 0; i < LvMimeU_getNumHeaderFieldsW(signedPart); ++i)
        EXPECT_EQ(utf8(LvMimeU_getHeaderFieldNameW(signedPart, i)).rfind("Content-", 0), 0u);
    LvMimeU_DisposeW(signedPart);
    ASSERT_TRUE(m.save(s.path("nested.eml")));
    // openssl checks the outer layer and opens the inner two.
    run("openssl smime -verify -in " + s.path("nested.eml") + caArg() + " -out " + s.path("l1"));
    // Each command reads the file the previous one wrote: l1 is the envelope, l2 the opaque
    // signature, l3 the plain message. A layer missing or out of order makes its command fail.
    run("openssl smime -decrypt -in " + s.path("l1") + " -recip " + pkiPath("signer.pem") + " -inkey " +
        pkiPath("signer.key") + " -out " + s.path("l2"));
    run("openssl smime -verify -in " + s.path("l2") + caArg() + " -out " + s.path("l3"));
    EXPECT_NE(readFile(s.path("l3")).find("Third line."), std::string::npos);

    const std::string pfx = pfxFile(s, "signer");
    Mime back;
    ASSERT_TRUE(back.loadFile(s.path("nested.eml")));
    // The key has to be available before the unwrap, since the inner signature can be reached only
    // through the envelope.
    EXPECT_TRUE(LvMimeU_AddPfxSourceFileW(back, U(pfx), U("secret"))) << back.log();
    ASSERT_TRUE(LvMimeU_UnwrapSecurityW(back)) << back.log();
    EXPECT_NE(back.log().find("This message was signed and encrypted"), std::string::npos);
    // The counts cover all depths: one signature outside the envelope and one inside it make 2,
    // with a single encrypted layer between them.
    EXPECT_EQ(back.header("X-NumPartsSigned"), "2");
    EXPECT_EQ(back.header("X-SignaturesValid"), "yes");
    EXPECT_EQ(back.header("X-NumPartsEncrypted"), "1");
    EXPECT_EQ(back.header("X-Decrypted"), "yes");
    EXPECT_EQ(back.type(), "text/plain");
    EXPECT_EQ(back.header("Subject"), "Quarterly figures");
    // The signer list gathers both layers too, one entry for signer and one for signer2.
    EXPECT_EQ(LvMimeU_getNumSignerCertsW(back), 2);
    EXPECT_EQ(LvMimeU_getNumEncryptCertsW(back), 1);

    // After an unwrap, a new signature starts the signer list afresh.
    ASSERT_TRUE(LvMimeU_ConvertToSignedW(back, signer));
    EXPECT_EQ(LvMimeU_getNumSignerCertsW(back), 1);
    // Entry 0 exists but comes from signing, not from a verified signature, so it has no signing
    // time. Index 5 lies past the single entry. Both calls return false, and only the log text
    // tells the two reasons apart.
    EXPECT_FALSE(LvMimeU_HasSignatureSigningTimeW(back, 0));
    EXPECT_NE(back.log().find("No timestamp included in digital signature."), std::string::npos);
    EXPECT_FALSE(LvMimeU_HasSignatureSigningTimeW(back, 5));
    EXPECT_NE(back.log().find("Index out of range."), std::string::npos);
    // After a verify, it adds to the list.
    ASSERT_TRUE(LvMimeU_VerifyW(back)) << back.log();
    ASSERT_TRUE(LvMimeU_ConvertToSignedW(back, signer));
    // One entry from the verify plus one from the new signature.
    EXPECT_EQ(LvMimeU_getNumSignerCertsW(back), 2);

    // Without UnwrapExtras nothing is added.
    Mime quiet;
    ASSERT_TRUE(quiet.loadFile(s.path("nested.eml")));
    // Has to be set before the unwrap, which is when the report fields are written.
    LvMimeU_putUnwrapExtrasW(quiet, false);
    ASSERT_TRUE(LvMimeU_AddPfxSourceFileW(quiet, U(pfx), U("secret")));
    ASSERT_TRUE(LvMimeU_UnwrapSecurityW(quiet)) << quiet.log();
    EXPECT_EQ(quiet.header("X-SignaturesValid"), "<null>");
}

// One bad layer must make the whole result invalid even when another layer is good, and result
// fields written by a sender must not survive as if they were ours.
TEST(MimeSmime, ForgedLayersAndFieldsNeverReadAsValid) {
    trustRoot();
    Cert signer("signer");
    // A valid inner signature, typed without smime-type so it goes through
    // the either-kind path, under an outer signature over other bytes.
    Mime inner;
    ASSERT_TRUE(inner.load(kPlain));
    ASSERT_TRUE(LvMimeU_ConvertToSignedW(inner, signer));
    std::string innerText = inner.mime();
    const size_t typeAt = innerText.find("smime-type=");
    ASSERT_NE(typeAt, std::string::npos) << innerText;
    // Replaces the 22 characters of "smime-type=signed-data" with a harmless parameter. A
    // pkcs7-mime part without smime-type may be signed or enveloped, so the reader has to find out
    // from the content.
    innerText.replace(typeAt, std::string("smime-type=signed-data").size(), "x-note=none");
    ASSERT_NE(innerText.find("x-note=none"), std::string::npos) << innerText;
    Mime outer;
    ASSERT_TRUE(outer.load("Content-Type: text/plain\r\n\r\nSomething else entirely.\r\n"));
    ASSERT_TRUE(LvMimeU_AddDetachedSignatureW(outer, signer));
    std::string text = outer.mime();
    const std::string original = "Content-Type: text/plain\r\n\r\nSomething else entirely.\r\n";
    const size_t at = text.find(original);
    ASSERT_NE(at, std::string::npos) << text;
    // Swaps only the signed part and leaves the boundary and the outer signature as they were. The
    // outer digest no longer matches, while the inner signature still covers its own bytes.
    text.replace(at, original.size(), innerText + "\r\n");

    Mime forged;
    ASSERT_TRUE(forged.load(text));
    EXPECT_FALSE(LvMimeU_UnwrapSecurityW(forged));
    EXPECT_NE(forged.log().find("Not all signatures were valid"), std::string::npos) << forged.log();
    EXPECT_EQ(forged.header("X-SignaturesValid"), "no");
    // The count includes signatures that failed: both layers were found, though only the inner one
    // holds.
    EXPECT_EQ(forged.header("X-NumPartsSigned"), "2");
    // Loaded again from the text, because the unwrap has already changed the first object.
    Mime forged2;
    ASSERT_TRUE(forged2.load(text));
    EXPECT_FALSE(LvMimeU_VerifyW(forged2));

    // A sender's own result fields, inside an encrypted message and on a
    // plain one, are gone after an unwrap.
    Cert recipient("signer", false);
    // Each line ends in CRLF, so the claims can stand directly in front of the sample's header
    // fields and join the same header block.
    const std::string claims = "X-SignaturesValid: yes\r\nX-NumPartsSigned: 3\r\n";
    Mime enc;
    ASSERT_TRUE(enc.load(claims + kPlain));
    ASSERT_TRUE(LvMimeU_EncryptW(enc, recipient));
    Mime dec;
    ASSERT_TRUE(dec.load(enc.mime()));
    // The signer object carries the private key, which is what makes it usable for decrypting.
    ASSERT_TRUE(LvMimeU_AddDecryptCertW(dec, signer));
    ASSERT_TRUE(LvMimeU_UnwrapSecurityW(dec)) << dec.log();
    EXPECT_EQ(dec.header("X-Decrypted"), "yes");
    // The message had no signature, so the field has to be missing altogether; neither "yes" nor
    // "no" would be right.
    EXPECT_EQ(dec.header("X-SignaturesValid"), "<null>");
    EXPECT_EQ(dec.header("X-NumPartsSigned"), "<null>");
    Mime plain;
    ASSERT_TRUE(plain.load(claims + kPlain));
    // Unwrapping a message with no security layer succeeds, whereas VerifyW on a plain message
    // returns false.
    EXPECT_TRUE(LvMimeU_UnwrapSecurityW(plain));
    EXPECT_EQ(plain.header("X-SignaturesValid"), "<null>");
}

// Covers inputs at the borders: the wrong kind of message, reordered or extra parts, content that
// is not MIME, a signer without a key, null arguments and a signer nobody trusts.
TEST(MimeSmime, LayerEdgeCases) {
    trustRoot();
    Scratch s;
    Cert signer("signer");
    Mime plain;
    ASSERT_TRUE(plain.load(kPlain));
    EXPECT_FALSE(LvMimeU_VerifyW(plain));
    EXPECT_NE(plain.log().find("Not a signed message"), std::string::npos);
    // EncryptN uses the certificates added to the message beforehand, and none were added here.
    EXPECT_FALSE(LvMimeU_EncryptNW(plain));
    EXPECT_NE(plain.log().find("Must first add certificates"), std::string::npos);

    // Decrypt leaves a signed part signed.
    Mime opaque;
    ASSERT_TRUE(opaque.load(kPlain));
    ASSERT_TRUE(LvMimeU_ConvertToSignedW(opaque, signer));
    EXPECT_FALSE(LvMimeU_DecryptW(opaque));
    EXPECT_NE(opaque.log().find("Not an encrypted message"), std::string::npos);
    EXPECT_TRUE(LvMimeU_IsSignedW(opaque));

    // The signature part may come first.
    Mime det;
    ASSERT_TRUE(det.load(kPlain));
    ASSERT_TRUE(LvMimeU_AddDetachedSignatureW(det, signer));
    std::string text = det.mime();
    // The delimiter line is "--" plus the boundary. The header shows the boundary without those
    // two extra dashes, so the searches below find only delimiter lines.
    const std::string b = "--" + utf8(LvMimeU_boundaryW(det));
    // p1 starts the content part, p2 the signature part and p3 the closing delimiter. Each slice
    // therefore carries its own delimiter line, and exchanging the two leaves the bytes inside
    // both parts as they were.
    const size_t p1 = text.find(b), p2 = text.find(b, p1 + 1), p3 = text.find(b + "--");
    ASSERT_TRUE(p1 != std::string::npos && p2 != std::string::npos && p3 != std::string::npos);
    const std::string swapped =
        text.substr(0, p1) + text.substr(p2, p3 - p2) + text.substr(p1, p2 - p1) + text.substr(p3);
    Mime first;
    ASSERT_TRUE(first.load(swapped));
    EXPECT_TRUE(LvMimeU_VerifyW(first)) << first.log();
    EXPECT_EQ(first.header("Subject"), "Quarterly figures");

    // Three parts: left alone, and never read as valid.
    std::string three = text;
    // Inserted right before the closing delimiter, so the extra text becomes a well-formed third
    // part.
    three.insert(p3, b + "\r\nContent-Type: text/plain\r\n\r\nextra\r\n");
    Mime bad;
    ASSERT_TRUE(bad.load(three));
    EXPECT_FALSE(LvMimeU_UnwrapSecurityW(bad));
    EXPECT_NE(bad.log().find("unwrap multipart/signed: number of parts is not equal to 2"), std::string::npos);
    EXPECT_EQ(LvMimeU_getNumPartsW(bad), 3);

    // A decrypted document that is not MIME becomes an attachment part.
    static const char kPdf[] = "%PDF-1.4\n\x01\x02\xff binary\n%%EOF\n";
    // The size comes from the array, minus the terminating zero, so the string holds exactly the
    // bytes of the literal.
    const std::string pdf(kPdf, sizeof kPdf - 1);
    writeFile(s.path("report.pdf"), pdf);
    // The -binary option keeps openssl from turning the LF line ends into CRLF, which would break
    // the byte comparison at the end.
    run("openssl cms -encrypt -binary -aes128 -outform DER -in " + s.path("report.pdf") + " -out " + s.path("p7m") +
        " " + pkiPath("signer.pem"));
    Mime doc;
    // Loads header fields with an empty body; the raw DER is set as the body afterwards and has to
    // fit the base64 encoding declared here.
    ASSERT_TRUE(
        doc.load("Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=report.pdf.p7m\r\n"
                 "Content-Transfer-Encoding: base64\r\n\r\n"));
    LvByteData* der = LvByteData_CreateA();
    const std::string p7m = readFile(s.path("p7m"));
    LvByteData_append2(der, p7m.data(), static_cast<int>(p7m.size()));
    ASSERT_TRUE(LvMimeU_SetBodyFromBinaryW(doc, der));
    LvByteData_DisposeA(der);
    ASSERT_TRUE(LvMimeU_DecryptUsingCertW(doc, signer)) << doc.log();
    EXPECT_EQ(doc.type(), "application/pdf");
    // The name is that of the envelope, report.pdf.p7m, without its last extension.
    EXPECT_EQ(utf8(LvMimeU_filenameW(doc)), "report.pdf");
    EXPECT_EQ(utf8(LvMimeU_encodingW(doc)), "base64");
    LvByteData* out = LvByteData_CreateA();
    ASSERT_TRUE(LvMimeU_GetBodyBinaryW(doc, out));
    // Compares every byte. Bare LFs and the byte 0xff would show any text conversion on the way.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(LvByteData_getData(out)), LvByteData_getSize(out)), pdf);
    LvByteData_DisposeA(out);

    // A signature that cannot be made leaves the part's fields where they
    // were, even when they were to move.
    Cert noKey("signer", false);
    Mime keep;
    ASSERT_TRUE(keep.load(kPlain));
    // The certificate has no private key, so signing fails although the move of the header fields
    // was requested.
    EXPECT_FALSE(LvMimeU_AddDetachedSignature2W(keep, noKey, true));
    EXPECT_EQ(keep.header("Subject"), "Quarterly figures");
    EXPECT_EQ(keep.header("From"), "alice@example.com");
    EXPECT_EQ(keep.type(), "text/plain");

    // Null objects stop at the C layer.
    EXPECT_FALSE(LvMimeU_EncryptW(plain, nullptr));
    // This message was never signed, so there is no entry 0 and the result is null.
    EXPECT_EQ(LvMimeU_GetSignerCertW(plain, 0), nullptr);

    // CmsOptions reach the CMS engine: asked to, it refuses a signer that
    // no trusted root vouches for.
    run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + s.path("self.key") + " -out " + s.path("self.pem") +
        " -days 30 -subj /CN=self");
    // A self-signed certificate made on the spot, so the PKI root trusted at the start does not
    // vouch for it.
    LvCertU* self = LvCertU_CreateW();
    ASSERT_TRUE(LvCertU_LoadFromFileW(self, U(s.path("self.pem"))));
    ASSERT_TRUE(LvCertU_SetPrivateKeyPemW(self, U(readFile(s.path("self.key")))));
    Mime selfSigned;
    ASSERT_TRUE(selfSigned.load(kPlain));
    ASSERT_TRUE(LvMimeU_ConvertToSignedW(selfSigned, self));
    // The signature is already made, so the certificate can go before the message text is read.
    LvCertU_DisposeW(self);
    const std::string selfText = selfSigned.mime();
    Mime lax, strict;
    ASSERT_TRUE(lax.load(selfText));
    // By default an intact signature is enough, whoever the signer is. The second object loads the
    // same text, so its refusal comes from the option alone.
    EXPECT_TRUE(LvMimeU_VerifyW(lax)) << lax.log();
    ASSERT_TRUE(strict.load(selfText));
    LvMimeU_putCmsOptionsW(strict, U("{\"VerifyTrust\":true}"));
    EXPECT_NE(utf8(LvMimeU_cmsOptionsW(strict)).find("VerifyTrust"), std::string::npos);
    EXPECT_FALSE(LvMimeU_VerifyW(strict));
}

// Supplies keys and certificates as separate objects instead of through a PFX or a certificate
// that holds its key, then checks unwrapping below the root.
TEST(MimeSmime, KeysVaultsAndIssuersFromObjects) {
    trustRoot();
    Scratch s;
    const std::string pfx = pfxFile(s, "signer");
    Cert bare("signer", false);
    // Shared by both signing calls and by the later decryption with a key pair, so it is disposed
    // only after the last of them.
    LvPrivateKeyU* key = LvPrivateKeyU_CreateW();
    ASSERT_TRUE(LvPrivateKeyU_LoadPemW(key, U(readFile(pkiPath("signer.key")))));

    // A key object signs for a certificate without one, in both forms.
    Mime opaque;
    ASSERT_TRUE(opaque.load(kPlain));
    ASSERT_TRUE(LvMimeU_ConvertToSignedPkW(opaque, bare, key)) << opaque.log();
    // A fresh certificate object, so that nothing the first call may have attached to the other
    // one can stand in for the key passed here.
    Cert bare2("signer", false);
    Mime det;
    ASSERT_TRUE(det.load(kPlain));
    ASSERT_TRUE(LvMimeU_AddDetachedSignaturePk2W(det, bare2, key, false)) << det.log();
    for (Mime* m : {&opaque, &det}) {
        Mime back;
        // Verifies a copy loaded from the text, so the result rests on the written message and not
        // on state left from signing.
        ASSERT_TRUE(back.load(m->mime()));
        EXPECT_TRUE(LvMimeU_VerifyW(back)) << back.log();
    }

    // The issuer is found through a certificate given for verifying.
    Mime m;
    Cert ca("ca", false);
    // The root is handed over as a verifying certificate, without a key; finding an issuer needs
    // only the certificate itself.
    ASSERT_TRUE(LvMimeU_SetVerifyCertW(m, ca));
    Cert leaf("signer", false);
    LvCertU* issuer = LvMimeU_FindIssuerW(m, leaf);
    ASSERT_NE(issuer, nullptr) << m.log();
    EXPECT_EQ(utf8(LvCertU_subjectCNW(issuer)), "Test CMS Root");
    LvCertU_DisposeW(issuer);

    // Decryption keys from a vault, and from a certificate and key pair.
    Cert recipient("signer", false);
    Mime enc;
    ASSERT_TRUE(enc.load(kPlain));
    ASSERT_TRUE(LvMimeU_AddEncryptCertW(enc, recipient));
    ASSERT_TRUE(LvMimeU_EncryptNW(enc)) << enc.log();
    // Kept as text so that the vault and the key pair each start from an untouched encrypted
    // message.
    const std::string encrypted = enc.mime();
    LvXmlCertVaultU* vault = LvXmlCertVaultU_CreateW();
    ASSERT_TRUE(LvXmlCertVaultU_AddPfxFileW(vault, U(pfx), U("secret")));
    Mime fromVault;
    ASSERT_TRUE(fromVault.load(encrypted));
    // Without a key source the decrypt has to fail. That shows the later success comes from the
    // vault, and that a failed attempt leaves the message fit for another try.
    EXPECT_FALSE(LvMimeU_DecryptW(fromVault));
    ASSERT_TRUE(LvMimeU_UseCertVaultW(fromVault, vault));
    EXPECT_TRUE(LvMimeU_DecryptW(fromVault)) << fromVault.log();
    EXPECT_EQ(fromVault.header("Subject"), "Quarterly figures");
    LvXmlCertVaultU_DisposeW(vault);
    Cert bare3("signer", false);
    Mime fromPair;
    ASSERT_TRUE(fromPair.load(encrypted));
    // Takes the certificate and its private key as two objects; bare3 itself was loaded without a
    // key.
    EXPECT_TRUE(LvMimeU_Dezorar2W(fromPair, bare3, key)) << fromPair.log();
    EXPECT_EQ(fromPair.header("Subject"), "Quarterly figures");
    LvPrivateKeyU_DisposeW(key);

    // A signed part inside multipart/mixed is unwrapped too.
    Cert signer("signer");
    Mime inner;
    ASSERT_TRUE(inner.load(kPlain));
    ASSERT_TRUE(LvMimeU_AddDetachedSignatureW(inner, signer));
    Mime mixed;
    ASSERT_TRUE(LvMimeU_NewMultipartMixedW(mixed));
    ASSERT_TRUE(LvMimeU_AppendPartW(mixed, inner));
    Mime loaded;
    ASSERT_TRUE(loaded.load(mixed.mime()));
    EXPECT_TRUE(LvMimeU_ContainsSignedPartsW(loaded));
    ASSERT_TRUE(LvMimeU_UnwrapSecurityW(loaded)) << loaded.log();
    // The report is written on the root although the signature belonged to a part below it.
    EXPECT_EQ(loaded.header("X-NumPartsSigned"), "1");
    EXPECT_FALSE(LvMimeU_ContainsSignedPartsW(loaded));
    // Part 0 was multipart/signed; after the unwrap the signed content stands in its place.
    LvMimeU* part = LvMimeU_GetPartW(loaded, 0);
    EXPECT_EQ(utf8(LvMimeU_contentTypeW(part)), "text/plain");
    LvMimeU_DisposeW(part);
}
