/*
 * Checks two logging helpers through a RecordingLog, which keeps each logged line as text. The
 * Obfus calls must log the readable form of a scrambled message, and LogHash must log a digest
 * under its label in the encoding asked for.
 */
#include <gtest/gtest.h>

#include "../support/RecordingLog.h"
#include "core/XString.h"

namespace {

using lvtest::RecordingLog;

TEST(LogCrypto, ScrambledMessagesAreRestored) {
    XString stored("Decryption failed: wrong key \xC3\xA9");
    ASSERT_TRUE(stored.obfus());
    // Without this check the test could pass with obfus() changing nothing, as there would be
    // nothing to restore.
    ASSERT_STRNE(stored.getUtf8(), "Decryption failed: wrong key \xC3\xA9");
    RecordingLog log;
    log.LogErrorObfus(stored.getUtf8());
    log.LogInfoObfus(stored.getUtf8());
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "error: Decryption failed: wrong key \xC3\xA9");
    EXPECT_EQ(log.lines[1], "info: Decryption failed: wrong key \xC3\xA9");
    // With null logging pushed, the next call adds no line and the count stays at 2.
    log.pushNullLogging(true);
    log.LogErrorObfus(stored.getUtf8());
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST(LogCrypto, DigestInTheNamedEncoding) {
    RecordingLog log;
    const unsigned char abc[] = {'a', 'b', 'c'};
    log.LogHash("sha256", "SHA-256", "hexlower", abc, 3);  // FIPS 180-2 example
    log.LogHash("md5", "md5", "base64", abc, 3);           // RFC 1321 test suite
    // Null with length 0 is hashed as the empty message. "hex" prints upper case, "hexlower" lower
    // case.
    log.LogHash("empty", "sha1", "hex", nullptr, 0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                             "md5=kAFQmDzST7DWlj99KOF/cg==", "empty=DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"}));
}

}  // namespace
