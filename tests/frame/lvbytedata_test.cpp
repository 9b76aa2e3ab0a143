// LvByteData through its C++ members and its C functions; charset work is
// checked against iconv(1) run by the test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../support/ExternalCodec.h"
#include "../support/ToolRunner.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/LvByteData.h"
#include "lumvek/LvString.h"
#include "platform/Psdk.h"

namespace {

std::string iconvBytes(const std::string& bytes, const std::string& from, const std::string& to) {
    std::string out;
    lvtest::runTool("iconv -f " + from + " -t " + to, bytes, out);
    return out;
}

// One python3 run answering lines of "<op> <name> <hex of bytes>" with the
// hex of the result: enc gives the bytes in the named encoding by python's
// own coders, hash the upper-case hex digest by hashlib.
std::vector<std::string> python(const std::vector<std::vector<std::string>>& requests) {
    static const char kScript[] =
        "import sys, base64, quopri, hashlib, urllib.parse as up\n"
        "E = {'base64': base64.b64encode, 'modBase64': base64.urlsafe_b64encode,\n"
        "     'base64url': lambda b: base64.urlsafe_b64encode(b).rstrip(b'='),\n"
        "     'Base32': base64.b32encode, 'ascii85': base64.a85encode,\n"
        "     'hex': lambda b: b.hex().upper().encode(), 'hexlower': lambda b: b.hex().encode(),\n"
        "     'fingerprint': lambda b: b.hex(':').encode(),\n"
        "     'url': lambda b: up.quote(b, safe=',').encode(),\n"
        "     'url_oauth': lambda b: up.quote(b, safe='').encode(),\n"
        "     'url_rfc2396': lambda b: up.quote(b, safe='!*()' + chr(39)).encode(),\n"
        "     'qp': lambda b: quopri.encodestring(b).replace(b'=\\n', b'=\\r\\n'),\n"
        "     'decimal': lambda b: str(int.from_bytes(b, 'big')).encode(),\n"
        "     'declist': lambda b: ','.join(str(x) for x in b).encode()}\n"
        "for line in sys.stdin:\n"
        "    op, name, h = (line.split() + [''])[:3]\n"
        "    b = bytes.fromhex(h)\n"
        "    r = E[name](b) if op == 'enc' else hashlib.new(name, b).hexdigest().upper().encode()\n"
        "    print(r.hex())\n";
    std::string input;
    for (const auto& r : requests) input += r[0] + " " + r[1] + " " + lvtest::toHex(r[2]) + "\n";
    return lvtest::pythonHexLines(kScript, input);
}

LvByteData bytes(const std::string& b) {
    LvByteData d;
    d.append2(b.data(), b.size());
    return d;
}

std::string content(const LvByteData& d) {
    const unsigned char* p = d.getDataAt(0);
    return p ? std::string(reinterpret_cast<const char*>(p), d.getSize()) : std::string();
}

class LvByteDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_ansi = Psdk::getAnsiCodePage();
        Psdk::setAnsiCodePage(1252);
    }
    void TearDown() override { Psdk::setAnsiCodePage(m_ansi); }

private:
    int m_ansi = 0;
};

TEST_F(LvByteDataTest, ReadsAtPositionsAndClipsRanges) {
    LvByteData fresh;
    EXPECT_NE(fresh.getData(), nullptr);
    EXPECT_EQ(fresh.getSize(), 0u);

    LvByteData d = bytes("\x01\x02\x03\x04");
    EXPECT_STREQ(d.getRange(10, 5), "");
    EXPECT_EQ(std::string(d.getRange(2, 100), 3), std::string("\x03\x04\0", 3));
    EXPECT_EQ(std::string(d.to_s(), 5), std::string("\x01\x02\x03\x04\0", 5));
    EXPECT_EQ(d.getUInt(0), 0x04030201u);
    EXPECT_EQ(d.getInt(0), 0x04030201);
    EXPECT_EQ(d.getUInt(1), 0u);
    EXPECT_EQ(d.getUShort(2), 0x0403);
    EXPECT_EQ(d.getShort(3), 0);
    EXPECT_EQ(d.getByte(3), 4);
    EXPECT_EQ(d.getByte(4), 0);
    EXPECT_EQ(d.getDataAt(4), nullptr);
    EXPECT_EQ(d.getUInt(0xFFFFFFFFul), 0u);  // index plus count past 32 bits
    EXPECT_STREQ(d.getRange(0xFFFFFFFFul, 0xFFFFFFFFul), "");

    LvByteData neg = bytes("\xFF\xFF\xFE\xFF");
    EXPECT_EQ(neg.getInt(0), -65537);
    EXPECT_EQ(neg.getShort(0), -1);
}

TEST_F(LvByteDataTest, AppendsNumbersInTheChosenOrder) {
    LvByteData d;
    d.appendInt(1, false);
    d.appendShort(1, true);
    d.appendInt(-2, true);
    d.appendShort((short)0xABCD, false);
    d.appendCharN('z', 2);
    d.appendCharN('q', -3);
    d.appendStr("ok");
    d.appendStr(nullptr);
    EXPECT_EQ(content(d), std::string("\0\0\0\x01\x01\0\xFE\xFF\xFF\xFF\xAB\xCDzzok", 16));

    LvByteData src = bytes("abcdef");
    LvByteData r;
    EXPECT_TRUE(r.appendRange(src, 4, 100));
    EXPECT_FALSE(r.appendRange(src, 6, 1));
    EXPECT_TRUE(r.appendRange(r, 0, 1));
    EXPECT_EQ(content(r), "efe");
    EXPECT_TRUE(r.append(r));
    EXPECT_EQ(content(r), "efeefe");
}

TEST_F(LvByteDataTest, ComparesAndSearches) {
    LvByteData empty;
    EXPECT_TRUE(empty.equals2(nullptr, 0));
    EXPECT_TRUE(empty.equals(LvByteData()));
    EXPECT_FALSE(empty.beginsWith2("", 0));  // never filled
    EXPECT_EQ(empty.findBytes2("", 0), -1);

    LvByteData d = bytes("hello world");
    EXPECT_TRUE(d.beginsWith2("", 0));
    EXPECT_TRUE(d.beginsWith(bytes("hello")));
    EXPECT_FALSE(d.beginsWith2("hello world!", 12));
    EXPECT_EQ(d.findBytes2("", 0), 0);
    EXPECT_EQ(d.findBytes(bytes("world")), 6);
    EXPECT_EQ(d.findBytes2("hello world and more", 20), -1);
    EXPECT_EQ(d.findBytes2("xyz", 3), -1);
    EXPECT_TRUE(d.equals(bytes("hello world")));
    EXPECT_FALSE(d.equals2("hello", 5));
    EXPECT_TRUE(d.is7bit());
    EXPECT_FALSE(bytes("\x80").is7bit());
}

TEST_F(LvByteDataTest, ChangesInPlaceTable) {
    struct Case {
        const char* name;
        std::string before;
        std::function<void(LvByteData&)> op;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"byteSwap4321", "\x01\x02\x03\x04\x05\x06\x07", [](LvByteData& d) { d.byteSwap4321(); },
         "\x04\x03\x02\x01\x07\x06\x05"},
        {"byteSwap4321 pair", "\x01\x02\x03\x04\x05\x06", [](LvByteData& d) { d.byteSwap4321(); },
         "\x04\x03\x02\x01\x06\x05"},
        {"removeChunk past end", "12345", [](LvByteData& d) { d.removeChunk(10, 2); }, "12345"},
        {"removeChunk to end", "12345", [](LvByteData& d) { d.removeChunk(3, 10); }, "123"},
        {"removeChunk middle", "12345", [](LvByteData& d) { d.removeChunk(1, 2); }, "145"},
        {"removeChunk huge count", "12345", [](LvByteData& d) { d.removeChunk(1, 0xFFFFFFFFul); }, "1"},
        {"shorten", "12345", [](LvByteData& d) { d.shorten(2); }, "123"},
        {"shorten all", "12345", [](LvByteData& d) { d.shorten(9); }, ""},
        {"replaceChar", "a-b-c", [](LvByteData& d) { d.replaceChar('-', 0); }, std::string("a\0b\0c", 5)},
        {"pad 0 aligned", std::string(16, 'x'), [](LvByteData& d) { d.pad(16, 0); },
         std::string(16, 'x') + std::string(16, '\x10')},
        {"pad 0 block 8", "abc", [](LvByteData& d) { d.pad(8, 0); }, "abc\x05\x05\x05\x05\x05"},
        {"pad 3 aligned", std::string(16, 'x'), [](LvByteData& d) { d.pad(16, 3); }, std::string(16, 'x')},
        {"pad 3", "abc", [](LvByteData& d) { d.pad(16, 3); }, "abc" + std::string(13, '\0')},
        {"pad 4", "abc", [](LvByteData& d) { d.pad(8, 4); }, "abc     "},
        {"pad 12 means 16", "abc", [](LvByteData& d) { d.pad(12, 0); }, "abc" + std::string(13, '\x0D')},
        {"pad other scheme", "abc", [](LvByteData& d) { d.pad(16, 9); }, "abc"},
        {"unpad 0", "data\x03\x03\x03", [](LvByteData& d) { d.unpad(16, 0); }, "data"},
        {"unpad 0 bad tail", "data\x02\x03\x03", [](LvByteData& d) { d.unpad(16, 0); }, "data\x02\x03\x03"},
        {"unpad 0 too long", "\x05\x05", [](LvByteData& d) { d.unpad(16, 0); }, "\x05\x05"},
        {"unpad count above block", "data\x09", [](LvByteData& d) { d.unpad(8, 0); }, "data\x09"},
        {"unpad 1 last byte only", "dataXY\x03", [](LvByteData& d) { d.unpad(16, 1); }, "data"},
        {"unpad 1 longer than the bytes", "\x07\x07\x05", [](LvByteData& d) { d.unpad(16, 1); }, "\x07\x07\x05"},
        {"unpad zero", std::string("data\0", 5), [](LvByteData& d) { d.unpad(16, 0); }, std::string("data\0", 5)},
        {"unpad other scheme", "data\x01", [](LvByteData& d) { d.unpad(16, 2); }, "data\x01"},
    };
    for (const Case& c : cases) {
        LvByteData d = bytes(c.before);
        c.op(d);
        EXPECT_EQ(content(d), c.after) << c.name;
    }
}

TEST_F(LvByteDataTest, RandomPaddingAndBytes) {
    LvByteData d = bytes("abcde");
    d.pad(8, 1);
    EXPECT_EQ(d.getSize(), 8u);
    EXPECT_EQ(d.getByte(7), 3);
    d.unpad(8, 1);
    EXPECT_EQ(content(d), "abcde");
    d.pad(8, 2);
    EXPECT_EQ(d.getSize(), 8u);

    LvByteData a, b;
    EXPECT_TRUE(a.appendRandom(32));
    EXPECT_TRUE(b.appendRandom(32));
    EXPECT_TRUE(a.appendRandom(0));
    EXPECT_EQ(a.getSize(), 32u);
    EXPECT_FALSE(a.equals(b));
}

// Every encoding against python's coder of the same form, and back through
// appendEncoded. The sample holds no CR, LF or leading ".", where the
// quoted-printable rules of quopri differ (and its soft line breaks are
// made CRLF, as RFC 2045 has them), and no leading zero byte, which the
// decimal form cannot keep.
TEST_F(LvByteDataTest, EncodingsMatchPythonAndDecodeBack) {
    std::string sample = "Hello, w\xC3\xB6rld = ~ +/?&";
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n') sample += static_cast<char>(b);
    sample += std::string(4, '\0') + "tail";  // a zero group for ascii85
    const std::vector<std::string> names = {"base64",      "modBase64", "base64url",   "Base32", "ascii85",
                                            "hex",         "hexlower",  "fingerprint", "url",    "url_oauth",
                                            "url_rfc2396", "qp",        "decimal",     "declist"};
    std::vector<std::vector<std::string>> req;
    for (const std::string& n : names) req.push_back({"enc", n, sample});
    const std::vector<std::string> ref = python(req);
    ASSERT_EQ(ref.size(), req.size());
    const LvByteData data = bytes(sample);
    for (size_t i = 0; i < names.size(); ++i) {
        const char* name = names[i].c_str();
        LvString out;
        out.setStringUtf8("> ");
        EXPECT_TRUE(data.encode(name, out)) << name;
        EXPECT_EQ(std::string(out.getUtf8()), "> " + ref[i]) << name;
        LvByteData copy = data;
        EXPECT_STREQ(copy.getEncoded(name), ref[i].c_str()) << name;
        LvByteData back = bytes("<");
        if (names[i] != "url_oauth" && names[i] != "url_rfc2396") {  // no decoder of their own
            EXPECT_TRUE(back.appendEncoded(ref[i].c_str(), name)) << name;
            EXPECT_EQ(content(back), "<" + sample) << name;
        }
    }
    // Base58 has no python coder: the vector of the IETF base58 draft.
    EXPECT_STREQ(bytes("Hello World!").getEncoded("base58"), "2NEpo7TZRRrLZSi2U");
    LvByteData b58;
    EXPECT_TRUE(b58.appendEncoded("2NEpo7TZRRrLZSi2U", "base58"));
    EXPECT_EQ(content(b58), "Hello World!");

    // An unknown name gives no text, and the text already there stays.
    LvString kept;
    kept.setStringUtf8("kept");
    EXPECT_FALSE(data.encode("no-such-encoding", kept));
    EXPECT_STREQ(kept.getUtf8(), "kept");
    LvByteData d = bytes("abc");
    EXPECT_STREQ(d.getEncoded("no-such-encoding"), "");
    EXPECT_STREQ(d.getEncodedRange("hex", 1, 100), "6263");
    EXPECT_STREQ(d.getEncodedRange("hex", 3, 1), "");
    EXPECT_EQ(std::wstring(d.getEncodedW(L"base64")), L"YWJj");
    LvString w;
    EXPECT_TRUE(d.encodeW(L"hex", w));
    EXPECT_STREQ(w.getUtf8(), "616263");
}

TEST_F(LvByteDataTest, AppendEncodedReadsCharsetsAndRefusesBadInput) {
    LvByteData d;
    EXPECT_TRUE(d.appendEncoded(nullptr, "hex"));
    EXPECT_FALSE(d.appendEncoded("00", nullptr));
    EXPECT_TRUE(d.appendEncoded("", "hex"));
    // A failed decoding leaves the bytes as they were.
    EXPECT_FALSE(d.appendEncoded("1,2,300", "declist"));
    EXPECT_EQ(d.getSize(), 0u);
    EXPECT_TRUE(d.appendEncoded("  0a0B  ", "hex"));
    EXPECT_TRUE(d.appendEncoded("ab:CD", "fingerprint"));
    EXPECT_EQ(content(d), "\x0A\x0B\xAB\xCD");

    // A charset name converts the UTF-8 text into it; the wide form passes
    // the characters, whatever the ANSI code page holds.
    const std::string text = u8"Кириллица ёЁ";
    struct Case {
        const char* charset;
        const wchar_t* wideCharset;
        const char* codec;
    };
    const Case cases[] = {
        {"koi8-r", L"koi8-r", "KOI8-R"},
        {"windows-1251", L"windows-1251", "CP1251"},
        {"utf-8", L"utf-8", "UTF-8"},
    };
    for (const Case& c : cases) {
        const std::string expected = iconvBytes(text, "UTF-8", c.codec);
        ASSERT_FALSE(expected.empty()) << c.codec;
        LvByteData narrow, wide;
        EXPECT_TRUE(narrow.appendEncoded(text.c_str(), c.charset)) << c.charset;
        EXPECT_EQ(content(narrow), expected) << c.charset;
        EXPECT_TRUE(wide.appendEncodedW(L"Кириллица ёЁ", c.wideCharset)) << c.charset;
        EXPECT_EQ(content(wide), expected) << c.charset;
    }
    // An encoding reads the wide text in the ANSI code page.
    LvByteData ansi;
    EXPECT_TRUE(ansi.appendEncodedW(L"caf\u00e9", L"ansi"));
    EXPECT_EQ(content(ansi), "caf\xE9");
    LvByteData hex;
    EXPECT_TRUE(hex.appendEncodedW(L"C3A9", L"hex"));
    EXPECT_EQ(content(hex), "\xC3\xA9");
}

TEST_F(LvByteDataTest, ComputeHashMatchesHashlib) {
    const std::vector<std::pair<const char*, const char*>> algs = {
        {"md5", "md5"},       {"sha1", "sha1"},         {"SHA-256", "sha256"},    {"sha384", "sha384"},
        {"sha512", "sha512"}, {"sha3-256", "sha3_256"}, {"sha3-512", "sha3_512"}, {"blake2b-512", "blake2b"},
    };
    for (const std::string& text : {std::string(), std::string("abc"), std::string(1000, 'a')}) {
        std::vector<std::vector<std::string>> req;
        for (const auto& a : algs) req.push_back({"hash", a.second, text});
        const std::vector<std::string> ref = python(req);
        ASSERT_EQ(ref.size(), req.size());
        LvByteData d = bytes(text);
        for (size_t i = 0; i < algs.size(); ++i) {
            const char* got = d.computeHash(algs[i].first, "hex");
            ASSERT_NE(got, nullptr) << algs[i].first;
            EXPECT_EQ(std::string(got), ref[i]) << algs[i].first << " of " << text.size() << " bytes";
        }
    }
    // The digest in another encoding: base64 of SHA-256("abc").
    EXPECT_STREQ(bytes("abc").computeHash("sha256", "base64"), "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=");
    EXPECT_EQ(bytes("abc").computeHash("no-such-hash", "hex"), nullptr);
    EXPECT_EQ(bytes("abc").computeHash("none", "hex"), nullptr);
}

TEST_F(LvByteDataTest, CharsetConversionsMatchIconv) {
    struct Case {
        const char* charset;
        const char* iconvName;
        const wchar_t* text;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"iso-8859-1", "ISO-8859-1", L"caf\u00E9", u8"café"},
        {"koi8-r", "KOI8-R", L"\u041A\u0438\u0440", u8"Кир"},
        {"shift_jis", "CP932", L"\u65E5\u672C", u8"日本"},
        {"windows-1253", "CP1253", L"\u0391\u03B2", u8"Αβ"},
    };
    for (const Case& c : cases) {
        const std::string expected = iconvBytes(c.utf8, "UTF-8", c.iconvName);
        ASSERT_FALSE(expected.empty()) << "iconv did not answer";
        LvByteData d;
        EXPECT_TRUE(d.appendStrW(c.text, std::wstring(c.charset, c.charset + strlen(c.charset)).c_str()));
        EXPECT_EQ(content(d), expected) << c.charset;

        const std::string u16 = iconvBytes(expected, c.iconvName, "UTF-16LE");
        const uint16_t* ws = d.to_ws(c.charset);
        ASSERT_NE(ws, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(ws), u16.size() + 2), u16 + std::string(2, '\0'))
            << c.charset;
    }
    LvByteData d;
    d.appendStrW(L"\u00E9", L"utf-8");
    d.appendStrW(L"\u00E9", L"ansi");
    EXPECT_EQ(content(d), "\xC3\xA9\xE9");
    const uint16_t* raw = d.to_ws("no-such-charset");  // the bytes unchanged
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), 6), std::string("\xC3\xA9\xE9\0\0\0", 6));
}

TEST_F(LvByteDataTest, XmlCharsetTable) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", "utf-8"},
        {"<?xml version='1.0' ENCODING = \t'Windows-1252'?>", "windows-1252"},
        {"<?xml encoding=\"iso-8859-1?>", "ansi"},  // never closed
        {"<?xml encoding ?>", "ansi"},
        {"<?xml version=\"1.0\"?>", "ansi"},
        {std::string("<?xml \0 encoding=\"utf-8\"?>", 27), "ansi"},  // read up to the zero byte
        {"", "ansi"},
    };
    for (const auto& [xml, charset] : cases) EXPECT_STREQ(bytes(xml).getXmlCharset(), charset.c_str()) << xml;
}

TEST_F(LvByteDataTest, BorrowedBytesStayTheApplications) {
    char app[] = "a-b-c";
    LvByteData d;
    ASSERT_TRUE(d.borrowData(app, 5));
    d.replaceChar('-', '+');
    EXPECT_STREQ(app, "a+b+c");  // edited in place
    d.removeChunk(0, 2);
    EXPECT_STREQ(app, "b+c+c");
    EXPECT_EQ(d.removeData(), reinterpret_cast<unsigned char*>(app));
    EXPECT_EQ(d.getSize(), 0u);

    ASSERT_TRUE(d.borrowData(app, 3));
    d.appendChar('!');  // growth copies
    EXPECT_STREQ(app, "b+c+c");
    EXPECT_EQ(content(d), "b+c!");
    unsigned char* owned = d.removeData();
    ASSERT_NE(owned, nullptr);
    EXPECT_NE(owned, reinterpret_cast<unsigned char*>(app));
    delete[] owned;
}

TEST_F(LvByteDataTest, TakesCopiesAndClears) {
    LvByteData secret = bytes("key material");
    secret.put_SecureClear(true);
    LvByteData taker;
    taker.takeByteData(secret);
    EXPECT_TRUE(taker.get_SecureClear());
    EXPECT_EQ(content(taker), "key material");
    EXPECT_EQ(secret.getSize(), 0u);
    secret.appendStr("again");
    EXPECT_EQ(content(secret), "again");
    taker.takeByteData(taker);
    EXPECT_EQ(content(taker), "key material");

    LvByteData copy(taker);
    EXPECT_FALSE(copy.get_SecureClear());
    EXPECT_TRUE(copy.equals(taker));
    LvByteData assigned = bytes("old");
    assigned.put_Utf8(true);
    assigned = bytes("new");
    EXPECT_TRUE(assigned.get_Utf8());
    EXPECT_EQ(content(assigned), "new");

    taker.dropData();
    EXPECT_EQ(taker.getSize(), 0u);
    taker.appendStr("x");
    taker.clear();
    EXPECT_EQ(taker.getSize(), 0u);
    EXPECT_TRUE(taker.ensureBuffer(1000));
}

TEST_F(LvByteDataTest, SavesAndAppendsFiles) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("out.bin");
    LvByteData d = bytes(std::string("\x00\x01binary\xFF", 9));
    EXPECT_TRUE(d.saveFile(path.c_str()));
    EXPECT_EQ(dir.read("out.bin"), std::string("\x00\x01binary\xFF", 9));
    LvByteData empty;
    EXPECT_TRUE(empty.saveFile(path.c_str()));  // truncates
    EXPECT_TRUE(dir.read("out.bin").empty());
    EXPECT_FALSE(d.saveFile(""));
    EXPECT_FALSE(d.saveFile(dir.file("no/such/dir").c_str()));

    const std::string log = dir.file("log.bin");
    EXPECT_TRUE(empty.appendFile(log.c_str()));
    struct stat st;
    EXPECT_NE(stat(log.c_str(), &st), 0);  // nothing to add: not created
    EXPECT_TRUE(bytes("one,").appendFile(log.c_str()));
    ASSERT_EQ(stat(log.c_str(), &st), 0);
#ifndef _WIN32
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // Windows keeps no such bits
#endif
    EXPECT_TRUE(bytes("two").appendFileW(std::wstring(log.begin(), log.end()).c_str()));
    EXPECT_EQ(dir.read("log.bin"), "one,two");

    // A narrow path in ANSI mode is ANSI text; a wide one is Unicode.
    LvByteData named = bytes("x");
    named.put_Utf8(false);
    EXPECT_TRUE(named.saveFile((dir.path() + "/caf\xE9.bin").c_str()));
    EXPECT_EQ(dir.read(u8"café.bin"), "x");
    const std::wstring wide = std::wstring(dir.path().begin(), dir.path().end()) + L"/\u0416.bin";
    EXPECT_TRUE(named.saveFileW(wide.c_str()));
    EXPECT_EQ(dir.read(u8"Ж.bin"), "x");
    // Loading replaces the bytes; a failure leaves none.
    LvByteData loaded = bytes("previous");
    EXPECT_TRUE(loaded.loadFile(log.c_str()));
    EXPECT_EQ(content(loaded), "one,two");
    EXPECT_TRUE(loaded.loadFileW(wide.c_str()));
    EXPECT_EQ(content(loaded), "x");
    EXPECT_FALSE(loaded.loadFile(dir.file("missing.bin").c_str()));
    EXPECT_EQ(loaded.getSize(), 0u);
    EXPECT_EQ(LvByteData_loadFile(nullptr, path.c_str()), 0);
    EXPECT_EQ(LvByteData_saveFile(nullptr, path.c_str()), 0);
    EXPECT_EQ(LvByteData_appendFile(&named, log.c_str()), 1);
    EXPECT_EQ(dir.read("log.bin"), "one,twox");
}

// The C functions: null handles give the neutral values, and a live handle
// reaches the member with C's int indexes.
TEST_F(LvByteDataTest, CFunctionsGuardAndForward) {
    struct Case {
        const char* name;
        std::function<long long(LvByteData*)> call;
        long long nullValue;
    };
    LvByteData other = bytes("b");
    const std::vector<Case> cases = {
        {"getInt", [](LvByteData* h) { return LvByteData_getInt(h, 0); }, -1},
        {"getShort", [](LvByteData* h) { return LvByteData_getShort(h, 0); }, -1},
        {"findBytes", [&](LvByteData* h) { return LvByteData_findBytes(h, &other); }, -1},
        {"findBytes2", [](LvByteData* h) { return LvByteData_findBytes2(h, "b", 1); }, -1},
        {"getSize", [](LvByteData* h) { return LvByteData_getSize(h); }, 0},
        {"getUInt", [](LvByteData* h) { return LvByteData_getUInt(h, 0); }, 0},
        {"getByte", [](LvByteData* h) { return LvByteData_getByte(h, 0); }, 0},
        {"equals", [&](LvByteData* h) { return LvByteData_equals(h, &other); }, 0},
        {"append2", [](LvByteData* h) { return LvByteData_append2(h, "x", 1); }, 0},
        {"is7bit", [](LvByteData* h) { return LvByteData_is7bit(h); }, 0},
        {"getData", [](LvByteData* h) { return (long long)(LvByteData_getData(h) != nullptr); }, 0},
        {"getRange", [](LvByteData* h) { return (long long)(LvByteData_getRange(h, 0, 1) != nullptr); }, 0},
        {"to_ws", [](LvByteData* h) { return (long long)(LvByteData_to_ws(h, "utf-8") != nullptr); }, 0},
        {"appendEncoded", [](LvByteData* h) { return LvByteData_appendEncoded(h, "00", "hex"); }, 0},
        {"appendEncodedW", [](LvByteData* h) { return LvByteData_appendEncodedW(h, L"00", L"hex"); }, 0},
        {"encode",
         [](LvByteData* h) {
             LvString out;
             return LvByteData_encode(h, "hex", &out);
         },
         0},
        {"encodeW",
         [](LvByteData* h) {
             LvString out;
             return LvByteData_encodeW(h, L"hex", &out);
         },
         0},
        {"getEncodedW", [](LvByteData* h) { return (long long)(LvByteData_getEncodedW(h, L"hex") != nullptr); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(nullptr), c.nullValue) << c.name;
    LvByteData_clear(nullptr);
    LvByteData_shorten(nullptr, 1);
    LvByteData_DisposeA(nullptr);

    LvByteData* h = LvByteData_CreateA();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LvByteData_append(h, nullptr), 0);
    EXPECT_EQ(LvByteData_append2(h, "abcd", -1), 1);  // a negative count is no bytes
    EXPECT_EQ(LvByteData_append2(h, "abcd", 4), 1);
    EXPECT_EQ(LvByteData_appendChar(h, 0x100 | 'e'), 1);
    EXPECT_EQ(LvByteData_getSize(h), 5);
    EXPECT_EQ(LvByteData_findBytes(h, &other), 1);
    EXPECT_EQ(LvByteData_getByte(h, -1), 0);  // a negative index is past the end
    EXPECT_EQ(LvByteData_getDataAt(h, -1), nullptr);
    EXPECT_STREQ(LvByteData_getRange(h, 3, 10), "de");
    LvByteData_removeChunk(h, 0, -1);
    LvByteData_putSecureClear(h, 2);
    EXPECT_EQ(LvByteData_getSecureClear(h), 1);
    LvByteData_pad(h, 8, 0);
    EXPECT_EQ(LvByteData_getSize(h), 8);
    LvByteData_unpad(h, 8, 0);
    EXPECT_EQ(LvByteData_equals2(h, "abcde", 5), 1);
    EXPECT_EQ(LvByteData_appendEncoded(h, "Zg==", "base64"), 1);
    EXPECT_EQ(LvByteData_appendEncodedW(h, L"%67", L"url"), 1);
    EXPECT_EQ(LvByteData_encode(h, "hex", nullptr), 0);
    LvString out;
    EXPECT_EQ(LvByteData_encode(h, "hex", &out), 1);
    EXPECT_EQ(LvByteData_encodeW(h, L"base64", &out), 1);
    EXPECT_STREQ(out.getUtf8(), "61626364656667YWJjZGVmZw==");
    EXPECT_EQ(std::wstring(LvByteData_getEncodedW(h, L"hexlower")), L"61626364656667");
    LvByteData_DisposeA(h);
}

}  // namespace
