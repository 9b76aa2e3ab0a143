// An asynchronous call of each folder that has them, run on the thread pool
// with the Nth allocation failing for every N up to the call's count. A
// throwing allocation that fails inside the method must not end the
// program from the pool thread: the task ends, and when it failed its
// ResultErrorText says why.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "../support/ToolRunner.h"
#include "../support/Utf16Text.h"
#include "../tls/TlsPeers.h"
#include "AllocationFaults.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvCompressionU.h"
#include "lumvek/C_LvDkimU.h"
#include "lumvek/C_LvFtp2U.h"
#include "lumvek/C_LvHttpU.h"
#include "lumvek/C_LvImapU.h"
#include "lumvek/C_LvJsonObjectU.h"
#include "lumvek/C_LvMhtU.h"
#include "lumvek/C_LvPdfU.h"
#include "lumvek/C_LvPemU.h"
#include "lumvek/C_LvRestU.h"
#include "lumvek/C_LvRssU.h"
#include "lumvek/C_LvSCardU.h"
#include "lumvek/C_LvSFtpU.h"
#include "lumvek/C_LvSocketU.h"
#include "lumvek/C_LvSshU.h"
#include "lumvek/C_LvStreamU.h"
#include "lumvek/C_LvStringTableU.h"
#include "lumvek/C_LvTaskU.h"
#include "lumvek/C_LvTrustedRootsU.h"
#include "lumvek/C_LvZipEntryU.h"
#include "lumvek/C_LvZipU.h"
#include "lumvek/C_LvZorar2U.h"

namespace {

using lvtest::U16;

// A loopback port bound but not listening: a connect to it is refused at
// once, so the clients of servers the suite does not run still go through
// their connect and its failure.
class RefusingPort {
public:
    RefusingPort() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&a), n) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~RefusingPort() {
        if (m_fd >= 0) close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

// What the calls read: a text file, a certificate in PEM, a feed served by
// python's HTTP server on loopback, and a port that refuses.
struct Env {
    TempDir dir;
    std::string pem;
    tlstest::Peer* http = nullptr;
    RefusingPort refusing;

    Env() {
        writeFile(dir.file("plain.txt"), "The quick brown fox jumps over the lazy dog.\n");
        writeFile(dir.file("feed.xml"),
                  "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title><item><title>One</title>"
                  "</item></channel></rss>");
        const ToolResult r = runTool("cd '" + dir.path() +
                                     "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                                     "-keyout k.pem -out c.pem -days 30 -subj /CN=AsyncFaults 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        pem = readFile(dir.file("c.pem"));
        http = new tlstest::Peer("python3 -m http.server --bind 127.0.0.1 --directory '" + dir.path() + "' PORT");
    }
    ~Env() { delete http; }
    std::string url(const char* name) const { return "http://127.0.0.1:" + std::to_string(http->port()) + "/" + name; }

    static void writeFile(const std::string& path, const std::string& text) {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f) << path;
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    static std::string readFile(const std::string& path) {
        std::string text;
        FILE* f = fopen(path.c_str(), "rb");
        if (!f) return text;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
        fclose(f);
        return text;
    }
};

Env& env() {
    static Env* e = new Env();
    return *e;
}

// One packed call: the task, and what frees the task's component (and its
// arguments) once the task is disposed.
struct Packed {
    LvTaskU* task = nullptr;
    std::function<void()> dispose;
};

struct AsyncCase {
    const char* folder;
    // Whether the call succeeds when no allocation fails.
    bool succeeds;
    Packed (*pack)(const Env&);
};

// The case's name in test listings, in place of its bytes.
void PrintTo(const AsyncCase& c, std::ostream* os) { *os << c.folder; }

template <class H>
Packed packed(LvTaskU* task, H* h, void (*disposeFn)(H*)) {
    return {task, [h, disposeFn] { disposeFn(h); }};
}

const AsyncCase kCases[] = {
    {"compress", true,
     [](const Env&) {
         LvCompressionU* c = LvCompressionU_CreateW();
         LvCompressionU_putAlgorithmW(c, U16("deflate"));
         return packed(LvCompressionU_CompressStringAsyncW(c, U16("compress me, compress me, compress me")), c,
                       LvCompressionU_DisposeW);
     }},
    {"crypt", true,
     [](const Env& e) {
         LvZorar2U* c = LvZorar2U_CreateW();
         LvZorar2U_putHashAlgorithmW(c, U16("sha256"));
         return packed(LvZorar2U_HashFileAsyncW(c, U16(e.dir.file("plain.txt"))), c, LvZorar2U_DisposeW);
     }},
    {"feeds", true,
     [](const Env& e) {
         LvRssU* c = LvRssU_CreateW();
         return packed(LvRssU_DownloadRssAsyncW(c, U16(e.url("feed.xml"))), c, LvRssU_DisposeW);
     }},
    {"files", true,
     [](const Env& e) {
         LvStreamU* c = LvStreamU_CreateW();
         LvStreamU_putSourceFileW(c, U16(e.dir.file("plain.txt")));
         return packed(LvStreamU_ReadBytesAsyncW(c), c, LvStreamU_DisposeW);
     }},
    {"ftp", false,
     [](const Env& e) {
         LvFtp2U* c = LvFtp2U_CreateW();
         LvFtp2U_putHostnameW(c, U16("127.0.0.1"));
         LvFtp2U_putPortW(c, e.refusing.port());
         return packed(LvFtp2U_ConnectAsyncW(c), c, LvFtp2U_DisposeW);
     }},
    {"html", true,
     [](const Env&) {
         LvMhtU* c = LvMhtU_CreateW();
         return packed(LvMhtU_HtmlToEMLAsyncW(c, U16("<html><head><title>T</title></head><body><p>Hello</p></body>"
                                                     "</html>")),
                       c, LvMhtU_DisposeW);
     }},
    {"http", true,
     [](const Env& e) {
         LvHttpU* c = LvHttpU_CreateW();
         return packed(LvHttpU_QuickGetStrAsyncW(c, U16(e.url("plain.txt"))), c, LvHttpU_DisposeW);
     }},
    {"imap", false,
     [](const Env& e) {
         LvImapU* c = LvImapU_CreateW();
         LvImapU_putPortW(c, e.refusing.port());
         return packed(LvImapU_ConnectAsyncW(c, U16("127.0.0.1")), c, LvImapU_DisposeW);
     }},
    {"mail", false,
     [](const Env&) {
         // A message without a signature: the check fails on its own.
         LvDkimU* c = LvDkimU_CreateW();
         LvByteData* mime = LvByteData_CreateA();
         LvByteData_appendStr(mime, "From: a@example.org\r\nTo: b@example.org\r\nSubject: s\r\n\r\nbody\r\n");
         LvTaskU* t = LvDkimU_VerifyDkimSignatureAsyncW(c, 0, mime);
         return Packed{t, [c, mime] {
                           LvByteData_DisposeA(mime);
                           LvDkimU_DisposeW(c);
                       }};
     }},
    {"net", true,
     [](const Env& e) {
         LvSocketU* c = LvSocketU_CreateW();
         return packed(LvSocketU_ConnectAsyncW(c, U16("127.0.0.1"), e.http->port(), 0, 5000), c, LvSocketU_DisposeW);
     }},
    {"pdf", false,
     [](const Env& e) {
         // No document is loaded: the signing fails on its own.
         LvPdfU* c = LvPdfU_CreateW();
         LvJsonObjectU* options = LvJsonObjectU_CreateW();
         LvTaskU* t = LvPdfU_SignPdfAsyncW(c, options, U16(e.dir.file("signed.pdf")));
         return Packed{t, [c, options] {
                           LvJsonObjectU_DisposeW(options);
                           LvPdfU_DisposeW(c);
                       }};
     }},
    {"pkcs", true,
     [](const Env& e) {
         LvPemU* c = LvPemU_CreateW();
         return packed(LvPemU_LoadPemAsyncW(c, U16(e.pem), U16("")), c, LvPemU_DisposeW);
     }},
    {"pkcs11", false,
     [](const Env&) {
         // No card context is established: the wait fails on its own.
         LvSCardU* c = LvSCardU_CreateW();
         LvStringTableU* readers = LvStringTableU_CreateW();
         LvJsonObjectU* json = LvJsonObjectU_CreateW();
         LvTaskU* t = LvSCardU_GetStatusChangeAsyncW(c, 10, readers, json);
         return Packed{t, [c, readers, json] {
                           LvJsonObjectU_DisposeW(json);
                           LvStringTableU_DisposeW(readers);
                           LvSCardU_DisposeW(c);
                       }};
     }},
    {"rest", true,
     [](const Env& e) {
         LvRestU* c = LvRestU_CreateW();
         return packed(LvRestU_ConnectAsyncW(c, U16("127.0.0.1"), e.http->port(), 0, 0), c, LvRestU_DisposeW);
     }},
    {"sftp", false,
     [](const Env& e) {
         LvSFtpU* c = LvSFtpU_CreateW();
         return packed(LvSFtpU_ConnectAsyncW(c, U16("127.0.0.1"), e.refusing.port()), c, LvSFtpU_DisposeW);
     }},
    {"ssh", false,
     [](const Env& e) {
         LvSshU* c = LvSshU_CreateW();
         return packed(LvSshU_ConnectAsyncW(c, U16("127.0.0.1"), e.refusing.port()), c, LvSshU_DisposeW);
     }},
    {"x509", true,
     [](const Env& e) {
         LvTrustedRootsU* c = LvTrustedRootsU_CreateW();
         return packed(LvTrustedRootsU_LoadCaCertsPemAsyncW(c, U16(e.dir.file("c.pem"))), c, LvTrustedRootsU_DisposeW);
     }},
    {"zip", true,
     [](const Env& e) {
         LvZipU* c = LvZipU_CreateW();
         LvZipU_NewZipW(c, U16(e.dir.file("unused.zip")));
         LvZipEntryU_DisposeW(LvZipU_AppendStringW(c, U16("a.txt"), U16("zipped text, zipped text")));
         return packed(LvZipU_WriteToMemoryAsyncW(c), c, LvZipU_DisposeW);
     }},
};

struct Outcome {
    bool ran = false;       // Run queued the task
    bool finished = false;  // and it ended within the wait
    bool success = false;
    std::string reason;  // ResultErrorText
    std::string status;
    long allocations = 0;
};

// Runs the case's call on the pool with the Nth allocation of the pool's
// threads failing (none for 0); the packing, the queueing and the reading of
// the outcome on this thread are not armed.
Outcome runAsync(const AsyncCase& c, long failAt) {
    Outcome o;
    Packed p = c.pack(env());
    if (!p.task) {
        ADD_FAILURE() << c.folder << ": no task";
        p.dispose();
        return o;
    }
    {
        Armed armed(failAt);
        armed.otherThreadsOnly();
        o.ran = LvTaskU_RunW(p.task);
        if (o.ran) o.finished = LvTaskU_WaitW(p.task, 60000);
        o.allocations = armed.count();
    }
    o.success = LvTaskU_getTaskSuccessW(p.task);
    o.reason = lvtest::utf8(LvTaskU_resultErrorTextW(p.task));
    o.status = lvtest::utf8(LvTaskU_statusW(p.task));
    LvTaskU_DisposeW(p.task);
    p.dispose();
    return o;
}

class FailedAllocationAsync : public ::testing::TestWithParam<AsyncCase> {};

TEST_P(FailedAllocationAsync, TaskFailsWithAReason) {
    const AsyncCase& c = GetParam();
    const Outcome whole = runAsync(c, 0);
    ASSERT_TRUE(whole.ran && whole.finished);
    ASSERT_EQ(whole.success, c.succeeds) << whole.reason;
    ASSERT_GT(whole.allocations, 0);
    long failedTasks = 0, escapes = 0;
    const char* only = getenv("LV_FAULTS_ONLY");
    for (long n = only ? atol(only) : 1; n <= (only ? atol(only) : whole.allocations); ++n) {
        const Outcome o = runAsync(c, n);
        if (getenv("LV_FAULTS_EACH") && leaksFound()) fprintf(stderr, "LEAK at allocation %ld\n", n);
        if (!o.ran) continue;
        ASSERT_TRUE(o.finished) << c.folder << ": allocation " << n;
        if (o.success) continue;
        ++failedTasks;
        EXPECT_NE(o.reason, "") << c.folder << ": allocation " << n << ", task " << o.status;
        // What the library logs for an exception that left the method.
        if (o.reason.find("ended on an internal error") != std::string::npos) ++escapes;
    }
    RecordProperty("allocations", static_cast<int>(whole.allocations));
    RecordProperty("escapes", static_cast<int>(escapes));
    EXPECT_GT(failedTasks, 0);
    EXPECT_FALSE(leaksFound());
}

INSTANTIATE_TEST_SUITE_P(Folders, FailedAllocationAsync, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AsyncCase>& info) {
                             return std::string(info.param.folder);
                         });

}  // namespace
