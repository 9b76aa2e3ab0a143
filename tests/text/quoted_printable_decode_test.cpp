// Quoted-printable decoding, its other encoder forms and the DKIM form;
// python3's quopri encodes the text that our decoder reads back.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvIoParams.h"
#include "text/ContentCoding.h"
#include "../support/ToolRunner.h"

namespace {

// Takes the size from the buffer, so decoded zero bytes stay in the result.
std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// Expects success itself, so inputs that must be refused go to decodeQuotedPrintable directly.
std::string qpDecode(const std::string& in, bool entityRefs = false) {
    ContentCoding cc;
    cc.setQpEntityRefs(entityRefs);
    DataBuffer out;
    EXPECT_TRUE(cc.decodeQuotedPrintable(in.data(), static_cast<unsigned>(in.size()), out)) << in;
    return str(out);
}

TEST(QuotedPrintableDecode, RuleCases) {
    // Both members are std::string because some cases contain zero bytes. A soft break may have
    // blanks after its =, an incomplete escape stays as text, and a bare LF becomes CRLF. Blanks
    // at a line end go, except on a line of blanks only. "=FFFFFFE9" is one sign-extended byte,
    // E9, whereas "=FFFx" lacks the digits for that and reads as FF followed by "Fx". Input ends
    // at a zero byte.
    struct Case {
        std::string in;
        std::string expected;
    } cases[] = {
        {"a=\r\nb", "ab"},
        {"a =  \r\n", "a "},
        {"a=4", "a=4"},
        {"=3d=3D", "=="},
        {"x  \n", "x\r\n"},
        {"  \n", "  \r\n"},
        {"a\r\nb", "a\r\nb"},
        {"=FFFFFFE9", "\xE9"},
        {"=FF", "\xFF"},
        {"=ff=FFFx",
         "\xFF\xFF"
         "Fx"},
        {"=0020AC;", std::string("\0"
                                 "20AC;",
                                 6)},
        {"=zz=", "=zz"},
        {std::string("ab\0cd", 5), "ab"},
        // Whole bytes: 0xBD is no '=' and 0xA0 no blank.
        {"a\xBD"
         "41\xA0",
         "a\xBD"
         "41\xA0"},
        {"=C3=A9\xA0\r\n", "\xC3\xA9\xA0\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(qpDecode(c.in), c.expected) << c.in;
    // With entity references on, the same input that gave a zero byte above is read as one code:
    // 0x20AC is 8364.
    EXPECT_EQ(qpDecode("=0020AC;x", true), "&#8364;x");
    // Without hex digits after =00 there is no code to read, so the result is a plain zero byte
    // and the literal rest.
    EXPECT_EQ(qpDecode("=00zzzz;", true), std::string("\0zzzz;", 6));

    ContentCoding cc;
    DataBuffer out;
    EXPECT_FALSE(cc.decodeQuotedPrintable("", 0, out));
    // A leading zero byte ends the input at once, so this fails like the empty input before it.
    EXPECT_FALSE(cc.decodeQuotedPrintable(std::string("\0a", 2).data(), 2, out));
    EXPECT_FALSE(cc.decodeQuotedPrintable(nullptr, 4, out));
}

TEST(QuotedPrintableDecode, ReadsWhatPythonWrites) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        std::string data;
        for (int i = 0; i < 4000; ++i) {
            // Of twelve draws, six give letters, two a space, one a line feed, one a tab and two
            // an arbitrary byte. That makes blanks before line ends frequent.
            const unsigned r = rng() % 12;
            char c = r < 6    ? static_cast<char>('a' + rng() % 26)
                     : r < 8  ? ' '
                     : r < 9  ? '\n'
                     : r < 10 ? '\t'
                              : static_cast<char>(rng());
            // The expected text turns each LF into CRLF, so a CR already standing before an LF
            // would be doubled there. Using = instead also adds more characters that need
            // escaping.
            if (c == '\r') c = '=';
            data += c;
        }
        // False escapes blanks only where a line ends; true escapes all of them.
        for (bool quotetabs : {false, true}) {
            const std::string encoded = fromHex(
                runPython(std::string("import quopri,sys; sys.stdout.write(quopri.encodestring(bytes.fromhex('") +
                          toHex(data) + "'), quotetabs=" + (quotetabs ? "True" : "False") + ").hex())"));
            ASSERT_FALSE(encoded.empty());
            std::string expected;
            for (char c : data) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
            // quopri escapes blanks only at a line end; ours drops trailing
            // blanks the way RFC 2045 asks, and the text has none unescaped.
            EXPECT_EQ(qpDecode(encoded), expected);
        }
    }
}

TEST(QuotedPrintableDecode, OtherEncoderForms) {
    ContentCoding cc;
    const std::string in = std::string(100, 'x') + " \xE9\r\n.end";
    StringBuffer text;
    ASSERT_TRUE(cc.encodeQuotedPrintable(in.data(), static_cast<unsigned>(in.size()), text));

    // This form returns an array with its length in n. The caller owns it and must release it with
    // delete[].
    unsigned n = 0;
    char* array = cc.encodeQuotedPrintable(in.data(), static_cast<unsigned>(in.size()), &n);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(std::string(array, n), std::string(text.getString(), text.getSize()));
    delete[] array;
    EXPECT_EQ(cc.encodeQuotedPrintable("", 0, &n), nullptr);
    // The cast gives the null pointer the type of the length argument; without somewhere to store
    // the length the call returns null.
    EXPECT_EQ(cc.encodeQuotedPrintable(in.data(), 1, static_cast<unsigned*>(nullptr)), nullptr);

    // A text longer than one piece of the sink.
    std::string big;
    // Makes 12000 bytes, each group growing from four to six characters when encoded.
    for (int i = 0; i < 3000; ++i) big += "ab\xE9 ";
    StringBuffer bigText;
    ASSERT_TRUE(cc.encodeQuotedPrintable(big.data(), static_cast<unsigned>(big.size()), bigText));
    DataBuffer sinkBytes;
    OutputDataBuffer sink(&sinkBytes);
    _lvIoParams io(nullptr);
    LogNull log;
    EXPECT_TRUE(cc.encodeQpToOutput(big.data(), static_cast<unsigned>(big.size()), sink, io, log));
    // The pieces must join into exactly the one-call result, so soft line breaks may not shift
    // where one piece ends and the next begins.
    EXPECT_EQ(str(sinkBytes), std::string(bigText.getString(), bigText.getSize()));
    DataBuffer back;
    EXPECT_TRUE(cc.decodeQuotedPrintable(bigText.getString(), bigText.getSize(), back));
    EXPECT_EQ(str(back), big);
}

TEST(QuotedPrintableDecode, DkimForm) {
    ContentCoding cc;
    StringBuffer out;
    const std::string in = "a;b=c d\r\n~\x7F";
    EXPECT_TRUE(cc.encodeDkimQuotedPrintable(in.data(), static_cast<unsigned>(in.size()), out));
    // Here CR and LF are escaped too, as are the space and the semicolon, so no raw line break of
    // the input remains in the output.
    EXPECT_EQ(std::string(out.getString(), out.getSize()), "a=3Bb=3Dc=20d=0D=0A~=7F");

    DataBuffer back;
    EXPECT_TRUE(ContentCoding::decodeDkimQuotedPrintable(out.getString(), out.getSize(), back));
    EXPECT_EQ(str(back), in);
    back.clear();
    // Unescaped blanks and line breaks are folding and disappear. B1 with its high bit removed
    // would be the digit 1 and turn "=4" into an A, so the test requires whole bytes to be
    // compared. The lone = at the end stays as text.
    const std::string folded =
        "a=3B\r\n b =4\xB1"
        "1=";
    EXPECT_TRUE(ContentCoding::decodeDkimQuotedPrintable(folded.data(), static_cast<unsigned>(folded.size()), back));
    EXPECT_EQ(str(back),
              "a;b=4\xB1"
              "1=");

    // Long input gets soft line breaks at the line length.
    const std::string longIn(200, 'k');
    out.clear();
    EXPECT_TRUE(cc.encodeDkimQuotedPrintable(longIn.data(), 200, out));
    // 75 characters and the = fill a line of 76; CRLF brings the compared prefix to 78.
    EXPECT_EQ(std::string(out.getString(), 78), std::string(75, 'k') + "=\r\n");
}

}  // namespace
