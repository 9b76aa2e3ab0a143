/*
 * Checks RSA signing, verifying, encrypting and decrypting in Rsa2 against three judges: vector
 * files with known answers, the openssl command line, and hand-built blocks with one thing wrong.
 * Small helpers turn records of hex numbers into rsa_key objects, and OpensslKey keeps one key
 * both as PEM files and as numbers in memory, so that both sides work on the same key. Data passes
 * to and from the tools through files in a temporary directory, and the tool's exit status or
 * output is the verdict. Suites on RsaEachPath are parameterised tests; those named Rsa are plain
 * tests that run once.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "../support/ToolRunner.h"
#include "../crypto/CpuPaths.h"
#include "PubkeyTestUtil.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Hash.h"
#include "core/LogBase.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"

using namespace pktest;

namespace {

// Names other than the three tested fall through to SHA-512, so a vector file that uses another
// hash, SHA224 for instance, needs its own line here or its messages are digested with the wrong
// function.
int hashIdOf(const std::string& name) {
    if (name == "SHA1") return _lvHash::kSha1;
    if (name == "SHA256") return _lvHash::kSha256;
    if (name == "SHA384") return _lvHash::kSha384;
    return _lvHash::kSha512;
}

Bytes digestOf(int id, const Bytes& msg) {
    // 64 bytes hold a SHA-512 digest, the longest that hashIdOf can ask for. The result is cut to
    // the real length, 32 bytes for SHA-256, because callers pass size() on as the hash length.
    unsigned char out[64];
    _lvHash::doHash(msg.data(), static_cast<unsigned>(msg.size()), id, out);
    return Bytes(out, out + _lvHash::hashLen(id));
}

// Takes all eight numbers from the record, the CRT ones included, so nothing is derived here. dp
// belongs to p and dq to q, and qinv is the inverse of q modulo p; the three must stay in step
// with the order of the primes.
bool loadPrivate(rsa_key& key, const Record& r, LogBase& log) {
    return key.setPrivateKey(db(r.at("n")), db(r.at("e")), db(r.at("d")), db(r.at("p")), db(r.at("q")), db(r.at("dp")),
                             db(r.at("dq")), db(r.at("qinv")), log);
}

bool loadPublic(rsa_key& key, const std::string& n, const std::string& e, LogBase& log) {
    // Kept in locals because setPublicKey wants a pointer and a length from each buffer.
    DataBuffer dn = db(n), de = db(e);
    return key.setPublicKey(dn.getData2(), dn.getSize(), de.getData2(), de.getSize(), log);
}

// A fresh 2048-bit key made by openssl, as PEM files and as its numbers.
struct OpensslKey {
    // Holds key.pem and pub.pem, and also takes the hash, signature and ciphertext files that the
    // tests exchange with openssl.
    TempDir dir;
    rsa_key key;
    // Set only at the end of the constructor, which has no return value to report a failed tool or
    // load with. Tests assert it before they touch key.
    bool made = false;

    OpensslKey() {
        LogNull log;
        // The public file is derived from the private one, so the two commands are chained with &&
        // and a failure of either gives a nonzero status.
        if (runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + dir.file("key.pem") +
                    " 2>/dev/null && openssl pkey -in " + dir.file("key.pem") + " -pubout -out " + dir.file("pub.pem") +
                    " 2>/dev/null")
                .status != 0)
            return;
        // Prints one hex number per line, in the same order as the field names read back below; a
        // change to one list needs the same change in the other. %x adds no leading zero, so 65537
        // comes out as the five digits 10001 and db has to take an odd count.
        const std::string nums = runPython(
            "from cryptography.hazmat.primitives import serialization as s\n"
            "k=s.load_pem_private_key(open('" +
            dir.file("key.pem") +
            "','rb').read(),None).private_numbers()\n"
            "for v in (k.public_numbers.n,k.public_numbers.e,k.d,k.p,k.q,k.dmp1,k.dmq1,k.iqmp): print('%x'%v)\n");
        std::istringstream in(nums);
        Record r;
        // If the script printed nothing, each field ends up empty, and whether the key counts as
        // made then rests on loadPrivate.
        for (const char* f : {"n", "e", "d", "p", "q", "dp", "dq", "qinv"}) std::getline(in, r[f]);
        made = loadPrivate(key, r, log);
    }
};

// Passes the length explicitly, since signatures and ciphertexts may hold zero bytes that would
// end a C string early.
std::string str(const DataBuffer& d) { return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()); }

// Runs a test on every big-number path the processor offers.
class RsaEachPath : public lvtest::EveryPath {};

}  // namespace

LV_BIGNUM_PATHS(RsaEachPath);

// RSAES-OAEP decryption of the published ciphertexts (SHA-1 and the SHA-2
// pairs of hash and MGF1 hash, keys of 1024, 1025 and 2048 bits), our own
// encryption round trip, and RSASSA-PSS verification of the published
// signatures.
TEST_P(RsaEachPath, Pkcs1OaepAndPssVectors) {
    LogNull log;
    const std::vector<Record> recs = loadRecords("rsa_pkcs1_vectors.txt");
    // Keeps a missing or shortened vector file from passing as a loop that checked nothing.
    ASSERT_GE(recs.size(), 20u);
    for (const Record& r : recs) {
        rsa_key key;
        ASSERT_TRUE(loadPrivate(key, r, log)) << r.at("n").substr(0, 16);
        const int h = hashIdOf(r.at("Hash")), mgf = hashIdOf(r.at("Mgf"));
        const Bytes msg = unhex(r.at("Msg")), out = unhex(r.at("Out"));
        // Out means two things: for an oaep record it is the ciphertext of Msg, for the others the
        // signature over Msg.
        if (r.at("Kind") == "oaep") {
            DataBuffer plain, ct, again;
            bool unpadded = false;
            // The padding argument is 1 for v1.5, 2 for OAEP and 3 for PSS throughout these tests.
            // The number after the key is 1 in the calls that need the private key and 0 in those
            // that use the public one. A null pointer with length 0 stands for the empty label.
            ASSERT_TRUE(Rsa2::decryptAndUnpad(out.data(), static_cast<unsigned>(out.size()), nullptr, 0, h, mgf, 2,
                                              false, key, 1, false, unpadded, plain, log));
            EXPECT_EQ(hex(plain.getData2(), plain.getSize()), r.at("Msg"));
            EXPECT_TRUE(unpadded);
            // OAEP draws a random seed, so the new ciphertext can't be compared with Out. It is
            // decrypted again and the message compared instead.
            ASSERT_TRUE(Rsa2::padAndEncrypt(msg.data(), static_cast<unsigned>(msg.size()), nullptr, 0, h, mgf, 2, key,
                                            0, false, ct, log));
            ASSERT_TRUE(Rsa2::decryptAndUnpad(ct.getData2(), ct.getSize(), nullptr, 0, h, mgf, 2, false, key, 1, false,
                                              unpadded, again, log));
            EXPECT_EQ(hex(again.getData2(), again.getSize()), r.at("Msg"));
        } else {
            const Bytes hash = digestOf(h, msg);
            bool valid = false;
            // No salt length is passed, so the verifier has to find it from the recovered block.
            ASSERT_TRUE(Rsa2::verifyHash(out.data(), static_cast<unsigned>(out.size()), hash.data(),
                                         static_cast<unsigned>(hash.size()), h, 3, mgf, valid, key, 0, log));
            EXPECT_TRUE(valid);
            DataBuffer sig;
            // The padding comes before the hash id here, while verifyHash takes the hash id first.
            // Both are ints, so the compiler would not notice a swap.
            ASSERT_TRUE(Rsa2::padAndSignHash(hash.data(), static_cast<unsigned>(hash.size()), 3, h, -1, key, 1, false,
                                             sig, log));
            // The signing call was given no MGF1 hash, so the check expects h for both, whatever
            // the record's own Mgf says.
            EXPECT_TRUE(Rsa2::verifyRsaPss(sig.getData2(), sig.getSize(), hash.data(),
                                           static_cast<unsigned>(hash.size()), h, h, key, log));
        }
    }
}

// FIPS 186-3 SigVer for v1.5 and PSS: changed messages, keys and
// signatures must all fail.
TEST_P(RsaEachPath, FipsSignatureVerification) {
    LogNull log;
    for (const char* file : {"rsa_sigver15.txt", "rsa_sigverpss.txt"}) {
        const bool pss = std::string(file) == "rsa_sigverpss.txt";
        const std::vector<Record> recs = loadRecords(file);
        ASSERT_GE(recs.size(), 20u);
        for (const Record& r : recs) {
            rsa_key key;
            const int h = hashIdOf(r.at("SHAAlg"));
            const Bytes hash = digestOf(h, unhex(r.at("Msg")));
            const Bytes sig = unhex(r.at("S"));
            bool valid = false;
            // A key that doesn't load leaves valid false and so counts as a rejection: right for a
            // record marked as failing, an error for one marked P. The return value is not looked
            // at, because only the verdict in valid is compared with the record.
            if (loadPublic(key, r.at("n"), r.at("e"), log))
                Rsa2::verifyHash(sig.data(), static_cast<unsigned>(sig.size()), hash.data(),
                                 static_cast<unsigned>(hash.size()), h, pss ? 3 : 1, h, valid, key, 0, log);
            EXPECT_EQ(valid, r.at("Result") == "P") << file << " " << r.at("Msg").substr(0, 16);
        }
    }
}

// v1.5 signatures are deterministic, so every one of a run long enough to
// square the blinding pair many times and draw it anew several times must
// equal the one openssl makes.
TEST_P(RsaEachPath, BlindedSignaturesMatchOpensslAcrossRedraws) {
    OpensslKey k;
    ASSERT_TRUE(k.made);
    LogNull log;
    // pkeyutl signs a finished digest, not a message, so the same 32 bytes go to both sides.
    const Bytes hash = digestOf(_lvHash::kSha256, {'r', 'u', 'n'});
    k.dir.write("hash.bin", std::string(hash.begin(), hash.end()));
    ASSERT_EQ(runTool("openssl pkeyutl -sign -inkey " + k.dir.file("key.pem") + " -in " + k.dir.file("hash.bin") +
                      " -out " + k.dir.file("osig.bin") + " -pkeyopt digest:sha256 2>/dev/null")
                  .status,
              0);
    const std::string want = k.dir.read("osig.bin");
    // One key object serves the whole loop, as the run has to build up on it. The assertion stops
    // at the first difference, and the index shows how far the run had got.
    for (int i = 0; i < 100; ++i) {
        DataBuffer sig;
        ASSERT_TRUE(Rsa2::padAndSignHash(hash.data(), static_cast<unsigned>(hash.size()), 1, _lvHash::kSha256, 0, k.key,
                                         1, false, sig, log));
        ASSERT_EQ(str(sig), want) << "signature " << i;
    }
}

// Both directions with openssl pkeyutl: signatures (v1.5 and PSS with
// fixed and automatic salt lengths) and encryption (v1.5 and OAEP with
// separate OAEP and MGF1 hashes and a label).
TEST_P(RsaEachPath, InteroperatesWithOpensslPkeyutl) {
    OpensslKey k;
    ASSERT_TRUE(k.made);
    LogNull log;
    const TempDir& dir = k.dir;
    const std::string priv = " -inkey " + dir.file("key.pem");
    const std::string pub = " -pubin -inkey " + dir.file("pub.pem");

    struct SigCase {
        int padding;
        int saltLen;
        int hashId;
        const char* opts;
    };
    // Salt length -1 has to come out as 32, the SHA-256 digest length, because openssl is told to
    // expect exactly that. 222 is the longest salt a 2048-bit key has room for: 256 - 32 - 2. The
    // openssl value -2 means automatic: the longest salt when signing, and whatever the block
    // holds when verifying.
    const SigCase sigCases[] = {
        {1, 0, _lvHash::kSha256, " -pkeyopt digest:sha256"},
        {1, 0, _lvHash::kSha224, " -pkeyopt digest:sha224"},
        {3, -1, _lvHash::kSha256, " -pkeyopt digest:sha256 -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:32"},
        {3, 222, _lvHash::kSha256, " -pkeyopt digest:sha256 -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:-2"},
    };
    for (const SigCase& c : sigCases) {
        const Bytes hash = digestOf(c.hashId, {'h', 'e', 'l', 'l', 'o'});
        const unsigned hLen = static_cast<unsigned>(hash.size());
        // Rewritten for each case, since the digest changes with the hash: 28 bytes for SHA-224,
        // 32 for SHA-256.
        dir.write("hash.bin", std::string(hash.begin(), hash.end()));
        DataBuffer sig;
        ASSERT_TRUE(Rsa2::padAndSignHash(hash.data(), hLen, c.padding, c.hashId, c.saltLen, k.key, 1, false, sig, log))
            << c.opts;
        dir.write("sig.bin", str(sig));
        // Only the exit status matters here; openssl returns 0 when the signature verifies.
        EXPECT_EQ(runTool("openssl pkeyutl -verify" + pub + " -in " + dir.file("hash.bin") + " -sigfile " +
                          dir.file("sig.bin") + c.opts + " >/dev/null 2>&1")
                      .status,
                  0)
            << c.opts;
        // Now the other direction, with the same hash file and options. A PSS signature has a
        // random salt, so it is verified and not compared with ours.
        ASSERT_EQ(runTool("openssl pkeyutl -sign" + priv + " -in " + dir.file("hash.bin") + " -out " +
                          dir.file("osig.bin") + c.opts + " 2>/dev/null")
                      .status,
                  0);
        const std::string osig = dir.read("osig.bin");
        bool valid = false;
        ASSERT_TRUE(Rsa2::verifyHash(reinterpret_cast<const unsigned char*>(osig.data()),
                                     static_cast<unsigned>(osig.size()), hash.data(), hLen, c.hashId, c.padding,
                                     c.hashId, valid, k.key, 0, log));
        EXPECT_TRUE(valid) << c.opts;
    }

    struct EncCase {
        int padding, oaepHash, mgfHash;
        const char* label;
        const char* opts;
    };
    // v1.5 padding involves no hash, hence the zeros in the first row. The SHA-1 row gives openssl
    // no hash options because SHA-1 is its default for OAEP. The label is written in hex on both
    // sides, since rsa_oaep_label takes hex; its ten digits make five bytes.
    const EncCase encCases[] = {
        {1, 0, 0, "", " -pkeyopt rsa_padding_mode:pkcs1"},
        {2, _lvHash::kSha1, _lvHash::kSha1, "", " -pkeyopt rsa_padding_mode:oaep"},
        {2, _lvHash::kSha256, _lvHash::kSha1, "6c6162656c",
         " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha1 -pkeyopt "
         "rsa_oaep_label:6c6162656c"},
        {2, _lvHash::kSha512, _lvHash::kSha256, "",
         " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha512 -pkeyopt rsa_mgf1_md:sha256"},
    };
    // Has to fit the tightest row. OAEP with SHA-512 on a 256-byte modulus leaves 256 - 2 * 64 - 2
    // = 126 bytes, and this text takes 14.
    const std::string secret = "attack at dawn";
    dir.write("plain.bin", secret);
    for (const EncCase& c : encCases) {
        const Bytes label = unhex(c.label);
        DataBuffer ct, plain;
        ASSERT_TRUE(Rsa2::padAndEncrypt(
            reinterpret_cast<const unsigned char*>(secret.data()), static_cast<unsigned>(secret.size()), label.data(),
            static_cast<unsigned>(label.size()), c.oaepHash, c.mgfHash, c.padding, k.key, 0, false, ct, log));
        dir.write("ct.bin", str(ct));
        EXPECT_EQ(
            toolOutput("openssl pkeyutl -decrypt" + priv + " -in " + dir.file("ct.bin") + c.opts + " 2>/dev/null"),
            secret)
            << c.opts;
        ASSERT_EQ(runTool("openssl pkeyutl -encrypt" + pub + " -in " + dir.file("plain.bin") + " -out " +
                          dir.file("oct.bin") + c.opts + " 2>/dev/null")
                      .status,
                  0);
        const std::string oct = dir.read("oct.bin");
        bool unpadded = false;
        // The label and both hashes must be the ones openssl encrypted with, otherwise the OAEP
        // check fails and nothing is returned to compare.
        ASSERT_TRUE(Rsa2::decryptAndUnpad(reinterpret_cast<const unsigned char*>(oct.data()),
                                          static_cast<unsigned>(oct.size()), label.data(),
                                          static_cast<unsigned>(label.size()), c.oaepHash, c.mgfHash, c.padding, false,
                                          k.key, 1, false, unpadded, plain, log))
            << c.opts;
        EXPECT_EQ(str(plain), secret);
    }
}

// Keys of the bit lengths around byte boundaries, loaded from each DER form
// openssl writes (PKCS#1 and PKCS#8 private, PKCS#1 and SPKI public), sign
// and verify with openssl both ways.
TEST(Rsa, OddModulusLengthsLoadAndInteroperate) {
    TempDir dir;
    LogNull log;
    const Bytes hash = digestOf(_lvHash::kSha256, {'o', 'd', 'd'});
    dir.write("hash.bin", std::string(hash.begin(), hash.end()));
    // v1.5, and PSS, whose encoded block is a byte shorter than the modulus
    // when its length is one more than a multiple of 8.
    const struct {
        int padding;
        const char* opts;
    } pads[] = {{1, " -pkeyopt digest:sha256"},
                {3, " -pkeyopt digest:sha256 -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:32"}};
    // At 1025 bits the modulus takes 129 bytes but the PSS block only 128, as it is built for one
    // bit less than the modulus; 2049 bits gives 257 and 256 in the same way.
    for (unsigned bits : {1024u, 1025u, 1026u, 1027u, 1028u, 1029u, 1030u, 2047u, 2048u, 2049u}) {
        SCOPED_TRACE(bits);
        const std::string key = dir.file("key.pem"), pub = dir.file("pub.pem");
        // Each file is derived from the one key.pem, so the four DER forms describe the same key
        // and can share the reference signatures. The names are reused, and each bit length
        // overwrites the files of the one before.
        ASSERT_EQ(
            runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " + key +
                    " 2>/dev/null && openssl pkey -in " + key + " -pubout -out " + pub +
                    " 2>/dev/null && openssl pkey -in " + key + " -outform DER -out " + dir.file("p8.der") +
                    " 2>/dev/null && openssl rsa -in " + key + " -traditional -outform DER -out " + dir.file("p1.der") +
                    " 2>/dev/null && openssl rsa -in " + key + " -RSAPublicKey_out -outform DER -out " +
                    dir.file("p1pub.der") + " 2>/dev/null && openssl pkey -in " + key + " -pubout -outform DER -out " +
                    dir.file("spki.der") + " 2>/dev/null")
                .status,
            0);
        // openssl may round a requested length; the key's own is the truth.
        unsigned made = 0;
        // sscanf matches from the start of the output and does not search, so the text has to
        // begin with this prefix. A result of 1 means the number was read.
        ASSERT_EQ(sscanf(toolOutput("openssl rsa -in " + key + " -noout -text 2>/dev/null").c_str(),
                         "Private-Key: (%u bit", &made),
                  1);
        // Lets the key be one bit short but no more: for a request of 1025, a key of 1024 bits
        // passes and one of 1023 does not.
        ASSERT_GE(made + 1, bits);
        std::string osig[2];
        // Both reference signatures are made before the forms are tried, so that each loaded form
        // is checked against the same two.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(runTool("openssl pkeyutl -sign -inkey " + key + " -in " + dir.file("hash.bin") + " -out " +
                              dir.file("osig.bin") + pads[i].opts + " 2>/dev/null")
                          .status,
                      0);
            osig[i] = dir.read("osig.bin");
        }
        for (const char* form : {"p1.der", "p8.der", "p1pub.der", "spki.der"}) {
            SCOPED_TRACE(form);
            const std::string der = dir.read(form);
            DataBuffer buf;
            ASSERT_TRUE(buf.append(der.data(), static_cast<uint32_t>(der.size())));
            rsa_key k;
            // Only the bytes are handed over, not which form they are in, so the loader has to
            // tell the four apart itself.
            ASSERT_TRUE(k.loadRsaDer(buf, log));
            EXPECT_EQ(k.get_ModulusBitLen(), made);

            for (int i = 0; i < 2; ++i) {
                SCOPED_TRACE(pads[i].padding);
                bool valid = false;
                ASSERT_TRUE(Rsa2::verifyHash(reinterpret_cast<const unsigned char*>(osig[i].data()),
                                             static_cast<unsigned>(osig[i].size()), hash.data(), 32, _lvHash::kSha256,
                                             pads[i].padding, _lvHash::kSha256, valid, k, 0, log));
                EXPECT_TRUE(valid);
                // The two public forms carry no private exponent and stop after verifying.
                if (!k.isPrivate()) continue;
                DataBuffer sig;
                ASSERT_TRUE(Rsa2::padAndSignHash(hash.data(), 32, pads[i].padding, _lvHash::kSha256,
                                                 pads[i].padding == 3 ? 32 : 0, k, 1, false, sig, log));
                // A signature is as long as the modulus, rounded up to whole bytes: 1025 bits give
                // (1025 + 7) / 8 = 129, and 1024 give 128. This holds for PSS too, even where its
                // block is a byte shorter, so a leading zero must not be dropped.
                EXPECT_EQ(sig.getSize(), (made + 7) / 8);
                dir.write("sig.bin", str(sig));
                EXPECT_EQ(runTool("openssl pkeyutl -verify -pubin -inkey " + pub + " -in " + dir.file("hash.bin") +
                                  " -sigfile " + dir.file("sig.bin") + pads[i].opts + " >/dev/null 2>&1")
                              .status,
                          0);
            }
        }
    }
}

// The private operation's forms on one key object, each against openssl
// (its v1.5 signature, which is deterministic, and the decryption of its
// ciphertext): the key as openssl made it (p > q), then p and q swapped in
// place (p < q, with qInv = q^-1 mod p anew), which the kept private form
// must notice, as it must a wrong qInv, then the CRT numbers taken away
// (the path through d), at bit lengths whose halves differ in limb count.
TEST_P(RsaEachPath, PrivateFormsMatchOpenssl) {
    for (unsigned bits : {1031u, 2050u}) {
        SCOPED_TRACE(bits);
        TempDir dir;
        LogNull log;
        const std::string key = dir.file("key.pem");
        const Bytes hash = digestOf(_lvHash::kSha256, {'c', 'r', 't'});
        dir.write("hash.bin", std::string(hash.begin(), hash.end()));
        dir.write("plain.bin", "the halves agree");
        // The reference signature and ciphertext are made once, before the key in memory is
        // altered. Rearranging the private numbers does not change the key, so the right answers
        // stay the same for each form.
        ASSERT_EQ(runTool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) + " -out " +
                          key + " 2>/dev/null && openssl pkeyutl -sign -inkey " + key + " -in " + dir.file("hash.bin") +
                          " -out " + dir.file("osig.bin") + " -pkeyopt digest:sha256 2>/dev/null && openssl pkeyutl " +
                          "-encrypt -inkey " + key + " -in " + dir.file("plain.bin") + " -out " + dir.file("oct.bin") +
                          " -pkeyopt rsa_padding_mode:pkcs1 2>/dev/null")
                      .status,
                  0);
        // The ninth number, the inverse of p modulo q, is what qInv has to be once the primes are
        // swapped. With p = 11 and q = 7, qInv is 8, since 7 * 8 = 56 = 5 * 11 + 1; after the swap
        // it is 2, since 11 * 2 = 22 = 3 * 7 + 1.
        const std::string nums = runPython(
            "from cryptography.hazmat.primitives import serialization as s\n"
            "k=s.load_pem_private_key(open('" +
            key +
            "','rb').read(),None).private_numbers()\n"
            "p,q=k.p,k.q\n"
            "for v in (k.public_numbers.n,k.public_numbers.e,k.d,p,q,k.dmp1,k.dmq1,k.iqmp,pow(p,-1,q)): "
            "print('%x'%v)\n");
        std::istringstream in(nums);
        Record r;
        for (const char* f : {"n", "e", "d", "p", "q", "dp", "dq", "qinv", "pinv"}) std::getline(in, r[f]);
        rsa_key k;
        ASSERT_TRUE(loadPrivate(k, r, log));
        // The forms below are named on the assumption that the larger prime comes first, so that
        // is checked and not taken for granted.
        ASSERT_GT(LumvekMp::mp_cmp(k.p, k.q), 0);
        const std::string wantSig = dir.read("osig.bin"), oct = dir.read("oct.bin");
        // A fatal assertion needs a function returning void and leaves only this lambda. A number
        // that won't parse therefore fails the test, but the body runs on.
        auto set = [](mp_int& v, const std::string& hex) {
            ASSERT_TRUE(LumvekMp::mpint_from_radix(v, hex.c_str(), 16));
        };
        // The order matters, because each form starts from the key the one before left behind. The
        // wrong qInv is the original inverse put back while the primes are still swapped, and the
        // last form clears that state away.
        for (const char* form : {"p > q", "p < q", "wrong qInv", "no CRT"}) {
            SCOPED_TRACE(form);
            // The exponents move with their primes, since dP is d modulo p - 1 and dQ is d modulo
            // q - 1.
            if (!strcmp(form, "p < q")) {
                set(k.p, r["q"]);
                set(k.q, r["p"]);
                set(k.dP, r["dq"]);
                set(k.dQ, r["dp"]);
                set(k.qInv, r["pinv"]);
            } else if (!strcmp(form, "wrong qInv")) {
                // A stale private form would still sign; the new numbers
                // must be used, and their result fails the public check.
                set(k.qInv, r["qinv"]);
                DataBuffer sig;
                EXPECT_FALSE(Rsa2::padAndSignHash(hash.data(), 32, 1, _lvHash::kSha256, 0, k, 1, false, sig, log));
                continue;
            } else if (!strcmp(form, "no CRT")) {
                // n, e and d stay, which is enough for the private operation without the primes.
                for (mp_int* v : {&k.p, &k.q, &k.dP, &k.dQ, &k.qInv}) LumvekMp::mp_zero(*v);
            }
            DataBuffer sig, plain;
            ASSERT_TRUE(Rsa2::padAndSignHash(hash.data(), 32, 1, _lvHash::kSha256, 0, k, 1, false, sig, log));
            EXPECT_EQ(str(sig), wantSig);
            bool unpadded = false;
            ASSERT_TRUE(Rsa2::decryptAndUnpad(reinterpret_cast<const unsigned char*>(oct.data()),
                                              static_cast<unsigned>(oct.size()), nullptr, 0, 0, 0, 1, false, k, 1,
                                              false, unpadded, plain, log));
            EXPECT_EQ(str(plain), "the halves agree");
        }
    }
}

// Blocks a forger or a padding-oracle attacker would send: each is made
// with the raw key operation so only the padding is wrong.
TEST(Rsa, HostileBlocksFail) {
    OpensslKey k;
    ASSERT_TRUE(k.made);
    LogNull log;
    const unsigned kLen = k.key.modulusByteLen();
    const Bytes hash = digestOf(_lvHash::kSha256, {'x'});
    DataBuffer info;
    ASSERT_TRUE(Pkcs1::digestInfo(_lvHash::kSha256, hash.data(), 32, info));
    const Bytes di(info.getData2(), info.getData2() + info.getSize());

    // Builds 00, block type, padding, separator and tail, then brings the result to the modulus
    // length. Short blocks are filled up with 0x42 and long ones are cut. The leading zero keeps
    // the value below the modulus, which the raw key operation needs.
    auto block = [&](unsigned char bt, unsigned psLen, unsigned char psByte, unsigned char sep, const Bytes& tail) {
        Bytes em = {0, bt};
        em.insert(em.end(), psLen, psByte);
        em.push_back(sep);
        em.insert(em.end(), tail.begin(), tail.end());
        em.resize(kLen, 0x42);  // trailing garbage where the block is short
        return em;
    };
    Bytes withTrailing = di;
    withTrailing.push_back(0);
    struct SigCase {
        const char* what;
        Bytes em;
    };
    // The 3 counts the leading zero, the type and the separator. A SHA-256 DigestInfo is 51 bytes,
    // so a 256-byte modulus leaves 202 bytes of padding.
    const unsigned fullPs = kLen - 3 - static_cast<unsigned>(di.size());
    // The first case gives up one FF to make room for its extra byte, so it still fills the block
    // exactly. The second takes up 2 + 7 + 1 + 51 = 61 bytes and is followed by 195 bytes of
    // filler, which a verifier that stops reading after the hash would miss.
    const SigCase sigCases[] = {
        {"trailing byte after the DigestInfo", block(1, fullPs - 1, 0xff, 0, withTrailing)},
        {"padding of 7 FF bytes with the DigestInfo moved", block(1, 7, 0xff, 0, di)},
        {"block type 2", block(2, fullPs, 0xff, 0, di)},
        {"no separator", block(1, fullPs, 0xff, 0xff, di)},
    };
    for (const SigCase& c : sigCases) {
        DataBuffer sig;
        ASSERT_TRUE(Rsa2::rsaPrivateOp(k.key, c.em.data(), kLen, sig, log));
        // Starts as true, so a verifier that gives up without writing its verdict fails the test
        // as well.
        bool valid = true;
        Rsa2::verifyHash(sig.getData2(), sig.getSize(), hash.data(), 32, _lvHash::kSha256, 1, _lvHash::kSha256, valid,
                         k.key, 0, log);
        EXPECT_FALSE(valid) << c.what;
    }
    // The correct block verifies, so the cases above fail for their fault.
    DataBuffer good;
    const Bytes okEm = block(1, fullPs, 0xff, 0, di);
    ASSERT_TRUE(Rsa2::rsaPrivateOp(k.key, okEm.data(), kLen, good, log));
    bool valid = false;
    ASSERT_TRUE(Rsa2::verifyHash(good.getData2(), good.getSize(), hash.data(), 32, _lvHash::kSha256, 1,
                                 _lvHash::kSha256, valid, k.key, 0, log));
    EXPECT_TRUE(valid);

    const Bytes msg = {'s', 'e', 'c', 'r', 'e', 't'};
    const unsigned encPs = kLen - 3 - static_cast<unsigned>(msg.size());
    // The block without a separator comes to 257 bytes with a 256-byte modulus and is cut to 256,
    // leaving no zero after the first byte. The case with 7 bytes is one short of the 8 that v1.5
    // demands.
    const SigCase encCases[] = {
        {"7 bytes of padding", block(2, 7, 0x11, 0, msg)},
        {"no separator", block(2, kLen - 2, 0x11, 0x11, {})},
        {"block type 1", block(1, encPs, 0xff, 0, msg)},
        {"first byte not zero",
         [&] {
             Bytes b = block(2, encPs, 0x11, 0, msg);
             // Only this byte differs from a correct block. The value is still below a 2048-bit
             // modulus, whose top byte is at least 0x80, so the public operation accepts it.
             b[0] = 1;
             return b;
         }()},
    };
    for (const SigCase& c : encCases) {
        DataBuffer ct, plain;
        ASSERT_TRUE(Rsa2::rsaPublicOp(k.key, c.em.data(), kLen, ct, log)) << c.what;
        bool unpadded = true;
        EXPECT_FALSE(Rsa2::decryptAndUnpad(ct.getData2(), ct.getSize(), nullptr, 0, 0, 0, 1, false, k.key, 1, false,
                                           unpadded, plain, log))
            << c.what;
        // A refused block must not hand out part of its content either.
        EXPECT_TRUE(plain.empty());
    }
    // A ciphertext not below the modulus is refused before any arithmetic.
    Bytes big(kLen, 0xff);
    DataBuffer plain;
    bool unpadded = false;
    EXPECT_FALSE(
        Rsa2::decryptAndUnpad(big.data(), kLen, nullptr, 0, 0, 0, 1, false, k.key, 1, false, unpadded, plain, log));
    // The bound is exact: n is refused, n - 1 taken (also after a zero
    // byte too many), and a longer input refused.
    DataBuffer nBytes;
    ASSERT_TRUE(LumvekMp::mpint_to_db(k.key.n, nBytes));
    Bytes n(nBytes.getData2(), nBytes.getData2() + nBytes.getSize());
    DataBuffer out;
    EXPECT_FALSE(Rsa2::rsaPublicOp(k.key, n.data(), kLen, out, log));
    Bytes below = n;
    // An odd number ends in a byte of at least 1, so subtracting 1 never borrows and only the last
    // byte changes.
    below.back() -= 1;  // n is odd
    EXPECT_TRUE(Rsa2::rsaPublicOp(k.key, below.data(), kLen, out, log));
    below.insert(below.begin(), 0);
    EXPECT_TRUE(Rsa2::rsaPublicOp(k.key, below.data(), kLen + 1, out, log));
    // The extra byte now counts: the value is 2^2048 + n - 1, far above the modulus, though its
    // last 256 bytes are unchanged.
    below[0] = 1;
    EXPECT_FALSE(Rsa2::rsaPublicOp(k.key, below.data(), kLen + 1, out, log));
}

TEST(Rsa, KeyCompletionSaltAndFingerprint) {
    OpensslKey k;
    ASSERT_TRUE(k.made);
    rsa_key done;
    // Works from the primes, the public exponent and d alone. 65537 is the exponent openssl uses
    // by default, so the completed numbers should equal those of the generated key.
    ASSERT_TRUE(Rsa2::calc_dq_dq(k.key.p, k.key.q, 65537, k.key.d, done));
    DataBuffer a, b;
    for (auto field : {&rsa_key::n, &rsa_key::dP, &rsa_key::dQ, &rsa_key::qInv}) {
        a.clear();
        b.clear();
        LumvekMp::mpint_to_db(k.key.*field, a);
        LumvekMp::mpint_to_db(done.*field, b);
        EXPECT_TRUE(a.equals(b));
    }
    EXPECT_EQ(done.get_ModulusBitLen(), 2048u);
    EXPECT_EQ(Pkcs1::pss_selectSaltLen(_lvHash::kSha256, 2048), 32);
    // SHA-512 would want a 64-byte salt, but a 1024-bit key has room for only 128 - 64 - 2 = 62.
    // The 2048-bit case above has room for 222, so the digest length of 32 stands.
    EXPECT_EQ(Pkcs1::pss_selectSaltLen(_lvHash::kSha512, 1024), 62);

    // The MD5 fingerprint of the public blob, as ssh-keygen prints it.
    LogNull log;
    StringBuffer fp;
    ASSERT_TRUE(Rsa2::calc_fingerprint(k.key, fp, log));
    // The PEM public key is first converted to the ssh form, because the fingerprint is taken over
    // that encoding.
    const std::string line = toolOutput("ssh-keygen -i -m PKCS8 -f " + k.dir.file("pub.pem") + " > " +
                                        k.dir.file("pub.ssh") + " && ssh-keygen -l -E md5 -f " + k.dir.file("pub.ssh"));
    const size_t at = line.find("MD5:");
    ASSERT_NE(at, std::string::npos) << line;
    // Skips the four characters of the MD5: prefix and takes 47: 16 bytes as two hex digits each,
    // with 15 colons between them.
    EXPECT_EQ(std::string(fp.getString()), "ssh-rsa 2048 " + line.substr(at + 4, 47));
}
