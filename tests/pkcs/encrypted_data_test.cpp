// Password-based EncryptedData: every algorithm both ways, the null and the
// empty password, chunked content and the refusals.
#include <gtest/gtest.h>

#include "Pkcs12TestUtil.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/_lvCrypt.h"
#include "keys/Pkcs8.h"
#include "pkcs/Pkcs12.h"
#include "pkcs/Pkcs7EncryptedData.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

using namespace p12test;

namespace {

// Encrypts under a password and decrypts again, inside the library and against openssl. algFor
// supplies the algorithm identifier, which the caller owns; "pbes2" is a marker rather than an OID
// and selects AES-256-CBC with a fixed 16-byte IV. The salt and the 100 iterations are fixed so
// that openssl's KDF commands can repeat the derivation with the same values. In the EncryptedData
// tests the identifier goes into createPkcs7EncryptedData, and loadPkcs7Enc leaves the plaintext
// in m_content.
Asn1* algFor(const char* oid) {
    DataBuffer salt, iv;
    salt.appendEncoded("0102030405060708", "hex");
    if (strcmp(oid, "pbes2") != 0) return Pkcs8::newPkcs12PbeAlgId(oid, salt, 100);
    iv.appendEncoded("000102030405060708090a0b0c0d0e0f", "hex");
    return Pkcs8::newPbes2AlgId("aes256-cbc", "hmacWithSha256", salt, iv, 100);
}

// Encodes and decodes again so that the loader meets a tree built from bytes, as it would with a
// real file. Returns null if the encoding fails, and otherwise a tree the caller owns.
Asn1* reparse(const Asn1& node) {
    DataBuffer der;
    LogNull log;
    uint32_t used = 0;
    return node.EncodeToDer(der, false, log) ? Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log) : nullptr;
}

}  // namespace

TEST(EncryptedData, EveryAlgorithmBothWays) {
    const DataBuffer content = db("SafeContents would be here, 38 bytes.");
    for (const char* oid : {"1.2.840.113549.1.12.1.1", "1.2.840.113549.1.12.1.2", "1.2.840.113549.1.12.1.3",
                            "1.2.840.113549.1.12.1.4", "1.2.840.113549.1.12.1.5", "1.2.840.113549.1.12.1.6", "pbes2"}) {
        SCOPED_TRACE(oid);
        Asn1Owner alg(algFor(oid));
        ASSERT_TRUE(alg);
        LogNull log;
        Asn1Owner ci(Pkcs7_EncryptedData::createPkcs7EncryptedData("pw", *alg.get(), content, log));
        ASSERT_TRUE(ci);
        Asn1Owner back(reparse(*ci.get()));
        Pkcs7_EncryptedData ed;
        ASSERT_TRUE(ed.loadPkcs7Enc(*back.get(), "pw", false, log));
        EXPECT_TRUE(ed.m_content.equals(content));
        // A wrong password need not be reported: RC4 has no padding to check, and a block cipher's
        // padding can look right by chance. What must not happen is success together with the
        // original content.
        EXPECT_FALSE(ed.loadPkcs7Enc(*back.get(), "wrong", false, log) && ed.m_content.equals(content));
        // The null password is not the empty one (PBES2 has no such
        // difference: both are no bytes).
        Asn1Owner nullCi(Pkcs7_EncryptedData::createPkcs7EncryptedData(nullptr, *alg.get(), content, log));
        ASSERT_TRUE(nullCi);
        ASSERT_TRUE(ed.loadPkcs7Enc(*nullCi.get(), nullptr, false, log));
        EXPECT_TRUE(ed.m_content.equals(content));
        // The PKCS #12 derivation takes the password as two-byte characters with a terminator. The
        // empty password is therefore two zero bytes and the null one no bytes, which give
        // different keys.
        if (strcmp(oid, "pbes2") != 0) {
            EXPECT_FALSE(ed.loadPkcs7Enc(*nullCi.get(), "", false, log) && ed.m_content.equals(content));
        }
    }
}

TEST(EncryptedData, OpensslDecryptsRc2Forty) {
    // openssl's -legacy certificate safe is 40-bit RC2 with 40 effective
    // bits; the bytes encrypted here must decrypt there.
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    Asn1Owner alg(algFor("1.2.840.113549.1.12.1.6"));
    LogNull log;
    const DataBuffer content = db("forty bits");
    DataBuffer enc;
    // Yields the bare ciphertext without any ASN.1 around it, which is what openssl enc expects.
    ASSERT_TRUE(Pkcs7_EncryptedData::passwordEncryptData(*alg.get(), content, enc, "pw", log));
    ASSERT_TRUE(pki.dir().write("rc2.bin", str(enc)));
    // The hex password is "pw" as the derivation sees it: 0070, 0077 and the terminator 0000. id:1
    // asks for the key and id:2 below for the IV. Five bytes are 40 bits, printed as ten hex
    // digits once the colons are removed.
    const std::string key = toolOutput(
        "openssl kdf -keylen 5 -kdfopt hexpass:007000770000 -kdfopt "
        "hexsalt:0102030405060708 -kdfopt iter:100 -kdfopt id:1 -kdfopt digest:SHA1 "
        "PKCS12KDF | tr -d ':\\n'");
    const std::string iv = toolOutput(
        "openssl kdf -keylen 8 -kdfopt hexpass:007000770000 -kdfopt "
        "hexsalt:0102030405060708 -kdfopt iter:100 -kdfopt id:2 -kdfopt digest:SHA1 "
        "PKCS12KDF | tr -d ':\\n'");
    ASSERT_EQ(key.size(), 10u);
    // RC2 lives in openssl's legacy provider, so that has to be named along with the default one.
    // Error output is merged in so that a failing command shows its message in the comparison.
    const std::string plain = toolOutput("openssl enc -d -rc2-40-cbc -provider legacy -provider default -K " + key +
                                         " -iv " + iv + " -in " + pki.file("rc2.bin") + " 2>&1");
    EXPECT_EQ(plain, "forty bits");
}

TEST(Pkcs12Pbe, BothWaysWithOpenssl) {
    // Key and IV from openssl's own PKCS #12 KDF; openssl enc then decrypts
    // what encryptPkcs12 wrote and encrypts what decryptPkcs12 must read.
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    struct Case {
        int cipherId;
        int keyBits;
        unsigned ivLen;
        const char* opensslCipher;
    };
    const Case cases[] = {
        {_lvCrypt::kDes, 192, 8, "des-ede3-cbc"},
        {_lvCrypt::kDes, 128, 8, "des-ede-cbc"},
        {_lvCrypt::kRc2, 128, 8, "rc2-cbc"},
        {_lvCrypt::kArc4, 128, 1, "rc4"},
    };
    DataBuffer salt;
    salt.appendEncoded("0102030405060708", "hex");
    const std::string kdf =
        "openssl kdf -kdfopt hexpass:007000770000 -kdfopt hexsalt:0102030405060708 -kdfopt "
        "iter:100 -kdfopt digest:SHA1 ";
    // 37 is not a multiple of 8, so the block ciphers have to pad to 40 bytes while RC4 keeps the
    // length.
    const std::string plain = "A safe's worth of bags, 37 bytes long";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opensslCipher);
        const std::string key =
            toolOutput(kdf + "-keylen " + std::to_string(c.keyBits / 8) + " -kdfopt id:1 PKCS12KDF | tr -d ':\\n'");
        // RC4 takes no IV. Its length of 1 falls below 2, so the string stays empty and the
        // command line gets no -iv.
        const std::string iv = c.ivLen < 2 ? "" : toolOutput(kdf + "-keylen 8 -kdfopt id:2 PKCS12KDF | tr -d ':\\n'");
        const std::string enc = "openssl enc -provider legacy -provider default -" + std::string(c.opensslCipher) +
                                " -K " + key + (iv.empty() ? "" : " -iv " + iv);
        // Two hex digits per byte: 192 bits are 24 bytes and 48 digits, 128 bits are 32 digits. A
        // failed KDF command is caught here, before its output is used as a key.
        ASSERT_EQ(key.size(), size_t(c.keyBits / 4));
        LogNull log;
        XString pw;
        pw.setFromUtf8("pw");

        DataBuffer ours;
        ASSERT_TRUE(Pkcs12::encryptPkcs12(pw, "sha1", c.cipherId, c.keyBits, c.ivLen, salt, 100, db(plain), ours, log));
        ASSERT_TRUE(pki.dir().write("ours.bin", str(ours)));
        EXPECT_EQ(toolOutput(enc + " -d -in " + pki.file("ours.bin") + " 2>&1"), plain);

        ASSERT_TRUE(pki.dir().write("plain.txt", plain));
        ASSERT_TRUE(sh(enc + " -e -in " + pki.file("plain.txt") + " -out " + pki.file("theirs.bin")));
        DataBuffer back;
        // The ciphertext comes from openssl this time, so a mistake the library made the same way
        // in both directions would show up.
        ASSERT_TRUE(Pkcs12::decryptPkcs12(pw, false, "sha1", c.cipherId, c.keyBits, salt, 100,
                                          db(pki.dir().read("theirs.bin")), back, log));
        EXPECT_EQ(str(back), plain);
    }
    // An unknown cipher id is refused before any derivation.
    XString pw;
    pw.setFromUtf8("pw");
    DataBuffer out;
    LogNull log;
    EXPECT_FALSE(Pkcs12::decryptPkcs12(pw, false, "sha1", 9999, 128, salt, 100, db(plain), out, log));
    EXPECT_FALSE(Pkcs12::encryptPkcs12(pw, "sha1", 9999, 128, 8, salt, 100, db(plain), out, log));
}

TEST(EncryptedData, ChunkedContentAndRefusals) {
    Asn1Owner alg(algFor("1.2.840.113549.1.12.1.3"));
    LogNull log;
    const DataBuffer content = db("chunked content spans two OCTET STRINGs");
    Asn1Owner ci(Pkcs7_EncryptedData::createPkcs7EncryptedData("pw", *alg.get(), content, log));
    ASSERT_TRUE(ci);
    // Rewrite the primitive [0] as a constructed [0] of two OCTET STRINGs.
    Asn1* eci = ci->getAsnPart(1)->getAsnPart(0)->getAsnPart(1);
    DataBuffer enc;
    // Part 2 follows the content type and the algorithm. The bytes are copied out before the part
    // is removed.
    eci->getAsnPart(2)->getAsnContent(enc);
    Asn1Owner removed(eci->removeAsnPart(2));
    Asn1* chunks = Asn1::newContextSpecificContructed(0);
    // The tree owns chunks from here on, but the pointer stays usable for filling it.
    ASSERT_TRUE(eci->AppendPart(chunks));
    // Triple DES pads the 39 bytes of content to 40, so the chunks hold 5 and 35. The cut falls
    // inside an 8-byte block, so the loader has to join the chunks before it decrypts.
    chunks->appendOctet(enc.getData2(), 5);
    chunks->appendOctet(enc.getData2() + 5, enc.getSize() - 5);
    Pkcs7_EncryptedData ed;
    ASSERT_TRUE(ed.loadPkcs7Enc(*ci.get(), "pw", false, log));
    EXPECT_TRUE(ed.m_content.equals(content));

    // PBES2 goes through the load, not through the PKCS #12 decryptor.
    Asn1Owner pbes2(algFor("pbes2"));
    DataBuffer out;
    EXPECT_FALSE(Pkcs7_EncryptedData::passwordDecryptData(*pbes2.get(), enc, out, "pw", false, log));
    // A Data ContentInfo is not EncryptedData.
    Asn1Owner data(Asn1::newSequence());
    data->appendOid("1.2.840.113549.1.7.1");
    EXPECT_FALSE(ed.loadPkcs7Enc(*data.get(), "pw", false, log));
    // ed still held the text of the earlier successful load, so this shows that a refused load
    // clears it.
    EXPECT_TRUE(ed.m_content.empty());
    // An unknown algorithm encrypts nothing.
    Asn1Owner unknown(Asn1::newSequence());
    unknown->appendOid("1.2.3.4");
    EXPECT_FALSE(Pkcs7_EncryptedData::passwordEncryptData(*unknown.get(), content, out, "pw", log));
}
