// The lenient parser and the emitter of the document tree: what the parser
// makes of odd texts, the two layouts, and the nesting depths that must not
// exhaust the stack.
#include <gtest/gtest.h>

#include <string>

#include "JsonTestUtil.h"
#include "core/DataBuffer.h"
#include "core/lvHashMap.h"
#include "json/_lvJson.h"
#include "core/LogBase.h"
#include "text/CaseMapping.h"

using namespace jsontest;

namespace {

// A document parsed as a whole from text.
struct Tree {
    explicit Tree(const std::string& text, bool lowerCase = false, const char* options = "") {
        doc = _lvJsonDoc::createNewObject();
        DataBuffer in;
        in.append(text.data(), static_cast<unsigned>(text.size()));
        LogNull log;
        log.m_uncommonOptions.setString(options);
        ok = doc->parseJsonDoc(in, true, nullptr, lowerCase, log);
    }
    ~Tree() { delete doc; }
    std::string emit(bool compact = true, bool crlf = true) {
        _lvJsonEmitParams params;
        params.m_compact = compact;
        params.m_crlf = crlf;
        StringBuffer out;
        EXPECT_TRUE(doc->m_root->emitJsonObject(out, params));
        return str(out);
    }
    _lvJsonObject* root() { return doc->m_root; }

    _lvJsonDoc* doc;
    bool ok;
};

}  // namespace

TEST(JsonParseTest, LenientTextsGiveTheDocumentedTrees) {
    struct Case {
        const char* text;
        const char* emitted;
    };
    const Case cases[] = {
        {"", "{}"},
        {"[1,2,3]", "{}"},                           // no object at all
        {"[{\"a\":1},2]", "{\"a\":1}"},              // the first object of an array
        {"{\"a\":1} x y z", "{\"a\":1}"},            // text after the object is ignored
        {"{\"a\":1,\"a\":2}", "{\"a\":1,\"a\":2}"},  // names are not merged
        {"{\"a\":1 \"b\":2}", "{\"a\":1,\"b\":2}"},
        {"{\"a\":1,,\"b\":2}", "{\"a\":1,\"b\":2}"},
        {"{\"a\" 5}", "{}"},       // a member without value is left out
        {"{\"a\":}", "{\"a\":}"},  // the empty bare token
        {"{\"a\":12 34}", "{\"a\":12}"},
        {"{\"a\":[1,,2|3]}", "{\"a\":[1,2,3]}"},  // "|" separates elements too
        {"{\"a\":[\"x\"|{}|[]]}", "{\"a\":[\"x\",{},[]]}"},
        {"{\"a\":[1}", "{\"a\":[1]}"},
        {"\xEF\xBB\xBF{\"bom\":true}", "{\"bom\":true}"},
        {"{\"x\": {{y}}}", "{\"x\":{}}"},  // without PostmanVariables
        {"{\"s\":\"x\\\"y\",\"t\":\"a\\\\\"}", "{\"s\":\"x\\\"y\",\"t\":\"a\\\\\"}"},
        {"{\"a\":{\"b\":[true,null,\"\",{}]}", "{\"a\":{\"b\":[true,null,\"\",{}]}}"},
        {"{\"a\":\"unterminated", "{}"},
    };
    for (const Case& c : cases) {
        Tree t(c.text);
        EXPECT_TRUE(t.ok) << c.text;
        EXPECT_EQ(t.emit(), c.emitted) << c.text;
    }
}

// Bare tokens of every length up to past two 16-byte blocks end at each of
// their terminators, also when the text ends soon after; "|" ends them only
// in arrays.
TEST(JsonParseTest, BareTokensEndAtEachTerminator) {
    for (unsigned length = 1; length <= 40; ++length) {
        std::string token;
        for (unsigned i = 0; i < length; ++i) token += "-0123456789.eE+"[i % 15];
        for (char end : {' ', '\t', '\n', '\r', ','}) {
            Tree inArray("{\"a\":[" + token + end + "5]}");
            EXPECT_EQ(inArray.emit(), "{\"a\":[" + token + ",5]}") << length << int(end);
            Tree member("{\"a\":" + token + end + "\"b\":1}");
            EXPECT_EQ(member.emit(), "{\"a\":" + token + ",\"b\":1}") << length << int(end);
        }
        Tree bar("{\"a\":[" + token + "|5],\"b\":" + token + "|x}");
        EXPECT_EQ(bar.emit(), "{\"a\":[" + token + ",5],\"b\":" + token + "|x}") << length;
        Tree closing("{\"a\":[" + token + "],\"b\":" + token + "}");
        EXPECT_EQ(closing.emit(), "{\"a\":[" + token + "],\"b\":" + token + "}") << length;
        Tree cut("{\"a\":" + token);
        EXPECT_EQ(cut.emit(), "{\"a\":" + token + "}") << length;
    }
}

// Emitting writes every member the tree holds, whatever bytes its text
// ends in, and the emitted text loads back to the same tree.
TEST(JsonParseTest, WhatLoadsIsEmittedAndLoadsBack) {
    struct Case {
        std::string text;
        std::string emitted;
    };
    const char nul[] = "{\"a\":\"x\0\",\"b\":2}";
    const char backslash[] = "{\"a\":\"x\\\0\",\"b\":2}";
    const char nulName[] = "{\"n\0\":1}";
    const std::string withNul(nul, sizeof nul - 1), backslashNul(backslash, sizeof backslash - 1),
        nulInName(nulName, sizeof nulName - 1);
    const Case cases[] = {
        // Control bytes a lenient load keeps are never written raw: JSON
        // allows them only escaped, and a raw NUL would end a C string. A
        // backslash before one escapes nothing, so it is written as a
        // backslash of its own.
        {withNul, "{\"a\":\"x\\u0000\",\"b\":2}"},
        {backslashNul, "{\"a\":\"x\\\\\\u0000\",\"b\":2}"},
        {nulInName, "{\"n\\u0000\":1}"},
        {"{\"a\":\"1\t2\n3\r4\x1f\",\"b\":\"q\\\"\x01\"}", "{\"a\":\"1\\t2\\n3\\r4\\u001F\",\"b\":\"q\\\"\\u0001\"}"},
        // Long strings go through the wide scan: a control byte in its last
        // lane, and none at all.
        {"{\"a\":\"" + std::string(31, 'z') + "\x02\"}", "{\"a\":\"" + std::string(31, 'z') + "\\u0002\"}"},
        {"{\"a\":\"" + std::string(40, '\x7f') + "\"}", "{\"a\":\"" + std::string(40, '\x7f') + "\"}"},
        // Truncated objects keep and emit what was loaded.
        {"{\"a\":1", "{\"a\":1}"},
        {"{\"a\":1,\"b\":{\"c\":[1,2]", "{\"a\":1,\"b\":{\"c\":[1,2]}}"},
        {"{\"a\":\"x\",\"b\":true", "{\"a\":\"x\",\"b\":true}"},
        {"{\"a\":[1,2", "{\"a\":[1,2]}"},
    };
    for (const Case& c : cases) {
        Tree t(c.text);
        EXPECT_TRUE(t.ok) << c.text;
        const std::string first = t.emit();
        EXPECT_EQ(first, c.emitted) << c.text;
        Tree again(first);
        EXPECT_EQ(again.emit(), first) << c.text;
    }
}

TEST(JsonParseTest, StringsAreStoredEscapedAndDecodedOnRead) {
    Obj o = parse("{\"s\":\"x\\\"y\",\"u\":\"\\u00e9\\ud83d\\ude00\",\"lone\":\"\\ud800!\"}");
    EXPECT_EQ(stringOf(*o, "s"), "x\"y");
    EXPECT_EQ(stringOf(*o, "u"), "\xC3\xA9\xF0\x9F\x98\x80");  // a surrogate pair joined
    EXPECT_EQ(stringOf(*o, "lone"), "\xEF\xBF\xBD!");          // a lone half is U+FFFD
    EXPECT_EQ(emit(*o), "{\"s\":\"x\\\"y\",\"u\":\"\\u00e9\\ud83d\\ude00\",\"lone\":\"\\ud800!\"}");
}

TEST(JsonParseTest, LowerCaseNamesFitTheRetainedText) {
    Tree ascii("{\"ABC\":{\"MiX\":1}}", true);
    EXPECT_EQ(ascii.emit(), "{\"abc\":{\"mix\":1}}");

    Tree shorter("{\"\xC3\x89T\xC3\x89\":1}", true);  // ÉTÉ
    EXPECT_EQ(shorter.emit(), "{\"\xC3\xA9t\xC3\xA9\":1}");

    // U+023A lower-cases to U+2C65, a byte longer: the name stays as it was.
    ASSERT_EQ(CaseMapping::upperToLower(0x023A), 0x2C65);
    Tree longer("{\"\xC8\xBA\":1}", true);
    EXPECT_EQ(longer.emit(), "{\"\xC8\xBA\":1}");

    // Loading into a live object copies names, so the longer form fits.
    Obj o = newObject();
    o->put_LowerCaseNames(true);
    o->Load(X("{\"x\":1}"));
    Obj nested = Obj(o->appendObject("n"));
    nested->put_LowerCaseNames(true);
    nested->Load(X("{\"\xC8\xBA\":1}"));
    EXPECT_EQ(emit(*o), "{\"x\":1,\"n\":{\"\xE2\xB1\xA5\":1}}");
}

TEST(JsonParseTest, PostmanVariablesOnlyWithTheOption) {
    const char* text = "{\"userId\": {{userId}}, \"name\": {{anything}}, \"s\": (a b), \"t\": 1}";
    Tree t(text, false, "postmanvariables");
    EXPECT_EQ(t.emit(), "{\"userId\":123,\"name\":\"{{name}}\",\"s\":\"(a b)\",\"t\":1}");
}

TEST(JsonEmitTest, CompactOutputIsTheParsedTextByteForByte) {
    Tree t("{\"a\":1,\"b\":[1,2],\"c\":{}}");
    EXPECT_EQ(t.emit(), "{\"a\":1,\"b\":[1,2],\"c\":{}}");
}

TEST(JsonEmitTest, IndentedLayout) {
    Tree t("{\"a\":1,\"b\":[1,2],\"c\":{}}");
    EXPECT_EQ(t.emit(false, true), "{\r\n  \"a\": 1,\r\n  \"b\": [\r\n    1,\r\n    2\r\n  ],\r\n  \"c\": {}\r\n}\r\n");
    EXPECT_EQ(t.emit(false, false), "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2\n  ],\n  \"c\": {}\n}\n");

    Tree empties("{\"e\":[],\"o\":{\"x\":1}}");
    empties.root()->getJsonObjectAt(1)->removeMemberAt(0);
    EXPECT_EQ(empties.emit(false, false), "{\n  \"e\": [\n  ],\n  \"o\": {\n  }\n}\n");
    EXPECT_EQ(empties.emit(), "{\"e\":[],\"o\":{}}");

    // A buffer that already ends with a line end does not indent level 0.
    _lvJsonEmitParams params;
    params.m_compact = false;
    params.m_crlf = false;
    StringBuffer out("x\n");
    Tree one("{\"a\":1}");
    ASSERT_TRUE(one.root()->emitJsonObject(out, params));
    EXPECT_EQ(str(out), "x\n{\n  \"a\": 1\n}\n");
}

TEST(JsonEmitTest, OmitEmptyLeavesNoDanglingComma) {
    Tree t("{\"n\":1,\"s\":\"\",\"a\":[],\"o\":{},\"t\":}");
    _lvJsonEmitParams params;
    params.m_omitEmpty = true;
    StringBuffer out;
    ASSERT_TRUE(t.root()->emitJsonObject(out, params));
    EXPECT_EQ(str(out), "{\"n\":1,\"t\":}");  // the empty bare token is written

    Tree last("{\"n\":1,\"s\":\"\",\"a\":[]}");
    out.clear();
    ASSERT_TRUE(last.root()->emitJsonObject(out, params));
    EXPECT_EQ(str(out), "{\"n\":1}");
    params.m_compact = false;
    params.m_crlf = false;
    out.clear();
    ASSERT_TRUE(last.root()->emitJsonObject(out, params));
    EXPECT_EQ(str(out), "{\n  \"n\": 1\n}\n");
}

TEST(JsonEmitTest, VariablesAreSubstitutedInStrings) {
    _lvHashMap vars;
    vars.hashInsertString("count", "5");
    vars.hashInsertString("name", "Bob \"B\"");
    Obj o = parse(R"({"n":"{$i.count}","s":"Hi {$name}","e":"{$missing}","p":"plain","k":"{$count}",)"
                  R"("a":["{$i.count}","{$x}"],"open":"{$name"})");
    StringBuffer out;
    ASSERT_TRUE(o->emitToSbWithSubs(out, &vars, false, o->getLogBase()));
    EXPECT_EQ(str(out), R"({"n":5,"s":"Hi Bob \"B\"","e":"","p":"plain","k":"5","a":[5,""],"open":"{$name"})");
    out.clear();
    ASSERT_TRUE(o->emitToSbWithSubs(out, &vars, true, o->getLogBase()));
    EXPECT_EQ(str(out), R"({"n":5,"s":"Hi Bob \"B\"","p":"plain","k":"5","a":[5,""],"open":"{$name"})");
    // Without a table nothing is substituted; omit-empty still applies.
    Obj empty = parse(R"({"e":"","v":"{$i.count}"})");
    out.clear();
    ASSERT_TRUE(empty->emitToSbWithSubs(out, nullptr, true, empty->getLogBase()));
    EXPECT_EQ(str(out), R"({"v":"{$i.count}"})");
}

// Nesting depth costs memory, never stack: parsing, emitting, searching,
// copying, reading and destroying 100,000 levels works.
TEST(JsonDepthTest, HundredThousandOpeningBracketsWork) {
    const int depth = 100000;
    for (const char* open : {"[", "{\"a\":"}) {
        std::string text = "{\"top\":";
        for (int i = 0; i < depth; ++i) text += open;
        Obj o = parse(text);  // cut short: the parse keeps what it built
        std::string out = emit(*o);
        EXPECT_EQ(out.compare(0, 7, "{\"top\":"), 0);
        EXPECT_GT(out.size(), static_cast<size_t>(depth));
        Obj found(o->FindObjectWithMember(X("missing")));
        EXPECT_EQ(found, nullptr);
        Obj copy = newObject();
        EXPECT_TRUE(copy->AppendObjectCopy(X("c"), *o));
        Obj clone(o->Clone());
        ASSERT_NE(clone, nullptr);
        EXPECT_EQ(emit(*clone), out);
    }
    // The same depth closed properly, and deep paths created one by one.
    std::string closed = "{\"a\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
    Obj o = parse(closed);
    EXPECT_EQ(emit(*o), closed);
    std::string path = "a";
    for (int i = 0; i < 20000; ++i) path += ".a";
    Obj deep = newObject();
    EXPECT_TRUE(deep->UpdateString(X(path), X("v")));
    EXPECT_EQ(stringOf(*deep, path), "v");
}

// The indented form of a deep document stays within a fixed multiple of
// its size: past 64 levels lines keep the indentation of level 64. The
// unterminated chain is JSONTestSuite's n_structure_open_array_object.
TEST(JsonDepthTest, IndentedEmitGrowsWithTheSizeNotTheDepthSquared) {
    std::string chain = "{\"top\":";
    for (int i = 0; i < 50000; ++i) chain += "[{\"\":";
    Tree t(chain);
    ASSERT_TRUE(t.ok);
    const std::string indented = t.emit(false, false);
    EXPECT_LT(indented.size(), 200 * chain.size());
    Tree again(indented);
    EXPECT_EQ(again.emit(), t.emit());

    std::string nested = "{\"a\":", closing = "}";
    for (int i = 0; i < 70; ++i) {
        nested += "{\"a\":";
        closing += "}";
    }
    Tree n(nested + "1" + closing + "}");
    const std::string lines = n.emit(false, false);
    EXPECT_NE(lines.find("\n" + std::string(2 * 63, ' ') + "\"a\": {\n" + std::string(2 * 64, ' ') + "\"a\": {\n" +
                         std::string(2 * 64, ' ') + "\"a\": {\n"),
              std::string::npos);
    EXPECT_EQ(lines.find(std::string(2 * 65, ' ')), std::string::npos);
}

// Nodes find their document through the arena memory they sit in: trees
// alive side by side, and one built in memory another tree gave back, each
// read their own texts (the same locations hold other bytes in the others).
TEST(JsonDocumentTest, TreesSideBySideReadTheirOwnTexts) {
    auto text = [](char letter, int records) {
        std::string t = "{\"r\":[";
        for (int i = 0; i < records; ++i)
            t += std::string(i ? "," : "") + "{\"name\":\"" + std::string(20, letter) +
                 "\",\"n\":" + std::to_string(i) + "}";
        return t + "]}";
    };
    const std::string a = text('a', 20000), b = text('b', 20000), c = text('c', 30000);
    Obj first = parse(a), second = parse(b);
    EXPECT_TRUE(emit(*first) == a);
    EXPECT_TRUE(emit(*second) == b);
    first.reset();
    Obj third = parse(c);
    for (int i = 0; i < 200; ++i) {
        const std::string path = "r[" + std::to_string(i * 97) + "]";
        ASSERT_TRUE(second->UpdateString(X(path + ".extra"), X(std::string(30, 'B'))));
        ASSERT_TRUE(third->UpdateString(X(path + ".name"), X(std::string(i % 20, 'C'))));
    }
    EXPECT_EQ(stringOf(*second, "r[97].name"), std::string(20, 'b'));
    EXPECT_EQ(stringOf(*second, "r[97].extra"), std::string(30, 'B'));
    EXPECT_EQ(stringOf(*third, "r[29000].name"), std::string(20, 'c'));
    EXPECT_EQ(stringOf(*third, "r[194].name"), std::string(2, 'C'));
    EXPECT_TRUE(emit(*parse(emit(*second))) == emit(*second));
}
