// Published examples: RFC 7515 appendix A.1 to A.5, RFC 7519 section 3.1,
// RFC 7516 appendix A.3, RFC 7518 appendices B and C; the Concat KDF
// against openssl's SSKDF.
#include "JoseFixtures.h"

#include "../support/RecordingLog.h"

using namespace josetest;

namespace {

// RFC 7515 A.1 (also RFC 7519 section 3.1).
const char kA1[] =
    "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9."
    "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ."
    "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// Base64url text, not raw bytes: its 86 characters decode to a 64-byte key, so SetMacKey must be
// told the encoding along with it.
const char kA1Key[] = "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow";
// The CR LF pairs and the single spaces after them belong to the signed payload. Tests compare
// this text byte for byte with what the component decodes, so tidying the whitespace here breaks
// them.
const char kA1Claims[] = "{\"iss\":\"joe\",\r\n \"exp\":1300819380,\r\n \"http://example.com/is_root\":true}";

// RFC 7516 A.3: A128KW with A128CBC-HS256.
const char kA3[] =
    "eyJhbGciOiJBMTI4S1ciLCJlbmMiOiJBMTI4Q0JDLUhTMjU2In0."
    "6KB707dM9YTIgHtLvtgWQ8mKwboJW3of9locizkDTHzBC2IlrT1oOQ."
    "AxY8DCtDaGlsbGljb3RoZQ."
    "KDlTtXchhZTGufMYmOYGS4HffxPSUrfmqCHXaI9wOGY."
    "U0m_YmjN04DJvceFICbCVQ";

// Results are compared with lower-case hex literals and with Python's hex(), so this relies on
// toHex giving lower-case digits without separators.
std::string hexOf(const DataBuffer& d) { return toHex(jose::str(d)); }

}  // namespace

// Walks through the three results of Validate: -1 when the signature cannot be checked, 1 when it
// matches and 0 when it was checked and does not match. Callers that treat the result as a boolean
// would take -1 for true.
TEST(JoseVectors, Rfc7515HmacExampleValidatesAndAnotherKeyDoesNot) {
    ClsPtr<ClsJws> jws(ClsJws::createNewCls());
    // The wrong key AAECAwQ decodes to the five bytes 00 01 02 03 04. It is well-formed base64url,
    // so SetMacKey accepts it and the mismatch shows up in Validate.
    Xs text = Xs(kA1), key = Xs(kA1Key), enc = Xs("base64url"), other = Xs("AAECAwQ");
    ASSERT_TRUE(jws->LoadJws(text)) << lastError(*jws);
    EXPECT_EQ(jws->Validate(0), -1);  // no key yet
    ASSERT_TRUE(jws->SetMacKey(0, key, enc));
    EXPECT_EQ(jws->Validate(0), 1) << lastError(*jws);
    Xs cs = Xs("utf-8"), payload;
    ASSERT_TRUE(jws->GetPayload(cs, payload));
    EXPECT_EQ(std::string(payload.getUtf8()), kA1Claims);
    // A second SetMacKey for index 0 replaces the first key. The 0 that follows also shows that
    // the earlier verdict of 1 is not remembered.
    ASSERT_TRUE(jws->SetMacKey(0, other, enc));
    EXPECT_EQ(jws->Validate(0), 0);
}

// The token ends in a dot, so its third segment is empty and there is no signature to check. The
// expected result is therefore -1, neither a match nor a mismatch.
TEST(JoseVectors, Rfc7515UnsecuredExampleIsNeverValid) {
    ClsPtr<ClsJws> jws(ClsJws::createNewCls());
    Xs text =
        Xs("eyJhbGciOiJub25lIn0."
           "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ.");
    ASSERT_TRUE(jws->LoadJws(text));
    EXPECT_EQ(jws->Validate(0), -1);
    // A missing key gives -1 as well, as the HMAC test shows. The log text is what proves that the
    // algorithm was the reason here.
    EXPECT_NE(lastError(*jws).find("alg = none"), std::string::npos);
}

// Uses setFixedNow to pin the object's clock, so the time checks do not depend on the day the test
// runs. IsTimeValid is given no key, so its answer covers the times in the claims and not the
// signature.
TEST(JoseVectors, Rfc7519ExampleDecodesAndItsTimesAre64Bit) {
    ClsPtr<ClsJwt> jwt(ClsJwt::createNewCls());
    Xs token = Xs(kA1), out;
    ASSERT_TRUE(jwt->GetPayload(token, out));
    EXPECT_EQ(std::string(out.getUtf8()), kA1Claims);
    // The same output string is used again, so GetHeader has to replace the claims left in it. The
    // header must come back with its CR LF intact, which rules out parsing the JSON and writing it
    // out anew.
    ASSERT_TRUE(jwt->GetHeader(token, out));
    EXPECT_EQ(std::string(out.getUtf8()), "{\"typ\":\"JWT\",\r\n \"alg\":\"HS256\"}");
    // exp is 1300819380: valid up to that second (plus leeway), not after.
    jwt->setFixedNow(1300819380);
    EXPECT_TRUE(jwt->IsTimeValid(token, 0));
    jwt->setFixedNow(1300819381);
    EXPECT_FALSE(jwt->IsTimeValid(token, 0));
    // One second of leeway covers the gap: 1300819381 is one past exp, and 1300819380 + 1 reaches
    // it.
    EXPECT_TRUE(jwt->IsTimeValid(token, 1));

    // Past 2038 and far beyond 32 bits.
    Xs header = Xs("HS256"), secret = Xs("a secret of some length"), made;
    // Both times exceed the signed 32-bit maximum of 2147483647. Squeezed into a signed 32-bit
    // integer, exp would become 4102444800 - 4294967296 = -192522496, a time long past, and the
    // first check below would fail.
    Xs claims = Xs("{\"exp\":4102444800,\"nbf\":4102444000}");
    ASSERT_TRUE(jwt->CreateJwt(header, claims, secret, made)) << lastError(*jwt);
    // Inside the window: 400 seconds after nbf (4102444000) and 400 before exp (4102444800).
    jwt->setFixedNow(int64_t(4102444400));
    EXPECT_TRUE(jwt->IsTimeValid(made, 0));
    jwt->setFixedNow(int64_t(4102444801));
    EXPECT_FALSE(jwt->IsTimeValid(made, 0));
    // 1000 seconds before nbf. The token has not expired, so it is nbf that makes this check fail.
    jwt->setFixedNow(int64_t(4102443000));
    EXPECT_FALSE(jwt->IsTimeValid(made, 0));
    // GenNumericDate adds its offset to the pinned clock: 4102443000 + 100 = 4102443100.
    EXPECT_EQ(jwt->GenNumericDate(100), int64_t(4102443100));
}

// Decrypts in two stages: the 16-byte wrapping key unwraps the content key from the second
// segment, and that key then checks the tag and decrypts the text. The altered copies go through
// the same stages and must fail at the tag.
TEST(JoseVectors, Rfc7516KeyWrapExampleDecrypts) {
    ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    Xs text = Xs(kA3), key = Xs("GawgguFyGrWKav7AX4VKUg"), enc = Xs("base64url"), cs = Xs("utf-8"), out;
    ASSERT_TRUE(jwe->LoadJwe(text));
    ASSERT_TRUE(jwe->SetWrappingKey(0, key, enc));
    ASSERT_TRUE(jwe->Decrypt(0, cs, out)) << lastError(*jwe);
    EXPECT_EQ(std::string(out.getUtf8()), "Live long and prosper.");
    EXPECT_EQ(jwe->get_NumRecipients(), 1);

    // One bit of the tag, or of the ciphertext, changed.
    for (size_t at : {std::string(kA3).size() - 3, std::string(kA3).find(".KDl") + 2}) {
        // The two positions fall on the C third from the end, inside the tag, and on the D that is
        // the second character of the ciphertext. The wrapped key stays intact, so unwrapping
        // still succeeds.
        std::string bad = kA3;
        // Picks B when the character is already A, so the text differs in either case. Both
        // letters belong to the base64url alphabet, which keeps the message loadable and leaves
        // the failure to Decrypt.
        bad[at] = bad[at] == 'A' ? 'B' : 'A';
        Xs t = Xs(bad);
        // The same object loads the altered text without a new SetWrappingKey call. The tag error
        // expected below shows that the key set before the loop is still in use after a reload.
        ASSERT_TRUE(jwe->LoadJwe(t));
        EXPECT_FALSE(jwe->Decrypt(0, cs, out));
        // The altered ciphertext must report the tag as well, not bad padding: the tag is judged
        // first, so the message does not reveal what the decryption would have given.
        EXPECT_NE(lastError(*jwe).find("The HMAC auth tag does not match."), std::string::npos);
    }
}

// The content key is two keys in one: the first half feeds the HMAC and the second half AES.
// A128CBC-HS256 with its 32 bytes therefore uses bytes 0 to 15 for the tag and 16 to 31 for the
// cipher.
TEST(JoseVectors, Rfc7518CbcHmacTestCases) {
    // This text is pasted unescaped into a Python b'...' literal below, so it must stay free of
    // apostrophes, backslashes and non-ASCII characters.
    const std::string plain =
        "A cipher system must not be required to be secret, and it must be able to fall into the hands of the "
        "enemy without inconvenience";
    const std::string aad = "The second principle of Auguste Kerckhoffs";
    // keyLen counts bytes of the combined key. The expected tags are half of the HMAC output: 16
    // bytes of SHA-256, 24 of SHA-384 and 32 of SHA-512, written with two hex digits a byte.
    const struct {
        const char* enc;
        unsigned keyLen;
        const char* tag;
        const char* hash;
    } kCases[] = {
        {"A128CBC-HS256", 32, "652c3fa36b0a7c5b3219fab3a30bc1c4", "sha256"},
        {"A192CBC-HS384", 48, "8490ac0e58949bfe51875d733f93ac2075168039ccc733d7", "sha384"},
        {"A256CBC-HS512", 64, "4dd3b4c088a7f45c216839645b2012bf2e6269a8c56a816dbc1b267761955bc5", "sha512"},
    };
    // The same IV is spelled out again in the Python script, so the two must be changed together.
    DataBuffer iv = jose::bytes(fromHex("1af38c2dc2b96ffdd86694092341bc04"));
    for (const auto& c : kCases) {
        DataBuffer cek;
        // Fills the key with 00, 01, 02 and so on, which the Python side rebuilds as
        // bytes(range(n)).
        for (unsigned k = 0; k < c.keyLen; ++k) cek.appendChar(static_cast<unsigned char>(k));
        lvtest::RecordingLog log;
        DataBuffer ciphertext, tag, back;
        ASSERT_TRUE(jose::encryptContent(c.enc, cek, iv, aad, jose::bytes(plain), ciphertext, tag, log)) << log.all();
        EXPECT_EQ(hexOf(tag), c.tag) << c.enc;
        // The ciphertext is AES-CBC with PKCS #7 padding under the second
        // half of the key, as python's cryptography computes it.
        const std::string expected =
            py("from cryptography.hazmat.primitives.ciphers import Cipher,algorithms,modes\n"
               "from cryptography.hazmat.primitives import padding\n"
               "k=bytes(range(" +
               std::to_string(c.keyLen) + "))[" + std::to_string(c.keyLen / 2) +
               ":]\n"
               "p=padding.PKCS7(128).padder(); d=p.update(b'" +
               plain +
               "')+p.finalize()\n"
               "e=Cipher(algorithms.AES(k),modes.CBC(bytes.fromhex('1af38c2dc2b96ffdd86694092341bc04'))).encryptor()\n"
               "print((e.update(d)+e.finalize()).hex())\n");
        // Python's print ends its line with a newline, so one is added to our side. This
        // comparison pins down the ciphertext itself, while the tag check above depends on the MAC
        // half of the key too.
        EXPECT_EQ(hexOf(ciphertext) + "\n", expected) << c.enc;
        ASSERT_TRUE(jose::decryptContent(c.enc, cek, iv, aad, ciphertext, tag, back, log)) << log.all();
        EXPECT_EQ(jose::str(back), plain);
        // The tag covers the AAD.
        EXPECT_FALSE(jose::decryptContent(c.enc, cek, iv, aad + "!", ciphertext, tag, back, log));
    }
}

// Checks the derivation twice: against the published 16-byte key, and against openssl for several
// lengths, where the hash has to run more than once.
TEST(JoseVectors, ConcatKdfGivesTheRfc7518ExampleAndOpensslSskdf) {
    // RFC 7518 C: Z of the example keys, "A128GCM", "Alice", "Bob".
    const std::string z = fromHex("9e56d91d817135d372834283bf84269cfb316ea3da806a48f6daa7798cfe90c4");
    // The explicit length 4 is needed because a C string would end at its first zero byte. Each
    // name follows its big-endian 32-bit length: 7 for A128GCM, 5 for Alice, 3 for Bob. The last
    // four bytes are no prefix but the key size in bits, 0x80 = 128.
    std::string info = std::string("\0\0\0\7", 4) + "A128GCM" + std::string("\0\0\0\5", 4) + "Alice" +
                       std::string("\0\0\0\3", 4) + "Bob" + std::string("\0\0\0\x80", 4);
    DataBuffer out;
    // The third argument counts bytes, whereas the info block above gives the same size as 128
    // bits. Sixteen bytes make the 22 base64url characters expected below.
    ASSERT_TRUE(jose::concatKdfSha256(jose::bytes(z), jose::bytes(info), 16, out));
    EXPECT_EQ(jose::b64url(out), "VqqN6vgjbSBcIijNcacQGg");

    // Longer outputs take several counter blocks; openssl's single-step KDF
    // over the same inputs agrees.
    for (unsigned len : {16u, 32u, 48u, 64u, 70u}) {
        // SHA-256 yields 32 bytes a round, so 16 and 32 take one round, 48 and 64 take two, and 70
        // takes three with 6 bytes used from the last. The info stays the same for each length,
        // and out must be overwritten, not appended to.
        ASSERT_TRUE(jose::concatKdfSha256(jose::bytes(z), jose::bytes(info), len, out));
        const ToolResult r =
            runTool("openssl kdf -keylen " + std::to_string(len) + " -kdfopt digest:SHA256 -kdfopt hexkey:" + toHex(z) +
                    " -kdfopt hexinfo:" + toHex(info) + " SSKDF");
        // Stops the test if openssl itself failed, so that a missing tool or KDF is not reported
        // as a wrong key.
        ASSERT_EQ(r.status, 0);
        // openssl prints upper-case hex pairs joined by colons. Keeping the hex digits and
        // lowering them turns 56:AA into 56aa, the form hexOf returns.
        std::string hex;
        for (char ch : r.out)
            if (isxdigit(static_cast<unsigned char>(ch))) hex += char(tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(hexOf(out), hex) << len;
    }
}

TEST(JoseVectors, Rfc7518EcdhExampleKeysAgreeThroughTheComponent) {
    // Bob's key of RFC 7518 C receives a JWE with an epk of his own making
    // by the component; what it derived must match what a second object
    // derives from the header alone.
    ClsPtr<ClsPrivateKey> bob(ClsPrivateKey::createNewCls());
    Xs jwk =
        Xs("{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"weNJy2HscCSM6AEDTDg04biOvhFhyyWvOHQfeF_PxMQ\","
           "\"y\":\"e8lnCO-AlStT-NJVX-crhB7QRYhiix03illJOVAOyck\","
           "\"d\":\"VEmDZpDXXK8p8N0Cndsxs924q6nS1RXFASRl6BfUqdw\"}");
    ASSERT_TRUE(bob->LoadJwk(jwk)) << lastError(*bob);
    ClsPtr<ClsPublicKey> bobPub(ClsPublicKey::createNewCls());
    // The sender is given just the public half, so it cannot take a shortcut through the private
    // key when it derives the content key.
    ASSERT_TRUE(bob->GetPublicKey(*bobPub));
    ClsPtr<ClsJwe> sender(ClsJwe::createNewCls()), receiver(ClsJwe::createNewCls());
    // apu and apv are base64url for Alice and Bob. The header carries no epk; Encrypt has to
    // create the ephemeral key and add it, or the receiver could not derive the same secret.
    auto header = json("{\"alg\":\"ECDH-ES\",\"enc\":\"A128GCM\",\"apu\":\"QWxpY2U\",\"apv\":\"Qm9i\"}");
    ASSERT_TRUE(sender->SetProtectedHeader(*header));
    ASSERT_TRUE(sender->SetPublicKey(0, *bobPub));
    Xs content = Xs("ECDH-ES direct"), cs = Xs("utf-8"), out, back;
    ASSERT_TRUE(sender->Encrypt(content, cs, out)) << lastError(*sender);
    EXPECT_EQ(jose::splitDots(out.getUtf8())[1], "");  // direct agreement: no encrypted key
    // The receiver shares nothing with the sender but the message text. The epk, apu and apv it
    // needs must all come out of the header.
    ASSERT_TRUE(receiver->LoadJwe(out));
    ASSERT_TRUE(receiver->SetPrivateKey(0, *bob));
    ASSERT_TRUE(receiver->Decrypt(0, cs, back)) << lastError(*receiver);
    EXPECT_EQ(std::string(back.getUtf8()), "ECDH-ES direct");
}

// Compares whole serialized messages, so the order of JSON members and the lack of whitespace are
// checked along with the signature. A separate object then reads each result back.
TEST(JoseVectors, Rfc7520HmacExamplesByteForByte) {
    // RFC 7520 section 4.4 (compact), 4.6 (protected and unprotected
    // headers, flattened) and 4.7 (unprotected header only, flattened).
    const std::string payload =
        "It\xE2\x80\x99s a dangerous business, Frodo, going out your door. You step onto the road, and if you "
        "don't keep your feet, there\xE2\x80\x99s no knowing where you might be swept off to.";
    // Encoded once and used in all three expected texts, since the payload segment does not depend
    // on where the header is placed.
    const std::string payload64 = jose::b64url(payload);
    const char kKid[] = "018c0ae5-4d9b-471b-bfd6-eef314bc7037";
    // A null prot or unprot means that kind of header is not set at all, which differs from
    // setting an empty one: the third expected text has no protected member.
    const struct {
        const char* prot;
        const char* unprot;
        std::string expected;
    } kCases[] = {
        {"{\"alg\":\"HS256\",\"kid\":\"018c0ae5-4d9b-471b-bfd6-eef314bc7037\"}", nullptr,
         "eyJhbGciOiJIUzI1NiIsImtpZCI6IjAxOGMwYWU1LTRkOWItNDcxYi1iZmQ2LWVlZjMxNGJjNzAzNyJ9." + payload64 +
             ".s0h6KThzkfBBBkLspW1h84VsJZFTsPPqMDA7g1Md7p0"},
        {"{\"alg\":\"HS256\"}", "{\"kid\":\"018c0ae5-4d9b-471b-bfd6-eef314bc7037\"}",
         "{\"payload\":\"" + payload64 + "\",\"protected\":\"eyJhbGciOiJIUzI1NiJ9\",\"header\":{\"kid\":\"" + kKid +
             "\"},\"signature\":\"bWUSVaxorn7bEF1djytBd0kHv70Ly5pvbomzMWSOr20\"}"},
        {nullptr, "{\"alg\":\"HS256\",\"kid\":\"018c0ae5-4d9b-471b-bfd6-eef314bc7037\"}",
         "{\"payload\":\"" + payload64 + "\",\"header\":{\"alg\":\"HS256\",\"kid\":\"" + kKid +
             "\"},\"signature\":\"xuLifqLGiblpv9zBpuZczWhNj1gARaLV3UxvxhJxZuk\"}"},
    };
    for (const auto& c : kCases) {
        ClsPtr<ClsJws> jws(ClsJws::createNewCls());
        Xs key = Xs("hJtXIZ2uSN5kbQfbtTNWbpdmhkV8FJG-Onbc6mxCcYg"), enc = Xs("base64url"), text = Xs(payload),
           cs = Xs("utf-8"), out;
        // The key is set before any header names an algorithm. CreateJws therefore has to settle
        // on HS256 from the headers, in the third case from the unprotected one.
        ASSERT_TRUE(jws->SetMacKey(0, key, enc));
        ASSERT_TRUE(jws->SetPayload(text, cs, false));
        if (c.prot) {
            ASSERT_TRUE(jws->SetProtectedHeader(0, *json(c.prot)));
        }
        if (c.unprot) {
            ASSERT_TRUE(jws->SetUnprotectedHeader(0, *json(c.unprot)));
            // The compact form has room for a protected header but none for an unprotected one, so
            // these cases must be written as JSON.
            jws->put_PreferCompact(false);
        }
        ASSERT_TRUE(jws->CreateJws(out)) << lastError(*jws);
        EXPECT_EQ(std::string(out.getUtf8()), c.expected);
        // A fresh object knows just the text and the key. In the third case it must find alg in
        // the unprotected header to reach a verdict of 1.
        ClsPtr<ClsJws> reader(ClsJws::createNewCls());
        ASSERT_TRUE(reader->LoadJws(out));
        ASSERT_TRUE(reader->SetMacKey(0, key, enc));
        EXPECT_EQ(reader->Validate(0), 1);
    }
}

TEST(JoseVectors, Rfc7520KeyWrapExampleDecryptsInEveryForm) {
    // RFC 7520 section 5.8: A128KW with A128GCM.
    const std::string prot =
        "eyJhbGciOiJBMTI4S1ciLCJraWQiOiI4MWIyMDk2NS04MzMyLTQzZDktYTQ2OC04MjE2MGFkOTFhYzgiLCJlbmMiOiJBMTI4R0NNIn0";
    // The wrapped key is 32 characters, or 24 bytes: the 16-byte content key plus the 8 bytes that
    // AES key wrap adds. The IV decodes to 12 bytes and the tag to 16, the usual GCM sizes.
    const std::string ek = "CBI6oDw8MydIx1IBntf_lQcw2MmJKIQx", iv = "Qx0pmsDa8KnJc9Jo", tag = "ER7MWJZ1FBI_NKvn7Zb1Lw";
    const std::string ct =
        "AwliP-KmWgsZ37BvzCefNen6VTbRK3QMA4TkvRkH0tP1bTdhtFJgJxeVmJkLD61A1hnWGetdg11c9ADsnWgL56NyxwSYjU1ZEHcGkd3Ek"
        "U0vjHi9gTlb90qSYFfeF0LwkcTtjbYKCsiNJQkcIp1yeM03OmuiYSoYJVSpf7ej6zaYcMv3WwdxDFl8REwOhNImk2Xld2JXq6BR53TSFky"
        "T7PwVLuq-1GwtGHlQeg7gDT6xW0JqHDPn_H-puQsmthc9Zg0ojmJfqqFvETUxLAF-KjcBTS5dNy6egwkYtOt8EIHK-oEsKYtZRaa8Z7MOZ7U"
        "GxGIMvEmxrGCPeJa14slv2-gaqK0kEThkaSqdYw0FkQZF";
    // The literal is split before "closer" because c is a hex digit and would otherwise be read as
    // part of the \x93 escape. "to" needs no such split, as t is not a hex digit.
    const std::string plain =
        "You can trust us to stick with you through thick and thin\xE2\x80\x93to the bitter end. And you can trust "
        "us to keep any secret of yours\xE2\x80\x93"
        "closer than you keep it yourself. But you cannot trust us to let "
        "you face trouble alone, and go off without a word. We are your friends, Frodo.";
    // Shared ending of both JSON forms. It closes the outer object, so the text put in front must
    // open that object and end with a comma.
    const std::string tail = "\"iv\":\"" + iv + "\",\"ciphertext\":\"" + ct + "\",\"tag\":\"" + tag + "\"}";
    // Compact, flattened and general serialization of one message. The tag fits all three because
    // the additional data is the encoded protected header, which is the same text in each.
    const std::string forms[] = {
        prot + "." + ek + "." + iv + "." + ct + "." + tag,
        "{\"protected\":\"" + prot + "\",\"encrypted_key\":\"" + ek + "\"," + tail,
        "{\"recipients\":[{\"encrypted_key\":\"" + ek + "\"}],\"protected\":\"" + prot + "\"," + tail,
    };
    for (const std::string& form : forms) {
        ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
        Xs text = Xs(form), key = Xs("GZy6sIZ6wl9NJOKB-jnmVQ"), enc = Xs("base64url"), cs = Xs("utf-8"), out;
        ASSERT_TRUE(jwe->LoadJwe(text)) << form;
        ASSERT_TRUE(jwe->SetWrappingKey(0, key, enc));
        ASSERT_TRUE(jwe->Decrypt(0, cs, out)) << lastError(*jwe);
        EXPECT_EQ(std::string(out.getUtf8()), plain);
    }
}

// With "dir" the key handed to SetWrappingKey is the content key itself and nothing is unwrapped.
// The two adjacent dots after the header mark the empty encrypted key, which LoadJwe must accept.
TEST(JoseVectors, Rfc7520DirectExampleDecrypts) {
    // RFC 7520 section 5.6: "dir" with A128GCM; the encrypted key is empty.
    const std::string compact =
        "eyJhbGciOiJkaXIiLCJraWQiOiI3N2M3ZTJiOC02ZTEzLTQ1Y2YtODY3Mi02MTdiNWI0NTI0M2EiLCJlbmMiOiJBMTI4R0NNIn0..refa467Q"
        "zzKx6QAB.JW_i_f52hww_ELQPGaYyeAB6HYGcR559l9TYnSovc23XJoBcW29rHP8yZOZG7YhLpT1bjFuvZPjQS-m0IFtVcXkZXdH_lr_FrdYt"
        "9HRUYkshtrMmIUAyGmUnd9zMDB2n0cRDIHAzFVeJUDxkUwVAE7_YGRPdcqMyiBoCO-FBdE-Nceb4h3-FtBP-c_BIwCPTjb9o0SbdcdREEMJMy"
        "ZBH8ySWMVi1gPD9yxi-aQpGbSv_F9N4IZAxscj5g-NJsUPbjk29-s7LJAGb15wEBtXphVCgyy53CoIKLHHeJHXex45Uz9aKZSRSInZI-wjsY0y"
        "u3cT4_aQ3i1o-tiE-F8Ios61EKgyIQ4CWao8PFMj8TTnp.vbb32Xvllea2OtmHAdccRQ";
    ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    Xs text = Xs(compact), key = Xs("XctOhJAkA-pD9Lh7ZgW_2A"), enc = Xs("base64url"), cs = Xs("utf-8"), out;
    ASSERT_TRUE(jwe->LoadJwe(text));
    ASSERT_TRUE(jwe->SetWrappingKey(0, key, enc));
    ASSERT_TRUE(jwe->Decrypt(0, cs, out)) << lastError(*jwe);
    // The 58 bytes are 57 ASCII characters and the first byte, E2, of the three-byte dash that
    // follows them.
    EXPECT_EQ(
        std::string(out.getUtf8()).compare(0, 58, "You can trust us to stick with you through thick and thin\xE2"), 0);
    // The closing sentence is 27 bytes long. Checking both ends shows that the text was decrypted
    // through to its last block.
    EXPECT_EQ(std::string(out.getUtf8()).substr(strlen(out.getUtf8()) - 27), "We are your friends, Frodo.");
}

TEST(JoseVectors, Rfc7515SignatureExamplesVerifyWithTheirPublicKeys) {
    // RFC 7515 A.2 (RS256) and A.3 (ES256), both over the payload of A.1,
    // and A.4 (ES512 over "Payload").
    const struct {
        // input is the signed part, header and payload joined by a dot. It is kept apart from sig
        // so that the signature can be altered without touching what it covers.
        std::string input, sig;
        const char* jwk;
    } kExamples[] = {
        {"eyJhbGciOiJSUzI1NiJ9."
         "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ",
         "cC4hiUPoj9Eetdgtv3hF80EGrhuB__dzERat0XF9g2VtQgr9PJbu3XOiZj5RZmh7AAuHIm4Bh-0Qc_lF5YKt_O8W2Fp5jujGbds9uJdbF9"
         "CUAr7t1dnZcAcQjbKBYNX4BAynRFdiuB--f_nZLgrnbyTyWzO75vRK5h6xBArLIARNPvkSjtQBMHlb1L07Qe7K0GarZRmB_eSN9383LcOLn"
         "6_dO--xi12jzDwusC-eOkHWEsqtFZESc6BfI7noOPqvhJ1phCnvWh6IeYI2w9QOYEUipUTI8np6LbgGY9Fs98rqVt5AXLIhWkWywlVmtVrBp"
         "0igcN_IoypGlUPQGe77Rw",
         "{\"kty\":\"RSA\",\"e\":\"AQAB\",\"n\":\"ofgWCuLjybRlzo0tZWJjNiuSfb4p4fAkd_wWJcyQoTbji9k0l8W26mPddxHmfHQp-"
         "Vaw-4qPCJrcS2mJPMEzP1Pt0Bm4d4QlL-yRT-SFd2lZS-pCgNMsD1W_YpRPEwOWvG6b32690r2jZ47soMZo9wGzjb_7OMg0LOL-bSf63kpaSH"
         "SXndS5z5rexMdbBYUsLA9e-KXBdQOS-UTo7WTBEMa2R2CapHg665xsmtdVMTBQY4uDZlxvb3qCo5ZwKh9kG4LT6_I5IhlJH7aGhyxXFvUK-D"
         "WNmoudF8NAco9_h9iaGNj8q2ethFkMLs91kzk2PAcDTW9gb54h4FRWyuXpoQ\"}"},
        {"eyJhbGciOiJFUzI1NiJ9."
         "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVlfQ",
         "DtEhU3ljbEg8L38VWAfUAqOyKAM6-Xx-F4GawxaepmXFCgfTjDxw5djxLa8ISlSApmWQxfKTUJqPP3-Kg6NU1Q",
         "{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"f83OJ3D2xF1Bg8vub9tLe1gHMzV76e8Tus9uPHvRVEU\","
         "\"y\":\"x_FEzRu9m36HLN_tue659LNpXW6pCyStikYjKIWI5a0\"}"},
        {"eyJhbGciOiJFUzUxMiJ9.UGF5bG9hZA",
         "AdwMgeerwtHoh-l192l60hp9wAHZFVJbLfD_UxMi70cwnZOYaRI1bKPWROc-mZZqwqT2SI-KGDKB34XO0aw_7XdtAG8GaSwFKdCAPZgoXD2Y"
         "BJZCPEX3xKpRwcdOO8KpEHwJjyqOgzDO7iKvU8vcnwNrmxYbSW9ERBXukOXolLzeO_Jn",
         "{\"kty\":\"EC\",\"crv\":\"P-521\",\"x\":\"AekpBQ8ST8a8VcfVOTNl353vSrDCLLJXmPk06wTjxrrjcBpXp5EOnYG_NjFZ6O"
         "vLFV1jSfS9tsz4qUxcWceqwQGk\",\"y\":\"ADSmRA43Z1DSNx_RvcLI87cdL07l6jQyyBXMoxVg_l2Th-x3S1WDhjDly79ajL4Kkd0AZMaZ"
         "mh9ubmf63e3kyMj2\"}"},
    };
    for (const auto& e : kExamples) {
        ClsPtr<ClsPublicKey> key(ClsPublicKey::createNewCls());
        Xs jwk = Xs(e.jwk);
        ASSERT_TRUE(key->LoadFromString(jwk)) << lastError(*key);
        std::string flipped = e.sig;
        // Changes a character near the start of the signature to another base64url letter. Length
        // and alphabet stay valid, so the message still loads and the error lies in the signature
        // value.
        flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
        const struct {
            std::string text;
            int expected;
        } kCases[] = {{e.input + "." + e.sig, 1}, {e.input + "." + flipped, 0}};
        for (const auto& c : kCases) {
            ClsPtr<ClsJws> jws(ClsJws::createNewCls());
            Xs text = Xs(c.text);
            ASSERT_TRUE(jws->LoadJws(text));
            ASSERT_TRUE(jws->SetPublicKey(0, *key));
            // The altered signature must give 0, checked and wrong. A result of -1 would mean that
            // the check was not carried out, for instance because the key did not suit the
            // algorithm.
            EXPECT_EQ(jws->Validate(0), c.expected) << c.text << lastError(*jws);
        }
    }
    // The first two are also JWTs.
    for (int i = 0; i < 2; ++i) {
        // The loop stops at two because the third payload decodes to the word Payload, which is
        // not a JSON claims set.
        ClsPtr<ClsPublicKey> key(ClsPublicKey::createNewCls());
        Xs jwk = Xs(kExamples[i].jwk), token = Xs(kExamples[i].input + "." + kExamples[i].sig);
        ASSERT_TRUE(key->LoadFromString(jwk));
        ClsPtr<ClsJwt> jwt(ClsJwt::createNewCls());
        // The claims expired in 2011 and no clock is pinned here, yet true is expected:
        // VerifyJwtPk judges the signature and leaves the times to IsTimeValid.
        EXPECT_TRUE(jwt->VerifyJwtPk(token, *key)) << lastError(*jwt);
    }
}

TEST(JoseVectors, Rfc7518EcdhExampleDerivesThePublishedKey) {
    // RFC 7518 C: Alice's ephemeral key and Bob's key agree on the content
    // key VqqN6vgjbSBcIijNcacQGg. A JWE sealed under that key by python's
    // cryptography, with Alice's epk in the header, opens with Bob's key.
    const std::string header =
        "{\"alg\":\"ECDH-ES\",\"enc\":\"A128GCM\",\"apu\":\"QWxpY2U\",\"apv\":\"Qm9i\",\"epk\":{\"kty\":\"EC\","
        "\"crv\":\"P-256\",\"x\":\"gI0GAILBdu7T53akrFmMyGcsF3n5dO7MmwNBHKW5SV0\","
        "\"y\":\"SLW_xSffzlPWrHEVI30DHM_4egVwt3NQqeUD7nMFpps\"}}";
    // This encoded text serves both as the additional data given to AESGCM and as the first
    // segment of the message. The two must be identical, since the tag covers the encoded header
    // and not its JSON.
    const std::string prot = jose::b64url(header);
    // The Python key needs the == padding that base64url text in JOSE leaves out. AESGCM returns
    // ciphertext and tag in one piece, so the script cuts off the last 16 bytes to make the
    // separate tag segment.
    const std::string sealed =
        py("import base64\nfrom cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
           "b=lambda d: base64.urlsafe_b64encode(d).rstrip(b'=').decode()\n"
           "k=base64.urlsafe_b64decode('VqqN6vgjbSBcIijNcacQGg==')\niv=bytes(range(12))\n"
           "c=AESGCM(k).encrypt(iv,b'agreed by the book','" +
           prot +
           "'.encode())\n"
           "print(b(iv)+'.'+b(c[:-16])+'.'+b(c[-16:]))\n");
    // Also guards the size() - 1 below, which would wrap around on an empty string.
    ASSERT_FALSE(sealed.empty());
    // The two dots leave the encrypted key empty, as direct agreement requires. The last character
    // dropped is the newline from print.
    const std::string compact = prot + ".." + sealed.substr(0, sealed.size() - 1);
    const struct {
        const char* d;
        bool opens;
    } kCases[] = {{"VEmDZpDXXK8p8N0Cndsxs924q6nS1RXFASRl6BfUqdw", true},
                  // Alice's own key is on the curve but is not the recipient.
                  {"0_NxaRPUMQoAJt50Gz8YiTr8gRTwyEaCumd-MToTmIo", false}};
    for (const auto& c : kCases) {
        ClsPtr<ClsPrivateKey> key(ClsPrivateKey::createNewCls());
        const bool bob = c.opens;
        // x and y are chosen to belong to d, so both keys load as proper pairs. The second case
        // then fails in Decrypt and not already in LoadJwk.
        Xs jwk =
            Xs(std::string("{\"kty\":\"EC\",\"crv\":\"P-256\",\"x\":\"") +
               (bob ? "weNJy2HscCSM6AEDTDg04biOvhFhyyWvOHQfeF_PxMQ" : "gI0GAILBdu7T53akrFmMyGcsF3n5dO7MmwNBHKW5SV0") +
               "\",\"y\":\"" +
               (bob ? "e8lnCO-AlStT-NJVX-crhB7QRYhiix03illJOVAOyck" : "SLW_xSffzlPWrHEVI30DHM_4egVwt3NQqeUD7nMFpps") +
               "\",\"d\":\"" + c.d + "\"}");
        ASSERT_TRUE(key->LoadJwk(jwk)) << lastError(*key);
        ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
        Xs text = Xs(compact), cs = Xs("utf-8"), out;
        ASSERT_TRUE(jwe->LoadJwe(text)) << compact;
        ASSERT_TRUE(jwe->SetPrivateKey(0, *key));
        // Alice's key combined with her own epk gives a different shared point than Bob's key
        // does. The derived content key is then wrong and the GCM tag does not match.
        EXPECT_EQ(jwe->Decrypt(0, cs, out), c.opens) << lastError(*jwe);
        if (c.opens) {
            EXPECT_EQ(std::string(out.getUtf8()), "agreed by the book");
        }
    }
}
