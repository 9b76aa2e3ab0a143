// DownloadRss and DownloadAtom against lighttpd and a python3 http.server on
// loopback: 200, a chain of 301s, 404, 500, a body that is not XML, a body
// naming a local file, a gzip body; and the task forms through the C
// functions, which give the synchronous results.
#include <unistd.h>

#include <memory>
#include <string>

#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "FeedTestSupport.h"
#include "lumvek/C_LvAtomU.h"
#include "lumvek/C_LvRssU.h"
#include "lumvek/C_LvTaskU.h"
#include "TestPaths.h"

using namespace feedtest;
using tlstest::canConnect;
using tlstest::Peer;

namespace {

// One channel with two items; the download tests count these to tell that the served body was
// loaded.
const char kRss[] =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Served</title>"
    "<item><title>one</title></item><item><title>two</title></item></channel></rss>";
const char kAtom[] =
    "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Served</title>"
    "<entry><title>one</title></entry></feed>";

// The constructor writes the files before it starts the servers that serve them. Members are
// destroyed in reverse order, so both peers go before the directory they read from.
struct Servers {
    TempDir dir;
    std::unique_ptr<Peer> lighttpd, python;
    Servers() {
        runTool("mkdir -p " + dir.file("root/c"));
        dir.write("root/feed.rss", kRss);
        dir.write("root/feed.atom", kAtom);
        dir.write("root/plain.txt", "this is not a feed\n");
        // The body is nothing but a file name. The RSS test puts a real feed under that name in
        // the current directory to show that it is not opened.
        dir.write("root/name.txt", "x.xml");
        // The body is well-formed XML, so only the status of 500 can make this download fail.
        dir.write("root/c/fail.sh", "#!/bin/sh\nprintf 'Status: 500\\r\\nContent-Type: text/xml\\r\\n\\r\\n" +
                                        std::string("<rss/>") + "'\n");
        // An empty handler in cgi.assign makes lighttpd run the script itself, which needs the
        // execute bit.
        runTool("chmod 755 " + dir.file("root/c/fail.sh"));
        dir.write("l.conf",
                  "server.document-root = \"" + dir.file("root") +
                      "\"\nserver.port = LISTEN_AT\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" +
                      dir.file("l.err") +
                      "\"\nserver.modules = (\"mod_redirect\", \"mod_cgi\")\n"
                      "mimetype.assign = (\".txt\" => \"text/plain\", \".rss\" => \"application/rss+xml\","
                      " \".atom\" => \"application/atom+xml\")\n"
                      "cgi.assign = (\".sh\" => \"\")\n"
                      "url.redirect = (\"^/r1$\" => \"/r2\", \"^/r2$\" => \"/r3\", \"^/r3$\" => \"/feed.rss\")\n"
                      "url.redirect-code = 301\n");
        // The configuration is written before the port is known, so sed replaces LISTEN_AT just
        // before the start. With exec the server takes the shell's place, and -D keeps it in the
        // foreground, so ending the process ends lighttpd.
        lighttpd.reset(new Peer("sh -c 'sed -i s/LISTEN_AT/PORT/ " + dir.file("l.conf") + " && exec lighttpd -D -f " +
                                dir.file("l.conf") + "'"));
        python.reset(new Peer("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/feeds/feed_server.py PORT " +
                              dir.file("root")));
    }
    // The tests assert this first, so a server that did not start is reported as such and not as a
    // failed download.
    bool up() { return canConnect(lighttpd->port()) && canConnect(python->port()); }
    std::string at(const std::string& path) { return "http://127.0.0.1:" + std::to_string(lighttpd->port()) + path; }
    std::string py(const std::string& path) { return "http://127.0.0.1:" + std::to_string(python->port()) + path; }
};

// The servers start on the first call and are shared by the tests of this file until the program
// ends.
Servers& servers() {
    static Servers s;
    return s;
}

bool downloadRss(ClsRss* rss, const std::string& url) {
    X u(url);
    return rss->DownloadRss(u, nullptr);
}

bool downloadAtom(ClsAtom* atom, const std::string& url) {
    X u(url);
    return atom->DownloadAtom(u, nullptr);
}

// A document the failed downloads must keep (RSS) or drop (Atom).
void preload(ClsRss* rss) {
    // Three channels differ from the one in the served feed and from the none of an empty
    // document, so a count of 3 proves that the old document stayed.
    X text("<rss><channel><title>kept</title></channel><channel/><channel/></rss>");
    ASSERT_TRUE(rss->LoadRssString(text));
}

}  // namespace

TEST(FeedDownload, RssKeepsItsDocumentOnEveryFailure) {
    Servers& s = servers();
    ASSERT_TRUE(s.up());
    Rss rss;
    ASSERT_TRUE(downloadRss(rss.p, s.at("/feed.rss"))) << rss.log();
    EXPECT_EQ(rss->get_NumChannels(), 1);
    EXPECT_TRUE(rss->get_MimicFireFox());
    EXPECT_FALSE(rss->get_FetchFromCache());
    EXPECT_NE(rss.log().find("url"), std::string::npos);

    // Three redirects in a row, /r1 to /r2 to /r3 to /feed.rss; two items show that the last body
    // was loaded.
    Rss chain;
    ASSERT_TRUE(downloadRss(chain.p, s.at("/r1"))) << chain.log();
    Held<ClsRss> channel(chain->GetChannel(0));
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->get_NumItems(), 2);
    Rss zipped;
    ASSERT_TRUE(downloadRss(zipped.p, s.py("/feed.rss.gz"))) << zipped.log();
    EXPECT_EQ(zipped->get_NumChannels(), 1);

    // A body naming a file in the current directory is no XML: the file is
    // never opened.
    char cwd[4096];
    // The current directory belongs to the whole process, so it is saved here and restored at the
    // end.
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(s.dir.path().c_str()), 0);
    // This is a valid feed with one channel: opening it by the name in name.txt would turn the
    // expected failure into a success.
    s.dir.write("x.xml", kRss);
    for (const std::string& url :
         {s.at("/missing.rss"), s.at("/c/fail.sh"), s.at("/plain.txt"), s.at("/name.txt"), s.py("/none")}) {
        Rss failing;
        preload(failing.p);
        EXPECT_FALSE(downloadRss(failing.p, url)) << url;
        EXPECT_EQ(failing->get_NumChannels(), 3) << url;
        EXPECT_NE(failing.log().find("Failed."), std::string::npos) << url;
    }
    // The loop checks with EXPECT, and the ASSERT in preload leaves only preload, so a failing URL
    // does not skip this step.
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(FeedDownload, AtomClearsItsDocumentOnEveryFailure) {
    Servers& s = servers();
    ASSERT_TRUE(s.up());
    Atom atom;
    ASSERT_TRUE(downloadAtom(atom.p, s.at("/feed.atom"))) << atom.log();
    EXPECT_EQ(atom->get_NumEntries(), 1);
    Atom zipped;
    ASSERT_TRUE(downloadAtom(zipped.p, s.py("/feed.atom.gz"))) << zipped.log();
    EXPECT_EQ(zipped->get_NumEntries(), 1);
    for (const std::string& url : {s.at("/missing.atom"), s.at("/c/fail.sh"), s.at("/plain.txt"), s.at("/name.txt")}) {
        Atom failing;
        // A good download comes first so that there is an entry to lose; otherwise the count of 0
        // below would prove nothing.
        ASSERT_TRUE(downloadAtom(failing.p, s.at("/feed.atom")));
        EXPECT_FALSE(downloadAtom(failing.p, url)) << url;
        EXPECT_EQ(failing->get_NumEntries(), 0) << url;
        X out;
        failing->ToXmlString(out);
        // The cleared document can still be written out, and its text must hold "unnamed".
        EXPECT_NE(out.str().find("unnamed"), std::string::npos) << out.str();
    }
}

TEST(FeedDownload, TasksGiveTheSynchronousResults) {
    Servers& s = servers();
    ASSERT_TRUE(s.up());
    LvRssU* rss = LvRssU_CreateW();
    LvRssU* other = LvRssU_CreateW();
    LvAtomU* atom = LvAtomU_CreateW();
    const struct {
        std::string url;
        bool ok;
    } cases[] = {{s.at("/feed.rss"), true}, {s.at("/missing.rss"), false}, {s.at("/plain.txt"), false}};
    // The same component runs the good case first and the failing ones after it. Each task goes
    // through the same order: create, run, wait, read the result, dispose.
    for (auto& c : cases) {
        LvTaskU* task = LvRssU_DownloadRssAsyncW(rss, lvtest::U16(c.url));
        ASSERT_NE(task, nullptr);
        ASSERT_TRUE(LvTaskU_RunW(task));
        ASSERT_TRUE(LvTaskU_WaitW(task, 60000));
        EXPECT_EQ(LvTaskU_GetResultBoolW(task), c.ok) << c.url;
        if (c.ok) {
            // The task's caller is an RSS component: the RSS wrapper takes
            // it over, the Atom wrapper refuses it.
            EXPECT_TRUE(LvRssU_LoadTaskCallerW(other, task));
            // This component downloaded nothing itself, so its one channel can only come from the
            // task's caller.
            EXPECT_EQ(LvRssU_getNumChannelsW(other), 1);
            EXPECT_FALSE(LvAtomU_LoadTaskCallerW(atom, task));
        }
        LvTaskU_DisposeW(task);
    }
    // The channel from the first case is still there after two failed downloads, as with the
    // synchronous calls.
    EXPECT_EQ(LvRssU_getNumChannelsW(rss), 1);
    // The number is both the expected entry count and the expected result: 1 for success, 0 for a
    // failure that also clears the entry loaded by the first pair.
    for (auto& c : {std::make_pair(s.at("/feed.atom"), 1), std::make_pair(s.at("/c/fail.sh"), 0)}) {
        LvTaskU* task = LvAtomU_DownloadAtomAsyncW(atom, lvtest::U16(c.first));
        ASSERT_NE(task, nullptr);
        ASSERT_TRUE(LvTaskU_RunW(task));
        ASSERT_TRUE(LvTaskU_WaitW(task, 60000));
        EXPECT_EQ(LvTaskU_GetResultBoolW(task), c.second == 1) << c.first;
        EXPECT_EQ(LvAtomU_getNumEntriesW(atom), c.second);
        LvTaskU_DisposeW(task);
    }
    // A null handle gives no task, and a count of -1, which no real feed can have.
    EXPECT_EQ(LvRssU_DownloadRssAsyncW(nullptr, lvtest::U16("http://x/")), nullptr);
    EXPECT_EQ(LvAtomU_getNumEntriesW(nullptr), -1);
    LvAtomU_DisposeW(atom);
    LvRssU_DisposeW(other);
    LvRssU_DisposeW(rss);
}
