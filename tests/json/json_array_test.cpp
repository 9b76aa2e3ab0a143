// The JSON array component: a handle on one array of a document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JsonTestUtil.h"

using namespace jsontest;

namespace {

Arr loadArray(const std::string& json) {
    Arr a = newArray();
    EXPECT_TRUE(a->Load(X(json))) << json;
    return a;
}

}  // namespace

TEST(JsonArrayTest, ANewComponentBecomesAnArrayOnFirstWrite) {
    Arr a = newArray();
    EXPECT_EQ(a->get_Size(), 0);
    EXPECT_EQ(a->TypeAt(0), -1);
    EXPECT_EQ(a->FindString(X("*"), false), -1);
    EXPECT_EQ(a->ObjectAt(0), nullptr);
    EXPECT_EQ(emit(*a), "[]");
    Arr b = newArray();
    EXPECT_TRUE(b->AddIntAt(-1, 5));
    EXPECT_EQ(emit(*b), "[5]");
}

TEST(JsonArrayTest, LayoutsFollowTheEmitProperties) {
    Arr a = loadArray(R"([1,{"a":[]}])");
    EXPECT_EQ(emit(*a), R"([1,{"a":[]}])");
    a->put_EmitCompact(false);
    EXPECT_EQ(emit(*a), "[\r\n  1,\r\n  {\r\n    \"a\": [\r\n    ]\r\n  }\r\n]\r\n");
    a->put_EmitCrlf(false);
    EXPECT_EQ(emit(*a), "[\n  1,\n  {\n    \"a\": [\n    ]\n  }\n]\n");
}

TEST(JsonArrayTest, InsertsAndReplacesByIndex) {
    Arr a = newArray();
    EXPECT_TRUE(a->AddStringAt(0, X("b")));
    EXPECT_TRUE(a->AddStringAt(0, X("a")));  // becomes the first
    EXPECT_TRUE(a->AddIntAt(2, 3));          // index Size appends
    EXPECT_TRUE(a->AddBoolAt(-7, true));     // any negative index appends
    EXPECT_TRUE(a->AddNullAt(-1));
    EXPECT_TRUE(a->AddObjectAt(-1));
    EXPECT_TRUE(a->AddArrayAt(-1));
    EXPECT_TRUE(a->AddNumberAt(-1, X("true")));
    EXPECT_EQ(a->TypeAt(7), 5);
    EXPECT_FALSE(a->AddNumberAt(-1, X("1] , [2")));  // not a number
    EXPECT_EQ(emit(*a), R"(["a","b",3,true,null,{},[],true])");
    EXPECT_FALSE(a->SetIntAt(a->get_Size(), 1));
    EXPECT_FALSE(a->SetStringAt(5, X("x")));   // an object element
    EXPECT_TRUE(a->SetStringAt(6, X("q\"")));  // a nested array becomes a string
    EXPECT_TRUE(a->SetNumberAt(2, X("-0.5")));
    EXPECT_EQ(emit(*a), R"(["a","b",-0.5,true,null,{},"q\"",true])");
}

TEST(JsonArrayTest, DeleteSwapAndClear) {
    Arr a = loadArray("[1,2]");
    EXPECT_FALSE(a->DeleteAt(-1));
    EXPECT_FALSE(a->DeleteAt(2));
    EXPECT_TRUE(a->Swap(3, 3));
    EXPECT_FALSE(a->Swap(0, 2));
    EXPECT_FALSE(a->Swap(-1, 0));
    EXPECT_TRUE(a->Swap(0, 1));
    EXPECT_EQ(emit(*a), "[2,1]");
    EXPECT_TRUE(a->DeleteAt(0));
    a->Clear();
    EXPECT_EQ(emit(*a), "[]");
}

// Inserts and deletes at changing places, on a parsed array (whose slots
// were cut to fit) and on a built one, against a plain vector: the slots
// grow, shrink and move between blocks without losing or mixing elements.
TEST(JsonArrayTest, EditsAtAnyPlaceAgreeWithAVector) {
    // Texts of more than 11 bytes are copies in the document's memory, next
    // to the slots: a slot written past its block shows in them.
    auto element = [](int i) { return "element number " + std::to_string(i); };
    auto text = [](const std::vector<std::string>& v) {
        std::string out = "[";
        for (size_t i = 0; i < v.size(); ++i) out += (i ? ",\"" : "\"") + v[i] + "\"";
        return out + "]";
    };
    std::vector<std::string> start;
    for (int i = 0; i < 37; ++i) start.push_back(element(i));
    for (bool parsed : {true, false}) {
        std::vector<std::string> model = parsed ? start : std::vector<std::string>();
        // The array inside a parsed document, not a copy of it.
        Obj doc = parse("{\"a\":" + text(start) + "}");
        Arr a = parsed ? Arr(doc->ArrayOf(X("a"))) : newArray();
        ASSERT_TRUE(a);
        uint32_t r = 12345;
        for (int step = 0; step < 600; ++step) {
            r = r * 1103515245u + 12345u;
            const int at = model.empty() ? 0 : static_cast<int>((r >> 8) % (model.size() + 1));
            // Deletes win in the second third, so the array shrinks to
            // nothing and grows again.
            const bool remove = !model.empty() && ((r >> 4) % 3 == 0 || (step / 200 == 1 && (r >> 4) % 3 != 2));
            if (remove) {
                const int i = at == static_cast<int>(model.size()) ? at - 1 : at;
                ASSERT_TRUE(a->DeleteAt(i));
                model.erase(model.begin() + i);
            } else {
                ASSERT_TRUE(a->AddStringAt(at, X(element(step))));
                model.insert(model.begin() + at, element(step));
            }
            ASSERT_EQ(a->get_Size(), static_cast<int>(model.size()));
        }
        EXPECT_EQ(emit(*a), text(model)) << parsed;
    }
}

TEST(JsonArrayTest, ElementTextsAndTypes) {
    Arr a = loadArray(R"([{"a":1},"TRUE","null"," -0012abc",12.9,"abc",[1,[2]]])");
    XString text;
    EXPECT_TRUE(a->StringAt(0, text));
    EXPECT_EQ(str(text), R"({"a":1})");
    EXPECT_TRUE(a->BoolAt(1));
    EXPECT_EQ(a->TypeAt(1), 1);
    EXPECT_TRUE(a->IsNullAt(2));
    EXPECT_EQ(a->TypeAt(2), 1);
    EXPECT_EQ(a->IntAt(3), -12);
    EXPECT_EQ(a->IntAt(4), 12);
    EXPECT_EQ(a->IntAt(5), 0);
    EXPECT_EQ(a->ArrayAt(1), nullptr);
    EXPECT_EQ(a->ObjectAt(-1), nullptr);
    Arr nested(a->ArrayAt(6));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(emit(*nested), "[1,[2]]");
    EXPECT_FALSE(a->StringAt(9, text));
}

TEST(JsonArrayTest, SearchesUseWildcards) {
    Arr a = loadArray(R"(["Apple","banana","Berry"])");
    EXPECT_EQ(a->FindString(X("b*"), false), 1);
    EXPECT_EQ(a->FindString(X("B*"), true), 2);
    EXPECT_EQ(a->FindString(X("*rr*"), true), 2);
    EXPECT_EQ(a->FindString(X("apple"), true), -1);
    Arr objects = loadArray(R"([{"ID":7},{"id":"8"},{"id":7,"id":8},{"x":7}])");
    EXPECT_EQ(objects->FindObject(X("id"), X("7"), true), 2);
    EXPECT_EQ(objects->FindObject(X("id"), X("8"), true), 1);
}

TEST(JsonArrayTest, LoadingReplacesTheContentOnlyOnSuccess) {
    Arr a = loadArray("[1,2,3]");
    EXPECT_FALSE(a->Load(X(R"({"a":1})")));
    EXPECT_NE(logText(*a).find("Unable to get array at index 0."), std::string::npos);
    EXPECT_EQ(emit(*a), "[1,2,3]");
    EXPECT_FALSE(a->Load(X(std::string(600, 'x'))));
    EXPECT_EQ(emit(*a), "[1,2,3]");
    // Loading a handle from an object's array leaves that array alone.
    Obj o = parse(R"({"list":[1,2]})");
    Arr list(o->ArrayOf(X("list")));
    EXPECT_TRUE(list->Load(X("[9]")));
    EXPECT_EQ(emit(*o), R"({"list":[1,2]})");
    EXPECT_EQ(emit(*list), "[9]");
}

TEST(JsonArrayTest, CopiesOfItemsAndObjects) {
    Arr a = loadArray(R"([1,"s",{"o":[true]},[null]])");
    EXPECT_TRUE(a->AppendArrayItems(*a));  // doubles once
    EXPECT_EQ(emit(*a), R"([1,"s",{"o":[true]},[null],1,"s",{"o":[true]},[null]])");
    Arr empty = newArray();
    EXPECT_TRUE(a->AppendArrayItems(*empty));
    EXPECT_EQ(a->get_Size(), 8);
    Obj src = parse(R"({"k":"v"})");
    EXPECT_TRUE(a->AddObjectCopyAt(a->get_Size() + 5, *src));
    EXPECT_TRUE(a->AddObjectCopyAt(-3, *src));
    EXPECT_TRUE(a->AddObjectCopyAt(0, *src));
    XString text;
    a->StringAt(0, text);
    EXPECT_EQ(str(text), R"({"k":"v"})");
    EXPECT_EQ(a->TypeAt(9), 3);
    EXPECT_EQ(a->TypeAt(10), 3);
}

TEST(JsonArrayTest, AHandleWhoseArrayIsGoneFailsSafely) {
    Obj o = parse(R"({"a":[[1,2],{"x":1}]})");
    Arr outer(o->ArrayOf(X("a")));
    Arr inner(outer->ArrayAt(0));
    Obj obj(outer->ObjectAt(1));
    ASSERT_TRUE(inner && obj);
    // A Set on the parent turns the nested array into a text.
    EXPECT_TRUE(outer->SetIntAt(0, 7));
    EXPECT_EQ(inner->get_Size(), 0);
    EXPECT_FALSE(inner->AddIntAt(-1, 1));
    EXPECT_EQ(emit(*inner), "7");
    EXPECT_TRUE(outer->DeleteAt(1));
    EXPECT_EQ(obj->get_Size(), 0);
    EXPECT_TRUE(o->Delete(X("a")));
    EXPECT_EQ(outer->get_Size(), 0);
    XString out;
    EXPECT_FALSE(outer->Emit(out));
    EXPECT_FALSE(outer->AddIntAt(-1, 1));
    // The object handle from the array stays usable after the array handle
    // is released.
    Arr b = loadArray(R"([{"k":1}])");
    Obj kept(b->ObjectAt(0));
    b.reset();
    EXPECT_EQ(kept->IntOf(X("k")), 1);
    Obj root(kept->GetDocRoot());
    EXPECT_EQ(emit(*root), R"({"array":[{"k":1}]})");
}
