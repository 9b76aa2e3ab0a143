// The exported C functions of the token component with null arguments.
#include <gtest/gtest.h>

#include "lumvek/C_LvPkcs11U.h"

TEST(Pkcs11CApi, NullHandlesAndObjectsAreRefused) {
    EXPECT_EQ(LvPkcs11U_getNumCertsW(nullptr), -1);
    EXPECT_FALSE(LvPkcs11U_InitializeW(nullptr));
    LvPkcs11U* h = LvPkcs11U_CreateW();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LvPkcs11U_getNumCertsW(h), 0);
    EXPECT_FALSE(LvPkcs11U_GetCertW(h, 0, nullptr));
    EXPECT_FALSE(LvPkcs11U_DiscoverW(h, true, nullptr));
    // Without a module path nothing is loaded.
    EXPECT_FALSE(LvPkcs11U_InitializeW(h));
    LvPkcs11U_DisposeW(h);
}
