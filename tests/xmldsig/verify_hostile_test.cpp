// Documents edited by an attacker after xmlsec1 signed them: wrapped or
// copied signatures, duplicate Ids, injected siblings, foreign keys and
// tokens, and external URIs that leave their directory. Each is refused,
// with xmlsec1 agreeing where it reads the same document.
#include <gtest/gtest.h>
#include <unistd.h>

#include "DsigPeer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "frame/LvSettings.h"
#include "keys/ClsPublicKey.h"
#include "util/ClsBinData.h"
#include "x509/ClsCert.h"
#include "x509/TrustedRoots.h"

using namespace dsigtest;

namespace {

const std::string kRsa = "--privkey-pem rsa.key,rsa.pem";
// Here xmlsec1 takes the key from the KeyInfo certificate and accepts it if it chains to ca.pem.
const std::string kRsaTrust = "--trusted-pem ca.pem";
// Without a DTD xmlsec1 does not know which attributes are Ids. This names Id on the element a of
// namespace urn:d, which "#x" needs to resolve.
const std::string kIdAttr = "--id-attr:Id urn:d:a";

// The reference with an empty URI covers the whole document except the signature, so a change
// anywhere outside Signature breaks the digest. The keys argument lets a test sign the same
// content as another party.
std::string envelopedSigned(const std::string& content, const std::string& keys = kRsa) {
    Tmpl t;
    t.refs = reference("", transform(kEnveloped));
    return xmlsecSign("<doc xmlns=\"urn:d\"><a Id=\"x\">" + content + "</a>" + signature(t) + "</doc>", keys);
}

// A signature over the element with Id x only, so that other parts of the
// document may change without touching its digest.
std::string fragmentSigned(const std::string& rest = "") {
    // Exclusive canonicalization leaves out inherited namespaces that are not used. Both the a
    // element and SignedInfo therefore keep their canonical bytes when the signature is copied to
    // another place in the document.
    Tmpl t;
    t.c14n = kExcC14n;
    t.refs = reference("#x", transform(kExcC14n));
    return xmlsecSign("<doc xmlns=\"urn:d\"><a Id=\"x\">hello</a>" + signature(t) + rest + "</doc>", kRsa, kIdAttr);
}

// Returns null if the text does not load as a key. Otherwise the caller owns the object and must
// release it with deleteSelf.
ClsPublicKey* keyFromCert(const std::string& pem) {
    ClsPublicKey* k = ClsPublicKey::createNewCls();
    XString text;
    text.appendUtf8(toolOutput("openssl x509 -in '" + pki().path(pem) + "' -pubkey -noout").c_str());
    if (k && !k->LoadFromString(text)) {
        k->deleteSelf();
        return nullptr;
    }
    return k;
}

// The roots the library trusts for one test, and none afterwards.
class TrustOnly {
public:
    // The roots are process-wide state, not part of a verifier, so an instance must be alive while
    // verify runs. With the system's roots switched off, the listed certificates are meant to
    // decide alone.
    explicit TrustOnly(const std::vector<std::string>& pems) {
        LvSettings::m_trustSystemCaRoots = false;
        ExtPtrArray roots;
        // The array is told to own its entries, so the UnparsedCert objects created below are not
        // deleted by hand.
        roots.setOwnsObjects(true);
        for (const std::string& pem : pems) {
            UnparsedCert* u = UnparsedCert::createNewObject();
            const std::string der = toolOutput("openssl x509 -in '" + pki().path(pem) + "' -outform DER");
            u->m_certDer.append(der.data(), uint32_t(der.size()));
            roots.appendObject(u);
        }
        LogNull quiet;
        TrustedRoots::setTrustedRoots(roots, quiet);
    }
    // Empties the list only. The switch for the system's roots stays off, so later tests do not
    // depend on what the machine has installed.
    ~TrustOnly() {
        ExtPtrArray none;
        LogNull quiet;
        TrustedRoots::setTrustedRoots(none, quiet);
    }
};

class XmlDsigHostile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pki().ok); }
};

}  // namespace

TEST_F(XmlDsigHostile, WrappedSignedInfoIsNotTheOneChecked) {
    // The signer's SignedInfo and value kept, the SignedInfo moved into an
    // Object, and in its place an attacker's SignedInfo over new content.
    const std::string good = envelopedSigned("pay 10");
    const std::string evil = envelopedSigned("pay 1000", "--privkey-pem other.key,other.pem");
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(evil.empty());
    const std::string goodSi = between(good, "<SignedInfo>", "</SignedInfo>");
    // What results has the other party's SignedInfo in place, with a correct digest of "pay 1000",
    // but the signer's signature value and KeyInfo. The signer's own SignedInfo sits in an Object,
    // which the enveloped transform removes along with the signature. Thus the digest matches and
    // just the RSA check over the SignedInfo in place can fail, which is the message looked for
    // below.
    std::string attack = replaced(evil, between(evil, "<SignatureValue>", "</KeyInfo>"),
                                  between(good, "<SignatureValue>", "</KeyInfo>") + "<Object>" + goodSi + "</Object>");
    // Had the replacement found nothing, the document would still be evil, which is correctly
    // signed with its own key.
    ASSERT_NE(attack, evil);
    EXPECT_FALSE(xmlsecVerify(attack, kRsaTrust));
    Verdict v = verify(attack);
    EXPECT_FALSE(v.ok);
    EXPECT_NE(std::string::npos, v.log.find("RSA verify hash found the signature to be invalid.")) << v.log;

    // Two SignedInfo children: which one counts is not left to chance.
    attack = replaced(good, goodSi, goodSi + between(evil, "<SignedInfo>", "</SignedInfo>"));
    // The genuine SignedInfo stands first and fits both the content and the signature value.
    // Simply taking the first one would accept this document, so the message must name the
    // duplicate.
    v = verify(attack);
    EXPECT_FALSE(v.ok);
    EXPECT_NE(std::string::npos, v.log.find("more than one SignedInfo")) << v.log;
}

TEST_F(XmlDsigHostile, SecondCopyOfTheSignatureFailsTheSelection) {
    const std::string signedDoc = fragmentSigned();
    ASSERT_FALSE(signedDoc.empty());
    ASSERT_TRUE(verify(signedDoc).ok);
    const std::string sig = between(signedDoc, "<Signature ", "</Signature>");
    // The copy is as valid as the first signature, since both refer to "#x" and that element is
    // unchanged. The refusal therefore has to come from there being two candidates, not from a
    // failed digest.
    const std::string twice = replaced(signedDoc, "</doc>", "<w>" + sig + "</w></doc>");
    for (int selector : {0, 1}) {
        // The empty callback is there because the selector is the third argument. Neither of the
        // two values may get past the duplicate.
        Verdict v = verify(
            twice, [](ClsXmlDSig&) {}, selector);
        EXPECT_FALSE(v.ok);
        EXPECT_NE(std::string::npos, v.log.find("More than one Signature holds the reference digest.")) << v.log;
    }
}

TEST_F(XmlDsigHostile, DuplicateIdOfTheReferencedElementFails) {
    const std::string signedDoc = fragmentSigned();
    ASSERT_FALSE(signedDoc.empty());
    // The same Id before and after the signed element.
    for (const char* where : {"<doc xmlns=\"urn:d\">", "</a>"}) {
        // Inserting after the start tag of doc puts the false element before the signed one;
        // inserting after "</a>" puts it behind. The signed element is untouched, so its digest
        // would still match if the lookup settled on it.
        const std::string doc = replaced(signedDoc, where, std::string(where) + "<a Id=\"x\">evil</a>");
        // The Id option is repeated here because without it xmlsec1 would fail for want of any Id
        // at all, not because of the duplicate.
        EXPECT_FALSE(xmlsecVerify(doc, kRsaTrust + " " + kIdAttr));
        Verdict v = verify(doc);
        EXPECT_FALSE(v.ok);
        // Reason 5 goes with the ambiguous Id and differs from the 1 of a digest mismatch.
        EXPECT_EQ(5, v.refFailReason) << v.log;
    }
}

TEST_F(XmlDsigHostile, SiblingAfterTheEnvelopedSignatureIsSigned) {
    const std::string signedDoc = envelopedSigned("hello");
    ASSERT_FALSE(signedDoc.empty());
    for (const char* sibling : {"<Signature xmlns=\"urn:evil\">added</Signature>", "<b>added</b>"}) {
        // The first sibling has the local name Signature but another namespace. The enveloped
        // transform may remove just the signature that contains the reference, so either sibling
        // enters the digest and makes it differ.
        const std::string doc = replaced(signedDoc, "</Signature>", std::string("</Signature>") + sibling);
        EXPECT_FALSE(xmlsecVerify(doc, kRsaTrust));
        Verdict v = verify(doc);
        EXPECT_FALSE(v.ok);
        EXPECT_EQ(1, v.refFailReason) << v.log;
    }
}

TEST_F(XmlDsigHostile, OnlyTheApplicationsKeyVerifies) {
    const std::string byOther = envelopedSigned("hello", "--privkey-pem other.key,other.pem");
    const std::string bySigner = envelopedSigned("hello");
    ASSERT_FALSE(byOther.empty());
    ASSERT_FALSE(bySigner.empty());
    // Each document carries the certificate of its own signer in KeyInfo, so both would pass with
    // that key. The first two rows show that a key set by the application is used instead of it.
    // The doc member is a reference to the strings above, which outlive the table.
    struct {
        const std::string& doc;
        const char* appKey;
        bool ok;
    } rows[] = {{byOther, "rsa.pem", false},
                {bySigner, "other.pem", false},
                {byOther, "other.pem", true},
                {bySigner, "rsa.pem", true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.appKey);
        ClsPublicKey* key = keyFromCert(r.appKey);
        // A key that did not load would otherwise be dereferenced in the callback.
        ASSERT_NE(nullptr, key);
        Verdict v = verify(r.doc, [&](ClsXmlDSig& d) { d.SetPublicKey(*key); });
        key->deleteSelf();
        EXPECT_EQ(r.ok, v.ok) << v.log;
    }
    // Without one, the KeyInfo key gives integrity and the signer is known.
    ClsXmlDSig* d = ClsXmlDSig::createNewCls();
    XString text;
    text.appendUtf8(byOther.c_str());
    ASSERT_TRUE(d->LoadSignature(text));
    // A true result means here that the document fits the key it brought along. Who holds that key
    // is a separate question, which the certificate below answers.
    EXPECT_TRUE(d->VerifySignature(true));
    LogNull quiet;
    // The returned certificate belongs to the caller and is released with deleteSelf, like the
    // verifier itself.
    ClsCert* signer = d->getSignerCert(quiet);
    ASSERT_NE(nullptr, signer);
    XString cn;
    signer->get_SubjectCN(cn);
    EXPECT_STREQ("Other", cn.getUtf8());
    signer->deleteSelf();
    d->deleteSelf();
}

TEST_F(XmlDsigHostile, TrustOnlyThroughTheChainWhenAsked) {
    const std::string signedDoc = envelopedSigned("hello");
    const std::string selfSigned = envelopedSigned("hello", "--privkey-pem other.key,other.pem");
    ASSERT_FALSE(signedDoc.empty());
    // A bare key value, which no certificate vouches for.
    const std::string keyValue = replaced(signedDoc, between(signedDoc, "<KeyInfo>", "</KeyInfo>"),
                                          "<KeyInfo><KeyValue>" +
                                              toolOutput("openssl x509 -in '" + pki().path("rsa.pem") +
                                                         "' -pubkey -noout | python3 -c \"import sys;from "
                                                         "cryptography.hazmat.primitives import serialization as s;"
                                                         "import base64;k=s.load_pem_public_key(sys.stdin.buffer."
                                                         "read()).public_numbers();b=lambda n:base64.b64encode(n."
                                                         "to_bytes((n.bit_length()+7)//8,'big')).decode();print('"
                                                         "<RSAKeyValue><Modulus>'+b(k.n)+'</Modulus><Exponent>'+"
                                                         "b(k.e)+'</Exponent></RSAKeyValue>',end='')\"") +
                                              "</KeyValue></KeyInfo>");
    // Passed to verify as its callback, so the option is set on the verifier before the check. The
    // same documents are also verified without it for comparison.
    auto strict = [](ClsXmlDSig& d) {
        XString opts;
        opts.appendUtf8(ClsXmlDSig::kRequireTrustedSigner);
        d.put_UncommonOptions(opts);
    };
    {
        // The block limits how long ca.pem is trusted: its end empties the list again before the
        // last two checks.
        TrustOnly roots({"ca.pem"});
        EXPECT_TRUE(verify(signedDoc, strict).ok);
        Verdict v = verify(selfSigned, strict);
        EXPECT_FALSE(v.ok);
        EXPECT_NE(std::string::npos, v.log.find("does not chain to a trusted root")) << v.log;
        // KeyInfo is not part of SignedInfo, and the enveloped transform takes it out of the
        // digest with the rest of Signature. The bare key can therefore replace the certificate
        // without breaking the signature, and the option alone decides between this check and the
        // next.
        EXPECT_TRUE(verify(keyValue).ok) << verify(keyValue).log;
        v = verify(keyValue, strict);
        EXPECT_FALSE(v.ok);
        EXPECT_NE(std::string::npos, v.log.find("no certificate vouches for it")) << v.log;
    }
    // With no root at all even the signer's certificate has nothing to chain to. The check without
    // the option passes, because it asks for integrity only.
    TrustOnly none({});
    EXPECT_FALSE(verify(signedDoc, strict).ok);
    EXPECT_TRUE(verify(signedDoc).ok);
}

TEST_F(XmlDsigHostile, SecurityTokenReferenceMustNameItsToken) {
    const std::string signedDoc = envelopedSigned("hello");
    ASSERT_FALSE(signedDoc.empty());
    // The markers come back with the text: 17 characters of "<X509Certificate>" are cut here and
    // 18 of "</X509Certificate>" on the next line.
    const std::string certB64 = between(signedDoc, "<X509Certificate>", "</X509Certificate>").substr(17);
    const std::string b64 = certB64.substr(0, certB64.size() - 18);
    const std::string der = toolOutput("openssl x509 -in '" + pki().path("rsa.pem") + "' -outform DER");
    // The thumbprint is the SHA-1 of the DER certificate, written in base64.
    const std::string thumb = toolOutput("openssl x509 -in '" + pki().path("rsa.pem") +
                                         "' -outform DER | openssl dgst -sha1 -binary | base64 -w0");
    const std::string wsse = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
    // PkiPath tokens (RFC 5280 ASN.1 SEQUENCE OF Certificate, end entity
    // last) written by python3-cryptography: three certificates whose last
    // is the signer, and one whose last is another.
    auto pkiPath = [](const std::string& names) {
        // The names are joined in the order given, so "other ca rsa" ends with the signer. The DER
        // length uses the long form: a first byte of 0x80 plus the number of length bytes, then
        // the length without leading zeros. For 2500 bytes of certificates that is 82 09 C4.
        // Certificates are far longer than 127 bytes, so the short form does not arise.
        return runPython(
            "import base64\nfrom cryptography import x509\n"
            "from cryptography.hazmat.primitives.serialization import Encoding\n"
            "b = b''.join(x509.load_pem_x509_certificate(open('" +
            pki().dir.path() + "/' + n + '.pem', 'rb').read()).public_bytes(Encoding.DER) for n in '" + names +
            "'.split())\n"
            "l = len(b).to_bytes(4, 'big').lstrip(b'\\0')\n"
            "print(base64.b64encode(b'\\x30' + bytes([0x80 | len(l)]) + l + b).decode(), end='')\n");
    };
    const std::string pathType = "urn:x#X509PKIPathv1";
    // The token "tok" is the signer's certificate itself, and "path" ends with it. The token
    // "wrongpath" has the signer in the middle and another certificate last, so it tells apart a
    // lookup that takes the last entry from one that takes any.
    const std::string token = "<wsse:BinarySecurityToken xmlns:wsse=\"" + wsse +
                              "\" xmlns:wsu=\"urn:wsu\" wsu:Id=\"tok\" ValueType=\"urn:x#X509v3\">" + b64 +
                              "</wsse:BinarySecurityToken><wsse:BinarySecurityToken xmlns:wsse=\"" + wsse +
                              "\" xmlns:wsu=\"urn:wsu\" wsu:Id=\"path\" ValueType=\"" + pathType + "\">" +
                              pkiPath("other ca rsa") + "</wsse:BinarySecurityToken><wsse:BinarySecurityToken " +
                              "xmlns:wsse=\"" + wsse + "\" xmlns:wsu=\"urn:wsu\" wsu:Id=\"wrongpath\" ValueType=\"" +
                              pathType + "\">" + pkiPath("ca rsa other") + "</wsse:BinarySecurityToken>";
    auto withKeyInfo = [&](const std::string& str) {
        // KeyInfo is outside SignedInfo and inside the enveloped signature, so it can be exchanged
        // after signing. Any failure below then comes from finding the key.
        std::string doc = replaced(signedDoc, between(signedDoc, "<KeyInfo>", "</KeyInfo>"),
                                   "<KeyInfo><wsse:SecurityTokenReference xmlns:wsse=\"" + wsse + "\">" + str +
                                       "</wsse:SecurityTokenReference></KeyInfo>");
        // The token rides in an Object of the signature, which the
        // enveloped transform leaves out of the digest.
        return replaced(doc, "</KeyInfo>", "</KeyInfo><Object>" + token + "</Object>");
    };
    // The Id of a token is not enough: the "#tok" row with the path type must fail because the
    // ValueType differs from that of the token.
    struct {
        std::string str;
        bool ok;
    } rows[] = {
        {"<wsse:Reference URI=\"#tok\" ValueType=\"urn:x#X509v3\"/>", true},
        {"<wsse:Reference URI=\"#nope\" ValueType=\"urn:x#X509v3\"/>", false},
        {"<wsse:Reference URI=\"#path\" ValueType=\"" + pathType + "\"/>", true},
        {"<wsse:Reference URI=\"#wrongpath\" ValueType=\"" + pathType + "\"/>", false},
        {"<wsse:Reference URI=\"#tok\" ValueType=\"" + pathType + "\"/>", false},
        {"<wsse:KeyIdentifier ValueType=\"urn:x#ThumbprintSHA1\">" + thumb + "</wsse:KeyIdentifier>", true},
        {"<wsse:KeyIdentifier ValueType=\"urn:x#ThumbprintSHA1\">AAAAAAAAAAAAAAAAAAAAAAAAAAA=</wsse:KeyIdentifier>",
         false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.str);
        Verdict v = verify(withKeyInfo(r.str));
        EXPECT_EQ(r.ok, v.ok) << v.log;
        // Rows that mention PKIPath are left out, since "#wrongpath" does find its token and fails
        // later, with the wrong key.
        if (!r.ok && r.str.find("PKIPath") == std::string::npos) {
            EXPECT_NE(std::string::npos, v.log.find("No BinarySecurityToken has the referenced")) << v.log;
        }
    }
}

TEST_F(XmlDsigHostile, ExternalUrisStayInTheirDirectory) {
    const Pki& p = pki();
    TempDir refs;
    ASSERT_TRUE(refs.ok());
    ASSERT_TRUE(refs.write("data.txt", "external bytes\n"));
    // The name "link" lies inside the directory and contains no suspicious part. Only following it
    // shows that it leads elsewhere.
    ASSERT_EQ(0, symlink("/etc/passwd", refs.file("link").c_str()));
    // This copy is for xmlsec1, which works with the files of the pki directory. The library gets
    // its own copy through ExternalRefDirs.
    ASSERT_TRUE(p.dir.write("data.txt", "external bytes\n"));
    Tmpl t;
    t.refs = reference("data.txt");
    // Here the Signature is the root and the whole document; the signed bytes are in the separate
    // file.
    const std::string signedDoc = xmlsecSign(signature(t), kRsa);
    ASSERT_FALSE(signedDoc.empty());
    ASSERT_TRUE(xmlsecVerify(signedDoc, kRsaTrust));
    auto inDir = [&](ClsXmlDSig& d) {
        XString dirs;
        // Directories are separated by semicolons. The first does not exist, so the search has to
        // go on to the second.
        dirs.appendUtf8(("/nonexistent;" + refs.path()).c_str());
        d.put_ExternalRefDirs(dirs);
    };
    Verdict v = verify(signedDoc, inDir);
    EXPECT_TRUE(v.ok) << v.log;
    // Without data the reference fails, unless the application asked to
    // skip external references.
    v = verify(signedDoc);
    EXPECT_FALSE(v.ok);
    // Reason 2 means that no data was obtained for the reference, as opposed to the 1 of data
    // whose digest differs.
    EXPECT_EQ(2, v.refFailReason);
    EXPECT_TRUE(verify(signedDoc, [](ClsXmlDSig& d) { d.put_IgnoreExternalRefs(true); }).ok);

    // Supplied bytes are digested in place of a file, and must match too.
    v = verify(signedDoc, [](ClsXmlDSig& d) {
        ClsBinData* bd = ClsBinData::createNewCls();
        bd->m_data.append("other bytes\n", 12);
        // The bytes are given for reference 0, the only one. No directory is set in this run, so
        // reason 1 below, not 2, shows that these 12 bytes were digested.
        d.SetRefDataBd(0, *bd);
        bd->deleteSelf();
    });
    EXPECT_FALSE(v.ok);
    EXPECT_EQ(1, v.refFailReason);

    // The forms climb out with "..", name an absolute path or a file URI, go down one level and up
    // two, follow the symbolic link, or hide the dots as "%2e%2e".
    for (const char* uri :
         {"../data.txt", "/etc/passwd", "file:///etc/passwd", "sub/../../data.txt", "link", "%2e%2e/data.txt"}) {
        SCOPED_TRACE(uri);
        // Changing the URI also spoils the signature over SignedInfo. The reason and the message
        // are therefore checked too, to show that the URI was refused.
        const std::string doc = replaced(signedDoc, "URI=\"data.txt\"", std::string("URI=\"") + uri + "\"");
        v = verify(doc, inDir);
        EXPECT_FALSE(v.ok);
        EXPECT_EQ(2, v.refFailReason) << v.log;
        // Either message will do, because a URI can be refused for its text or for the place its
        // path leads to.
        EXPECT_TRUE(v.log.find("Refusing an external URI") != std::string::npos ||
                    v.log.find("lies outside its directory") != std::string::npos)
            << v.log;
    }
}
