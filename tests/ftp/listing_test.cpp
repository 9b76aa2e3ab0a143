// LIST dialects, MLSD facts and NLST names into entries.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "ftp/FtpListParse.h"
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
        {".\r\n..\r\n.x\r\n...\r\n", {".x", "..."}},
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

namespace {

// 15 January 2021, 12:00 local time, in UTC.
FtpListContext fixedContext(const char* pattern = "*") {
    setenv("TZ", "UTC", 1);
    tzset();
    FtpListContext ctx;
    ctx.pattern.setString(pattern);
    ctx.now = {};
    ctx.now.tm_year = 121;
    ctx.now.tm_mon = 0;
    ctx.now.tm_mday = 15;
    ctx.now.tm_hour = 12;
    return ctx;
}

int64_t utc(int y, int mo, int d, int h, int mi) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return int64_t(timegm(&t));
}

}  // namespace

TEST(FtpList, DialectsAndLineShapes) {
    const struct {
        const char* what;
        std::string text;
        const char* pattern;
        int format;
        std::vector<std::string> names;
    } cases[] = {
        {"empty", "", "*", FtpListParse::kType1, {}},
        {"unix with ACL, sticky, link, no group",
         "total 12\r\ndrwxr-xr-x+ 2 user group 4096 Mar  3 10:15 docs\r\n"
         "drwxrwxrwt 2 root root 4096 Jan  1  2020 tmp\r\n"
         "lrwxrwxrwx 1 root root 7 Jan  1  2020 bin -> usr/bin\r\n"
         "-rw-r--r-- 1 ftp 1234 Jan 15 10:00 a.txt\r\n"
         "-rw-r--r-- 1 u g 5 Dec 31 23:59 new year.txt\r\n"
         "-rw-r--r-- 1 u g 99999999999999999999999 Dec 31 23:59 huge\r\n"
         "-rw-r--r-- 1 u g 7 Feb 30 10:00 impossible\r\n"
         "-rw-r--r-- 1 u g 8 Jan  2  2019  leading space\r\n",
         "*",
         FtpListParse::kUnix,
         {"docs", "tmp", "bin", "a.txt", "new year.txt", "impossible", " leading space"}},
        {"unix dot entries kept with *",
         "drwxr-xr-x 2 u g 4096 Jan  1  2020 .\ndrwxr-xr-x 2 u g 4096 Jan  1  2020 ..\n",
         "*",
         FtpListParse::kUnix,
         {".", ".."}},
        {"unix dot entries dropped with a pattern",
         "drwxr-xr-x 2 u g 4096 Jan  1  2020 .\n-rw-r--r-- 1 u g 1 Jan  1  2020 a.txt\n",
         "*.txt",
         FtpListParse::kUnix,
         {"a.txt"}},
        {"type 1",
         "01-15-20  10:30AM       <DIR>          Sub Dir\r\n01-16-2021  12:00PM  1234 noon.txt\r\n"
         "02-01-19  12:00AM  5 midnight.txt\r\n13-01-20  01:00PM 1 badmonth\r\n",
         "*",
         FtpListParse::kType1,
         {"Sub Dir", "noon.txt", "midnight.txt"}},
        {"netware",
         "d [RWCEAFMS] admin 512 Jan 15 10:30 reports\r\n- [R----F--] admin 1000 Jan 01  2020 a b\r\n",
         "*",
         FtpListParse::kNetware,
         {"reports", "a b"}},
        {"OpenVMS",
         "Directory DISK$USER:[SMITH]\r\n\r\nFOO.DIR;1 1/3 10-MAR-2021 09:00 [SYS,OWNER] (RWE,RWE,RE,E)\r\n"
         "A_VERY_LONG_FILE_NAME_INDEED.TXT;12\r\n      4/6     11-JAN-2020 10:11:12  [SMITH]  (RWED,RWED,RE,)\r\n"
         "SECRET.DAT;1 No privilege.\r\nB.TXT;2 2/3 32-JAN-2020 10:00:00 [SMITH] (RWED,RWED,RE,)\r\n"
         "\r\nTotal of 3 files, 9/12 blocks.\r\n",
         "*",
         FtpListParse::kOpenVms,
         {"FOO.DIR;1", "A_VERY_LONG_FILE_NAME_INDEED.TXT;12", "B.TXT;2"}},
        {"one path per line",
         "some/dir/a.txt\r\nb-longer-name.txt\r\n\r\n",
         "*",
         FtpListParse::kOnePathPerLine,
         {"some/dir/a.txt", "b-longer-name.txt"}},
        {"type and name",
         "Type  Name\r\ndir  photos\r\nfile notes.txt\r\n",
         "*",
         FtpListParse::kTypeAndName,
         {"photos", "notes.txt"}},
        {"unrecognized", "hello there world\r\nthis is not a listing at all\r\n", "*", FtpListParse::kUnrecognized, {}},
        {"1 MB line",
         std::string(1 << 20, 'x') + "\r\n-rw-r--r-- 1 u g 1 Jan  1  2020 a\r\n",
         "*",
         FtpListParse::kUnix,
         {"a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lvtest::RecordingLog log;
        FtpEntryList got;
        const int format =
            FtpListParse::populate(c.text.data(), unsigned(c.text.size()), fixedContext(c.pattern), false, got, log);
        EXPECT_EQ(format, c.format) << log.all();
        std::vector<std::string> names;
        for (const auto& e : got) names.push_back(e->m_path.getString());
        EXPECT_EQ(names, c.names);
    }
}

TEST(FtpList, UnixAndWindowsFields) {
    lvtest::RecordingLog log;
    FtpEntryList got;
    const std::string unix =
        "drwxr-xr-x+ 2 user group 4096 Mar  3 10:15 docs\n"
        "lrwxrwxrwx 1 root root 7 Jan  1  2020 bin -> usr/bin\n"
        "-rw-r--r-- 1 ftp 1234 Jan 15 10:00 a.txt\n"
        "-rw-r--r-- 1 u g 5 Dec 31 23:59 new year.txt\n"
        "-rw-r--r-- 1 u g 7 Feb 30 10:00 impossible\n";
    FtpListParse::populate(unix.data(), unsigned(unix.size()), fixedContext(), false, got, log);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_TRUE(got[0]->m_isDirectory);
    EXPECT_FALSE(got[0]->m_listingFlag);
    EXPECT_STREQ(got[0]->m_text2.getString(), "drwxr-xr-x");
    EXPECT_STREQ(got[0]->m_text3.getString(), "user");
    EXPECT_STREQ(got[0]->m_text4.getString(), "group");
    // March is after January: last year.
    EXPECT_EQ(got[0]->m_lastModified.m_seconds, utc(2020, 3, 3, 10, 15));
    EXPECT_TRUE(got[0]->m_lastModified.m_hasTime);
    EXPECT_FALSE(got[0]->m_lastModified.m_hasSeconds);
    EXPECT_TRUE(got[0]->m_lastModified.m_unknownZone);
    EXPECT_TRUE(got[1]->m_isSymbolicLink);
    EXPECT_STREQ(got[1]->m_text2.getString(), "");
    EXPECT_EQ(got[1]->m_lastModified.m_seconds, utc(2020, 1, 1, 0, 0));
    EXPECT_FALSE(got[1]->m_lastModified.m_hasTime);
    EXPECT_EQ(got[2]->m_size, 1234u);
    EXPECT_STREQ(got[2]->m_text3.getString(), "ftp");
    EXPECT_STREQ(got[2]->m_text4.getString(), "");
    EXPECT_EQ(got[2]->m_lastModified.m_seconds, utc(2021, 1, 15, 10, 0));
    EXPECT_EQ(got[3]->m_lastModified.m_seconds, utc(2020, 12, 31, 23, 59));
    EXPECT_EQ(got[4]->m_lastModified.m_seconds, 0);
    EXPECT_FALSE(got[4]->m_lastModified.m_hasTime);

    got.clear();
    const std::string win =
        "01-15-20  10:30AM       <DIR>          Sub Dir\r\n01-16-2021  12:00PM  1234 noon.txt\r\n"
        "02-01-19  12:00AM  5 midnight.txt\r\n03-04-99  01:00PM 6 one.txt\r\n";
    EXPECT_EQ(FtpListParse::populate(win.data(), unsigned(win.size()), fixedContext(), false, got, log),
              FtpListParse::kType1);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(got[0]->m_isDirectory);
    EXPECT_EQ(got[0]->m_lastModified.m_seconds, utc(2020, 1, 15, 10, 30));
    EXPECT_EQ(got[1]->m_size, 1234u);
    EXPECT_EQ(got[1]->m_lastModified.m_seconds, utc(2021, 1, 16, 12, 0));
    EXPECT_EQ(got[2]->m_lastModified.m_seconds, utc(2019, 2, 1, 0, 0));
    EXPECT_EQ(got[3]->m_lastModified.m_seconds, utc(1999, 3, 4, 13, 0));

    got.clear();
    const std::string vms =
        "FOO.DIR;1 1/3 10-MAR-2021 09:00 [SYS,OWNER] (RWE,RWE,RE,E)\r\n"
        "A_LONG_NAME.TXT;12\r\n      4/6     11-JAN-2020 10:11:12  [SMITH]  (RWED,RWED,RE,)\r\n";
    EXPECT_EQ(FtpListParse::populate(vms.data(), unsigned(vms.size()), fixedContext(), false, got, log),
              FtpListParse::kOpenVms);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0]->m_isDirectory);
    EXPECT_EQ(got[0]->m_size, 1536u);
    EXPECT_FALSE(got[0]->m_lastModified.m_hasSeconds);
    EXPECT_EQ(got[0]->m_lastModified.m_seconds, utc(2021, 3, 10, 9, 0));
    EXPECT_STREQ(got[0]->m_text3.getString(), "[SYS,OWNER]");
    EXPECT_STREQ(got[0]->m_text1.getString(), "openvms(RWE,RWE,RE,E)");
    EXPECT_FALSE(got[1]->m_isDirectory);
    EXPECT_EQ(got[1]->m_size, 3072u);
    EXPECT_TRUE(got[1]->m_lastModified.m_hasSeconds);
    EXPECT_EQ(got[1]->m_lastModified.m_seconds, utc(2020, 1, 11, 10, 11) + 12);

    got.clear();
    const std::string netware = "d [RWCEAFMS] admin 512 Jan 15 10:30 reports\r\n";
    FtpListParse::populate(netware.data(), unsigned(netware.size()), fixedContext(), false, got, log);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0]->m_isDirectory);
    EXPECT_STREQ(got[0]->m_text2.getString(), "RWCEAFMS");
    EXPECT_STREQ(got[0]->m_text1.getString(), "netware");
    EXPECT_EQ(got[0]->m_size, 512u);
    EXPECT_EQ(got[0]->m_lastModified.m_seconds, utc(2021, 1, 15, 10, 30));
}

TEST(FtpList, HostAndManagedTransferDialects) {
    const struct {
        const char* what;
        std::string text;
        int format;
        const char* name;
        uint64_t size;
        const char* owner;
        const char* perm;
        int64_t modified;  // 0: today's date, not checked
        bool dir;
    } cases[] = {
        {"Connect:Enterprise",
         "-CR--TN--- 1 ABC BATCH01 1024 Mar 5 10:15 ORDERS\r\nTotal number of batches listed: 1\r\n",
         FtpListParse::kConnectEnterprise, "ORDERS.BATCH01", 1024, "BATCH01", "-CR--TN---", utc(2020, 3, 5, 10, 15),
         false},
        {"EDI", "Control # Type Class Sender ID Size Date Name\r\n0001 X Y SENDER1 512 0305/1015 INVOICE\r\n",
         FtpListParse::kEdi, "INVOICE.0001", 512, "SENDER1", "", utc(2021, 3, 5, 10, 15), false},
        {"MVS",
         "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname\r\n"
         "VOL001 3390 2024/03/05 1 15 FB 80 27920 PS USER.DATA\r\nVolume Unit ignored\r\nX 1 2 3 4 5 6 7 8 LATER\r\n",
         FtpListParse::kMvs, "USER.DATA", 27920, "", "", utc(2024, 3, 5, 0, 0), false},
        {"MVS migrated", "Volume Unit    Referred Ext Used Recfm Lrecl BlkSz Dsorg Dsname\r\nMigrated USER.OLD\r\n",
         FtpListParse::kMvs, "USER.OLD", 0, "", "", 0, false},
        {"AS/400 file", "QSYS 12288 03/05/24 10:15:00 *FILE MYLIB/MYFILE\r\n", FtpListParse::kAs400, "MYLIB/MYFILE",
         12288, "QSYS", "", utc(2024, 3, 5, 10, 15) + 0, false},
        {"AS/400 member", "QSYS *MEM MYLIB/MYFILE.MBR\r\n", FtpListParse::kAs400, "MYLIB/MYFILE.MBR", 0, "QSYS", "", 0,
         false},
        {"AS/400 directory", "QSYS 4096 05.03.24 10:15:00 *DIR photos/\r\n", FtpListParse::kAs400, "photos", 4096,
         "QSYS", "", utc(2024, 3, 5, 10, 15), true},
        {"AS/400 name with spaces", "QSYS 10 03/05/24 10:15:00 *STMF my file.txt\r\n", FtpListParse::kAs400,
         "my file.txt", 10, "QSYS", "", utc(2024, 3, 5, 10, 15), false},
        {"MVS z/OS", "MAILBOX CT=1 BID=X\r\nA B C BID=ORDERS.240305101530 CT=2\r\n", FtpListParse::kMvsZos,
         "ORDERS.240305101530", 0, "", "", utc(2024, 3, 5, 10, 15) + 30, false},
        {"GXS", "Filename Sender Class Size Date Time\r\nINV001.EDI ACME01 X12 1 000300 240305 101530\r\n",
         FtpListParse::kGxs, "INV001.EDI", 300, "ACME01", "", utc(2024, 3, 5, 10, 15) + 30, false},
        {"U1",
         "size date time name\r\n000001024 Jan-05-2024 10:15:30 report.txt\r\n"
         "000000001 Jan-06-2024 10:15:30 report.txt\r\n",
         FtpListParse::kU1, "report.txt", 1024, "", "", utc(2024, 1, 5, 10, 15) + 30, false},
        {"CWAY", "OWNER1 X 000512 05.03 2024 10.15.30 file.dat\r\n", FtpListParse::kCway, "file.dat", 512, "OWNER1", "",
         utc(2024, 3, 5, 10, 15) + 30, false},
        {"NonStop", "File Code EOF Last Modified Owner RWEP\r\nREPORT 101 1234 05-Mar-24 10:15:30 255,255 NUNU\r\n",
         FtpListParse::kNonStopTandem, "REPORT", 0, "", "", utc(2024, 3, 5, 10, 15) + 30, false},
        {"NonStop 1951", "File Code EOF Last Modified Owner RWEP\r\nOLD 101 1 05-Mar-51 10:15:30 255,255 NUNU\r\n",
         FtpListParse::kNonStopTandem, "OLD", 0, "", "", utc(1951, 3, 5, 10, 15) + 30, false},
        {"Global eXchange Services", "Sender   ILOG\r\nACME     1 2 05Mar24-10:15 PO.TXT\r\n",
         FtpListParse::kNonStopTandem, "PO.TXT", 0, "ACME", "", utc(2024, 3, 5, 10, 15), false},
        {"not GXS when AS/400", "QSYS *MEM Filename_Sender_Class_Size\r\n", FtpListParse::kAs400,
         "Filename_Sender_Class_Size", 0, "QSYS", "", 0, false},
        {"Enterprise Gateway", "NNNYYNNNNN 1 MBX1 2048 7 Mar 5 10:15 ORDERS.TXT\r\n", FtpListParse::kEGateway,
         "ORDERS.TXT", 2048, "MBX1", "NNNYYNNNNN", utc(2021, 3, 5, 10, 15), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        lvtest::RecordingLog log;
        FtpEntryList got;
        EXPECT_EQ(FtpListParse::populate(c.text.data(), unsigned(c.text.size()), fixedContext(), false, got, log),
                  c.format);
        ASSERT_EQ(got.size(), 1u) << log.all();
        EXPECT_STREQ(got[0]->m_path.getString(), c.name);
        EXPECT_EQ(got[0]->m_size, c.size);
        EXPECT_STREQ(got[0]->m_text3.getString(), c.owner);
        EXPECT_STREQ(got[0]->m_text2.getString(), c.perm);
        EXPECT_EQ(got[0]->m_isDirectory, c.dir);
        if (c.modified) {
            EXPECT_EQ(got[0]->m_lastModified.m_seconds, c.modified);
        }
    }
}
