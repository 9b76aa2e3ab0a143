// SignedData both ways with openssl cms, python3's PKCS7SignatureBuilder,
// co-signing, trust, and forged messages that must fail.
#include "CmsTestUtil.h"

#include <cstring>

#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "frame/LvSettings.h"
#include "json/ClsJsonObject.h"
#include "pkcs/CmsAsn.h"
#include "pubkey/Asn1.h"
#include "pubkey/Rsa2.h"
#include "keys/PublicKey.h"

using namespace cmstest;

namespace {

// Holds a CRLF and bytes outside ASCII, so a tool that rewrites line endings or treats the data as
// text would change the digest. There is no NUL byte, so building the string from a literal keeps
// all of it.
const std::string kContent = "The quick brown fox jumps over the lazy dog.\r\nSecond line, binary \x01\x02\xff end.";

// The flag detached has to agree with args: openssl cms -sign leaves the content out unless
// -nodetach is given, so a row with -nodetach has detached false and a row without it has true.
struct OpensslCase {
    const char* name;
    const char* signer;
    const char* args;
    bool detached;
};

// Leaves both "data" and "sig" in the caller's scratch directory. AttributesInTheJsonRecord relies
// on this when it digests the "data" file afterwards.
std::string opensslSign(const Scratch& s, const OpensslCase& c) {
    writeFile(s.path("data"), kContent);
    // -binary stops openssl from translating line endings in kContent. The case's own switches
    // come last, and stderr is merged into the output so that a failure message shows what openssl
    // complained about.
    const std::string cmd = std::string("openssl cms -sign -binary -in ") + s.path("data") + " -signer " +
                            pkiPath(std::string(c.signer) + ".pem") + " -inkey " +
                            pkiPath(std::string(c.signer) + ".key") + " -outform DER -out " + s.path("sig") + " " +
                            c.args + " 2>&1";
    const ToolResult r = runTool(cmd);
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns a string.
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.out;
    return readFile(s.path("sig"));
}

}  // namespace

// Each row is signed by openssl and verified here with default options. The signer certificate,
// the recovered content and the signing time are then compared with what the row's switches imply.
TEST(CmsSigned, OpensslSignaturesVerify) {
    // The rows cover the digest, RSA padding, key type, signer identifier and presence of signed
    // attributes. With -noattr the signature covers the content directly and not an attribute set.
    // With -nocerts the message carries no certificate, so the signer has to be found in the pool.
    const OpensslCase cases[] = {
        {"detached", "signer", "", true},
        {"attached", "signer", "-nodetach", false},
        {"sha384", "signer", "-md sha384", true},
        {"sha1", "signer", "-md sha1 -nodetach", false},
        {"pss", "signer", "-keyopt rsa_padding_mode:pss", true},
        {"pss_sha512", "signer", "-md sha512 -keyopt rsa_padding_mode:pss -keyopt rsa_pss_saltlen:32", true},
        {"noattr", "signer", "-noattr -nodetach", false},
        {"noattr_pss", "signer", "-noattr -keyopt rsa_padding_mode:pss", true},
        {"keyid", "signer", "-keyid -nodetach", false},
        {"cades", "signer", "-cades -nodetach", false},
        {"stream", "signer", "-stream -nodetach", false},
        {"ecdsa", "ecsigner", "-nodetach", false},
        {"ecdsa_noattr", "ecsigner", "-noattr", true},
        {"nocerts", "signer", "-nocerts -nodetach", false},
    };
    for (const OpensslCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const std::string sig = opensslSign(s, c);
        Pool pool;
        // The pool must be filled before verifying: the nocerts row still expects one signer
        // certificate, and the message itself supplies none.
        addPkiCerts(*pool);
        _clsCades opts;
        lvtest::RecordingLog log;
        std::string out;
        Pkcs7 p7;
        // A detached message is verified against kContent passed from outside. For an attached one
        // nullptr is passed, so the content has to come out of the message, which the next check
        // compares.
        EXPECT_TRUE(verifyCms(sig, c.detached ? &kContent : nullptr, opts, *pool, log, &out, &p7)) << log.all();
        if (!c.detached) {
            EXPECT_EQ(out, kContent);
        }
        // ASSERT, because the following lines read signer 0 and would index an empty list if
        // nothing had been verified.
        ASSERT_EQ(p7.numSignerCerts(), 1);
        XString cn;
        p7.getSignerCert_DoNotDelete(0)->get_SubjectCN(cn, log);
        // The test certificates carry their PKI file name as common name, so the row's signer
        // field serves both as file name and as expected CN.
        EXPECT_EQ(std::string(cn.getUtf8()), c.signer);
        StringBuffer t;
        // A signing time exists only as a signed attribute. For "-noattr -nodetach" strstr finds
        // the switch and false is expected; for "-cades -nodetach" it returns null and true is
        // expected.
        EXPECT_EQ(p7.getSignerTime(0, t), std::strstr(c.args, "-noattr") == nullptr);

        // The same message over other content fails.
        if (c.detached) {
            // One extra byte is enough to change the digest. This runs for detached rows only,
            // since there the caller supplies the content.
            const std::string other = kContent + "!";
            lvtest::RecordingLog log2;
            EXPECT_FALSE(verifyCms(sig, &other, opts, *pool, log2));
        }
    }
}

// The opposite direction: messages made here must be accepted by openssl, show the requested
// attributes in its printout, and also pass our own verification.
TEST(CmsSigned, OurSignaturesVerifyWithOpenssl) {
    struct Case {
        const char* name;
        const char* signer;
        int hashId;
        bool pss;
        bool detached;
        // nullptr keeps the default attribute set of _clsCades, while "{}" asks for no attributes.
        // The two are different cases, so the code below tests the pointer before it looks at the
        // text.
        const char* signingAttributes;
    };
    const Case cases[] = {
        {"detached_sha256", "signer", _lvHash::kSha256, false, true, nullptr},
        {"attached_sha384", "signer", _lvHash::kSha384, false, false, nullptr},
        {"attached_sha1", "signer", _lvHash::kSha1, false, false, nullptr},
        {"pss_sha256", "signer", _lvHash::kSha256, true, false, nullptr},
        {"pss_sha512", "signer", _lvHash::kSha512, true, true, nullptr},
        {"ecdsa", "ecsigner", _lvHash::kSha256, false, false, nullptr},
        {"v1_signing_cert", "signer", _lvHash::kSha256, false, false,
         "{\"contentType\":1,\"messageDigest\":1,\"signingCertificate\":1}"},
        {"no_attrs", "signer", _lvHash::kSha256, false, false, "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pool pool;
        addPkiCerts(*pool);
        _clsCades opts;
        if (c.signingAttributes) opts.put_SigningAttributes(c.signingAttributes);
        lvtest::RecordingLog log;
        // Uncommon options travel inside the log object, so this one has to be set before signWith
        // is called with that log. The empty attribute set is paired with it because the checks
        // below expect no signing-certificate-v2 attribute in that row.
        if (c.signingAttributes && std::string(c.signingAttributes) == "{}")
            log.m_uncommonOptions.append("NoSigningCertificateV2");
        // An empty result means that signing failed, which the ASSERT below turns into the end of
        // the test before openssl is run on an empty file.
        const std::string sig = signWith(*pool, {c.signer}, kContent, c.detached, c.hashId, c.pss, opts, log);
        ASSERT_FALSE(sig.empty()) << log.all();
        Scratch s;
        writeFile(s.path("sig"), sig);
        writeFile(s.path("data"), kContent);
        std::string cmd = "openssl cms -verify -binary -inform DER -in " + s.path("sig") + " -CAfile " +
                          pkiPath("ca.pem") + " -out " + s.path("out");
        // A detached message holds no content, so openssl needs the data file to compute the
        // digest.
        if (c.detached) cmd += " -content " + s.path("data");
        const ToolResult r = runTool(cmd + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        // openssl writes the verified content to -out for detached messages too, so the same
        // comparison serves both kinds.
        EXPECT_EQ(readFile(s.path("out")), kContent);
        // -print shows what we wrote: the signing-certificate-v2 attribute
        // unless turned off, and the first version when asked for.
        const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
        const std::string attrs = c.signingAttributes ? c.signingAttributes : "";
        // Only the "{}" row expects the attribute to be absent. The v1_signing_cert row does not
        // list it in its JSON, yet it is expected there as well, next to the first form.
        EXPECT_EQ(printed.find("id-smime-aa-signingCertificateV2") != std::string::npos, attrs != "{}") << printed;
        // The shorter name is a prefix of "id-smime-aa-signingCertificateV2", so a plain search
        // would also match the V2 attribute. Requiring a newline or " (" right after the name
        // tells them apart; the quotes in the JSON search do the same job.
        EXPECT_EQ(printed.find("id-smime-aa-signingCertificate\n") != std::string::npos ||
                      printed.find("id-smime-aa-signingCertificate (") != std::string::npos,
                  attrs.find("\"signingCertificate\"") != std::string::npos)
            << printed;
        // And we verify it ourselves.
        lvtest::RecordingLog log2;
        EXPECT_TRUE(verifyCms(sig, c.detached ? &kContent : nullptr, opts, *pool, log2)) << log2.all();
    }
}

// Builds a message up in three steps, our signature, our co-signature and openssl's -resign, and
// checks after each addition that all the signers present verify and that the count grows to two
// and then three.
TEST(CmsSigned, CoSignedAndResignedMessages) {
    Pool pool;
    addPkiCerts(*pool);
    _clsCades opts;
    lvtest::RecordingLog log;
    // SHA-384 is chosen here because coSign is given no hash of its own; the digest counted
    // further down shows whether it took over the first signer's.
    const std::string first = signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha384, false, opts, log);
    ASSERT_FALSE(first.empty()) << log.all();
    DataBuffer in, cosigned;
    Certificate* second = loadSigner(*pool, "ecsigner");
    // The co-signer follows the first signer's SHA-384.
    ASSERT_TRUE(Pkcs7::coSign(db(in, first), false, true, false, opts, *second, *pool, cosigned, log)) << log.all();

    Pkcs7 p7;
    lvtest::RecordingLog vlog;
    EXPECT_TRUE(verifyCms(str(cosigned), nullptr, opts, *pool, vlog, nullptr, &p7)) << vlog.all();
    // Signer certificates are listed once the signatures have verified, so a count of two means
    // that the RSA signer and the ECDSA co-signer were both accepted.
    EXPECT_EQ(p7.numSignerCerts(), 2);
    Scratch s;
    writeFile(s.path("sig"), str(cosigned));
    const ToolResult r = runTool("openssl cms -verify -binary -inform DER -in " + s.path("sig") + " -CAfile " +
                                 pkiPath("ca.pem") + " -out /dev/null 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
    // Both signers' digestAlgorithm is SHA-384 (and the SET's one entry).
    int sha384 = 0;
    // Counts occurrences by restarting one character after each hit. Two SignerInfos plus one
    // entry in the digestAlgorithms SET give three; the check is a lower bound because signature
    // algorithm names such as sha384WithRSAEncryption contain the same text.
    for (size_t at = printed.find("sha384"); at != std::string::npos; at = printed.find("sha384", at + 1)) ++sha384;
    EXPECT_GE(sha384, 3) << printed;

    // openssl's -resign of our message adds a signer we verify too.
    const ToolResult re = runTool("openssl cms -resign -binary -inform DER -in " + s.path("sig") + " -signer " +
                                  pkiPath("signer2.pem") + " -inkey " + pkiPath("signer2.key") +
                                  " -md sha384 -nodetach -outform DER -out " + s.path("resigned") + " 2>&1");
    ASSERT_EQ(re.status, 0) << re.out;
    Pkcs7 p7b;
    lvtest::RecordingLog rlog;
    std::string out;
    // The content must still be embedded after two rounds of added signers, so it is read back
    // from the message with no external data passed in.
    EXPECT_TRUE(verifyCms(readFile(s.path("resigned")), nullptr, opts, *pool, rlog, &out, &p7b)) << rlog.all();
    EXPECT_EQ(p7b.numSignerCerts(), 3);
    EXPECT_EQ(out, kContent);
}

// Covers a missing signer on both sides: signing with an empty signer list yields an empty string
// and an error, and a SignedData without SignerInfos is refused by verification.
TEST(CmsSigned, NoSignersIsFailure) {
    Pool pool;
    _clsCades opts;
    lvtest::RecordingLog log;
    EXPECT_EQ(signWith(*pool, {}, kContent, false, _lvHash::kSha256, false, opts, log), "");
    EXPECT_TRUE(log.hasError("No signing certificates.")) << log.all();

    // A certificates-only bundle has no signer: it never verifies.
    const std::string p7b = readFile("/usr/lib/python3/dist-packages/cryptography_vectors/pkcs7/amazon-roots.der");
    ASSERT_FALSE(p7b.empty());
    Pkcs7 p7;
    lvtest::RecordingLog vlog;
    EXPECT_FALSE(verifyCms(p7b, nullptr, opts, *pool, vlog, nullptr, &p7));
    // Verification fails, but parsing has succeeded: the SignedData and its two certificates stay
    // readable. This shows that the refusal comes from the absent signers and not from a decoding
    // error.
    ASSERT_NE(p7.signedData(), nullptr);
    EXPECT_EQ(p7.signedData()->m_storedCertsDer.size(), 2u);
    EXPECT_TRUE(vlog.hasError("The SignedData has no signers.")) << vlog.all();
}

// Checks against a second independent producer. One script writes three messages into the scratch
// directory, and the loop below reads them back by the same names.
TEST(CmsSigned, PythonCryptographyBuilderOutput) {
    Scratch s;
    writeFile(s.path("data"), kContent);
    // The file names det, att and noattr must match the list in the loop below. The Binary option
    // is set on each message so that the builder does not convert line endings, which would make
    // the signed bytes differ from kContent.
    const std::string py =
        "from cryptography import x509\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"
        "from cryptography.hazmat.primitives.serialization import pkcs7\n"
        "cert = x509.load_pem_x509_certificate(open('" +
        pkiPath("signer.pem") +
        "','rb').read())\n"
        "key = serialization.load_pem_private_key(open('" +
        pkiPath("signer.key") +
        "','rb').read(), None)\n"
        "data = open('" +
        s.path("data") +
        "','rb').read()\n"
        "for name, opts in (('det', [pkcs7.PKCS7Options.DetachedSignature, pkcs7.PKCS7Options.Binary]),\n"
        "                   ('att', [pkcs7.PKCS7Options.Binary]), ('noattr', [pkcs7.PKCS7Options.Binary, pkcs7.PKCS7Options.NoAttributes])):\n"
        "    out = pkcs7.PKCS7SignatureBuilder().set_data(data).add_signer(cert, key, hashes.SHA256())"
        ".sign(serialization.Encoding.DER, opts)\n"
        "    open('" +
        s.dir + "/' + name, 'wb').write(out)\n";
    // runPython returns the script's error text, so an empty string is the sign of success.
    const std::string err = runPython(py);
    ASSERT_EQ(err, "");
    Pool pool;
    addPkiCerts(*pool);
    _clsCades opts;
    for (const char* name : {"det", "att", "noattr"}) {
        SCOPED_TRACE(name);
        lvtest::RecordingLog log;
        std::string out;
        const bool detached = std::string(name) == "det";
        EXPECT_TRUE(verifyCms(readFile(s.path(name)), detached ? &kContent : nullptr, opts, *pool, log, &out))
            << log.all();
        if (!detached) {
            EXPECT_EQ(out, kContent);
        }
    }
}

// Verifies the same message twice with the same options. Only the list of trusted roots changes in
// between, so the differing result can come from nothing but the trust check.
TEST(CmsSigned, TrustWhenAsked) {
    Pool pool;
    addPkiCerts(*pool);
    _clsCades opts;
    lvtest::RecordingLog log;
    const std::string sig = signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha256, false, opts, log);
    ASSERT_FALSE(sig.empty());
    opts.m_verifyTrust = true;
    // This setting and the root list are static, so they outlive the objects of this test. Turning
    // off the system's roots and installing an empty list gives the first verification a known
    // state with no root to chain to.
    LvSettings::m_trustSystemCaRoots = false;
    ExtPtrArray none;
    LogNull quiet;
    TrustedRoots::setTrustedRoots(none, quiet);
    lvtest::RecordingLog untrusted;
    EXPECT_FALSE(verifyCms(sig, nullptr, opts, *pool, untrusted)) << untrusted.all();
    // The error text is checked as well as the result, because a broken signature would also
    // return false and would say nothing about trust.
    EXPECT_TRUE(untrusted.hasError("does not chain to a trusted root")) << untrusted.all();
    trustPkiRoot();
    lvtest::RecordingLog trusted;
    EXPECT_TRUE(verifyCms(sig, nullptr, opts, *pool, trusted)) << trusted.all();
    // Empties the static root list again, so that tests running later in the same process do not
    // find the PKI's root trusted.
    TrustedRoots::setTrustedRoots(none, quiet);
}

// ---- Forged messages: the signed attributes are changed and signed again
// with the signer's own key, so only the rule under test can catch them. ----

namespace {

// Applies mutate to the signed attributes of signer i and re-signs them.
std::string forgeAttrs(const std::string& der, int signer, const std::function<void(Asn1&)>& mutate) {
    LogNull log;
    uint32_t consumed = 0;
    Asn1Owner ci(
        Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(der.data()), uint32_t(der.size()), consumed, log));
    // ContentInfo is a SEQUENCE of the type OID and a [0] wrapper, so part 1 is the wrapper and
    // its part 0 is the SignedData.
    Asn1* sd = ci->getAsnPart(1)->getAsnPart(0);
    // The certificates and CRLs fields are optional, so the position of signerInfos varies. It is
    // the last field of SignedData, which is why it is counted from the end.
    Asn1* si = sd->getAsnPart(sd->numAsnParts() - 1)->getAsnPart(signer);
    // A SignerInfo holds version, signer identifier, digest algorithm, signed attributes,
    // signature algorithm and signature, at indexes 0 to 5. Index 3 is right only when signed
    // attributes are present, since that field is optional and the later ones would move up.
    Asn1* attrs = si->getAsnPart(3);
    mutate(*attrs);
    DataBuffer attrsDer, hash, sig;
    // Has to run after mutate: the signature covers the DER of the attributes as they are now, not
    // the content. The unchanged control case in ForgedAttributesFail confirms that these are the
    // bytes a verifier hashes.
    cmsasn::attributesDer(attrs, attrsDer, log);
    _lvHash::doHash(attrsDer.getData2(), attrsDer.getSize(), _lvHash::kSha256, hash);
    _lvPublicKey key;
    XString pem;
    pem.setFromUtf8(readFile(pkiPath("signer.key")).c_str());
    EXPECT_TRUE(key.loadPem(true, pem, log));
    EXPECT_TRUE(Rsa2::padAndSignHash(hash.getData2(), hash.getSize(), 1, _lvHash::kSha256, -1, *key.getRsaKey_careful(),
                                     1, false, sig, log));
    // Only the signature octets are replaced. The algorithm identifier at index 4 stays, so the
    // new signature must be of the kind the message already declares.
    si->getAsnPart(5)->setAsnContent(sig.getData2(), sig.getSize());
    DataBuffer out;
    // Encoding the whole tree again recomputes the outer lengths, which change when an attribute
    // is removed or a value is added.
    ci->EncodeToDer(out, false, log);
    return str(out);
}

// An attribute is a SEQUENCE of an OID and a SET of values, so part 0 is compared and callers
// reach the values through part 1. Returns null when the OID is absent; index is written only on a
// match.
Asn1* attrByOid(Asn1& attrs, const char* oid, int* index = nullptr) {
    for (int i = 0; i < attrs.numAsnParts(); ++i) {
        StringBuffer o;
        attrs.getAsnPart(i)->getAsnPart(0)->GetOid(o);
        if (o.equals(oid)) {
            if (index) *index = i;
            return attrs.getAsnPart(i);
        }
    }
    return nullptr;
}

}  // namespace

// Each case breaks one rule about signed attributes while the signature over them stays valid, so
// verification has to notice the attribute itself.
TEST(CmsSigned, ForgedAttributesFail) {
    Pool pool;
    addPkiCerts(*pool);
    _clsCades opts;
    LogNull log;
    const std::string sig = signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha256, false, opts, log);
    ASSERT_FALSE(sig.empty());
    {
        // Control: re-signing unchanged attributes still verifies.
        lvtest::RecordingLog vlog;
        // Without this control, a mistake in forgeAttrs would make the cases below fail for the
        // wrong reason and still look as expected.
        EXPECT_TRUE(verifyCms(forgeAttrs(sig, 0, [](Asn1&) {}), nullptr, opts, *pool, vlog)) << vlog.all();
    }
    struct Case {
        const char* name;
        std::function<void(Asn1&)> mutate;
        // A fragment of the expected message, not the whole of it: "content-type attribute", for
        // example, is only part of a sentence.
        const char* error;
    };
    const Case cases[] = {
        {"wrong digest",
         [](Asn1& a) {
             // The path goes from the attribute to its value SET (part 1) and to the first OCTET
             // STRING in it (part 0).
             Asn1* v = attrByOid(a, lvoid::kMessageDigest)->getAsnPart(1)->getAsnPart(0);
             DataBuffer d;
             v->getAsnContent(d);
             // Flips the lowest bit of the first byte, so 0x3a would become 0x3b. The length stays
             // right and only the comparison of the digests can fail.
             d.getData2()[0] ^= 1;
             v->setAsnContent(d.getData2(), d.getSize());
         },
         "Message digest does not match."},
        {"missing digest",
         [](Asn1& a) {
             int i = 0;
             attrByOid(a, lvoid::kMessageDigest, &i);
             // removeAsnPart takes the part out of the tree and hands it back, so its reference
             // has to be dropped here.
             a.removeAsnPart(i)->decRefCount();
         },
         "message digest is missing"},
        {"two digests",
         [](Asn1& a) {
             // Adds a second copy of the correct digest. Both values match the content, so the
             // message can be refused only by the rule that this attribute has exactly one value.
             Asn1* values = attrByOid(a, lvoid::kMessageDigest)->getAsnPart(1);
             DataBuffer d;
             values->getAsnPart(0)->getAsnContent(d);
             values->AppendPart(Asn1::newOctetString(d.getData2(), d.getSize()));
         },
         "message digest is missing, empty or repeated"},
        {"empty digest",
         [](Asn1& a) { attrByOid(a, lvoid::kMessageDigest)->getAsnPart(1)->getAsnPart(0)->setAsnContent(nullptr, 0); },
         "message digest is missing, empty or repeated"},
        {"missing content type",
         [](Asn1& a) {
             int i = 0;
             attrByOid(a, lvoid::kContentType, &i);
             a.removeAsnPart(i)->decRefCount();
         },
         "content-type attribute"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lvtest::RecordingLog vlog;
        EXPECT_FALSE(verifyCms(forgeAttrs(sig, 0, c.mutate), nullptr, opts, *pool, vlog));
        // The reason is compared too: a false result alone could come from a different check than
        // the one the case is meant to reach.
        EXPECT_TRUE(vlog.hasError(c.error)) << vlog.all();
    }
}

// One valid signature must not carry a message whose other signature is broken. The untouched
// message verifies first, so the later failure comes from the changed byte alone.
TEST(CmsSigned, BadSignerBesideGoodFails) {
    Pool pool;
    addPkiCerts(*pool);
    _clsCades opts;
    LogNull log;
    const std::string sig = signWith(*pool, {"signer", "signer2"}, kContent, false, _lvHash::kSha256, false, opts, log);
    ASSERT_FALSE(sig.empty());
    {
        lvtest::RecordingLog vlog;
        EXPECT_TRUE(verifyCms(sig, nullptr, opts, *pool, vlog)) << vlog.all();
    }
    uint32_t consumed = 0;
    Asn1Owner ci(
        Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(sig.data()), uint32_t(sig.size()), consumed, log));
    Asn1* sd = ci->getAsnPart(1)->getAsnPart(0);
    // Index 1 is the second SignerInfo in encoded order. The test does not depend on which of the
    // two signers that is.
    Asn1* second = sd->getAsnPart(sd->numAsnParts() - 1)->getAsnPart(1);
    DataBuffer s;
    second->getAsnPart(5)->getAsnContent(s);
    // Flips one bit inside the signature value and leaves length, attributes and content alone, so
    // only the public-key check of this signer can fail.
    s.getData2()[10] ^= 0x40;
    second->getAsnPart(5)->setAsnContent(s.getData2(), s.getSize());
    DataBuffer forged;
    ci->EncodeToDer(forged, false, log);
    Pkcs7 p7;
    lvtest::RecordingLog vlog;
    EXPECT_FALSE(verifyCms(str(forged), nullptr, opts, *pool, vlog, nullptr, &p7));
    EXPECT_EQ(p7.numSignerCerts(), 0);  // no signer is listed as verified
}

// Runs optional attributes and encoding options through signing, then checks them from three
// sides: openssl's verification, its printouts and our own parser.
TEST(CmsSigned, SignaturePoliciesAndOptions) {
    Pool pool;
    addPkiCerts(*pool);
    // These 44 base64 characters with one pad character make 32 bytes (11 groups of 3, less 1),
    // the length of a SHA-256 digest, which fits the hashAlg given beside it.
    const std::string hash32 = "cW10hOaRaHooFvSPWhA5YdY9FFZEiQQwXyDrZk1pFZo=";
    struct Case {
        const char* name;
        std::string attrs;
        const char* cmsOptions;
        bool signs;
        std::vector<std::string> printed;  // texts openssl -print shows
    };
    // The icp_brasil_profile row passes only a profile name, so the OID and URI expected in the
    // printout have to be filled in by the signing code. In the digest_data row the content type
    // is no longer plain data, for which CMS requires SignedData version 3. The constructed_octets
    // and omit_null rows expect no printed text and have their own checks in the loop.
    const Case cases[] = {
        {"policy",
         "{\"policyId\":{\"id\":\"1.2.3.4.9\",\"hash\":\"" + hash32 +
             "\",\"hashAlg\":\"sha256\",\"uri\":\"https://example.test/policy.der\"}}",
         nullptr,
         true,
         {"id-smime-aa-ets-sigPolicyId", "1.2.3.4.9", "https://example.test/policy.der"}},
        // A policy hash without its algorithm could never be checked.
        {"policy_without_hashAlg",
         "{\"policyId\":{\"id\":\"1.2.3.4.9\",\"hash\":\"" + hash32 + "\"}}",
         nullptr,
         false,
         {}},
        {"icp_brasil_profile",
         "{\"policyId\":{\"profile\":\"pa_ad_rb_v2_3\"}}",
         nullptr,
         true,
         {"2.16.76.1.7.1.1.2.3", "http://politicas.icpbrasil.gov.br/PA_AD_RB_v2_3.der"}},
        {"content_hint",
         "{\"contentType\":1,\"messageDigest\":1,\"contentHint\":{\"text\":\"a note\",\"oid\":\"1.2.840.113549.1.7.1\"}}",
         nullptr,
         true,
         {"id-smime-aa-contentHint"}},
        {"smime_attributes",
         "{\"contentType\":1,\"messageDigest\":1,\"cmsAlgorithmProtection\":1,\"sMIMECapabilities\":1,"
         "\"microsoftRecipientInfo\":1,\"encrypKeyPref\":1}",
         nullptr,
         true,
         {"(1.2.840.113549.1.9.52)", "S/MIME Capabilities", lvoid::kMsRecipientInfo, "id-smime-aa-encrypKeyPref"}},
        {"constructed_octets", "{\"contentType\":1,\"messageDigest\":1}", "{\"ConstructedOctets\":true}", true, {}},
        {"omit_null", "{\"contentType\":1,\"messageDigest\":1}", "{\"OmitAlgorithmIdNull\":true}", true, {}},
        {"digest_data",
         "{\"contentType\":1,\"messageDigest\":1}",
         "{\"DigestData\":true}",
         true,
         {"version: 3", "eContentType: pkcs7-digestData", "OBJECT:pkcs7-digestData"}},
    };
    // Longer than one chunk, so that the ConstructedOctets row really has to split it; kContent is
    // too short for that.
    const std::string content(2500, 'c');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _clsCades opts;
        opts.put_SigningAttributes(c.attrs.c_str());
        if (c.cmsOptions) opts.put_CmsOptions(c.cmsOptions);
        lvtest::RecordingLog log;
        const std::string sig = signWith(*pool, {"signer"}, content, false, _lvHash::kSha256, false, opts, log);
        // Compares success with the row's expectation in both directions, so a policy that should
        // be refused but is signed ends the test here too.
        ASSERT_EQ(!sig.empty(), c.signs) << log.all();
        if (!c.signs) {
            EXPECT_TRUE(log.hasError("hash algorithm is missing")) << log.all();
            continue;
        }
        Scratch s;
        writeFile(s.path("sig"), sig);
        const ToolResult v = runTool("openssl cms -verify -binary -inform DER -in " + s.path("sig") + " -CAfile " +
                                     pkiPath("ca.pem") + " -out " + s.path("out") + " 2>&1");
        EXPECT_EQ(v.status, 0) << v.out;
        EXPECT_EQ(readFile(s.path("out")), content);
        const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
        for (const std::string& p : c.printed) EXPECT_NE(printed.find(p), std::string::npos) << p << "\n" << printed;
        const std::string parsed = toolOutput("openssl asn1parse -inform DER -in " + s.path("sig"));
        if (std::string(c.name) == "constructed_octets") {
            // Three chunks: 1000, 1000 and 500 bytes.
            EXPECT_NE(parsed.find("prim: OCTET STRING      [HEX DUMP]"), std::string::npos);
            EXPECT_NE(parsed.find("l=1000 prim: OCTET STRING"), std::string::npos) << parsed;
            // asn1parse pads the length to four columns, hence the space in "l= 500" where
            // "l=1000" has none.
            EXPECT_NE(parsed.find("l= 500 prim: OCTET STRING"), std::string::npos) << parsed;
        }
        Pkcs7 p7;
        lvtest::RecordingLog vlog;
        EXPECT_TRUE(verifyCms(sig, nullptr, opts, *pool, vlog, nullptr, &p7)) << vlog.all();
        // The size check comes first because the next line reads entry 0 of the list.
        ASSERT_EQ(p7.signedData()->m_digestAlgs.size(), 1u);
        // OmitAlgorithmIdNull drops the NULL parameters from the digest's AlgorithmIdentifier. The
        // other rows that sign expect the NULL to be there.
        EXPECT_EQ(p7.signedData()->m_digestAlgs[0]->m_hasNullParams, std::string(c.name) != "omit_null");
    }
}

// A caller may hold only the digest of the content. The message then cannot embed anything, so it
// has to come out as detached whatever the flags say.
TEST(CmsSigned, PrecomputedDigestIsDetached) {
    Pool pool;
    addPkiCerts(*pool);
    ExtPtrArray holders;
    holders.setOwnsObjects(true);
    LogNull log;
    CertificateHolder::appendNewHolder(loadSigner(*pool, "ecsigner"), holders, log);
    DataBuffer content, digest, out;
    db(content, kContent);
    // The hash used here has to be the one named in the createPkcs7Signature call below, because
    // that call never sees the content and cannot notice a mismatch.
    _lvHash::doHash(content.getData2(), content.getSize(), _lvHash::kSha384, digest);
    _lvMemoryDataSource empty;
    _clsCades opts;
    lvtest::RecordingLog slog;
    // The data source is empty and the digest takes its place. The same two false flags after the
    // digest give an attached message in EmbeddedCertificatesAndRevocationData, where real data
    // and an empty digest are passed.
    ASSERT_TRUE(Pkcs7::createPkcs7Signature(empty, digest, false, false, _lvHash::kSha384, true, false, opts, holders,
                                            *pool, nullptr, out, slog));
    EXPECT_EQ(slog.valueOf("isDetachedSignature"), "1");
    lvtest::RecordingLog vlog;
    // Verification hashes the real content itself, so it succeeds only if the supplied digest went
    // into the message unchanged.
    EXPECT_TRUE(verifyCms(str(out), &kContent, opts, *pool, vlog)) << vlog.all();
}

// Lists a signer's attributes as JSON and has an independent parser read it, which checks both the
// syntax and the order of the entries.
TEST(CmsSigned, SignedAttributesListing) {
    Pool pool;
    addPkiCerts(*pool);
    _clsCades opts;
    LogNull log;
    const std::string sig = signWith(*pool, {"signer"}, kContent, true, _lvHash::kSha256, false, opts, log);
    DataBuffer der;
    StringBuffer json;
    // db fills der and returns it, so the same buffer can be used again for the out-of-range call
    // below.
    ASSERT_TRUE(_clsCades::getSignedAttributes(0, db(der, sig), json, log));
    // Parsed by python3's json module: the four attributes, sorted as DER sorts them.
    const std::string py =
        "import json,sys; d=json.loads(sys.stdin.read()); "
        "print(','.join(a.get('name', a['oid']) for a in d['signedAttributes']))";
    Scratch s;
    // The JSON reaches python through a file on stdin, which avoids quoting it for the shell. The
    // script evaluates a['oid'] for each entry even when a name exists, so an entry without an oid
    // fails the test.
    writeFile(s.path("j"), json.getString());
    // DER orders a SET OF by encoded bytes, and here the length byte decides: content type is 24
    // bytes long, signing time as UTCTime 28, a SHA-256 message digest 47, and the certificate
    // attribute is longer still.
    EXPECT_EQ(toolOutput("/usr/bin/python3 -c \"" + py + "\" < " + s.path("j")),
              "Content Type,Signing Time,Message Digest,Signing Certificate V2\n")
        << json.getString();
    lvtest::RecordingLog range;
    StringBuffer none;
    // The message has one signer, so index 1 is the first invalid one.
    EXPECT_FALSE(_clsCades::getSignedAttributes(1, der, none, range));
    EXPECT_TRUE(range.hasError("signerIndex out of range"));
}

namespace {

// A CRL and an OCSP response of the PKI's root, made by python3-cryptography.
const char* kRevocationData = R"PY(
import datetime, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509 import ocsp
d, out = sys.argv[1], sys.argv[2]
ca = x509.load_pem_x509_certificate(open(d + '/ca.pem', 'rb').read())
key = serialization.load_pem_private_key(open(d + '/ca.key', 'rb').read(), None)
signer = x509.load_pem_x509_certificate(open(d + '/signer.pem', 'rb').read())
now = datetime.datetime.now(datetime.timezone.utc)
later = now + datetime.timedelta(days=1)
crl = (x509.CertificateRevocationListBuilder().issuer_name(ca.subject).last_update(now).next_update(later)
       .sign(key, hashes.SHA256()))
open(out + '/crl.der', 'wb').write(crl.public_bytes(serialization.Encoding.DER))
resp = (ocsp.OCSPResponseBuilder()
        .add_response(cert=signer, issuer=ca, algorithm=hashes.SHA1(), cert_status=ocsp.OCSPCertStatus.GOOD,
                      this_update=now, next_update=later, revocation_time=None, revocation_reason=None)
        .responder_id(ocsp.OCSPResponderEncoding.HASH, ca).sign(key, hashes.SHA256()))
open(out + '/ocsp.der', 'wb').write(resp.public_bytes(serialization.Encoding.DER))
)PY";

// The option lists for CRLs, OCSP responses and responder certificates take owned heap buffers, so
// each round makes fresh copies to move in.
std::unique_ptr<DataBuffer> bufferOf(const std::string& bytes) {
    std::unique_ptr<DataBuffer> d(new DataBuffer());
    db(*d, bytes);
    return d;
}

// Lets openssl do the conversion, so the embedded certificates are compared with bytes that our
// own code did not produce. The result is binary and may contain NUL bytes.
std::string derOf(const std::string& name) {
    return toolOutput("openssl x509 -in " + pkiPath(name + ".pem") + " -outform DER");
}

}  // namespace

// Which certificates are embedded, in which order, and the PDF revocation
// attribute with the CRLs and OCSP responses it is given.
TEST(CmsSigned, EmbeddedCertificatesAndRevocationData) {
    struct Case {
        const char* name;
        bool onlyImmediateIssuer, signingCertsLast;
        std::vector<std::string> order;
    };
    // The signing certificate is "deep", issued through "inter" up to "ca". By default the chain
    // comes root first, then the extra OCSP responder certificate, then the signer. With
    // onlyImmediateIssuer the root is left out; with signingCertsLast false the signer stays next
    // to its chain, ahead of "tsa".
    const Case cases[] = {
        {"default", false, true, {"ca", "inter", "tsa", "deep"}},
        {"immediate_issuer", true, true, {"inter", "tsa", "deep"}},
        {"signing_cert_in_chain", false, false, {"ca", "inter", "deep", "tsa"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pool pool;
        addPkiCerts(*pool);
        // The intermediate has to be in the pool before signing, so that the chain from "deep" to
        // "ca" can be followed and embedded.
        loadSigner(*pool, "inter", false);
        ExtPtrArray holders;
        holders.setOwnsObjects(true);
        LogNull quiet;
        CertificateHolder::appendNewHolder(loadSigner(*pool, "deep"), holders, quiet);
        _clsCades opts;
        opts.m_onlyImmediateIssuer = c.onlyImmediateIssuer;
        opts.m_addSigningCertsLast = c.signingCertsLast;
        // "tsa" is no part of the chain of "deep". It is used as an extra certificate whose place
        // in the list can be told apart.
        opts.m_ocspResponderCerts.push_back(bufferOf(derOf("tsa")));
        _lvMemoryDataSource src;
        src.initializeMemSource(kContent.data(), static_cast<unsigned>(kContent.size()));
        DataBuffer none, out;
        lvtest::RecordingLog log;
        ASSERT_TRUE(Pkcs7::createPkcs7Signature(src, none, false, false, _lvHash::kSha256, true, true, opts, holders,
                                                *pool, nullptr, out, log))
            << log.all();
        Pkcs7 p7;
        bool fallback = false;
        // Only parses the message, which is enough to read the certificate list in its stored
        // order; openssl does the verification below.
        ASSERT_TRUE(p7.loadPkcs7Der(out, nullptr, 2, fallback, nullptr, quiet));
        const auto& stored = p7.signedData()->m_storedCertsDer;
        // ASSERT, because the loop indexes c.order by the position in stored and would run past
        // its end if more certificates were embedded.
        ASSERT_EQ(stored.size(), c.order.size());
        for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(str(*stored[i]), derOf(c.order[i])) << i;
        Scratch s;
        writeFile(s.path("sig"), str(out));
        // openssl is given only the root, so the message has to supply "inter" for the chain to
        // close. That holds in the immediate_issuer row too, where "ca" is not embedded.
        const ToolResult v = runTool("openssl cms -verify -binary -inform DER -in " + s.path("sig") + " -CAfile " +
                                     pkiPath("ca.pem") + " -out /dev/null 2>&1");
        EXPECT_EQ(v.status, 0) << v.out;
    }

    // The revocation attribute: only while signing for a PDF with ltvOcsp.
    Scratch s;
    writeFile(s.path("rev.py"), kRevocationData);
    // The script takes the PKI directory and an output directory, and leaves crl.der and ocsp.der
    // in the latter. The files are made once and shared by the rows below.
    const ToolResult made = runTool("/usr/bin/python3 " + s.path("rev.py") + " " + pki() + " " + s.dir + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string crl = readFile(s.path("crl.der")), ocspResp = readFile(s.path("ocsp.der"));
    struct RevCase {
        const char* name;
        bool pdf;
        const char* uncommon;
        bool hasCrl, hasOcsp;
    };
    // The no_crl_asked row still expects the attribute, but with the OCSP response alone. The
    // not_pdf row expects no attribute, although the same CRL, response and ltvOcsp setting are
    // given.
    const RevCase revCases[] = {
        {"both", true, "", true, true},
        {"no_crl_asked", true, "NoAddCrl_RevocationInfoArchival", false, true},
        {"not_pdf", false, "", false, false},
    };
    for (const RevCase& c : revCases) {
        SCOPED_TRACE(c.name);
        Pool pool;
        addPkiCerts(*pool);
        _clsCades opts;
        opts.m_pdfSigning = c.pdf;
        opts.put_SigningAttributes("{\"contentType\":1,\"messageDigest\":1,\"ltvOcsp\":true}");
        opts.m_crls.push_back(bufferOf(crl));
        opts.m_ocspResponses.push_back(bufferOf(ocspResp));
        lvtest::RecordingLog log;
        // The row's option has to be in the log before signing; an empty string adds nothing.
        log.m_uncommonOptions.append(c.uncommon);
        const std::string sig = signWith(*pool, {"signer"}, kContent, true, _lvHash::kSha256, false, opts, log);
        ASSERT_FALSE(sig.empty()) << log.all();
        // The CRL and the OCSP response are nested as complete DER values, so their bytes appear
        // verbatim in the message and a plain search finds them.
        EXPECT_EQ(sig.find(crl) != std::string::npos, c.hasCrl);
        EXPECT_EQ(sig.find(ocspResp) != std::string::npos, c.hasOcsp);
        writeFile(s.path("sig"), sig);
        writeFile(s.path("data"), kContent);
        const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
        // Searches by OID and expects the attribute whenever the row signs for a PDF, even if only
        // one kind of revocation data is inside.
        EXPECT_EQ(printed.find(lvoid::kRevocationInfoArchival) != std::string::npos, c.pdf) << printed;
        const ToolResult v = runTool("openssl cms -verify -binary -inform DER -in " + s.path("sig") + " -content " +
                                     s.path("data") + " -CAfile " + pkiPath("ca.pem") + " -out /dev/null 2>&1");
        EXPECT_EQ(v.status, 0) << v.out;
        lvtest::RecordingLog vlog;
        EXPECT_TRUE(verifyCms(sig, &kContent, opts, *pool, vlog)) << vlog.all();
    }
}

// The verification's JSON record names each attribute and its values: those
// openssl wrote, and a policy and content hint of ours.
TEST(CmsSigned, AttributesInTheJsonRecord) {
    Pool pool;
    addPkiCerts(*pool);
    Scratch s;
    const OpensslCase c{"cades", "signer", "-cades -nodetach", false};
    const std::string sig = opensslSign(s, c);
    _clsCades opts;
    lvtest::RecordingLog log;
    ASSERT_TRUE(verifyCms(sig, nullptr, opts, *pool, log)) << log.all();
    // The expected digest is computed by openssl from the file that opensslSign left behind. -w0
    // keeps base64 from adding line breaks, which the JSON value does not have.
    const std::string digest = toolOutput("openssl dgst -sha256 -binary " + s.path("data") + " | base64 -w0");
    const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
    // Makes sure that openssl wrote the signing time as UTCTime, since the check below reads the
    // "utctime" key. The position itself is not used further.
    const size_t utc = printed.find("UTCTIME:");
    ASSERT_NE(utc, std::string::npos) << printed;
    auto field = [](LogBase& from, const char* oid, const char* key) {
        ClsJsonObject* json = from.getLastJsonData2();
        StringBuffer v;
        LogNull quiet;
        // The OID is quoted because its dots would otherwise be read as path separators, as in
        // authAttr."1.2.840.113549.1.9.3".name. A missing record or path gives an empty string, so
        // a lookup that finds nothing fails the comparisons below.
        const std::string path = std::string("pkcs7.verify.signerInfo[0].authAttr.\"") + oid + "\"." + key;
        if (json) json->sbOfPathUtf8(path.c_str(), v, quiet);
        return std::string(v.getString());
    };
    EXPECT_EQ(field(log, lvoid::kContentType, "name"), "contentType");
    EXPECT_EQ(field(log, lvoid::kContentType, "oid"), lvoid::kData);
    EXPECT_EQ(field(log, lvoid::kMessageDigest, "name"), "messageDigest");
    EXPECT_EQ(field(log, lvoid::kMessageDigest, "digest"), digest);
    EXPECT_EQ(field(log, lvoid::kSigningTime, "name"), "signingTime");
    EXPECT_FALSE(field(log, lvoid::kSigningTime, "utctime").empty());
    EXPECT_EQ(field(log, lvoid::kSigningCertificateV2, "name"), "signingCertificateV2");
    EXPECT_FALSE(field(log, lvoid::kSigningCertificateV2, "der").empty());
    EXPECT_EQ(field(log, lvoid::kSmimeCapabilities, "name"),
              lvoid::kSmimeCapabilities);  // S/MIME capabilities: no name

    const std::string hash32 = "cW10hOaRaHooFvSPWhA5YdY9FFZEiQQwXyDrZk1pFZo=";
    _clsCades ours;
    // The text is assembled in a temporary string that lives until the end of this statement, so
    // the pointer is valid for the whole call.
    ours.put_SigningAttributes(
        ("{\"contentType\":1,\"messageDigest\":1,\"policyId\":{\"id\":\"1.2.3.4.9\",\"hash\":\"" + hash32 +
         "\",\"hashAlg\":\"sha256\",\"uri\":\"https://example.test/p.der\"},"
         "\"contentHint\":{\"text\":\"a note\",\"oid\":\"1.2.840.113549.1.7.1\"}}")
            .c_str());
    LogNull quiet;
    const std::string mine = signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha256, false, ours, quiet);
    ASSERT_FALSE(mine.empty());
    lvtest::RecordingLog mlog;
    ASSERT_TRUE(verifyCms(mine, nullptr, ours, *pool, mlog)) << mlog.all();
    EXPECT_EQ(field(mlog, lvoid::kSigPolicyId, "name"), "policyId");
    EXPECT_EQ(field(mlog, lvoid::kSigPolicyId, "id"), "1.2.3.4.9");
    // The algorithm was given as "sha256" but is reported as "SHA256": the record uses its own
    // spelling and not the caller's text.
    EXPECT_EQ(field(mlog, lvoid::kSigPolicyId, "hashAlg"), "SHA256");
    // The hash goes from base64 to raw bytes in the attribute and back to base64 in the record, so
    // equality shows that no byte was lost on the way.
    EXPECT_EQ(field(mlog, lvoid::kSigPolicyId, "hash"), hash32);
    EXPECT_EQ(field(mlog, lvoid::kSigPolicyId, "uri"), "https://example.test/p.der");
    EXPECT_EQ(field(mlog, lvoid::kContentHint, "text"), "a note");
    // The hint's OID 1.2.840.113549.1.7.1 is the one for plain data, so it is compared with the
    // same constant as the content type above.
    EXPECT_EQ(field(mlog, lvoid::kContentHint, "oid"), lvoid::kData);
}
