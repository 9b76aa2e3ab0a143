// The CSV component: text that python3's csv.writer makes is read back cell
// for cell, the saved forms and files are read by python3's csv.reader and
// codecs, plus the properties, name lookups and the C functions' guards.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CsvTestSupport.h"
#include "DateTestSupport.h"
#include "core/XString.h"
#include "lumvek/C_LvCsvU.h"
#include "lumvek/C_LvString.h"
#include "lumvek/C_LvStringBuilderU.h"
#include "util/ClsCsv.h"
#include "util/ClsStringBuilder.h"

using namespace utiltest;

namespace {

std::string cellOf(ClsCsv& csv, int row, int col) {
    XString out;
    return csv.GetCell(row, col, out) ? text(out) : "<false>";
}

bool loadString(ClsCsv& csv, const std::string& s) {
    XString x(s.c_str());
    return csv.LoadFromString(x);
}

std::string saved(ClsCsv& csv) {
    XString out;
    return csv.SaveToString(out) ? text(out) : "<false>";
}

void expectCells(ClsCsv& csv, const CsvRows& rows, const std::string& what) {
    ASSERT_EQ(csv.get_NumRows(), static_cast<int>(rows.size())) << what;
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(csv.GetNumCols(static_cast<int>(r)), static_cast<int>(rows[r].size())) << what;
        for (size_t c = 0; c < rows[r].size(); ++c)
            EXPECT_EQ(cellOf(csv, static_cast<int>(r), static_cast<int>(c)), rows[r][c])
                << what << " row " << r << " col " << c;
    }
}

}  // namespace

TEST(CsvTest, ReadsWhatPythonWrites) {
    struct Case {
        const char* rows;        // a python literal
        const char* writerArgs;  // csv.writer keywords
        const char* delimiter;   // set on the component, or "" to leave it
    };
    const Case cases[] = {
        {"[['a','b','c'],['1','x,y','say \"hi\"'],['two\\nlines','','end']]", "", ""},
        {"[['a','b'],['',''],['\\u00e9t\\u00e9','\\u20ac']]", "lineterminator='\\n'", ""},
        {"[['a','b','c'],['ragged'],['1','2','3','4']]", "", ""},
        {"[['a;b','c'],['d','e\\r\\nf']]", "delimiter=';'", ";"},
        {"[['p','q'],['1','2']]", "delimiter='\\t'", "\t"},
        {"[['x','y'],['q\"uote','all']]", "quoting=csv.QUOTE_ALL", ""},
    };
    for (const Case& c : cases) {
        const std::string csvText = pythonWriteCsv(c.rows, c.writerArgs);
        ASSERT_FALSE(csvText.empty()) << c.rows;
        auto csv = make<ClsCsv>();
        if (*c.delimiter) {
            XString d(c.delimiter);
            csv->put_Delimiter(d);
        }
        ASSERT_TRUE(loadString(*csv, csvText));
        const char* readerArgs = *c.delimiter == ';' ? "delimiter=';'" : *c.delimiter == '\t' ? "delimiter='\\t'" : "";
        expectCells(*csv, pythonReadCsv(csvText, readerArgs), c.rows);
        // Saved unedited, the same cells come back, each line ending in CR LF.
        const std::string out = saved(*csv);
        EXPECT_EQ(pythonReadCsv(out, readerArgs), pythonReadCsv(csvText, readerArgs)) << c.rows;
        EXPECT_EQ(out.substr(out.size() - 2), "\r\n");
    }
}

TEST(CsvTest, SavedFormsFollowUncommonOptions) {
    auto csv = make<ClsCsv>();
    ASSERT_TRUE(loadString(*csv, "x,\"a,b\",\"q\"\"d\"\nplain,,"));
    EXPECT_EQ(saved(*csv), "x,\"a,b\",\"q\"\"d\"\r\nplain,,\r\n");
    const std::string reader = "doublequote=False, escapechar='\\\\'";
    const CsvRows cells = {{"x", "a,b", "q\"d"}, {"plain", "", ""}};
    struct Case {
        const char* options;
        const char* expected;
    };
    const Case cases[] = {
        {"QuotedCells", "\"x\",\"a,b\",\"q\\\"d\"\r\n\"plain\",\"\",\"\"\r\n"},
        {"unquotedcells", "x,\"a,b\",\"q\\\"d\"\r\nplain,,\r\n"},
    };
    for (const Case& c : cases) {
        XString opts(c.options);
        csv->put_UncommonOptions(opts);
        const std::string out = saved(*csv);
        EXPECT_EQ(out, c.expected) << c.options;
        EXPECT_EQ(pythonReadCsv(out, reader), cells) << c.options;
    }
    auto sb = make<ClsStringBuilder>();
    sb->m_str.setFromUtf8("old");
    ASSERT_TRUE(csv->SaveToSb(*sb));
    EXPECT_EQ(text(sb->m_str), cases[1].expected);
    csv->put_Crlf(false);
    XString none("");
    csv->put_UncommonOptions(none);
    EXPECT_EQ(saved(*csv), "x,\"a,b\",\"q\"\"d\"\nplain,,\n");
}

TEST(CsvTest, PropertiesAndDelimiter) {
    auto csv = make<ClsCsv>();
    XString d;
    csv->get_Delimiter(d);
    EXPECT_EQ(text(d), ",");
    EXPECT_TRUE(csv->get_EnableQuotes());
    EXPECT_TRUE(csv->get_Crlf());
    EXPECT_FALSE(csv->get_AutoTrim() || csv->get_EscapeBackslash() || csv->get_HasColumnNames());
    EXPECT_EQ(csv->get_NumRows(), 0);
    EXPECT_EQ(csv->get_NumColumns(), 0);

    XString bar("|"), empty(""), two(";x");
    csv->put_Delimiter(bar);
    EXPECT_FALSE(csv->get_EnableQuotes());
    csv->put_Delimiter(empty);
    csv->get_Delimiter(d);
    EXPECT_EQ(text(d), "|");
    csv->put_Delimiter(two);
    csv->get_Delimiter(d);
    EXPECT_EQ(text(d), ";");

    auto assigned = make<ClsCsv>();
    assigned->put_EnableQuotes(true);
    assigned->put_Delimiter(bar);
    EXPECT_TRUE(assigned->get_EnableQuotes());

    // Loading chooses the delimiter while none was set.
    auto chooser = make<ClsCsv>();
    ASSERT_TRUE(loadString(*chooser, "a;b;c,d\n1;2;3"));
    chooser->get_Delimiter(d);
    EXPECT_EQ(text(d), ";");
    EXPECT_EQ(chooser->get_NumColumns(), 3);

    auto trim = make<ClsCsv>();
    trim->put_AutoTrim(true);
    ASSERT_TRUE(loadString(*trim, " a ,\tb\t\n"));
    EXPECT_EQ(cellOf(*trim, 0, 0), "a");
    EXPECT_EQ(cellOf(*trim, 0, 1), "b");
}

TEST(CsvTest, ColumnNames) {
    auto csv = make<ClsCsv>();
    csv->put_HasColumnNames(true);
    ASSERT_TRUE(loadString(*csv, "id, name ,city\n1,Ann,Oslo\n2,Bob,Rome\n"));
    EXPECT_EQ(csv->get_NumRows(), 2);
    EXPECT_EQ(csv->get_NumColumns(), 3);
    XString name("name"), missing("zip"), out;
    EXPECT_EQ(csv->GetIndex(name), 1);
    ASSERT_TRUE(csv->GetCellByName(1, name, out));
    EXPECT_EQ(text(out), "Bob");
    EXPECT_FALSE(csv->GetCellByName(1, missing, out));
    XString log;
    csv->get_LastErrorText(log);
    EXPECT_NE(text(log).find("Column not found."), std::string::npos);
    ASSERT_TRUE(csv->GetColumnName(1, out));
    EXPECT_EQ(text(out), " name ");

    XString value("Lima");
    XString city("city");
    ASSERT_TRUE(csv->SetCellByName(0, city, value));
    EXPECT_EQ(cellOf(*csv, 0, 2), "Lima");
    ASSERT_TRUE(csv->SortByColumn(city, true, true));
    EXPECT_EQ(cellOf(*csv, 0, 1), "Ann");
    ASSERT_TRUE(csv->SortByColumn(city, false, true));
    EXPECT_EQ(cellOf(*csv, 0, 1), "Bob");
    EXPECT_FALSE(csv->SortByColumn(missing, true, true));

    ASSERT_TRUE(csv->DeleteColumnByName(name));
    EXPECT_EQ(saved(*csv), "id,city\r\n2,Rome\r\n1,Lima\r\n");
    EXPECT_EQ(csv->GetIndex(city), 1);
    EXPECT_FALSE(csv->DeleteColumnByName(name));
    ASSERT_TRUE(csv->InsertColumn(0));
    XString first("first");
    ASSERT_TRUE(csv->SetColumnName(0, first));
    EXPECT_EQ(saved(*csv), "first,id,city\r\n,2,Rome\r\n,1,Lima\r\n");
    EXPECT_FALSE(csv->SetColumnName(-1, first));
}

TEST(CsvTest, RowsAndSortErrors) {
    auto csv = make<ClsCsv>();
    ASSERT_TRUE(loadString(*csv, "a,b\nc,d"));
    EXPECT_EQ(cellOf(*csv, 0, 9), "");
    EXPECT_EQ(cellOf(*csv, 2, 0), "<false>");
    XString pattern("c,*");
    EXPECT_TRUE(csv->RowMatches(1, pattern, true));
    EXPECT_FALSE(csv->RowMatches(5, pattern, true));
    EXPECT_FALSE(csv->SortByColumnIndex(-1, true, true));
    XString log;
    csv->get_LastErrorText(log);
    EXPECT_NE(text(log).find("Invalid column index."), std::string::npos);
    ASSERT_TRUE(csv->DeleteRow(0));
    EXPECT_TRUE(csv->SortByColumnIndex(0, true, true));  // one row
    EXPECT_FALSE(csv->DeleteRow(1));
    EXPECT_FALSE(csv->DeleteColumn(-1));
    XString v("x");
    EXPECT_FALSE(csv->SetCell(0, 1000001, v));
    EXPECT_EQ(csv->GetNumCols(7), 0);
}

TEST(CsvTest, FilesInCharsets) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Files that python3 encodes: a byte-order mark or the zero pattern of
    // UTF-16 wins over the charset named; otherwise the charset decodes.
    const std::string write =
        "rows = 'n\\u00e4me,\\u20acuro\\r\\n\\u00fc,2\\r\\n'\n"
        "d = '" +
        dir.path() +
        "/'\n"
        "open(d + 'bom16.csv', 'wb').write(rows.encode('utf-16'))\n"
        "open(d + 'be16.csv', 'wb').write(rows.encode('utf-16-be'))\n"
        "open(d + 'bom8.csv', 'wb').write(rows.encode('utf-8-sig'))\n"
        "open(d + 'cp1252.csv', 'wb').write(rows.encode('cp1252'))\n";
    runPython(write);
    struct Case {
        const char* file;
        const char* charset;
    };
    const Case cases[] = {{"bom16.csv", "windows-1252"},
                          {"be16.csv", "windows-1252"},
                          {"bom8.csv", "windows-1252"},
                          {"cp1252.csv", "windows-1252"}};
    for (const Case& c : cases) {
        auto csv = make<ClsCsv>();
        XString path(dir.file(c.file).c_str()), charset(c.charset);
        ASSERT_TRUE(csv->LoadFile2(path, charset)) << c.file;
        expectCells(*csv,
                    {{"n\xc3\xa4me",
                      "\xe2\x82\xac"
                      "uro"},
                     {"\xc3\xbc", "2"}},
                    c.file);
    }

    auto csv = make<ClsCsv>();
    XString missing(dir.file("none.csv").c_str()), utf8("utf-8");
    EXPECT_FALSE(csv->LoadFile2(missing, utf8));
    EXPECT_EQ(csv->get_NumRows(), 0);

    // Saving: EMIT_BOM puts the UTF-8 mark first, also before a conversion.
    ASSERT_TRUE(loadString(*csv, "caf\xc3\xa9,\xe2\x82\xac\n"));
    XString out8(dir.file("out8.csv").c_str()), out1252(dir.file("out1252.csv").c_str());
    XString cp1252("windows-1252"), bomOption("EMIT_BOM");
    ASSERT_TRUE(csv->SaveFile2(out8, utf8));
    EXPECT_EQ(toHex(dir.read("out8.csv")), toHex("caf\xc3\xa9,\xe2\x82\xac\r\n"));
    ASSERT_TRUE(csv->SaveFile2(out1252, cp1252));
    EXPECT_EQ(dir.read("out1252.csv"), fromHex(runPython("print('caf\\u00e9,\\u20ac\\r\\n'.encode('cp1252').hex())")));
    csv->put_UncommonOptions(bomOption);
    ASSERT_TRUE(csv->SaveFile2(out8, utf8));
    EXPECT_EQ(toHex(dir.read("out8.csv")), toHex("\xef\xbb\xbf"
                                                 "caf\xc3\xa9,\xe2\x82\xac\r\n"));
    XString outBad(dir.file("no/such/dir/x.csv").c_str());
    EXPECT_FALSE(csv->SaveFile2(outBad, utf8));
}

TEST(CsvTest, CFunctionsGuardNullHandles) {
    LvString* s = LvString_CreateA();
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* function;
        std::function<long long()> call;
        long long expected;
    };
    auto ptr = [](const void* p) -> long long { return p ? 1 : 0; };
    const uint16_t empty[] = {0};
    const Case cases[] = {
        {"getNumRows", [] { return LvCsvU_getNumRowsW(nullptr); }, -1},
        {"getNumColumns", [] { return LvCsvU_getNumColumnsW(nullptr); }, -1},
        {"GetIndex", [&] { return LvCsvU_GetIndexW(nullptr, empty); }, -1},
        {"GetNumCols", [] { return LvCsvU_GetNumColsW(nullptr, 0); }, -1},
        {"GetCell", [&] { return LvCsvU_GetCellW(nullptr, 0, 0, s); }, 0},
        {"LoadFromString", [&] { return LvCsvU_LoadFromStringW(nullptr, empty); }, 0},
        {"RowMatches", [&] { return LvCsvU_RowMatchesW(nullptr, 0, empty, 1); }, 0},
        {"getCell", [&] { return ptr(LvCsvU_getCellW(nullptr, 0, 0)); }, 0},
        {"delimiter", [&] { return ptr(LvCsvU_delimiterW(nullptr)); }, 0},
        {"saveToString", [&] { return ptr(LvCsvU_saveToStringW(nullptr)); }, 0},
        {"getEnableQuotes", [] { return LvCsvU_getEnableQuotesW(nullptr); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.function;
    LvCsvU_DisposeW(nullptr);

    // A live handle with a null holder.
    LvCsvU* h = LvCsvU_CreateW();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(LvCsvU_GetCellW(h, 0, 0, nullptr), 0);
    EXPECT_EQ(LvCsvU_SaveToSbW(h, nullptr), 0);
    ASSERT_TRUE(LvCsvU_LoadFromStringW(h, U("a,b\r\nc,d")));
    EXPECT_EQ(utf8(LvCsvU_getCellW(h, 1, 1)), "d");
    EXPECT_EQ(utf8(LvCsvU_getCellW(h, 9, 0)), "<null>");
    EXPECT_FALSE(LvCsvU_getLastMethodSuccessW(h));
    EXPECT_EQ(LvCsvU_GetNumColsW(h, 9), 0);
    EXPECT_FALSE(LvCsvU_getLastMethodSuccessW(h));  // a query leaves it
    EXPECT_EQ(utf8(LvCsvU_saveToStringW(h)), "a,b\r\nc,d\r\n");
    LvStringBuilderU* sb = LvStringBuilderU_CreateW();
    EXPECT_TRUE(LvCsvU_SaveToSbW(h, sb));
    LvStringBuilderU_DisposeW(sb);
    LvCsvU_DisposeW(h);
    LvString_DisposeA(s);
}
