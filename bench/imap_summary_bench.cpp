// One 50 MB message fetched whole from a loopback dovecot (FetchSingleBd,
// on a session opened before the clock starts) beside curl's
// imap://...;UID=1 of the same message in the same iteration; and the
// header summaries (UID, FLAGS, RFC822.SIZE, BODYSTRUCTURE and the header)
// of 10,000 multipart messages as header-only emails (FetchHeaders) beside
// python3 imaplib's UID FETCH of the same items. "ratio" is our time over
// the peer's (below 1: faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../tests/imap/ImapPeers.h"
#include "PairedRun.h"
#include "core/XString.h"
#include "email/ClsEmailBundle.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "util/ClsBinData.h"

namespace {

// 52,428,800 bytes, the least size the fetched message may have in BM_ImapFetch50MB.
constexpr size_t kLargeBytes = 50u << 20;
constexpr int kSummaries = 10000;
// Shared by the untimed FETCH during seeding and the timed one in summaries.py, so dovecot has
// already answered the same request once before imaplib is timed.
constexpr const char* kSummaryItems = "(UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])";

// The messages go straight into the mailboxes' maildirs: the test server's
// quota would refuse them as APPENDs. Large holds one message of 50 MB,
// Many 10,000 messages of a text and a small attachment each.
const imaptest::Dovecot& dovecot() {
    // d must stay declared before seeded, whose initializer uses it. Both mailboxes are filled on
    // the first call, whichever benchmark makes it.
    static imaptest::Dovecot d;
    static bool seeded = [] {
        d.imaplib("M.create('Large')\nM.create('Many')");
        // Trims the line ending of doveadm's output, since the result goes inside a quoted Python
        // string.
        auto path = [](const char* box) {
            std::string p = d.doveadm(std::string("mailbox path -u mbx ") + box);
            while (!p.empty() && (p.back() == '\n' || p.back() == '\r')) p.pop_back();
            return p;
        };
        // Large has lines of 1,000 bytes: 52,428,800 / 1000 + 1 gives 52,429 lines, and with 34
        // header bytes the message is 52,429,034 bytes. Without the + 1 it would fall short of
        // kLargeBytes and fail the size check. In Many, the base64 unit has 12 characters, a
        // multiple of four, so 40 copies still form valid base64. Its messages carry the S flag,
        // so they start as seen.
        toolOutput(
            "/usr/bin/python3 -c \"import os, pwd\n"
            "nobody = pwd.getpwnam('nobody')\n"
            "def put(f, body):\n"
            "    open(f, 'wb').write(body)\n"
            "    os.chown(f, nobody.pw_uid, nobody.pw_gid)\n"
            "line = b'z' * 998 + b'\\r\\n'\n"
            "put('" +
            path("Large") +
            "/cur/1700000000.M1P1.bench:2,', b'From: a@x.test\\r\\nSubject: large\\r\\n\\r\\n' + line * " +
            std::to_string(kLargeBytes / 1000 + 1) +
            ")\n"
            "for i in range(" +
            std::to_string(kSummaries) +
            "):\n"
            "    put('" +
            path("Many") +
            "/cur/1700000000.M%dP1.bench:2,S' % i, (b'From: a@x.test\\r\\nTo: b@y.test\\r\\n"
            "Subject: message %d\\r\\nMIME-Version: 1.0\\r\\n"
            "Content-Type: multipart/mixed; boundary=bb\\r\\n\\r\\n--bb\\r\\n"
            "Content-Type: text/plain; charset=us-ascii\\r\\n\\r\\nThe text.\\r\\n--bb\\r\\n"
            "Content-Type: application/pdf; name=a.pdf\\r\\nContent-Disposition: attachment; "
            "filename=a.pdf\\r\\nContent-Transfer-Encoding: base64\\r\\n\\r\\n' % i) + "
            "b'JVBERi0xLjQK' * 40 + b'\\r\\n--bb--\\r\\n')\n\"");
        // dovecot indexes the mailboxes on their first SELECT, outside the
        // timed runs.
        d.imaplib(
            "M.select('Large', readonly=True)\nM.select('Many', readonly=True)\n"
            "M.uid('FETCH', '1:*', '" +
            std::string(kSummaryItems) + "')");
        return true;
    }();
    (void)seeded;
    return d;
}

// Holds one logged-in session with a mailbox selected, for the life of a benchmark function.
// Callers must test ok before fetching. The destructor releases imap, so a Session must not be
// copied.
struct Session {
    explicit Session(const char* box) : imap(ClsImap::createNewCls()) {
        // The first Session also starts and seeds the server through this call, before any clock
        // runs.
        imap->put_Port(dovecot().port());
        imap->put_PeekMode(true);
        imap->put_ReadTimeout(60);
        XString host, user, password, name;
        host.setFromUtf8("127.0.0.1");
        user.setFromUtf8("mbx");
        password.setFromUtf8("mbxpass");
        name.setFromUtf8(box);
        // Stops at the first step that fails and leaves ok false; the destructor still logs out
        // and releases the object.
        ok = imap->Connect(host, nullptr) && imap->Login(user, password, nullptr) && imap->SelectMailbox(name, nullptr);
    }
    ~Session() {
        imap->Logout(nullptr);
        imap->deleteSelf();
    }
    ClsImap* imap;
    bool ok = false;
};

void BM_ImapFetch50MB(benchmark::State& state) {
    // Opened outside the loop, so our time covers the fetch alone, while curl's covers starting
    // its process, connecting and logging in as well.
    Session s("Large");
    if (!s.ok) {
        state.SkipWithError("could not open Large");
        return;
    }
    static TempDir dir;
    const std::string curl = "curl -s -o '" + dir.file("curl.eml") +
                             "' -u mbx:mbxpass 'imap://127.0.0.1:" + std::to_string(dovecot().port()) + "/Large;UID=1'";
    double oursMs = 0, curlMs = 0;
    for (auto _ : state) {
        // A new buffer for each iteration, so the size read below comes from this fetch only;
        // creating and releasing it is not timed.
        ClsBinData* bd = ClsBinData::createNewCls();
        auto t0 = paired::Clock::now();
        const bool a = s.imap->FetchSingleBd(1, true, *bd, nullptr);
        auto t1 = paired::Clock::now();
        const bool b = std::system(curl.c_str()) == 0;
        auto t2 = paired::Clock::now();
        // The size is read before deleteSelf, after which bd must not be touched.
        const size_t got = bd->m_data.getSize();
        bd->deleteSelf();
        // Both clients must deliver the same number of bytes, and at least kLargeBytes, so a
        // truncated message cannot pass as a fast one. Reading curl's file back happens after t2.
        if (!a || !b || got < kLargeBytes || dir.read("curl.eml").size() != got) {
            state.SkipWithError(!a ? "FetchSingleBd failed" : !b ? "curl failed" : "sizes differ");
            return;
        }
        oursMs += paired::ms(t0, t1);
        curlMs += paired::ms(t1, t2);
    }
    paired::report(state, oursMs, curlMs, kLargeBytes);
}

void BM_ImapSummaries10000(benchmark::State& state) {
    Session s("Many");
    // The UID list is fetched once, untimed, and every iteration passes it to FetchHeaders. A
    // failed session leaves it null, which the next check catches along with a wrong count.
    ClsMessageSet* uids = s.ok ? s.imap->GetAllUids(nullptr) : nullptr;
    if (!uids || uids->get_Count() != kSummaries) {
        state.SkipWithError("could not list Many");
        if (uids) uids->deleteSelf();
        return;
    }
    static TempDir dir;
    // Each message's header arrives as a literal and so as one tuple; the assert turns a short
    // answer into a nonzero exit status.
    dir.write("summaries.py", "import imaplib\nM = imaplib.IMAP4('127.0.0.1', " + std::to_string(dovecot().port()) +
                                  ")\nM.login('mbx', 'mbxpass')\nM.select('Many', readonly=True)\n"
                                  "typ, data = M.uid('FETCH', '1:*', '" +
                                  kSummaryItems + "')\nassert sum(1 for d in data if isinstance(d, tuple)) == " +
                                  std::to_string(kSummaries) + "\nM.logout()\n");
    const std::string imaplib = "/usr/bin/python3 '" + dir.file("summaries.py") + "'";
    double oursMs = 0, imaplibMs = 0;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        // Only this call is in our span, on the open session; imaplib's span also holds Python's
        // start, its login and its SELECT.
        ClsEmailBundle* bundle = s.imap->FetchHeaders(*uids, nullptr);
        auto t1 = paired::Clock::now();
        const bool b = std::system(imaplib.c_str()) == 0;
        auto t2 = paired::Clock::now();
        const bool a = bundle && bundle->get_MessageCount() == kSummaries;
        // Released before the check, so the failure path frees the bundle too.
        if (bundle) bundle->deleteSelf();
        if (!a || !b) {
            state.SkipWithError(!a ? "FetchHeaders failed" : "imaplib failed");
            // Leaves the loop rather than the function, so that uids is still released below.
            break;
        }
        oursMs += paired::ms(t0, t1);
        imaplibMs += paired::ms(t1, t2);
    }
    uids->deleteSelf();
    // Passes zero bytes, since the size of the summaries is not tallied.
    paired::report(state, oursMs, imaplibMs, 0);
}

}  // namespace

// The iteration count is fixed, so the benchmark library does not choose its own; each iteration
// runs a peer process as well.
BENCHMARK(BM_ImapFetch50MB)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImapSummaries10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
