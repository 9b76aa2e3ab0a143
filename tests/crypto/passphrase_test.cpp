/*
 * Checks how a passphrase becomes a 32-byte key made of two MD5 digests. The same derivation is
 * reached from a C string, from a byte buffer and from an XString converted to a given charset,
 * and fixed keys tie these entry points together.
 */
#include <gtest/gtest.h>

#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/PassPhrase.h"
#include "text/lvCharset.h"

using lvtest::toHex;

namespace {

// Expected keys: MD5(p) || MD5(base64(p)), computed with Python's hashlib.
TEST(PassPhrase, KeyIsMd5OfTheBytesThenOfTheirBase64) {
    struct Case {
        const char* text;
        const char* key;
    };
    // The base64 of nothing is again nothing, so the empty passphrase gives the same digest twice.
    // The last text ends in the single byte 0xE9, which is not valid UTF-8 and shows that bytes
    // are hashed as they stand.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427ed41d8cd98f00b204e9800998ecf8427e"},
        {"secret", "5ebfb5c0c44aa8983c4b9fd41c0a92ba7a82707d335e685b5f4d68400ad42358"},
        {"pass phrase \xe9", "0d3f80043e24d76aeae929d0e2077a3aed2491149f1c0abdca3028098f05e066"},
    };
    for (const Case& c : cases) {
        DataBuffer fromText, fromBytes, bytes;
        fromText.append("old", 3);  // cleared first
        PassPhrase::str2Key(c.text, fromText);
        EXPECT_EQ(toHex(fromText.getData2(), fromText.getSize()), c.key) << c.text;
        bytes.appendStr(c.text);
        PassPhrase::db2Key(bytes, fromBytes);
        EXPECT_EQ(toHex(fromBytes.getData2(), fromBytes.getSize()), c.key) << c.text;
    }
    DataBuffer nullKey;
    // A null passphrase gives the key of the empty one rather than an empty buffer.
    PassPhrase::str2Key(nullptr, nullKey);
    EXPECT_EQ(toHex(nullKey.getData2(), nullKey.getSize()), cases[0].key);
}

TEST(PassPhrase, TextIsTakenInTheGivenCharset) {
    XString text;
    text.setFromUtf8("pass phrase \xc3\xa9");  // ends in U+00E9
    _lvCharset latin, utf8;
    ASSERT_TRUE(latin.setByName("windows-1252"));
    ASSERT_TRUE(utf8.setByName("utf-8"));
    DataBuffer fromLatin, fromUtf8, expectedUtf8;
    PassPhrase::x2Key(text, latin, fromLatin);
    PassPhrase::x2Key(text, utf8, fromUtf8);
    // windows-1252 gives the byte 0xE9, so the key of the bytes above.
    EXPECT_EQ(toHex(fromLatin.getData2(), fromLatin.getSize()),
              "0d3f80043e24d76aeae929d0e2077a3aed2491149f1c0abdca3028098f05e066");
    // str2Key takes the bytes unchanged, here C3 A9 at the end, so it must agree with x2Key when
    // the charset is UTF-8. The windows-1252 key differs because that charset encodes the same
    // character in one byte.
    PassPhrase::str2Key("pass phrase \xc3\xa9", expectedUtf8);
    EXPECT_EQ(toHex(fromUtf8.getData2(), fromUtf8.getSize()), toHex(expectedUtf8.getData2(), expectedUtf8.getSize()));
    EXPECT_NE(toHex(fromUtf8.getData2(), 32), toHex(fromLatin.getData2(), 32));
}

TEST(PassPhrase, OutputMayBeThePassphraseBuffer) {
    DataBuffer b;
    b.appendStr("secret");
    // Input and output are one buffer, so the passphrase must be fully used before the output is
    // cleared or written; otherwise this would not match the key of "secret".
    PassPhrase::db2Key(b, b);
    EXPECT_EQ(toHex(b.getData2(), b.getSize()), "5ebfb5c0c44aa8983c4b9fd41c0a92ba7a82707d335e685b5f4d68400ad42358");
}

}  // namespace
