// Argon2 against the test vectors of RFC 9106 section 5; PuTTY's version 3
// key files, which derive their keys with it, are checked with puttygen in
// the key tests.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "crypto/Argon2.h"
#include "core/LogBase.h"

namespace {

std::string hex(const DataBuffer& d) { return toHex(std::string((const char*)d.getData2(), d.getSize())); }

TEST(Argon2, Rfc9106Vectors) {
    // These are the inputs the RFC shares among its three variants: 32 password bytes of 1, 16
    // salt bytes of 2, 8 secret bytes of 3 and 12 bytes of associated data of 4. The literal
    // lengths in the call below must match these sizes.
    const std::string password(32, '\x01'), salt(16, '\x02'), secret(8, '\x03'), ad(12, '\x04');
    const struct {
        _lvArgon2::Type type;
        const char* tag;
    } cases[] = {
        {_lvArgon2::kArgon2d, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb"},
        {_lvArgon2::kArgon2i, "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8"},
        {_lvArgon2::kArgon2id, "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"},
    };
    for (const auto& c : cases) {
        _lvArgon2::Params p;
        p.type = c.type;
        p.passes = 3;
        p.memoryKiB = 32;
        p.lanes = 4;
        p.tagLen = 32;
        DataBuffer out;
        LogNull log;
        ASSERT_TRUE(
            _lvArgon2::hash(p, password.data(), 32, salt.data(), 16, secret.data(), 8, ad.data(), 12, out, log));
        EXPECT_EQ(hex(out), c.tag) << c.type;
    }
}

TEST(Argon2, RefusesParametersOutOfRange) {
    const std::string salt(16, 's');
    _lvArgon2::Params ok;
    // A refusal means both a false result and an empty output. The parameters are taken by value,
    // so the defaults in ok stay unchanged from one check to the next.
    const auto refused = [&](_lvArgon2::Params p, uint32_t saltLen) {
        DataBuffer out;
        LogNull log;
        return !_lvArgon2::hash(p, "pw", 2, salt.data(), saltLen, nullptr, 0, nullptr, 0, out, log) &&
               out.getSize() == 0;
    };
    _lvArgon2::Params p = ok;
    p.passes = 0;
    EXPECT_TRUE(refused(p, 16));
    // Starting again from the defaults keeps each case down to the one limit it is about.
    p = ok;
    // Argon2 needs at least 8 KiB for each lane, so two lanes need 16 and 15 is just too little.
    p.lanes = 2;
    p.memoryKiB = 15;
    EXPECT_TRUE(refused(p, 16));
    p = ok;
    // The shortest tag Argon2 allows is 4 bytes.
    p.tagLen = 3;
    EXPECT_TRUE(refused(p, 16));
    // The two sides of the salt limit: 7 bytes are refused and 8 accepted. The accepted call also
    // shows that the defaults themselves are valid, so the refusals above come from the changed
    // fields.
    EXPECT_TRUE(refused(ok, 7));
    EXPECT_FALSE(refused(ok, 8));
}

}  // namespace
