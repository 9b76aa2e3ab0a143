// The charset component: conversions checked against python3's codecs and
// iconv, the error actions, the recorded input and output, file
// conversions with and without byte-order marks (also streamed), HTML
// conversion and entities against python3's html module, look-ups, checks
// and the C functions' guards.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "DateTestSupport.h"
#include "UtilTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvCharsetU.h"
#include "lumvek/C_LvString.h"
#include "util/ClsCharset.h"

using namespace utiltest;

namespace {

DataBuffer bytesOf(const std::string& s) {
    DataBuffer db;
    db.append(s.data(), static_cast<uint32_t>(s.size()));
    return db;
}

std::string str(const DataBuffer& db) {
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

void setCharsets(ClsCharset& c, const char* from, const char* to) {
    XString f(from), t(to);
    c.put_FromCharset(f);
    c.put_ToCharset(t);
}

std::string convert(ClsCharset& c, const std::string& in) {
    DataBuffer src = bytesOf(in), out;
    EXPECT_TRUE(c.ConvertData(src, out));
    return str(out);
}

std::string lastError(ClsCharset& c) {
    XString log;
    c.get_LastErrorText(log);
    return text(log);
}

bool has(const std::string& haystack, const char* needle) { return haystack.find(needle) != std::string::npos; }

}  // namespace

TEST(CharsetTest, ConvertsAsPythonCodecsDo) {
    struct Case {
        const char* from;  // our name
        const char* to;
        const char* pyFrom;  // python's codec
        const char* pyTo;
        const char* textUtf8;  // encoded in pyFrom by python first
    };
    const Case cases[] = {
        {"utf-8", "windows-1252", "utf-8", "cp1252", "caf\xc3\xa9 \xe2\x82\xac \xe2\x80\x9cq\xe2\x80\x9d"},
        {"utf-8", "iso-8859-5", "utf-8", "iso8859_5", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"shift_jis", "utf-8", "shift_jis", "utf-8", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e abc"},
        {"utf-8", "utf-16be", "utf-8", "utf-16-be", "A\xc3\xa9\xf0\x9f\x98\x80"},
        {"iso-8859-1", "utf-8", "latin-1", "utf-8", "\xc3\xa9\xc3\xbf\xc2\xa0"},
        {"windows-1251", "koi8-r", "cp1251", "koi8_r", "\xd0\x96\xd1\x83\xd0\xba"},
        {"gb2312", "big5", "gb2312", "big5", "\xe4\xb8\xad\xe6\x96\x87"},
    };
    for (const Case& c : cases) {
        const std::string in = fromHex(runPython(std::string("print(bytes.fromhex('") + toHex(c.textUtf8) +
                                                 "').decode().encode('" + c.pyFrom + "').hex())"));
        const std::string expected = fromHex(runPython("print(bytes.fromhex('" + toHex(in) + "').decode('" + c.pyFrom +
                                                       "').encode('" + c.pyTo + "').hex())"));
        ASSERT_FALSE(in.empty()) << c.from;
        auto cs = make<ClsCharset>();
        setCharsets(*cs, c.from, c.to);
        EXPECT_EQ(toHex(convert(*cs, in)), toHex(expected)) << c.from << " -> " << c.to;
    }
}

TEST(CharsetTest, ConvertsAsIconvDoes) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string in =
        "Gr\xc3\xbc\xc3\x9f"
        "e \xd0\x9c\xd0\xb8\xd1\x80 \xce\xb1\xce\xb2";
    ASSERT_TRUE(dir.write("in.txt", in));
    struct Case {
        const char* ours;
        const char* iconv;
    };
    const Case cases[] = {{"utf-16le", "UTF-16LE"}, {"utf-32be", "UTF-32BE"}, {"utf-7", "UTF-7"}};
    for (const Case& c : cases) {
        const ToolResult r = runTool(std::string("iconv -f UTF-8 -t ") + c.iconv + " '" + dir.file("in.txt") + "'");
        ASSERT_EQ(r.status, 0) << c.iconv;
        auto cs = make<ClsCharset>();
        setCharsets(*cs, "utf-8", c.ours);
        const std::string ours = convert(*cs, in);
        if (std::string(c.iconv) == "UTF-7") {
            // UTF-7 has several valid spellings; both must decode alike.
            setCharsets(*cs, "utf-7", "utf-8");
            EXPECT_EQ(convert(*cs, ours), in);
            EXPECT_EQ(convert(*cs, r.out), in);
        } else {
            EXPECT_EQ(toHex(ours), toHex(r.out)) << c.iconv;
        }
    }
}

TEST(CharsetTest, DefaultsPropertiesAndPassThrough) {
    auto cs = make<ClsCharset>();
    XString name;
    cs->get_FromCharset(name);
    EXPECT_EQ(text(name), "utf-8");
    EXPECT_EQ(convert(*cs, "\xff\xfe any bytes"), "\xff\xfe any bytes");
    setCharsets(*cs, "utf-8", "UTF_8");
    cs->get_ToCharset(name);
    EXPECT_EQ(text(name), "UTF_8");
    XString bogus("no-such-charset");
    cs->put_ToCharset(bogus);
    cs->get_ToCharset(name);
    EXPECT_EQ(text(name), "UTF_8");
    cs->get_AltToCharset(name);
    EXPECT_EQ(text(name), "");
    XString alt("Windows-1252");
    cs->put_AltToCharset(alt);
    cs->get_AltToCharset(name);
    EXPECT_EQ(text(name), "windows-1252");

    // A PDF is never converted.
    setCharsets(*cs, "utf-8", "utf-16le");
    EXPECT_EQ(convert(*cs, "%PDF-1.7 \xc3\xa9"), "%PDF-1.7 \xc3\xa9");
    EXPECT_EQ(convert(*cs, "%PDF-1"), std::string("%\0P\0D\0F\0-\0"
                                                  "1\0",
                                                  12));

    // 8-bit text in a 16-bit form: zeros dropped only for the names that
    // call for it, spelled as they are.
    const std::string wide("A\0B\0", 4);
    setCharsets(*cs, "utf-8", "utf-8");
    EXPECT_EQ(convert(*cs, wide), "AB");
    setCharsets(*cs, "UTF-8", "utf-8");
    EXPECT_EQ(convert(*cs, wide), wide);
}

TEST(CharsetTest, ErrorActions) {
    const std::string in =
        "a\xe2\x82\xac"
        "b";  // the euro sign has no ASCII byte
    struct Case {
        int action;
        const char* alt;
        const char* expected;
    };
    const Case cases[] = {
        {0, "", "ab"},
        {3, "", "ab"},
        {1, "", "a??b"},
        {6, "windows-1252",
         "a\x80"
         "b"},
    };
    for (const Case& c : cases) {
        auto cs = make<ClsCharset>();
        setCharsets(*cs, "utf-8", "us-ascii");
        cs->put_ErrorAction(c.action);
        DataBuffer errorBytes = bytesOf("??");
        cs->SetErrorBytes(errorBytes);
        if (*c.alt) {
            XString alt(c.alt);
            cs->put_AltToCharset(alt);
        }
        EXPECT_EQ(convert(*cs, in), c.expected) << c.action;
        if (c.action != 6) {
            EXPECT_TRUE(has(lastError(*cs), "Non-convertable characters")) << c.action;
        }
    }
    auto cs = make<ClsCharset>();
    setCharsets(*cs, "utf-8", "us-ascii");
    cs->put_ErrorAction(2);
    EXPECT_EQ(convert(*cs, in), "a&#xE282AC;b");  // the offending source bytes
    // Only the first 100 error bytes stand in for a character.
    cs->put_ErrorAction(1);
    DataBuffer many = bytesOf(std::string(150, '#'));
    cs->SetErrorBytes(many);
    EXPECT_EQ(convert(*cs, in), "a" + std::string(100, '#') + "b");
    XString question("\xc2\xbf"), latin1("iso-8859-1");
    cs->SetErrorString(question, latin1);
    DataBuffer def;
    ASSERT_TRUE(cs->get_DefaultBytes(def));
    EXPECT_EQ(str(def), "\xbf");
}

TEST(CharsetTest, RecordsLastInputAndOutput) {
    auto cs = make<ClsCharset>();
    cs->put_SaveLast(true);
    setCharsets(*cs, "utf-8", "windows-1252");
    DataBuffer in = bytesOf("\xc3\xa9=x"), out = bytesOf("old");
    ASSERT_TRUE(cs->ConvertData(in, out));
    EXPECT_EQ(str(out), "old\xe9=x");  // appended
    XString hex, qp;
    cs->get_LastInputAsHex(hex);
    EXPECT_EQ(text(hex), "C3A9 3D78 ");
    cs->get_LastOutputAsQP(qp);
    const std::string expectedQp =
        runPython("import quopri\nimport sys\nsys.stdout.write(quopri.encodestring(b'old\\xe9=x').decode())");
    EXPECT_EQ(text(qp), expectedQp);
    // A check touches only the input.
    XString utf8("utf-8");
    DataBuffer bad = bytesOf("\xc3\x28");
    EXPECT_FALSE(cs->VerifyData(utf8, bad));
    EXPECT_TRUE(has(lastError(*cs), "Data does not conform to charset"));
    cs->get_LastInputAsHex(hex);
    EXPECT_EQ(text(hex), "C328 ");
    cs->get_LastOutputAsQP(qp);
    EXPECT_EQ(text(qp), expectedQp);
    DataBuffer good = bytesOf("\xc3\xa9");
    EXPECT_TRUE(cs->VerifyData(utf8, good));
    XString unknown("nope");
    EXPECT_FALSE(cs->VerifyData(unknown, good));
    EXPECT_TRUE(has(lastError(*cs), "Invalid charset name"));
}

TEST(CharsetTest, UnicodeForms) {
    auto cs = make<ClsCharset>();
    setCharsets(*cs, "utf-16", "utf-8");
    DataBuffer marked =
        bytesOf(std::string("\xff\xfe"
                            "A\0\xe9\0",
                            6));
    XString out("old");
    ASSERT_TRUE(cs->ConvertToUnicode(marked, out));
    EXPECT_EQ(text(out), "A\xc3\xa9");
    DataBuffer utf16;
    ASSERT_TRUE(cs->ConvertToUtf16(marked, utf16));
    EXPECT_EQ(str(utf16), std::string("A\0\xe9\0", 4));
    // From UTF-16 a leading mark is an ordinary character.
    DataBuffer fromUtf16;
    ASSERT_TRUE(cs->ConvertFromUtf16(marked, fromUtf16));
    EXPECT_EQ(str(fromUtf16),
              "\xef\xbb\xbf"
              "A\xc3\xa9");
    XString smile("x\xf0\x9f\x98\x80");
    setCharsets(*cs, "utf-8", "utf-32");
    DataBuffer u32;
    ASSERT_TRUE(cs->ConvertFromUnicode(smile, u32));
    EXPECT_EQ(toHex(str(u32)), "7800000000f60100");
}

TEST(CharsetTest, FileConversions) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.write("in.txt", "caf\xc3\xa9\n"));
    XString in(dir.file("in.txt").c_str()), out(dir.file("out.txt").c_str());
    struct Case {
        const char* to;
        bool mark;
        const char* expectedHex;
    };
    const Case cases[] = {
        {"utf-8", true, "efbbbf636166c3a90a"},          {"utf-8", false, "636166c3a90a"},
        {"windows-1252", true, "636166e90a"},           {"utf-16le", true, "fffe630061006600e9000a00"},
        {"utf-16be", true, "feff00630061006600e9000a"},
    };
    for (const Case& c : cases) {
        auto cs = make<ClsCharset>();
        cs->put_SaveLast(true);
        setCharsets(*cs, "utf-8", c.to);
        ASSERT_TRUE(c.mark ? cs->ConvertFile(in, out) : cs->ConvertFileNoPreamble(in, out));
        EXPECT_EQ(toHex(dir.read("out.txt")), c.expectedHex) << c.to;
        XString lastOut;
        cs->get_LastOutputAsHex(lastOut);
        const std::string recorded = text(lastOut).substr(0, 4);
        EXPECT_TRUE(recorded == "6361" || recorded == "6300" || recorded == "0063") << c.to;
    }
    auto cs = make<ClsCharset>();
    XString missing(dir.file("none.txt").c_str());
    EXPECT_FALSE(cs->ConvertFile(missing, out));
    EXPECT_TRUE(has(lastError(*cs), "Failed to get file size."));
}

TEST(CharsetTest, LargeFilesAreStreamedUnrecorded) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct Case {
        size_t size;
        bool recorded;
    };
    const Case cases[] = {{9999999, true}, {10000000, false}};
    for (const Case& c : cases) {
        std::string data(c.size, 'a');
        for (size_t i = 0; i < c.size; i += 997) data[i] = '\xe9';  // Latin-1 e acute
        ASSERT_TRUE(dir.write("big.txt", data));
        auto cs = make<ClsCharset>();
        cs->put_SaveLast(true);
        setCharsets(*cs, "iso-8859-1", "utf-8");
        DataBuffer small = bytesOf("x");
        DataBuffer sink;
        cs->ConvertData(small, sink);
        XString in(dir.file("big.txt").c_str()), out(dir.file("big.out").c_str());
        ASSERT_TRUE(cs->ConvertFile(in, out));
        const ToolResult r = runTool("/usr/bin/python3 -c \"import sys; d=open('" + dir.file("big.txt") +
                                     "','rb').read().decode('latin-1')."
                                     "encode('utf-8-sig'); print(d == open('" +
                                     dir.file("big.out") + "','rb').read())\"");
        EXPECT_EQ(r.out, "True\n") << c.size;
        XString lastIn;
        cs->get_LastInputAsHex(lastIn);
        EXPECT_EQ(text(lastIn) == "78", !c.recorded) << c.size;
        EXPECT_EQ(has(lastError(*cs), "Streaming file..."), !c.recorded);
    }
}

TEST(CharsetTest, HtmlConversion) {
    auto cs = make<ClsCharset>();
    setCharsets(*cs, "windows-1251", "utf-8");
    DataBuffer doc = bytesOf(
        "<html><head><meta charset=\"iso-8859-1\"><meta http-equiv=\"Content-Type\" "
        "content=\"text/html; charset=iso-8859-1\"></head><body>caf\xe9</body></html>");
    DataBuffer out = bytesOf("old");
    ASSERT_TRUE(cs->ConvertHtml(doc, out));
    const std::string html = str(out);
    EXPECT_TRUE(has(html, "caf\xc3\xa9")) << html;
    const std::string tag = "<META http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\">";
    EXPECT_EQ(html.find("<head>" + tag), html.find("<head>")) << html;
    EXPECT_EQ(html.find("Content-Type"), html.rfind("Content-Type")) << html;
    EXPECT_FALSE(has(html, "old"));

    DataBuffer bare = bytesOf("<p>hi</p>"), bareOut;
    ASSERT_TRUE(cs->ConvertHtml(bare, bareOut));
    const std::string completed = str(bareOut);
    EXPECT_TRUE(has(completed, "<html>") && has(completed, "<body>") && has(completed, tag.c_str())) << completed;

    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("empty.html", ""));
    XString in(dir.file("empty.html").c_str()), outPath(dir.file("out.html").c_str());
    EXPECT_FALSE(cs->ConvertHtmlFile(in, outPath));
    EXPECT_TRUE(has(lastError(*cs), "HTML file is empty."));
    EXPECT_FALSE(runTool("test -e '" + dir.file("out.html") + "'").status == 0);
}

TEST(CharsetTest, DeclaredHtmlCharset) {
    struct Case {
        const char* html;
        bool found;
        const char* charset;
    };
    const Case cases[] = {
        {"<meta charset='ISO-8859-1'>", true, "ISO-8859-1"},
        {"<META HTTP-EQUIV=\"content-type\" CONTENT=\"text/html; charset=windows-1251\">"
         "<meta charset=\"utf-8\">",
         true, "windows-1251"},
        {"<meta charset=\"utf-16\"><meta charset=\"koi8-r\">", true, "koi8-r"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><html/>", true, "Shift_JIS"},
        {"<html><head></head></html>", false, ""},
    };
    for (const Case& c : cases) {
        auto cs = make<ClsCharset>();
        DataBuffer doc = bytesOf(c.html);
        XString out;
        EXPECT_EQ(cs->GetHtmlCharset(doc, out), c.found) << c.html;
        EXPECT_EQ(text(out), c.charset) << c.html;
    }
}

TEST(CharsetTest, EntitiesAgainstPython) {
    const std::string sample = "A\xc3\xa9 \xe2\x82\xac <b> \xf0\x9f\x98\x80";
    auto cs = make<ClsCharset>();
    XString in(sample.c_str()), dec, hex;
    ASSERT_TRUE(cs->EntityEncodeDec(in, dec));
    ASSERT_TRUE(cs->EntityEncodeHex(in, hex));
    const std::string literal = "bytes.fromhex('" + toHex(sample) + "').decode()";
    EXPECT_EQ(text(dec) + "\n", runPython("print(" + literal + ".encode('ascii', 'xmlcharrefreplace').decode())"));
    EXPECT_EQ(text(hex) + "\n",
              runPython("print(''.join(c if ord(c) < 128 else '&#x%x;' % ord(c) for c in " + literal + "))"));

    const std::string encoded = "&lt;b&gt; &#233; &eacute;&amp;&#x20AC; &#128512; &nbsp;x";
    XString html(encoded.c_str()), decoded;
    ASSERT_TRUE(cs->HtmlDecodeToStr(html, decoded));
    const std::string expected =
        runPython("import html, sys\nsys.stdout.write(html.unescape('" + encoded + "').replace('\\xa0', ' '))");
    EXPECT_EQ(toHex(text(decoded)), toHex(expected));

    setCharsets(*cs, "windows-1252", "utf-8");
    DataBuffer bytes = bytesOf("&eacute;t&#233; &lt;&#x20ac;"), out = bytesOf("old");
    ASSERT_TRUE(cs->HtmlEntityDecode(bytes, out));
    EXPECT_EQ(str(out), "\xc3\xa9t\xc3\xa9 <\xe2\x82\xac");
}

TEST(CharsetTest, LookupsAndHelpers) {
    auto cs = make<ClsCharset>();
    struct NameCase {
        const char* name;
        int codePage;
    };
    const NameCase names[] = {
        {"utf-8", 65001}, {" Windows-1252 ", 1252}, {"shift_jis", 932}, {"nonsense", 0}, {"iso-8859-2", 28592}};
    for (const NameCase& c : names) {
        XString n(c.name);
        EXPECT_EQ(cs->CharsetToCodePage(n), c.codePage) << c.name;
    }
    XString out;
    ASSERT_TRUE(cs->CodePageToCharset(65001, out));
    EXPECT_EQ(text(out), "utf-8");
    EXPECT_FALSE(cs->CodePageToCharset(12345, out));
    EXPECT_EQ(text(out), "");

    XString url("a+b%41"), mixed(
                               "Stra\xc3\x9f"
                               "e \xc3\x89T\xc3\xa9");
    ASSERT_TRUE(cs->UrlDecodeStr(url, out));
    EXPECT_EQ(text(out), "a bA");
    ASSERT_TRUE(cs->UpperCase(mixed, out));
    EXPECT_EQ(text(out),
              "STRA\xc3\x9f"
              "E \xc3\x89T\xc3\x89");
    ASSERT_TRUE(cs->LowerCase(mixed, out));
    EXPECT_EQ(text(out),
              "stra\xc3\x9f"
              "e \xc3\xa9t\xc3\xa9");

    TempDir dir;
    ASSERT_TRUE(dir.ok() && dir.write("bad.txt", "\xc3\x28"));
    XString bad(dir.file("bad.txt").c_str()), verify("utf-8-verify"), latin1("iso-8859-1");
    EXPECT_FALSE(cs->ReadFileToString(bad, verify, out));
    ASSERT_TRUE(cs->ReadFileToString(bad, latin1, out));
    EXPECT_EQ(text(out), "\xc3\x83(");
    XString written(dir.file("w.txt").c_str()),
        textValue(
            "\xe2\x82\xac"
            "5"),
        cp1252("windows-1252");
    ASSERT_TRUE(cs->WriteStringToFile(textValue, written, cp1252));
    EXPECT_EQ(dir.read("w.txt"),
              "\x80"
              "5");
    DataBuffer data = bytesOf(std::string("raw\0", 4)), back;
    ASSERT_TRUE(cs->WriteFile(written, data));
    ASSERT_TRUE(cs->ReadFile(written, back));
    EXPECT_EQ(str(back), std::string("raw\0", 4));
    XString none(dir.file("none").c_str());
    EXPECT_FALSE(cs->ReadFile(none, back));
    EXPECT_TRUE(has(lastError(*cs), "Failed to read file"));
}

TEST(CharsetTest, CFunctionsGuardNullHandles) {
    LvString* s = LvString_CreateA();
    LvByteData* b = LvByteData_CreateA();
    ASSERT_TRUE(s && b);
    auto ptr = [](const void* p) -> long long { return p ? 1 : 0; };
    const uint16_t empty[] = {0};
    struct Case {
        const char* function;
        std::function<long long()> call;
        long long expected;
    };
    const Case cases[] = {
        {"getErrorAction", [] { return LvCharsetU_getErrorActionW(nullptr); }, -1},
        {"CharsetToCodePage", [&] { return LvCharsetU_CharsetToCodePageW(nullptr, empty); }, -1},
        {"ConvertData", [&] { return LvCharsetU_ConvertDataW(nullptr, b, b); }, 0},
        {"VerifyData", [&] { return LvCharsetU_VerifyDataW(nullptr, empty, b); }, 0},
        {"getSaveLast", [] { return LvCharsetU_getSaveLastW(nullptr); }, 0},
        {"fromCharset", [&] { return ptr(LvCharsetU_fromCharsetW(nullptr)); }, 0},
        {"htmlDecodeToStr", [&] { return ptr(LvCharsetU_htmlDecodeToStrW(nullptr, empty)); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.function;
    LvCharsetU_SetErrorBytesW(nullptr, b);
    LvCharsetU_DisposeW(nullptr);

    LvCharsetU* h = LvCharsetU_CreateW();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LvCharsetU_ConvertDataW(h, nullptr, b), 0);
    EXPECT_EQ(LvCharsetU_GetHtmlCharsetW(h, b, nullptr), 0);
    EXPECT_EQ(utf8(LvCharsetU_toCharsetW(h)), "utf-8");
    EXPECT_EQ(utf8(LvCharsetU_entityEncodeDecW(h, U("\xc3\xa9"))), "&#233;");
    EXPECT_TRUE(LvCharsetU_getLastMethodSuccessW(h));
    EXPECT_EQ(utf8(LvCharsetU_getHtmlCharsetW(h, b)), "<null>");
    EXPECT_FALSE(LvCharsetU_getLastMethodSuccessW(h));
    LvCharsetU_SetErrorBytesW(h, b);
    EXPECT_TRUE(LvCharsetU_getLastMethodSuccessW(h));
    EXPECT_EQ(LvCharsetU_CharsetToCodePageW(h, U("utf-8")), 65001);
    LvCharsetU_DisposeW(h);
    LvByteData_DisposeA(b);
    LvString_DisposeA(s);
}
