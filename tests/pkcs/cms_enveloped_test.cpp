// EnvelopedData both ways with openssl cms, the python3-cryptography
// vectors, wrong keys and the content ciphers' identifiers.
#include "CmsTestUtil.h"

#include "crypto/Hash.h"
#include "crypto/_lvCrypt.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "keys/PublicKey.h"
#include "pubkey/Asn1.h"
#include "x509/CertMgr.h"
#include "TestPaths.h"

#include <sstream>

using namespace cmstest;

namespace {

const std::string kSecret = std::string("Enveloped content: ") + std::string(300, 'x') + "\x00\x01 end";

// Every line containing "-----" is dropped and the rest is joined before a single base64 decode,
// so the file must hold one PEM block. Two blocks would run together into one string.
std::string pemBody(const std::string& path) {
    const std::string text = readFile(path);
    std::string b64;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find("-----") == std::string::npos) b64 += line;
    DataBuffer der;
    der.appendEncoded(b64.c_str(), "base64");
    return str(der);
}

// Loads der without a password or pool, then opens it with whatever keys the pool holds. False can
// mean either step failed, so callers that care which one look at the log. When loading fails, out
// keeps its earlier value.
bool decrypt(const std::string& der, SystemCerts& pool, std::string& out, lvtest::RecordingLog& log) {
    Pkcs7 p7;
    DataBuffer d, plain, certDer;
    bool fallback = false, token = false;
    if (!p7.loadPkcs7Der(db(d, der), nullptr, 3, fallback, nullptr, log)) return false;
    const bool ok = p7.unEnvelopeEncrypted(pool, plain, certDer, token, log);
    // Copied before the result is looked at, so a failed decryption also replaces what the caller
    // had in out. The tests that expect an empty string after a failure rely on this.
    out = str(plain);
    return ok;
}

// openssl cms -encrypt of kSecret for the PKI's certificates.
std::string opensslEncrypt(const Scratch& s, const std::string& args, const std::vector<std::string>& recips) {
    writeFile(s.path("data"), kSecret);
    std::string cmd =
        "openssl cms -encrypt -binary -in " + s.path("data") + " -outform DER -out " + s.path("env") + " " + args;
    // Each name becomes its own -recip, so the message carries one recipient entry per
    // certificate.
    for (const std::string& r : recips) cmd += " -recip " + pkiPath(r + ".pem");
    const ToolResult r = runTool(cmd + " 2>&1");
    // An ASSERT needs a function returning void, so this one only records the failure and goes on.
    // The caller then gets whatever the env file holds.
    EXPECT_EQ(r.status, 0) << r.out;
    return readFile(s.path("env"));
}

// One reference on a vault.
struct Vault {
    // The creating call's single reference is the one the destructor gives back. Pass a Vault by
    // reference or hand out v, because a copy would release the same reference a second time.
    Vault() : v(CertMgr::createRcNew_refcount1()) {}
    ~Vault() { v->decRefCount(); }
    CertMgr& operator*() const { return *v; }
    CertMgr* operator->() const { return v; }
    CertMgr* v;
};

// A vault holding the certificate and key of each name, and the
// certificates only of the others given.
void fillVault(CertMgr* v, const std::vector<std::string>& withKey, const std::vector<std::string>& certOnly) {
    LogNull log;
    for (const std::string& n : withKey) {
        XString pem;
        // Certificate and key are joined into one PEM text so that a single import sees both.
        pem.setFromUtf8((readFile(pkiPath(n + ".pem")) + readFile(pkiPath(n + ".key"))).c_str());
        EXPECT_TRUE(v->importPemFile2(pem, false, nullptr, nullptr, log)) << n;
    }
    for (const std::string& n : certOnly) {
        XString pem;
        // Without the .key file the vault knows the certificate but cannot decrypt for it, which
        // is the state the skipping and keyless checks need.
        pem.setFromUtf8(readFile(pkiPath(n + ".pem")).c_str());
        EXPECT_TRUE(v->importPemFile2(pem, false, nullptr, nullptr, log)) << n;
    }
}

}  // namespace

TEST(CmsEnveloped, OpensslEncryptedWeDecrypt) {
    struct Case {
        const char* name;
        const char* args;
        const char* keyopts;  // for each recipient
    };
    // The rows vary one thing at a time: content cipher, RSA padding, recipient identifier and
    // encoding. oaep_sha512_mgf256 uses different hashes for OAEP and for MGF1, so a reader that
    // assumes they are equal fails there. -keyid names the recipient by subject key identifier
    // instead of issuer and serial number, and -stream makes openssl write indefinite lengths.
    const Case cases[] = {
        {"aes128", "-aes128", ""},
        {"aes256", "-aes256", ""},
        {"des3", "-des3", ""},
        {"oaep_sha1", "-aes256", "-keyopt rsa_padding_mode:oaep"},
        {"oaep_sha256", "-aes128", "-keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha256"},
        {"oaep_sha512_mgf256", "-aes256",
         "-keyopt rsa_padding_mode:oaep -keyopt rsa_oaep_md:sha512 -keyopt rsa_mgf1_md:sha256"},
        {"keyid", "-aes128 -keyid", ""},
        {"stream", "-aes256 -stream", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        writeFile(s.path("data"), kSecret);
        // openssl applies -keyopt to the -recip before it, so the options are repeated after each
        // certificate. Given once, they would leave the other recipient with the default padding.
        const ToolResult r = runTool("openssl cms -encrypt -binary -in " + s.path("data") + " -outform DER -out " +
                                     s.path("env") + " " + c.args + " -recip " + pkiPath("signer2.pem") + " " +
                                     c.keyopts + " -recip " + pkiPath("signer.pem") + " " + c.keyopts + " 2>&1");
        ASSERT_EQ(r.status, 0) << r.out;
        Pool pool;
        addPkiCerts(*pool);
        loadSigner(*pool, "signer");  // only the second recipient's key is here
        lvtest::RecordingLog log;
        std::string out;
        EXPECT_TRUE(decrypt(readFile(s.path("env")), *pool, out, log)) << log.all();
        EXPECT_EQ(out, kSecret);
    }
}

// Each message is opened twice, by openssl and by decrypt(). The openssl pass matters because a
// mistake shared by our writer and our reader would cancel out in the second one.
TEST(CmsEnveloped, WeEncryptOpensslDecrypts) {
    struct Case {
        const char* name;
        int cipher;
        int bits;
        bool oaep;
        int oaepHash;
        bool keyId;
    };
    // The bits for des3_keyid count the parity bits: three keys of 8 bytes are 24 bytes, or 192
    // bits.
    const Case cases[] = {
        {"aes128", _lvCrypt::kAes, 128, false, _lvHash::kSha1, false},
        {"aes192", _lvCrypt::kAes, 192, false, _lvHash::kSha1, false},
        {"aes256_oaep256", _lvCrypt::kAes, 256, true, _lvHash::kSha256, false},
        {"des3_keyid", _lvCrypt::kDes, 192, false, _lvHash::kSha1, true},
        {"aes256_oaep1_keyid", _lvCrypt::kAes, 256, true, _lvHash::kSha1, true},
        {"aes128_constructed", _lvCrypt::kAes, 128, false, _lvHash::kSha1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pool pool;
        Certificate* recip = loadSigner(*pool, "signer");
        std::vector<Certificate*> recips{recip};
        DataBuffer content, env;
        lvtest::RecordingLog log;
        // The case is picked out by its name, so renaming the row would silently turn it into a
        // second plain aes128 run. The option travels in the log object, which is new for each
        // case, and so does not reach the others.
        if (std::string(c.name) == "aes128_constructed") log.m_uncommonOptions.append("UseConstructedOctets");
        // The case's one hash fills both hash arguments. A message with two different hashes is
        // therefore only read, in OpensslEncryptedWeDecrypt, and not written here.
        ASSERT_TRUE(Pkcs7::createPkcs7Enveloped(db(content, kSecret), recips, c.cipher, c.bits, c.oaep, c.oaepHash,
                                                c.oaepHash, c.keyId, env, log))
            << log.all();
        Scratch s;
        writeFile(s.path("env"), str(env));
        const ToolResult r =
            runTool("openssl cms -decrypt -binary -inform DER -in " + s.path("env") + " -recip " +
                    pkiPath("signer.pem") + " -inkey " + pkiPath("signer.key") + " -out " + s.path("out") + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(readFile(s.path("out")), kSecret);
        lvtest::RecordingLog dlog;
        std::string out;
        EXPECT_TRUE(decrypt(str(env), *pool, out, dlog)) << dlog.all();
        EXPECT_EQ(out, kSecret);
    }
}

TEST(CmsEnveloped, WrongKeyAndNoRecipients) {
    Pool pool;
    Certificate* recip = loadSigner(*pool, "signer");
    std::vector<Certificate*> recips{recip};
    DataBuffer content, env;
    lvtest::RecordingLog log;
    ASSERT_TRUE(
        Pkcs7::createPkcs7Enveloped(db(content, kSecret), recips, _lvCrypt::kAes, 128, false, 1, 1, false, env, log));
    // Another key given for this recipient: v1.5 decryption yields a random
    // content key rather than an error, so it fails as a wrong content key
    // would, with the same one message. Now and then the content's padding
    // still reads as valid, and the output is noise: the content itself
    // never comes out.
    DataBuffer otherKey, out;
    LogNull quiet;
    {
        // signer2's private key is a well-formed RSA key that does not belong to the recipient.
        // The failure below therefore comes from the mismatch and not from a key that cannot be
        // parsed.
        _lvPublicKey k;
        XString pem;
        pem.setFromUtf8(readFile(pkiPath("signer2.key")).c_str());
        ASSERT_TRUE(k.loadPem(true, pem, quiet));
        k.toPrivKeyDer(true, otherKey, quiet);
    }
    Pkcs7 p7;
    bool fallback = false;
    ASSERT_TRUE(p7.loadPkcs7Der(env, nullptr, 3, fallback, nullptr, quiet));
    XString serial;
    recip->getSerialNumber(serial, quiet);
    lvtest::RecordingLog dlog;
    // The serial number is taken from the real recipient's certificate, so the recipient entry
    // matches and only the key is wrong.
    const bool opened = p7.unEnvelope2(serial.getUtf8(), "Test CMS Root", otherKey, out, dlog);
    // Checked whichever way the call went, since this is the one outcome that holds for every
    // random content key.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()).find("Enveloped content"),
              std::string::npos);
    // A noise block ends in the byte 01, a valid one-byte pad, about once in 256 times. Requiring
    // failure outright would make the test fail at random.
    if (!opened) {
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(dlog.hasError("Failed to decrypt the enveloped content.")) << dlog.all();
        int errors = 0;
        // Adds one for each line starting with the 7 characters "error: ". Exactly one is wanted,
        // so the log does not show at which step the decryption broke down.
        for (const std::string& l : dlog.lines) errors += l.compare(0, 7, "error: ") == 0;
        EXPECT_EQ(errors, 1) << dlog.all();
    }

    // A pool without the key: nothing to decrypt with.
    Pool empty;
    lvtest::RecordingLog nlog;
    std::string plain;
    EXPECT_FALSE(decrypt(str(env), *empty, plain, nlog));
    EXPECT_TRUE(nlog.hasError("No certificate with private key found.")) << nlog.all();
    // Shared by the two refused calls below and checked once after both, so neither may leave
    // output behind.
    DataBuffer env2;

    // Only RSA recipients: an EC certificate stops the call.
    std::vector<Certificate*> ec{loadSigner(*pool, "ecsigner", false)};
    lvtest::RecordingLog eclog;
    // content still holds kSecret from the first call, which leaves the recipient list as the only
    // thing that can be refused.
    EXPECT_FALSE(Pkcs7::createPkcs7Enveloped(content, ec, _lvCrypt::kAes, 128, false, 1, 1, false, env2, eclog));
    EXPECT_TRUE(eclog.hasError("This certificate is not RSA-based.")) << eclog.all();

    std::vector<Certificate*> none;
    lvtest::RecordingLog elog;
    EXPECT_FALSE(Pkcs7::createPkcs7Enveloped(content, none, _lvCrypt::kAes, 128, false, 1, 1, false, env2, elog));
    EXPECT_TRUE(env2.empty());
}

TEST(CmsEnveloped, CryptographyVectors) {
    const std::string dir = "/usr/lib/python3/dist-packages/cryptography_vectors/pkcs7/";
    LogNull log;
    Pkcs7 env;
    bool fallback = false;
    DataBuffer d;
    ASSERT_TRUE(env.loadPkcs7Der(db(d, pemBody(dir + "enveloped.pem")), nullptr, 3, fallback, nullptr, log));
    ASSERT_EQ(env.m_type, Pkcs7::kEnvelopedData);
    // Has to stop the test on a mismatch, because the next lines index the first recipient.
    ASSERT_EQ(env.envelopedData()->m_recipients.size(), 2u);
    EXPECT_STREQ(env.envelopedData()->m_recipients[0]->m_serialNumber.getString(),
                 "2253EE306D020B1F02CDF5C9C13E3ADF79A61BC2");
    EXPECT_STREQ(env.envelopedData()->m_recipients[0]->m_issuerCN.getString(), "Sample LAMPS Certificate Authority");
    // This identifier is triple DES in CBC mode, so the IV is one 8-byte block. The message is
    // only parsed here; no key for it is at hand.
    EXPECT_STREQ(env.envelopedData()->m_contentEncAlg.m_oid.getString(), "1.2.840.113549.3.7");
    EXPECT_EQ(env.envelopedData()->m_contentEncAlg.m_iv.getSize(), 8u);

    // Certificates-only bundles: the certificates go to the pool.
    for (const char* f : {"isrg.pem", "amazon-roots.p7b"}) {
        SCOPED_TRACE(f);
        Pool pool;
        Pkcs7 p7;
        // The names in the loop pick the branch and label the trace. For "amazon-roots.p7b" the
        // file actually read is amazon-roots.der, which is already binary, while isrg.pem goes
        // through pemBody.
        const std::string der = std::string(f) == "isrg.pem" ? pemBody(dir + f) : readFile(dir + "amazon-roots.der");
        ASSERT_TRUE(p7.loadPkcs7Der(db(d, der), nullptr, 2, fallback, pool.p, log));
        EXPECT_EQ(p7.m_type, Pkcs7::kSignedData);
        // Each certificate the message stored must also have reached the pool. Two zeros would
        // pass this comparison, which is why the next line asks for at least one.
        EXPECT_EQ(pool->numCerts(), static_cast<int>(p7.signedData()->m_storedCertsDer.size()));
        EXPECT_GE(pool->numCerts(), 1);
    }
}

TEST(CmsEnveloped, ContentCipherIdentifiers) {
    LogNull log;
    DataBuffer key, plain, enc, dec;
    // 32 bytes are the 256 bits that the AES-256 identifier below calls for.
    key.appendCharN(0x42, 32);
    db(plain, kSecret);
    // AES-256-GCM: the tag is always checked.
    AlgorithmIdentifier gcm;
    gcm.m_oid.append("2.16.840.1.101.3.4.1.46");
    gcm.m_gcmNonce.appendCharN(7, 12);
    ASSERT_TRUE(gcm.symmetricCrypt(true, key, plain, enc, log));
    ASSERT_TRUE(gcm.symmetricCrypt(false, key, enc, dec, log));
    EXPECT_TRUE(dec.equals(plain));
    // GCM authenticates the whole ciphertext, so a single flipped bit at the end of the output
    // must be enough for a refusal.
    enc.getData2()[enc.getSize() - 1] ^= 1;
    EXPECT_FALSE(gcm.symmetricCrypt(false, key, enc, dec, log));
    // dec held the plaintext from the successful call above, so this shows that a refused call
    // also clears its output.
    EXPECT_TRUE(dec.empty());

    // The identifiers fillAlgorithmIdentifier chooses, and what is read back.
    struct Case {
        int cipher, bits;
        const char* oid;
        int keyBits;
        unsigned ivLen;
    };
    // The requested size is not always the one used. AES with 100 bits becomes AES-128, and DES
    // with 56 bits becomes triple DES with 192, while DES with 40 keeps the single DES identifier.
    // ARC4 is a stream cipher and has no IV, hence the 0.
    const Case cases[] = {
        {_lvCrypt::kAes, 100, "2.16.840.1.101.3.4.1.2", 128, 16},
        {_lvCrypt::kAes, 192, "2.16.840.1.101.3.4.1.22", 192, 16},
        {_lvCrypt::kAes, 256, "2.16.840.1.101.3.4.1.42", 256, 16},
        {_lvCrypt::kDes, 40, "1.3.14.3.2.7", 40, 8},
        {_lvCrypt::kDes, 56, "1.2.840.113549.3.7", 192, 8},
        {_lvCrypt::kRc2, 128, "1.2.840.113549.3.2", 128, 8},
        {_lvCrypt::kRc2, 40, "1.2.840.113549.3.2", 40, 8},
        {_lvCrypt::kArc4, 128, "1.2.840.113549.3.4", 128, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oid);
        AlgorithmIdentifier a;
        ASSERT_TRUE(a.fillAlgorithmIdentifier(c.cipher, c.bits, log));
        EXPECT_STREQ(a.m_oid.getString(), c.oid);
        EXPECT_EQ(a.m_keyLengthBits, c.keyBits);
        EXPECT_EQ(a.m_iv.getSize(), c.ivLen);
        Asn1Owner asn(a.generateEncryptAsn(log));
        ASSERT_TRUE(asn);
        AlgorithmIdentifier b;
        ASSERT_TRUE(b.loadAlgId(asn.get(), log));
        EXPECT_TRUE(b.m_oid.equals(a.m_oid));
        EXPECT_TRUE(b.m_iv.equals(a.m_iv));
        // Both RC2 rows share one identifier, so 128 and 40 can be told apart only through the
        // encoded parameters. This checks that the size survives the round trip.
        if (c.cipher == _lvCrypt::kRc2) {
            EXPECT_EQ(b.m_keyLengthBits, c.keyBits);
        }
    }
    AlgorithmIdentifier bad;
    EXPECT_FALSE(bad.fillAlgorithmIdentifier(_lvCrypt::kTwofish, 128, log));
    AlgorithmIdentifier digest;
    // The identifier starts out default-constructed and ends up as SHA-1. sha1 is there to own the
    // returned tree.
    Asn1Owner sha1(digest.generateDigestAsn(log, true));
    EXPECT_STREQ(digest.m_oid.getString(), "1.3.14.3.2.26");
}

// The vault path, AuthEnvelopedData (AES-GCM) and recipients of other kinds
// beside the RSA one, on openssl's messages.
TEST(CmsEnveloped, VaultAndAuthenticatedEnvelopes) {
    struct Case {
        const char* name;
        const char* args;
        std::vector<std::string> recips;
    };
    const Case cases[] = {
        {"aes256", "-aes256", {"signer2", "signer"}},
        {"keyid", "-aes128 -keyid", {"signer"}},
        {"gcm128", "-aes-128-gcm", {"signer"}},
        {"gcm256_keyid", "-aes-256-gcm -keyid", {"signer2", "signer"}},
        // The EC certificate's recipient is a key agreement one: skipped.
        {"with_key_agreement", "-aes256", {"ecsigner", "signer"}},
    };
    // One vault serves all cases. signer2 is present without its key, so in the cases that also
    // address signer2 its entry must be passed over in favour of signer's.
    Vault vault;
    fillVault(vault.v, {"signer"}, {"signer2"});
    const std::string signerDer = toolOutput("openssl x509 -in " + pkiPath("signer.pem") + " -outform DER");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const std::string env = opensslEncrypt(s, c.args, c.recips);
        Pkcs7 p7;
        DataBuffer d, out, certDer;
        bool fallback = false;
        lvtest::RecordingLog log;
        ASSERT_TRUE(p7.loadPkcs7Der(db(d, env), nullptr, 3, fallback, nullptr, log)) << log.all();
        EXPECT_TRUE(p7.unEnvelope1(*vault, out, certDer, log)) << log.all();
        EXPECT_EQ(str(out), kSecret);
        // certDer reports whose key opened the message, which must be signer even when other
        // recipients are named.
        EXPECT_EQ(str(certDer), signerDer);
        // The pool path reads the same messages.
        Pool pool;
        loadSigner(*pool, "signer");
        lvtest::RecordingLog plog;
        std::string plain;
        EXPECT_TRUE(decrypt(env, *pool, plain, plog)) << plog.all();
        EXPECT_EQ(plain, kSecret);
    }

    // A vault with the certificates but no key for them.
    Scratch s;
    const std::string env = opensslEncrypt(s, "-aes-256-gcm", {"signer"});
    Vault keyless;
    // The vault has signer's certificate without a key, and a key for signer2, to whom the message
    // is not addressed. Neither half may be taken for a usable recipient.
    fillVault(keyless.v, {"signer2"}, {"signer"});
    Pkcs7 p7;
    DataBuffer d, out, certDer;
    bool fallback = false;
    LogNull quiet;
    ASSERT_TRUE(p7.loadPkcs7Der(db(d, env), nullptr, 3, fallback, nullptr, quiet));
    lvtest::RecordingLog nlog;
    EXPECT_FALSE(p7.unEnvelope1(*keyless, out, certDer, nlog));
    EXPECT_TRUE(nlog.hasError("No certificate with private key found.")) << nlog.all();

    // A key that stays on a token cannot be used from here: a clear failure.
    Pool pool;
    CertificateHolder* holder = nullptr;
    lvtest::RecordingLog tlog;
    // Depends on no key unwrapper being registered in the process. With one registered, this same
    // call can succeed, as KeyUnwrapTest shows.
    EXPECT_FALSE(p7.decryptNonExportable(*pool, out, &holder, tlog));
    EXPECT_TRUE(tlog.hasError("Failed to decrypt with non-exportable private key.")) << tlog.all();

    Pkcs7 notEnveloped;
    Vault empty;
    lvtest::RecordingLog elog;
    // The vault is empty too, yet the message must name the wrong object type, so the type has to
    // be checked before any key is looked up.
    EXPECT_FALSE(notEnveloped.unEnvelope1(*empty, out, certDer, elog));
    EXPECT_TRUE(elog.hasError("Cannot unenvelope (1) -- not a PKCS7 EnvelopedData object.")) << elog.all();
}

// A changed MAC or ciphertext of an AuthEnvelopedData fails with the one
// decryption message.
TEST(CmsEnveloped, AuthenticatedEnvelopeTampered) {
    Scratch s;
    const std::string env = opensslEncrypt(s, "-aes-256-gcm", {"signer"});
    // The MAC (16 bytes) ends the message; the 300-odd content bytes
    // precede its OCTET STRING header.
    const size_t macAt = env.size() - 16;
    // A 16-byte OCTET STRING has a two-byte header, 04 10, so its tag lies two bytes before the
    // MAC. This confirms the layout before the offsets are used.
    ASSERT_EQ(static_cast<unsigned char>(env[macAt - 2]), 0x04u);
    std::string badMac = env, badBody = env;
    badMac[env.size() - 1] ^= 1;
    // The header takes the two bytes before macAt, so macAt - 10 lies eight bytes before the
    // header, within the ciphertext. No length changes and the message still parses.
    badBody[macAt - 10] ^= 1;
    for (const std::string* m : {&badMac, &badBody}) {
        Pool pool;
        loadSigner(*pool, "signer");
        lvtest::RecordingLog log;
        std::string plain;
        EXPECT_FALSE(decrypt(*m, *pool, plain, log));
        EXPECT_TRUE(plain.empty());
        EXPECT_TRUE(log.hasError("Failed to decrypt the enveloped content.")) << log.all();
    }
}

// Authenticated attributes are the GCM additional data: python's message
// decrypts, and with one attribute byte changed it does not. (openssl 3.0
// reads the attributes at [2] instead of [1], so it cannot open this
// message and is no peer for it.)
TEST(CmsEnveloped, AuthenticatedAttributesAreCovered) {
    Scratch s;
    writeFile(s.path("data"), kSecret);
    const ToolResult r = runTool("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/pkcs/auth_enveloped.py " +
                                 pkiPath("signer.pem") + " " + s.path("data") + " " + s.path("env") + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string env = readFile(s.path("env"));

    Pool pool;
    loadSigner(*pool, "signer");
    lvtest::RecordingLog log;
    std::string plain;
    EXPECT_TRUE(decrypt(env, *pool, plain, log)) << log.all();
    EXPECT_EQ(plain, kSecret);

    // The content-type attribute's type 1.2.840.113549.1.9.3 becomes .9.4.
    const std::string attrType("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x03", 11);
    const size_t at = env.find(attrType);
    ASSERT_NE(at, std::string::npos);
    std::string forged = env;
    // attrType is 11 bytes: tag 06, length 09 and nine bytes of identifier. Offset 10 is its last
    // byte, so the edit turns 03 into 04 without disturbing any length, and the failure must come
    // from the authentication.
    forged[at + 10] = 0x04;
    lvtest::RecordingLog flog;
    EXPECT_FALSE(decrypt(forged, *pool, plain, flog));
    // plain held kSecret from the successful run, so being empty now means the failed run replaced
    // it.
    EXPECT_TRUE(plain.empty());
    EXPECT_TRUE(flog.hasError("Failed to decrypt the enveloped content.")) << flog.all();
}
