// The crypto component's stream members through the C interface: a stream
// fed from another thread is encrypted into a file that `openssl enc -d`
// reads, and what `openssl enc` makes is decrypted back the same way.
#include <gtest/gtest.h>

#include <string>

#include "lumvek/C_LvStreamU.h"
#include "lumvek/C_LvZorar2U.h"
#include "../support/FedStream.h"
#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"

using lvtest::FedStream;
using lvtest::U16;
using lvtest::utf8;

namespace {

// Passes data through the stream encrypt and decrypt calls and checks each direction against the
// openssl command line. The fixture holds one crypto handle per test; configure loads a cipher
// into it, and run feeds bytes in through a FedStream while the result goes to a sink file. The
// files in the fixture's directory are the meeting point: openssl reads what the component wrote,
// or the other way round. The last test covers the chunk flags and the refusal of a used or null
// stream.
const char kKey[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const char kIv[] = "f0e0d0c0b0a090807060504030201000";

struct Cipher {
    const char* mode;
    int keyBits;
    const char* openssl;
};

// CBC pads its last block, while CTR and CFB give as many bytes as they take, so both kinds of
// ending are covered, each with another key size.
const Cipher kCiphers[] = {{"cbc", 256, "aes-256-cbc"}, {"ctr", 128, "aes-128-ctr"}, {"cfb", 192, "aes-192-cfb"}};

// Sizes: nothing, a whole number of blocks (the padding block must come
// from the last, empty read) and many chunks ending mid-block.
const size_t kSizes[] = {0, 65536, 300001};

// A fixed seed and unsigned arithmetic that wraps at 32 bits give the same bytes on each run. The
// top byte of x is used; the first is 70, from x = 1178692198.
std::string sample(size_t n) {
    std::string s(n, '\0');
    uint32_t x = 99;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

class Zorar2Stream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        z = LvZorar2U_CreateW();
        ASSERT_TRUE(z);
    }
    void TearDown() override { LvZorar2U_DisposeW(z); }

    void configure(const Cipher& c) {
        LvZorar2U_putCryptAlgorithmW(z, U16("aes"));
        LvZorar2U_putCipherModeW(z, U16(c.mode));
        LvZorar2U_putKeyLengthW(z, c.keyBits);
        // One hex digit holds four bits, so a 192-bit key is the first 48 digits of kKey. The
        // loops reuse one handle, so each case must set all of this again.
        LvZorar2U_SetEncodedKeyW(z, U16(std::string(kKey, c.keyBits / 4)), U16("hex"));
        LvZorar2U_SetEncodedIVW(z, U16(kIv), U16("hex"));
    }

    std::string openssl(const Cipher& c, bool decrypt, const std::string& in, const std::string& out) {
        const std::string cmd = std::string("openssl enc ") + (decrypt ? "-d " : "-e ") + "-" + c.openssl + " -K " +
                                std::string(kKey, c.keyBits / 4) + " -iv " + kIv + " -in " + in + " -out " + out +
                                " 2>&1 && echo ok";
        // A result of exactly "ok\n" means that openssl succeeded and printed nothing else;
        // otherwise the string holds its message for the failure report.
        return toolOutput(cmd);
    }

    bool run(bool encrypt, const std::string& bytes, const std::string& sinkName) {
        // No stale file from an earlier case: a sink that receives nothing
        // is never opened.
        EXPECT_TRUE(dir.write(sinkName, ""));
        FedStream fed(bytes);
        EXPECT_TRUE(fed.ok());
        LvStreamU_putSinkFileW(fed.get(), U16(dir.file(sinkName)));
        fed.start();
        const bool ok = encrypt ? LvZorar2U_EncryptStreamW(z, fed.get()) : LvZorar2U_DecryptStreamW(z, fed.get());
        // Copied into the fixture, so a test can print it after run has returned.
        error = utf8(LvZorar2U_lastErrorTextW(z));
        return ok;
    }

    TempDir dir;
    LvZorar2U* z = nullptr;
    std::string error;
};

}  // namespace

TEST_F(Zorar2Stream, OpensslDecryptsWhatItEncrypts) {
    for (const Cipher& c : kCiphers) {
        for (size_t n : kSizes) {
            SCOPED_TRACE(std::string(c.openssl) + " " + std::to_string(n));
            configure(c);
            const std::string data = sample(n);
            ASSERT_TRUE(run(true, data, "enc")) << error;
            ASSERT_EQ(openssl(c, true, dir.file("enc"), dir.file("back")), "ok\n");
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 300001 binary
            // bytes.
            EXPECT_TRUE(dir.read("back") == data);
        }
    }
}

TEST_F(Zorar2Stream, DecryptsWhatOpensslEncrypts) {
    for (const Cipher& c : kCiphers) {
        for (size_t n : kSizes) {
            SCOPED_TRACE(std::string(c.openssl) + " " + std::to_string(n));
            configure(c);
            const std::string data = sample(n);
            ASSERT_TRUE(dir.write("plain", data));
            ASSERT_EQ(openssl(c, false, dir.file("plain"), dir.file("enc")), "ok\n");
            ASSERT_TRUE(run(false, dir.read("enc"), "back")) << error;
            EXPECT_TRUE(dir.read("back") == data);
        }
    }
}

TEST_F(Zorar2Stream, ChunkFlagsAreRestoredAndAStreamIsDrivenOnce) {
    configure(kCiphers[0]);
    // Both flags are set to the opposite of their usual value for a middle or first piece, yet the
    // stream call must still produce a whole message and then give the same values back.
    LvZorar2U_putFirstChunkW(z, false);
    LvZorar2U_putLastChunkW(z, true);
    FedStream fed("once");
    ASSERT_TRUE(fed.ok());
    LvStreamU_putSinkFileW(fed.get(), U16(dir.file("once")));
    fed.start();
    ASSERT_TRUE(LvZorar2U_EncryptStreamW(z, fed.get())) << utf8(LvZorar2U_lastErrorTextW(z));
    // The four bytes of "once" are padded to one 16-byte block.
    EXPECT_EQ(dir.read("once").size(), 16u);
    EXPECT_FALSE(LvZorar2U_getFirstChunkW(z));
    EXPECT_TRUE(LvZorar2U_getLastChunkW(z));
    // The stream has already been run to its end, so a second call must refuse it, even in the
    // other direction.
    EXPECT_FALSE(LvZorar2U_DecryptStreamW(z, fed.get()));
    EXPECT_NE(utf8(LvZorar2U_lastErrorTextW(z)).find("Stream already running."), std::string::npos);
    EXPECT_FALSE(LvZorar2U_EncryptStreamW(z, nullptr));
}
