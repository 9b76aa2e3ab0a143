// The SFTP session against OpenSSH's sshd on loopback, with internal-sftp,
// OpenSSH's sftp-server program and gesftpserver (versions 4 to 6) as the
// subsystem: connects, logins and the version negotiation, attributes and
// listings checked against stat on the server's file system, the name
// operations, the attribute requests we pack, and the home-directory retry.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

#include "../ssh/SshPeer.h"
#include "core/XString.h"
#include "platform/LumvekSysTime.h"
#include "SftpTestHelpers.h"
#include "ThreeServers.h"
#include "sftp/ClsSFtp.h"
#include "sftp/ClsSFtpDir.h"
#include "net/SocketParams.h"
#include "sftp/SFtpFile.h"
#include "sftp/SFtpFileAttr.h"
#include "ssh/ClsSsh.h"

using sftptest::errorText;
using sftptest::Ptr;
using sftptest::sh;
using sftptest::T;
using sshtest::SshServer;

namespace {

class SftpSession : public sftptest::ThreeServers {};

TEST_P(SftpSession, NegotiatesTheVersionAndExtensions) {
    for (bool v3 : {true, false}) {
        auto s = session(v3);
        EXPECT_EQ(s->get_ProtocolVersion(), v3 ? 3 : peer().highest);
        if (GetParam() < 2) {
            // What OpenSSH announces.
            XString name, data;
            bool fsync = false;
            for (int i = 0; i < s->get_NumExtensions(); ++i) {
                s->GetExtension(i, name, data);
                if (std::string(name.getUtf8()) == "fsync@openssh.com") fsync = true;
            }
            EXPECT_TRUE(fsync);
        }
        T again;
        EXPECT_FALSE(s->InitializeSftp(nullptr));
        EXPECT_NE(errorText(*s).find("InitializeSftp was already called once for this connection."), std::string::npos);
    }
}

TEST_P(SftpSession, ListingMatchesStat) {
    asUser("cd '" + dir +
           "' && printf 12345 > a.txt && printf x > B.TXT && : > c.log && mkdir sub && "
           "ln -s a.txt link && touch -d '2040-02-03 04:05:06.123456789' a.txt");
    // gesftpserver ends the session when a listing meets a time before 1970.
    if (GetParam() != 2) asUser("touch -d '1965-01-02 03:04:05' '" + dir + "/B.TXT'");
    asUser("mkfifo '" + dir + "/fifo'");
    sh("/usr/bin/python3 -c \"import socket;s=socket.socket(socket.AF_UNIX);s.bind('" + dir + "/sock')\"");
    for (bool v3 : {true, false}) {
        auto s = session(v3);
        const int version = s->get_ProtocolVersion();
        T path(dir), handle;
        ASSERT_TRUE(s->OpenDir(path, handle, nullptr)) << errorText(*s);
        Ptr<ClsSFtpDir> listing(s->ReadDir(handle, nullptr));
        ASSERT_TRUE(listing) << errorText(*s);
        EXPECT_TRUE(s->CloseHandle(handle, nullptr)) << errorText(*s);
        EXPECT_EQ(listing->get_NumFilesAndDirs(), 7);
        for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
            Ptr<ClsSFtpFile> f(listing->GetFileObject(i));
            XString n, type;
            f->get_Filename(n);
            f->get_FileType(type);
            const std::string full = dir + "/" + n.getUtf8();
            SCOPED_TRACE(full + " v" + std::to_string(version));
            const std::string kind = sh("stat -c %F '" + full + "'");
            const std::string expectType = kind.find("directory") == 0       ? "directory"
                                           : kind.find("symbolic link") == 0 ? "symLink"
                                           : kind.find("fifo") == 0          ? "fifo"
                                           : kind.find("socket") == 0        ? "socket"
                                                                             : "regular";
            EXPECT_EQ(std::string(type.getUtf8()), expectType);
            if (expectType == "regular") {
                EXPECT_EQ(f->get_Size64(), statNum("%s", full));
            }
            EXPECT_EQ(f->get_Permissions() & 07777, std::stol(sh("stat -c %a '" + full + "'"), nullptr, 8));
            LumvekSysTime m;
            ASSERT_TRUE(f->get_LastModifiedTime(m));
            m.toGmtSysTime();
            // Version 3 times are unsigned 32-bit: 1965 reads as 2101 there.
            const long long mtime = std::stoll(sh("stat -c %Y '" + full + "'"));
            EXPECT_EQ(m.toUnixTime_gmt64(), version == 3 ? (long long)(uint32_t(mtime)) : mtime);
            LumvekSysTime acc;
            ASSERT_TRUE(f->get_LastAccessTime(acc));
            acc.toGmtSysTime();
            const long long atime = std::stoll(sh("stat -c %X '" + full + "'"));
            EXPECT_EQ(acc.toUnixTime_gmt64(), version == 3 ? (long long)(uint32_t(atime)) : atime);
            if (version == 3) {
                EXPECT_EQ(f->get_Uid(), statNum("%u", full));
                EXPECT_EQ(f->get_Gid(), statNum("%g", full));
            } else {
                XString owner;
                f->get_Owner(owner);
                EXPECT_EQ(std::string(owner.getUtf8()), sh("stat -c %U '" + full + "'"));
            }
        }
        if (version > 3) {
            // Versions 4 to 6 carry the nanoseconds and the full 64 bits.
            T a(dir + "/a.txt");
            bool owned = false;
            SocketParams sp(nullptr);
            LogNull log;
            SFtpFileAttr* at = s->fetchAttributes(true, a, true, false, false, owned, sp, log);
            ASSERT_NE(at, nullptr);
            const std::string y = sh("stat -c %.9Y '" + dir + "/a.txt'");
            EXPECT_EQ(at->get_mtime(), std::stoll(y));
            // gesftpserver sends whole seconds (no SUBSECOND_TIMES bit).
            const bool sub = at->m_validFlags & sftpattr::kSubsecondTimes;
            EXPECT_EQ(at->get_mtimeNsec(), sub ? std::stoul(y.substr(y.find('.') + 1)) : 0ul);
            if (at->m_validFlags & sftpattr::kLinkCount) {
                EXPECT_EQ(long(at->get_linkCount()), statNum("%h", dir + "/a.txt"));
            }
            if (at->m_validFlags & sftpattr::kOwnerGroup) {
                XString group;
                at->getGroup(group);
                EXPECT_EQ(std::string(group.getUtf8()), sh("stat -c %G '" + dir + "/a.txt'"));
            }
            if (owned) delete at;
        }
    }
}

TEST_P(SftpSession, FiltersAndDotEntries) {
    asUser("cd '" + dir + "' && : > A.TXT && : > b.csv && : > c.log && : > x.TMP && : > y.txt");
    auto s = session(true);
    T must("*.txt; *.csv"), mustNot("y*"), path(dir), handle;
    s->put_ReadDirMustMatch(must);
    s->put_ReadDirMustNotMatch(mustNot);
    s->put_IncludeDotDirs(true);
    ASSERT_TRUE(s->OpenDir(path, handle, nullptr));
    Ptr<ClsSFtpDir> listing(s->ReadDir(handle, nullptr));
    ASSERT_TRUE(listing);
    T sortBy("filename");
    listing->Sort(sortBy, true);
    std::string names;
    for (int i = 0; i < listing->get_NumFilesAndDirs(); ++i) {
        XString n;
        listing->GetFilename(i, n);
        names += std::string(n.getUtf8()) + ",";
    }
    EXPECT_EQ(names, "A.TXT,b.csv,");
    XString orig;
    listing->get_OriginalPath(orig);
    EXPECT_EQ(std::string(orig.getUtf8()), dir);
    EXPECT_EQ(s->get_LastStatusCode(), 1);
}

TEST_P(SftpSession, NameOperationsShowOnTheServer) {
    asUser("cd '" + dir + "' && printf hello > f.txt");
    auto s = session(true);
    T sub(dir + "/sub/"), f(dir + "/f.txt"), g(dir + "/g.txt"), h(dir + "/h.txt"), l(dir + "/l.txt");
    T subNoSlash(dir + "/sub");
    EXPECT_TRUE(s->CreateDir(subNoSlash, nullptr)) << errorText(*s);
    EXPECT_EQ(sh("stat -c %F '" + dir + "/sub'"), "directory");
    EXPECT_FALSE(s->CreateDir(subNoSlash, nullptr));
    EXPECT_TRUE(s->RenameFileOrDir(f, g, nullptr)) << errorText(*s);
    EXPECT_EQ(sh("cat '" + dir + "/g.txt'"), "hello");
    // gesftpserver takes the link's path first, OpenSSH the target's.
    if (GetParam() == 2)
        EXPECT_TRUE(s->SymLink(l, g, nullptr)) << errorText(*s);
    else
        EXPECT_TRUE(s->SymLink(g, l, nullptr)) << errorText(*s);
    // Servers differ in the order of the two paths: one of them is a link
    // to the other.
    const std::string a = sh("readlink '" + dir + "/l.txt'"), b = sh("readlink '" + dir + "/g.txt'");
    EXPECT_TRUE(a == dir + "/g.txt" || b == dir + "/l.txt") << a << " / " << b;
    if (GetParam() < 2) {
        EXPECT_TRUE(s->HardLink(g, h, nullptr)) << errorText(*s);
        EXPECT_EQ(statNum("%h", dir + "/g.txt"), 2);
        T handle, ro("readOnly"), existing("openExisting");
        ASSERT_TRUE(s->OpenFile(g, ro, existing, handle, nullptr)) << errorText(*s);
        EXPECT_TRUE(s->Fsync(handle, nullptr)) << errorText(*s);
        EXPECT_TRUE(s->CloseHandle(handle, nullptr));
        EXPECT_TRUE(s->RemoveFile(h, nullptr));
    }
    EXPECT_EQ(s->FileExists(g, false, nullptr), 1);
    EXPECT_EQ(s->FileExists(subNoSlash, false, nullptr), 2);
    EXPECT_TRUE(s->RemoveFile(g, nullptr)) << errorText(*s);
    EXPECT_NE(sh("ls '" + dir + "'").find("l.txt"), std::string::npos);
    EXPECT_EQ(sh("test -e '" + dir + "/g.txt' && echo yes"), "");
    EXPECT_EQ(s->FileExists(g, false, nullptr), 0);
    (void)sub;
}

// The same name operations by OpenSSH's sftp client in a second directory
// leave the same tree as ours.
TEST_P(SftpSession, NameOperationsLeaveWhatSftpLeaves) {
    const std::string theirs = dir + "-sftp";
    sh("rm -rf '" + theirs + "'");
    asUser("mkdir -p '" + theirs + "' && printf hello > '" + dir + "/f.txt' && printf hello > '" + theirs + "/f.txt'");
    auto s = session(true);
    const bool symlinks = GetParam() != 2;  // gesftpserver takes the two paths the other way round
    T sub(dir + "/sub"), f(dir + "/f.txt"), g(dir + "/g.txt"), h(dir + "/h.txt"), l(dir + "/l.txt"), target("g.txt");
    EXPECT_TRUE(s->CreateDir(sub, nullptr));
    EXPECT_TRUE(s->RenameFileOrDir(f, g, nullptr));
    if (symlinks) {
        EXPECT_TRUE(s->SymLink(target, l, nullptr)) << errorText(*s);
    }
    if (GetParam() != 2) {
        EXPECT_TRUE(s->HardLink(g, h, nullptr)) << errorText(*s);
    }
    std::string batch = "cd " + theirs + "\nmkdir sub\nrename f.txt g.txt\n";
    if (symlinks) batch += "ln -s g.txt l.txt\n";
    if (GetParam() != 2) batch += "ln g.txt h.txt\n";
    TempDir tmp;
    tmp.write("batch", batch);
    sh("chmod 644 " + tmp.file("batch") + " && chmod 755 " + tmp.path());
    const ToolResult r =
        runTool("sftp -q -i " + sshtest::SshKeys::get().clientKey("ed25519") +
                " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes -P " +
                std::to_string(servers[GetParam()]->port()) + " -b " + tmp.file("batch") + " lvtest@127.0.0.1");
    ASSERT_EQ(r.status, 0) << r.out;
    // sftp's mkdir asks for mode 0777, ours for none (the server's default):
    // gesftpserver applies no umask to the former, so modes are compared
    // with OpenSSH's servers only.
    const std::string list =
        std::string("find . -printf '%P %y %s %n %l") + (GetParam() != 2 ? " %m" : "") + "\\n' | sort";
    EXPECT_EQ(sh("cd '" + dir + "' && " + list), sh("cd '" + theirs + "' && " + list));
    sh("rm -rf '" + theirs + "'");
}

TEST_P(SftpSession, SetstatRequestsTakeEffect) {
    asUser("cd '" + dir + "' && printf 1 > t.txt");
    for (bool v3 : {true, false}) {
        auto s = session(v3);
        T p(dir + "/t.txt");
        LumvekSysTime when;
        when.setGmtFields(2041, 3, 4, 5, 6, 7);
        EXPECT_TRUE(s->SetLastModifiedTime(p, false, when, nullptr)) << errorText(*s);
        EXPECT_EQ(std::stoll(sh("stat -c %Y '" + dir + "/t.txt'")), when.toUnixTime_gmt64());
        const std::string uid = sh("id -u lvtest"), gid = sh("id -g lvtest");
        T owner(s->get_ProtocolVersion() == 3 ? uid : "lvtest"),
            group(s->get_ProtocolVersion() == 3 ? gid : sh("id -gn lvtest"));
        EXPECT_TRUE(s->SetOwnerAndGroup(p, false, owner, group, nullptr)) << errorText(*s);
        EXPECT_EQ(sh("stat -c %U '" + dir + "/t.txt'"), "lvtest");
        EXPECT_EQ(s->GetFilePermissions(p, false, false, nullptr) & 0777,
                  std::stol(sh("stat -c %a '" + dir + "/t.txt'"), nullptr, 8));
    }
}

TEST_P(SftpSession, HomeRetryOnlyReads) {
    const std::string name = "homeonly-" + std::to_string(getpid()) + "-" + std::to_string(GetParam()) + ".txt";
    asUser("printf home > ~/" + name);
    auto s = session(true);
    T abs("/" + name), ro("readOnly"), existing("openExisting"), handle;
    EXPECT_TRUE(s->OpenFile(abs, ro, existing, handle, nullptr)) << errorText(*s);
    EXPECT_NE(errorText(*s).find("retryFilepath"), std::string::npos);
    EXPECT_TRUE(s->CloseHandle(handle, nullptr));
    EXPECT_FALSE(s->RemoveFile(abs, nullptr));
    EXPECT_EQ(sh("cat /home/lvtest/" + name), "home");
    T wo("writeOnly"), trunc("createTruncate");
    EXPECT_FALSE(s->OpenFile(abs, wo, trunc, handle, nullptr));
    EXPECT_EQ(sh("cat /home/lvtest/" + name), "home");
    T fresh("/fresh-" + name);
    EXPECT_FALSE(s->OpenFile(fresh, wo, trunc, handle, nullptr));
    EXPECT_EQ(sh("test -e /home/lvtest/fresh-" + name + " && echo yes"), "");
    sh("rm -f /home/lvtest/" + name);
}

TEST_P(SftpSession, ThroughAnotherSshConnection) {
    Ptr<ClsSsh> ssh(ClsSsh::createNewCls());
    T host("127.0.0.1"), user("lvtest"), pw("lvpass");
    ASSERT_TRUE(ssh->Connect(host, servers[GetParam()]->port(), nullptr));
    ASSERT_TRUE(ssh->AuthenticatePw(user, pw, nullptr));
    Ptr<ClsSFtp> s(ClsSFtp::createNewCls());
    ASSERT_TRUE(s->ConnectThroughSsh(*ssh, host, servers[GetParam()]->port(), nullptr)) << errorText(*s);
    ASSERT_TRUE(s->AuthenticatePw(user, pw, nullptr)) << errorText(*s);
    EXPECT_FALSE(s->AuthenticatePw(user, pw, nullptr));
    EXPECT_EQ(s->get_AuthFailReason(), 6);
    ASSERT_TRUE(s->InitializeSftp(nullptr)) << errorText(*s);
    T d(dir);
    EXPECT_EQ(s->FileExists(d, true, nullptr), 2);
}

INSTANTIATE_TEST_SUITE_P(Servers, SftpSession, ::testing::Values(0, 1, 2), sftptest::serverName);

}  // namespace
