// The string builder's byte forms: AppendEncoded against python3's base64 and
// binascii, and files written and read in charsets that python3's codecs
// check, in a temporary directory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "UtilTestSupport.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvString.h"
#include "lumvek/LvStringBuilderU.h"

using namespace utiltest;

namespace {

// Owns one string builder for the length of a test and deletes it at the end; copying is deleted
// because two owners would delete it twice. The arrow operator gives the builder's own methods,
// while text() and log() turn its UTF-16 results into UTF-8 for comparison.
class Sb {
public:
    explicit Sb(const std::string& text = "") : m_p(LvStringBuilderU::createNew()) {
        if (m_p) m_p->SetString(U(text));
    }
    ~Sb() { delete m_p; }
    Sb(const Sb&) = delete;
    Sb& operator=(const Sb&) = delete;
    LvStringBuilderU* operator->() { return m_p; }
    std::string text() { return utf8(m_p->getAsString()); }
    std::string log() {
        LvString s;
        m_p->LastErrorText(s);
        return utf8(s.getUtf16());
    }

private:
    LvStringBuilderU* m_p;
};

// Runs one python3 expression per request line "hex-bytes expression" with
// d the bytes; answers the hex of the resulting str's UTF-8.
std::vector<std::string> pythonOfBytes(const std::vector<std::string>& requests) {
    // Only the first space divides a request, so the expression itself may contain spaces. The
    // answer comes back as hex, which keeps line ends in the result from being taken for the end
    // of an answer.
    return pythonLines(
        "import base64, binascii, sys\nfor line in sys.stdin:\n    h, expr = line.rstrip('\\n').split(' ', 1)\n"
        "    d = bytes.fromhex(h)\n    print(eval(expr).encode().hex())\n",
        requests);
}

}  // namespace

TEST(StringBuilderBytesTest, AppendEncodedMatchesPython) {
    struct Case {
        const char* encoding;
        // An expression over d, the input bytes. The two URL-safe forms differ in their padding:
        // modBase64 keeps the equals signs and base64url drops them.
        const char* python;
    } cases[] = {
        {"base64", "base64.b64encode(d).decode()"},
        {"BASE-64", "base64.b64encode(d).decode()"},
        {"base64_mime", "base64.encodebytes(d).decode().replace('\\n', '\\r\\n')"},
        {"modBase64", "base64.urlsafe_b64encode(d).decode()"},
        {"base64url", "base64.urlsafe_b64encode(d).decode().rstrip('=')"},
        {"base32", "base64.b32encode(d).decode()"},
        {"hex", "d.hex().upper()"},
        {"hexidecimal", "d.hex().upper()"},
        {"hex_lower", "d.hex()"},
        {"thumbprint", "d.hex(':')"},
        {"declist", "','.join(map(str, d))"},
        {"decimal", "str(int.from_bytes(d, 'big'))"},
        {"ascii85", "base64.a85encode(d).decode()"},
    };
    // In base64 fb gives "+w==" and fbff gives "+/8=", which covers both padding lengths and the
    // two characters that the URL-safe forms replace. The leading zero byte of the third input
    // disappears in decimal, giving 16514817. The last input has 67 bytes, more than the 57 that
    // fit on one MIME line.
    const std::string inputs[] = {fromHex("fb"), fromHex("fbff"), fromHex("00fbff01"),
                                  "The quick brown fox jumps over the lazy dog, twice over. 0123456789"};
    std::vector<std::string> requests;
    for (const Case& c : cases)
        for (const std::string& in : inputs) requests.push_back(toHex(in) + " " + c.python);
    const auto expected = pythonOfBytes(requests);
    ASSERT_EQ(expected.size(), requests.size());
    // k walks through the answers in the order in which the requests were built, encodings outside
    // and inputs inside. Both pairs of loops must keep the same nesting.
    size_t k = 0;
    for (const Case& c : cases) {
        for (const std::string& in : inputs) {
            // The opening bracket, 5b in hex, shows that the encoded text is added after what was
            // there.
            Sb sb("[");
            LvByteData bytes;
            bytes.append2(in.data(), in.size());
            EXPECT_TRUE(sb->AppendEncoded(bytes, U(c.encoding))) << c.encoding;
            EXPECT_EQ(toHex(sb.text()), "5b" + expected[k++]) << c.encoding << " " << toHex(in);
        }
    }
    // An unknown name empties the builder.
    Sb sb("kept?");
    LvByteData bytes;
    bytes.appendStr("x");
    EXPECT_FALSE(sb->AppendEncoded(bytes, U("no-such-encoding")));
    EXPECT_FALSE(sb->get_LastMethodSuccess());
    EXPECT_EQ(sb.text(), "");
    // The fingerprint prefixes are case-sensitive.
    EXPECT_FALSE(sb->AppendEncoded(bytes, U("Thumbprint")));
}

// Files in charsets: python3 reads what the builder writes, and writes what
// it reads.
TEST(StringBuilderBytesTest, FilesInCharsetsMatchPythonCodecs) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // codec reads what the builder wrote (a mark included); python writes
    // with writeCodec for the builder to read.
    struct Case {
        const char* charset;
        // python3's utf_8_sig and utf_16 remove the mark when they decode, so a decoded text equal
        // to the sample also shows that the mark was well formed.
        const char* codec;
        // Differs from codec for utf-16be only: python3's utf_16 would write in the machine's own
        // byte order, so the big-endian file has to name it and then has no mark.
        const char* writeCodec;
        // In the windows-1252 and ANSI cases a mark is asked for but none is written, since these
        // charsets have none.
        bool bom;
        const char* text;
    } cases[] = {
        {"utf-8", "utf_8", "utf_8", false, "line \xc3\xa9\r\nnext \xf0\x9f\x98\x80"},
        {"utf-8", "utf_8_sig", "utf_8_sig", true, "caf\xc3\xa9"},
        {"utf-16", "utf_16_le", "utf_16_le", false, "a\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"utf-16", "utf_16", "utf_16", true, "a\xe2\x82\xac"},
        {"utf-16be", "utf_16", "utf_16_be", true, "b\xe2\x82\xac"},
        {"windows-1252", "cp1252", "cp1252", true, "na\xc3\xafve \xe2\x80\x93 \xe2\x82\xac"},
        {"iso-8859-5", "iso8859_5", "iso8859_5", false, "\xd0\x94\xd0\xb0"},
        {"shift_jis", "shift_jis", "shift_jis", false, "\xe6\x9d\xb1\xe4\xba\xac"},
        {"ANSI", "ascii", "ascii", true, "only ascii"},
    };
    std::vector<std::string> requests;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Files are numbered and not named by charset, because utf-8 and utf-16 each occur twice.
        const std::string name = "w" + std::to_string(i);
        Sb sb(cases[i].text);
        EXPECT_TRUE(sb->WriteFile(U(dir.file(name)), U(cases[i].charset), cases[i].bom)) << cases[i].charset;
        requests.push_back(dir.file(name) + " " + cases[i].codec);
    }
    // One python3 run reads all the files. The script splits each request at white space, so the
    // paths must not contain any.
    const auto read = pythonLines(
        "import sys\nfor line in sys.stdin:\n    path, codec = line.split()\n"
        "    print(open(path, 'rb').read().decode(codec).encode('utf-8').hex())\n",
        requests);
    ASSERT_EQ(read.size(), requests.size());
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(fromHex(read[i]), cases[i].text) << cases[i].charset;

    // And back: python3 writes, the builder reads.
    requests.clear();
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        requests.push_back(dir.file("r" + std::to_string(i)) + " " + cases[i].writeCodec + " " + toHex(cases[i].text));
    // One "ok" for each request proves that every file was written before the builder tries to
    // read them.
    ASSERT_EQ(
        pythonLines("import sys\nfor line in sys.stdin:\n    path, codec, h = line.split()\n"
                    "    open(path, 'wb').write(bytes.fromhex(h).decode('utf-8').encode(codec))\n    print('ok')\n",
                    requests)
            .size(),
        requests.size());
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // The old text must be gone after loading: LoadFile replaces and does not append.
        Sb sb("old");
        EXPECT_TRUE(sb->LoadFile(U(dir.file("r" + std::to_string(i))), U(cases[i].charset))) << cases[i].charset;
        EXPECT_EQ(sb.text(), cases[i].text) << cases[i].charset;
    }
}

TEST(StringBuilderBytesTest, FileFailuresAreLoggedAndLoseNothing) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Text the charset cannot hold is not written as a lossy file.
    Sb sb("\xe6\x97\xa5 text");
    EXPECT_FALSE(sb->WriteFile(U(dir.file("lossy.txt")), U("iso-8859-1"), false));
    EXPECT_NE(sb.log().find("cannot be represented"), std::string::npos) << sb.log();
    struct stat st;
    // The refusal must come before the file is created, so not even an empty one may be left
    // behind.
    EXPECT_NE(stat(dir.file("lossy.txt").c_str(), &st), 0);
    // WriteFile does not create missing directories.
    EXPECT_FALSE(sb->WriteFile(U(dir.file("no/dir/x.txt")), U("utf-8"), false));
    EXPECT_NE(sb.log().find("Failed to write"), std::string::npos) << sb.log();

    // Reading: a missing file, and bytes that the "-verify" names refuse,
    // leave the builder empty.
    ASSERT_TRUE(dir.write("bad.txt", "ok \xc3\x28 \xff"));
    // In Shift_JIS 81 opens a two-byte character, and 20 cannot be its second byte.
    ASSERT_TRUE(dir.write("badsjis.txt", "ok \x81\x20 x"));
    struct Case {
        const char* file;
        const char* charset;
        const char* message;
    } cases[] = {
        {"missing.txt", "utf-8", "Failed to open"},
        {"bad.txt", "utf-8-verify", "Is not valid utf-8."},
        {"badsjis.txt", "shift_jis-verify", "Bytes are not valid for the charset."},
        {"bad.txt", "us-ascii-verify", "Bytes are not valid for the charset."},
    };
    for (const Case& c : cases) {
        // The earlier text makes it visible that a failed load empties the builder.
        Sb reader("previous");
        EXPECT_FALSE(reader->LoadFile(U(dir.file(c.file)), U(c.charset))) << c.charset;
        EXPECT_FALSE(reader->get_LastMethodSuccess());
        EXPECT_NE(reader.log().find(c.message), std::string::npos) << reader.log();
        EXPECT_EQ(reader.text(), "");
    }
    Sb lenient;
    // Without "-verify" the same bytes are read one by one as windows-1252: c3 is Ã, 28 is an
    // opening bracket and ff is ÿ.
    EXPECT_TRUE(lenient->LoadFile(U(dir.file("bad.txt")), U("windows-1252")));
    EXPECT_EQ(lenient.text(), "ok \xc3\x83( \xc3\xbf");
}

TEST(StringBuilderBytesTest, WriteFileIfModifiedKeepsAnUnchangedFile) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("same.txt");
    Sb sb("caf\xc3\xa9");
    // There is no file yet, so the first call has to write it, mark included.
    EXPECT_TRUE(sb->WriteFileIfModified(U(path), U("utf-8"), true));
    EXPECT_EQ(dir.read("same.txt"),
              "\xef\xbb\xbf"
              "caf\xc3\xa9");
    // Date the file back; an unchanged write must not touch it.
    struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(path.c_str(), &old), 0);
    EXPECT_TRUE(sb->WriteFileIfModified(U(path), U("utf-8"), true));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    // Other bytes (no mark) are written.
    EXPECT_TRUE(sb->WriteFileIfModified(U(path), U("utf-8"), false));
    EXPECT_EQ(dir.read("same.txt"), "caf\xc3\xa9");
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_mtime, 1000000000);
    // An empty builder truncates.
    Sb empty;
    // Writing nothing still counts as success and must remove the 5 bytes left by the call before.
    EXPECT_TRUE(empty->WriteFile(U(path), U("utf-8"), false));
    EXPECT_EQ(dir.read("same.txt"), "");
}
