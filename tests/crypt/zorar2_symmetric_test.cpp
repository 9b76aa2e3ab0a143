// Symmetric encryption of the crypto component checked against openssl enc
// and python3's cryptography, with the chunked, salted and failure paths.
#include <gtest/gtest.h>

#include <string>

#include "Zorar2Fixture.h"

using namespace zorar2test;

namespace {

// Compares the component's symmetric ciphers, key wrapping and password-derived keys with openssl,
// Python and published vectors. Most tests set up a fresh object, encrypt, compare the bytes with
// the outside result, and then decrypt their own output. Others follow state that lasts between
// calls on one object, such as chunk flags, authentication tags and keys, or check that a failed
// call returns nothing. Hex text is used in many comparisons, so its letter case has to agree on
// both sides.
const std::string kKey256 = "009e604a6e419cd6a010ed980eea3d8a101112131415161718191a1b1c1d1e1f";
const std::string kIv = "f0e0d0c0b0a090807060504030201000";
const std::string kPlain = "The quick brown fox jumps over the lazy dog, twice over.";

TEST(Zorar2Symmetric, MatchesOpensslEncInEveryMode) {
    struct Case {
        const char* alg;
        const char* mode;
        int keyBits;
        const char* opensslName;
        std::string key, iv;
        int padding;
        const char* extra;
    };
    // 48 hex digits are the 24 bytes of a three-key DES key. 3DES and Blowfish have 8-byte blocks,
    // so their IV is cut to 16 digits.
    const std::string des3 = kKey256.substr(0, 48);
    // Padding 3 is paired with -nopad, so both sides leave the padding out. Blowfish and RC4 need
    // openssl's legacy provider, and naming it means that the default one must be named too.
    const Case cases[] = {
        {"aes", "cbc", 256, "aes-256-cbc", kKey256, kIv, 0, ""},
        {"aes", "ecb", 128, "aes-128-ecb", kKey256.substr(0, 32), "", 0, ""},
        {"aes", "cfb", 192, "aes-192-cfb", kKey256.substr(0, 48), kIv, 0, ""},
        {"aes", "ofb", 256, "aes-256-ofb", kKey256, kIv, 0, ""},
        {"aes", "ctr", 128, "aes-128-ctr", kKey256.substr(0, 32), kIv, 0, ""},
        {"aes", "cbc", 128, "aes-128-cbc", kKey256.substr(0, 32), kIv, 3, "-nopad"},
        {"3des", "cbc", 192, "des-ede3-cbc", des3, kIv.substr(0, 16), 0, ""},
        {"blowfish2", "cbc", 128, "bf-cbc -provider legacy -provider default", kKey256.substr(0, 32), kIv.substr(0, 16),
         0, ""},
        {"arc4", "ecb", 128, "rc4 -provider legacy -provider default", kKey256.substr(0, 32), "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.alg) + " " + c.mode + " " + std::to_string(c.keyBits));
        TempDir d;
        LvZorar2U z;
        configure(z, c.alg, c.mode, c.key, c.iv);
        z.put_PaddingScheme(c.padding);
        std::string plain = kPlain;
        // kPlain has 56 bytes, which is three and a half AES blocks; 48 bytes are exactly three.
        // With padding left on, AES fills the 56 bytes up to 64, and the 8-byte ciphers add a
        // whole block to reach 64 as well.
        if (c.padding == 3) plain.resize(48);  // -nopad needs whole blocks
        LvByteData in, out, back;
        setBytes(in, plain);
        ASSERT_TRUE(z.EncryptBytes(in, out)) << err(z);
        d.write("plain2", plain);
        const std::string cmd = std::string("openssl enc -") + c.opensslName + " -K " + c.key +
                                (c.iv.empty() ? "" : " -iv " + c.iv) + " " + c.extra + " -in '" + d.file("plain2") +
                                "' 2>/dev/null";
        const ToolResult expected = runTool(cmd);
        ASSERT_EQ(expected.status, 0) << cmd;
        // Hex keeps a mismatch between binary strings readable.
        EXPECT_EQ(toHex(str(out)), toHex(expected.out));
        ASSERT_TRUE(z.DecryptBytes(out, back));
        EXPECT_EQ(str(back), plain);
    }
}

TEST(Zorar2Symmetric, DecryptsOpensslSaltedOutputAndKeepsItsOwnKey) {
    TempDir d;
    d.write("plain", kPlain);
    // openssl writes "Salted__" and an 8-byte salt before the ciphertext, and derives key and IV
    // from password and salt. The digest is fixed to MD5, which the component is set to use below.
    ASSERT_EQ(runTool("openssl enc -aes-256-cbc -salt -md md5 -pass pass:secret -in '" + d.file("plain") + "' -out '" +
                      d.file("enc") + "' 2>/dev/null")
                  .status,
              0);
    LvZorar2U z;
    z.put_CryptAlgorithm(U("aes"));
    z.put_KeyLength(256);
    z.put_HashAlgorithm(U("md5"));
    // This call supplies the password that the salted header needs, and also sets a key of its
    // own. That key takes no salt, so it is not the one the file was encrypted with.
    z.SetSecretKeyViaPassword(U("secret"));
    LvString keyBefore, keyAfter;
    z.GetEncodedKey(U("hex"), keyBefore);
    LvByteData in, out;
    setBytes(in, d.read("enc"));
    ASSERT_TRUE(z.DecryptBytes(in, out)) << err(z);
    EXPECT_EQ(str(out), kPlain);
    z.GetEncodedKey(U("hex"), keyAfter);
    // The key derived from the salt serves one call; the object's own key must come through
    // unchanged, and likewise the IV, which was not set and must still be empty.
    EXPECT_EQ(str(keyAfter), str(keyBefore));
    LvString iv;
    z.GetEncodedIV(U("hex"), iv);
    EXPECT_EQ(str(iv), "");

    // A header without its salt, and a header with a salt but no password.
    setBytes(in, "Salted__abcd");
    EXPECT_FALSE(z.DecryptBytes(in, out));
    EXPECT_NE(err(z).find("Not enough bytes for the salt."), std::string::npos);
    LvZorar2U fresh;
    // This object has a key and an IV of the right size, but neither can stand in for the password
    // once the data starts with a salt header.
    configure(fresh, "aes", "cbc", kKey256, kIv);
    setBytes(in, d.read("enc"));
    EXPECT_FALSE(fresh.DecryptBytes(in, out));
}

TEST(Zorar2Symmetric, ChunksGiveTheWholeMessageAndTheFinalCallAlwaysPads) {
    LvZorar2U z;
    configure(z, "aes", "cbc", kKey256, kIv);
    LvByteData whole, part, out, acc;
    setBytes(whole, std::string(32, 'x'));
    ASSERT_TRUE(z.EncryptBytes(whole, out));
    // 32 bytes are two whole blocks, so the padding adds a third: 48 bytes.
    ASSERT_EQ(out.getSize(), 48u);
    const std::string expected = str(out);

    // 10 + 22 bytes, then an empty final call: the padding block still comes.
    const std::string pieces[] = {std::string(10, 'x'), std::string(22, 'x'), ""};
    // The first ten bytes do not fill a block, so they must be held until the next call brings the
    // total to 32. The flags mark where a message starts and ends; between them the object carries
    // the cipher state along.
    for (int i = 0; i < 3; ++i) {
        z.put_FirstChunk(i == 0);
        z.put_LastChunk(i == 2);
        setBytes(part, pieces[i]);
        ASSERT_TRUE(z.EncryptBytes(part, out)) << err(z);
        acc.append(out);
    }
    EXPECT_EQ(toHex(str(acc)), toHex(expected));

    // Decrypting in chunks of 5 bytes gives the plaintext back.
    std::string plain;
    const std::string cipher = str(acc);
    for (size_t at = 0; at < cipher.size(); at += 5) {
        z.put_FirstChunk(at == 0);
        // For 48 bytes the last round starts at 45 and takes three bytes, since substr stops at
        // the end. Blocks are therefore split across calls at changing positions.
        z.put_LastChunk(at + 5 >= cipher.size());
        setBytes(part, cipher.substr(at, 5));
        ASSERT_TRUE(z.DecryptBytes(part, out)) << err(z);
        plain += str(out);
    }
    EXPECT_EQ(plain, std::string(32, 'x'));
}

TEST(Zorar2Symmetric, GcmAndChaChaPolyMatchPythonCryptography) {
    // 24 hex digits give the 12-byte nonce that both modes take here.
    const std::string iv12 = kIv.substr(0, 24);
    const std::string aad = "0badc0de";
    const std::string py =
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305\n"
        "k=bytes.fromhex('" +
        kKey256 + "'); n=bytes.fromhex('" + iv12 + "'); a=bytes.fromhex('" + aad +
        "')\n"
        "p=b'" +
        kPlain +
        "'\n"
        "print(AESGCM(k).encrypt(n,p,a).hex()); print(ChaCha20Poly1305(k).encrypt(n,p,a).hex())\n";
    const std::string out = runPython(py);
    const size_t nl = out.find('\n');
    ASSERT_NE(nl, std::string::npos) << out;
    // The output is two lines. The length of the second leaves out both newlines: for "ab\ncd\n",
    // nl is 2 and 6 - 2 - 2 gives the two characters "cd".
    const std::string expected[] = {out.substr(0, nl), out.substr(nl + 1, out.size() - nl - 2)};
    const char* algs[] = {"aes", "chacha20"};
    const char* modes[] = {"gcm", "aead"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(algs[i]);
        LvZorar2U z;
        configure(z, algs[i], modes[i], kKey256, iv12);
        z.SetEncodedAad(U(aad), U("hex"));
        LvByteData in, enc, back;
        setBytes(in, kPlain);
        ASSERT_TRUE(z.EncryptBytes(in, enc)) << err(z);
        LvString tag;
        z.GetEncodedAuthTag(U("hexlower"), tag);
        // Python appends the 16-byte tag to the ciphertext, while the component keeps the tag
        // apart, so the two are joined before comparing.
        EXPECT_EQ(toHex(str(enc)) + str(tag), expected[i]);
        // No tag is set in between: decryption checks against the one that encryption left in the
        // object.
        ASSERT_TRUE(z.DecryptBytes(enc, back)) << err(z);
        EXPECT_EQ(str(back), kPlain);
        // One changed tag byte: no plaintext comes out.
        std::string bad = str(tag);
        // Swapping between 0 and 1 guarantees that the digit really changes, whatever the tag was.
        bad[0] = bad[0] == '0' ? '1' : '0';
        z.SetEncodedAuthTag(U(bad), U("hexlower"));
        // Old content in the buffer shows whether the failed call empties it; a buffer that began
        // empty would prove nothing.
        setBytes(back, "left over");
        EXPECT_FALSE(z.DecryptBytes(enc, back));
        EXPECT_EQ(back.getSize(), 0u);
    }
}

TEST(Zorar2Symmetric, XtsMatchesPythonCryptography) {
    // XTS uses two keys. Python takes them joined as 64 bytes, the component takes the data key
    // and the tweak key in separate calls.
    const std::string key2 = "2718281828459045235360287471352662497757247093699959574966967627";
    const std::string py =
        "from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes\n"
        "k=bytes.fromhex('" +
        kKey256 + key2 +
        "')\n"
        "t=(5).to_bytes(16,'little')\n"
        "e=Cipher(algorithms.AES(k), modes.XTS(t)).encryptor()\n"
        "print((e.update(b'" +
        kPlain.substr(0, 48) + "')+e.finalize()).hex())\n";
    const std::string expected = runPython(py);
    LvZorar2U z;
    configure(z, "aes", "xts", kKey256, "");
    LvByteData in, out;
    setBytes(in, kPlain.substr(0, 48));
    // No tweak key yet: refused rather than run with a zero key.
    EXPECT_FALSE(z.EncryptBytes(in, out));
    z.XtsSetEncodedTweakKey(U(key2), U("hex"));
    // Matches Python's tweak, the number 5 written as 16 little-endian bytes.
    z.XtsSetDataUnitNumber(5, 0);
    ASSERT_TRUE(z.EncryptBytes(in, out)) << err(z);
    // runPython keeps the newline that print adds, so one is added on this side.
    EXPECT_EQ(toHex(str(out)) + "\n", expected);
}

TEST(Zorar2Symmetric, RefusesToRunWithoutKeyOrNonce) {
    LvZorar2U z;
    LvByteData in, out;
    setBytes(in, kPlain);
    EXPECT_FALSE(z.EncryptBytes(in, out));
    EXPECT_NE(err(z).find("No secret key has been set."), std::string::npos);
    // A key is now set but the IV is empty, so what is refused is GCM without a nonce.
    configure(z, "aes", "gcm", kKey256, "");
    EXPECT_FALSE(z.EncryptBytes(in, out));
    // The plain name is not accepted for encryption, and the message must point to the name that
    // is.
    z.put_CryptAlgorithm(U("blowfish"));
    EXPECT_FALSE(z.EncryptBytes(in, out));
    EXPECT_NE(err(z).find("blowfish2"), std::string::npos);
    z.put_CryptAlgorithm(U("none"));
    // With "none" the input comes through unchanged. It also leaves kPlain in out, which the size
    // check at the end relies on.
    ASSERT_TRUE(z.EncryptBytes(in, out));
    EXPECT_EQ(str(out), kPlain);
    // Wrong padding is a failure, with nothing returned.
    configure(z, "aes", "cbc", kKey256, kIv);
    setBytes(in, std::string(32, 'q'));
    // These 32 bytes were not made by encryption, and what they decrypt to does not end in valid
    // padding. out must lose the text it still held.
    EXPECT_FALSE(z.DecryptBytes(in, out));
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(Zorar2Symmetric, FilesMatchOpensslAndFailedDecryptionLeavesNoOutput) {
    TempDir d;
    std::string big;
    // 20000 bytes are 1250 whole blocks, so the encrypted file ends with a block of padding alone.
    for (int i = 0; i < 20000; ++i) big += static_cast<char>(i * 7);
    d.write("in", big);
    LvZorar2U z;
    configure(z, "aes", "cbc", kKey256, kIv);
    ASSERT_TRUE(z.LvEncryptFile(U(d.file("in")), U(d.file("enc")))) << err(z);
    // The status of a pipeline is that of its last command, here cmp, which gives 0 only if the
    // decrypted bytes equal the input file.
    EXPECT_EQ(runTool("openssl enc -d -aes-256-cbc -K " + kKey256 + " -iv " + kIv + " -in '" + d.file("enc") +
                      "' | cmp -s - '" + d.file("in") + "'")
                  .status,
              0);
    ASSERT_TRUE(z.LvDecryptFile(U(d.file("enc")), U(d.file("back"))));
    EXPECT_EQ(d.read("back"), big);

    // Another key of the same length. CBC decryption shows the mistake in the padding at the very
    // end, after the earlier blocks have been worked through, so output already produced must not
    // stay behind.
    z.SetEncodedKey(U(std::string(64, 'a')), U("hex"));
    EXPECT_FALSE(z.LvDecryptFile(U(d.file("enc")), U(d.file("bad"))));
    EXPECT_NE(access(d.file("bad").c_str(), F_OK), 0);
}

TEST(Zorar2Symmetric, KeyWrapAgreesWithPythonCryptographyBothWays) {
    // Every KEK size against a spread of key-data sizes (RFC 3394: at least
    // two 64-bit blocks), with python's cryptography on the other side.
    LvZorar2U z;
    // Counts the cases and shifts the byte patterns, so each of the 15 pairs of sizes has its own
    // key and data. In the second case the KEK starts with byte 1 and the data with byte 3.
    int n = 0;
    for (int kekBytes : {16, 24, 32}) {
        for (int dataBytes : {16, 24, 32, 40, 64}) {
            std::string kek, data;
            for (int i = 0; i < kekBytes; ++i) kek += static_cast<char>(i * 37 + n);
            for (int i = 0; i < dataBytes; ++i) data += static_cast<char>(i * 11 + 3 * n);
            ++n;
            const std::string kekHex = toHex(kek), dataHex = toHex(data);
            SCOPED_TRACE(std::to_string(kekBytes) + "-byte KEK, " + std::to_string(dataBytes) + "-byte key");
            LvString wrapped, back;
            // Wrapping adds one 64-bit block, so 16 bytes of key data become 24, or 48 hex digits.
            ASSERT_TRUE(z.AesKeyWrap(U(kekHex), U(dataHex), U("hexlower"), wrapped)) << err(z);
            const std::string theirs = runPython(
                "from cryptography.hazmat.primitives.keywrap import aes_key_wrap, aes_key_unwrap\n"
                "k = bytes.fromhex(\"" +
                kekHex +
                "\")\n"
                "print(aes_key_unwrap(k, bytes.fromhex(\"" +
                str(wrapped) +
                "\")).hex())\n"
                "print(aes_key_wrap(k, bytes.fromhex(\"" +
                dataHex + "\")).hex())");
            const size_t nl = theirs.find('\n');
            ASSERT_NE(nl, std::string::npos) << theirs;
            // The first line is Python unwrapping the component's result, the second Python
            // wrapping the same data. Key wrap has no random part, so the two wrapped texts must
            // be equal.
            EXPECT_EQ(theirs.substr(0, nl), dataHex);
            const std::string pythonWrapped = theirs.substr(nl + 1, theirs.find('\n', nl + 1) - nl - 1);
            EXPECT_EQ(pythonWrapped, str(wrapped));
            ASSERT_TRUE(z.AesKeyUnwrap(U(kekHex), U(pythonWrapped), U("hexlower"), back)) << err(z);
            EXPECT_EQ(str(back), dataHex);
        }
    }
    // Key data that is not whole 64-bit blocks is refused.
    LvString out;
    // 22 hex digits are 11 bytes, one whole 64-bit block and three bytes over.
    EXPECT_FALSE(z.AesKeyWrap(U("009e604a6e419cd6a010ed980eea3d8a"), U("0011223344556677889900"), U("hex"), out));
}

TEST(Zorar2Symmetric, KeyWrapAndPasswordKeysMatchIndependentValues) {
    LvZorar2U z;
    LvString out;
    // RFC 3394 section 4.1.
    ASSERT_TRUE(
        z.AesKeyWrap(U("00CF3BA3E3CC6CC2887CA4115725F521"), U("00112233445566778899AABBCCDDEEFF"), U("hex"), out));
    EXPECT_EQ(str(out), "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5");
    LvString back;
    ASSERT_TRUE(z.AesKeyUnwrap(U("00CF3BA3E3CC6CC2887CA4115725F521"), U(str(out)), U("hex"), back));
    EXPECT_EQ(str(back), "00112233445566778899AABBCCDDEEFF");
    // The last byte of the KEK differs. Unwrapping recovers a fixed check value along with the key
    // data, and a wrong KEK does not reproduce it.
    EXPECT_FALSE(z.AesKeyUnwrap(U("008692B3C5868BC265555472E56825A8"), U(str(out)), U("hex"), back));

    // MySQL's AES_ENCRYPT('abc', ''): AES-128-ECB under 16 zero bytes.
    ASSERT_TRUE(z.MySqlAesEncrypt(U("abc"), U(""), out));
    TempDir d;
    d.write("abc", "abc");
    std::string expected =
        toHex(toolOutput("openssl enc -aes-128-ecb -K 00000000000000000000000000000000 -in '" + d.file("abc") + "'"));
    // The component returns upper-case hex here, so the expected text is brought to the same case.
    for (char& ch : expected) ch = static_cast<char>(toupper(ch));
    EXPECT_EQ(str(out), expected);
    ASSERT_TRUE(z.MySqlAesDecrypt(U(str(out)), U(""), back));
    EXPECT_EQ(str(back), "abc");
    // "zz" is not hex, so there is no ciphertext to decrypt.
    EXPECT_FALSE(z.MySqlAesDecrypt(U("zz"), U(""), back));

    // The password key: MD5 of the password, then MD5 of its base64 text.
    z.put_KeyLength(256);
    // Two 16-byte digests fill the 256-bit key. For "pw" the second is taken over "cHc=", the
    // base64 form of the password.
    z.SetSecretKeyViaPassword(U("pw"));
    z.GetEncodedKey(U("hex"), out);
    const std::string md5 = runPython(
        "import hashlib;print((hashlib.md5(b'pw').digest()+hashlib.md5(b'cHc=')."
        "digest()).hex().upper())");
    EXPECT_EQ(str(out) + "\n", md5);
    EXPECT_FALSE(z.SetSecretKeyViaPassword(U("")));
}

TEST(Zorar2Symmetric, PropertiesFollowTheirNameRules) {
    LvZorar2U z;
    LvString s;
    z.get_CryptAlgorithm(s);
    EXPECT_EQ(str(s), "aes");
    // Case and the trailing hyphen are dropped, and the getter returns the normalized name.
    z.put_CryptAlgorithm(U("Twofish-"));
    z.get_CryptAlgorithm(s);
    EXPECT_EQ(str(s), "twofish");
    // An unknown algorithm is ignored and the earlier one stays in force.
    z.put_CryptAlgorithm(U("serpent"));
    z.get_CryptAlgorithm(s);
    EXPECT_EQ(str(s), "twofish");
    z.put_CipherMode(U("CBC-mode"));
    z.get_CipherMode(s);
    EXPECT_EQ(str(s), "cbc");
    // Unlike an unknown algorithm, an unknown mode does not keep the old value: "cbc" becomes
    // "ecb". Code that sets a mode by name can read it back to notice this.
    z.put_CipherMode(U("ccm"));
    z.get_CipherMode(s);
    EXPECT_EQ(str(s), "ecb");
    // Counts below one are raised to one, so a later key derivation runs at least one round.
    z.put_IterationCount(-5);
    EXPECT_EQ(z.get_IterationCount(), 1);
    LvByteData iv;
    // A 12-byte IV is filled up with zero bytes to the 16 of a block, and reading it back returns
    // the filled form.
    setBytes(iv, std::string(12, '\x01'));
    z.putIV(iv);
    z.getIV(iv);
    EXPECT_EQ(toHex(str(iv)), "01010101010101010101010100000000");
    z.put_CryptAlgorithm(U("pbes2"));
    EXPECT_EQ(z.get_BlockSize(), 0);
}

}  // namespace

namespace {

TEST(Zorar2Symmetric, VerboseLogsCarryNoSecretsOrInputs) {
    LvZorar2U z;
    z.put_VerboseLogging(true);
    const std::string password = "hunter2-password";
    const std::string plain = "plaintext-that-stays-private";
    z.SetSecretKeyViaPassword(U(password));
    LvString key, out;
    z.GetEncodedKey(U("hex"), key);
    // The error text is collected after each call, so the search below covers all five operations
    // and not just the last.
    std::string log;
    ASSERT_TRUE(z.EncryptStringENC(U(plain), out));
    log += err(z);
    ASSERT_TRUE(z.DecryptStringENC(U(str(out)), out));
    log += err(z);
    z.SetHmacKeyString(U(password));
    ASSERT_TRUE(z.HmacStringENC(U(plain), out));
    log += err(z);
    ASSERT_TRUE(z.HashStringENC(U(plain), out));
    log += err(z);
    ASSERT_TRUE(z.Pbkdf2(U(password), U("utf-8"), U("sha256"), U("00"), 10, 128, U("hex"), out));
    log += err(z);
    std::string plainHex = toHex(plain);
    for (char& c : plainHex) c = static_cast<char>(toupper(c));
    // A secret could also be logged as hex, so the plaintext is searched for in both letter cases.
    // The key is already hex text.
    for (const std::string& secret : {password, plain, str(key), toHex(plain), plainHex}) {
        SCOPED_TRACE(secret);
        EXPECT_EQ(log.find(secret), std::string::npos);
    }
    // An empty log would pass the searches above, so this shows that there was something to
    // search.
    EXPECT_NE(log.find("secretKeyLen"), std::string::npos);  // the logs were verbose
}

}  // namespace

namespace {

TEST(Zorar2Symmetric, Pbes2IsCbcUnderThePbkdf2Key) {
    const std::string salt = "0102030405060708";
    std::string key =
        toolOutput("openssl kdf -keylen 16 -kdfopt digest:SHA256 -kdfopt pass:pbes-pw -kdfopt hexsalt:" + salt +
                   " -kdfopt iter:1000 PBKDF2");
    std::string keyHex;
    // openssl kdf prints upper-case pairs with colons between them and a newline at the end, so
    // "AB:CD" becomes "abcd". A 16-byte key must leave 32 digits.
    for (char c : key)
        if (c != ':' && c != '\n') keyHex += static_cast<char>(tolower(c));
    ASSERT_EQ(keyHex.size(), 32u) << key;
    TempDir d;
    d.write("plain", kPlain);
    // PBES2 derives only the key from the password; the IV is passed in, so plain CBC with the
    // derived key and kIv must give the same bytes.
    const std::string expected =
        toolOutput("openssl enc -aes-128-cbc -K " + keyHex + " -iv " + kIv + " -in '" + d.file("plain") + "'");

    LvZorar2U z;
    z.put_CryptAlgorithm(U("pbes2"));
    // "pbes2" names the scheme, and this names the cipher inside it. Key length, hash, iteration
    // count and salt must all equal those given to openssl kdf, or the derived key differs.
    z.put_PbesAlgorithm(U("aes"));
    z.put_KeyLength(128);
    z.put_HashAlgorithm(U("sha256"));
    z.put_IterationCount(1000);
    z.SetEncodedSalt(U(salt), U("hex"));
    z.SetEncodedIV(U(kIv), U("hex"));
    LvByteData in, out, back;
    setBytes(in, kPlain);
    // No password: refused rather than derived from nothing.
    EXPECT_FALSE(z.EncryptBytes(in, out));
    // The password comes after the other settings and after a refused call, and nothing else has
    // to be set again for encryption to succeed.
    z.put_PbesPassword(U("pbes-pw"));
    ASSERT_TRUE(z.EncryptBytes(in, out)) << err(z);
    EXPECT_EQ(toHex(str(out)), toHex(expected));
    ASSERT_TRUE(z.DecryptBytes(out, back));
    EXPECT_EQ(str(back), kPlain);
}

}  // namespace
