// FXP_NAME replies read into a listing: hostile counts and strings, cuts at
// every byte, dot entries, filters, names that do not decode, the sorts and
// the entry objects' getters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <memory>
#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "platform/LumvekSysTime.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/SFtpFile.h"
#include "sftp/SFtpFileAttr.h"
#include "ssh/SshWire.h"

namespace {

struct Entry {
    std::string name;
    uint64_t size;
    uint32_t mtime;
};

// A version 3 reply (length, type, id, count, then name, long name, ATTRS).
DataBuffer reply(const std::vector<Entry>& entries, uint32_t count, int version = 3) {
    DataBuffer body;
    SshMessage::pack_uint32(count, body);
    for (const Entry& e : entries) {
        SshMessage::pack_binString(reinterpret_cast<const unsigned char*>(e.name.data()), uint32_t(e.name.size()),
                                   body);
        if (version == 3) SshMessage::pack_string("-rw-r--r-- long", body);
        SFtpFileAttr a;
        a.m_validFlags = sftpattr::kSize | sftpattr::kPermissions | sftpattr::kAcModTime;
        a.m_size = e.size;
        a.m_permissions = 0x81A4;
        a.m_atime32 = a.m_mtime32 = e.mtime;
        if (version > 3) {
            a.m_validFlags = sftpattr::kSize | sftpattr::kModifyTime;
            a.m_type = 1;
            a.setFromSysTime(sftpattr::kModifyTime, LumvekSysTime());
        }
        LogNull log;
        a.packFileAttr(uint32_t(version), body, log);
    }
    DataBuffer out;
    SshMessage::pack_uint32(body.getSize() + 5, out);
    out.appendChar(104);
    SshMessage::pack_uint32(7, out);
    out.append(body);
    return out;
}

struct Patterns {
    ExtPtrArraySb must, mustNot;
    Patterns(std::vector<const char*> m = {}, std::vector<const char*> n = {}) {
        must.setOwnsObjects(true);
        mustNot.setOwnsObjects(true);
        for (auto* p : m) must.appendString(p);
        for (auto* p : n) mustNot.appendString(p);
    }
};

struct Release {
    void operator()(ClsBase* c) const { c->deleteSelf(); }
};

std::vector<std::string> names(ClsSFtpDir& d) {
    std::vector<std::string> out;
    for (int i = 0; i < d.get_NumFilesAndDirs(); ++i) {
        XString n;
        d.GetFilename(i, n);
        out.push_back(n.getUtf8());
    }
    return out;
}

const std::vector<Entry> kSample = {
    {"b.txt", 5, 300}, {"A.TXT", 5368709120ull, 100}, {".", 0, 1}, {"..", 0, 1}, {"...", 1, 2}, {"a.log", 2, 200},
    {"x.TMP", 3, 400}};

}  // namespace

TEST(SFtpListing, FiltersDotEntriesAndCounts) {
    std::unique_ptr<ClsSFtpDir, Release> d(ClsSFtpDir::createNewCls());
    Patterns p({"*.txt", ""}, {"*.tmp"});
    uint32_t count = 0;
    lvtest::RecordingLog log;
    ASSERT_TRUE(d->loadSshFxpName(false, false, 3, StringBuffer(), reply(kSample, 7), p.must, p.mustNot, count, log));
    EXPECT_EQ(count, 7u);
    EXPECT_EQ(names(*d), (std::vector<std::string>{"b.txt", "A.TXT"}));
    Patterns none;
    std::unique_ptr<ClsSFtpDir, Release> all(ClsSFtpDir::createNewCls());
    ASSERT_TRUE(
        all->loadSshFxpName(true, false, 3, StringBuffer(), reply(kSample, 7), none.must, none.mustNot, count, log));
    EXPECT_EQ(all->get_NumFilesAndDirs(), 5);
    std::unique_ptr<ClsSFtpDir, Release> dots(ClsSFtpDir::createNewCls());
    ASSERT_TRUE(
        dots->loadSshFxpName(true, true, 3, StringBuffer(), reply(kSample, 7), none.must, none.mustNot, count, log));
    EXPECT_EQ(dots->get_NumFilesAndDirs(), 7);
    std::unique_ptr<ClsSFtpDir, Release> empty(ClsSFtpDir::createNewCls());
    ASSERT_TRUE(
        empty->loadSshFxpName(true, false, 3, StringBuffer(), reply({}, 0), none.must, none.mustNot, count, log));
    EXPECT_EQ(count, 0u);
}

TEST(SFtpListing, HostileRepliesFailWithoutAppendingPastTheFault) {
    Patterns none;
    uint32_t count = 0;
    // A count of 401 with bytes for two entries.
    {
        std::unique_ptr<ClsSFtpDir, Release> d(ClsSFtpDir::createNewCls());
        lvtest::RecordingLog log;
        EXPECT_FALSE(d->loadSshFxpName(true, false, 3, StringBuffer(), reply({{"a", 1, 1}, {"b", 2, 2}}, 401),
                                       none.must, none.mustNot, count, log));
        // The count is checked against the bytes before any entry is made.
        EXPECT_EQ(d->get_NumFilesAndDirs(), 0);
        EXPECT_TRUE(log.hasError("larger than the message can hold"));
        // A count the bytes could hold but that runs out stops at the fault,
        // keeping the entries before it.
        std::unique_ptr<ClsSFtpDir, Release> d2(ClsSFtpDir::createNewCls());
        DataBuffer r = reply({{"a", 1, 1}, {"b", 2, 2}, {"c", 3, 3}}, 3);
        DataBuffer cut;
        cut.append(r.getData2(), r.getSize() - 3);
        EXPECT_FALSE(d2->loadSshFxpName(true, false, 3, StringBuffer(), cut, none.must, none.mustNot, count, log));
        EXPECT_EQ(d2->get_NumFilesAndDirs(), 2);
        EXPECT_TRUE(log.hasError("ATTRS in FXP Name message"));
    }
    // A 65,001-byte name.
    {
        std::unique_ptr<ClsSFtpDir, Release> d(ClsSFtpDir::createNewCls());
        lvtest::RecordingLog log;
        EXPECT_FALSE(d->loadSshFxpName(true, false, 6, StringBuffer(), reply({{std::string(65001, 'n'), 1, 1}}, 1, 6),
                                       none.must, none.mustNot, count, log));
        EXPECT_EQ(d->get_NumFilesAndDirs(), 0);
    }
    // Every cut of a good reply of each version fails cleanly.
    for (int version : {3, 4, 6}) {
        const DataBuffer whole = reply({{"one", 1, 1}, {"two", 2, 2}}, 2, version);
        for (uint32_t cut = 9; cut < whole.getSize(); ++cut) {
            DataBuffer part;
            part.append(whole.getData2(), cut);
            std::unique_ptr<ClsSFtpDir, Release> d(ClsSFtpDir::createNewCls());
            LogNull log;
            EXPECT_FALSE(
                d->loadSshFxpName(true, false, version, StringBuffer(), part, none.must, none.mustNot, count, log));
            EXPECT_LE(d->get_NumFilesAndDirs(), 1);
        }
    }
    // Names that do not decode: bytes that are no UTF-8, and a charset that
    // cannot hold them.
    {
        std::unique_ptr<ClsSFtpDir, Release> d(ClsSFtpDir::createNewCls());
        lvtest::RecordingLog log;
        EXPECT_FALSE(d->loadSshFxpName(true, false, 3, StringBuffer(), reply({{"ok", 1, 1}, {"bad\xff\xfe", 1, 1}}, 2),
                                       none.must, none.mustNot, count, log));
        EXPECT_EQ(names(*d), (std::vector<std::string>{"ok"}));
        std::unique_ptr<ClsSFtpDir, Release> latin(ClsSFtpDir::createNewCls());
        ASSERT_TRUE(latin->loadSshFxpName(true, false, 3, StringBuffer("iso-8859-1"), reply({{"caf\xe9", 1, 1}}, 1),
                                          none.must, none.mustNot, count, log));
        EXPECT_EQ(names(*latin), (std::vector<std::string>{"caf\xc3\xa9"}));
    }
}

TEST(SFtpListing, SortKindsAndEntryObjects) {
    Patterns none;
    uint32_t count = 0;
    LogNull log;
    std::unique_ptr<ClsSFtpDir, Release> d(ClsSFtpDir::createNewCls());
    ASSERT_TRUE(
        d->loadSshFxpName(true, false, 3, StringBuffer(), reply(kSample, 7), none.must, none.mustNot, count, log));
    const struct {
        const char* field;
        bool ascending;
        std::vector<std::string> order;
    } cases[] = {
        {"", true, {"...", "A.TXT", "a.log", "b.txt", "x.TMP"}},
        {"FilenameNoCase", false, {"x.TMP", "b.txt", "A.TXT", "a.log", "..."}},
        {"lastModified", true, {"...", "A.TXT", "a.log", "b.txt", "x.TMP"}},
        {"size", false, {"A.TXT", "b.txt", "x.TMP", "a.log", "..."}},
    };
    for (const auto& c : cases) {
        XString f;
        f.appendUtf8(c.field);
        d->Sort(f, c.ascending);
        auto got = names(*d);
        if (std::string(c.field) == "FilenameNoCase") {
            // A.TXT and a.log compare by case-insensitive bytes: "a.log" < "a.txt".
            EXPECT_EQ(got, (std::vector<std::string>{"x.TMP", "b.txt", "A.TXT", "a.log", "..."}));
        } else {
            EXPECT_EQ(got, c.order) << c.field;
        }
    }
    EXPECT_EQ(d->GetFileObject(d->get_NumFilesAndDirs()), nullptr);
    XString sizeField;
    sizeField.appendUtf8("size");
    d->Sort(sizeField, false);
    std::unique_ptr<ClsSFtpFile, Release> big(d->GetFileObject(0));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->get_Size64(), 5368709120ll);
    EXPECT_EQ(big->get_Size32(), -1);
    XString text, type, owner;
    big->get_SizeStr(text);
    big->get_FileType(type);
    big->get_Owner(owner);
    EXPECT_STREQ(text.getUtf8(), "5368709120");
    EXPECT_STREQ(type.getUtf8(), "regular");
    EXPECT_TRUE(owner.isEmpty());
    EXPECT_FALSE(big->get_IsHidden());
    LumvekSysTime created, modified;
    ASSERT_TRUE(big->get_CreateTime(created));
    ASSERT_TRUE(big->get_LastModifiedTime(modified));
    created.toGmtSysTime();
    modified.toGmtSysTime();
    EXPECT_EQ(created.toUnixTime_gmt64(), 100);
    EXPECT_EQ(modified.toUnixTime_gmt64(), 100);
}

// The sorts beside python3's sorted of the same entries, and the entries'
// time texts beside email.utils in UTC and in another zone.
TEST(SFtpListing, SortsAndTimeTextsMatchPython) {
    const std::vector<Entry> entries = {{"delta", 40, 1700000000u},
                                        {"Alpha", 7, 1600000000u},
                                        {"charlie", 5000000000ull, 2200000000u},
                                        {"Bravo", 1, 100u},
                                        {"echo", 12, 4000000000u}};
    Patterns none;
    uint32_t count = 0;
    LogNull log;
    std::unique_ptr<ClsSFtpDir, Release> d(ClsSFtpDir::createNewCls());
    ASSERT_TRUE(
        d->loadSshFxpName(true, false, 3, StringBuffer(), reply(entries, 5), none.must, none.mustNot, count, log));
    std::string table = "e=[";
    for (const Entry& e : entries)
        table += "('" + e.name + "'," + std::to_string(e.size) + "," + std::to_string(e.mtime) + "),";
    table += "]\n";
    const struct {
        const char* field;
        bool ascending;
        const char* key;
    } cases[] = {{"filename", true, "lambda x: x[0].encode()"},      {"filename", false, "lambda x: x[0].encode()"},
                 {"FilenameNoCase", true, "lambda x: x[0].lower()"}, {"size", true, "lambda x: x[1]"},
                 {"lastModified", false, "lambda x: x[2]"},          {"createTime", true, "lambda x: x[2]"}};
    for (const auto& c : cases) {
        XString f;
        f.appendUtf8(c.field);
        d->Sort(f, c.ascending);
        std::string got;
        for (const std::string& n : names(*d)) got += n + ",";
        const std::string want = runPython(table + "print(''.join(x[0] + ',' for x in sorted(e, key=" + c.key +
                                           ", reverse=" + (c.ascending ? "False" : "True") + ")), end='')");
        EXPECT_EQ(got, want) << c.field << " " << c.ascending;
    }
    const char* zones[] = {"UTC", "America/New_York"};
    const char* saved = getenv("TZ");
    const std::string savedTz = saved ? saved : "";
    for (const char* zone : zones) {
        setenv("TZ", zone, 1);
        tzset();
        for (int i = 0; i < d->get_NumFilesAndDirs(); ++i) {
            std::unique_ptr<ClsSFtpFile, Release> f(d->GetFileObject(i));
            XString n, text;
            f->get_Filename(n);
            f->get_LastModifiedTimeStr(text);
            uint32_t mtime = 0;
            for (const Entry& e : entries)
                if (e.name == n.getUtf8()) mtime = e.mtime;
            // Zero offsets are written "GMT", as usegmt writes them.
            const std::string utc = std::string(zone) == "UTC" ? "datetime.timezone.utc), usegmt=True)"
                                                               : "zoneinfo.ZoneInfo('" + std::string(zone) + "')))";
            const std::string want = runPython(std::string("import email.utils, datetime, zoneinfo\n") +
                                               "print(email.utils.format_datetime(datetime.datetime.fromtimestamp(" +
                                               std::to_string(mtime) + ", " + utc + ", end='')");
            EXPECT_EQ(std::string(text.getUtf8()), want) << zone << " " << mtime;
        }
    }
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
