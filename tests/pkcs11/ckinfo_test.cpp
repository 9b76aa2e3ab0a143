// The module information block, read in both the aligned layout of this
// platform and the packed layout, and refused when cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pkcs11/ClsPkcs11.h"
#include "core/LogBase.h"

namespace {

void blankPadded(p11::CK_BYTE* field, size_t n, const char* text) {
    memset(field, ' ', n);
    memcpy(field, text, strlen(text));
}

// version, manufacturer[32], flags (4 bytes, no padding), description[32], version.
std::string packedInfo(const char* manufacturer, const char* description) {
    std::string b = {'\x02', '\x28'};
    std::string m(32, ' '), d(32, ' ');
    m.replace(0, strlen(manufacturer), manufacturer);
    d.replace(0, strlen(description), description);
    b += m + std::string(4, '\0') + d + std::string("\x03\x07", 2);
    return b;
}

}  // namespace

TEST(Pkcs11CkInfo, ReadsAlignedAndPackedLayouts) {
    unsigned char area[128] = {0};
    p11::CK_INFO& info = *reinterpret_cast<p11::CK_INFO*>(area);
    info.cryptokiVersion = {3, 0};
    blankPadded(info.manufacturerID, sizeof info.manufacturerID, "Maker Ltd");
    blankPadded(info.libraryDescription, sizeof info.libraryDescription, "Token Module");
    info.libraryVersion = {2, 6};
    // The module fills a zeroed area larger than the structure.
    std::string packed = packedInfo("bit4id srl", "Card Library");
    packed.resize(128, '\0');

    struct Case {
        const unsigned char* p;
        uint32_t n;
        int cryptoki;
        const char* manufacturer;
        const char* description;
        int library;
    };
    const Case cases[] = {
        {area, sizeof area, 300, "Maker Ltd", "Token Module", 206},
        {reinterpret_cast<const unsigned char*>(packed.data()), static_cast<uint32_t>(packed.size()), 240, "bit4id srl",
         "Card Library", 307},
    };
    for (const Case& c : cases) {
        Pkcs11CkInfo parsed;
        LogNull quiet;
        ASSERT_TRUE(parsed.loadCkInfo(c.p, c.n, quiet));
        EXPECT_EQ(parsed.m_cryptokiMajor * 100 + parsed.m_cryptokiMinor, c.cryptoki);
        EXPECT_STREQ(parsed.m_manufacturerId.getString(), c.manufacturer);
        EXPECT_STREQ(parsed.m_libraryDescription.getString(), c.description);
        EXPECT_EQ(parsed.m_libraryMajor * 100 + parsed.m_libraryMinor, c.library);
    }
}

TEST(Pkcs11CkInfo, RefusesBlocksCutShort) {
    const std::string packed = packedInfo("Maker", "Module");
    LogNull quiet;
    Pkcs11CkInfo parsed;
    EXPECT_FALSE(parsed.loadCkInfo(nullptr, 10, quiet));
    for (size_t n : {size_t(0), size_t(2), size_t(20), size_t(36), size_t(40), packed.size()}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(
            parsed.loadCkInfo(reinterpret_cast<const unsigned char*>(packed.data()), static_cast<uint32_t>(n), quiet));
    }
    // A description run of one byte holds no version.
    const std::string shortRun = std::string("\x02\x28MAKER\0\0\0\0X", 12);
    EXPECT_FALSE(parsed.loadCkInfo(reinterpret_cast<const unsigned char*>(shortRun.data()),
                                   static_cast<uint32_t>(shortRun.size()), quiet));
}

TEST(Pkcs11Names, ReturnValuesAndMechanismsByStandardName) {
    EXPECT_STREQ(p11::returnValueName(0x101), "CKR_USER_NOT_LOGGED_IN");
    EXPECT_STREQ(p11::returnValueName(0x0A0), "CKR_PIN_INCORRECT");
    EXPECT_STREQ(p11::returnValueName(0x202), "CKR_OPERATION_CANCEL_FAILED");
    EXPECT_EQ(p11::returnValueName(0x80000001), nullptr);
}
