// Round trips checked by python3's json module: documents loaded and emitted
// through the C interface (UTF-16 in and out) must equal the originals as
// python reads them, in both layouts, and every plain string leaf read by
// path must be the string python decodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "JsonTestUtil.h"
#include "lumvek/C_LvJsonObjectU.h"
#include "lumvek/C_LvString.h"

using namespace jsontest;

namespace {

// Compares each in_N.json with out_N.json and ind_N.json; prints one line
// per document, and the plain string leaves of each input as
// "N<TAB>path<TAB>hex of the UTF-8 value".
const char* kChecker = R"PY(
import json, sys, os
d = sys.argv[1]
n = int(sys.argv[2])
def plain(name):
    return name != "" and not any(c in name for c in '.[]"\\\t\r\n ') and name.isprintable()
def leaves(v, path, out):
    if isinstance(v, dict):
        seen = set()
        for k, x in v.items():
            if plain(k) and k not in seen:
                leaves(x, (path + "." if path else "") + k, out)
            seen.add(k)
    elif isinstance(v, list):
        for i, x in enumerate(v):
            if path:
                leaves(x, path + "[%d]" % i, out)
    elif isinstance(v, str) and path and "\0" not in v:
        out.append((path, v.encode("utf-8", "surrogatepass").hex()))
for i in range(n):
    src = json.load(open(os.path.join(d, "in_%d.json" % i), encoding="utf-8"))
    for kind in ("out", "ind"):
        got = json.load(open(os.path.join(d, "%s_%d.json" % (kind, i)), encoding="utf-8"))
        print("%s %d %s" % ("SAME" if got == src else "DIFF", i, kind))
    out = []
    leaves(src, "", out)
    for p, h in out:
        print("LEAF\t%d\t%s\t%s" % (i, p, h))
)PY";

std::u16string utf16(const std::string& utf8) {
    XString x;
    x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size()));
    const uint16_t* p = reinterpret_cast<const uint16_t*>(x.getUtf16_xe());
    return std::u16string(reinterpret_cast<const char16_t*>(p));
}

std::string utf8(const uint16_t* p) {
    if (!p) return "<null>";
    XString x;
    x.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(p));
    return str(x);
}

std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

std::string runPython(const std::string& dir, int count) {
    writeFile(dir + "/check.py", kChecker);
    const std::string cmd = "python3 " + dir + "/check.py " + dir + " " + std::to_string(count);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "";
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

std::vector<std::string> documents() {
    std::vector<std::string> docs = {
        R"({"a":1,"b":"two","c":[true,false,null],"d":{}})",
        "{\"bmp\":\"\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87\",\"esc\":\"\\u00e9\\u4e2d\",\"astral\":\"\xF0\x9F\x98\x80\","
        "\"pair\":\"\\ud83d\\ude00 \\uD834\\uDD1E\",\"mixed\":\"a\xF0\x9F\x8E\xB5z\\u0041\"}",
        R"({"q":"say \"hi\"","bs":"a\\b","sl":"\/x","ctl":"\b\f\n\r\t","nul":"x\u0000y","u1f":"\u001f"})",
        "{\"\xC3\xA9t\xC3\xA9\":1,\"sp ace\":2,\"dot.ted\":3,\"q\\\"uote\":4,\"\":5}",
        R"({"big":12345678901234567890123456789,"neg":-0,"f":-1.5E-7,"e":1e400,"max":1.7976931348623157e308,"tiny":5e-324,"z":0.1})",
        R"({"arr":[[],[[]],[{}],[1,[2,[3,[4]]]]],"o":{"o":{"o":{"x":"deep"}}}})",
        "  \r\n\t{ \"ws\" : [ 1 , 2 ] ,\r\n \"t\" :\ttrue }  ",
    };
    std::string deep;
    for (int i = 0; i < 400; ++i) deep += i % 2 ? "{\"k\":" : "[";
    deep = "{\"deep\":" + deep + "\"bottom\"";
    for (int i = 399; i >= 0; --i) deep += i % 2 ? "}" : "]";
    docs.push_back(deep + "}");
    std::string wide = "{";
    for (int i = 0; i < 5000; ++i)
        wide += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":\"v" + std::to_string(i) + "\"";
    wide += ",\"list\":[";
    for (int i = 0; i < 5000; ++i) wide += (i ? "," : "") + std::to_string(i * 7);
    docs.push_back(wide + "]}");
    return docs;
}

}  // namespace

TEST(JsonPythonTest, RoundTripsEqualPythonsReading) {
    char tmpl[] = "/tmp/lvjsonXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::vector<std::string> docs = documents();
    std::vector<LvJsonObjectU*> handles;
    for (size_t i = 0; i < docs.size(); ++i) {
        writeFile(dir + "/in_" + std::to_string(i) + ".json", docs[i]);
        LvJsonObjectU* h = LvJsonObjectU_CreateW();
        ASSERT_NE(h, nullptr);
        const std::u16string text = utf16(docs[i]);
        ASSERT_TRUE(LvJsonObjectU_LoadW(h, reinterpret_cast<const uint16_t*>(text.c_str())));
        writeFile(dir + "/out_" + std::to_string(i) + ".json", utf8(LvJsonObjectU_emitW(h)));
        LvJsonObjectU_putEmitCompactW(h, 0);
        LvJsonObjectU_putEmitCrLfW(h, static_cast<int>(i % 2));
        writeFile(dir + "/ind_" + std::to_string(i) + ".json", utf8(LvJsonObjectU_emitW(h)));
        handles.push_back(h);
    }
    std::istringstream lines(runPython(dir, static_cast<int>(docs.size())));
    int same = 0, leavesChecked = 0;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("LEAF\t", 0) == 0) {
            std::istringstream fields(line.substr(5));
            std::string index, path, expected;
            std::getline(fields, index, '\t');
            std::getline(fields, path, '\t');
            std::getline(fields, expected, '\t');
            LvJsonObjectU* h = handles[std::stoul(index)];
            const std::u16string p = utf16(path);
            EXPECT_EQ(hex(utf8(LvJsonObjectU_stringOfW(h, reinterpret_cast<const uint16_t*>(p.c_str())))), expected)
                << "document " << index << " path " << path;
            ++leavesChecked;
        } else {
            EXPECT_EQ(line.rfind("SAME", 0), 0u) << line;
            ++same;
        }
    }
    EXPECT_EQ(same, static_cast<int>(2 * docs.size()));
    EXPECT_GT(leavesChecked, 5000);
    for (LvJsonObjectU* h : handles) LvJsonObjectU_DisposeW(h);
    std::system(("rm -rf " + dir).c_str());
}
