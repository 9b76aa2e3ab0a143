// MLSD facts and NLST names into entries.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "ftp/FtpMlsdNlst.h"

namespace {

FtpEntryList mlsd(const std::string& text, lvtest::RecordingLog& log) {
    FtpEntryList out;
    FtpMlsdNlst::parseMlsdEntries(text.data(), unsigned(text.size()), out, log);
    return out;
}

}  // namespace

TEST(FtpMlsd, LinesAndFacts) {
    const struct {
        const char* line;
        bool kept;
        const char* name;
        bool dir, link, plain;
        uint64_t size;
        int64_t modified, created;  // seconds since 1970, GMT
        const char* perm;
        const char* error;
    } cases[] = {
        {"type=cdir;modify=20240101000000; .", false, "", false, false, false, 0, 0, 0, "", ""},
        {"type=pdir;modify=20240101000000; ..", false, "", false, false, false, 0, 0, 0, "", ""},
        {"Type=File;Size=10;Modify=20200101120000;Perm=r; a b.txt", true, "a b.txt", false, false, true, 10, 1577880000,
         1577880000, "r", ""},
        {"type=dir;modify=20200101120000; sub", true, "sub", true, false, false, 0, 1577880000, 1577880000, "", ""},
        {"type=file;modify=20200101120000; f", false, "", false, false, false, 0, 0, 0, "",
         "Failed to find size in MLSD line"},
        {"type=file;size=3;modify=20200101120000.123; frac", true, "frac", false, false, true, 3, 1577880000,
         1577880000, "", ""},
        {"size=5;type=file;modify=20200101120000; x", true, "x", false, false, true, 5, 1577880000, 1577880000, "", ""},
        {"perm=r;type=file;size=1;modify=20200101120000; p", true, "p", false, false, true, 1, 1577880000, 1577880000,
         "", ""},
        {"type=OS.unix=slink:/target;size=1;modify=20200101120000; l", false, "", false, false, false, 0, 0, 0, "", ""},
        {"type=OS.unix=slink:;size=1;modify=20200101120000; l", true, "l", false, true, true, 1, 1577880000, 1577880000,
         "", ""},
        {"type=file;size=1;modify=20200101120000;create=20190101000000; c", true, "c", false, false, true, 1,
         1577880000, 1546300800, "", ""},
        {"type=file;size=1;modify=2020; bad", false, "", false, false, false, 0, 0, 0, "",
         "Failed to parse modify date in MLSD line"},
        {"type=file;size=1;Perm=r", false, "", false, false, false, 0, 0, 0, "", ""},
        {"type=file;size=1;modify=20200101120000;Perm=rw c", false, "", false, false, false, 0, 0, 0, "", ""},
        {"type=file;size=1;modify=20200101120000;Perm=rw; c", true, "c", false, false, true, 1, 1577880000, 1577880000,
         "rw", ""},
        {"type=file;size=123456789012345678901;modify=20200101120000; huge", false, "", false, false, false, 0, 0, 0,
         "", "Failed to parse size in MLSD line"},
        {"type=file;size=-4;modify=20200101120000; negative", false, "", false, false, false, 0, 0, 0, "",
         "Failed to parse size in MLSD line"},
        {"type=file;size=18446744073709551615;modify=20200101120000; u64", false, "", false, false, false, 0, 0, 0, "",
         "Failed to parse size in MLSD line"},
        {"type=file;size=9223372036854775807;modify=20200101120000; max", true, "max", false, false, true,
         9223372036854775807ull, 1577880000, 1577880000, "", ""},
        {"type=file;size=1;modify=20201301120000; month13", true, "month13", false, false, true, 1, 0, 0, "", ""},
        {"type=file;size=1;modify=00000101000000; year0", true, "year0", false, false, true, 1, 0, 0, "", ""},
        {"type=file;size=1;modify=99990101000000; year9999", true, "year9999", false, false, true, 1, 0, 0, "", ""},
        {"type=file;size=2;modify=20200101120000;  leading spaces", true, " leading spaces", false, false, true, 2,
         1577880000, 1577880000, "", ""},
        {"nospace", false, "", false, false, false, 0, 0, 0, "", ""},
        {"type=unknown;size=1;modify=20200101120000; u", false, "", false, false, false, 0, 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        lvtest::RecordingLog log;
        const FtpEntryList got = mlsd(std::string(c.line) + "\r\n", log);
        ASSERT_EQ(got.size(), c.kept ? 1u : 0u) << log.all();
        if (*c.error) {
            EXPECT_TRUE(log.hasError(c.error)) << log.all();
        }
        if (!c.kept) continue;
        const lvFileInfo& e = *got[0];
        EXPECT_STREQ(e.m_path.getString(), c.name);
        EXPECT_EQ(e.m_isDirectory, c.dir);
        EXPECT_EQ(e.m_isSymbolicLink, c.link);
        EXPECT_EQ(e.m_listingFlag, c.plain);
        EXPECT_EQ(e.m_size, c.size);
        EXPECT_EQ(e.m_lastModified.m_seconds, c.modified);
        EXPECT_EQ(e.m_created.m_seconds, c.created);
        EXPECT_EQ(e.m_lastAccess.m_seconds, c.modified);
        // An impossible date is no time at all rather than a wrong one.
        EXPECT_EQ(e.m_lastModified.m_hasTime, c.modified != 0);
        EXPECT_STREQ(e.m_text2.getString(), c.perm);
        EXPECT_STREQ(e.m_text1.getString(), *c.perm ? "mlsd" : "");
    }
}

TEST(FtpMlsd, OwnerGroupAndUnusableNames) {
    lvtest::RecordingLog log;
    const std::string text =
        "type=file;size=1;modify=20200101120000;UNIX.owner=bob;UNIX.group=staff; ok\n"
        "type=file;size=1;modify=20200101120000; bad\rname\n"
        "type=file;size=1;modify=20200101120000; nul" +
        std::string(1, '\0') + "name\n";
    const FtpEntryList got = mlsd(text, log);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0]->m_text3.getString(), "bob");
    EXPECT_STREQ(got[0]->m_text4.getString(), "staff");
    EXPECT_TRUE(log.hasError("control character"));
}

TEST(FtpNlst, NamesWithAndWithoutFinalLineFeed) {
    const struct {
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"a.txt\r\nb c.txt\r\n", {"a.txt", "b c.txt"}},
        {"a.txt\r\nb c.txt", {"a.txt", "b c.txt"}},
        {"only", {"only"}},
        {"", {}},
        {"\r\n", {""}},
        {"x\r\nbad\rname\r\ny\n", {"x", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        lvtest::RecordingLog log;
        FtpEntryList got;
        FtpMlsdNlst::parseNlstEntries(c.text.data(), unsigned(c.text.size()), got, log);
        ASSERT_EQ(got.size(), c.names.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i]->m_path.getString(), c.names[i]);
            EXPECT_FALSE(got[i]->m_isDirectory);
            EXPECT_FALSE(got[i]->m_listingFlag);
            EXPECT_EQ(got[i]->m_lastModified.m_seconds, 0);
            EXPECT_TRUE(got[i]->m_lastModified.m_hasTime);
        }
    }
}
