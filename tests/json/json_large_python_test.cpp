// Large documents of real shapes, written by python3's json module: a parse
// and a compact emit must give python's own text back byte for byte, and
// edits on the parsed tree (members inserted, deleted and renamed, values
// replaced by values of another kind, array elements dropped) must give the
// text python writes after the same edits. The documents span many arena
// chunks, so nodes freed by an edit are reused by the next ones.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "JsonTestUtil.h"

using namespace jsontest;

namespace {

// argv: directory, seed, record count. Writes in.json, ops.txt (one edit a
// line, tab-separated) and edited.json, python's text after the edits.
const char* kGenerator = R"PY(
import json, os, random, sys
d, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
r = random.Random(seed)
words = ["alpha", "caf\u00e9", "\u65e5\u672c\u8a9e", "say \"hi\"", "back\\slash", "line\nbreak", "tab\there",
         "\U0001f600", "a fairly long piece of plain text", "ctl\u0001", "x"]
def text(n):
    return " ".join(r.choice(words) for _ in range(r.randint(1, n)))
def number():
    return r.choice([r.randint(-10**6, 10**6), r.randint(-2**40, 2**40), round(r.uniform(-1e4, 1e4), 3),
                     r.uniform(-1, 1) * 10.0 ** r.randint(-30, 30), 0, -1])
def record(i):
    return {"id": i, "name": text(3), "score": number(), "active": r.random() < 0.5,
            "tags": [text(2) for _ in range(r.randint(0, 4))], "empty": {}, "none": [],
            "nested": {"x": [number() for _ in range(r.randint(0, 7))], "y": None,
                       "deep": {"a": {"b": [{"c": r.randint(0, 9)}]}}},
            ("k%d" % r.randint(0, 10**9)): text(1)}
doc = {"items": [record(i) for i in range(count)],
       "events": {str(138586341 + 7 * i): {"id": i, "prices": [{"amount": r.randint(1, 10**5)}],
                                           "logo": None if r.random() < 0.6 else text(1)}
                  for i in range(count // 4)},
       "count": count}
open(os.path.join(d, "in.json"), "w", encoding="utf-8").write(
    json.dumps(doc, separators=(",", ":"), ensure_ascii=False))

def rebuild(obj, pairs):
    obj.clear()
    obj.update(pairs)
ops = []
items = doc["items"]
for n in range(count * 2):
    i = r.randrange(len(items))
    rec = items[i]
    path = "items[%d]" % i
    kind = r.randrange(9)
    if kind == 0 and not isinstance(rec.get("score"), dict):
        ops.append(("newobject", path + ".score"))
        rec["score"] = {}
    elif kind == 1 and isinstance(rec.get("name"), str):
        ops.append(("newarray", path + ".name"))
        rec["name"] = []
    elif kind == 2 and isinstance(rec.get("nested"), dict):
        ops.append(("string", path + ".nested.x", "was an array"))
        rec["nested"]["x"] = "was an array"
    elif kind == 3 and "nested" in rec:
        ops.append(("setat", path, "nested", "was an object"))
        rec["nested"] = "was an object"
    elif kind == 4:
        keys = list(rec)
        old = r.choice(keys)
        new = "renamed%d" % n
        ops.append(("rename", path, old, new))
        rebuild(rec, [(new if k == old else k, v) for k, v in rec.items()])
    elif kind == 5 and len(rec) > 1:
        old = r.choice(list(rec))
        ops.append(("delete", path, old))
        del rec[old]
    elif kind == 6:
        at = r.randint(0, len(rec))
        name, value = "added%d" % n, "value number %d" % n
        ops.append(("insert", path, str(at), name, value))
        pairs = list(rec.items())
        pairs.insert(at, (name, value))
        rebuild(rec, pairs)
    elif kind == 7 and isinstance(rec.get("tags"), list) and rec["tags"]:
        ops.append(("droptag", path + ".tags"))
        del rec["tags"][0]
    elif kind == 8 and isinstance(rec.get("nested"), dict):
        ops.append(("string", path + ".nested.deep.a.b[0].c", "now a string of some length"))
        rec["nested"]["deep"]["a"]["b"][0]["c"] = "now a string of some length"
with open(os.path.join(d, "ops.txt"), "w", encoding="utf-8") as f:
    for op in ops:
        f.write("\t".join(op) + "\n")
open(os.path.join(d, "edited.json"), "w", encoding="utf-8").write(
    json.dumps(doc, separators=(",", ":"), ensure_ascii=False))
)PY";

// Binary mode keeps the bytes exactly as python wrote them, which the comparisons need. A file
// that can't be opened gives an empty string, which the size and count checks in the test then
// catch.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Splits an edit line at its tabs without any unescaping. That suffices because the generator puts
// only paths, member names, positions and fixed phrases into the edits, none of which hold a tab
// or a line break. An empty field at the very end of a line would be dropped.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream s(line);
    std::string field;
    while (std::getline(s, field, '\t')) out.push_back(field);
    return out;
}

// Applies one edit line; false when the component refused it.
bool applyEdit(ClsJsonObject& root, const std::vector<std::string>& op) {
    // The fields are indexed without a check, so the line must carry the kind and all the
    // arguments that kind takes, in the order the generator writes them.
    const std::string& kind = op[0];
    if (kind == "newobject") return root.UpdateNewObject(X(op[1]));
    if (kind == "newarray") return root.UpdateNewArray(X(op[1]));
    if (kind == "string") return root.UpdateString(X(op[1]), X(op[2]));
    if (kind == "droptag") {
        // The array handle works on the document's own tree, so deleting through it edits root. A
        // path that leads to no array gives a null handle, which counts as a refusal.
        Arr tags(root.ArrayOf(X(op[1])));
        return tags && tags->DeleteAt(0);
    }
    // The remaining kinds give the record's path, such as "items[5]", and then a member name or
    // position within it, so the record is fetched first and edited through its own handle.
    Obj target(root.ObjectOf(X(op[1])));
    if (!target) return false;
    if (kind == "rename") return target->Rename(X(op[2]), X(op[3]));
    if (kind == "delete") return target->Delete(X(op[2]));
    // Replaces the value by position, so the member keeps its place, as a python dict does when an
    // existing key is assigned.
    if (kind == "setat") return target->SetStringAt(target->IndexOf(X(op[2])), X(op[3]));
    // The position may equal the member count, since the generator draws from 0 up to and
    // including it; the new member then goes last.
    if (kind == "insert") return target->AddStringAt(std::atoi(op[2].c_str()), X(op[3]), X(op[4]));
    // An unknown kind counts as refused, so an edit added to the generator but not here stops the
    // test instead of being skipped.
    return false;
}

// The parameter is the generator's random seed.
class JsonLargePythonTest : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(JsonLargePythonTest, ParsedEditedAndEmittedAsPythonWritesIt) {
    TempDir tmp;
    ASSERT_TRUE(tmp.ok());
    const std::string dir = tmp.path();
    { std::ofstream(dir + "/gen.py") << kGenerator; }
    // The block above closes the script file before python is started, so all of it is on disk.
    // The arguments are the directory, the seed and 12000 records, in the order the script reads
    // them.
    const std::string cmd = "python3 " + dir + "/gen.py " + dir + " " + std::to_string(GetParam()) + " 12000";
    const ToolResult made = runTool(cmd);
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string input = readFile(dir + "/in.json");
    // Guards the point of the test: a generator that wrote little or nothing would let the
    // comparisons pass on a document too small to fill many chunks.
    ASSERT_GT(input.size(), 2000000u);

    Obj root = parse(input);
    // The three members are "items", "events" and "count".
    ASSERT_EQ(root->get_Size(), 3);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, megabytes each, on a
    // mismatch.
    EXPECT_TRUE(emit(*root) == input) << "the unedited emit differs from python's text";

    std::istringstream ops(readFile(dir + "/ops.txt"));
    int applied = 0;
    // The edits must run in file order, since later ones rely on earlier ones: a member may be
    // renamed and then deleted under its new name. A refused edit ends the test at once and prints
    // its line, because the tree would no longer match python's from there on.
    for (std::string line; std::getline(ops, line); ++applied) ASSERT_TRUE(applyEdit(*root, fields(line))) << line;
    // The generator makes 2 * 12000 = 24000 attempts but writes no edit when the chosen record no
    // longer suits the kind drawn, so the count is lower and varies with the seed. The floor
    // ensures that enough edits ran to free and reuse many nodes.
    EXPECT_GT(applied, 10000);
    const std::string edited = readFile(dir + "/edited.json");
    const std::string ours = emit(*root);
    // Gives two short numbers on a failure, which shows whether text was lost or added before the
    // full comparison says only that it differs.
    EXPECT_EQ(ours.size(), edited.size());
    EXPECT_TRUE(ours == edited) << "the edited emit differs from python's text";

    // The edited tree parses again to the same text.
    EXPECT_TRUE(emit(*parse(ours)) == edited);
}

// Each seed gives a different document and a different list of edits, and runs the whole test on
// its own.
INSTANTIATE_TEST_SUITE_P(Seeds, JsonLargePythonTest, ::testing::Values(1, 2));
