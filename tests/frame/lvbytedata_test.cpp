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
#include "platform/Psdk.h"

namespace {

std::string iconvBytes(const std::string& bytes, const std::string& from, const std::string& to)
{
    std::string out;
    lvtest::runTool("iconv -f " + from + " -t " + to, bytes, out);
    return out;
}

LvByteData bytes(const std::string& b)
{
    LvByteData d;
    d.append2(b.data(), b.size());
    return d;
}

std::string content(const LvByteData& d)
{
    const unsigned char* p = d.getDataAt(0);
    return p ? std::string(reinterpret_cast<const char*>(p), d.getSize()) : std::string();
}

class LvByteDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_ansi = Psdk::getAnsiCodePage();
        Psdk::setAnsiCodePage(1252);
    }
    void TearDown() override { Psdk::setAnsiCodePage(m_ansi); }

private:
    int m_ansi = 0;
};

TEST_F(LvByteDataTest, ReadsAtPositionsAndClipsRanges)
{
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

TEST_F(LvByteDataTest, AppendsNumbersInTheChosenOrder)
{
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

TEST_F(LvByteDataTest, ComparesAndSearches)
{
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

TEST_F(LvByteDataTest, ChangesInPlaceTable)
{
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

TEST_F(LvByteDataTest, RandomPaddingAndBytes)
{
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

TEST_F(LvByteDataTest, CharsetConversionsMatchIconv)
{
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

TEST_F(LvByteDataTest, XmlCharsetTable)
{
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

TEST_F(LvByteDataTest, BorrowedBytesStayTheApplications)
{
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

TEST_F(LvByteDataTest, TakesCopiesAndClears)
{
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

TEST_F(LvByteDataTest, SavesAndAppendsFiles)
{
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
    EXPECT_EQ(st.st_mode & 0777, 0600u);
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
TEST_F(LvByteDataTest, CFunctionsGuardAndForward)
{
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
    LvByteData_DisposeA(h);
}

}  // namespace
