// S/MIME forms of an email checked both ways with openssl cms and openssl
// smime on a small mail PKI: our opaque, multipart/signed and enveloped
// emails verify and decrypt there, openssl's ones give the received facts
// here, changed ones report invalid; the producers' failures; and the
// password encryption of bodies against openssl enc.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../pkcs/CmsTestUtil.h"
#include "../support/RecordingLog.h"
#include "../support/SharedFixture.h"
#include "EmailComponentRef.h"
#include "crypto/Hash.h"
#include "email/Email2.h"
#include "pkcs/CmsOptions.h"
#include "platform/lvIoParams.h"
#include "x509/ClsCert.h"
#include "TestPaths.h"

using cmstest::readFile;
using cmstest::Scratch;
using cmstest::writeFile;

namespace {

// The PKI of tests/data/email/make_smime_pki.sh, made once for every test
// process; tests read it and write their files elsewhere.
const std::string& pki() {
    // The script expects its target directory as first argument; the "set -- ." line in front
    // supplies the current directory for it.
    static const lvtest::SharedFixture files(
        "email-smime-pki", "set -- .\n" + readTestFile(std::string(LV_TEST_DATA_DIR) + "/email/make_smime_pki.sh"));
    // Static, so that the expectation runs once in a process and not at each call of pki(). If the
    // script failed, its log is reported here and the tests that follow fail on missing files.
    static const bool made = [] {
        EXPECT_TRUE(files.ok()) << files.log();
        return files.ok();
    }();
    (void)made;
    return files.path();
}
std::string pkiFile(const std::string& name) { return pki() + "/" + name; }

// Joins the error output to the normal output, so a failure shows what openssl complained about. A
// bad exit status marks the test as failed but does not stop it, and the output is returned in
// either case.
std::string run(const std::string& cmd) {
    const ToolResult r = runTool(cmd + " 2>&1");
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.out;
    return r.out;
}

// Holds a certificate of the test PKI for the length of a scope. Without the key it stands for
// what a sender has of somebody else: enough to encrypt for that person, not to decrypt or sign.
struct CertRef {
    explicit CertRef(const std::string& who, bool withKey = true) : p(ClsCert::createNewCls()) {
        Xs path(pkiFile(who + ".pem"));
        EXPECT_TRUE(p->LoadFromFile(path));
        if (withKey) {
            Xs pem(readFile(pkiFile(who + ".key")));
            EXPECT_TRUE(p->SetPrivateKeyPem(pem));
        }
    }
    ~CertRef() { p->deleteSelf(); }
    // A copy would share the pointer, and both destructors would then call deleteSelf on it.
    CertRef(const CertRef&) = delete;
    CertRef& operator=(const CertRef&) = delete;
    ClsCert* p;
};

// The two addresses are those for which the tests look up alice's and bob's certificates, so
// changing them here breaks the look-ups. The line ends are CRLF, and later tests compare the body
// byte for byte.
const char* const kEmail =
    "From: Alice <alice@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: Figures\r\n"
    "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
    "First line.\r\nThe figures are final.\r\n";

// Writes the tree out as MIME and leaves out fields that begin with the ZOD- prefix passed here.
// The string is built with its size, so a zero byte does not cut it short.
std::string render(Email2& e) {
    StringBuffer out;
    _lvIoParams io(nullptr);
    LogNull log;
    EXPECT_TRUE(e.assembleMimeBody2(out, nullptr, false, "ZOD-", io, log, 0, false));
    return std::string(out.getString(), out.getSize());
}

std::string lastError(EmailRef& e) {
    XString t;
    e->get_LastErrorText(t);
    return S(t);
}

// kOpaque packs the content inside the signature object, kDetached leaves it readable beside the
// signature, and kEnveloped encrypts it.
enum Form { kOpaque, kDetached, kEnveloped };

// Calls the Email2 producers directly, below the component, so that a test can choose PSS or OAEP
// and read the log. The result is a new tree owned by the caller, or null when the producer fails,
// which the failure tests rely on. Certificates come from the component's own SystemCerts, so they
// have to be set on it first.
std::unique_ptr<Email2> produce(EmailRef& e, Form form, lvtest::RecordingLog& log, int cryptAlg = 2,
                                int keyLength = 128, bool oaep = false, bool pss = false) {
    Email2* root = e->get_email2_careful();
    _clsCades cades;
    SystemCerts& certs = *e->getSystemCertsPtr();
    switch (form) {
        case kOpaque:
            return std::unique_ptr<Email2>(root->createSignedData(true, true, pss, cades, "smime.p7m", certs, log));
        case kDetached:
            return std::unique_ptr<Email2>(
                root->createMultipartSigned(true, true, pss, cades, "smime.p7s", certs, log));
        case kEnveloped:
            // The producer's flag has the opposite sense of the parameter here, hence the
            // negation. The hashes are fixed to SHA-256, so a signing hash set on the component
            // plays no part in this form.
            return std::unique_ptr<Email2>(root->createPkcs7Mime(cryptAlg, keyLength, _lvHash::kSha256,
                                                                 _lvHash::kSha256, !oaep, "smime.p7m", certs, log));
    }
    return nullptr;
}

// An email from alice to bob whose component knows alice's key and bob's
// certificate.
void prepare(EmailRef& e, const char* mime = kEmail) {
    // A failed ASSERT in a helper leaves only the helper, so the calling test would carry on with
    // an unprepared email. The two CertRef objects end with this function, while the email goes on
    // using the certificates.
    ASSERT_TRUE(load(e, mime));
    CertRef alice("alice"), bob("bob", false);
    ASSERT_TRUE(e->SetDecryptCert(*alice.p));
    // Bob's certificate comes without a key, yet it is handed over by the same call. That is
    // enough for the look-up by address to find it when encrypting for him.
    ASSERT_TRUE(e->SetDecryptCert(*bob.p));
}

TEST(EmailSmime, OurFormsVerifyAndDecryptWithOpenssl) {
    struct Case {
        const char* name;
        Form form;
        const char* hash;
        bool pss;
        const char* cipher;  // Pkcs7CryptAlg name, enveloped only
        int keyLength;
        bool oaep;
        const char* printed;  // what openssl cms -cmsout -print shows
    };
    // A null in a row switches a step off: no hash leaves the default alone, no cipher means
    // nothing is encrypted, and no printed name skips the dump of the structure. PSS is tried with
    // SHA-384 and SHA-512, PKCS#1 v1.5 signatures with SHA-256.
    const Case cases[] = {
        {"opaque_sha256", kOpaque, "sha256", false, nullptr, 0, false, "sha256"},
        {"opaque_pss", kOpaque, "sha384", true, nullptr, 0, false, "rsassaPss"},
        {"detached_sha256", kDetached, "sha256", false, nullptr, 0, false, nullptr},
        {"detached_pss_sha512", kDetached, "sha512", true, nullptr, 0, false, nullptr},
        {"aes128", kEnveloped, nullptr, false, "aes", 128, false, "aes-128-cbc"},
        {"aes256", kEnveloped, nullptr, false, "aes", 256, false, "aes-256-cbc"},
        {"3des", kEnveloped, nullptr, false, "3des", 192, false, "des-ede3-cbc"},
        {"oaep_sha256", kEnveloped, nullptr, false, "aes", 256, true, "rsaesOaep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EmailRef e;
        prepare(e);
        // The signing producers take no hash argument; they use the one set on the component. It
        // therefore has to be set before produce is called.
        if (c.hash) {
            Xs hash(c.hash);
            e->put_SigningHashAlg(hash);
        }
        int cryptAlg = 0;
        if (c.cipher) {
            Xs cipher(c.cipher);
            e->put_Pkcs7CryptAlg(cipher);
            // Turns the cipher name into the number that createPkcs7Mime expects. Going through
            // the component covers that mapping too: if "3des" gave the wrong number, the printed
            // cipher name below would not match.
            cryptAlg = e->pkcs7CryptAlgId();
        }
        lvtest::RecordingLog log;
        std::unique_ptr<Email2> secure = produce(e, c.form, log, cryptAlg, c.keyLength, c.oaep, c.pss);
        ASSERT_TRUE(secure) << log.all();
        Scratch s;
        const std::string file = s.path("m.eml"), out = s.path("out.txt");
        const std::string mime = render(*secure);
        writeFile(file, mime);
        // The addresses stay readable on the outside in all three forms, since mail servers need
        // them there even when the content is encrypted.
        EXPECT_NE(mime.find("To: Bob <bob@example.com>"), std::string::npos) << mime;
        const std::string ca = " -CAfile " + pkiFile("ca.pem");
        if (c.form == kEnveloped) {
            EXPECT_NE(mime.find("smime-type=enveloped-data"), std::string::npos);
            // Bob's key opens what was encrypted with his certificate alone, which shows that the
            // certificate was found through the To address.
            run("openssl cms -decrypt -in " + file + " -recip " + pkiFile("bob.pem") + " -inkey " + pkiFile("bob.key") +
                " -out " + out);
            // The PKCS#7 side of openssl has no RSAES-OAEP.
            if (!c.oaep) {
                run("openssl smime -decrypt -in " + file + " -recip " + pkiFile("bob.pem") + " -inkey " +
                    pkiFile("bob.key") + " -out " + out + "2");
                EXPECT_EQ(readFile(out), readFile(out + "2"));
            }
        } else {
            // Verification trusts only the CA of the test PKI, so it also fails if the message
            // lacks the signer's certificate or the chain does not lead to that CA.
            run("openssl cms -verify -in " + file + ca + " -out " + out);
            // The PKCS#7 side of openssl has no RSASSA-PSS.
            if (!c.pss) {
                run("openssl smime -verify -in " + file + ca + " -out " + out + "2");
                EXPECT_EQ(readFile(out), readFile(out + "2"));
            }
            if (c.form == kDetached) {
                // The outer header has to announce the hash really used, for instance
                // micalg=sha512 in the detached PSS case, because a receiver may begin hashing
                // before it reaches the signature.
                EXPECT_NE(mime.find(std::string("micalg=") + c.hash), std::string::npos) << mime;
                EXPECT_NE(mime.find("protocol=\"application/pkcs7-signature\""), std::string::npos) << mime;
            } else {
                EXPECT_NE(mime.find("smime-type=signed-data"), std::string::npos);
            }
        }
        // The content is the email's MIME body with only its content fields.
        const std::string content = readFile(out);
        EXPECT_NE(content.find("The figures are final."), std::string::npos) << content;
        EXPECT_NE(content.find("Content-Type: text/plain"), std::string::npos) << content;
        EXPECT_EQ(content.find("Subject:"), std::string::npos) << content;
        if (c.printed) {
            // Dumps the CMS structure as text. Finding the algorithm name there proves which
            // algorithm was used, something that successful decryption or verification alone would
            // not show. Only the start of the dump is reported on failure, as it can be very long.
            const std::string printed = run("openssl cms -cmsout -print -inform SMIME -in " + file);
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed.substr(0, 3000);
        }
        // The email the forms were made from is as it was.
        EXPECT_EQ(e->get_email2_careful()->getNumParts(), 0);
    }
}

// openssl cms output with the email header put in front.
std::string withHeader(const std::string& smime) {
    // There is no empty line after the subject on purpose: openssl's output begins with MIME
    // fields of its own, and they must continue the same header.
    return "From: Alice <alice@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: From openssl\r\n" + smime;
}

TEST(EmailSmime, OpensslFormsGiveTheReceivedFacts) {
    Scratch s;
    const std::string content = s.path("content.txt");
    // The file has a header of its own, so what openssl signs or encrypts is a complete MIME
    // entity, as S/MIME requires, and not bare text.
    writeFile(content, "Content-Type: text/plain; charset=us-ascii\r\n\r\nSigned by openssl.\r\n");
    const std::string signer = " -signer " + pkiFile("alice.pem") + " -inkey " + pkiFile("alice.key");
    const std::string encryptTo = " " + pkiFile("bob.pem");
    // Five variants of the same content: cms signs with the content beside the signature by
    // default and inside it with -nodetach, smime does the same job through the older PKCS#7 code,
    // and the last two are encrypted.
    run("openssl cms -sign -in " + content + signer + " -out " + s.path("detached.eml"));
    run("openssl cms -sign -nodetach -in " + content + signer + " -out " + s.path("opaque.eml"));
    run("openssl smime -sign -in " + content + signer + " -out " + s.path("smime.eml"));
    run("openssl cms -encrypt -aes256 -in " + content + " -out " + s.path("enc.eml") + encryptTo);
    // Signed first and then encrypted, so the reader has to open one layer to find the other, and
    // both facts must be reported for one email.
    run("openssl cms -sign -in " + content + signer + " | openssl cms -encrypt -aes128 -out " + s.path("both.eml") +
        encryptTo);
    struct Case {
        const char* file;
        bool isSigned, isEncrypted;
    };
    for (const Case& c : {Case{"detached.eml", true, false}, Case{"opaque.eml", true, false},
                          Case{"smime.eml", true, false}, Case{"enc.eml", false, true}, Case{"both.eml", true, true}}) {
        SCOPED_TRACE(c.file);
        EmailRef e;
        CertRef bob("bob");
        // The key has to be known before loading, because decryption and the signature check
        // happen while the message is read.
        ASSERT_TRUE(e->SetDecryptCert(*bob.p));
        ASSERT_TRUE(load(e, withHeader(readFile(s.path(c.file)))));
        EXPECT_EQ(e->get_ReceivedSigned(), c.isSigned);
        EXPECT_EQ(e->get_ReceivedEncrypted(), c.isEncrypted);
        // Both are expected to be true for every file, also for those without a signature or
        // without encryption. They say that nothing failed, not that there was something to check;
        // ReceivedSigned and ReceivedEncrypted answer that.
        EXPECT_TRUE(e->get_SignaturesValid()) << lastError(e);
        EXPECT_TRUE(e->get_Decrypted()) << lastError(e);
        XString body, signedBy, encryptedBy;
        e->get_Body(body);
        EXPECT_NE(S(body).find("Signed by openssl."), std::string::npos) << S(body);
        e->get_SignedBy(signedBy);
        e->get_EncryptedBy(encryptedBy);
        // Comparing two booleans checks both directions: the signer is named when there was a
        // signature, and no signer is named when there was none. The next line does the same for
        // the recipient.
        EXPECT_EQ(S(signedBy).find("alice@example.com") != std::string::npos, c.isSigned) << S(signedBy);
        EXPECT_EQ(S(encryptedBy).find("bob@example.com") != std::string::npos, c.isEncrypted) << S(encryptedBy);
        // Null when the email was not signed, otherwise an object that the caller has to release.
        ClsCert* signerCert = e->GetSignedByCert();
        EXPECT_EQ(signerCert != nullptr, c.isSigned);
        if (signerCert) {
            XString dn;
            signerCert->get_SubjectDN(dn);
            EXPECT_NE(S(dn).find("alice"), std::string::npos);
            signerCert->deleteSelf();
        }
        if (ClsCert* by = e->GetEncryptedByCert()) by->deleteSelf();
    }

    // Without bob's key the email stays encrypted, and says so.
    {
        EmailRef e;
        ASSERT_TRUE(load(e, withHeader(readFile(s.path("enc.eml")))));
        EXPECT_TRUE(e->get_ReceivedEncrypted());
        EXPECT_FALSE(e->get_Decrypted());
    }

    // A changed body and a changed signature each report invalid.
    const std::string detached = withHeader(readFile(s.path("detached.eml")));
    std::string body = detached, sig = detached;
    // Both words have six letters, so the length of the body stays the same and only the digest
    // can give the change away.
    body.replace(body.find("Signed by openssl."), 6, "Sealed");
    const size_t sigAt = sig.find("filename=\"smime.p7s\"");
    ASSERT_NE(sigAt, std::string::npos);
    // The signature value ends the SignedData: change a character near the
    // end of its base64.
    const size_t end = sig.find("\n\n", sigAt + 100);
    ASSERT_NE(end, std::string::npos);
    const size_t flip = end - 40;
    // A and B are both base64 letters, so the data still decodes to the same length and only the
    // value differs. The check for A makes sure that the character really changes.
    sig[flip] = sig[flip] == 'A' ? 'B' : 'A';
    for (const std::string& changed : {body, sig}) {
        EmailRef e;
        ASSERT_TRUE(load(e, changed));
        // The change must not hide the signature: the email still counts as signed, only no longer
        // as valid.
        EXPECT_TRUE(e->get_ReceivedSigned());
        EXPECT_FALSE(e->get_SignaturesValid());
    }
}

TEST(EmailSmime, ProducerFailuresAreLoggedAndLeaveNothing) {
    // No certificate for the From address.
    {
        // Loaded without prepare, so no certificate was set on this component.
        EmailRef e;
        ASSERT_TRUE(load(e, kEmail));
        for (Form f : {kOpaque, kDetached}) {
            lvtest::RecordingLog log;
            EXPECT_FALSE(produce(e, f, log));
            // The two signing forms log different messages, and the address that was looked up is
            // logged in both, so a user can see which certificate is missing.
            EXPECT_TRUE(log.hasError(f == kOpaque ? "Failed to find certificate for digital signature"
                                                  : "Failed to find certificate for detached digital signature"))
                << log.all();
            EXPECT_EQ(log.valueOf("email_address"), "alice@example.com");
        }
    }
    // To bob (known) and Bcc dave (unknown): every address is tried, then
    // the miss fails; an explicit certificate skips the look-up.
    {
        EmailRef e;
        prepare(e);
        Xs name("Dave"), dave("dave@example.com");
        ASSERT_TRUE(e->AddBcc(name, dave));
        lvtest::RecordingLog log;
        // Bob's certificate appears in the log although the call fails: a recipient without a
        // certificate does not end the search, and the failure comes after all have been tried.
        EXPECT_FALSE(produce(e, kEnveloped, log));
        EXPECT_EQ(log.valueOf("NoCertificateFound"), "dave@example.com");
        EXPECT_NE(log.valueOf("to_certDN").find("bob"), std::string::npos);
        EXPECT_TRUE(log.hasError("Failed to find one or more certificates for encryption"));

        CertRef carol("carol", false);
        // Carol is not even a recipient. Once a certificate is added explicitly it takes the place
        // of the search by address, so dave's missing one no longer matters, and no toAddr entry
        // is logged.
        ASSERT_TRUE(e->AddEncryptCert(*carol.p));
        lvtest::RecordingLog explicitLog;
        ASSERT_TRUE(produce(e, kEnveloped, explicitLog)) << explicitLog.all();
        EXPECT_EQ(explicitLog.all().find("toAddr="), std::string::npos);
        ClsCert* first = e->GetEncryptCert();
        ASSERT_TRUE(first);
        first->deleteSelf();
    }
    // Nobody to encrypt for.
    {
        EmailRef e;
        // Without any recipient the error is a different one from that for a missing certificate.
        ASSERT_TRUE(load(e, "From: alice@example.com\r\nSubject: none\r\n\r\nText\r\n"));
        lvtest::RecordingLog log;
        EXPECT_FALSE(produce(e, kEnveloped, log));
        EXPECT_TRUE(log.hasError("No recipients for encryption.")) << log.all();
    }
}

TEST(EmailSmime, MultipartSignedShape) {
    EmailRef e;
    prepare(e);
    Xs name("notes.txt"), text("attached notes\r\n");
    ASSERT_TRUE(e->AddStringAttachment(name, text));
    Xs hdr("ZOD-Internal"), value("kept out");
    e->AddHeaderField(hdr, value);
    lvtest::RecordingLog log;
    std::unique_ptr<Email2> secure = produce(e, kDetached, log);
    ASSERT_TRUE(secure) << log.all();
    StringBuffer has;
    // The attachment now lies inside the signed part, so this field on the outside tells a mail
    // program that there is one.
    EXPECT_TRUE(secure->getHeaderFieldUtf8("X-MS-Has-Attach", has, log));
    EXPECT_STREQ(has.getString(), "yes");
    ASSERT_EQ(secure->getNumParts(), 2);
    // The first part is what gets signed. It may carry only Content- fields; addresses and subject
    // belong to the outer header, where a change on the way does not break the signature.
    Email2* first = secure->getPart(0);
    for (int i = 0; i < first->getNumHeaderFields(); ++i) {
        StringBuffer field;
        first->getHeaderFieldName(i, field, log);
        EXPECT_TRUE(field.beginsWithIgnoreCase("Content-")) << field.getString();
    }
    Email2* sig = secure->getPart(1);
    EXPECT_STREQ(sig->contentTypeText(), "application/pkcs7-signature");
    EXPECT_STREQ(sig->m_contentType.m_name.getString(), "smime.p7s");
    // The internal field was set on the source email, so this covers the outer header and the
    // signed part together.
    EXPECT_EQ(render(*secure).find("ZOD-"), std::string::npos);
    EXPECT_EQ(log.valueOf("fromEmailAddress"), "alice@example.com");
}

TEST(EmailSmime, SettingsAndAccumulatedFacts) {
    EmailRef e;
    XString v;
    e->get_SigningHashAlg(v);
    EXPECT_EQ(S(v), "sha256") << "SHA-256 unless SHA-1 is asked for";
    e->get_Pkcs7CryptAlg(v);
    EXPECT_EQ(S(v), "aes");
    EXPECT_FALSE(e->get_SendSigned());
    e->put_SendSigned(true);
    EXPECT_TRUE(e->get_SendSigned());
    // Given in capitals to show that the name is normalised: the header below reads sha1 in small
    // letters.
    Xs sha1("SHA1");
    e->put_SigningHashAlg(sha1);
    XString type;
    Xs ct("Content-Type");
    // Nothing has been signed at this point. Once SendSigned is on, the Content-Type field already
    // reflects the chosen hash.
    e->GetHeaderField(ct, type);
    EXPECT_NE(S(type).find("micalg=sha1"), std::string::npos) << S(type);

    struct Step {
        bool has, valid;
    };
    struct Case {
        std::vector<Step> steps;
        bool expectValid;
        int expectSigned;
    };
    // One bad result makes the total invalid for good, whether it comes first or last. The final
    // case shows that the flag is applied even for a step without a signature: the total turns
    // false although the count stays 0.
    const Case cases[] = {
        {{{true, true}, {true, false}}, false, 2},
        {{{true, false}, {true, true}}, false, 2},
        {{{true, true}, {true, true}}, true, 2},
        {{{false, true}, {false, false}}, false, 0},
    };
    for (const Case& c : cases) {
        EmailRef fresh;
        Email2* root = fresh->get_email2_careful();
        // Each step passes a count of 1, but it is added only when the step has a signature, so
        // two signed steps give 2.
        for (const Step& s : c.steps) root->accumulateSecurityInfo(s.has, s.valid, true, 1, 0);
        EXPECT_EQ(root->getCommon()->m_allSignaturesValid, c.expectValid);
        EXPECT_EQ(root->getCommon()->m_numSignedParts, c.expectSigned);
    }
}

// printf adds no newline, which would change the digest, and -r puts the digest first on the line.
// Its 32 hex digits are 16 bytes, the key length of AES-128. The text goes between single quotes
// in a shell command, so it must not contain one.
std::string md5Hex(const std::string& s) {
    const std::string out = run("printf '%s' '" + s + "' | openssl dgst -md5 -r");
    return out.substr(0, 32);
}

TEST(EmailSmime, AesBodiesMatchOpensslEnc) {
    EmailRef e;
    ASSERT_TRUE(load(e, kEmail));
    Xs html("<html><body><p>Rich figures</p></body></html>");
    // Turns the single text email into a multipart/alternative, with the plain text at index 0 and
    // the HTML at index 1.
    ASSERT_TRUE(e->AddHtmlAlternativeBody(html));
    Email2* root = e->get_email2_careful();
    ASSERT_TRUE(root->isMultipartAlternative());
    // Saved before encrypting, as encryption sets the transfer encoding to base64 and decryption
    // has to bring back the earlier one.
    const std::string plainEncoding = root->getPart(0)->m_encoding.getString();
    const std::string htmlEncoding = root->getPart(1)->m_encoding.getString();
    Xs password("s3cret pass");
    ASSERT_TRUE(e->AesEncrypt(password)) << lastError(e);
    EXPECT_EQ(root->m_body.getSize(), 0u) << "containers stay empty";
    Email2* plain = root->getPart(0);
    EXPECT_STREQ(plain->m_encoding.getString(), "base64");

    // openssl reads each body with the MD5 of the password as key, zero IV.
    Scratch s;
    // After encryption the body member holds base64 text and not raw cipher bytes, so it can go to
    // openssl as it is; -a makes openssl decode it first.
    writeFile(s.path("body.b64"), bytesOf(plain->m_body));
    const std::string clear = run("openssl enc -d -aes-128-cbc -a -K " + md5Hex("s3cret pass") +
                                  " -iv 00000000000000000000000000000000 -in " + s.path("body.b64"));
    EXPECT_EQ(clear, "First line.\r\nThe figures are final.\r\n");

    // A wrong password fails and changes nothing; the right one restores.
    const std::string encrypted = mimeOf(e);
    Xs wrong("not it");
    EXPECT_FALSE(e->AesDecrypt(wrong));
    // Compares the whole message, so a body or an encoding altered before the password was found
    // to be wrong would show up.
    EXPECT_EQ(mimeOf(e), encrypted);
    // Through MIME and back: the body arrives base64 once more.
    EmailRef reloaded;
    // Loading removes the base64 transfer encoding, so the bodies of this email may be held in
    // another form than those of e. AesDecrypt has to cope with both, which is why each is
    // decrypted here.
    ASSERT_TRUE(load(reloaded, encrypted));
    ASSERT_TRUE(reloaded->AesDecrypt(password)) << lastError(reloaded);
    XString text;
    reloaded->GetPlainTextBody(text);
    EXPECT_EQ(S(text), "First line.\r\nThe figures are final.\r\n");
    ASSERT_TRUE(e->AesDecrypt(password));
    EXPECT_EQ(root->getPart(0)->m_encoding.getString(), plainEncoding);
    EXPECT_EQ(root->getPart(1)->m_encoding.getString(), htmlEncoding);
    XString h;
    e->GetHtmlBody(h);
    EXPECT_EQ(S(h), "<html><body><p>Rich figures</p></body></html>");
}

}  // namespace
