// The PFX and PEM components through their C++ wrappers and C functions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Pkcs12TestUtil.h"
#include "core/XString.h"
#include "lumvek/C_LvPemU.h"
#include "lumvek/C_LvPfxU.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvPemU.h"
#include "lumvek/LvPfxU.h"
#include "lumvek/LvPrivateKeyU.h"
#include "lumvek/LvString.h"
#include "pkcs/ClsPfx.h"
#include "core/LogBase.h"

using namespace p12test;

namespace {

// Loads, edits and rewrites key containers through the C++ wrappers, the C functions and, for the
// password slot, the class beneath them, with openssl making the PFX inputs and reading one of the
// outputs. The wrappers exchange zero-terminated UTF-16, so U16 converts an argument on the way in
// and utf8 a result on the way out. A U16 owns its units: the pointer it converts to is good while
// the object lives, which for a temporary is until the end of the full expression. Each interface
// has its own release: unique_ptr for wrappers, the Dispose functions for handles and deleteSelf
// for the inner class.
class U16 {
public:
    explicit U16(const std::string& utf8) {
        XString x;
        x.setFromUtf8(utf8.c_str());
        // The pointer belongs to the local x, so the units are copied out before the constructor
        // returns. The loop stops at the terminator, which is then added separately.
        const uint16_t* p = x.getUtf16i_xe();
        while (*p) m_units.push_back(*p++);
        m_units.push_back(0);
    }
    operator const uint16_t*() const { return m_units.data(); }

private:
    std::vector<uint16_t> m_units;
};

// A null result becomes "", so a failed getter shows up as a failed comparison and not as a crash.
std::string utf8(const uint16_t* p) {
    if (!p) return "";
    XString x;
    x.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(p));
    return x.getUtf8();
}

}  // namespace

TEST(PfxComponent, LoadAttributesAndWrite) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + pki.file("leaf.pem") + " -inkey " + pki.file("leaf.key") +
                   " -certfile " + pki.file("ca.pem") + " -name Wrapped -passout pass:Sekr1t -out " +
                   pki.file("c.p12")));
    std::unique_ptr<LvPfxU> pfx(LvPfxU::createNew());
    // Nothing is loaded yet, so this is the default algorithm. After the load below the same
    // getter reports what the file uses.
    EXPECT_EQ(utf8(pfx->algorithmId()), "pbeWithSHAAnd3_KeyTripleDES_CBC");
    pfx->put_VerboseLogging(true);
    // The wrong password begins with the right one, so a single search of the error text finds
    // either of them. Verbose logging is switched on first, when the log has most to say.
    EXPECT_FALSE(pfx->LoadPfxFile(U16(pki.file("c.p12")), U16("Sekr1tX")));
    EXPECT_EQ(utf8(pfx->lastErrorText()).find("Sekr1t"), std::string::npos);
    ASSERT_TRUE(pfx->LoadPfxFile(U16(pki.file("c.p12")), U16("Sekr1t")));
    EXPECT_EQ(utf8(pfx->lastErrorText()).find("Sekr1t"), std::string::npos);
    EXPECT_EQ(pfx->get_NumCerts(), 2);
    EXPECT_EQ(pfx->get_NumPrivateKeys(), 1);
    // openssl's default shrouding is PBES2 with AES-256 and HMAC-SHA256.
    EXPECT_EQ(utf8(pfx->algorithmId()), "pbes2");
    EXPECT_EQ(utf8(pfx->pbes2CryptAlg()), "aes256-cbc");
    EXPECT_EQ(utf8(pfx->pbes2HmacAlg()), "hmacWithSha256");
    EXPECT_EQ(utf8(pfx->getSafeBagAttr(true, 0, U16("keyName"))), "Wrapped");
    EXPECT_TRUE(pfx->SetSafeBagAttr(true, 0, U16("friendlyName"), U16("Renamed"), U16("")));
    // There is one key, so index 5 must be refused and not create an entry.
    EXPECT_FALSE(pfx->SetSafeBagAttr(true, 5, U16("friendlyName"), U16("x"), U16("")));
    std::unique_ptr<LvPrivateKeyU> key(pfx->GetPrivateKey(0));
    ASSERT_TRUE(key);
    EXPECT_EQ(utf8(key->keyType()), "RSA");
    EXPECT_EQ(pfx->GetPrivateKey(1), nullptr);

    LvByteData der;
    // Writes under a new password. openssl then has to open the result with it and find the
    // changed name and the file's original encryption scheme.
    ASSERT_TRUE(pfx->ToBinary(U16("other"), der));
    ASSERT_TRUE(pki.dir().write("d.p12", std::string(reinterpret_cast<const char*>(der.getData()), der.getSize())));
    const std::string info =
        toolOutput("openssl pkcs12 -in " + pki.file("d.p12") + " -passin pass:other -info -nodes 2>&1");
    EXPECT_NE(info.find("friendlyName: Renamed"), std::string::npos) << info;
    EXPECT_NE(info.find("PBES2, PBKDF2, AES-256-CBC"), std::string::npos) << info;
    const std::string pem = utf8(pfx->toPemEx(true, false, false, true, U16("aes256"), U16("pw")));
    EXPECT_NE(pem.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);
    // The first and the last match coincide when the header occurs no more than once, although two
    // certificates were loaded.
    EXPECT_EQ(pem.find("BEGIN CERTIFICATE"), pem.rfind("BEGIN CERTIFICATE"));

    // The C interface over the same component.
    LvPfxU* h = LvPfxU_CreateW();
    ASSERT_NE(h, nullptr);
    LvByteData bytes;
    bytes.append(der);
    EXPECT_FALSE(LvPfxU_LoadPfxBytesW(h, &bytes, U16("wrong")));
    EXPECT_TRUE(LvPfxU_LoadPfxBytesW(h, &bytes, U16("other")));
    EXPECT_EQ(LvPfxU_getNumCertsW(h), 2);
    // A null handle gives -1, which a caller can tell from an empty container's 0.
    EXPECT_EQ(LvPfxU_getNumCertsW(nullptr), -1);
    LvPfxU_DisposeW(h);
}

TEST(PfxComponent, PasswordSlotHoldsThePasswordThatOpenedTheContent) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    ASSERT_TRUE(sh("openssl pkcs12 -export -in " + pki.file("leaf.pem") + " -inkey " + pki.file("leaf.key") +
                   " -passout pass:Op3n-S3same -out " + pki.file("slot.p12")));
    const std::string path = pki.file("slot.p12");
    ClsPfx* pfx = ClsPfx::createNewCls();
    ASSERT_NE(pfx, nullptr);
    LogNull log;
    // Asking must succeed even before anything is loaded; the answer is then an empty string and
    // not an error.
    const auto slot = [&]() {
        XString out;
        EXPECT_TRUE(pfx->getPassword(out, log));
        return std::string(out.getUtf8());
    };
    const auto load = [&](const char* password) {
        XString p, x;
        p.setFromUtf8(path.c_str());
        x.setFromUtf8(password);
        return pfx->LoadPfxFile(p, x);
    };
    EXPECT_EQ(slot(), "");
    ASSERT_TRUE(load("Op3n-S3same"));
    EXPECT_EQ(slot(), "Op3n-S3same");
    // What the slot gives opens the file again, as a vault would use it.
    ClsPfx* again = ClsPfx::createNewCls();
    ASSERT_NE(again, nullptr);
    XString p, x;
    p.setFromUtf8(path.c_str());
    x.setFromUtf8(slot().c_str());
    EXPECT_TRUE(again->LoadPfxFile(p, x));
    again->deleteSelf();
    // A password that did not open the file is not kept, nor the old one.
    EXPECT_FALSE(load("wrong"));
    EXPECT_EQ(slot(), "");
    pfx->deleteSelf();
}

TEST(PemComponent, LoadAndConvert) {
    Pki& pki = Pki::get();
    ASSERT_TRUE(pki.ok());
    std::unique_ptr<LvPemU> pem(LvPemU::createNew());
    const std::string text = pki.dir().read("ec.key") + pki.dir().read("ec.pem");
    ASSERT_TRUE(pem->LoadPem(U16(text), U16("")));
    EXPECT_EQ(pem->get_NumPrivateKeys(), 1);
    EXPECT_EQ(pem->get_NumCerts(), 1);
    // Surrounding blanks and upper case are accepted on input, and the getter returns the
    // normalised "pkcs1".
    pem->put_PrivateKeyFormat(U16("  PKCS1 "));
    EXPECT_EQ(utf8(pem->privateKeyFormat()), "pkcs1");
    // For an EC key this format means the traditional EC header, not an RSA one.
    EXPECT_NE(utf8(pem->toPem()).find("BEGIN EC PRIVATE KEY"), std::string::npos);
    const std::string spki = utf8(pem->getEncodedItem(U16("cert"), U16(""), U16("base64"), 0));
    EXPECT_FALSE(spki.empty());
    std::unique_ptr<LvPfxU> pfx(pem->ToPfx());
    ASSERT_TRUE(pfx);
    EXPECT_EQ(pfx->get_NumPrivateKeys(), 1);

    LvPemU* h = LvPemU_CreateW();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(LvPemU_LoadPemW(h, U16(text), U16("")));
    EXPECT_EQ(LvPemU_getNumCertsW(h), 1);
    EXPECT_EQ(LvPemU_getNumCertsW(nullptr), -1);
    LvPemU_DisposeW(h);
}
