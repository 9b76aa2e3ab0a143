// Path navigation: reading, the syntax and type errors with their messages,
// and the members and elements that auto-creation makes.
#include <gtest/gtest.h>

#include <string>

#include "JsonTestUtil.h"
#include "json/_lvJson.h"
#include "platform/lvLogger.h"

using namespace jsontest;

namespace {

const char* kTree = R"({"a":{"b":[10,{"c":true}]},"n":null})";

// Navigates from the root of a loaded tree; text is the node's compact JSON
// (or its value text), empty when nothing was found.
struct Walk {
    std::string text;
    std::string log;
    bool found;
};

Walk walk(ClsJsonObject& o, const std::string& path, bool create = false, int createKind = 0, int action = 0,
          int i = 0) {
    JsonObjectLock lock(o);
    _lvLogger log;
    _lvJsonBase* node = lock.get()->navigateTo_b(path.c_str(), '.', create, createKind, action, i, 0, 0, log);
    StringBuffer text;
    if (node) lvjson::nodeText(node, text);
    StringBuffer logText;
    log.getText(logText);
    return {str(text), str(logText), node != nullptr};
}

}  // namespace

TEST(JsonPathTest, ReadsFollowMemberAndIndexSteps) {
    Obj o = parse(kTree);
    struct Case {
        const char* path;
        const char* text;  // null: nothing found
    };
    const Case cases[] = {
        {"a.b[1].c", "true"},  {"a.b[0]", "10"},    {"a", "{\"b\":[10,{\"c\":true}]}"},
        {".a.b[1].c", "true"},  // a leading delimiter is skipped
        {"a..b[1].c", "true"},  // so is a doubled one
        {"a.b [1]", nullptr},   // the space belongs to the name "b "
        {"a.b[x]", "10"},       // x has the value 0
        {"a.b[]", nullptr},    {"a.b[*]", nullptr}, {"a.", nullptr},
        {"", nullptr},         {".", nullptr},      {"\"a\".b[0]", "10"},
    };
    for (const Case& c : cases) {
        Walk w = walk(*o, c.path);
        EXPECT_EQ(w.found, c.text != nullptr) << c.path;
        if (c.text) {
            EXPECT_EQ(w.text, c.text) << c.path;
        }
    }
    EXPECT_EQ(walk(*o, "a.b[i].c", false, 0, 0, 1).text, "true");
    EXPECT_EQ(walk(*o, "a.b[I].c", false, 0, 0, 1).text, "true");
    EXPECT_EQ(walk(*o, "a.b[item].c", false, 0, 0, 1).text, "true");
    // Action 1 gives the member's value node, action 0 the object it holds.
    JsonObjectLock lock(*o);
    LogNull log;
    _lvJsonBase* held = lock.get()->navigateTo_b("a", '.', false, 0, 0, 0, 0, 0, log);
    _lvJsonBase* value = lock.get()->navigateTo_b("a", '.', false, 0, 1, 0, 0, 0, log);
    ASSERT_TRUE(held && value);
    EXPECT_EQ(held->m_kind, _lvJsonBase::kObject);
    EXPECT_EQ(value->m_kind, _lvJsonBase::kValue);
}

TEST(JsonPathTest, FailuresLogWhatWentWrong) {
    Obj o = parse(kTree);
    struct Case {
        const char* path;
        const char* message;
    };
    const Case cases[] = {
        {"a.b[5]", "JSON array index out-of-bounds"},
        {"x", "JSON member not found."},
        {"n.x", "Value expected to be an object."},
        {"n[0]", "Value expected to be an array."},
        {"a.b[0].x", "JSON path error: expected an object."},
        {"a.b[1][0]", "JSON path error: expected an array."},
        {"a.b[0", "Did not find closing ']' in JSON path."},
        {"a.b[0]x", "Expected a '.' or '[' char."},
        {"\"a\\", "JSON path syntax error.."},
    };
    for (const Case& c : cases) {
        Walk w = walk(*o, c.path);
        EXPECT_FALSE(w.found) << c.path;
        EXPECT_NE(w.log.find(c.message), std::string::npos) << c.path << "\n" << w.log;
    }
    EXPECT_NE(walk(*o, "a.b[5]").log.find("index: 5"), std::string::npos);
}

TEST(JsonPathTest, QuotedNamesHoldDelimitersAndEscapes) {
    Obj o = parse(R"({"x.y":1,"q\"t":2,"b[0]":3})");
    EXPECT_EQ(walk(*o, "\"x.y\"").text, "1");
    EXPECT_EQ(walk(*o, "\"q\\\"t\"").text, "2");  // matched with the escape as written
    EXPECT_EQ(walk(*o, "\"b[0]\"").text, "3");
}

TEST(JsonPathTest, AutoCreationMakesWhatThePathNames) {
    for (int kind : {0, 1, 2}) {
        Obj o = newObject();
        o->checkInitNewDoc();
        Walk w = walk(*o, "p.q.r", true, kind, 1);
        EXPECT_TRUE(w.found);
        const char* expected[] = {"{\"p\":{\"q\":{\"r\":\"\"}}}", "{\"p\":{\"q\":{\"r\":[]}}}",
                                  "{\"p\":{\"q\":{\"r\":{}}}}"};
        EXPECT_EQ(emit(*o), expected[kind]);
    }
    Obj o = parse(kTree);
    // New elements go to the end, whatever index the path gives.
    EXPECT_EQ(walk(*o, "a.b[7]", true).text, "");
    walk(*o, "a.b[7].z", true);
    walk(*o, "a.b[7][0]", true);
    EXPECT_EQ(emit(*o), R"({"a":{"b":[10,{"c":true},"",{"z":""},[""]]},"n":null})");
    // Removal (action 2) at a member step; an element is returned, not removed.
    EXPECT_FALSE(walk(*o, "n", false, 0, 2).found);
    EXPECT_TRUE(walk(*o, "a.b[0]", false, 0, 2).found);
    EXPECT_EQ(emit(*o), R"({"a":{"b":[10,{"c":true},"",{"z":""},[""]]}})");
    // A missing last member is created and removed at once.
    EXPECT_FALSE(walk(*o, "gone", true, 0, 2).found);
    EXPECT_EQ(o->get_Size(), 1);
}

TEST(JsonPathTest, NamesThatAreNotValidStringContentAreEscaped) {
    Obj o = newObject();
    EXPECT_TRUE(o->UpdateString(X("say\"what"), X("x")));
    EXPECT_EQ(emit(*o), R"({"say\"what":"x"})");
    EXPECT_EQ(stringOf(*o, "say\"what"), "x");  // found again, not made twice
    EXPECT_TRUE(o->UpdateString(X("say\"what"), X("y")));
    EXPECT_EQ(emit(*o), R"({"say\"what":"y"})");
}
