#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"

namespace {

std::string text(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

using Parts = std::vector<std::string>;

Parts collect(const ExtPtrArray& arr) {
    Parts out;
    for (int i = 0; i < arr.getSize(); ++i) {
        const StringBuffer* sb = static_cast<const StringBuffer*>(arr.elementAt(i));
        out.push_back(sb ? text(*sb) : "<null>");
    }
    return out;
}

struct OwnedParts : ExtPtrArraySb {
    OwnedParts() { setOwnsObjects(true); }
};

// ---- splitting --------------------------------------------------------------

TEST(StringBufferSplit, SplitAtOneDelimiter) {
    struct {
        const char* in;
        bool quotes, escapes;
        Parts want;
    } cases[] = {
        {"a,,b", false, false, {"a", "", "b"}},
        {"a,", false, false, {"a", ""}},
        {",", false, false, {"", ""}},
        {"abc", false, false, {"abc"}},
        {"a\"b,c\",d", true, false, {"a\"b,c\"", "d"}},
        {"a\"b,c\",d", false, false, {"a\"b", "c\"", "d"}},
        {"a\\,b", false, true, {"a\\,b"}},
        {"a\\,b", false, false, {"a\\", "b"}},
        {"\\\",x,\"y,z\"", true, true, {"\\\"", "x", "\"y,z\""}},
    };
    for (const auto& c : cases) {
        OwnedParts parts;
        ASSERT_TRUE(StringBuffer(c.in).split(parts, ',', c.quotes, c.escapes));
        EXPECT_EQ(collect(parts), c.want) << c.in;
    }
    OwnedParts none;
    EXPECT_TRUE(StringBuffer().split(none, ',', false, false));
    EXPECT_EQ(none.getSize(), 0);
}

TEST(StringBufferSplit, SplitMatchesAPlainReference) {
    // Without quotes and escapes, split is the textbook split of a string.
    std::mt19937 rng(7);
    const char alphabet[] = "ab,,c";
    for (int round = 0; round < 300; ++round) {
        std::string in;
        const int n = (int)(rng() % 400);
        for (int i = 0; i < n; ++i) in += alphabet[rng() % 5];
        Parts want;
        if (!in.empty()) {
            size_t start = 0;
            for (size_t pos; (pos = in.find(',', start)) != std::string::npos; start = pos + 1)
                want.push_back(in.substr(start, pos - start));
            want.push_back(in.substr(start));
        }
        OwnedParts parts;
        ASSERT_TRUE(StringBuffer(in.c_str()).split(parts, ',', false, false));
        ASSERT_EQ(collect(parts), want) << in;
    }
}

TEST(StringBufferSplit, PartsAreSizedToTheirText) {
    std::string longPart(300, 'x');
    OwnedParts parts;
    ASSERT_TRUE(StringBuffer((longPart + ",y").c_str()).split(parts, ',', false, false));
    ASSERT_EQ(parts.getSize(), 2);
    EXPECT_EQ(parts.sbAt(0)->heapUsage(), 301u);
    EXPECT_EQ(parts.sbAt(1)->heapUsage(), 0u);
}

TEST(StringBufferSplit, SplitUpToNCountsWhatTheArrayHeld) {
    OwnedParts parts;
    ASSERT_TRUE(StringBuffer("a:b:c").splitUpToN(parts, 2, ':', false, false));
    EXPECT_EQ(collect(parts), (Parts{"a", "b:c"}));
    // Already holding two: the limit of 4 leaves room for two more parts.
    ASSERT_TRUE(StringBuffer("1:2:3:4").splitUpToN(parts, 4, ':', false, false));
    EXPECT_EQ(collect(parts), (Parts{"a", "b:c", "1", "2:3:4"}));
    OwnedParts unlimited;
    ASSERT_TRUE(StringBuffer("a:b:c").splitUpToN(unlimited, 1, ':', false, false));
    EXPECT_EQ(unlimited.getSize(), 3);
}

TEST(StringBufferSplit, SplitAndTrimTrimsEveryPart) {
    OwnedParts parts;
    parts.appendString("  old  ");
    ASSERT_TRUE(StringBuffer(" a ;\tb\r\n; ").splitAndTrim(parts, ';', false, false));
    EXPECT_EQ(collect(parts), (Parts{"old", "a", "b", ""}));
}

TEST(StringBufferSplit, LineEndings) {
    struct {
        const char* in;
        Parts want;
    } cases[] = {
        {"a\r\nb\nc", {"a", "b", "c"}}, {"a\n", {"a", ""}}, {"a\n\rb", {"a", "", "b"}},  // LF CR is two endings
        {"a\rb", {"a", "b"}},           {"\r\n", {"", ""}},
    };
    for (const auto& c : cases) {
        OwnedParts byEndings, lines;
        ASSERT_TRUE(StringBuffer(c.in).splitByLineEndings(byEndings, false, false));
        ASSERT_TRUE(StringBuffer(c.in).splitIntoLines(lines, 0));
        EXPECT_EQ(collect(byEndings), c.want) << c.in;
        EXPECT_EQ(collect(lines), c.want) << c.in;
    }
    OwnedParts quoted;
    ASSERT_TRUE(StringBuffer("\"x\ny\"\nz").splitByLineEndings(quoted, true, false));
    EXPECT_EQ(collect(quoted), (Parts{"\"x\ny\"", "z"}));
}

TEST(StringBufferSplit, SplitAtASetOfDelimiters) {
    OwnedParts parts;
    ASSERT_TRUE(StringBuffer("a b\tc;;d").split2(parts, " \t;", false, false));
    EXPECT_EQ(collect(parts), (Parts{"a", "b", "c", "", "d"}));
}

TEST(StringBufferSplit, SplitUsingBoundary) {
    struct {
        const char* in;
        int maxParts;
        Parts want;
    } cases[] = {
        {"--a----b--", 0, {"a", "b"}}, {"--a----b--", 1, {"a"}},    {"a--b", 0, {"a", "b"}}, {"----", 0, {}},
        {"plain", 0, {"plain"}},       {"x-y--z", 0, {"x-y", "z"}},
    };
    for (const auto& c : cases) {
        OwnedParts parts;
        ASSERT_TRUE(StringBuffer(c.in).splitUsingBoundary(StringBuffer("--"), parts, c.maxParts));
        EXPECT_EQ(collect(parts), c.want) << c.in;
    }
    OwnedParts parts;
    EXPECT_FALSE(StringBuffer("abc").splitUsingBoundary(StringBuffer(), parts, 0));
}

TEST(StringBufferSplit, Tokenize) {
    struct {
        const char* in;
        const char* delims;
        Parts want;
        unsigned count;
    } cases[] = {
        {"x=1; y", ";", {"x=1", ";", "y"}, 2},
        {"a ", ";", {"a", ""}, 1},
        {"a;", ";", {"a", ";", ""}, 1},
        {"  a  b  ", "", {"a", "b", ""}, 2},
        {"f(\"a b\", c)", "(),", {"f", "(", "\"a b\"", ",", "c", ")", ""}, 3},
        {"a\\ b c", "", {"a\\ b", "c"}, 2},
    };
    for (const auto& c : cases) {
        ExtPtrArray tokens;
        tokens.setOwnsObjects(true);
        ASSERT_TRUE(StringBuffer(c.in).tokenize(tokens, c.delims));
        EXPECT_EQ(collect(tokens), c.want) << c.in;
        EXPECT_EQ(StringBuffer(c.in).tokenCount(c.delims), c.count) << c.in;
    }
    ExtPtrArray cpp;
    cpp.setOwnsObjects(true);
    ASSERT_TRUE(StringBuffer("if(a&&b){x+=1;}").tokenizeCPP(cpp));
    EXPECT_EQ(collect(cpp), (Parts{"if", "(", "a", "&", "&", "b", ")", "{", "x", "+", "=", "1", ";", "}", ""}));
    EXPECT_EQ(StringBuffer().tokenCount(";"), 0u);
}

TEST(StringBufferSplit, CountColumns) {
    const StringBuffer line("a,\"b,c\",d");
    EXPECT_EQ(line.countColumns(',', true, false), 3u);
    EXPECT_EQ(line.countColumns(',', false, false), 4u);
    EXPECT_EQ(StringBuffer("a\\,b").countColumns(',', false, true), 1u);
    EXPECT_EQ(StringBuffer().countColumns(',', false, false), 0u);
}

// ---- delimited fields -------------------------------------------------------

TEST(StringBufferSplit, GetNthDelimited) {
    // Field 1 is: "b,""c"""
    const StringBuffer line("a,\"b,\"\"c\"\"\",d");
    StringBuffer out("stale");
    ASSERT_TRUE(line.getNthDelimited(1, ',', true, false, out));
    EXPECT_EQ(text(out), "b,\"c\"");
    EXPECT_FALSE(line.getNthDelimited(3, ',', true, false, out));
    EXPECT_EQ(out.getSize(), 0u);

    struct {
        const char* in;
        unsigned n;
        bool quotes, escapes;
        bool ok;
        const char* want;
    } cases[] = {
        {"a,b,", 2, false, false, true, ""},
        {"a,b,", 0, false, false, true, "a"},
        {"x\\,y,z", 0, false, true, true, "x,y"},
        {"x\\\\,z", 1, false, true, true, "z"},
        {"\"q\"uoted,z", 0, true, false, true, "quoted"},
        {"\"\",z", 0, true, false, true, ""},
        {"", 0, false, false, false, ""},
        {"a", 10000001, false, false, false, ""},
    };
    for (const auto& c : cases) {
        StringBuffer field;
        EXPECT_EQ(StringBuffer(c.in).getNthDelimited(c.n, ',', c.quotes, c.escapes, field), c.ok)
            << c.in << " #" << c.n;
        EXPECT_EQ(text(field), c.want) << c.in << " #" << c.n;
    }
}

TEST(StringBufferSplit, EditFields) {
    struct Op {
        const char* in;
        char op;  // s)et, i)nsert, r)emove
        unsigned n;
        const char* value;
        bool ok;
        const char* want;
    } ops[] = {
        {"a,b", 's', 3, "x", true, "a,b,,x"},
        {"a,b", 's', 0, "x", true, "x,b"},
        {"a,b", 's', 1, "longer", true, "a,longer"},
        {"a,\"b,c\",d", 's', 2, "X", true, "a,\"b,c\",X"},
        {"", 's', 2, "v", true, ",,v"},
        {"", 's', 0, "", true, ","},
        {"a", 's', 1000001, "v", false, "a"},
        {"a,b", 'i', 1, nullptr, true, "a,,b"},
        {"a,b", 'i', 5, nullptr, true, "a,b,"},
        {"a,b", 'i', 0, nullptr, true, ",a,b"},
        {"", 'i', 0, nullptr, false, ""},
        {"a,b,c", 'r', 0, nullptr, true, "b,c"},
        {"a,b,c", 'r', 1, nullptr, true, "a,c"},
        {"a,b,c", 'r', 2, nullptr, true, "a,b"},
        {"a,b,c", 'r', 3, nullptr, false, "a,b,c"},
        {"only", 'r', 0, nullptr, true, ""},
    };
    for (const Op& o : ops) {
        StringBuffer sb(o.in);
        bool ok = false;
        switch (o.op) {
            case 's': ok = sb.setNthDelimited(o.n, ',', true, false, StringBuffer(o.value)); break;
            case 'i': ok = sb.insertNthDelimited(o.n, ',', true, false); break;
            case 'r': ok = sb.removeNthDelimited(o.n, ',', true, false); break;
        }
        EXPECT_EQ(ok, o.ok) << o.op << " " << o.in << " #" << o.n;
        EXPECT_EQ(text(sb), o.want) << o.op << " " << o.in << " #" << o.n;
    }
    StringBuffer self("a,b");
    ASSERT_TRUE(self.setNthDelimited(1, ',', false, false, self));
    EXPECT_EQ(text(self), "a,a,b");
}

TEST(StringBufferSplit, ChangeDelimiter) {
    struct {
        const char* in;
        const char* want;
    } cases[] = {
        {"a;b,c", "\"a;b\";c"},
        {"a,b", "a;b"},
        {"a,b;c", "a;\"b;c\""},
        {"x,\"y;z\",w", "x;\"y;z\";w"},  // already quoted: no new quotes
    };
    for (const auto& c : cases) {
        StringBuffer sb(c.in);
        ASSERT_TRUE(sb.changeDelimiter(',', ';', true, false));
        EXPECT_EQ(text(sb), c.want) << c.in;
        // The result reads back as the same fields.
        for (unsigned f = 0; f < 3; ++f) {
            StringBuffer before, after;
            StringBuffer(c.in).getNthDelimited(f, ',', true, false, before);
            sb.getNthDelimited(f, ';', true, false, after);
            EXPECT_EQ(text(before), text(after)) << c.in << " field " << f;
        }
    }
    StringBuffer empty;
    EXPECT_FALSE(empty.changeDelimiter(',', ';', false, false));
    StringBuffer same("a,b");
    EXPECT_TRUE(same.changeDelimiter(',', ',', false, false));
}

TEST(StringBufferSplit, SeparatePopAndNamedValues) {
    StringBuffer left, right;
    ASSERT_TRUE(StringBuffer("key:value:more").separate(':', left, right));
    EXPECT_EQ(text(left), "key");
    EXPECT_EQ(text(right), "value:more");
    EXPECT_FALSE(StringBuffer("none").separate(':', left, right));

    StringBuffer path("a/b/c"), last;
    ASSERT_TRUE(path.pop('/', last));
    EXPECT_EQ(text(path), "a/b");
    EXPECT_EQ(text(last), "c");
    EXPECT_FALSE(path.pop('#', last));

    StringBuffer value;
    const StringBuffer header("text/plain; charset=utf-8; format=flowed");
    ASSERT_TRUE(header.getNamedValue(" charset ", value));
    EXPECT_EQ(text(value), "utf-8");
    ASSERT_TRUE(header.getNamedValue("format", value));
    EXPECT_EQ(text(value), "flowed");
    EXPECT_FALSE(header.getNamedValue("boundary", value));
    EXPECT_EQ(value.getSize(), 0u);

    StringBuffer attr, val;
    StringBuffer(" name = \"value\" ").splitAttrValue(attr, val, true);
    EXPECT_EQ(text(attr), "name");
    EXPECT_EQ(text(val), "value");
    StringBuffer(" name = \"value\" ").splitAttrValue(attr, val, false);
    EXPECT_EQ(text(val), "\"value\"");
    StringBuffer("  flag ").splitAttrValue(attr, val, true);
    EXPECT_EQ(text(attr), "flag");
    EXPECT_EQ(val.getSize(), 0u);
}

// ---- text around markers ----------------------------------------------------

TEST(StringBufferSplit, MarkedText) {
    const StringBuffer doc("<a>one</a><a>two</a>");
    StringBuffer out;
    ASSERT_TRUE(doc.getDelimited("<a>", "</a>", false, out));
    EXPECT_EQ(text(out), "one");
    out.clear();
    ASSERT_TRUE(doc.getDelimited("<a>", "</a>", true, out));
    EXPECT_EQ(text(out), "<a>one</a>");
    out.clear();
    EXPECT_FALSE(doc.getDelimited("<b>", "</a>", false, out));
    EXPECT_FALSE(doc.getDelimited("", "</a>", false, out));
    ASSERT_TRUE(StringBuffer("[]").getBetween("[", "]", out));
    EXPECT_EQ(out.getSize(), 0u);

    StringBuffer sb("head: tail: end");
    StringBuffer before;
    ASSERT_TRUE(sb.getBefore(": ", true, before));
    EXPECT_EQ(text(before), "head");
    EXPECT_EQ(text(sb), "tail: end");
    StringBuffer after;
    ASSERT_TRUE(sb.getAfterFinal(": ", true, after));
    EXPECT_EQ(text(after), "end");
    EXPECT_EQ(text(sb), "tail");
    StringBuffer all;
    EXPECT_FALSE(sb.getBefore("#", true, all));
    EXPECT_EQ(text(all), "tail");
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_FALSE(sb.getBefore("x", false, sb));

    StringBuffer rb("junk=>keep");
    ASSERT_TRUE(rb.removeBefore("=>", false));
    EXPECT_EQ(text(rb), "=>keep");
    ASSERT_TRUE(rb.removeBefore("=>", true));
    EXPECT_EQ(text(rb), "keep");
    EXPECT_FALSE(rb.removeBefore("zz", true));

    unsigned offset = 99;
    StringBuffer got;
    ASSERT_TRUE(StringBuffer("abc;def;").copyUntil(";", 4, offset, got));
    EXPECT_EQ(offset, 3u);
    EXPECT_EQ(text(got), "def");
    EXPECT_FALSE(StringBuffer("abc").copyUntil(";", 0, offset, got));
    EXPECT_EQ(offset, 0u);
}

// ---- replacing --------------------------------------------------------------

std::string replaceReference(std::string s, const std::string& find, const std::string& repl) {
    for (size_t pos = 0; (pos = s.find(find, pos)) != std::string::npos; pos += repl.size())
        s.replace(pos, find.size(), repl);
    return s;
}

TEST(StringBufferSplit, ReplaceAllMatchesAReference) {
    std::mt19937 rng(11);
    const char* finds[] = {"a", "ab", "aa", "abc", "b"};
    const char* repls[] = {"", "X", "xyz", "ab", "a"};
    for (int round = 0; round < 400; ++round) {
        std::string in;
        const int n = (int)(rng() % 200);
        for (int i = 0; i < n; ++i) in += "abc"[rng() % 3];
        const std::string find = finds[rng() % 5], repl = repls[rng() % 5];
        StringBuffer sb(in.c_str());
        const std::string want = replaceReference(in, find, repl);
        const int count = sb.replaceAllOccurances(find.c_str(), repl.c_str());
        ASSERT_EQ(text(sb), want) << in << " " << find << "->" << repl;
        EXPECT_EQ(count > 0, in.find(find) != std::string::npos);
    }
    StringBuffer aaa("aaa");
    EXPECT_EQ(aaa.replaceAllOccurances("aa", "b"), 1);
    EXPECT_EQ(text(aaa), "ba");
    EXPECT_EQ(aaa.replaceAllOccurances("", "x"), 0);
    EXPECT_EQ(aaa.replaceAllOccurances("a", nullptr), 1);
    EXPECT_EQ(text(aaa), "b");
    StringBuffer mixed("Foo foo FOO");
    EXPECT_EQ(mixed.replaceAllOccurancesNoCase("foo", "bar"), 3);
    EXPECT_EQ(text(mixed), "bar bar bar");
    // The pattern may come from the text itself.
    StringBuffer own("xyxy");
    EXPECT_EQ(own.replaceAllOccurances(own.getString() + 2, "z"), 2);
    EXPECT_EQ(text(own), "zz");
}

TEST(StringBufferSplit, ReplaceOneOccurrence) {
    StringBuffer sb("a-b-c");
    ASSERT_TRUE(sb.replaceFirstOccurance("-", "+", false));
    EXPECT_EQ(text(sb), "a+b-c");
    ASSERT_TRUE(sb.replaceLastOccurance("-", "=="));
    EXPECT_EQ(text(sb), "a+b==c");
    EXPECT_TRUE(sb.replaceFirstOccurance("b", nullptr, false));
    EXPECT_EQ(text(sb), "a+b==c");
    EXPECT_FALSE(sb.replaceFirstOccurance("q", "x", false));
    ASSERT_TRUE(sb.replaceFirstOccurance("B", "bee", true));
    EXPECT_EQ(text(sb), "a+bee==c");

    StringBuffer path("a/b/c");
    ASSERT_TRUE(path.replaceAfterFinal("/", "x"));
    EXPECT_EQ(text(path), "a/b/x");
    ASSERT_TRUE(path.replaceAfterFinal("/", nullptr));
    EXPECT_EQ(text(path), "a/b/");
    EXPECT_FALSE(path.replaceAfterFinal("#", "x"));
}

TEST(StringBufferSplit, ReplaceWithBytes) {
    StringBuffer sb("a\r\nb\r\n");
    EXPECT_EQ(sb.replaceAllWithUchar("\r\n", '\n'), 2);
    EXPECT_EQ(text(sb), "a\nb\n");
    StringBuffer bin;
    bin.appendN("x\0x", 3);
    EXPECT_EQ(bin.replaceAllWithUchar("x", 'y'), 2);  // one byte: the whole length
    EXPECT_EQ(text(bin), std::string("y\0y", 3));

    struct {
        unsigned code;
        const char* want;
    } utf8[] = {{0x80, "\xE2\x82\xAC"}, {0x41, "A"}, {0xE9, "\xC3\xA9"}, {0x81, "\xC2\x81"}, {0x9F, "\xC5\xB8"}};
    for (const auto& c : utf8) {
        StringBuffer e("x&euro;y");
        EXPECT_EQ(e.replaceAllWithUcharUtf8("&euro;", c.code), 1);
        EXPECT_EQ(text(e), std::string("x") + c.want + "y") << std::hex << c.code;
    }
    StringBuffer none("&euro;");
    EXPECT_EQ(none.replaceAllWithUcharUtf8("&euro;", 256), 0);

    StringBuffer quoted("say 'a b' and 'c d'");
    EXPECT_EQ(quoted.replaceCharInOccurances("'a b'", ' ', '_'), 1);
    EXPECT_EQ(text(quoted), "say 'a_b' and 'c d'");
}

TEST(StringBufferSplit, ReplaceBetweenMarkers) {
    StringBuffer sb("[1][2]");
    ASSERT_TRUE(sb.replaceAllBetween("[", "]", "x", false));
    EXPECT_EQ(text(sb), "[x][2]");
    ASSERT_TRUE(sb.replaceAllBetween("[", "]", "y", true));
    EXPECT_EQ(text(sb), "y[2]");
    EXPECT_FALSE(sb.replaceAllBetween("<", ">", "z", false));

    StringBuffer spans("a,b <a,b> c,d <e,f");
    EXPECT_EQ(spans.replaceAllOccurancesBetween("<", ">", ",", ";"), 1);
    EXPECT_EQ(text(spans), "a,b <a;b> c,d <e,f");
    EXPECT_EQ(spans.replaceAllOccurancesBetween("{", "}", ",", ";"), 0);
    EXPECT_EQ(spans.replaceAllOccurancesBetween("<", ">", nullptr, ";"), 0);

    struct {
        const char* in;
        bool cs, firstOnly;
        const char* want;
    } removals[] = {
        {"a/*x*/b/*y*/c", true, false, "abc"}, {"a/*x*/b/*y*/c", true, true, "ab/*y*/c"},
        {"a<B>x</b>c", false, false, "ac"},    {"a<B>x</b>c", true, false, "a<B>x</b>c"},
        {"a/*x", true, false, "a/*x"},
    };
    for (const auto& r : removals) {
        StringBuffer t(r.in);
        const char* b = r.in[1] == '<' ? "<b>" : "/*";
        const char* e = r.in[1] == '<' ? "</b>" : "*/";
        EXPECT_TRUE(t.removeDelimited(b, e, r.cs, r.firstOnly));
        EXPECT_EQ(text(t), r.want) << r.in;
    }
    StringBuffer picky("1<!-- keep -->2<!-- drop me -->3<!-- drop -->4");
    EXPECT_TRUE(picky.removeDelimitedIfContains("<!--", "-->", "drop", true, false));
    EXPECT_EQ(text(picky), "1<!-- keep -->234");
    StringBuffer first("1<!-- drop -->2<!-- drop -->3");
    EXPECT_TRUE(first.removeDelimitedIfContains("<!--", "-->", "drop", true, true));
    EXPECT_EQ(text(first), "12<!-- drop -->3");
}

// ---- whole words ------------------------------------------------------------

TEST(StringBufferSplit, WholeWords) {
    const char* t = "concat cat";
    EXPECT_EQ(StringBuffer::findWordOnly(t, "cat", 0, true, false), t + 7);
    EXPECT_EQ(StringBuffer::findWordOnly("catalog", "cat", 0, true, false), nullptr);
    const char* upper = "a CAT";
    EXPECT_EQ(StringBuffer::findWordOnly(upper, "cat", 0, false, false), upper + 2);
    const char* cid = "x.cat@y cat";
    EXPECT_EQ(StringBuffer::findWordOnly(cid, "cat", 0, true, true), cid + 8);
    EXPECT_EQ(StringBuffer::findWordOnly(cid, "cat", 0, true, false), cid + 2);
    EXPECT_EQ(StringBuffer::findWordOnly(t, "", 0, true, false), nullptr);

    EXPECT_TRUE(StringBuffer::isAlphaNumeric(0, '_'));
    EXPECT_TRUE(StringBuffer::isAlphaNumeric(0, '\xE9'));
    EXPECT_FALSE(StringBuffer::isAlphaNumeric(0, '\xD7'));
    EXPECT_FALSE(StringBuffer::isAlphaNumeric(0, '-'));
    EXPECT_TRUE(StringBuffer::isCidChar('@'));
    EXPECT_TRUE(StringBuffer::isCidChar('.'));
    EXPECT_FALSE(StringBuffer::isCidChar('<'));
    EXPECT_FALSE(StringBuffer::isCidChar(' '));

    StringBuffer sb("cat concat cat.");
    ASSERT_TRUE(sb.replaceFirstWordOccurance("cat", "dog", 0, false));
    EXPECT_EQ(text(sb), "dog concat cat.");
    EXPECT_EQ(sb.replaceAllWordOccurances("cat", "cow", 0, false), 1);
    EXPECT_EQ(text(sb), "dog concat cow.");
    EXPECT_FALSE(sb.replaceFirstWordOccurance("cat", "x", 0, false));
    StringBuffer nc("Cat cat CATS");
    EXPECT_EQ(nc.replaceAllWordOccurancesNoCase("cat", "x", 0), 2);
    EXPECT_EQ(text(nc), "x x CATS");
}

// ---- formatting appends -----------------------------------------------------

TEST(StringBufferSplit, FormattingAppends) {
    StringBuffer sb("> ");
    ASSERT_TRUE(sb.append_s("name=%s;", "v"));
    ASSERT_TRUE(sb.append_d(" n=%d %d", -12));
    EXPECT_EQ(text(sb), "> name=v; n=-12 %d");
    StringBuffer nv;
    ASSERT_TRUE(nv.appendNameValue("title", "say \"hi\""));
    EXPECT_EQ(text(nv), "title=\"say \\\"hi\\\"\"");
}

}  // namespace
