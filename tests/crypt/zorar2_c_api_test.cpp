// The crypto component's exported C functions: null guards, the
// LastMethodSuccess rules, the result ring and a task run through them.
#include <gtest/gtest.h>

#include <string>

#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvTaskU.h"
#include "lumvek/C_LvZorar2U.h"
#include "Zorar2Fixture.h"

using namespace zorar2test;

namespace {

// Gives null its own text, so that a failed call cannot pass for a successful one that returned an
// empty string. It copies the characters at once, so callers do not depend on how long the
// returned pointer stays valid.
std::string utf8(const uint16_t* text) {
    if (!text) return "<null>";
    XString x;
    x.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(text));
    return x.getUtf8();
}

TEST(Zorar2CApi, NullHandlesGiveTheDefaults) {
    EXPECT_EQ(LvZorar2U_getKeyLengthW(nullptr), -1);
    EXPECT_EQ(LvZorar2U_getBlockSizeW(nullptr), -1);
    EXPECT_EQ(LvZorar2U_cipherModeW(nullptr), nullptr);
    EXPECT_EQ(LvZorar2U_encryptStringENCW(nullptr, U("x")), nullptr);
    EXPECT_EQ(LvZorar2U_CrcBytesW(nullptr, U("crc32"), nullptr), 0);
    LvZorar2U* z = LvZorar2U_CreateW();
    // Here the handle is valid and the byte arguments are null, a separate guard from the null
    // handles above.
    EXPECT_FALSE(LvZorar2U_EncryptBytesW(z, nullptr, nullptr));
    LvZorar2U_setFnPercentDoneW(z, nullptr);  // no router: nothing happens
    LvZorar2U_DisposeW(z);
    LvZorar2U_DisposeW(nullptr);
}

TEST(Zorar2CApi, ResultsAndLastMethodSuccessFollowTheMemberKinds) {
    LvZorar2U* z = LvZorar2U_CreateW();
    LvZorar2U_putCryptAlgorithmW(z, U("aes"));
    // 64 hex digits are 32 bytes, which is where the key length of 256 bits checked below fits in.
    LvZorar2U_SetEncodedKeyW(z, U(std::string(64, '1')), U("hex"));
    EXPECT_TRUE(LvZorar2U_getLastMethodSuccessW(z));
    LvZorar2U_SetEncodedIVW(z, U(std::string(32, '2')), U("hex"));
    EXPECT_TRUE(LvZorar2U_getLastMethodSuccessW(z));
    // A setter given nothing reports it.
    LvZorar2U_SetEncodedKeyW(z, U(""), U("hex"));
    EXPECT_FALSE(LvZorar2U_getLastMethodSuccessW(z));
    // The refused empty key leaves the length at 256, and the round trip that follows still works.
    EXPECT_EQ(LvZorar2U_getKeyLengthW(z), 256);

    const std::string enc = utf8(LvZorar2U_encryptStringENCW(z, U("hello")));
    // The 5 bytes of text are padded to one 16-byte block, and base64 turns 16 bytes into 24
    // characters.
    EXPECT_EQ(enc.size(), 24u);  // one block in base64
    EXPECT_EQ(utf8(LvZorar2U_decryptStringENCW(z, U(enc))), "hello");
    EXPECT_TRUE(LvZorar2U_getLastMethodSuccessW(z));

    // A question leaves the flag; a CRC leaves it false.
    EXPECT_FALSE(LvZorar2U_VerifyP7MW(z, U("/nonexistent.p7m"), U("/tmp/x")));
    EXPECT_TRUE(LvZorar2U_getLastMethodSuccessW(z));
    LvByteData* bytes = LvByteData_CreateA();
    LvByteData_append2(bytes, "123456789", 9);
    // The CRC comes back as a signed int. 0xCBF43926 has its top bit set and so arrives negative,
    // which the cast undoes.
    EXPECT_EQ(static_cast<uint32_t>(LvZorar2U_CrcBytesW(z, U("crc32"), bytes)), 0xCBF43926u);
    EXPECT_FALSE(LvZorar2U_getLastMethodSuccessW(z));

    // A failing ring form gives null; an empty success gives empty text.
    EXPECT_EQ(LvZorar2U_signStringENCW(z, U("data")), nullptr);
    EXPECT_NE(utf8(LvZorar2U_lastErrorTextW(z)).find("No signing certificate(s) has been set."), std::string::npos);
    // Zero bytes asked for is a success with nothing in it, so utf8 must give "" here and not
    // "<null>".
    EXPECT_EQ(utf8(LvZorar2U_genRandomBytesENCW(z, 0)), "");
    LvByteData_DisposeA(bytes);
    LvZorar2U_DisposeW(z);
}

TEST(Zorar2CApi, AnAsyncFileEncryptionRunsAsATask) {
    TempDir d;
    // 5000 is no multiple of 16 (312 blocks and 8 bytes), so the last block needs padding.
    d.write("in", std::string(5000, 'p'));
    LvZorar2U* z = LvZorar2U_CreateW();
    LvZorar2U_SetEncodedKeyW(z, U(std::string(64, '3')), U("hex"));
    LvZorar2U_SetEncodedIVW(z, U(std::string(32, '4')), U("hex"));
    // This call just prepares the task; the encryption happens in RunSynchronously below. The log
    // at this point names the Async method.
    LvTaskU* task = LvZorar2U_LvEncryptFileAsyncW(z, U(d.file("in")), U(d.file("out")));
    ASSERT_NE(task, nullptr);
    EXPECT_NE(utf8(LvZorar2U_lastErrorTextW(z)).find("LvEncryptFileAsync"), std::string::npos);
    ASSERT_TRUE(LvTaskU_RunSynchronouslyW(task));
    EXPECT_TRUE(LvTaskU_GetResultBoolW(task));
    // The exit status is that of cmp, the last command in the pipe, so 0 means that the decrypted
    // file equals the input. No algorithm was set on the component, so this also pins its default
    // to AES-256 in CBC mode.
    EXPECT_EQ(runTool("openssl enc -d -aes-256-cbc -K " + std::string(64, '3') + " -iv " + std::string(32, '4') +
                      " -in '" + d.file("out") + "' | cmp -s - '" + d.file("in") + "'")
                  .status,
              0);
    // Another wrapper adopts the component that ran the task.
    LvZorar2U* other = LvZorar2U_CreateW();
    EXPECT_TRUE(LvZorar2U_LoadTaskCallerW(other, task));
    // The adopted log names the method that ran, without the Async ending seen on z before the
    // run.
    EXPECT_NE(utf8(LvZorar2U_lastErrorTextW(other)).find("LvEncryptFile"), std::string::npos);
    LvTaskU_DisposeW(task);
    LvZorar2U_DisposeW(other);
    LvZorar2U_DisposeW(z);
}

TEST(Zorar2CApi, AnAsyncCrcRecordsTheCrcAsTheTasksNumber) {
    TempDir d;
    d.write("in", "123456789");  // the CRC-32 check value's input
    LvZorar2U* z = LvZorar2U_CreateW();
    LvTaskU* task = LvZorar2U_CrcFileAsyncW(z, U("crc32"), U(d.file("in")));
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(LvTaskU_RunSynchronouslyW(task));
    EXPECT_EQ(static_cast<uint32_t>(LvTaskU_GetResultIntW(task)), 0xCBF43926u);
    LvTaskU_DisposeW(task);
    // A null handle yields no task, so there is nothing to dispose of.
    EXPECT_EQ(LvZorar2U_CrcFileAsyncW(nullptr, U("crc32"), U("x")), nullptr);
    LvZorar2U_DisposeW(z);
}

}  // namespace
