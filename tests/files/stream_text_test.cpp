// Text written and read in StringCharset, checked against python3's codecs;
// byte-order marks, encodings of bytes as text, and the encoded reads and
// writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/ExternalCodec.h"
#include "StreamTestSupport.h"

using namespace streamtest;

namespace {

struct CharsetCase {
    const char* charset;      // the stream's StringCharset
    const char* pythonCodec;  // the same charset in python3
    const char* bomCodec;     // python's codec whose output starts with the mark, or null
};

const CharsetCase kCharsets[] = {
    {"utf-8", "utf-8", "utf-8-sig"},    {"utf-16", "utf-16-le", "utf-16"},   {"utf-16be", "utf-16-be", nullptr},
    {"iso-8859-1", "latin-1", nullptr}, {"windows-1252", "cp1252", nullptr}, {"shift_jis", "shift_jis", nullptr},
    {"koi8-r", "koi8-r", nullptr},
};

std::string textFor(const std::string& codec) {
    if (codec == "shift_jis") return "abc \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e";  // Japanese
    if (codec == "koi8-r") return "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    return "caf\xc3\xa9 \xc3\xbc\xc3\x9f";
}

// What python3 makes of the UTF-8 text in each codec.
std::vector<std::string> pythonEncodings(const std::vector<std::pair<std::string, std::string>>& requests) {
    std::vector<lvtest::PythonTranscode> r;
    for (const auto& q : requests) r.push_back({"utf-8", "strict", q.first, q.second, "strict"});
    return lvtest::pythonTranscode(r);
}

// Writes the text twice through a stream into a file and returns the bytes.
std::string writtenTwice(const char* charset, bool bom, const std::string& text, TempDir& dir) {
    Stream s = newStream();
    s->put_StringCharset(U(charset));
    s->put_StringBom(bom);
    s->put_SinkFile(U(dir.file("out")));
    EXPECT_TRUE(s->WriteString(U(text))) << lastError(*s);
    EXPECT_TRUE(s->WriteString(U(text))) << lastError(*s);
    EXPECT_TRUE(s->WriteClose());
    return dir.read("out");
}

}  // namespace

TEST(StreamTextTest, WritesMatchPythonCodecs) {
    std::vector<std::pair<std::string, std::string>> requests;
    for (const CharsetCase& c : kCharsets) {
        requests.push_back({c.pythonCodec, textFor(c.pythonCodec)});
        if (c.bomCodec) requests.push_back({c.bomCodec, textFor(c.pythonCodec)});
    }
    const std::vector<std::string> expected = pythonEncodings(requests);
    ASSERT_EQ(expected.size(), requests.size()) << "python3 did not run";
    size_t i = 0;
    for (const CharsetCase& c : kCharsets) {
        TempDir dir;
        const std::string text = textFor(c.pythonCodec);
        const std::string plain = expected[i++];
        EXPECT_EQ(::toHex(writtenTwice(c.charset, false, text, dir)), ::toHex(plain + plain)) << c.charset;
        if (c.bomCodec) {
            // Every write starts with the mark.
            const std::string marked = expected[i++];
            EXPECT_EQ(::toHex(writtenTwice(c.charset, true, text, dir)), ::toHex(marked + marked)) << c.charset;
        }
    }
}

TEST(StreamTextTest, ReadsMatchPythonCodecs) {
    std::vector<std::pair<std::string, std::string>> requests;
    for (const CharsetCase& c : kCharsets) requests.push_back({c.pythonCodec, textFor(c.pythonCodec)});
    const std::vector<std::string> encoded = pythonEncodings(requests);
    ASSERT_EQ(encoded.size(), requests.size()) << "python3 did not run";
    for (size_t i = 0; i < encoded.size(); ++i) {
        const CharsetCase& c = kCharsets[i];
        Stream s = newStream();
        s->put_StringCharset(U(c.charset));
        ASSERT_TRUE(setSourceBytes(*s, encoded[i]));
        LvString text;
        ASSERT_TRUE(s->ReadString(text)) << c.charset << lastError(*s);
        EXPECT_EQ(std::string(text.getUtf8()), textFor(c.pythonCodec)) << c.charset;
    }
}

// SetSourceString converts with its own charset argument.
TEST(StreamTextTest, SourceStringInItsOwnCharset) {
    const std::vector<std::string> expected = pythonEncodings({{"utf-16-be", textFor("utf-16-be")}});
    ASSERT_EQ(expected.size(), 1u);
    Stream s = newStream();
    ASSERT_TRUE(s->SetSourceString(U(textFor("utf-16-be")), U("utf-16be")));
    std::string got;
    ASSERT_TRUE(readToEnd(*s, got));
    EXPECT_EQ(::toHex(got), ::toHex(expected[0]));
}

// A StringCharset that names an encoding of bytes as text writes the bytes
// it encodes and reads bytes back as their encoding.
TEST(StreamTextTest, EncodingsAsStringCharset) {
    Stream a = newStream(), b = newStream();
    a->put_StringCharset(U("base64"));
    ASSERT_TRUE(a->SetSinkStream(*b));
    ASSERT_TRUE(a->WriteString(U("AQID"))) << lastError(*a);
    ASSERT_TRUE(a->WriteClose());
    LvByteData bytes;
    ASSERT_TRUE(b->ReadNBytes(3, bytes));
    EXPECT_EQ(::toHex(bytesOf(bytes)), "010203");

    Stream r = newStream();
    r->put_StringCharset(U("base64"));
    ASSERT_TRUE(setSourceBytes(*r, std::string("\x01\x02\x03", 3)));
    LvString text;
    ASSERT_TRUE(r->ReadString(text)) << lastError(*r);
    EXPECT_EQ(std::string(text.getUtf8()), "AQID");
}

TEST(StreamTextTest, EncodedReadsAndWrites) {
    Stream a = newStream(), b = newStream();
    ASSERT_TRUE(a->SetSinkStream(*b));
    ASSERT_TRUE(a->WriteBytesENC(U("48656c6c6f21"), U("hex")));
    ASSERT_TRUE(a->WriteClose());
    LvString out;
    ASSERT_TRUE(b->ReadNBytesENC(2, U("hex"), out));
    EXPECT_EQ(std::string(out.getUtf8()), "4865");
    ASSERT_TRUE(b->ReadBytesENC(U("base64"), out));
    EXPECT_EQ(std::string(out.getUtf8()), "bGxvIQ==");
}

TEST(StreamTextTest, FailedDecodingWritesNothing) {
    Stream a = newStream(), b = newStream();
    ASSERT_TRUE(a->SetSinkStream(*b));
    EXPECT_FALSE(a->WriteBytesENC(U("0OIl"), U("base58")));
    EXPECT_TRUE(contains(lastError(*a), "Decoding failed."));
    EXPECT_EQ(a->get_NumSent(), 0);
}
