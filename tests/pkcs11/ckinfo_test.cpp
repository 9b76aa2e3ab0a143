// The module information block, read at this platform's structure
// offsets, and refused when cut short.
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

const unsigned char* bytesOf(const p11::CK_INFO& info) { return reinterpret_cast<const unsigned char*>(&info); }

}  // namespace

// A major version byte of 0 and a description filling its whole field are
// where a scan for zero bytes goes wrong.
TEST(Pkcs11CkInfo, ReadsEveryFieldAtItsOffset) {
    struct Case {
        p11::CK_VERSION cryptoki;
        const char* manufacturer;
        const char* description;
        p11::CK_VERSION library;
        p11::CK_FLAGS flags;
    };
    const Case cases[] = {
        {{3, 0}, "OpenSC Project", "OpenSC smartcard framework", {0, 23}, 0},
        {{2, 40}, "SoftHSM", "Implementation of PKCS11", {2, 6}, 0},
        {{2, 20}, "M", "A description of thirty-two byte", {0, 0}, ~p11::CK_FLAGS(0)},
        {{0, 0}, "", "", {255, 255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        p11::CK_INFO info;
        memset(&info, 0xA5, sizeof info);  // padding bytes are not read
        info.cryptokiVersion = c.cryptoki;
        blankPadded(info.manufacturerID, sizeof info.manufacturerID, c.manufacturer);
        info.flags = c.flags;
        blankPadded(info.libraryDescription, sizeof info.libraryDescription, c.description);
        info.libraryVersion = c.library;
        Pkcs11CkInfo parsed;
        LogNull quiet;
        ASSERT_TRUE(parsed.loadCkInfo(bytesOf(info), sizeof info, quiet));
        EXPECT_EQ(parsed.m_cryptokiMajor, c.cryptoki.major);
        EXPECT_EQ(parsed.m_cryptokiMinor, c.cryptoki.minor);
        EXPECT_STREQ(parsed.m_manufacturerId.getString(), c.manufacturer);
        EXPECT_STREQ(parsed.m_libraryDescription.getString(), c.description);
        EXPECT_EQ(parsed.m_libraryMajor, c.library.major);
        EXPECT_EQ(parsed.m_libraryMinor, c.library.minor);
    }
}

TEST(Pkcs11CkInfo, RefusesBlocksCutShort) {
    p11::CK_INFO info;
    memset(&info, ' ', sizeof info);
    LogNull quiet;
    Pkcs11CkInfo parsed;
    EXPECT_FALSE(parsed.loadCkInfo(nullptr, sizeof info, quiet));
    for (size_t n : {size_t(0), size_t(2), size_t(40), sizeof info - 1}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(parsed.loadCkInfo(bytesOf(info), static_cast<uint32_t>(n), quiet));
    }
    EXPECT_TRUE(parsed.loadCkInfo(bytesOf(info), sizeof info, quiet));
}

TEST(Pkcs11Names, ReturnValuesAndMechanismsByStandardName) {
    EXPECT_STREQ(p11::returnValueName(0x101), "CKR_USER_NOT_LOGGED_IN");
    EXPECT_STREQ(p11::returnValueName(0x0A0), "CKR_PIN_INCORRECT");
    EXPECT_STREQ(p11::returnValueName(0x202), "CKR_OPERATION_CANCEL_FAILED");
    EXPECT_EQ(p11::returnValueName(0x80000001), nullptr);
}
