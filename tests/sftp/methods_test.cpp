// The component's methods on one file against OpenSSH's sshd on loopback
// with internal-sftp, OpenSSH's sftp-server and gesftpserver (versions 3
// and 6): attribute getters and setters beside stat on the server, reads
// and writes through handles at their positions and at offsets beside
// python3's view of the file, the open words acting on the server, whole
// files in memory and by handle, links and real paths beside readlink and
// realpath.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../ssh/SshPeer.h"
#include "SftpTestHelpers.h"
#include "ThreeServers.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "platform/ProgressEvent.h"
#include "platform/LumvekSysTime.h"
#include "sftp/ClsSFtp.h"
#include "util/ClsBinData.h"
#include "util/ClsDateTime.h"
#include "util/ClsStringBuilder.h"

using sftptest::errorText;
using sftptest::Ptr;
using sftptest::sh;
using sftptest::T;
using sshtest::SshServer;

namespace {

// Writes two lower-case digits per byte, high half first, which is the form python3's hex()
// prints, so the result compares directly with fileHex and patternHex. An empty buffer gives an
// empty string.
std::string hexOf(const DataBuffer& d) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint32_t i = 0; i < d.getSize(); ++i) {
        out += digits[d.byteAt(i) >> 4];
        out += digits[d.byteAt(i) & 15];
    }
    return out;
}

// The server's file as hex, read by python3.
std::string fileHex(const std::string& path) {
    // The path ends up inside single quotes within a double-quoted shell argument, so it must hold
    // no quotes, dollar signs or backslashes.
    return sh("/usr/bin/python3 -c \"print(open('" + path + "','rb').read().hex())\"");
}

// Bytes i % 251 for i in [from, to), as hex.
std::string patternHex(int from, int to) {
    std::string out;
    static const char digits[] = "0123456789abcdef";
    for (int i = from; i < to; ++i) {
        // The modulus keeps values at 250 or below, so two digits are enough: 10 gives "0a". Below
        // 251 a byte equals its own offset, so a read from the wrong position shows which position
        // it came from.
        out += digits[(i % 251) >> 4];
        out += digits[(i % 251) & 15];
    }
    return out;
}

// Takes the length from the string rather than from a terminator, so zero bytes inside it would be
// kept.
DataBuffer bytesOf(const std::string& s) {
    DataBuffer d;
    d.append(s.data(), uint32_t(s.size()));
    return d;
}

// Fixture for tests that run once per server. The parameter picks the server, and a test body
// loops over versions(), opening a new session for each entry. Files made before that loop are
// shared by its passes, so a later pass meets what an earlier one left behind.
class SftpMethods : public sftptest::ThreeServers {
protected:
    // Version 3 on every server, and 6 on gesftpserver.
    std::vector<bool> versions() const {
        // The entries are handed to session(), where true asks for version 3. The order matters:
        // SettersShowInStat removes a directory in the version 3 pass and relies on that pass
        // coming first.
        return GetParam() == 2 ? std::vector<bool>{true, false} : std::vector<bool>{true};
    }
    // Returns the handle text for the caller to use and close. A failed open is recorded with
    // EXPECT, because ASSERT cannot be used in a function that returns a value; the test then
    // carries on with whatever h holds.
    std::string open(ClsSFtp& s, const std::string& path, const char* access, const char* disposition) {
        T p(path), a(access), d(disposition), h;
        EXPECT_TRUE(s.OpenFile(p, a, d, h, nullptr)) << errorText(s);
        return h.getUtf8();
    }
};

// Gives 64-bit seconds in GMT, so dates after January 2038 compare with stat's numbers without
// wrapping.
int64_t unixOf(const LumvekSysTime& t) { return t.toUnixTime_gmt64(); }

// The instant an RFC 822 text names, read by python3.
long long rfc822Seconds(const std::string& text) {
    // The leading 0 turns empty output, as when python3 rejects the text, into the number 0
    // instead of an exception from std::stoll; the comparison then fails normally. Real output is
    // unharmed, since "01893456000" still reads as decimal 1893456000.
    return std::stoll("0" + sh("/usr/bin/python3 -c \"import email.utils,sys;"
                               "print(int(email.utils.parsedate_to_datetime(sys.argv[1]).timestamp()))\" '" +
                               text + "'"));
}

// Both dates lie past 2147483647, the last second a signed 32-bit time can hold, and they differ,
// so a getter that truncates or mixes up the two times is caught.
TEST_P(SftpMethods, GettersMatchStat) {
    // truncate makes a sparse file of 3 * 1024^3 = 3221225472 bytes without writing that much
    // data. The size is chosen to be beyond a signed 32-bit integer.
    asUser("cd '" + dir +
           "' && printf 12345 > f && touch -m -d '2041-03-04 05:06:07 UTC' f && touch -a -d '2039-01-02 "
           "03:04:05 UTC' f && truncate -s 3G big");
    const std::string f = dir + "/f";
    for (bool v3 : versions()) {
        auto s = session(v3);
        SCOPED_TRACE("v" + std::to_string(s->get_ProtocolVersion()));
        T path(f);
        // The mode may change how a time is expressed but not which instant it names, so both
        // settings are held to the same stat values.
        for (bool utc : {true, false}) {
            s->put_UtcMode(utc);
            LumvekSysTime t;
            // The third argument tells whether the first one is a handle: false here for a path,
            // true further down for an open file.
            ASSERT_TRUE(s->GetFileLastModified(path, true, false, t, nullptr)) << errorText(*s);
            EXPECT_EQ(unixOf(t), statNum("%Y", f));
            ASSERT_TRUE(s->GetFileLastAccess(path, true, false, t, nullptr)) << errorText(*s);
            EXPECT_EQ(unixOf(t), statNum("%X", f));
            XString text;
            ASSERT_TRUE(s->GetFileLastModifiedStr(path, true, false, text, nullptr));
            EXPECT_EQ(rfc822Seconds(text.getUtf8()), statNum("%Y", f)) << text.getUtf8();
            // The getter hands back an object that Ptr takes over, so it has to be checked before
            // it is dereferenced.
            Ptr<ClsDateTime> dt(s->GetFileLastAccessDt(path, true, false, nullptr));
            ASSERT_TRUE(dt);
            EXPECT_EQ(unixOf(dt->getLumvekSysTime()), statNum("%X", f));
        }
        // Through a handle, with FSTAT.
        T handle(open(*s, f, "readOnly", "openExisting"));
        LumvekSysTime t;
        ASSERT_TRUE(s->GetFileLastModified(handle, true, true, t, nullptr)) << errorText(*s);
        EXPECT_EQ(unixOf(t), statNum("%Y", f));
        XString owner, group;
        // Owner is asked by handle and group by path, so both ways of naming the file are covered.
        ASSERT_TRUE(s->GetFileOwner(handle, true, true, owner, nullptr)) << errorText(*s);
        ASSERT_TRUE(s->GetFileGroup(path, true, false, group, nullptr)) << errorText(*s);
        // Version 3 carries numeric ids, later versions names.
        EXPECT_EQ(std::string(owner.getUtf8()), sh(std::string("stat -c ") + (v3 ? "%u" : "%U") + " '" + f + "'"));
        EXPECT_EQ(std::string(group.getUtf8()), sh(std::string("stat -c ") + (v3 ? "%g" : "%G") + " '" + f + "'"));
        EXPECT_TRUE(s->CloseHandle(handle, nullptr));

        T big(dir + "/big"), missing(dir + "/missing");
        EXPECT_EQ(s->GetFileSize64(big, true, false, nullptr), 3221225472LL);
        // 3221225472 does not fit in 32 bits signed. The expected answer is -1, not the wrapped
        // value -1073741824; a caller has to turn to the 64-bit or text getter for such files.
        EXPECT_EQ(s->GetFileSize32(big, true, false, nullptr), -1);
        EXPECT_EQ(s->GetFileSize32(path, true, false, nullptr), 5);
        XString size;
        EXPECT_TRUE(s->GetFileSizeStr(big, true, false, size, nullptr));
        EXPECT_STREQ(size.getUtf8(), "3221225472");
        // size still holds "3221225472" from the call before, so the next check proves that a
        // failure overwrites it with "-1" rather than leaving a stale size.
        EXPECT_FALSE(s->GetFileSizeStr(missing, true, false, size, nullptr));
        EXPECT_STREQ(size.getUtf8(), "-1");
        // Status 2 is SSH_FX_NO_SUCH_FILE.
        EXPECT_EQ(s->get_LastStatusCode(), 2);
    }
}

// The steps build on one another: they share one file, and several checks compare with the times
// an earlier step left, so reordering them changes the expected values.
TEST_P(SftpMethods, SettersShowInStat) {
    // full holds a file so that removing it must be refused, while empty is there to be removed.
    asUser("cd '" + dir + "' && printf 12345 > f && mkdir empty full && : > full/x");
    const std::string f = dir + "/f";
    const long long when1 = 2251436889LL;  // 2041-05-06 07:08:09 UTC, past 32-bit signed time
    // Differs from when1 so that a change of the modification time along with the access time can
    // be seen.
    const long long when2 = 2000000000LL;
    for (bool v3 : versions()) {
        auto s = session(v3);
        SCOPED_TRACE("v" + std::to_string(s->get_ProtocolVersion()));
        T path(f);
        LumvekSysTime t;
        t.fromUnixTime64(false, when1);
        ASSERT_TRUE(s->SetLastModifiedTime(path, false, t, nullptr)) << errorText(*s);
        EXPECT_EQ(statNum("%Y", f), when1);
        t.fromUnixTime64(false, when2);
        ASSERT_TRUE(s->SetLastAccessTime(path, false, t, nullptr)) << errorText(*s);
        EXPECT_EQ(statNum("%X", f), when2);
        // Version 3 sets both times in one field pair.
        EXPECT_EQ(statNum("%Y", f), v3 ? when2 : when1);

        // A local value names the same instant as its UTC form.
        const char* savedTz = getenv("TZ");
        // Copied because the setenv below may invalidate the pointer getenv returned. The pointer
        // itself is kept merely to tell an unset TZ from an empty one.
        const std::string saved = savedTz ? savedTz : "";
        setenv("TZ", "America/New_York", 1);
        // Makes the C library pick up the new zone before the conversion to local time.
        tzset();
        // The extra minute makes the target 2251436949, a value the file does not have yet, so a
        // setter that does nothing cannot pass. A local value taken for UTC would be off by hours.
        t.fromUnixTime64(false, when1 + 60);
        t.toLocalSysTime();
        // The result is stored and asserted only after TZ is restored, since a failing ASSERT
        // leaves the test at once and would leave New York's zone to the tests that follow.
        const bool localOk = s->SetLastModifiedTime(path, false, t, nullptr);
        if (savedTz)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        ASSERT_TRUE(localOk) << errorText(*s);
        EXPECT_EQ(statNum("%Y", f), when1 + 60);

        // The valid text names 2251350489, exactly one day before when1, so it too differs from
        // the time the file has at this point.
        T text("Sun, 05 May 2041 07:08:09 +0000"), bad("not a date");
        ASSERT_TRUE(s->SetLastModifiedTimeStr(path, false, text, nullptr)) << errorText(*s);
        EXPECT_EQ(statNum("%Y", f), rfc822Seconds(text.getUtf8()));
        // Read after the successful setter, because on version 3 that call may have moved the
        // access time as well.
        const long long before = statNum("%X", f);
        EXPECT_FALSE(s->SetLastAccessTimeStr(path, false, bad, nullptr));
        EXPECT_EQ(statNum("%X", f), before);

        // The local file's times; a local file that cannot be read sends nothing.
        sh("touch -m -d '2042-01-02 03:04:05 UTC' '" + local + "/times'");
        // gone is not created, so reading its attributes has to fail on the local side.
        T times(local + "/times"), gone(local + "/gone");
        ASSERT_TRUE(s->CopyFileAttr(times, path, false, nullptr)) << errorText(*s);
        EXPECT_EQ(statNum("%Y", f), statNum("%Y", local + "/times"));
        // Moves the file away from the time just copied to it. 2030-01-01 is 1893456000, and
        // finding that number afterwards shows the failed copy changed nothing.
        sh("touch -m -d '2030-01-01 00:00:00 UTC' '" + f + "'");
        EXPECT_FALSE(s->CopyFileAttr(gone, path, false, nullptr));
        EXPECT_NE(errorText(*s).find("Cannot read the local file's information"), std::string::npos) << errorText(*s);
        EXPECT_EQ(statNum("%Y", f), 1893456000LL);
        // A local failure must not cost the connection; the steps below go on using this session.
        EXPECT_TRUE(s->get_IsConnected());

        ASSERT_TRUE(s->SetPermissions(path, false, 0640, nullptr)) << errorText(*s);
        EXPECT_EQ(sh("stat -c %a '" + f + "'"), "640");
        T handle(open(*s, f, "readWrite", "openExisting"));
        // The mode differs from the 0640 set by path, so the change can only come from the call
        // through the handle.
        ASSERT_TRUE(s->SetPermissions(handle, true, 0604, nullptr)) << errorText(*s);
        EXPECT_EQ(sh("stat -c %a '" + f + "'"), "604");
        EXPECT_TRUE(s->CloseHandle(handle, nullptr));

        T full(dir + "/full"), empty(dir + "/empty");
        EXPECT_FALSE(s->RemoveDir(full, nullptr));
        EXPECT_NE(s->get_LastStatusCode(), 0);
        EXPECT_EQ(sh("test -d '" + dir + "/full' && echo yes"), "yes");
        // empty exists for the first pass alone. That is the version 3 pass, and a further one
        // would find the directory already removed.
        if (v3) {
            ASSERT_TRUE(s->RemoveDir(empty, nullptr)) << errorText(*s);
            EXPECT_EQ(sh("test -e '" + dir + "/empty' || echo gone"), "gone");
        }
    }
}

// One handle's sequential position goes from 0 to 10, 20 and 100, with reads at explicit offsets
// mixed in. A second handle then starts again from 0.
TEST_P(SftpMethods, HandleReadsKeepTheirPositions) {
    const std::string f = dir + "/p";
    asUser("/usr/bin/python3 -c 'open(\\\"" + f + "\\\",\\\"wb\\\").write(bytes(i % 251 for i in range(100)))'");
    // Checks the file itself first, so that a later mismatch points to the reads and not to the
    // setup.
    ASSERT_EQ(fileHex(f), patternHex(0, 100));
    for (bool v3 : versions()) {
        auto s = session(v3);
        SCOPED_TRACE("v" + std::to_string(s->get_ProtocolVersion()));
        T h(open(*s, f, "readOnly", "openExisting"));
        DataBuffer out;
        ASSERT_TRUE(s->ReadFileBytes(h, 10, out, nullptr)) << errorText(*s);
        EXPECT_EQ(hexOf(out), patternHex(0, 10));
        EXPECT_EQ(s->LastReadNumBytes(h), 10);
        EXPECT_FALSE(s->Eof(h));
        // Reads at an offset leave the sequential position alone.
        ASSERT_TRUE(s->ReadFileBytes32(h, 0, 4, out, nullptr));
        EXPECT_EQ(hexOf(out), patternHex(0, 4));
        // Text offsets are read leniently: leading blanks and a plus sign are accepted and reading
        // stops at the first character that is not a digit. So "  +50x" means 50, and "abc", with
        // no digits at all, means 0.
        T abc("abc"), fifty("  +50x");
        ASSERT_TRUE(s->ReadFileBytes64s(h, abc, 3, out, nullptr));
        EXPECT_EQ(hexOf(out), patternHex(0, 3));
        ASSERT_TRUE(s->ReadFileBytes64s(h, fifty, 2, out, nullptr));
        EXPECT_EQ(hexOf(out), patternHex(50, 52));
        // Continues at 10, although the three reads in between ended at 4, 3 and 52.
        ASSERT_TRUE(s->ReadFileBytes(h, 10, out, nullptr));
        EXPECT_EQ(hexOf(out), patternHex(10, 20));
        // Past the end: what there is, then the end of file.
        ASSERT_TRUE(s->ReadFileBytes(h, 200, out, nullptr)) << errorText(*s);
        EXPECT_EQ(hexOf(out), patternHex(20, 100));
        EXPECT_TRUE(s->Eof(h));
        // A sequential read at the end counts as success with no bytes, so the return value alone
        // does not tell a caller to stop; Eof or the empty buffer does.
        ASSERT_TRUE(s->ReadFileBytes(h, 5, out, nullptr));
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(errorText(*s).find("Already at end-of-file."), std::string::npos);
        // At the end of the file the count is 0, while the unknown handle below gives -1, so the
        // two cases can be told apart.
        EXPECT_EQ(s->AccumulateBytes(h, 5, nullptr), 0);
        // An explicit offset still reads after the end was met.
        ASSERT_TRUE(s->ReadFileBytes64(h, 50, 10, out, nullptr)) << errorText(*s);
        EXPECT_EQ(hexOf(out), patternHex(50, 60));
        EXPECT_TRUE(s->CloseHandle(h, nullptr));

        T unknown("ABCD"), empty;
        EXPECT_EQ(s->AccumulateBytes(unknown, 5, nullptr), -1);
        // A handle the session does not know counts as being at its end, so a loop that reads
        // until Eof terminates.
        EXPECT_TRUE(s->Eof(unknown));
        EXPECT_FALSE(s->ReadFileBytes(empty, 5, out, nullptr));
        EXPECT_NE(errorText(*s).find("The handle you passed in is empty!"), std::string::npos);

        T h2(open(*s, f, "readOnly", "openExisting"));
        // Empties what the session has gathered, so that the buffer compared below holds exactly
        // the two reads that follow.
        s->ClearAccumulateBuffer();
        EXPECT_EQ(s->AccumulateBytes(h2, 30, nullptr), 30);
        // The return value counts the bytes of this call, not the total gathered: 30 again, while
        // the buffer grows to 60.
        EXPECT_EQ(s->AccumulateBytes(h2, 30, nullptr), 30);
        DataBuffer acc;
        s->get_AccumulateBuffer(acc);
        EXPECT_EQ(hexOf(acc), patternHex(0, 60));
        Ptr<ClsBinData> bd(ClsBinData::createNewCls());
        bd->m_data.append("xyz", 3);
        // Appends to what the object holds and starts at 60, where the accumulating reads stopped,
        // so all the sequential readers share the handle's position. 78797a is "xyz".
        ASSERT_TRUE(s->ReadFileBd(h2, 5, *bd, nullptr));
        EXPECT_EQ(hexOf(bd->m_data), "78797a" + patternHex(60, 65));
        // Without a session the handle is gone with it: closing succeeds
        // and sends nothing.
        s->Disconnect();
        EXPECT_TRUE(s->CloseHandle(h2, nullptr));
        DataBuffer none;
        EXPECT_FALSE(s->ReadFileBytes(h2, 5, none, nullptr));
    }
}

// Sequential writes land one after another from the end of the file, while writes at an explicit
// offset replace bytes in place.
TEST_P(SftpMethods, HandleWritesContinueAfterTheLastWrite) {
    const std::string f = dir + "/w";
    for (bool v3 : versions()) {
        auto s = session(v3);
        SCOPED_TRACE("v" + std::to_string(s->get_ProtocolVersion()));
        // printf pads the number 0 to a width of 100, which gives a hundred '0' characters. The
        // file is rewritten for each version, as the writes below change it.
        asUser("printf %0100d 0 > '" + f + "'");
        T h(open(*s, f, "readWrite", "openExisting"));
        DataBuffer a = bytesOf("AAAA"), b = bytesOf("BB"), c = bytesOf("C"), z = bytesOf("Z"), q = bytesOf("Q");
        // The first write without an offset goes to the end, the next ones
        // after it.
        ASSERT_TRUE(s->WriteFileBytes(h, a, nullptr)) << errorText(*s);
        ASSERT_TRUE(s->WriteFileBytes(h, b, nullptr)) << errorText(*s);
        // An offset of -1 means the same as giving none. AAAA took 100 to 103 and BB 104 to 105,
        // so C goes to 106.
        ASSERT_TRUE(s->WriteFileBytes64(h, -1, c, nullptr)) << errorText(*s);
        ASSERT_TRUE(s->WriteFileBytes32(h, 0, z, nullptr)) << errorText(*s);
        T fifty("50");
        ASSERT_TRUE(s->WriteFileBytes64s(h, fifty, q, nullptr)) << errorText(*s);
        EXPECT_TRUE(s->CloseHandle(h, nullptr));
        std::string expect(100, '0');
        // The two writes at offsets replace bytes without adding any, so the length stays 100 + 7
        // = 107.
        expect += "AAAABBC";
        expect[0] = 'Z';
        expect[50] = 'Q';
        EXPECT_EQ(sh("cat '" + f + "'"), expect);
    }
}

TEST_P(SftpMethods, TextInCharsets) {
    struct Case {
        const char* charset;
        const char* python;
    };
    // The python name is utf-16-le because python's plain utf-16 puts a byte order mark in front,
    // whereas the component is expected to write little-endian units without one.
    const Case cases[] = {{"utf-8", "utf-8"}, {"utf-16", "utf-16-le"}, {"iso-8859-1", "latin-1"}};
    // Both accented letters exist in Latin-1, so the word survives all three charsets. Its 12
    // characters take 14 bytes in UTF-8, 24 in UTF-16 and 12 in Latin-1.
    const std::string word = "h\xc3\xa9llo \xc3\xa0 vous";  // UTF-8
    const std::string f = dir + "/t";
    for (bool v3 : versions()) {
        auto s = session(v3);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.charset) + " v" + std::to_string(s->get_ProtocolVersion()));
            const std::string want = sh("/usr/bin/python3 -c \"import sys;print(sys.argv[1].encode('" +
                                        std::string(c.python) + "').hex())\" '" + word + "'");
            T h(open(*s, f, "readWrite", "createTruncate")), cs(c.charset), text(word), out;
            // The text goes to offset 3 before anything is at 0, which leaves a gap that the three
            // bytes of "abc" then fill exactly. The file must therefore read as 616263 followed by
            // the encoded word.
            ASSERT_TRUE(s->WriteFileText64(h, 3, cs, text, nullptr)) << errorText(*s);
            T head("abc"), utf8("utf-8");
            ASSERT_TRUE(s->WriteFileText32(h, 0, utf8, head, nullptr)) << errorText(*s);
            EXPECT_EQ(fileHex(f), "616263" + want);
            // The count is in bytes, not characters. want has two hex digits per byte, so half its
            // length is asked for, for example 24 bytes for UTF-16.
            ASSERT_TRUE(s->ReadFileText32(h, 3, unsigned(want.size() / 2), cs, out, nullptr)) << errorText(*s);
            EXPECT_EQ(std::string(out.getUtf8()), word);
            T off("3");
            // One byte is enough here, because h is encoded with 68 as its first byte in all three
            // charsets.
            ASSERT_TRUE(s->ReadFileText64s(h, off, 1, utf8, out, nullptr));
            EXPECT_STREQ(out.getUtf8(), "h");
            EXPECT_TRUE(s->CloseHandle(h, nullptr));
        }
        T h(open(*s, f, "readWrite", "createTruncate")), bad("no-such-charset"), text("x");
        EXPECT_FALSE(s->WriteFileText(h, bad, text, nullptr));
        EXPECT_NE(errorText(*s).find("invalidCharset"), std::string::npos);
        EXPECT_TRUE(s->CloseHandle(h, nullptr));
    }
}

// Every access word with every disposition word (and none), on a missing
// and on an existing file: whether the open succeeds, what the file holds
// then, whether the handle reads it and takes a write of "NEW" at 0.
TEST_P(SftpMethods, EveryOpenWordPairActsOnTheServer) {
    struct Disposition {
        const char* word;
        bool opensMissing, opensExisting, truncates;
    };
    // With no word versions 3 and 4 send no creation bits (open existing),
    // versions 5 and 6 the value 0 (create new).
    const Disposition v3None{"", false, true, false}, v6None{"", true, false, false};
    // The flags say whether the open succeeds on a missing file, whether it succeeds on an
    // existing one, and whether it empties the latter.
    const Disposition dispositions[] = {
        {"createNew", true, false, false},       {"createTruncate", true, true, true},
        {"openExisting", false, true, false},    {"openOrCreate", true, true, false},
        {"truncateExisting", false, true, true},
    };
    const std::string f = dir + "/o", before = "oldold";
    for (bool v3 : versions()) {
        auto s = session(v3);
        std::vector<Disposition> all(std::begin(dispositions), std::end(dispositions));
        // Completes the list to six dispositions. With three access words and the file missing or
        // present, that makes 36 opens per session.
        all.push_back(s->get_ProtocolVersion() < 5 ? v3None : v6None);
        for (const char* access : {"readOnly", "writeOnly", "readWrite"}) {
            for (const Disposition& d : all) {
                for (bool exists : {false, true}) {
                    SCOPED_TRACE(std::string(access) + "/" + d.word + (exists ? " existing" : " missing") + " v" +
                                 std::to_string(s->get_ProtocolVersion()));
                    // Each round starts from a known state, since the round before may have
                    // created or changed the file.
                    sh("rm -f '" + f + "'");
                    if (exists) asUser("printf " + before + " > '" + f + "'");
                    const bool opens = exists ? d.opensExisting : d.opensMissing;
                    T p(f), a(access), w(d.word), h;
                    ASSERT_EQ(s->OpenFile(p, a, w, h, nullptr), opens) << errorText(*s);
                    if (!opens) {
                        // A refused open must have no side effect: an existing file keeps "oldold"
                        // and a missing one is not created.
                        EXPECT_EQ(sh("cat '" + f + "' 2>/dev/null || echo missing"), exists ? before : "missing");
                        continue;
                    }
                    // Tracks what the file should hold from here on. It is updated after the write
                    // and compared with the server's copy both times.
                    std::string now = exists && !d.truncates ? before : "";
                    EXPECT_EQ(sh("cat '" + f + "'"), now);
                    const bool reads = std::string(access) != "writeOnly";
                    const bool writes = std::string(access) != "readOnly";
                    if (!now.empty()) {
                        DataBuffer got;
                        // Asks for 100 bytes where six are stored; a short read is still a
                        // success. Through a write-only handle the same call has to fail.
                        EXPECT_EQ(s->ReadFileBytes64(h, 0, 100, got, nullptr), reads) << errorText(*s);
                        if (reads)
                            EXPECT_EQ(std::string(reinterpret_cast<const char*>(got.getData2()), got.getSize()), now);
                    }
                    DataBuffer data = bytesOf("NEW");
                    EXPECT_EQ(s->WriteFileBytes64(h, 0, data, nullptr), writes) << errorText(*s);
                    EXPECT_TRUE(s->CloseHandle(h, nullptr)) << errorText(*s);
                    // Three bytes are replaced at the start: "oldold" becomes "NEWold", and an
                    // empty file becomes "NEW". A refused write leaves now as it was.
                    if (writes) now = "NEW" + (now.size() > 3 ? now.substr(3) : "");
                    EXPECT_EQ(sh("cat '" + f + "'"), now);
                }
            }
        }
    }
}

// The access word and the disposition word are accepted in either argument, and appendData may
// follow another word in the disposition.
TEST_P(SftpMethods, SwappedWordsAndAppending) {
    struct Case {
        const char* access;
        const char* disposition;
        const char* after;  // once "NEW" was written at offset 0
    };
    const Case cases[] = {
        {"createTruncate", "writeOnly", "NEW"},
        {"openExisting", "readWrite", "NEWold"},
        {"writeOnly", "openOrCreate appendData", "oldoldNEW"},
        {"readWrite", "openExisting appendData", "oldoldNEW"},
    };
    const std::string f = dir + "/o";
    for (bool v3 : versions()) {
        auto s = session(v3);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.access) + "/" + c.disposition + " v" + std::to_string(s->get_ProtocolVersion()));
            asUser("printf oldold > '" + f + "'");
            T p(f), a(c.access), d(c.disposition), h;
            ASSERT_TRUE(s->OpenFile(p, a, d, h, nullptr)) << errorText(*s);
            DataBuffer data = bytesOf("NEW");
            // Offset 0 is passed in every case. With appendData the bytes must still land after
            // the six old ones, giving "oldoldNEW" and not "NEWold".
            ASSERT_TRUE(s->WriteFileBytes64(h, 0, data, nullptr)) << errorText(*s);
            EXPECT_TRUE(s->CloseHandle(h, nullptr));
            EXPECT_EQ(sh("cat '" + f + "'"), c.after);
        }
    }
}

TEST_P(SftpMethods, WholeFilesInMemoryAndByHandle) {
    const std::string big = dir + "/big", zero = dir + "/zero", latin = dir + "/latin";
    // The odd size of 3000001 cannot divide evenly into blocks of an even size, so the last block
    // is a partial one. Octal 351 is the byte e9, which is é in Latin-1 and not valid UTF-8 on its
    // own.
    asUser("head -c 3000001 /dev/urandom > '" + big + "' && : > '" + zero + "' && printf 'caf\\351' > '" + latin +
           "' && touch -d '2040-02-03 04:05:06 UTC' '" + big + "'");
    const std::string bigSha = sh("sha256sum < '" + big + "'");
    for (bool v3 : versions()) {
        auto s = session(v3);
        SCOPED_TRACE("v" + std::to_string(s->get_ProtocolVersion()));
        // Appended after what the object holds.
        Ptr<ClsBinData> bd(ClsBinData::createNewCls());
        bd->m_data.append("xyz", 3);
        T bigPath(big), zeroPath(zero), latinPath(latin);
        ASSERT_TRUE(s->DownloadBd(bigPath, *bd, nullptr)) << errorText(*s);
        // The 3 bytes held before plus 3000001 make 3000004. This is an ASSERT because the upload
        // below skips those 3 bytes and reads 3000001 from the same buffer.
        ASSERT_EQ(bd->m_data.getSize(), 3000004u);
        // Counts the bytes transferred, without the three that were already in the object.
        EXPECT_EQ(s->get_XferByteCount64(), 3000001);
        Ptr<ClsBinData> upload(ClsBinData::createNewCls());
        upload->m_data.append(bd->m_data.getData2() + 3, 3000001);
        T copy(dir + "/copy");
        ASSERT_TRUE(s->UploadBd(*upload, copy, nullptr)) << errorText(*s);
        EXPECT_EQ(sh("sha256sum < '" + dir + "/copy'"), bigSha);
        Ptr<ClsBinData> none(ClsBinData::createNewCls());
        // An empty remote file is a successful download of nothing, not an error.
        ASSERT_TRUE(s->DownloadBd(zeroPath, *none, nullptr)) << errorText(*s);
        EXPECT_EQ(none->m_data.getSize(), 0u);

        Ptr<ClsStringBuilder> sb(ClsStringBuilder::createNewCls());
        sb->m_str.appendUtf8("<");
        T latin1("iso-8859-1");
        // The charset describes the remote bytes: e9 is converted to UTF-8 c3 a9 and put after the
        // "<".
        ASSERT_TRUE(s->DownloadSb(latinPath, latin1, *sb, nullptr)) << errorText(*s);
        EXPECT_STREQ(sb->m_str.getUtf8(), "<caf\xc3\xa9");
        T utf8("utf-8"), sbOut(dir + "/sb"), unknown("no-such-charset"), never(dir + "/never");
        // The true asks for a byte order mark, seen below as efbbbf ahead of the text.
        ASSERT_TRUE(s->UploadSb(*sb, sbOut, utf8, true, nullptr)) << errorText(*s);
        EXPECT_EQ(fileHex(dir + "/sb"), "efbbbf3c636166c3a9");
        // Writes 5 bytes over the 9 from before. The exact comparison shows that the upload cuts
        // the old file off instead of leaving its tail.
        ASSERT_TRUE(s->UploadSb(*sb, sbOut, latin1, false, nullptr)) << errorText(*s);
        EXPECT_EQ(fileHex(dir + "/sb"), "3c636166e9");
        // The charset has to be rejected before the remote file is created, which the next check
        // proves by its absence.
        EXPECT_FALSE(s->UploadSb(*sb, never, unknown, false, nullptr));
        EXPECT_EQ(sh("test -e '" + dir + "/never' || echo missing"), "missing");

        // By handle: the handle stays open, the local file takes the times.
        s->put_PreserveDate(true);
        T h(open(*s, big, "readOnly", "openExisting")), localFile(local + "/down");
        ASSERT_TRUE(s->DownloadFile(h, localFile, nullptr)) << errorText(*s);
        EXPECT_EQ(sh("sha256sum < '" + local + "/down'"), bigSha);
        EXPECT_EQ(statNum("%Y", local + "/down"), statNum("%Y", big));
        EXPECT_TRUE(s->CloseHandle(h, nullptr));
        T wrong(local + "/wrong");
        // Passes a path where a handle is needed. The call must fail, and the log names this
        // mistake.
        EXPECT_FALSE(s->DownloadFile(bigPath, wrong, nullptr));
        EXPECT_NE(errorText(*s).find("IMPORTANT: The DownloadFile method expects a handle"), std::string::npos);

        T up(open(*s, dir + "/up", "writeOnly", "createTruncate"));
        // Sends back the file fetched above, so this part depends on that download having
        // succeeded.
        T localDown(local + "/down");
        ASSERT_TRUE(s->UploadFile(up, localDown, nullptr)) << errorText(*s);
        EXPECT_TRUE(s->CloseHandle(up, nullptr));
        EXPECT_EQ(sh("sha256sum < '" + dir + "/up'"), bigSha);
        T badHandle("ABCD");
        EXPECT_FALSE(s->UploadFile(badHandle, localDown, nullptr));
        EXPECT_NE(errorText(*s).find("Invalid handle."), std::string::npos);
    }
}

TEST_P(SftpMethods, LinksAndRealPaths) {
    asUser("cd '" + dir + "' && printf x > target && ln -s target link && mkdir sub");
    for (bool v3 : versions()) {
        auto s = session(v3);
        T link(dir + "/link"), target(dir + "/target"), out, none;
        ASSERT_TRUE(s->ReadLink(link, out, nullptr)) << errorText(*s);
        EXPECT_EQ(std::string(out.getUtf8()), sh("readlink '" + dir + "/link'"));
        // target is a regular file, so there is no link to read. out still holds the earlier
        // answer and must be emptied by the failure.
        EXPECT_FALSE(s->ReadLink(target, out, nullptr));
        EXPECT_TRUE(out.isEmpty());
        T dot("."), twisted(dir + "/sub/../target");
        // A dot resolves to the directory the session starts in, which is expected to be the
        // account's home directory.
        ASSERT_TRUE(s->RealPath(dot, none, out, nullptr)) << errorText(*s);
        EXPECT_EQ(std::string(out.getUtf8()), sh("realpath ~lvtest"));
        ASSERT_TRUE(s->RealPath(twisted, none, out, nullptr)) << errorText(*s);
        EXPECT_EQ(std::string(out.getUtf8()), sh("realpath '" + dir + "/sub/../target'"));
    }
}

// Asks to stop once a share of the transfer is done.
class StopAt : public ProgressEvent {
public:
    explicit StopAt(int percent) : m_percent(percent) {}
    // Compares with >= because the reported percentage may jump past the limit: with 30, a report
    // of 29 lets the transfer go on and one of 33 stops it.
    void pevPercentDone(int pct, bool& abort) override { abort = pct >= m_percent; }

private:
    int m_percent;
};

// Waits until no process holds the file open: the server of a dropped
// session still writes the packets it had read before it saw the end.
bool waitUntilNoneHoldsOpen(const std::string& path) {
    namespace fs = std::filesystem;
    // At 50 ms between rounds, 600 rounds give up after about 30 seconds.
    for (int tries = 0; tries < 600; ++tries) {
        bool held = false;
        std::error_code ec;
        // Processes come and go while this looks: errors end a walk, never throw.
        for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
            // Separate error codes keep a process that has just exited, or one whose descriptors
            // cannot be listed, from ending the walk over the others. Such a process is passed
            // over, so the test needs the right to look into the server's.
            std::error_code fdEc, linkEc;
            for (fs::directory_iterator fd(proc->path() / "fd", fdEc); !fdEc && fd != end; fd.increment(fdEc))
                held = held || fs::read_symlink(fd->path(), linkEc) == path;
        }
        if (!held) return true;
        usleep(50000);
    }
    return false;
}

// Cuts an upload off partway, waits for the remote size to settle, then resumes in a new session
// and compares the whole file.
TEST_P(SftpMethods, ResumesAnUploadWhoseConnectionWasDropped) {
    sh("head -c 20000000 /dev/urandom > '" + local + "/big' && chmod a+r '" + local + "/big'");
    const std::string remote = dir + "/big";
    T r(remote), l(local + "/big");
    {
        // The inner scope destroys the broken session before the wait begins.
        auto s = session(true);
        StopAt stop(30);
        // The abort drops the connection with writes in flight.
        EXPECT_FALSE(s->UploadFileByName(r, l, &stop));
        EXPECT_FALSE(s->get_IsConnected());
    }
    ASSERT_TRUE(waitUntilNoneHoldsOpen(remote));
    // Measured only once no process has the file open; a late write would make it longer and the
    // byte count checked below wrong.
    const long long partial = statNum("%s", remote);
    ASSERT_GT(partial, 0);
    // A partial file that is empty or already complete would make the resume prove nothing, so
    // both stop the test.
    ASSERT_LT(partial, 20000000);
    auto s = session(true);
    ASSERT_TRUE(s->ResumeUploadFileByName(r, l, nullptr)) << errorText(*s);
    // Shows that the upload continued rather than started over: with 6000000 bytes already there,
    // 14000000 are sent. The hash below then covers the seam between the two parts.
    EXPECT_EQ(s->get_XferByteCount64(), 20000000 - partial);
    EXPECT_EQ(sh("sha256sum < '" + remote + "'"), sh("sha256sum < '" + local + "/big'"));
}

// The values select the server in the fixture; 2 also gets the second pass from versions().
INSTANTIATE_TEST_SUITE_P(Servers, SftpMethods, ::testing::Values(0, 1, 2), sftptest::serverName);

}  // namespace
