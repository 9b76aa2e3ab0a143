// Query strings: the parameter set's reading of one against urllib.parse,
// and the hash map's query form.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvHashMap.h"
#include "core/lvParamSet.h"
#include "../support/ToolRunner.h"
#include "text/lvHashMapForms.h"
#include "text/lvParamSetQuery.h"

namespace {

using lvtest::RecordingLog;

// Writes one "name:value" line in hex per parameter, in index order. The python scripts print the
// same format, and hex keeps a ':' or line break inside a value from being taken for a separator.
std::string pairsOf(const _lvParamSet& set) {
    std::string out;
    for (int i = 0; i < set.getNumParams(); ++i) {
        StringBuffer n, v;
        set.getParamByIndex(i, n, v);
        out += toHex(n.getString()) + ":" + toHex(v.getString()) + "\n";
    }
    return out;
}

TEST(ParamSetQuery, SplitsPlainlyAndDecodes) {
    RecordingLog log;
    _lvParamSet set;
    // With the flag true the name B is stored as b; the urllib test passes false, and there the
    // case of names is kept. Empty pieces and the nameless "=z" are dropped, c gets an empty
    // value, and only the first = splits, so d holds "e=f".
    ASSERT_TRUE(loadUrlQueryParamString(set, StringBuffer("a=1&&B=x%20y&=z&c&d=e=f"), true, log));
    EXPECT_EQ(pairsOf(set), toHex("a") + ":" + toHex("1") + "\n" + toHex("b") + ":" + toHex("x y") + "\n" + toHex("c") +
                                ":\n" + toHex("d") + ":" + toHex("e=f") + "\n");
    EXPECT_TRUE(log.lines.empty());
}

// Quotes and backslashes are ordinary characters of a query string: a value
// holding them must not swallow the parameters after it.
TEST(ParamSetQuery, AgreesWithUrllibOnAwkwardQueries) {
    // In the first query the & between the quotes still separates, giving three parameters: q,
    // then b\" with an empty value, then next.
    const char* queries[] = {
        "q=\"a&b\"&next=1",
        "path=C:\\\\dir\\\\&x=\\\"&y=2",
        "a=%E2%82%AC+5&a=second&empty=&%41b=%7e",
        "k=v=w&&&plain",
    };
    for (const char* q : queries) {
        SCOPED_TRACE(q);
        RecordingLog log;
        _lvParamSet set;
        ASSERT_TRUE(loadUrlQueryParamString(set, StringBuffer(q), false, log));
        // The query travels as hex, so its quotes and backslashes cannot break the script. Latin-1
        // maps each byte to one character, which makes this a comparison of raw decoded bytes:
        // %E2%82%AC has to stay three bytes.
        const std::string ref = runPython(
            "import urllib.parse as u\n"
            "for k, v in u.parse_qsl(bytes.fromhex('" +
            toHex(q) +
            "').decode('latin-1'), keep_blank_values=True, encoding='latin-1'):\n"
            "    print(k.encode('latin-1').hex() + ':' + v.encode('latin-1').hex())\n");
        EXPECT_EQ(pairsOf(set), ref);
    }
}

TEST(HashMapQuery, IterationOrderAndEncoding) {
    _lvHashMap map;
    // The order check below depends on both keys sharing a bucket, so this is asserted first.
    ASSERT_EQ(map.bucketOf("ah"), map.bucketOf("qa"));
    ASSERT_TRUE(map.hashInsertString("ah", "x y"));
    ASSERT_TRUE(map.hashAddKey("qa"));
    RecordingLog log;
    XString out;
    ASSERT_TRUE(hashMapToQueryString(map, out, log));
    // Within the bucket the key added last comes out first. A key added without a value is written
    // as a bare name, and a space becomes %20, not +.
    EXPECT_STREQ(out.getUtf8(), "qa&ah=x%20y");

    _lvHashMap other;
    // The key contains both separators of the query form; unless they are escaped, the pair would
    // split in the wrong place.
    ASSERT_TRUE(other.hashInsertString("k&=", "caf\xC3\xA9,~"));
    ASSERT_TRUE(other.hashInsertString("empty", ""));
    XString q;
    ASSERT_TRUE(hashMapToQueryString(other, q, log));
    // Read back by urllib: the same pairs.
    const std::string ref = runPython(
        "import urllib.parse as u\n"
        "print(sorted(u.parse_qsl('" +
        std::string(q.getUtf8()) + "', keep_blank_values=True)))\n");
    // The script sorts the pairs because the map's order need not be the order of insertion.
    EXPECT_EQ(ref, "[('empty', ''), ('k&=', 'caf\xC3\xA9,~')]\n");

    _lvHashMap empty;
    XString none;
    ASSERT_TRUE(hashMapToQueryString(empty, none, log));
    EXPECT_STREQ(none.getUtf8(), "");
}

}  // namespace
