// The JSON members that take string builders, binary data, string tables,
// hashtables and dates. Texts are checked against python3's json module and
// encoded bytes against its base64 and binascii modules.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "JsonTestUtil.h"
#include "util/ClsBinData.h"
#include "util/ClsDateTime.h"
#include "util/ClsDtObj.h"
#include "util/ClsHashtable.h"
#include "util/ClsStringBuilder.h"
#include "util/ClsStringTable.h"

using namespace jsontest;

namespace {

template <class T>
std::unique_ptr<T, Release> make() {
    return std::unique_ptr<T, Release>(T::createNewCls());
}

void setText(ClsStringBuilder& sb, const std::string& text) {
    sb.m_str.setFromUtf8N(text.data(), static_cast<int>(text.size()));
}

std::string text(ClsStringBuilder& sb) { return str(sb.m_str); }

void setBytes(ClsBinData& bd, const std::string& bytes) {
    bd.m_data.clear();
    bd.m_data.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string bytes(ClsBinData& bd) {
    return std::string(reinterpret_cast<const char*>(bd.m_data.getData2()), bd.m_data.getSize());
}

const std::vector<std::string> kDocuments = {
    R"({"a":1,"b":"two","c":[true,false,null],"d":{}})",
    "{\"bmp\":\"\xC3\xA9\xE4\xB8\xAD\",\"esc\":\"\\u00e9\\ud83d\\ude00\",\"astral\":\"\xF0\x9F\x98\x80\"}",
    R"({"q":"say \"hi\"","bs":"a\\b","ctl":"\b\f\n\r\t","u":"\u001f","n":-1.5E-7})",
    R"({"arr":[[],[[]],[{}],[1,[2,[3]]]],"o":{"o":{"x":"deep"}}})",
};

}  // namespace

// Loading from a builder or from bytes leaves the source as it was; emitting
// appends to what the builder or the bytes held. Python must read back the
// documents it was given.
TEST(JsonDataMembersTest, BuilderAndBytesRoundTripsEqualPythonsReading) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (size_t i = 0; i < kDocuments.size(); ++i) {
        const std::string& doc = kDocuments[i];
        const std::string n = std::to_string(i);
        ASSERT_TRUE(dir.write("in_" + n, doc));

        auto sb = make<ClsStringBuilder>();
        setText(*sb, doc);
        Obj fromSb = newObject();
        ASSERT_TRUE(fromSb->LoadSb(*sb));
        EXPECT_EQ(text(*sb), doc);
        auto out = make<ClsStringBuilder>();
        setText(*out, "head:");
        ASSERT_TRUE(fromSb->EmitSb(*out));
        ASSERT_EQ(text(*out).rfind("head:", 0), 0u);
        ASSERT_TRUE(dir.write("sb_" + n, text(*out).substr(5)));

        auto bd = make<ClsBinData>();
        setBytes(*bd, doc);
        Obj fromBd = newObject();
        fromBd->put_EmitCompact(false);
        ASSERT_TRUE(fromBd->LoadBd(*bd));
        EXPECT_EQ(bytes(*bd), doc);
        auto outBd = make<ClsBinData>();
        setBytes(*outBd, std::string("\x00\xFF", 2));
        ASSERT_TRUE(fromBd->EmitBd(*outBd));
        ASSERT_EQ(bytes(*outBd).substr(0, 2), std::string("\x00\xFF", 2));
        ASSERT_TRUE(dir.write("bd_" + n, bytes(*outBd).substr(2)));

        // The same document as the single element of an array.
        setText(*sb, "[" + doc + "]");
        Arr array = newArray();
        ASSERT_TRUE(array->LoadSb(*sb));
        setText(*out, "");
        ASSERT_TRUE(array->EmitSb(*out));
        ASSERT_TRUE(dir.write("arr_" + n, text(*out)));
    }
    const std::string result = runPython(
        "import json, sys\n"
        "d = '" +
        dir.path() +
        "'\n"
        "def load(k, i): return json.load(open('%s/%s_%d' % (d, k, i), encoding='utf-8'))\n"
        "for i in range(" +
        std::to_string(kDocuments.size()) +
        "):\n"
        "    src = load('in', i)\n"
        "    ok = load('sb', i) == src and load('bd', i) == src and load('arr', i) == [src]\n"
        "    sys.stdout.write('1' if ok else '0')\n");
    EXPECT_EQ(result, std::string(kDocuments.size(), '1'));

    // A text that holds no array: false, and the array and the builder keep
    // what they held.
    auto bad = make<ClsStringBuilder>();
    setText(*bad, R"({"a":1})");
    Arr kept = newArray();
    ASSERT_TRUE(kept->Load(X("[1,2]")));
    EXPECT_FALSE(kept->LoadSb(*bad));
    EXPECT_EQ(text(*bad), R"({"a":1})");
    EXPECT_EQ(emit(*kept), "[1,2]");
}

// A string stored from a builder reads back, through python, as the same
// bytes; reading a path appends to the builder, and a failed read leaves it.
TEST(JsonDataMembersTest, UpdateSbAndStringOfSb) {
    const std::string value = "quote \" backslash \\ tab \t nl \n \xC3\xA9 \xF0\x9F\x98\x80 \x01";
    auto sb = make<ClsStringBuilder>();
    setText(*sb, value);
    Obj o = newObject();
    o->setPathPrefix("data.");
    ASSERT_TRUE(o->UpdateSb(X("a.b"), *sb));
    o->setPathPrefix("");
    const std::string emitted = emit(*o);
    EXPECT_EQ(runPython("import json\n"
                        "v = json.loads(bytes.fromhex('" +
                        toHex(emitted) +
                        "').decode('utf-8'))\n"
                        "print(v['data']['a']['b'].encode('utf-8').hex(), end='')\n"),
              toHex(value));

    auto out = make<ClsStringBuilder>();
    setText(*out, "x:");
    ASSERT_TRUE(o->StringOfSb(X("data.a.b"), *out));
    EXPECT_EQ(text(*out), "x:" + value);
    struct Case {
        const char* path;
        const char* logged;
    } failures[] = {{"data.a.missing", "JSON member not found."}, {"data.a", "Path did not end at a JSON value (3)"}};
    for (const Case& c : failures) {
        setText(*out, "x:");
        EXPECT_FALSE(o->StringOfSb(X(c.path), *out)) << c.path;
        EXPECT_EQ(text(*out), "x:") << c.path;
        EXPECT_NE(logText(*o).find(c.logged), std::string::npos) << logText(*o);
    }
}

// Bytes stored under each encoding equal python's encoding of them, and
// decode back to the same bytes, appended after what was there.
TEST(JsonDataMembersTest, UpdateBdAndBytesOfMatchPython) {
    std::string data;
    for (int i = 0; i < 61; ++i) data += static_cast<char>((i * 97 + 13) & 0xFF);
    struct Case {
        const char* encoding;
        const char* python;
    } cases[] = {
        {"base64", "base64.b64encode(b).decode()"},
        {"base64url", "base64.urlsafe_b64encode(b).decode().rstrip('=')"},
        {"hex", "binascii.hexlify(b).decode().upper()"},
        {"hexlower", "binascii.hexlify(b).decode()"},
    };
    auto bd = make<ClsBinData>();
    auto back = make<ClsBinData>();
    for (const Case& c : cases) {
        setBytes(*bd, data);
        Obj o = newObject();
        ASSERT_TRUE(o->UpdateBd(X("v"), X(c.encoding), *bd)) << c.encoding;
        EXPECT_EQ(bytes(*bd), data);
        const std::string expected = runPython(std::string("import base64, binascii\nb = bytes.fromhex('") +
                                               toHex(data) + "')\nprint(" + c.python + ", end='')\n");
        EXPECT_EQ(stringOf(*o, "v"), expected) << c.encoding;

        // Python's text decoded by the library.
        Obj p = newObject();
        ASSERT_TRUE(p->UpdateString(X("w"), X(expected)));
        setBytes(*back, "Z");
        ASSERT_TRUE(p->BytesOf(X("w"), X(std::string(" ") + c.encoding + "\r\n"), *back)) << c.encoding;
        EXPECT_EQ(toHex(bytes(*back)), toHex("Z" + data)) << c.encoding;
    }

    // Published forms of three bytes, and the value's own bytes without an
    // encoding.
    setBytes(*bd, "\x01\x02\xFF");
    Obj o = newObject();
    ASSERT_TRUE(o->UpdateBd(X("h"), X("hex"), *bd));
    ASSERT_TRUE(o->UpdateBd(X("l"), X("hexlower"), *bd));
    EXPECT_EQ(emit(*o), R"({"h":"0102FF","l":"0102ff"})");
    setBytes(*back, "");
    ASSERT_TRUE(o->BytesOf(X("l"), X("  "), *back));
    EXPECT_EQ(bytes(*back), "0102ff");

    // Failures change nothing: a list of byte values that breaks off after
    // two of them appends neither.
    setBytes(*back, "keep");
    ASSERT_TRUE(o->UpdateString(X("list"), X("1,2,300")));
    EXPECT_FALSE(o->BytesOf(X("list"), X("declist"), *back));
    EXPECT_FALSE(o->BytesOf(X("missing"), X("hex"), *back));
    EXPECT_EQ(bytes(*back), "keep");
    EXPECT_FALSE(o->UpdateBd(X("u"), X("no-such-encoding"), *bd));
    EXPECT_FALSE(o->HasMember(X("u")));
}

// Variables in string values come from the hashtable; {$i. and {$b. values
// are written bare, missing ones removed, and empty members left out.
TEST(JsonDataMembersTest, EmitWithSubsFromAHashtable) {
    Obj o = parse(R"({"n":"{$i.count}","s":"say {$name}","e":"{$missing}","a":[],"k":"{$x"})");
    auto subs = make<ClsHashtable>();
    XString out;
    // A hashtable that never held a key: nothing is substituted.
    ASSERT_TRUE(o->EmitWithSubs(*subs, true, out));
    EXPECT_EQ(str(out), R"({"n":"{$i.count}","s":"say {$name}","e":"{$missing}","k":"{$x"})");

    ASSERT_TRUE(subs->addStr("count", "5"));
    ASSERT_TRUE(subs->addStr("name", "\"Bo\""));
    ASSERT_TRUE(o->EmitWithSubs(*subs, true, out));
    EXPECT_EQ(str(out), R"({"n":5,"s":"say \"Bo\"","k":"{$x"})");
    EXPECT_EQ(runPython("import json\nprint(json.loads(r'''" + str(out) + "''')['s'], end='')\n"), "say \"Bo\"");
    ASSERT_TRUE(o->EmitWithSubs(*subs, false, out));
    EXPECT_EQ(str(out), R"({"n":5,"s":"say \"Bo\"","e":"","a":[],"k":"{$x"})");
    // The document itself keeps its variables.
    EXPECT_EQ(stringOf(*o, "n"), "{$i.count}");
}

TEST(JsonDataMembersTest, AppendStringArrayKeepsTableOrder) {
    auto table = make<ClsStringTable>();
    Obj o = newObject();
    ASSERT_TRUE(o->AppendStringArray(X("empty"), *table));
    for (const char* s : {"a\"b", "\xC3\xA9", "", "back\\slash"}) ASSERT_TRUE(table->Append(X(s)));
    ASSERT_TRUE(o->AppendStringArray(X("list"), *table));
    EXPECT_EQ(emit(*o), "{\"empty\":[],\"list\":[\"a\\\"b\",\"\xC3\xA9\",\"\",\"back\\\\slash\"]}");
    EXPECT_EQ(stringOf(*o, "list[0]"), "a\"b");
}

// Dates read from members and elements. 2023-05-06T07:08:09Z is Unix time
// 1683356889 (python: calendar.timegm((2023, 5, 6, 7, 8, 9))).
TEST(JsonDataMembersTest, DatesFromMembersAndElements) {
    Obj o = parse(R"({"t":"2023-05-06T07:08:09Z","x":"soon","o":{}})");
    auto dt = make<ClsDtObj>();
    ASSERT_TRUE(o->DtOf(X("t"), false, *dt));
    EXPECT_EQ(std::vector<int>(
                  {dt->get_Year(), dt->get_Month(), dt->get_Day(), dt->get_Hour(), dt->get_Minute(), dt->get_Second()}),
              std::vector<int>({2023, 5, 6, 7, 8, 9}));
    EXPECT_TRUE(dt->get_Utc());
    ASSERT_TRUE(o->DtOf(X("t"), true, *dt));
    EXPECT_FALSE(dt->get_Utc());

    auto when = make<ClsDateTime>();
    ASSERT_TRUE(o->DateOf(X("t"), *when));
    EXPECT_EQ(when->GetAsUnixTime64(false), 1683356889);
    EXPECT_FALSE(o->DateOf(X("x"), *when));
    EXPECT_FALSE(o->DtOf(X("x"), false, *dt));
    EXPECT_FALSE(o->DateOf(X("missing"), *when));
    EXPECT_NE(logText(*o).find("Invalid path."), std::string::npos);
    EXPECT_FALSE(o->DateOf(X("o"), *when));
    EXPECT_EQ(when->GetAsUnixTime64(false), 1683356889);  // kept on failure

    auto sb = make<ClsStringBuilder>();
    setText(*sb, R"(["1683356889","2023-05-06T07:08:09Z","no"])");
    Arr a = newArray();
    ASSERT_TRUE(a->LoadSb(*sb));
    // Unix seconds and the same instant as text (DateAt reads plain seconds
    // as a local count, so it is given the text only).
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(a->DtAt(i, false, *dt)) << i;
        EXPECT_EQ(std::vector<int>({dt->get_Year(), dt->get_Month(), dt->get_Day(), dt->get_Hour(), dt->get_Minute(),
                                    dt->get_Second()}),
                  std::vector<int>({2023, 5, 6, 7, 8, 9}));
    }
    ASSERT_TRUE(a->DateAt(1, *when));
    EXPECT_EQ(when->GetAsUnixTime64(false), 1683356889);
    EXPECT_FALSE(a->DateAt(2, *when));
    EXPECT_FALSE(a->DtAt(2, false, *dt));
    EXPECT_FALSE(a->DateAt(3, *when));
    EXPECT_FALSE(a->DtAt(-1, false, *dt));
}

// A handle whose object is gone fails the builder members without touching
// the builder.
TEST(JsonDataMembersTest, HandleOnARemovedObjectLeavesTheBuilder) {
    Obj root = parse(R"({"inner":{"a":"1"}})");
    Obj inner(root->ObjectOf(X("inner")));
    ASSERT_TRUE(inner);
    ASSERT_TRUE(root->Delete(X("inner")));
    auto sb = make<ClsStringBuilder>();
    setText(*sb, "keep");
    EXPECT_FALSE(inner->EmitSb(*sb));
    EXPECT_FALSE(inner->StringOfSb(X("a"), *sb));
    EXPECT_EQ(text(*sb), "keep");
    auto bd = make<ClsBinData>();
    EXPECT_FALSE(inner->EmitBd(*bd));
    EXPECT_EQ(bd->m_data.getSize(), 0u);
}
