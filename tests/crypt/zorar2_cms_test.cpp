// The crypto component's CMS members against openssl cms: signatures made
// here verified by openssl and the other way round, enveloped data both
// ways, the last-signer questions and the certificate sources.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../pkcs/CmsTestUtil.h"
#include "Zorar2Fixture.h"
#include "crypt/ClsZorar2.h"
#include "keys/ClsPrivateKey.h"
#include "json/ClsJsonObject.h"
#include "pkcs/Timestamp.h"
#include "util/HttpPostHook.h"
#include "x509/ClsCert.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvCertU.h"
#include "lumvek/C_LvPrivateKeyU.h"
#include "lumvek/C_LvTaskU.h"
#include "lumvek/C_LvZorar2U.h"
#include "lumvek/LvBinDataU.h"
#include "lumvek/LvCertChainU.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvJsonObjectU.h"
#include "lumvek/LvPrivateKeyU.h"
#include "lumvek/LvStringBuilderU.h"
#include "lumvek/LvTimeRecords.h"

using namespace zorar2test;
using cmstest::pkiPath;
using cmstest::readFile;
using cmstest::Scratch;
using cmstest::writeFile;

namespace {

// Contains a CR LF and two bytes that are not text, so a line-ending or charset conversion on the
// way would change the digest or the returned content.
const std::string kContent = "Signed content\r\nwith two lines\x01\xff";

// LoadFromFile takes a path while LoadPem takes the PEM text itself, hence the readFile. The key
// is not tried when the certificate fails to load.
bool loadSignerInto(LvCertU& cert, LvPrivateKeyU& key, const std::string& name) {
    return cert.LoadFromFile(U(pkiPath(name + ".pem"))) && key.LoadPem(U(readFile(pkiPath(name + ".key"))));
}

// A component that signs with the PKI's RSA signer.
void setSigner(LvZorar2U& z, const std::string& name = "signer") {
    // Both objects are gone when this function returns, yet the signing calls come later, so the
    // component has to hold on to what it needs from them.
    LvCertU cert;
    LvPrivateKeyU key;
    ASSERT_TRUE(loadSignerInto(cert, key, name));
    ASSERT_TRUE(z.SetSigningCert2(cert, key)) << err(z);
}

// Returns the content that openssl recovered, or a text starting with "openssl failed:", so one
// comparison with the expected content checks the signature and the data together. A null content
// means that the message carries its own; otherwise the signature is detached.
std::string opensslVerify(const Scratch& s, const std::string& sig, const std::string* content,
                          const std::string& inform = "DER") {
    // The file stays in the scratch directory after the call. Tests that print the message with
    // -cmsout read it from there, so they see the signature verified last.
    writeFile(s.path("sig"), sig);
    std::string cmd = "openssl cms -verify -binary -inform " + inform + " -in " + s.path("sig") + " -CAfile " +
                      pkiPath("ca.pem") + " -purpose any -out " + s.path("out");
    if (content) {
        writeFile(s.path("content"), *content);
        cmd += " -content " + s.path("content");
    }
    const ToolResult r = runTool(cmd + " 2>&1");
    if (r.status != 0) return "openssl failed: " + r.out;
    return readFile(s.path("out"));
}

// A message signed by openssl over kContent; "" on failure.
std::string opensslSign(const Scratch& s, bool detached, const std::string& outform = "DER",
                        const std::string& extra = "") {
    writeFile(s.path("data"), kContent);
    // openssl signs detached unless told otherwise, so -nodetach is what embeds the content.
    // Further signers can be passed in through extra.
    const std::string cmd = "openssl cms -sign -binary -in " + s.path("data") + " -signer " + pkiPath("signer.pem") +
                            " -inkey " + pkiPath("signer.key") + (detached ? "" : " -nodetach") + " -outform " +
                            outform + " " + extra + " -out " + s.path("p7") + " 2>&1";
    // gtest's ASSERT macros need a function returning void, so a failure is recorded with EXPECT
    // and the function carries on to its return.
    const ToolResult r = runTool(cmd);
    EXPECT_EQ(r.status, 0) << r.out;
    return readFile(s.path("p7"));
}

// openssl prints a line such as serial=0A1B. The part up to the equals sign and the line end are
// cut off, which leaves 0A1B.
std::string serialOf(const std::string& pem) {
    std::string out = toolOutput("openssl x509 -noout -serial -in " + pem);
    out = out.substr(out.find('=') + 1);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

TEST(Zorar2Cms, SignaturesMadeHereVerifyWithOpenssl) {
    Scratch s;
    LvZorar2U z;
    setSigner(z);
    LvByteData in, sig;
    setBytes(in, kContent);

    // The opaque form embeds the content, so openssl is given none. SignBytes below is detached
    // and needs kContent supplied.
    ASSERT_TRUE(z.OpaqueSignBytes(in, sig)) << err(z);
    EXPECT_EQ(opensslVerify(s, str(sig), nullptr), kContent);

    ASSERT_TRUE(z.SignBytes(in, sig)) << err(z);
    EXPECT_EQ(opensslVerify(s, str(sig), &kContent), kContent);

    // RSASSA-PSS with SHA-384, as base64 text.
    z.put_SigningAlg(U("pss"));
    // Set after the earlier signatures, so those used the component's defaults and just the next
    // one uses PSS with SHA-384.
    z.put_HashAlgorithm(U("sha384"));
    z.put_EncodingMode(U("base64"));
    LvString b64;
    ASSERT_TRUE(z.SignStringENC(U("text to sign"), b64)) << err(z);
    const std::string text = "text to sign";
    writeFile(s.path("b64"), str(b64));
    // The -A option makes openssl read the base64 as a single line of any length.
    const std::string der = toolOutput("openssl base64 -d -A -in " + s.path("b64"));
    EXPECT_EQ(opensslVerify(s, der, &text), text);
    // Reads the "sig" file that opensslVerify has just written, that is, the PSS message. The
    // printed names confirm that the settings took effect, which a successful verification alone
    // would not show.
    const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
    EXPECT_NE(printed.find("rsassaPss"), std::string::npos);
    EXPECT_NE(printed.find("sha384"), std::string::npos);
}

TEST(Zorar2Cms, FilesAreSignedAndVerified) {
    Scratch s;
    LvZorar2U z;
    setSigner(z);
    writeFile(s.path("in"), kContent);
    ASSERT_TRUE(z.CreateP7M(U(s.path("in")), U(s.path("in.p7m")))) << err(z);
    EXPECT_EQ(opensslVerify(s, readFile(s.path("in.p7m")), nullptr), kContent);
    ASSERT_TRUE(z.CreateP7S(U(s.path("in")), U(s.path("in.p7s")))) << err(z);
    EXPECT_EQ(opensslVerify(s, readFile(s.path("in.p7s")), &kContent), kContent);

    // A new object without a signer or any certificate set: verification has to work from the
    // certificate inside the message.
    LvZorar2U v;
    EXPECT_TRUE(v.VerifyP7M(U(s.path("in.p7m")), U(s.path("out")))) << err(v);
    EXPECT_EQ(readFile(s.path("out")), kContent);
    EXPECT_TRUE(v.VerifyP7S(U(s.path("in")), U(s.path("in.p7s")))) << err(v);
    EXPECT_TRUE(v.VerifyDetachedSignature(U(s.path("in")), U(s.path("in.p7s")))) << err(v);
    // VerifyP7S also takes the signature as bare base64.
    runTool("openssl base64 -in " + s.path("in.p7s") + " -out " + s.path("p7s.b64"));
    // Base64 without BEGIN and END lines. openssl breaks it into lines, so the line ends have to
    // be skipped as well.
    EXPECT_TRUE(v.VerifyP7S(U(s.path("in")), U(s.path("p7s.b64")))) << err(v);
    EXPECT_EQ(v.get_NumSignerCerts(), 1);
    // Other data does not verify, and a rejected message names no signer;
    // nor does a missing data file.
    writeFile(s.path("other"), kContent + "!");
    EXPECT_FALSE(v.VerifyP7S(U(s.path("other")), U(s.path("in.p7s"))));
    EXPECT_EQ(v.get_NumSignerCerts(), 0);
    EXPECT_EQ(v.GetLastCert(), nullptr);
    // This success brings a signer back into the object. Without it the count would still be 0
    // from the earlier failure, and the last check would not show that a missing file clears it.
    EXPECT_TRUE(v.VerifyP7S(U(s.path("in")), U(s.path("in.p7s"))));
    EXPECT_FALSE(v.VerifyDetachedSignature(U(s.path("missing")), U(s.path("in.p7s"))));
    EXPECT_EQ(v.get_NumSignerCerts(), 0);
}

TEST(Zorar2Cms, OpensslSignaturesVerifyHereInEveryInputForm) {
    Scratch s;
    const std::string der = opensslSign(s, false);
    const std::string pem = opensslSign(s, false, "PEM");
    ASSERT_NE(pem.find("-----BEGIN CMS-----"), std::string::npos);
    std::string p7pem = pem;  // the same message in the older armour
    // The replaced lengths are those of BEGIN CMS (9) and END CMS (7). The dashes and the base64
    // body stay as openssl wrote them.
    p7pem.replace(p7pem.find("BEGIN CMS"), 9, "BEGIN PKCS7");
    p7pem.replace(p7pem.find("END CMS"), 7, "END PKCS7");

    LvZorar2U z;
    LvCertU ca;
    ASSERT_TRUE(ca.LoadFromFile(U(pkiPath("ca.pem"))));
    ASSERT_TRUE(z.SetVerifyCert(ca)) << err(z);  // the issuer, for the chain below
    LvByteData in, out;
    setBytes(in, der);
    ASSERT_TRUE(z.OpaqueVerifyBytes(in, out)) << err(z);
    EXPECT_EQ(str(out), kContent);
    setBytes(in, p7pem);  // armoured base64 through the 7-bit test
    ASSERT_TRUE(z.OpaqueVerifyBytes(in, out)) << err(z);
    EXPECT_EQ(str(out), kContent);

    z.put_EncodingMode(U("base64"));
    z.put_Charset(U("iso-8859-1"));
    LvString text;
    const std::string plain = "plain text";
    writeFile(s.path("data"), plain);
    runTool("openssl cms -sign -binary -nodetach -in " + s.path("data") + " -signer " + pkiPath("signer.pem") +
            " -inkey " + pkiPath("signer.key") + " -outform PEM -out " + s.path("t.pem"));
    std::string armoured = readFile(s.path("t.pem"));
    armoured.replace(armoured.find("BEGIN CMS"), 9, "BEGIN PKCS7");
    armoured.replace(armoured.find("END CMS"), 7, "END PKCS7");
    // The text to verify is the armoured message itself, although the encoding mode is base64, so
    // the BEGIN and END lines must be tolerated in this call too.
    ASSERT_TRUE(z.OpaqueVerifyStringENC(U(armoured), text)) << err(z);
    EXPECT_EQ(str(text), plain);

    // Detached, with the signer's certificate and signing time afterwards.
    const std::string detached = opensslSign(s, true);
    LvByteData data, sig;
    setBytes(data, kContent);
    setBytes(sig, detached);
    // The questions below refer to the most recent verification, so this call has to come before
    // them.
    EXPECT_TRUE(z.VerifyBytes(data, sig)) << err(z);
    EXPECT_EQ(z.get_NumSignerCerts(), 1);
    // The returned certificate is a new object owned by the caller, as is the chain below; the
    // unique_ptrs release them.
    std::unique_ptr<LvCertU> signer(z.GetSignerCert(0));
    ASSERT_TRUE(signer);
    LvString cn;
    signer->get_SubjectCN(cn);
    EXPECT_EQ(str(cn), "signer");
    std::unique_ptr<LvCertChainU> chain(z.GetSignerCertChain(0));
    ASSERT_TRUE(chain);
    // The two are the signer and its issuer. openssl put just the signer's certificate in the
    // message, so the CA comes from the SetVerifyCert call at the top.
    EXPECT_EQ(chain->get_NumCerts(), 2);
    EXPECT_TRUE(z.HasSignatureSigningTime(0));
    LvString when;
    EXPECT_TRUE(z.GetSignatureSigningTimeStr(0, when)) << err(z);
    EXPECT_NE(str(when).find("GMT"), std::string::npos) << str(when);
    // There is one signer, so index 1 is out of range: the result is null and the success flag
    // turns false.
    EXPECT_EQ(z.GetSignerCert(1), nullptr);
    EXPECT_FALSE(z.get_LastMethodSuccess());
    SYSTEMTIME st{};
    EXPECT_FALSE(z.GetSignatureSigningTime(1, st));
    EXPECT_NE(st.wYear, 0);  // filled with the current time all the same
}

TEST(Zorar2Cms, FailedSignaturesStillDescribeTheMessage) {
    Scratch s;
    std::string der = opensslSign(s, false);
    // The content lies unencoded inside the DER, so it can be found by searching. Replacing one
    // letter by another keeps the lengths right: the message still parses and the digest alone is
    // wrong.
    const size_t at = der.find("two lines");
    ASSERT_NE(at, std::string::npos);
    der[at] = 'T';
    // The same change made to the plain content, which is what the failed verification is expected
    // to return.
    std::string tampered = kContent;
    tampered[tampered.find("two lines")] = 'T';

    LvZorar2U z;
    LvByteData in, out;
    setBytes(in, der);
    EXPECT_FALSE(z.OpaqueVerifyBytes(in, out));
    EXPECT_EQ(str(out), tampered);         // the content comes back, the verdict is false
    EXPECT_EQ(z.get_NumSignerCerts(), 0);  // and no signer is named as if it had signed

    LvString text;
    // The string form holds the text back on failure, whereas the bytes form above returned it.
    // With CMS_ALWAYS_EXTRACT the string form gives it out too, still with a false result.
    EXPECT_FALSE(z.OpaqueVerifyString(in, text));
    EXPECT_EQ(str(text), "");
    z.put_UncommonOptions(U("CMS_ALWAYS_EXTRACT"));
    EXPECT_FALSE(z.OpaqueVerifyString(in, text));
    // Just the first 14 characters are compared. The content ends in the byte FF, which need not
    // survive the conversion to text unchanged.
    EXPECT_EQ(str(text).substr(0, 14), "Signed content");

    LvByteData data, sig;
    setBytes(sig, opensslSign(s, true));
    // For the detached form the signature is intact and the data is altered, the reverse of the
    // opaque case above.
    setBytes(data, tampered);
    EXPECT_FALSE(z.VerifyBytes(data, sig));
    setBytes(sig, "");
    EXPECT_FALSE(z.VerifyBytes(data, sig));
    // The log sets an empty signature apart from one that does not match.
    EXPECT_NE(err(z).find("Signature is empty"), std::string::npos);
    EXPECT_EQ(z.get_NumSignerCerts(), 0);
}

TEST(Zorar2Cms, SignHashUsesTheNamedHashAndChecksItsInput) {
    Scratch s;
    LvZorar2U z;
    LvString out;
    // An empty digest fails before any certificate is looked at.
    EXPECT_FALSE(z.SignHashENC(U(""), U("sha256"), U("hex"), out));
    EXPECT_NE(err(z).find("Hash to be signed is empty."), std::string::npos);
    // One byte is enough to pass the check for an empty digest, so the missing certificate is
    // reported next.
    EXPECT_FALSE(z.SignHashENC(U("00"), U("sha256"), U("hex"), out));
    EXPECT_NE(err(z).find("No signing certificate(s) has been set."), std::string::npos);

    setSigner(z);
    // Set to a hash other than the one passed to SignHashENC. If this property were used in place
    // of the argument, openssl could not match the SHA-256 digest to the content.
    z.put_HashAlgorithm(U("sha1"));
    z.put_EncodingMode(U("base64"));
    writeFile(s.path("data"), kContent);
    std::string hex = toolOutput("openssl dgst -sha256 -r " + s.path("data"));
    // With -r the digest comes first on the line, followed by the file name. SHA-256 takes 64 hex
    // digits.
    hex = hex.substr(0, 64);
    // The name is written with a dash here and without one above; both spellings have to be
    // understood.
    ASSERT_TRUE(z.SignHashENC(U(hex), U("SHA-256"), U("hex"), out)) << err(z);
    writeFile(s.path("b64"), str(out));
    const std::string der = toolOutput("openssl base64 -d -A -in " + s.path("b64"));
    // The component saw just the digest, so the message cannot contain the data and openssl must
    // be given it.
    EXPECT_EQ(opensslVerify(s, der, &kContent), kContent);

    // The signature value of the first signer, as the verifier sees it.
    LvString sigValue;
    ASSERT_TRUE(z.Pkcs7ExtractDigest(0, U(str(out)), sigValue)) << err(z);
    // 256 bytes make 86 groups of three, the last one padded, and 86 * 4 = 344 characters.
    EXPECT_EQ(str(sigValue).size(), 344u);  // 256 bytes of RSA-2048 in base64
    EXPECT_FALSE(z.Pkcs7ExtractDigest(1, U(str(out)), sigValue));
}

// Covers two ways to get two signatures: both made in one signing call, or the second added later
// to a finished message. openssl checks both results, and so does a separate component.
TEST(Zorar2Cms, TwoSignersAndACoSignature) {
    Scratch s;
    LvZorar2U z;
    LvCertU c1, c2;
    LvPrivateKeyU k1, k2;
    ASSERT_TRUE(loadSignerInto(c1, k1, "signer"));
    ASSERT_TRUE(loadSignerInto(c2, k2, "ecsigner"));
    ASSERT_TRUE(z.SetSigningCert2(c1, k1));
    LvZorar2U z2;
    ASSERT_TRUE(z2.SetSigningCert2(c2, k2));  // attaches the key to c2
    // AddSigningCert has no key argument, so the key has to be reachable through the certificate.
    // It adds a signer beside the one from SetSigningCert2 and does not replace it.
    ASSERT_TRUE(z.AddSigningCert(c2)) << err(z);
    LvByteData in, sig;
    setBytes(in, kContent);
    ASSERT_TRUE(z.OpaqueSignBytes(in, sig)) << err(z);
    EXPECT_EQ(opensslVerify(s, str(sig), nullptr), kContent);
    LvZorar2U v;
    LvByteData out;
    EXPECT_TRUE(v.OpaqueVerifyBytes(sig, out)) << err(v);
    EXPECT_EQ(v.get_NumSignerCerts(), 2);
    // What the verification records reaches the caller, one entry a signer.
    std::unique_ptr<LvJsonObjectU> facts(v.LastJsonData());
    ASSERT_TRUE(facts);
    LvString oid0, oid1;
    EXPECT_TRUE(facts->StringOf(U("pkcs7.verify.signerInfo[0].signingAlgOid"), oid0));
    EXPECT_TRUE(facts->StringOf(U("pkcs7.verify.signerInfo[1].signingAlgOid"), oid1));
    EXPECT_NE(str(oid0), str(oid1));  // RSA and ECDSA

    LvCertU c3;
    LvPrivateKeyU k3;
    ASSERT_TRUE(loadSignerInto(c3, k3, "signer2"));
    // Called for its side effect: it ties k3 to c3, so that CoSign can later sign with c3 alone.
    z2.SetSigningCert2(c3, k3);
    z.ClearSigningCerts();
    // Clearing removes both signers at once, and signing must fail rather than produce a message
    // without signatures.
    EXPECT_FALSE(z.OpaqueSignBytes(in, sig));
    EXPECT_NE(err(z).find("No signing certificate(s) has been set."), std::string::npos);
    // No key is passed, yet signing works below, because the key was attached to c1 by the first
    // SetSigningCert2.
    ASSERT_TRUE(z.SetSigningCert(c1));
    ASSERT_TRUE(z.OpaqueSignBytes(in, sig));
    LvBinDataU bdIn, bdOut;
    bdIn.AppendBinary(sig);
    // CoSign takes its signer as an argument and keeps the existing signature. The content still
    // verifies and the count becomes 2.
    ASSERT_TRUE(z.CoSign(bdIn, c3, bdOut)) << err(z);
    LvByteData cosigned;
    bdOut.GetBinary(cosigned);
    EXPECT_EQ(opensslVerify(s, str(cosigned), nullptr), kContent);
    EXPECT_TRUE(v.OpaqueVerifyBytes(cosigned, out)) << err(v);
    EXPECT_EQ(v.get_NumSignerCerts(), 2);
}

// Setters accept loose spellings and getters return one fixed name, so a value read back may
// differ from the one written. Unknown names fall back to a default without an error.
TEST(Zorar2Cms, SettingNamesReadBackAsDocumented) {
    LvZorar2U z;
    LvString t;
    struct Case {
        const char* set;
        const char* signingAlg;
    } cases[] = {{"RSASSA-PSS", "RSASSA-PSS"},
                 {"rsassa-pss", "RSASSA-PSS"},
                 {"PsS", "RSASSA-PSS"},
                 {"pkcs1", "PKCS1-V1_5"},
                 {"", "PKCS1-V1_5"}};
    for (const Case& c : cases) {
        z.put_SigningAlg(U(c.set));
        z.get_SigningAlg(t);
        EXPECT_EQ(str(t), c.signingAlg) << c.set;
    }
    z.get_Pkcs7CryptAlg(t);
    EXPECT_EQ(str(t), "aes");
    // An unlisted variant is reduced to its family, so blowfish2 reads back as blowfish. The next
    // name matches nothing and gives aes.
    z.put_Pkcs7CryptAlg(U("blowfish2"));
    z.get_Pkcs7CryptAlg(t);
    EXPECT_EQ(str(t), "blowfish");
    z.put_Pkcs7CryptAlg(U("no such cipher"));
    z.get_Pkcs7CryptAlg(t);
    EXPECT_EQ(str(t), "aes");
    z.get_OaepHash(t);
    EXPECT_EQ(str(t), "sha256");
    // The fallback differs from the initial value: a fresh object reports sha256, while an unknown
    // name ends up as sha1.
    z.put_OaepHash(U("no such hash"));
    z.get_OaepHash(t);
    EXPECT_EQ(str(t), "sha1");
    EXPECT_TRUE(z.get_IncludeCertChain());
    z.put_CmsOptions(U("{\"OmitAlgorithmIdNull\": true}"));
    z.get_CmsOptions(t);
    EXPECT_NE(str(t).find("OmitAlgorithmIdNull"), std::string::npos);
}

// Encrypts for the signer's certificate and lets openssl open the result with the matching key,
// across two ciphers, several key sizes and both kinds of RSA padding.
TEST(Zorar2Pki, EnvelopedDataMadeHereOpensWithOpenssl) {
    Scratch s;
    struct Case {
        const char* cipher;
        int bits;
        bool oaep;
    } cases[] = {{"aes", 128, false}, {"aes", 256, true}, {"3des", 192, false}};
    for (const Case& c : cases) {
        LvZorar2U z;
        LvCertU cert;
        ASSERT_TRUE(cert.LoadFromFile(U(pkiPath("signer.pem"))));
        ASSERT_TRUE(z.SetEncryptCert(cert)) << err(z);
        // Choosing pki makes EncryptBytes write enveloped data for the certificates set. The
        // content cipher is then taken from Pkcs7CryptAlg and not from this property.
        z.put_CryptAlgorithm(U("pki"));
        z.put_Pkcs7CryptAlg(U(c.cipher));
        z.put_KeyLength(c.bits);
        z.put_OaepPadding(c.oaep);
        LvByteData in, out;
        setBytes(in, kContent);
        ASSERT_TRUE(z.EncryptBytes(in, out)) << c.cipher << err(z);
        writeFile(s.path("env"), str(out));
        const ToolResult r =
            runTool("openssl cms -decrypt -binary -inform DER -in " + s.path("env") + " -recip " +
                    pkiPath("signer.pem") + " -inkey " + pkiPath("signer.key") + " -out " + s.path("dec") + " 2>&1");
        // A non-zero status does not stop the test, so the content check below runs too and the
        // other ciphers are still tried.
        EXPECT_EQ(r.status, 0) << c.cipher << r.out;
        EXPECT_EQ(readFile(s.path("dec")), kContent) << c.cipher;
    }
    LvZorar2U none;
    none.put_CryptAlgorithm(U("pki"));
    LvByteData in, out;
    setBytes(in, kContent);
    EXPECT_FALSE(none.EncryptBytes(in, out));
    EXPECT_NE(err(none).find("No encryption certificates were specified."), std::string::npos);

    // AES-GCM is asked for by name: the encryption fails and says why, and
    // never writes AES-CBC in its place.
    for (const char* gcm : {"aes-gcm", "AES-GCM", "aes256-gcm"}) {
        // Three spellings, including one with a key size, must read back as aes-gcm. The name is
        // kept as asked for, so that the refusal can come at encryption time and give its reason.
        LvZorar2U z;
        LvCertU cert;
        ASSERT_TRUE(cert.LoadFromFile(U(pkiPath("signer.pem"))));
        ASSERT_TRUE(z.SetEncryptCert(cert));
        z.put_CryptAlgorithm(U("pki"));
        z.put_Pkcs7CryptAlg(U(gcm));
        LvString name;
        z.get_Pkcs7CryptAlg(name);
        EXPECT_EQ(str(name), "aes-gcm");
        EXPECT_FALSE(z.EncryptBytes(in, out)) << gcm;
        EXPECT_NE(err(z).find("AES-GCM content encryption is not supported"), std::string::npos) << err(z);
    }
}

// The message has two recipients and the wanted one is second, so decryption has to search the
// list for the entry that fits its key.
TEST(Zorar2Pki, OpensslEnvelopedDataOpensHere) {
    Scratch s;
    writeFile(s.path("data"), kContent);
    for (const char* cipher : {"-aes256", "-des3"}) {
        const ToolResult r = runTool("openssl cms -encrypt -binary " + std::string(cipher) + " -in " + s.path("data") +
                                     " -outform DER -out " + s.path("env") + " " + pkiPath("signer2.pem") + " " +
                                     pkiPath("signer.pem") + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        LvByteData in, out;
        setBytes(in, readFile(s.path("env")));

        // A specific certificate and key.
        LvZorar2U z;
        z.put_CryptAlgorithm(U("pki"));
        LvCertU cert;
        LvPrivateKeyU key;
        ASSERT_TRUE(loadSignerInto(cert, key, "signer"));
        // Ties this object to one certificate and key, in contrast to the pool of sources tried
        // below.
        ASSERT_TRUE(z.SetDecryptCert2(cert, key)) << err(z);
        ASSERT_TRUE(z.DecryptBytes(in, out)) << cipher << err(z);
        EXPECT_EQ(str(out), kContent);
        std::unique_ptr<LvCertU> used(z.GetDecryptCert());
        ASSERT_TRUE(used);

        // Keys found in a PFX added to the pool.
        ASSERT_EQ(runTool("openssl pkcs12 -export -in " + pkiPath("signer.pem") + " -inkey " + pkiPath("signer.key") +
                          " -passout pass:pfx-pass -out " + s.path("s.pfx"))
                      .status,
                  0);
        // A new object without keys. It must fail first, which shows that the later success comes
        // from the PFX and not from anything the first object left behind.
        LvZorar2U p;
        p.put_CryptAlgorithm(U("pki"));
        EXPECT_FALSE(p.DecryptBytes(in, out));
        EXPECT_EQ(p.GetDecryptCert(), nullptr);
        // A wrong password is reported when the file is added, not later at decryption.
        EXPECT_FALSE(p.AddPfxSourceFile(U(s.path("s.pfx")), U("wrong")));
        ASSERT_TRUE(p.AddPfxSourceFile(U(s.path("s.pfx")), U("pfx-pass"))) << err(p);
        ASSERT_TRUE(p.DecryptBytes(in, out)) << cipher << err(p);
        EXPECT_EQ(str(out), kContent);
        std::unique_ptr<LvCertU> found(p.GetDecryptCert());
        ASSERT_TRUE(found);
        LvString serial, want;
        found->get_SerialNumber(serial);
        cert.get_SerialNumber(want);
        EXPECT_EQ(str(serial), str(want));
        // Uses find, not equality, so the component's text may hold more than openssl's digits.
        // The check ties the reported certificate to the file and not just to another loaded copy.
        EXPECT_NE(str(want).find(serialOf(pkiPath("signer.pem"))), std::string::npos);
    }
}

// Two kinds of wrong input with different messages: a proper CMS message of another type, and
// bytes that are not DER at all. A valid decryption certificate is set, so the input is the sole
// reason to fail.
TEST(Zorar2Pki, SignedDataIsNotDecrypted) {
    Scratch s;
    LvZorar2U z;
    z.put_CryptAlgorithm(U("pki"));
    LvCertU cert;
    LvPrivateKeyU key;
    ASSERT_TRUE(loadSignerInto(cert, key, "signer"));
    ASSERT_TRUE(z.SetDecryptCert2(cert, key));
    LvByteData in, out;
    setBytes(in, opensslSign(s, false));
    EXPECT_FALSE(z.DecryptBytes(in, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_NE(err(z).find("not EnvelopedData"), std::string::npos);
    setBytes(in, "not a message");
    EXPECT_FALSE(z.DecryptBytes(in, out));
    EXPECT_NE(err(z).find("Not PKCS7 DER"), std::string::npos);
}

namespace {

// Answers in-process through `openssl ts -reply`.
class OpensslTsa : public TsaTransport {
public:
    // Writes the query to a file, has openssl answer it and hands back the reply. It returns false
    // when the command fails, before posts is raised, so posts counts answered queries. URL and
    // login are ignored.
    bool postTimestampQuery(const char*, const DataBuffer& query, const HttpPostLogin*, DataBuffer& reply,
                            LogBase&) override {
        writeFile(s.path("q"), cmstest::str(query));
        if (runTool(cmstest::tsReplyCommand(s.path("q"), s.path("r")) + " 2>/dev/null").status != 0) return false;
        cmstest::db(reply, readFile(s.path("r")));
        ++posts;
        return true;
    }
    // A directory of its own, so the query and reply files cannot collide with those of the test.
    Scratch s;
    int posts = 0;
};

}  // namespace

TEST(Zorar2Cms, SigningAttributesAskForATimeStampToken) {
    Scratch s;
    ClsZorar2* z = ClsZorar2::createNewCls();
    ClsCert* cert = ClsCert::createNewCls();
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    XString t;
    t.setFromUtf8(pkiPath("signer.pem").c_str());
    ASSERT_TRUE(cert->LoadFromFile(t));
    t.setFromUtf8(readFile(pkiPath("signer.key")).c_str());
    ASSERT_TRUE(key->LoadPem(t));
    ASSERT_TRUE(z->SetSigningCert2(*cert, *key));
    // m_tsa holds a plain pointer to this local, which lives until the end of the test, after z
    // has been released.
    OpensslTsa tsa;
    z->m_tsa = &tsa;
    t.setFromUtf8(
        "{\"contentType\":1,\"messageDigest\":1,\"signingTime\":1,\"timestampToken\":{\"enabled\":true,"
        "\"tsaUrl\":\"http://127.0.0.1:1/tsa\",\"addNonce\":true,\"requestTsaCert\":true}}");
    z->put_SigningAttributes(t);
    DataBuffer in, sig, none;
    cmstest::db(in, kContent);
    // The lambda is streamed into the assertion, so it runs just when signing fails and then reads
    // the log of that call.
    ASSERT_TRUE(z->SignBytes(in, nullptr, sig)) << [&] {
        XString e;
        z->get_LastErrorText(e);
        return std::string(e.getUtf8());
    }();
    // One signature must cause exactly one query; a retry or a trial request would raise the
    // count.
    EXPECT_EQ(tsa.posts, 1);
    EXPECT_EQ(opensslVerify(s, cmstest::str(sig), &kContent), kContent);
    const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
    EXPECT_NE(printed.find("id-smime-aa-timeStampToken"), std::string::npos);

    // Verified with the token checked, through the component's options.
    ClsZorar2* v = ClsZorar2::createNewCls();
    // Asks the verifier to check the time-stamp token too. The signers of the token are counted
    // apart from those of the message, so both counts below are 1.
    t.setFromUtf8("{\"ValidateTimestampTokens\":true}");
    v->put_CmsOptions(t);
    EXPECT_TRUE(v->VerifyBytes(in, sig));
    EXPECT_EQ(v->get_NumSignerCerts(), 1);
    EXPECT_EQ(v->get_NumTstSignerCerts(), 1);
    v->deleteSelf();
    key->deleteSelf();
    cert->deleteSelf();
    z->deleteSelf();
}

namespace {

// Stands in for the HTTP component's poster: answers through openssl ts
// and notes which object carried the request.
struct ObjectPosts {
    // Holds the query and reply files of postThroughObject, apart from the files of the test.
    Scratch s;
    // Kept to compare identities; the poster does not call the object.
    ClsBase* http = nullptr;
    std::string url, contentType;
    // The HTTP status put into the reply. The test changes it to 503 to make an otherwise good
    // answer fail.
    int status = 200;
};
// The hook takes a plain function, which cannot carry state, so the poster finds its record here.
// It must point to a live object while the poster is registered.
ObjectPosts* g_objectPosts = nullptr;

// Notes what it was called with before doing any work, so those facts are there even when openssl
// fails.
bool postThroughObject(ClsBase& http, const char* url, const char* contentType, const DataBuffer& body,
                       const HttpPostLogin*, unsigned, uint64_t, HttpPostReply& reply, LogBase&) {
    ObjectPosts& p = *g_objectPosts;
    p.http = &http;
    p.url = url;
    p.contentType = contentType;
    writeFile(p.s.path("q"), cmstest::str(body));
    if (runTool(cmstest::tsReplyCommand(p.s.path("q"), p.s.path("r")) + " 2>/dev/null").status != 0) return false;
    // The status is passed on and the function still returns true: true means that a reply
    // arrived, and judging the status is left to the caller.
    reply.status = p.status;
    reply.contentType.setString("application/timestamp-reply");
    cmstest::db(reply.body, readFile(p.s.path("r")));
    return true;
}

}  // namespace

// Runs three signings with the same setup: no poster registered, a working poster, and one that
// answers with an error status. Just the second may succeed.
TEST(Zorar2Cms, AnHttpObjectSetForTheTsaCarriesTheRequest) {
    Scratch s;
    ClsZorar2* z = ClsZorar2::createNewCls();
    ClsCert* cert = ClsCert::createNewCls();
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    XString t;
    t.setFromUtf8(pkiPath("signer.pem").c_str());
    ASSERT_TRUE(cert->LoadFromFile(t));
    t.setFromUtf8(readFile(pkiPath("signer.key")).c_str());
    ASSERT_TRUE(key->LoadPem(t));
    ASSERT_TRUE(z->SetSigningCert2(*cert, *key));
    t.setFromUtf8(
        "{\"contentType\":1,\"messageDigest\":1,\"timestampToken\":{\"enabled\":true,"
        "\"tsaUrl\":\"http://tsa.invalid/stamp\",\"requestTsaCert\":true}}");
    z->put_SigningAttributes(t);
    t.setFromUtf8("LOG_TIMESTAMP_TOKEN_HTTP");  // the transport's reasons in the log
    z->put_UncommonOptions(t);
    // Any component object stands in for the HTTP component; the signer
    // keeps its own reference once ours is gone.
    ClsBase* http = ClsJsonObject::createNewCls();
    z->SetTsaHttpObj(*http);
    http->deleteSelf();
    DataBuffer in, sig;
    cmstest::db(in, kContent);
    // Captures z by reference, so each call reads the log of the latest operation.
    const auto lastError = [&] {
        XString e;
        z->get_LastErrorText(e);
        return std::string(e.getUtf8());
    };

    // Until the HTTP component registers its poster, the object cannot
    // post, and the request is not sent another way behind its back.
    TsaHttpObjectHook::registerPoster(nullptr);
    // The hook was just cleared, so this does not depend on what earlier tests registered.
    EXPECT_FALSE(z->SignBytes(in, nullptr, sig));
    EXPECT_NE(lastError().find("cannot send requests"), std::string::npos) << lastError();

    ObjectPosts posts;
    // Set before the poster is registered, because the poster dereferences it without a check.
    g_objectPosts = &posts;
    TsaHttpObjectHook::registerPoster(&postThroughObject);
    ASSERT_TRUE(z->SignBytes(in, nullptr, sig)) << lastError();
    // Compares addresses: the request went through the very object given to SetTsaHttpObj, even
    // though the test has given up its own reference.
    EXPECT_EQ(posts.http, http);
    EXPECT_EQ(posts.url, "http://tsa.invalid/stamp");
    EXPECT_EQ(posts.contentType, "application/timestamp-query");
    EXPECT_EQ(opensslVerify(s, cmstest::str(sig), &kContent), kContent);
    const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
    EXPECT_NE(printed.find("id-smime-aa-timeStampToken"), std::string::npos);

    // The object's reply status is checked like any other.
    posts.status = 503;
    // The poster still returns a complete time-stamp reply, so the status alone makes the signing
    // fail.
    EXPECT_FALSE(z->SignBytes(in, nullptr, sig));
    EXPECT_NE(lastError().find("error status"), std::string::npos) << lastError();

    // Unhooks the poster first and then clears its record, before posts goes out of scope. Left
    // registered, the poster would reach a dead object when a later test signs.
    TsaHttpObjectHook::registerPoster(nullptr);
    g_objectPosts = nullptr;
    key->deleteSelf();
    cert->deleteSelf();
    z->deleteSelf();
}

TEST(Zorar2Cms, TheCInterfaceSignsInATaskAndGuardsItsArguments) {
    EXPECT_EQ(LvZorar2U_getNumSignerCertsW(nullptr), -1);
    EXPECT_EQ(LvZorar2U_GetSignerCertW(nullptr, 0), nullptr);
    LvZorar2U* z = LvZorar2U_CreateW();
    EXPECT_FALSE(LvZorar2U_SetSigningCertW(z, nullptr));
    // Nothing has been verified yet, so there is no last certificate, and asking for it counts as
    // a failed call.
    EXPECT_EQ(LvZorar2U_GetLastCertW(z), nullptr);
    EXPECT_FALSE(LvZorar2U_getLastMethodSuccessW(z));

    LvCertU* cert = LvCertU_CreateW();
    LvPrivateKeyU* key = LvPrivateKeyU_CreateW();
    ASSERT_TRUE(LvCertU_LoadFromFileW(cert, U(pkiPath("signer.pem"))));
    ASSERT_TRUE(LvPrivateKeyU_LoadPemW(key, U(readFile(pkiPath("signer.key")))));
    ASSERT_TRUE(LvZorar2U_SetSigningCert2W(z, cert, key));
    LvByteData* in = LvByteData_CreateA();
    in->append2(kContent.data(), kContent.size());
    LvTaskU* task = LvZorar2U_OpaqueSignBytesAsyncW(z, in);
    ASSERT_NE(task, nullptr);
    // The task does the signing in this call. Its result stays in the task until it is fetched, so
    // the task must be alive when GetResultBytes is called.
    ASSERT_TRUE(LvTaskU_RunSynchronouslyW(task));
    LvByteData* sig = LvByteData_CreateA();
    ASSERT_TRUE(LvTaskU_GetResultBytesW(task, sig));
    Scratch s;
    // Built from pointer and size because DER contains zero bytes, at which a C string would end.
    EXPECT_EQ(opensslVerify(s,
                            std::string(reinterpret_cast<const char*>(LvByteData_getData(sig)),
                                        static_cast<size_t>(LvByteData_getSize(sig))),
                            nullptr),
              kContent);

    LvZorar2U* v = LvZorar2U_CreateW();
    LvByteData* out = LvByteData_CreateA();
    EXPECT_TRUE(LvZorar2U_OpaqueVerifyBytesW(v, sig, out));
    EXPECT_EQ(LvZorar2U_getNumSignerCertsW(v), 1);
    LvCertU* signer = LvZorar2U_GetLastCertW(v);
    EXPECT_NE(signer, nullptr);
    EXPECT_TRUE(LvZorar2U_getLastMethodSuccessW(v));
    // GetLastCert handed out a separate certificate handle, which has to be released apart from
    // the component.
    LvCertU_DisposeW(signer);
    for (LvByteData* b : {in, sig, out}) LvByteData_DisposeA(b);
    LvTaskU_DisposeW(task);
    LvZorar2U_DisposeW(v);
    LvPrivateKeyU_DisposeW(key);
    LvCertU_DisposeW(cert);
    LvZorar2U_DisposeW(z);
}

// Signers by one key share one loaded copy of its certificate, so that a
// message of thousands of signers costs one certificate. openssl made the
// message and verifies it as well.
TEST(Zorar2Cms, SignersByOneKeyShareOneCertificate) {
    Scratch s;
    constexpr int kSigners = 40;
    // -nocerts keeps the signers' certificates out of the message and -certfile puts one copy
    // back, which all the signers then refer to.
    std::string extra = "-nocerts -certfile " + pkiPath("signer.pem");
    // Starts at 1 because opensslSign already names the first signer, so the loop adds 39 to reach
    // 40.
    for (int i = 1; i < kSigners; ++i)
        extra += " -signer " + pkiPath("signer.pem") + " -inkey " + pkiPath("signer.key");
    const std::string der = opensslSign(s, false, "DER", extra);
    ASSERT_EQ(opensslVerify(s, der, nullptr), kContent);

    ClsZorar2* v = ClsZorar2::createNewCls();
    DataBuffer in, out;
    cmstest::db(in, der);
    ASSERT_TRUE(v->OpaqueVerifyBytes(in, out));
    EXPECT_EQ(cmstest::str(out), kContent);
    // Sharing the certificate must not merge the signers: the count is still one entry for each
    // signature.
    ASSERT_EQ(v->get_NumSignerCerts(), kSigners);
    LogNull log;
    Certificate* first = v->getSignerCertificate(0, log);
    ASSERT_NE(first, nullptr);
    // Compares pointers and not contents, since equal but separate copies would pass a content
    // check.
    for (int i = 1; i < kSigners; ++i) EXPECT_EQ(v->getSignerCertificate(i, log), first) << i;
    v->deleteSelf();
}
