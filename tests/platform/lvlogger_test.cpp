/*
 * Drives one _lvLogger per scenario through its context and entry calls and compares the whole
 * rendered result. EnterContext and LeaveContext build a tree under a fixed root. The text, xml
 * and html helpers render that tree into strings, and SaveXML and the debug log file are read back
 * from a temporary directory. Where XML has to be valid and not just equal to a string, the saved
 * file goes through xmllint and is queried with XPath. The last test runs the same follow-up calls
 * after an ordinary and a light opening and expects matching output.
 */
#include "platform/lvLogger.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "../support/ToolRunner.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "platform/Psdk.h"

namespace {

// The StringBuffer lives only for this call, so the result is copied into a std::string before it
// goes away.
std::string text(_lvLogger& log) {
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

std::string xml(_lvLogger& log) {
    StringBuffer sb;
    log.getXml(sb);
    return sb.getString();
}

std::string html(_lvLogger& log) {
    StringBuffer sb;
    log.getHtml(sb);
    return sb.getString();
}

// The path setter takes an XString, so the UTF-8 path is converted first. An empty XString is what
// switches the file off again, which the mirror test does directly.
void setDebugFile(_lvLogger& log, const std::string& path) {
    XString p;
    p.setFromUtf8(path.c_str());
    log.put_DebugLogFilePath(p);
}

// What xmllint makes of an XPath expression over a file (its own trailing
// line feed removed); the status is checked by the caller's --noout run.
std::string xpath(const std::string& file, const std::string& expr) {
    // The expression is wrapped in single quotes for the shell, so it must not contain one itself;
    // callers quote XPath strings with double quotes. Messages are discarded, so an expression
    // that fails shows up as an empty or wrong result.
    std::string out = runTool("xmllint --xpath '" + expr + "' " + file + " 2>/dev/null").out;
    // Only one line feed is taken off, so a value that itself ends in one keeps its own.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// The root element exists before anything is logged, so each form has its opening and closing even
// for an untouched logger.
TEST(LvLogger, FreshLogger) {
    _lvLogger log;
    EXPECT_EQ(text(log), "LumvekLog:\n--LumvekLog\n");
    EXPECT_EQ(xml(log), "<LumvekLog>\n</LumvekLog>\n");
    EXPECT_EQ(html(log), "LumvekLog:<blockquote>\n</blockquote>\n");
}

TEST(LvLogger, OneContextWithOneError) {
    _lvLogger log;
    log.EnterContext("Connect", true);
    log.LogError("Failed to connect.");
    log.LeaveContext();
    EXPECT_EQ(text(log),
              "LumvekLog:\n"
              "  Connect:\n"
              "    Failed to connect.\n"
              "  --Connect\n"
              "--LumvekLog\n");
    EXPECT_EQ(xml(log),
              "<LumvekLog>\n"
              "  <Connect>\n"
              "    <error>Failed to connect.</error>\n"
              "  </Connect>\n"
              "</LumvekLog>\n");
}

// One tree is built and then compared in three forms, so that a difference between them is one of
// rendering and not of what was logged. It covers tag clean-up, a null value, nesting and raw XML.
TEST(LvLogger, EveryKindInEveryForm) {
    _lvLogger log;
    log.EnterContext("QuickGet", true);
    // Tags are trimmed and their inner spaces become underscores: "  url  " gives url, and "
    // leading and trailing " gives leading_and_trailing. That makes them usable as element names
    // in the XML form.
    log.LogData("  url  ", "https://example.com/?a=1&b=2");
    log.LogData(" leading and trailing ", "x");
    // A tag that is blank or null is refused with false and leaves no entry, whereas a null value
    // is accepted and shown as (NULL).
    EXPECT_FALSE(log.LogData("   ", "dropped"));
    EXPECT_FALSE(log.LogData(nullptr, "dropped"));
    log.LogData("null value", nullptr);
    log.EnterContext("inner", true);
    log.LogInfo("a \"quoted\" <fact>");
    // Raw XML has a rendering of its own in each form: the text form prints it as it is, the XML
    // form embeds it as markup, and the HTML form escapes it so that a browser shows the tags.
    log.LogXml("<cert serial=\"01\"/>");
    log.LeaveContext();
    log.LogError("Failed.");
    log.LeaveContext();

    EXPECT_EQ(text(log),
              "LumvekLog:\n"
              "  QuickGet:\n"
              "    url: https://example.com/?a=1&b=2\n"
              "    leading_and_trailing: x\n"
              "    null_value: (NULL)\n"
              "    inner:\n"
              "      a \"quoted\" <fact>\n"
              "      <cert serial=\"01\"/>\n"
              "    --inner\n"
              "    Failed.\n"
              "  --QuickGet\n"
              "--LumvekLog\n");
    // Values holding markup characters or quotes are wrapped in CDATA, as the URL with its
    // ampersand is, while plain ones such as x are written bare. Info and error entries get an
    // element named after their kind, and data entries one named after their tag.
    EXPECT_EQ(xml(log),
              "<LumvekLog>\n"
              "  <QuickGet>\n"
              "    <url><![CDATA[https://example.com/?a=1&b=2]]></url>\n"
              "    <leading_and_trailing>x</leading_and_trailing>\n"
              "    <null_value>(NULL)</null_value>\n"
              "    <inner>\n"
              "      <info><![CDATA[a \"quoted\" <fact>]]></info>\n"
              "      <cert serial=\"01\"/>\n"
              "    </inner>\n"
              "    <error>Failed.</error>\n"
              "  </QuickGet>\n"
              "</LumvekLog>\n");
    // The HTML form has no indentation and does not repeat a name at the close, since the nested
    // blockquotes carry the structure.
    EXPECT_EQ(html(log),
              "LumvekLog:<blockquote>\n"
              "QuickGet:<blockquote>\n"
              "url: https://example.com/?a=1&amp;b=2<br>\n"
              "leading_and_trailing: x<br>\n"
              "null_value: (NULL)<br>\n"
              "inner:<blockquote>\n"
              "a &quot;quoted&quot; &lt;fact&gt;<br>\n"
              "&lt;cert serial=&quot;01&quot;/&gt;<br>\n"
              "</blockquote>\n"
              "Failed.<br>\n"
              "</blockquote>\n"
              "</blockquote>\n");
}

// A context that closes without entries is dropped when it lies inside another context, but kept
// when it lies directly under the root. So "empty" disappears, while "outer", left with nothing in
// it, and "keptEmpty" both stay.
TEST(LvLogger, EmptyContextsVanishBelowTheRootLevel) {
    _lvLogger log;
    log.EnterContext("outer", true);
    log.EnterContext("empty", true);
    log.LeaveContext();
    log.LeaveContext();
    log.EnterContext("keptEmpty", true);
    log.LeaveContext();
    // Entries after the last close go to the root.
    log.LogInfo("after");
    // No context is open here, so this extra close has to be harmless: the root must remain and
    // still render.
    log.LeaveContext();
    EXPECT_EQ(text(log),
              "LumvekLog:\n"
              "  outer:\n"
              "  --outer\n"
              "  keptEmpty:\n"
              "  --keptEmpty\n"
              "  after\n"
              "--LumvekLog\n");
}

// A time is shown when the flag is on at the close and at least one whole millisecond has passed.
// Four contexts cover the cases: long enough, probably too short, flag turned off before the
// close, and flag off throughout.
TEST(LvLogger, TimingFollowsTheVerboseFlag) {
    _lvLogger log;
    log.m_verboseLogging = true;
    log.EnterContext("slow", true);
    log.LogInfo("x");
    Psdk::sleepMs(25);
    log.LeaveContext();
    log.EnterContext("quick", true);
    log.LogInfo("y");
    log.LeaveContext();
    log.EnterContext("switchedOff", true);
    log.LogInfo("z");
    Psdk::sleepMs(5);
    // The context was opened with the flag on and slept 5 ms, so a time would be due if the flag
    // at opening decided. It is expected without one.
    log.m_verboseLogging = false;
    log.LeaveContext();
    log.EnterContext("untimed", true);
    log.LogInfo("w");
    Psdk::sleepMs(5);
    log.LeaveContext();

    const std::string t = text(log);
    const size_t open = t.find("  slow(");
    ASSERT_NE(open, std::string::npos) << t;
    // The searched text, two spaces plus "slow(", is 7 characters long, so the number starts at
    // open + 7. stoul stops by itself at the "ms" that follows.
    const unsigned ms = static_cast<unsigned>(std::stoul(t.substr(open + 7)));
    // The sleep is 25 ms, and one millisecond of slack allows for clock rounding. The upper bound
    // is wide enough for a slow machine, yet a difference that wrapped below zero would still
    // exceed it.
    EXPECT_GE(ms, 24u);
    EXPECT_LT(ms, 5000u);
    EXPECT_NE(t.find("ms):\n    x\n  --slow\n"), std::string::npos) << t;
    // A context that took no whole millisecond shows no time; on a loaded machine
    // "quick" may take one, so only a zero is wrong.
    EXPECT_EQ(t.find("(0ms)"), std::string::npos) << t;
    EXPECT_TRUE(t.find("  quick:\n") != std::string::npos || t.find("  quick(") != std::string::npos) << t;
    EXPECT_NE(t.find("  switchedOff:\n"), std::string::npos) << t;
    EXPECT_NE(t.find("  untimed:\n"), std::string::npos) << t;
    const std::string x = xml(log);
    // The XML and HTML are rendered later than the text but must show the same number, so the time
    // has to be fixed at the close and not measured again at each rendering.
    EXPECT_NE(x.find("  <slow ms=\"" + std::to_string(ms) + "\">\n"), std::string::npos) << x;
    EXPECT_EQ(x.find("ms=\"0\""), std::string::npos) << x;
    EXPECT_NE(html(log).find("slow(" + std::to_string(ms) + "ms):<blockquote>\n"), std::string::npos);
}

// While null logging is pushed, the calls report success but change neither the tree nor the debug
// file. The exception is DbgLogInfo, which still reaches the file.
TEST(LvLogger, NullLoggingRecordsNothing) {
    TempDir dir;
    _lvLogger log;
    setDebugFile(log, dir.file("debug.log"));
    log.pushNullLogging(true);
    EXPECT_TRUE(log.EnterContext("hidden", true));
    EXPECT_TRUE(log.LogError("hidden"));
    EXPECT_TRUE(log.LogInfo("hidden"));
    EXPECT_TRUE(log.LogXml("<hidden/>"));
    EXPECT_TRUE(log.LogData("hidden", "x"));
    // This close is swallowed just like the open above it, so the pair stays balanced as long as
    // both fall between push and pop.
    EXPECT_TRUE(log.LeaveContext());
    EXPECT_TRUE(log.DbgLogInfo("dbg still written"));
    log.popNullLogging();
    log.LogInfo("shown");
    EXPECT_EQ(text(log), "LumvekLog:\n  shown\n--LumvekLog\n");
    // The depth did not move either: "shown" is not indented in the file.
    EXPECT_EQ(dir.read("debug.log"), "dbg still written\nshown\n");
}

// The file is written as the calls happen, with four spaces for each open context. Data lines end
// in CR LF and the others in a bare LF, so the expected strings mix the two on purpose.
TEST(LvLogger, DebugLogFileMirrorsTheEntries) {
    TempDir dir;
    const std::string path = dir.file("debug.log");
    _lvLogger log;
    XString out;
    log.get_DebugLogFilePath(out);
    EXPECT_TRUE(out.isEmpty());
    // With no path set, the line is simply lost: it must not turn up once a file is named, and the
    // expected text below starts with "Method:".
    log.DbgLogInfo("no file yet");
    setDebugFile(log, path);
    log.get_DebugLogFilePath(out);
    EXPECT_STREQ(out.getUtf8(), path.c_str());

    log.EnterContext("Method", true);
    log.LogData("key name", "value");
    log.EnterContext("step", true);
    log.LogError("bad thing");
    // Raw XML goes to the tree but not to the file, so the expected text passes straight from "bad
    // thing" to the close of "step".
    log.LogXml("<not-in-file/>");
    log.LeaveContext();
    log.LogInfo("fact");
    log.LeaveContext();
    // The context is closed by now, so the three debug lines carry no indentation. DbgLogData
    // cleans its tag and shows a null value in the same way as LogData: " a b " becomes a_b.
    log.DbgLogInfo("plain");
    log.DbgLogData(" a b ", nullptr);
    log.DbgLogInt("n", -42);
    const std::string first =
        "Method:\n"
        "    key_name: value\r\n"
        "    step:\n"
        "        bad thing\n"
        "        (leaveContext)\n"
        "    fact\n"
        "    (leaveContext)\n"
        "plain\n"
        "a_b: (NULL)\r\n"
        "n: -42\r\n";
    EXPECT_EQ(dir.read("debug.log"), first);

    // A new call clears the tree; the file keeps growing.
    log.ClearLog();
    // Had ClearLog not left the depth at zero, "Second:" would be indented in the file.
    log.EnterContext("Second", true);
    log.LeaveContext();
    EXPECT_EQ(dir.read("debug.log"), first + "Second:\n    (leaveContext)\n");

    // Verbose closes carry the measured time when it is not 0.
    log.m_verboseLogging = true;
    log.EnterContext("Timed", true);
    Psdk::sleepMs(15);
    log.LeaveContext();
    const std::string all = dir.read("debug.log");
    EXPECT_NE(all.find("Timed:\n    (leaveContext "), std::string::npos) << all;
    // The exact time is unknown, so only the text before the number and the last four characters,
    // "ms)" and the line feed, are checked.
    EXPECT_EQ(all.substr(all.size() - 4), "ms)\n");

    // An empty path turns the file off; an unwritable one costs the line only.
    XString none;
    log.put_DebugLogFilePath(none);
    log.LogInfo("not written");
    EXPECT_EQ(dir.read("debug.log"), all);
    // The directory does not exist, so the file cannot be created. LogInfo must still return true
    // and put its entry in the tree.
    setDebugFile(log, dir.file("missing-dir/debug.log"));
    EXPECT_TRUE(log.LogInfo("still logged"));
    EXPECT_NE(text(log).find("still logged"), std::string::npos);
}

// Logs text chosen to break XML, then has an independent parser read the saved file. It must parse
// without a message, and the values read back must match what was logged, except where a byte
// cannot be represented in XML.
TEST(LvLogger, XmlParsesWhateverWasLogged) {
    _lvLogger log;
    const std::string nasty[] = {
        "ends a section ]]> early",
        "already <![CDATA[wrapped]]> text",
        "tab\tand\nline feed",
        std::string("control \x01\x1f bytes"),
        "bad utf-8 \xC3\x28 \xED\xA0\x80 \xF5",
        "amp & lt < gt >",
        "plain",
    };
    // Each character that is unsuitable for an XML name becomes one underscore, and a leading
    // digit gets an underscore in front. The colon, space and < before "weird" give three, and the
    // >, space, &, space and quote after it give five.
    log.EnterContext("1st context: <weird> & \"named\"", true);
    for (const std::string& s : nasty) log.LogInfo(s.c_str());
    log.LogError("]]>]]>");
    // The tag needs both repairs, the digit in front and the colon inside, and becomes _9_lives_x.
    // Left alone, the colon would make "9 lives" look like a namespace prefix.
    log.LogData("9 lives:x", "]]><![CDATA[");
    // Accented letters are legal in XML names, so this tag has to survive unchanged and not be
    // reduced to underscores.
    log.LogData("\xC3\xA9t\xC3\xA9", "caf\xC3\xA9");
    log.LogXml("<ok><ds:a xmlns:ds=\"urn:x\" ds:b=\"1\">t&amp;&#x41;</ds:a><!-- c --></ok>");
    // Each of these five breaks a different rule: a missing end tag, a wrong end tag, an
    // undeclared namespace prefix, an entity XML does not define, and a repeated attribute. One of
    // them embedded as markup would spoil the whole document.
    log.LogXml("<unclosed>");
    log.LogXml("<a></b>");
    log.LogXml("<p:a>undeclared prefix</p:a>");
    log.LogXml("&copy; is not an XML entity");
    log.LogXml("<a x='1' x='2'/>");
    log.LeaveContext();

    TempDir dir;
    const std::string file = dir.file("log.xml");
    ASSERT_TRUE(log.SaveXML(false, file.c_str()));
    EXPECT_EQ(dir.read("log.xml"), xml(log));
    // With --noout a good file prints nothing, and standard error is merged into the output.
    // Comparing the output as well as the status also catches a message that leaves the status at
    // 0.
    ToolResult lint = runTool("xmllint --noout " + file + " 2>&1");
    ASSERT_EQ(lint.status, 0) << lint.out << "\n" << xml(log);
    EXPECT_EQ(lint.out, "") << lint.out;

    const std::string ctx = "/LumvekLog/*[1]";
    EXPECT_EQ(xpath(file, "name(" + ctx + ")"), "_1st_context___weird_____named_");
    // XPath counts from 1, hence i + 1. Index 3 is checked separately because its control bytes
    // are replaced. Index 4, the invalid UTF-8, has no expected text here and only has to leave
    // the file parseable.
    for (int i : {0, 1, 2, 5, 6})
        EXPECT_EQ(xpath(file, "string(" + ctx + "/info[" + std::to_string(i + 1) + "])"), nasty[i]) << i;
    // XML 1.0 cannot carry the bytes 01 and 1F even as references, so each one becomes U+FFFD,
    // which is EF BF BD in UTF-8.
    EXPECT_EQ(xpath(file, "string(" + ctx + "/info[4])"), "control \xEF\xBF\xBD\xEF\xBF\xBD bytes");
    EXPECT_EQ(xpath(file, "string(" + ctx + "/error)"), "]]>]]>");
    EXPECT_EQ(xpath(file, "string(" + ctx + "/_9_lives_x)"), "]]><![CDATA[");
    EXPECT_EQ(xpath(file, "string(" + ctx + "/*[local-name()=\"\xC3\xA9t\xC3\xA9\"])"), "caf\xC3\xA9");
    // The well-formed fragment stays markup; the broken ones become text.
    EXPECT_EQ(xpath(file, "string(" + ctx + "/ok)"), "t&A");
    // The string value of an element joins the text of everything below it, so the broken
    // fragments are found wherever they were placed. Had one been taken as markup, its tags would
    // be missing from this string.
    const std::string all = xpath(file, "string(" + ctx + ")");
    for (const char* kept :
         {"<unclosed>", "<a></b>", "<p:a>undeclared prefix</p:a>", "&copy; is not an XML entity", "<a x='1' x='2'/>"})
        EXPECT_NE(all.find(kept), std::string::npos) << kept;
}

// Five entries more than the limit are logged, and they must be dropped quietly. A nested context
// counts as an entry too, so opening one in a full parent is refused, while the caller's later
// closes must still leave the root usable.
TEST(LvLogger, ContextsHoldAtMostTenThousandEntries) {
    _lvLogger log;
    log.EnterContext("full", true);
    for (int i = 0; i < 10005; ++i) log.LogInfo("e");
    log.EnterContext("refused", true);  // the parent is full
    log.LogInfo("goes to the full context, and is dropped");
    log.LeaveContext();  // matches the refused open
    log.LeaveContext();  // closes "full"
    log.LogInfo("root");
    const std::string t = text(log);
    size_t lines = 0;
    // Entries of "full" are indented by exactly four spaces, so the pattern matches once for each
    // line.
    for (size_t at = t.find("    e\n"); at != std::string::npos; at = t.find("    e\n", at + 1)) ++lines;
    EXPECT_EQ(lines, 10000u);
    EXPECT_EQ(t.find("refused"), std::string::npos);
    EXPECT_NE(t.find("  --full\n  root\n--LumvekLog\n"), std::string::npos);
}

// Each level gets an entry, so none is dropped for being empty. After 2000 opens and 2000 closes
// the next entry must sit at root indentation, even if the tree itself stopped growing deeper on
// the way.
TEST(LvLogger, DeepNestingStaysBounded) {
    _lvLogger log;
    for (int i = 0; i < 2000; ++i) {
        log.EnterContext("c", true);
        log.LogInfo("i");
    }
    for (int i = 0; i < 2000; ++i) log.LeaveContext();
    log.LogInfo("back at the root");
    const std::string t = text(log);
    EXPECT_NE(t.find("\n  back at the root\n--LumvekLog\n"), std::string::npos);
    TempDir dir;
    ASSERT_TRUE(log.SaveXML(false, dir.file("deep.xml").c_str()));
    // xmllint has its own limit on element depth, so this run also shows that the nesting in the
    // saved file stays within it.
    EXPECT_EQ(runTool("xmllint --noout " + dir.file("deep.xml") + " 2>&1").status, 0);
}

// The receiver's old entries are replaced, not merged, and the source ends up like a fresh logger.
// Taking from itself must leave the tree in place and not clear it as a source.
TEST(LvLogger, TakeLoggerMovesTheTree) {
    _lvLogger a, b;
    b.EnterContext("fromB", true);
    b.LogInfo("x");
    b.LeaveContext();
    a.LogInfo("replaced");
    a.takeLogger(b);
    EXPECT_EQ(text(a), "LumvekLog:\n  fromB:\n    x\n  --fromB\n--LumvekLog\n");
    EXPECT_EQ(text(b), "LumvekLog:\n--LumvekLog\n");
    a.takeLogger(a);
    EXPECT_NE(text(a).find("fromB"), std::string::npos);
}

TEST(LvLogger, SaveXmlFailsOnAnUnwritablePath) {
    _lvLogger log;
    EXPECT_FALSE(log.SaveXML(false, "/nonexistent-dir/x.xml"));
    EXPECT_FALSE(log.SaveXML(false, ""));
    EXPECT_FALSE(log.SaveXML(false, nullptr));
}

// One thread changes the tree and clears it four times, at i = 0, 500, 1000 and 1500, while the
// other renders it. How much a rendering contains is a matter of timing, so only its completeness
// is checked: the 11-character opening line and the 12-character closing line.
TEST(LvLogger, ReadersAndWritersOnTwoThreads) {
    _lvLogger log;
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            log.EnterContext("w", true);
            log.LogData("i", "v");
            log.LeaveContext();
            if (i % 500 == 0) log.ClearLog();
        }
    });
    for (int i = 0; i < 200; ++i) {
        const std::string t = text(log);
        ASSERT_EQ(t.compare(0, 11, "LumvekLog:\n"), 0);
        ASSERT_EQ(t.substr(t.size() - 12), "--LumvekLog\n");
    }
    // The writer holds a reference to the local logger, so it has to finish before the logger is
    // destroyed.
    writer.join();
}

}  // namespace

// A light call leaves the tree it would have made at once, whatever follows
// it: nothing, entries, a nested context, a read while it is open, another
// call, or a move to another logger.
TEST(LvLogger, LightCallRendersAsTheEagerCall) {
    // The reference sequence that beginLightCall has to equal: clear, open the context, log one
    // data entry.
    auto eager = [](_lvLogger& log) {
        log.ClearLog();
        log.EnterContext("GetEncoded", true);
        log.LogData("LumvekVersion", "9.5.0");
    };
    auto light = [](_lvLogger& log) { log.beginLightCall("GetEncoded", "LumvekVersion", "9.5.0"); };
    // Each case continues from an open context. The second parameter lets a case hand back text it
    // read along the way; cases that leave it alone compare two empty strings there.
    const std::vector<std::pair<const char*, std::function<void(_lvLogger&, std::string&)>>> afters = {
        {"closed", [](_lvLogger& log, std::string&) { log.LeaveContext(); }},
        {"error inside",
         [](_lvLogger& log, std::string&) {
             log.LogError("Unknown encoding.");
             log.LeaveContext();
         }},
        {"nested",
         [](_lvLogger& log, std::string&) {
             log.EnterContext("inner", true);
             log.LogInfo("step");
             log.LeaveContext();
             log.LeaveContext();
         }},
        {"read while open",
         [](_lvLogger& log, std::string& seen) {
             // Reading happens before the close, so the light call must already show its context
             // and data entry at this point.
             seen = text(log);
             log.LeaveContext();
         }},
        {"extra leave",
         [](_lvLogger& log, std::string&) {
             log.LeaveContext();
             log.LeaveContext();
             log.LogInfo("after");
         }},
        {"moved",
         [](_lvLogger& log, std::string& seen) {
             log.LeaveContext();
             _lvLogger other;
             // The light call has to survive a move: the text is taken from the receiving logger,
             // not from the one that made the call.
             other.takeLogger(log);
             seen = text(other);
         }},
    };
    for (bool verbose : {false, true}) {
        for (const auto& [name, after] : afters) {
            _lvLogger a, b;
            a.m_verboseLogging = b.m_verboseLogging = verbose;
            std::string seenA, seenB;
            eager(a);
            after(a, seenA);
            light(b);
            after(b, seenB);
            // A timed context shows its milliseconds, which two calls need
            // not share.
            const std::regex times(R"(\(\d+ms\))");
            EXPECT_EQ(std::regex_replace(seenB, times, ""), std::regex_replace(seenA, times, "")) << name;
            // Verbose XML holds times as ms attributes, which the pattern above does not remove,
            // and the full texts may differ in their times. Exact comparison is therefore left to
            // the untimed round.
            if (verbose) continue;
            EXPECT_EQ(text(b), text(a)) << name;
            EXPECT_EQ(xml(b), xml(a)) << name;
        }
    }
    // The loop proves only that both ways agree, so the literal text is pinned once here.
    _lvLogger log;
    light(log);
    log.LeaveContext();
    EXPECT_EQ(text(log), "LumvekLog:\n  GetEncoded:\n    LumvekVersion: 9.5.0\n  --GetEncoded\n--LumvekLog\n");
}
