// The CSV grid: field rules of the stored lines (reading, replacing,
// inserting and removing fields, changing the delimiter), loading with its
// line rules and delimiter choice, and sorting, whose key order is checked
// against python3's sorted().
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CsvTestSupport.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "util/Grid.h"

using namespace utiltest;

namespace {

// The table's plain written form with LF line ends.
std::string stored(_lvGrid& g) {
    g.m_crlf = false;
    StringBuffer out;
    g.saveToSb("utf-8", out);
    return out.getString();
}

int load(_lvGrid& g, const std::string& text) {
    LogNull log;
    g.clear();
    return g.loadCsvSb(StringBuffer(text.c_str()), ',', log);
}

std::string cell(_lvGrid& g, int row, int col) {
    StringBuffer out;
    return g.getCell(row, col, out) ? out.getString() : "<false>";
}

}  // namespace

TEST(CsvGridTest, LoadKeepsLinesAndDecodesQuotedCells) {
    _lvGrid g;
    const std::string text = "a,b\n1,\"x,y\"\n2,\"say \"\"hi\"\"\"\n";
    ASSERT_EQ(load(g, text), 3);
    EXPECT_EQ(cell(g, 1, 1), "x,y");
    EXPECT_EQ(cell(g, 2, 1), "say \"hi\"");
    EXPECT_EQ(cell(g, 0, 5), "");  // past the row's cells: true and empty
    EXPECT_EQ(cell(g, 3, 0), "<false>");
    EXPECT_EQ(cell(g, -1, 0), "<false>");
    EXPECT_EQ(stored(g), text);
    // The same cells as python's reader finds.
    const CsvRows ref = pythonReadCsv(text);
    ASSERT_EQ(ref.size(), 3u);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_EQ(cell(g, r, c), ref[r][c]) << r << "," << c;
}

TEST(CsvGridTest, LineRules) {
    struct Case {
        const char* text;
        bool quotes;
        bool backslash;
        int rows;
        int cellsOfRow0;
    };
    const Case cases[] = {
        {"1,\"two\nlines\",3", true, false, 1, 3},   // a line end inside quotes
        {"1,\"two\nlines\",3", false, false, 2, 2},  // quotes off: two rows
        {"a\\,b,c", false, true, 1, 2},              // an escaped delimiter
        {"a\\,b,c", false, false, 1, 3},
        {"a\r\nb\r\n\r\n", true, false, 2, 1},  // no trailing empty rows
        {"a\n\nb", true, false, 3, 1},          // an inner empty row stays
        {"a\n\r", true, false, 1, 1},           // LF then CR: two line ends
        {"", true, false, 0, 0},
    };
    for (const Case& c : cases) {
        _lvGrid g;
        g.m_enableQuotes = c.quotes;
        g.m_escapeBackslash = c.backslash;
        EXPECT_EQ(load(g, c.text), c.rows) << c.text;
        EXPECT_EQ(g.numColumns(0), c.cellsOfRow0) << c.text;
    }
    _lvGrid g;
    g.m_escapeBackslash = true;
    load(g, "a\\,b,c");
    EXPECT_EQ(cell(g, 0, 0), "a,b");
    load(g, "a\n\nb");
    EXPECT_EQ(g.numColumns(1), 0);
}

TEST(CsvGridTest, DelimiterIsChosenFromTheFirstLine) {
    struct Case {
        const char* text;
        bool header;
        char expected;
    };
    const Case cases[] = {
        {"a;b;c\n1;2;3", false, ';'},   {"a,b;c", false, ';'},     {"a,b,c;d", false, ','},
        {"single\ncolumn", false, ';'}, {"x;y\n1,2,3", true, ';'}, {"x,y,z\n1;2", true, ','},
    };
    for (const Case& c : cases) {
        _lvGrid g;
        g.m_hasColumnNames = c.header;
        load(g, c.text);
        EXPECT_EQ(g.getDelimiter(), c.expected) << c.text;
    }
    // An explicit delimiter is kept and the proposed one ignored.
    _lvGrid g;
    g.setDelimiter('\t');
    load(g, "a;b;c");
    EXPECT_EQ(g.getDelimiter(), '\t');
    EXPECT_EQ(g.numColumns(0), 1);
}

TEST(CsvGridTest, CellEditsRewriteOnlyTheirField) {
    struct Case {
        const char* start;  // the table before, as loaded
        int row;
        int col;
        const char* value;
        const char* after;  // the plain written form
    };
    const Case cases[] = {
        {"", 2, 0, "x", "\n\nx\n"},             // rows are added
        {"a,b\n\n", 1, 3, "v", "a,b\n,,,v\n"},  // an empty row
        {"a,b\n\nz", 1, 0, "", "a,b\n,\nz\n"},  // empty value, empty row
        {"a,b", 0, 1, "a,b", "a,\"a,b\"\n"},
        {"a,b", 0, 0, "say \"x\"", "\"say \"\"x\"\"\",b\n"},
        {"a,b", 0, 4, "x", "a,b,,,x\n"},
        {"a,\"q,r\",c", 0, 2, "line\nbreak", "a,\"q,r\",\"line\nbreak\"\n"},
    };
    for (const Case& c : cases) {
        _lvGrid g;
        load(g, c.start);
        EXPECT_TRUE(g.setCell(c.row, c.col, c.value)) << c.start;
        EXPECT_EQ(stored(g), c.after) << c.start;
        EXPECT_EQ(cell(g, c.row, c.col), c.value) << c.start;
    }
    _lvGrid g;
    EXPECT_FALSE(g.setCell(-1, 0, "x"));
    EXPECT_FALSE(g.setCell(0, 1000001, "x"));
    EXPECT_EQ(g.numRows(), 0);
}

TEST(CsvGridTest, ColumnsAreInsertedAndDeletedInEveryRow) {
    _lvGrid g;
    load(g, "a,b\n\nc");
    ASSERT_TRUE(g.insertColumn(1));
    EXPECT_EQ(stored(g), "a,,b\n\nc,\n");
    ASSERT_TRUE(g.insertColumn(5));
    EXPECT_EQ(stored(g), "a,,b,\n\nc,,\n");
    EXPECT_EQ(g.numColumns(0), 4);
    EXPECT_FALSE(g.insertColumn(-1));

    load(g, "a,b,c\na");
    ASSERT_TRUE(g.deleteColumn(0));
    EXPECT_EQ(stored(g), "b,c\n\n");
    EXPECT_EQ(g.numColumns(1), 0);
    load(g, "a,b,c");
    ASSERT_TRUE(g.deleteColumn(2));
    EXPECT_EQ(stored(g), "a,b\n");
    EXPECT_FALSE(g.deleteCell(0, 2));
    EXPECT_TRUE(g.deleteRow(0));
    EXPECT_FALSE(g.deleteRow(0));
}

TEST(CsvGridTest, ChangingTheDelimiterQuotesFieldsThatHoldTheNewOne) {
    _lvGrid g;
    g.m_hasColumnNames = true;
    load(g, "n;1,m,o\na;x,b\na,b");
    ASSERT_EQ(g.getDelimiter(), ',');
    g.setDelimiter(';');
    EXPECT_EQ(stored(g), "\"n;1\";m;o\n\"a;x\";b\na;b\n");
    EXPECT_EQ(cell(g, 0, 0), "a;x");
    EXPECT_EQ(g.indexOfColumnName("m"), 1);
}

TEST(CsvGridTest, ColumnNames) {
    _lvGrid g;
    g.m_hasColumnNames = true;
    load(g, " id ,name,id2,name\n1,x,2,y");
    EXPECT_EQ(g.getNumColumnNames(), 4);
    EXPECT_EQ(g.indexOfColumnName("id"), 0);     // trimmed
    EXPECT_EQ(g.indexOfColumnName("name"), 3);   // the later one
    EXPECT_EQ(g.indexOfColumnName("Name"), -1);  // case-sensitive
    StringBuffer name;
    ASSERT_TRUE(g.getColumnName(0, name));
    EXPECT_STREQ(name.getString(), " id ");
    ASSERT_TRUE(g.setColumnName(1, "a,b"));
    EXPECT_EQ(g.indexOfColumnName("a,b"), 1);
    EXPECT_EQ(g.indexOfColumnName("name"), 3);  // still the later column's
    ASSERT_TRUE(g.setColumnName(3, "last"));
    EXPECT_EQ(g.indexOfColumnName("name"), -1);
    ASSERT_TRUE(g.setColumnName(3, "name"));
    EXPECT_EQ(stored(g), " id ,\"a,b\",id2,name\n1,x,2,y\n");
    EXPECT_FALSE(g.setColumnName(1000001, "x"));
}

TEST(CsvGridTest, RowMatchesTheWholeStoredLine) {
    _lvGrid g;
    load(g, "Apple,\"red, round\"\nbanana,yellow");
    EXPECT_TRUE(g.rowMatches(0, "apple,*", false));
    EXPECT_FALSE(g.rowMatches(0, "apple,*", true));
    EXPECT_TRUE(g.rowMatches(0, "*\"red, round\"", true));
    EXPECT_FALSE(g.rowMatches(1, "banana", true));
    EXPECT_FALSE(g.rowMatches(2, "*", true));
    EXPECT_FALSE(g.rowMatches(0, nullptr, true));
}

TEST(CsvGridTest, SortOrdersKeysAsPythonDoes) {
    const std::vector<std::string> keys = {
        "pear", "Apple", "apple", "b", "", "Zed", "zeta", "10", "9", "\xc3\xa9t\xc3\xa9", "apple", "Banana", "b"};
    std::string text, literal = "[";
    for (size_t i = 0; i < keys.size(); ++i) {
        text += std::to_string(i) + "," + keys[i] + "\n";
        literal += "bytes.fromhex('" + toHex(keys[i]) + "'),";
    }
    literal += "]";
    struct Case {
        bool ascending;
        bool caseSensitive;
        const char* pythonSort;
    };
    const Case cases[] = {
        {true, true, "sorted(k)"},
        {false, true, "sorted(k, reverse=True)"},
        {true, false, "sorted((x.lower() for x in k))"},
        {false, false, "sorted((x.lower() for x in k), reverse=True)"},
    };
    for (const Case& c : cases) {
        const std::string expected =
            runPython("k = " + literal + "\nprint(' '.join(x.hex() for x in " + c.pythonSort + "))");
        _lvGrid g;
        load(g, text);
        ASSERT_TRUE(g.sortByColumn(1, c.ascending, c.caseSensitive));
        std::string got;
        for (int r = 0; r < g.numRows(); ++r) {
            std::string key = cell(g, r, 1);
            if (!c.caseSensitive)
                for (char& ch : key) ch = (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
            got += (r ? " " : "") + toHex(key);
            // Every row still carries its own index cell and cell count.
            EXPECT_EQ(keys[std::stoi(cell(g, r, 0))], cell(g, r, 1));
            EXPECT_EQ(g.numColumns(r), 2);
        }
        EXPECT_EQ(got + "\n", expected) << c.pythonSort;
    }
}

TEST(CsvGridTest, SortEdgeCases) {
    _lvGrid g;
    load(g, "1,k\n2,k");
    ASSERT_TRUE(g.sortByColumn(1, true, true));
    EXPECT_EQ(stored(g), "2,k\n1,k\n");  // equal keys swap at the first step
    load(g, "a,b,c\nx");
    EXPECT_EQ(g.numColumns(0), 3);
    EXPECT_EQ(g.numColumns(1), 1);
    ASSERT_TRUE(g.sortByColumn(1, true, true));  // an absent cell is an empty key
    EXPECT_EQ(g.numColumns(0), 1);               // the counts moved with their rows
    EXPECT_EQ(g.numColumns(1), 3);
    EXPECT_EQ(cell(g, 1, 1), "b");
    EXPECT_FALSE(g.sortByColumn(1000001, true, true));
    EXPECT_FALSE(g.sortByColumn(-1, true, true));
}

TEST(CsvGridTest, QuotedAndUnquotedFormsReadBackWithPython) {
    _lvGrid g;
    const std::string text = "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\n\nx\n";
    load(g, text);
    const CsvRows expected = {{"plain", "a,b", "say \"hi\"", "two\nlines"}, {}, {"x"}};
    StringBuffer quoted, unquoted;
    ASSERT_TRUE(g.saveToSb_quotedCells("utf-8", quoted));
    ASSERT_TRUE(g.saveToSb_unquotedCells("utf-8", unquoted));
    EXPECT_EQ(std::string(quoted.getString()), "\"plain\",\"a,b\",\"say \\\"hi\\\"\",\"two\nlines\"\r\n\r\n\"x\"\r\n");
    EXPECT_EQ(std::string(unquoted.getString()), "plain,\"a,b\",\"say \\\"hi\\\"\",\"two\nlines\"\r\n\r\nx\r\n");
    const std::string reader = "doublequote=False, escapechar='\\\\'";
    EXPECT_EQ(pythonReadCsv(quoted.getString(), reader), expected);
    EXPECT_EQ(pythonReadCsv(unquoted.getString(), reader), expected);
}

TEST(CsvGridTest, OtherCharsetsAndTheEngineExtras) {
    _lvGrid g;
    load(g, "caf\xc3\xa9,1");
    StringBuffer latin1;
    ASSERT_TRUE(g.saveToSb("iso-8859-1", latin1));
    EXPECT_EQ(toHex(latin1.getString()), toHex("caf\xe9,1\r\n"));
    int n = 0;
    EXPECT_TRUE(g.getCellInt(0, 1, n));
    EXPECT_EQ(n, 1);
    EXPECT_FALSE(g.getCellInt(0, 2, n));
    ASSERT_TRUE(g.setCellInt(0, 2, -42));
    ASSERT_TRUE(g.appendToLastRow("a\"b"));
    EXPECT_EQ(stored(g), "caf\xc3\xa9,1,-42,\"a\"b\"\n");
    _lvGrid empty;
    ASSERT_TRUE(empty.appendToLastRow("x"));
    EXPECT_EQ(stored(empty), "x\n");
    LogNull log;
    EXPECT_EQ(empty.loadCsv("/nonexistent/file.csv", ',', log), -1);
}
