// The JSON object component: shared documents and handles, loading and
// emitting, members and paths, records, copies and the Firebase helpers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "JsonTestUtil.h"
#include "core/DataBuffer.h"
#include "json/PredefinedJson.h"
#include "core/LogBase.h"

using namespace jsontest;

// ---- handles and loading ----

TEST(JsonObjectTest, AFreshComponentIsTheEmptyObject) {
    Obj o = newObject();
    EXPECT_EQ(o->get_Size(), 0);
    XString out;
    EXPECT_FALSE(o->StringOf(X("a"), out));
    EXPECT_EQ(emit(*o), "{}");
}

// Load and LoadFile are given the same path string. Load parses the characters of the path itself,
// and only LoadFile goes to the disk, so text from outside passed to Load cannot pull in a file's
// contents.
TEST(JsonObjectTest, LoadNeverOpensAFile) {
    // A writable array is needed here, because mkstemp overwrites the six X characters with the
    // name it picks.
    char path[] = "/tmp/lvjsonfileXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);  // opened again by name: Windows shares no open temporary file
    std::ofstream(path) << R"({"secret":1})";
    Obj o = newObject();
    EXPECT_TRUE(o->Load(X(path)));  // parsed as the text it is: no object in it
    EXPECT_EQ(emit(*o), "{}");
    EXPECT_TRUE(o->LoadFile(X(path)));
    EXPECT_EQ(o->IntOf(X("secret")), 1);
    Arr a = newArray();
    // The array handle is stricter than the object handle: text without an array makes Load fail,
    // whereas the same text gave the object handle an empty object and true.
    EXPECT_FALSE(a->Load(X(path)));
    EXPECT_NE(logText(*a).find("Unable to get array at index 0."), std::string::npos);
    EXPECT_FALSE(o->LoadFile(X(std::string(path) + ".missing")));
    std::remove(path);
}

TEST(JsonObjectTest, LoadingIntoANestedHandleReplacesOnlyItsMembers) {
    Obj root = parse(R"({"keep":{"k":1},"n":{"old":{"x":1}}})");
    Obj keep(root->ObjectOf(X("keep")));
    Obj n(root->ObjectOf(X("n")));
    Obj old(root->ObjectOf(X("n.old")));
    // ASSERT stops the test here if a handle is null; the lines below dereference all three.
    ASSERT_TRUE(keep && n && old);
    EXPECT_TRUE(n->Load(X(R"({"new":2})")));
    EXPECT_EQ(emit(*root), R"({"keep":{"k":1},"n":{"new":2}})");
    // The handle outlives its node, so it answers with size 0 and refuses the append below instead
    // of reaching into freed members.
    EXPECT_EQ(old->get_Size(), 0);  // its node is gone
    EXPECT_FALSE(old->AppendInt(X("z"), 1));
    EXPECT_EQ(keep->IntOf(X("k")), 1);  // elsewhere all stays valid
}

TEST(JsonObjectTest, TheDocumentLivesWhileAnyHandleDoes) {
    Obj root = parse(R"({"a":{"b":{"c":"deep"}}})");
    Obj inner(root->ObjectOf(X("a.b")));
    // This drops the handle on the root. The document survives because inner still holds it, and
    // GetDocRoot can then hand out a new handle on the same root.
    root.reset();
    EXPECT_EQ(stringOf(*inner, "c"), "deep");
    Obj top(inner->GetDocRoot());
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(emit(*top), R"({"a":{"b":{"c":"deep"}}})");

    // Clear through the root: the inner handle's node is gone, and Emit
    // reports the failure.
    top->Clear();
    EXPECT_EQ(emit(*top), "{}");
    XString out;
    EXPECT_FALSE(inner->Emit(out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_EQ(inner->get_Size(), 0);
    // Loading through the stale handle gives it a document of its own and
    // leaves the shared one alone.
    top->AppendInt(X("kept"), 1);
    EXPECT_TRUE(inner->Load(X(R"({"own":2})")));
    EXPECT_EQ(emit(*inner), R"({"own":2})");
    EXPECT_EQ(emit(*top), R"({"kept":1})");
}

TEST(JsonObjectTest, LoadJsonTakesTheBytesOnlyWhenItBuildsANewTree) {
    Obj o = newObject();
    DataBuffer bytes;
    // 7 is the byte count of {"a":1}; the terminating NUL is not part of the text.
    bytes.append("{\"a\":1}", 7);
    EXPECT_TRUE(o->loadJson(bytes, o->getLogBase()));
    // An emptied buffer means the new tree took over its bytes, so a caller cannot read the text
    // from it again after this call.
    EXPECT_EQ(bytes.getSize(), 0u);
    Obj other(o->GetDocRoot());  // a second handle: the root must stay in place
    bytes.append("{\"b\":2}", 7);
    // With a second handle on the root, the tree is refilled in place. The caller's 7 bytes stay
    // where they are, and the other handle sees the new member.
    EXPECT_TRUE(o->loadJson(bytes, o->getLogBase()));
    EXPECT_EQ(bytes.getSize(), 7u);
    EXPECT_EQ(emit(*other), R"({"b":2})");
}

TEST(JsonObjectTest, CloneCopiesOneObjectIndependently) {
    Obj root = parse(R"({"a":{"x":[1,2]},"b":2})");
    Obj a(root->ObjectOf(X("a")));
    Obj copy(a->Clone());
    ASSERT_NE(copy, nullptr);
    // The source is changed after the clone was made; a copy that shared nodes with it would show
    // the member in the check below.
    a->AppendInt(X("later"), 3);
    EXPECT_EQ(emit(*copy), R"({"x":[1,2]})");
}

TEST(JsonObjectTest, PropertiesTrimTheirText) {
    Obj o = newObject();
    o->put_DelimiterChar(X(" / "));
    XString d;
    o->get_DelimiterChar(d);
    EXPECT_EQ(str(d), "/");
    // An empty delimiter is ignored and "/" stays in force, since paths could not be split without
    // one.
    o->put_DelimiterChar(X(""));
    o->get_DelimiterChar(d);
    EXPECT_EQ(str(d), "/");
    // Only the outer blanks go. The trailing period is kept, as it is what separates the prefix
    // from the path that follows it.
    o->put_PathPrefix(X("  data. "));
    o->get_PathPrefix(d);
    EXPECT_EQ(str(d), "data.");
    // Unlike the delimiter, the prefix may become empty: text that is all blanks trims to nothing
    // and switches the prefix off.
    o->put_PathPrefix(X(" \t"));
    o->get_PathPrefix(d);
    EXPECT_TRUE(d.isEmpty());
}

TEST(JsonObjectTest, PredefinedTemplatesAreStoredOnOneLine) {
    Obj o = parse(R"({"t":[1,2]})");
    // The handle is set to the indented layout before the store; Predefine must leave that setting
    // as it found it, which the check after it confirms.
    o->put_EmitCompact(false);
    EXPECT_TRUE(o->Predefine(X("jsontest.t")));
    EXPECT_FALSE(o->get_EmitCompact());
    Obj loaded = newObject();
    EXPECT_TRUE(loaded->LoadPredefined(X("jsontest.t")));
    EXPECT_EQ(emit(*loaded), R"({"t":[1,2]})");
    EXPECT_FALSE(loaded->LoadPredefined(X("jsontest.T")));  // names are case-sensitive
    EXPECT_TRUE(o->Predefine(X("jsontest.t")));             // a second store replaces
}

// Cleanup runs twice in the child, since a repeated call must do no harm. The child exits with 0
// only if both a lookup and an add are refused afterwards. The registry of the parent process is
// untouched, so other tests can still use it.
TEST(JsonObjectTest, TheRegistryIsGoneForGoodAfterCleanup) {
    LogNull log;
    StringBuffer text("stale");
    EXPECT_TRUE(PredefinedJson::addPredefinedJson("jsontest.a", "{\"a\":1}", log));
    // This name differs from the first only in case and must not overwrite it; the lookup below
    // still gets the first text.
    EXPECT_TRUE(PredefinedJson::addPredefinedJson("jsontest.A", "{\"A\":2}", log));
    EXPECT_TRUE(PredefinedJson::getPredefinedJson("jsontest.a", text, log));
    EXPECT_EQ(str(text), "{\"a\":1}");
    // A failed lookup also empties the output, which still held the earlier result, so old text
    // cannot pass for the answer.
    EXPECT_FALSE(PredefinedJson::getPredefinedJson("jsontest.never", text, log));
    EXPECT_EQ(text.getSize(), 0u);
    // The shutdown step is final; it runs in a child process.
    EXPECT_EXIT(
        {
            PredefinedJson::cleanupMemory();
            PredefinedJson::cleanupMemory();
            StringBuffer out;
            const bool gone = !PredefinedJson::getPredefinedJson("jsontest.a", out, log) &&
                              !PredefinedJson::addPredefinedJson("jsontest.b", "{}", log);
            std::exit(gone ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(JsonObjectTest, EmitAsBase64UrlHasNoPadding) {
    Obj o = parse(R"({"a":1})");
    StringBuffer out;
    EXPECT_TRUE(o->emitAsBase64Url(out, o->getLogBase()));
    // The 7 input bytes are two groups of three plus one byte over: 4 + 4 + 2 = 10 characters,
    // where padded base64 would add two "=".
    EXPECT_EQ(str(out), "eyJhIjoxfQ");  // base64url of {"a":1}, "=" dropped
}

// Handles on different objects of one document work in parallel: the
// document's memory is shared by them.
TEST(JsonObjectTest, HandlesOnDifferentObjectsWorkInParallel) {
    Obj root = parse(R"({"a":{},"b":{},"c":{},"d":{}})");
    std::vector<std::thread> threads;
    for (const char* name : {"a", "b", "c", "d"}) {
        Obj handle(root->ObjectOf(X(name)));
        // Ownership moves into the thread as a raw pointer. The lambda wraps it in an Obj at once,
        // so the handle is released when the thread's work ends.
        threads.emplace_back([h = handle.release()]() {
            Obj own(h);
            for (int i = 0; i < 2000; ++i) {
                // i % 50 reuses the names k0 to k49, so updates both create and overwrite.
                // Together with the deletions below, memory is taken and given back while the
                // other threads do the same.
                own->UpdateString(X("k" + std::to_string(i % 50) + ".v"), X(std::string(40, 'x')));
                if (i % 7 == 0) own->DeleteAt(0);
            }
        });
    }
    // All threads must be joined before the main thread reads their objects or clones the root.
    for (std::thread& t : threads) t.join();
    for (const char* name : {"a", "b", "c", "d"}) {
        Obj h(root->ObjectOf(X(name)));
        // The last deletion happens at i = 1995 and the updates for k46 to k49 follow it, so no
        // object can end up empty.
        EXPECT_GT(h->get_Size(), 0) << name;
    }
    Obj copy(root->Clone());
    EXPECT_EQ(emit(*copy), emit(*root));
}

// ---- members and paths ----

TEST(JsonObjectTest, UpdatesCreateThePathAndRespectWhatIsThere) {
    Obj o = newObject();
    EXPECT_TRUE(o->UpdateString(X("a.b.c"), X("v")));
    EXPECT_EQ(emit(*o), R"({"a":{"b":{"c":"v"}}})");
    // a.b holds an object, and a plain value may not replace one, since its members would be lost.
    // The call fails and leaves the tree as it is.
    EXPECT_FALSE(o->UpdateString(X("a.b"), X("x")));
    EXPECT_NE(logText(*o).find("Path did not end at a JSON value (1)"), std::string::npos);
    EXPECT_TRUE(o->UpdateNewArray(X("a.list")));
    // Index 0 of an empty array is one past its end; the update adds the element.
    EXPECT_TRUE(o->UpdateInt(X("a.list[0]"), 5));
    // An array, unlike an object, gives way to a plain value.
    EXPECT_TRUE(o->UpdateString(X("a.list"), X("now a string")));
    EXPECT_TRUE(o->UpdateNewObject(X("a.b")));  // keeps its members
    EXPECT_EQ(stringOf(*o, "a.b.c"), "v");
    EXPECT_FALSE(o->UpdateNewArray(X("a.b")));
    EXPECT_TRUE(o->UpdateNewArray(X("arr")));
    EXPECT_TRUE(o->UpdateBool(X("arr[0]"), true));
    EXPECT_TRUE(o->UpdateNewArray(X("arr")));  // emptied
    EXPECT_TRUE(o->UpdateNull(X("z")));
    EXPECT_EQ(emit(*o), R"({"a":{"b":{"c":"v"},"list":"now a string"},"arr":[],"z":null})");
}

TEST(JsonObjectTest, NumberTextsMustBeJsonNumbers) {
    Obj o = newObject();
    // UpdateNumber and SetNumberAt turn the first comma into a period before checking the text.
    // AddNumberAt does not, which is why it refuses "3,5" in the loop below.
    EXPECT_TRUE(o->UpdateNumber(X("n"), X("3,5")));  // the first comma is a period
    EXPECT_TRUE(o->AddNumberAt(-1, X("e"), X("-1.5e+10")));
    EXPECT_TRUE(o->AddNumberAt(-1, X("t"), X("true")));
    EXPECT_EQ(emit(*o), R"({"n":3.5,"e":-1.5e+10,"t":true})");
    // Written unquoted, anything else would change the JSON around it.
    for (const char* bad : {"3,5", "1}, \"x\": {\"y\":1", "", "01", "1.", "NaN", " 1"}) {
        EXPECT_FALSE(o->AddNumberAt(-1, X("bad"), X(bad))) << bad;
        // The added "x" keeps each text invalid for UpdateNumber too: "3,5" alone would pass as
        // 3.5, but "3,5x" becomes 3.5x.
        EXPECT_FALSE(o->UpdateNumber(X("bad"), X(std::string(bad) + "x"))) << bad;
    }
    EXPECT_FALSE(o->SetNumberAt(0, X("1,000,5")));  // becomes 1.000.5
    EXPECT_NE(logText(*o).find("Not a valid JSON number."), std::string::npos);
    EXPECT_TRUE(o->SetNumberAt(0, X("2,25")));
    // No member called bad appears, so the refused calls left nothing behind, not even a name
    // without a value.
    EXPECT_EQ(emit(*o), R"({"n":2.25,"e":-1.5e+10,"t":true})");
}

TEST(JsonObjectTest, NamesAreEscapedOnTheWayIn) {
    Obj o = newObject();
    EXPECT_TRUE(o->AppendString(X("a\"b\\c\n"), X("v\"")));
    EXPECT_TRUE(o->AddIntAt(0, X("}{"), 1));
    EXPECT_EQ(emit(*o), R"({"}{":1,"a\"b\\c\n":"v\""})");
    XString name;
    EXPECT_TRUE(o->NameAt(1, name));
    EXPECT_EQ(str(name), "a\"b\\c\n");
    // Callers pass and receive plain names; the escaped spelling shows up only in the emitted
    // text.
    EXPECT_EQ(o->IndexOf(X("a\"b\\c\n")), 1);
    EXPECT_TRUE(o->Rename(X("a\"b\\c\n"), X("plain\"")));
    EXPECT_TRUE(o->Delete(X("}{")));
    EXPECT_EQ(emit(*o), R"({"plain\"":"v\""})");
}

TEST(JsonObjectTest, ReadsByIndexAndByPath) {
    Obj o = parse(R"({"o":{"a":1},"t":true,"s":"TRUE","n":null,"sn":"null","i":" -0012abc"})");
    XString out;
    // By index, an object is returned as its JSON text, while StringOf fails on a path that ends
    // at an object.
    EXPECT_TRUE(o->StringAt(0, out));
    EXPECT_EQ(str(out), R"({"a":1})");
    EXPECT_FALSE(o->StringOf(X("o"), out));
    EXPECT_TRUE(o->BoolOf(X("t")));
    // Strings are read loosely: "TRUE" counts as true whatever its case, and "null" in quotes
    // counts as null.
    EXPECT_TRUE(o->BoolOf(X("s")));
    EXPECT_TRUE(o->IsNullOf(X("n")));
    EXPECT_TRUE(o->IsNullOf(X("sn")));
    // The leading blank and the zeros are skipped and reading stops at the first non-digit, so "
    // -0012abc" gives -12.
    EXPECT_EQ(o->IntAt(5), -12);
    EXPECT_EQ(o->TypeAt(0), 3);
    EXPECT_EQ(o->TypeAt(9), -1);
    EXPECT_EQ(o->JsonTypeOf(X("o.a")), 2);
    EXPECT_EQ(o->JsonTypeOf(X("missing")), -1);
    EXPECT_TRUE(o->HasMember(X("o.a")));
    // The result is -1 and not 0, because 0 is the size of an empty array.
    EXPECT_EQ(o->SizeOfArray(X("o")), -1);
    EXPECT_NE(logText(*o).find("Path did not end at a JSON array."), std::string::npos);
}

TEST(JsonObjectTest, MembersByIndexAndName) {
    Obj o = parse(R"({"a":1,"b":2,"c":3})");
    // Deleting at an index past the end removes nothing and still returns true, whereas deleting
    // an unknown name returns false.
    EXPECT_TRUE(o->DeleteAt(10));
    EXPECT_FALSE(o->Delete(X("zz")));
    // Index -1 stands for the last position.
    EXPECT_TRUE(o->MoveMember(0, -1));
    EXPECT_EQ(emit(*o), R"({"b":2,"c":3,"a":1})");
    EXPECT_TRUE(o->Swap(1, 1));
    // With three members the valid indexes are 0 to 2, so 3 is refused.
    EXPECT_FALSE(o->Swap(0, 3));
    EXPECT_TRUE(o->Swap(0, 2));
    // The order is now a, c, b, and the new member goes between a and c. Duplicate names are
    // allowed, and IndexOf reports the first of them.
    EXPECT_TRUE(o->AddStringAt(1, X("a"), X("second a")));
    EXPECT_EQ(o->IndexOf(X("a")), 0);
    EXPECT_TRUE(o->SetBoolAt(2, false));
    EXPECT_TRUE(o->RenameAt(2, X("r")));
    EXPECT_FALSE(o->RenameAt(7, X("r")));
    EXPECT_EQ(emit(*o), R"({"a":1,"a":"second a","r":false,"b":2})");
}

TEST(JsonObjectTest, ShortAndLongTextsBehaveAlike) {
    // 11 bytes are held in the node, 12 on the heap; parsed texts are
    // locations, loaded into a live object they are copies.
    const std::string nShort(11, 'n'), nLong(12, 'm'), vShort(11, 'v'), vLong(12, 'w');
    const std::string text = "{\"" + nShort + "\":\"" + vShort + "\",\"" + nLong + "\":\"" + vLong + "\"}";
    Obj parsed = parse(text);
    Obj root = parse(R"({"x":{}})");
    // x sits inside a live document, so the load below copies its texts, while parsed refers to
    // locations in its own source text.
    Obj copied(root->ObjectOf(X("x")));
    ASSERT_TRUE(copied->Load(X(text)));
    for (ClsJsonObject* o : {parsed.get(), copied.get()}) {
        EXPECT_EQ(stringOf(*o, nShort), vShort);
        EXPECT_EQ(stringOf(*o, nLong), vLong);
        EXPECT_EQ(o->IndexOf(X(nLong)), 1);
        EXPECT_EQ(emit(*o), text);
    }
    // The temporary root handle dies at the end of this statement; the child handle alone keeps
    // the document alive.
    Obj last(parse(R"({"a":{"k":1},"b":{"k":2}})")->ObjectAt(-1));
    EXPECT_EQ(last->IntOf(X("k")), 2);
}

TEST(JsonObjectTest, NameLookupsCompareStoredOrDecodedNames) {
    Arr a = newArray();
    ASSERT_TRUE(a->Load(X(R"([{"\u0069d":7}])")));
    // The value 7 is a number in the JSON, yet it is matched by its text "7".
    EXPECT_EQ(a->FindObject(X("id"), X("7"), true), 0);  // decoded names
    Obj o(a->ObjectAt(0));
    EXPECT_EQ(o->IndexOf(X("id")), -1);       // stored names
    EXPECT_EQ(o->IndexOf(X("\\u0069d")), 0);  // the stored name byte for byte
    Obj escaped = parse(R"({"x":0,"a\u0062":1})");
    EXPECT_EQ(escaped->IndexOf(X("a\\u0062")), 1);
    EXPECT_EQ(escaped->IndexOf(X("ab")), -1);
    XString name;
    EXPECT_TRUE(o->NameAt(0, name));
    EXPECT_EQ(str(name), "id");
}

TEST(JsonObjectTest, PathPrefixAppliesToPathsOnly) {
    Obj o = parse(R"({"data":{"x":"in data"},"x":"top"})");
    o->put_PathPrefix(X("data."));
    // The prefix is put directly before the path, so "x" is looked up as data.x.
    EXPECT_EQ(stringOf(*o, "x"), "in data");
    // Delete takes a member name, not a path, so the prefix plays no part and the top-level x
    // goes.
    EXPECT_TRUE(o->Delete(X("x")));  // the handle's own member
    o->put_PathPrefix(X(""));
    EXPECT_EQ(emit(*o), R"({"data":{"x":"in data"}})");
}

TEST(JsonObjectTest, HandlesFailSafelyOnceTheirObjectIsGone) {
    Obj o = parse(R"({"a":{"v":1},"b":{"w":2}})");
    Obj a(o->ObjectOf(X("a")));
    EXPECT_TRUE(o->Delete(X("b")));
    EXPECT_EQ(a->IntOf(X("v")), 1);
    EXPECT_TRUE(o->Delete(X("a")));
    // Calls on a dead handle return their failure value: 0, -1, nullptr or false, depending on the
    // type.
    EXPECT_EQ(a->IntOf(X("v")), 0);
    EXPECT_EQ(a->SizeOfArray(X("v")), -1);
    EXPECT_EQ(a->ObjectAt(0), nullptr);
    EXPECT_FALSE(a->UpdateString(X("x"), X("y")));
    EXPECT_NE(logText(*a).find("Unable to lock my JSON object."), std::string::npos);
}

TEST(JsonObjectTest, ManyHandlesStayTrueAsTheirNeighboursGo) {
    // Hundreds of handles, with every third object deleted in a scattered
    // order: each remaining handle still reaches its own object.
    std::string text = "{";
    for (int i = 0; i < 300; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":{\"v\":" + std::to_string(i) + "}";
    text += "}";
    Obj o = parse(text.c_str());
    std::vector<Obj> handles;
    for (int i = 0; i < 300; ++i) handles.emplace_back(o->ObjectOf(X(("k" + std::to_string(i)).c_str())));
    for (int i = 0; i < 300; ++i) {
        // 7 and 300 share no factor, so k takes each value from 0 to 299 once, in the order 0, 7,
        // 14 and so on. A repeated k would make the asserted Delete fail.
        const int k = (i * 7) % 300;
        if (k % 3 == 0) {
            ASSERT_TRUE(o->Delete(X(("k" + std::to_string(k)).c_str())));
        }
    }
    for (int i = 0; i < 300; ++i) {
        ASSERT_NE(handles[i], nullptr);
        EXPECT_EQ(handles[i]->IntOf(X("v")), i % 3 == 0 ? 0 : i) << i;
    }
    // A handle asked again on a living object is the same object.
    Obj again(o->ObjectOf(X("k299")));
    // 299 is not a multiple of 3, so this object survived. The change is made through the new
    // handle and read through the older one.
    EXPECT_TRUE(again->UpdateInt(X("v"), 7));
    EXPECT_EQ(handles[299]->IntOf(X("v")), 7);
}

// ---- records and copies ----

TEST(JsonObjectTest, RecordsAreFoundAndDeletedByPattern) {
    const char* text = R"({"list":[{"name":"Alice","id":1},{"name":"Bob"},{"id":3},{"name":"alice","id":4}]})";
    Obj o = parse(text);
    // The last argument turns case sensitivity on. Without it "al*" matches "Alice" first; with
    // it, only "alice" with id 4 fits.
    Obj r(o->FindRecord(X("list"), X("name"), X("al*"), false));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->IntOf(X("id")), 1);
    r.reset(o->FindRecord(X("list"), X("name"), X("al*"), true));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->IntOf(X("id")), 4);
    EXPECT_EQ(o->FindRecord(X("list"), X("name"), X("carol"), true), nullptr);
    EXPECT_NE(logText(*o).find("Failed."), std::string::npos);
    // "*" matches any name, and the first fitting record in array order is returned.
    r.reset(o->FindRecord(X("list"), X("name"), X("*"), true));
    EXPECT_EQ(r->IntOf(X("id")), 1);

    XString out;
    // Bob's record matches but has no id, so the call fails with empty output.
    EXPECT_FALSE(o->FindRecordString(X("list"), X("name"), X("Bob"), true, X("id"), out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_TRUE(o->FindRecordString(X("list"), X("name"), X("*ice"), true, X("id"), out));
    EXPECT_EQ(str(out), "1");

    // Three records go. The one with id 3 has no name member, and "*" does not match a missing
    // member.
    EXPECT_EQ(o->DeleteRecords(X("list"), X("name"), X("*"), false), 3);
    EXPECT_EQ(emit(*o), R"({"list":[{"id":3}]})");
    // list[0] is an object, not an array, so nothing is deleted; the 0 alone does not tell this
    // from a search without matches, but the log does.
    EXPECT_EQ(o->DeleteRecords(X("list[0]"), X("id"), X("*"), false), 0);
    EXPECT_NE(logText(*o).find("Path did not end at a JSON array."), std::string::npos);
}

TEST(JsonObjectTest, FindObjectWithMemberSearchesDepthFirst) {
    Obj o = parse(R"({"a":{"x":1},"x":2})");
    Obj found(o->FindObjectWithMember(X("x")));
    ASSERT_NE(found, nullptr);
    // The object in a has one member and the root has two, so size 2 proves that an object is
    // tested before its children.
    EXPECT_EQ(found->get_Size(), 2);  // the root itself
    Obj nested = parse(R"({"a":[1,[{"q":1}],{"z":{"y":5}}],"b":{"y":6}})");
    found.reset(nested->FindObjectWithMember(X("y")));
    // Everything below a, through the nested arrays, is searched before b, so 5 is found and not
    // 6.
    EXPECT_EQ(found->IntOf(X("y")), 5);
}

TEST(JsonObjectTest, CopiesAreEqualIndependentTrees) {
    Obj src = parse(R"({"a":"q\"t \u00e9","b":[{"x":1},{"y":[true,null]}],"c":null,"d":-2.5})");
    Obj dest = parse(R"({"first":0})");
    EXPECT_TRUE(dest->AppendObjectCopy(X("copy"), *src));
    // An index past the end appends. After the insertion at 0 the order is zero, first, copy,
    // last, which puts last at 3.
    EXPECT_TRUE(dest->AddObjectCopyAt(99, X("last"), *src));
    EXPECT_TRUE(dest->AddObjectCopyAt(0, X("zero"), *src));
    Obj copy(dest->ObjectOf(X("copy")));
    EXPECT_EQ(emit(*copy), R"({"a":"q\"t é","b":[{"x":1},{"y":[true,null]}],"c":null,"d":-2.5})");
    EXPECT_EQ(dest->IndexOf(X("last")), 3);
    EXPECT_EQ(dest->IndexOf(X("zero")), 0);
    Obj arrHolder = parse(R"({"arr":[1,"two",[3]]})");
    Arr arr(arrHolder->ArrayOf(X("arr")));
    EXPECT_TRUE(dest->AppendArrayCopy(X("arr"), *arr));
    EXPECT_EQ(stringOf(*dest, "arr"), R"([1,"two",[3]])");
    // A copy of an object into itself ends.
    EXPECT_TRUE(src->AppendObjectCopy(X("self"), *src));
    EXPECT_EQ(stringOf(*src, "self.d"), "-2.5");
}

// ---- Firebase ----

TEST(JsonObjectTest, FirebasePutStoresParsedData) {
    Obj o = newObject();
    // The path "/" means the root, whose members are replaced by the data.
    EXPECT_TRUE(o->FirebasePut(X("/"), X(R"({"a":1})")));
    EXPECT_EQ(emit(*o), R"({"a":1})");
    EXPECT_TRUE(o->FirebasePut(X("/users/u1/name"), X("\"Ann\"")));
    EXPECT_EQ(stringOf(*o, "users.u1.name"), "Ann");
    struct Case {
        const char* data;
        const char* stored;
    };
    const Case cases[] = {
        {"12.5", "12.5"},
        {"true", "true"},
        {"abc", "\"abc\""},
        {"a\"b", "\"a\\\"b\""},
        {"\"abc", "\"\\\"abc\""},            // no closing quote: a string
        {"\"a\"b\"", "\"\\\"a\\\"b\\\"\""},  // not a JSON string: escaped
        {"1-2", "\"1-2\""},                  // not a number
        {"{\"k\":[1]}", "{\"k\":[1]}"},
    };
    for (const Case& c : cases) {
        // Each case overwrites v from the one before, so the order of the cases does not matter to
        // the result.
        EXPECT_TRUE(o->FirebasePut(X("v"), X(c.data))) << c.data;
        const std::string e = emit(*o);
        EXPECT_NE(e.find(std::string("\"v\":") + c.stored), std::string::npos) << c.data << " " << e;
    }
    XString d;
    o->get_DelimiterChar(d);
    // The Firebase paths are split at "/", but the handle's own delimiter must be unchanged
    // afterwards, or later calls with dotted paths would fail.
    EXPECT_EQ(str(d), ".");
}

TEST(JsonObjectTest, FirebaseRemovalReportsFailures) {
    Obj o = parse(R"({"users":{"u1":{"n":1},"u2":2},"s":"text"})");
    // Putting null removes the member at the path.
    EXPECT_TRUE(o->FirebasePut(X("/users/u1"), X("null")));
    // There is nothing to remove here, and that counts as success; the parent none is still
    // created on the way.
    EXPECT_TRUE(o->FirebasePut(X("/none/deeper"), X("null")));
    EXPECT_FALSE(o->FirebasePut(X("/s/x"), X("null")));  // s is no object
    EXPECT_EQ(emit(*o), R"({"users":{"u2":2},"s":"text","none":{}})");
}

TEST(JsonObjectTest, FirebasePatchReplacesAndAddsMembers) {
    Obj o = parse(R"({"users":{"u1":{"name":"Ann","age":29}}})");
    // age is replaced, o and s are added, and name stays because the patch does not mention it.
    // The array tags is not taken over, and the call still succeeds.
    EXPECT_TRUE(o->FirebasePatch(X("/users/u1"), X(R"({"age":30,"tags":["a"],"o":{"p":1},"s":"x\"y"})")));
    EXPECT_EQ(emit(*o), R"({"users":{"u1":{"name":"Ann","age":30,"o":{"p":1},"s":"x\"y"}}})");
    EXPECT_TRUE(o->FirebasePatch(X("/users/u2"), X(R"({"n":1})")));  // made to patch
    EXPECT_EQ(o->IntOf(X("users.u2.n")), 1);
    EXPECT_FALSE(o->FirebasePatch(X("/users"), X("[1]")));
    EXPECT_NE(logText(*o).find("Expected JSON data for patch."), std::string::npos);
}

TEST(JsonObjectTest, FirebaseEventsAreApplied) {
    Obj o = parse(R"({"old":1})");
    EXPECT_TRUE(o->FirebaseApplyEvent(X("keep-alive"), X("null")));
    EXPECT_NE(logText(*o).find("Nothing to do"), std::string::npos);
    // A put at "/" replaces the whole content, so old disappears; the patch at "/" further down
    // keeps x and s and adds y.
    EXPECT_TRUE(o->FirebaseApplyEvent(X("put"), X(R"({"path":"/","data":{"x":1}})")));
    EXPECT_NE(logText(*o).find("Success."), std::string::npos);
    EXPECT_EQ(emit(*o), R"({"x":1})");
    // A string stays a string, even when it looks like a number.
    EXPECT_TRUE(o->FirebaseApplyEvent(X("put"), X(R"({"path":"/s","data":"123"})")));
    EXPECT_TRUE(o->FirebaseApplyEvent(X("patch"), X(R"({"path":"/","data":{"y":2}})")));
    EXPECT_EQ(emit(*o), R"({"x":1,"s":"123","y":2})");
    EXPECT_FALSE(o->FirebaseApplyEvent(X("cancel"), X(R"({"path":"/","data":null})")));
    EXPECT_NE(logText(*o).find("badEventName"), std::string::npos);
    EXPECT_NE(logText(*o).find("Failed."), std::string::npos);
    // An event without a data member is an error, which differs from data that is null, the form
    // that asks for a removal.
    EXPECT_FALSE(o->FirebaseApplyEvent(X("put"), X(R"({"path":"/"})")));
    EXPECT_NE(logText(*o).find("No data member found in event."), std::string::npos);
    XString d;
    o->get_DelimiterChar(d);
    EXPECT_EQ(str(d), ".");
}
