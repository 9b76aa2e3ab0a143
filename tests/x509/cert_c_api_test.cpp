// The certificate component through its exported C functions: null
// handles, the LastMethodSuccess rules, and a wrapper shared by FindIssuer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "X509TestUtil.h"
#include "lumvek/C_LvCertU.h"

using namespace x509test;

namespace {

// ASCII text as NUL-terminated UTF-16.
std::vector<uint16_t> u16(const std::string& s) {
    std::vector<uint16_t> v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

std::string ascii(const uint16_t* p) {
    std::string s;
    while (p && *p) s += static_cast<char>(*p++);
    return s;
}

TEST(CertCApi, NullHandlesNothingLoadedAndSharedIssuer) {
    EXPECT_EQ(LvCertU_getCertVersionW(nullptr), -1);
    EXPECT_EQ(LvCertU_getIntendedKeyUsageW(nullptr), 0);
    EXPECT_EQ(LvCertU_CheckRevokedW(nullptr), -1);
    EXPECT_FALSE(LvCertU_getIsRootW(nullptr));
    EXPECT_EQ(LvCertU_exportCertPemW(nullptr), nullptr);

    LvCertU* c = LvCertU_CreateW();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(LvCertU_exportCertPemW(c), nullptr);
    const uint16_t* cn = LvCertU_subjectCNW(c);
    ASSERT_NE(cn, nullptr);
    EXPECT_EQ(*cn, 0);
    const char junk[] = "not a certificate";
    EXPECT_FALSE(LvCertU_LoadFromBinary2W(c, junk, sizeof junk));
    EXPECT_FALSE(LvCertU_getLastMethodSuccessW(c));

    const std::vector<uint16_t> path = u16(certPath("chain/ok/roots.pem"));
    ASSERT_TRUE(LvCertU_LoadFromFileW(c, path.data()));
    EXPECT_EQ(ascii(LvCertU_subjectCNW(c)), "Root CA");
    SYSTEMTIME st{};
    LvCertU_getValidToW(c, &st);
    EXPECT_GT(st.wYear, 2020);

    // A self-issued certificate is its own issuer: a second wrapper on the
    // same component, each disposed on its own.
    LvCertU* issuer = LvCertU_FindIssuerW(c);
    ASSERT_NE(issuer, nullptr);
    EXPECT_TRUE(LvCertU_getLastMethodSuccessW(c));
    LvCertU_DisposeW(c);
    EXPECT_EQ(ascii(LvCertU_subjectCNW(issuer)), "Root CA");
    LvCertU_DisposeW(issuer);
}

}  // namespace
