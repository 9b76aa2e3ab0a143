// Decryption and smart-card PINs with CNG keys, over the test ncrypt.dll
// (wine 8 answers NCryptDecrypt with NTE_NOT_SUPPORTED and knows no card
// PIN): openssl encrypts to the key, the library decrypts, and the double
// counts every PIN the library sends. Certificates whose key Windows holds
// in a legacy provider take the CryptoAPI route, checked by openssl.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "../keys/KeysTestUtil.h"
#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "LegacyKeyCertTest.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "ncrypt_double/NcryptDoubleTest.h"
#include "windows/bind/Crypt32Binding.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/certstore/CryptoApiPkcs7.h"
#include "windows/certstore/MsCertCngKey.h"
#include "windows/certstore/MsCertificate.h"
#include "windows/keys/CngBinding.h"
#include "windows/keys/CngKeyPin.h"
#include "windows/keys/CngKeys.h"

namespace {

using keytest::sh;
using keytest::str;

// A key of the double's software provider, opened by name.
class CngKeyHandle {
public:
    // Opens the provider first and then the key inside it. A failure at either step is not
    // reported here: the handle stays 0, so a test must check get() before using it.
    CngKeyHandle(const char* provider, const wchar_t* name, LogBase& log) : m_fn(loadNcryptDll(log)) {
        XString p;
        p.appendUtf8(provider);
        if (m_fn && m_fn->openStorageProvider(&m_prov, p.getWideStr(), 0) == ERROR_SUCCESS)
            m_fn->openKey(m_prov, &m_key, name, 0, 0);
    }
    // The key goes before the provider it was opened from. A nonzero handle can only have come
    // through m_fn, so m_fn needs no null check of its own.
    ~CngKeyHandle() {
        if (m_key) m_fn->freeObject(m_key);
        if (m_prov) m_fn->freeObject(m_prov);
    }
    // The handle is only lent: it is freed with this object, so it must not be kept longer. It is
    // 0 if the provider or the key did not open.
    NCRYPT_KEY_HANDLE get() const { return m_key; }

private:
    const NcryptFunctions* m_fn;
    NCRYPT_PROV_HANDLE m_prov = 0;
    NCRYPT_KEY_HANDLE m_key = 0;
};

// A secure text holding s.
struct Text : XString {
    // The secure flag is set before the text is appended, so the PIN never enters a string that is
    // not yet marked secure.
    explicit Text(const char* s) {
        setSecureX(true);
        appendUtf8(s);
    }
};

TEST(CngHashNames, ByHashId) {
    // The last two rows are the fallback: 0 and 99 stand for no algorithm of their own and give
    // SHA1 instead of null or an error.
    const struct {
        int id;
        const wchar_t* name;
    } cases[] = {{1, L"SHA1"},   {2, L"SHA384"}, {3, L"SHA512"}, {4, L"MD2"},  {5, L"MD5"},
                 {7, L"SHA256"}, {8, L"MD4"},    {0, L"SHA1"},   {99, L"SHA1"}};
    // Wrapping the result in std::wstring compares the characters; two bare wchar_t pointers would
    // be compared by address.
    for (const auto& c : cases) EXPECT_EQ(std::wstring(cngHashAlgorithmName(c.id)), c.name) << c.id;
}

TEST(CngLastPinMemory, MatchesOnlyTheSamePin) {
    CngLastPin last;
    Text pin("2468");
    EXPECT_FALSE(last.matches(pin));
    last.remember(pin);
    // Besides a changed digit, the rows try a prefix (246), an extension (24680) and an empty
    // text, so a comparison that stops at the shorter length would fail here.
    const struct {
        const char* other;
        bool same;
    } cases[] = {{"2468", true}, {"2469", false}, {"246", false}, {"24680", false}, {"", false}};
    for (const auto& c : cases) {
        Text other(c.other);
        EXPECT_EQ(last.matches(other), c.same) << c.other;
    }
    last.forget();
    EXPECT_FALSE(last.matches(pin));
}

// The same RSA key is used on both sides: openssl encrypts with the file rsa.der, while the double
// holds the key under a name and decrypts through cngDecrypt.
TEST_F(NcryptDoubleTest, DecryptsWhatOpensslEncrypted) {
    const std::string rsa = makeKey("rsa.der", "rsa");
    ASSERT_FALSE(rsa.empty());
    ASSERT_TRUE(seed(kSoftware, "decrypter", 0, rsa));
    // These 28 bytes must fit in one RSA block together with the largest padding used below. OAEP
    // with SHA-384 adds 2 * 48 + 2 = 98 bytes, which makes 126.
    const std::string secret = "content key 0123456789abcdef";
    ASSERT_TRUE(dir.write("plain", secret));
    // Only the common part of the command. Each case appends its padding options and overwrites
    // the file enc, so the ciphertext has to be read back before the next run.
    const std::string enc = "openssl pkeyutl -encrypt -keyform DER -inkey " + dir.file("rsa.der") + " -in " +
                            dir.file("plain") + " -out " + dir.file("enc");
    // Each row pairs openssl's options with the arguments that must undo them: padding 1 is PKCS#1
    // v1.5 and 2 is OAEP, and hashId follows the table in ByHashId. Without an oaep_md option
    // openssl uses SHA-1, hence id 1. openssl takes the label in hex, cngDecrypt as plain bytes
    // with a length.
    const struct {
        const char* opts;
        int padding, hashId;
        const char* label;
    } cases[] = {
        {" -pkeyopt rsa_padding_mode:pkcs1", 1, 0, ""},
        {" -pkeyopt rsa_padding_mode:oaep", 2, 1, ""},
        // An id the table does not name is SHA-1.
        {" -pkeyopt rsa_padding_mode:oaep", 2, 99, ""},
        {" -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256", 2, 7, ""},
        {" -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256"
         " -pkeyopt rsa_oaep_label:6c6162656c",
         2, 7, "label"},
        {" -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha384 -pkeyopt rsa_mgf1_md:sha384", 2, 2, ""},
    };
    lvtest::RecordingLog log;
    CngKeyHandle key(kSoftware, L"decrypter", log);
    ASSERT_TRUE(key.get()) << log.all();
    for (const auto& c : cases) {
        ASSERT_TRUE(sh(enc + c.opts)) << c.opts;
        const std::string in = dir.read("enc");
        DataBuffer out;
        EXPECT_TRUE(cngDecrypt(key.get(), reinterpret_cast<const unsigned char*>(in.data()), unsigned(in.size()),
                               reinterpret_cast<const unsigned char*>(c.label), unsigned(strlen(c.label)), c.hashId,
                               c.padding, out, log))
            << c.opts << log.all();
        EXPECT_EQ(str(out), secret) << c.opts;
    }
    // The wrong OAEP hash, a wrong label and a damaged block are refused
    // by the provider, and nothing comes out.
    ASSERT_TRUE(sh(enc + cases[4].opts));
    // cases[4] is the row with SHA-256 and a label. Against it, the first refused row changes both
    // hash and label, the second only the label, and the third keeps both right but damages the
    // data. Reordering cases would change what is tested here.
    const std::string labelled = dir.read("enc");
    const struct {
        int hashId;
        const char* label;
        bool damage;
    } refused[] = {{1, "", false}, {7, "other", false}, {7, "label", true}};
    for (const auto& r : refused) {
        // A fresh copy for each row, so the damage done in one does not carry over to another.
        std::string in = labelled;
        // Flips one bit in the middle byte and leaves the length alone, so the refusal comes from
        // the content and not from a size check.
        if (r.damage) in[in.size() / 2] ^= 1;
        lvtest::RecordingLog bad;
        DataBuffer out;
        EXPECT_FALSE(cngDecrypt(key.get(), reinterpret_cast<const unsigned char*>(in.data()), unsigned(in.size()),
                                reinterpret_cast<const unsigned char*>(r.label), unsigned(strlen(r.label)), r.hashId, 2,
                                out, bad));
        EXPECT_TRUE(bad.hasError("msCngDecryptWithCert.NCryptDecrypt failed (2).")) << bad.all();
        EXPECT_EQ(out.getSize(), 0u);
    }
}

TEST_F(NcryptDoubleTest, CardPinIsSentWhenItChanges) {
    const std::string rsa = makeKey("rsa.der", "rsa");
    ASSERT_FALSE(rsa.empty());
    // From here on the key signs only after the PIN 2468 has been accepted.
    ASSERT_TRUE(seed(kSoftware, "card", 0, rsa) && guardWithPin(kSoftware, "card", "2468"));
    ASSERT_TRUE(sh("openssl pkey -inform DER -in " + dir.file("rsa.der") + " -pubout -out " + dir.file("rsa.pub")));
    const std::string data = "signed on the card";
    ASSERT_TRUE(dir.write("data", data));
    lvtest::RecordingLog log;
    DataBuffer digest;
    // Hash id 7 is SHA-256. The signing call below names the same id, and openssl verifies with
    // -sha256 at the end; all three have to agree.
    ASSERT_TRUE(
        cngHashBytes(7, reinterpret_cast<const unsigned char*>(data.data()), unsigned(data.size()), digest, log));
    CngKeyHandle key(kSoftware, L"card", log);
    ASSERT_TRUE(key.get()) << log.all();
    // Yields true only if the signature was made and also stored in the file sig, which openssl
    // reads later. A refused signature leaves that file untouched.
    auto sign = [&](LogBase& l) {
        DataBuffer sig;
        const bool ok = cngSignHash(key.get(), true, false, 7, 2048, digest.getData2(), digest.getSize(), sig, l);
        return ok && dir.write("sig", str(sig));
    };
    // Without the PIN the card refuses.
    lvtest::RecordingLog before;
    EXPECT_FALSE(sign(before));
    EXPECT_NE(before.all().find("secStatus=0x8010006f"), std::string::npos) << before.all();

    const CngPinStepTexts texts = {"setSmartCardPin4", "setting smart card pin... (4)",
                                   "msCngSign.NCryptSetProperty failed.", "Failed to set the smartcard PIN. (1)",
                                   "Incorrect Smartcard PIN"};
    // One memory serves all the steps below, so their order matters: what an earlier step
    // remembered decides whether the next one sends its PIN.
    CngLastPin last;
    Text wrong("1357"), right("2468");
    // A refused PIN stops the operation only with noDialog; otherwise it is
    // remembered so that the card is not asked again.
    lvtest::RecordingLog refused;
    // The checks use the difference from this count, so attempts made earlier do not disturb them.
    const int start = pinAttempts();
    EXPECT_FALSE(cngPinStep(last, key.get(), CngCardPin{wrong, true}, false, texts, refused));
    EXPECT_TRUE(refused.hasError("Failed to set the smartcard PIN. (1)")) << refused.all();
    EXPECT_FALSE(last.matches(wrong));
    // The refusal under noDialog was not remembered, so the same wrong PIN is sent a second time.
    // This time it is remembered, and the call after it sends nothing, which leaves the count at
    // 2.
    EXPECT_TRUE(cngPinStep(last, key.get(), CngCardPin{wrong, false}, false, texts, refused));
    EXPECT_TRUE(last.matches(wrong));
    EXPECT_TRUE(cngPinStep(last, key.get(), CngCardPin{wrong, false}, false, texts, refused));
    EXPECT_EQ(pinAttempts() - start, 2);

    // The right PIN differs from the remembered wrong one and is sent as attempt 3. Repeating it
    // straight away finds it remembered, so the count stays at 3.
    EXPECT_TRUE(cngPinStep(last, key.get(), CngCardPin{right, true}, false, texts, log)) << log.all();
    EXPECT_TRUE(cngPinStep(last, key.get(), CngCardPin{right, true}, false, texts, log));
    EXPECT_EQ(pinAttempts() - start, 3);
    // "AlwaysSetCardPin": the same PIN goes to the card again.
    EXPECT_TRUE(cngPinStep(last, key.get(), CngCardPin{right, true}, true, texts, log));
    EXPECT_EQ(pinAttempts() - start, 4);
    // An empty PIN sends nothing.
    XString none;
    EXPECT_TRUE(cngPinStep(last, key.get(), CngCardPin{none, true}, true, texts, log));
    EXPECT_EQ(pinAttempts() - start, 4);

    // The same key handle that was refused at the start now signs, because the PIN steps were made
    // on it.
    ASSERT_TRUE(sign(log)) << log.all();
    EXPECT_TRUE(sh("openssl dgst -sha256 -verify " + dir.file("rsa.pub") + " -signature " + dir.file("sig") + " " +
                   dir.file("data")));
    // Neither the accepted nor the refused PIN may show up in a log, including the logs of the
    // failed calls.
    for (const lvtest::RecordingLog* l : {&log, &refused, &before}) {
        EXPECT_EQ(l->all().find("2468"), std::string::npos);
        EXPECT_EQ(l->all().find("1357"), std::string::npos);
    }
}

// A certificate whose key is in a legacy container (wine keeps no CNG key
// for a certificate: CryptAcquireCertificatePrivateKey answers
// CRYPT_E_NO_KEY_PROPERTY for one, measured).
class LegacyCertKeyTest : public LegacyKeyCertTest {
protected:
    // The raw digest, not hex: 20 bytes for sha1 and 32 for sha256, the lengths the tests pass
    // along with it.
    std::string digest(const char* md) {
        return toolOutput("openssl dgst -" + std::string(md) + " -binary " + dir.file("plain.txt"));
    }
    // openssl hashes plain.txt itself, so this holds only for a signature over the SHA-1 digest of
    // that file. A failed write also counts as not verified.
    bool verifies(const DataBuffer& sig) {
        return dir.write("sig", str(sig)) && sh("openssl dgst -sha1 -verify " + dir.file("rcpt.pub") + " -signature " +
                                                dir.file("sig") + " " + dir.file("plain.txt"));
    }
};

TEST_F(LegacyCertKeyTest, SignsThroughCryptoApiAndRefusesCngOnlyWork) {
    Text pin("2468");
    const std::string sha1 = digest("sha1");
    DataBuffer sig;
    ASSERT_TRUE(msCngSignWithMsCert(*recipient, MsCardPin{pin, false}, true, false, 1, 2048,
                                    reinterpret_cast<const unsigned char*>(sha1.data()), 20, sig, log))
        << log.all();
    EXPECT_TRUE(verifies(sig));

    // A provider known to lack SHA-2 is not asked: the key must move.
    recipient->switchProvider("Microsoft Enhanced Cryptographic Provider v1.0", PROV_RSA_FULL);
    // The digest also serves as the input for the decryption calls below. Its content does not
    // matter there, since they are refused for want of a CNG key.
    const std::string sha256 = digest("sha256");
    lvtest::RecordingLog refused;
    EXPECT_FALSE(msCngSignWithMsCert(*recipient, MsCardPin{pin, false}, true, false, 7, 2048,
                                     reinterpret_cast<const unsigned char*>(sha256.data()), 32, sig, refused));
    EXPECT_TRUE(refused.hasError("The Microsoft CSP does not support SHA256, SHA384, or SHA512.")) << refused.all();

    // Decryption and the PIN check need a CNG key.
    lvtest::RecordingLog noCng;
    DataBuffer out;
    EXPECT_FALSE(msCngDecryptWithMsCert(recipient.get(), reinterpret_cast<const unsigned char*>(sha256.data()), 32,
                                        nullptr, 0, 1, 1, MsCardPin{pin, false}, out, noCng));
    EXPECT_TRUE(noCng.hasError("No MS CNG available (2)...")) << noCng.all();
    // -1 means the PIN could not be checked at all, and the null certificate further down gets the
    // same answer.
    EXPECT_EQ(msCngCheckSmartCardPin(recipient.get(), pin, noCng), -1);
    EXPECT_TRUE(noCng.hasError("MS cert has no NCryptKeyHandle.")) << noCng.all();
    lvtest::RecordingLog quiet;
    // This call gives the test no result to look at, so the log is the evidence: a key that is not
    // a CNG key must be passed over without an error.
    msCngSetSmartCardPinIfPossible(recipient.get(), pin, quiet);
    EXPECT_EQ(quiet.all().find("error"), std::string::npos) << quiet.all();

    lvtest::RecordingLog none;
    EXPECT_FALSE(msCngDecryptWithMsCert(nullptr, reinterpret_cast<const unsigned char*>(sha256.data()), 32, nullptr, 0,
                                        1, 1, MsCardPin{pin, false}, out, none));
    EXPECT_TRUE(none.hasError("MsCertificate is null.")) << none.all();
    EXPECT_EQ(msCngCheckSmartCardPin(nullptr, pin, none), -1);
    for (const lvtest::RecordingLog* l : {&log, &refused, &noCng, &none})
        EXPECT_EQ(l->all().find("2468"), std::string::npos);
}

// wine's providers take no PP_SIGNATURE_PIN: a card PIN they refuse lets
// the signature go on, or stops it with noDialog, and is not offered
// again once remembered.
TEST_F(LegacyCertKeyTest, CardPinGoesToTheProviderWhenItChanges) {
    const std::string sha1 = digest("sha1");
    const unsigned char* hash = reinterpret_cast<const unsigned char*>(sha1.data());
    Text pin("2468"), other("1357");
    // The second member is noDialog. The same other PIN appears with and without it, so only that
    // flag separates the calls that stop from the one that signs.
    const CngCardPin prompting{pin, false}, otherNoDialog{other, true}, otherPrompting{other, false};
    DataBuffer sig;
    // One log for each call, so an expected message cannot come from an earlier one. The number in
    // the message tells the routes apart: 3 for msPadAndSignHashV2, 4 for msCalcSslCertVerify and
    // 2 for msPadAndSignHash.
    lvtest::RecordingLog first, again, stopped, tls, v1;
    // Success and a logged error together are intended here: the provider refuses the PIN, yet
    // without noDialog the signature is still made and the PIN is remembered.
    ASSERT_TRUE(msPadAndSignHashV2(*recipient, 1, hash, 20, &prompting, sig, first)) << first.all();
    EXPECT_TRUE(first.hasError("Failed to set the smartcard PIN. (3)")) << first.all();
    EXPECT_TRUE(verifies(sig));

    // The memory outlasts the call: with the same certificate object and PIN, the log shows no
    // sign of the PIN step.
    ASSERT_TRUE(msPadAndSignHashV2(*recipient, 1, hash, 20, &prompting, sig, again)) << again.all();
    EXPECT_EQ(again.all().find("setSmartCardPin"), std::string::npos) << again.all();

    EXPECT_FALSE(msPadAndSignHashV2(*recipient, 1, hash, 20, &otherNoDialog, sig, stopped));
    EXPECT_TRUE(stopped.hasError("Failed to set the smartcard PIN. (3)")) << stopped.all();
    // The PIN just refused under noDialog was not remembered, so this route offers it again and is
    // stopped in the same way.
    EXPECT_FALSE(msCalcSslCertVerify(*recipient, hash, 20, 1, &otherNoDialog, sig, tls));
    EXPECT_TRUE(tls.hasError("Failed to set the smartcard PIN. (4)")) << tls.all();

    // Still not remembered, the other PIN is offered and refused once more, but without noDialog
    // the signature goes on. Verifying sig afterwards shows that it was filled anew after the two
    // stopped calls.
    ASSERT_TRUE(msPadAndSignHash(*recipient, 1, hash, 20, false, &otherPrompting, sig, v1)) << v1.all();
    EXPECT_TRUE(v1.hasError("Failed to set the smartcard PIN. (2)")) << v1.all();
    EXPECT_TRUE(verifies(sig));
    for (const lvtest::RecordingLog* l : {&first, &again, &stopped, &tls, &v1}) {
        EXPECT_EQ(l->all().find("2468"), std::string::npos);
        EXPECT_EQ(l->all().find("1357"), std::string::npos);
    }
}

}  // namespace

#endif
