// FetchBundle of 2,000 messages of 10 KB from a loopback dovecot (connect,
// LOGIN, SELECT, all UIDs, the bundle) and, in the same iteration against
// the same server, mbsync (isync) copying the mailbox into a fresh maildir
// and python3 imaplib's UID FETCH 1:* (BODY.PEEK[]). "ratio" is our time
// over mbsync's, "ratio_imaplib" over imaplib's (below 1: faster).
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

namespace {

// The seeding script, the bundle check, the assert in fetch.py and the reported byte count all
// take this number, so changing it here keeps them in step.
constexpr int kMessages = 2000;

// The messages go straight into the mailbox's maildir: the test server's
// quota would refuse 20 MB of APPENDs.
const imaptest::Dovecot& dovecot() {
    // Statics initialize in order, once, on the first call: the server starts before the lambda
    // seeds it, and later calls return the same running server. The lambda needs no capture
    // because d has static storage.
    static imaptest::Dovecot d;
    static bool seeded = [] {
        d.imaplib("M.create('Bench')");
        // The path is spliced into a quoted Python string below, and a line break left at its end
        // would cut that string in two.
        std::string path = d.doveadm("mailbox path -u mbx Bench");
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        // Each body is 44 header bytes plus 130 lines of 78 bytes, 10,184 in all. The index in the
        // file name keeps the names unique, and the empty part after ":2," means no flags are set.
        // Giving the files to nobody needs root rights.
        toolOutput(
            "/usr/bin/python3 -c \"import os, pwd\n"
            "body = (b'From: a@x.test\\r\\nTo: b@y.test\\r\\nSubject: s\\r\\n\\r\\n' + "
            "(b'y' * 76 + b'\\r\\n') * 130)\n"
            "nobody = pwd.getpwnam('nobody')\n"
            "for i in range(" +
            std::to_string(kMessages) +
            "):\n"
            "    f = '" +
            path +
            "/cur/1700000000.M%dP1.bench:2,' % i\n"
            "    open(f, 'wb').write(body)\n"
            "    os.chown(f, nobody.pw_uid, nobody.pw_gid)\n\"");
        return true;
    }();
    (void)seeded;
    return d;
}

// One whole session per call, so connecting and logging in count in our time as they do for both
// peers, which start afresh in each iteration.
bool ours(int port) {
    ClsImap* imap = ClsImap::createNewCls();
    imap->put_Port(port);
    // In IMAP a plain BODY[] fetch sets the Seen flag, which would change the mailbox between
    // runs; fetch.py asks for BODY.PEEK[] on a read-only SELECT.
    imap->put_PeekMode(true);
    XString host, user, password, box;
    host.setFromUtf8("127.0.0.1");
    user.setFromUtf8("mbx");
    password.setFromUtf8("mbxpass");
    box.setFromUtf8("Bench");
    bool ok = imap->Connect(host, nullptr) && imap->Login(user, password, nullptr) && imap->SelectMailbox(box, nullptr);
    // A failed step leaves a null pointer that skips the steps after it, and a bundle with fewer
    // than kMessages emails counts as a failure too.
    ClsMessageSet* uids = ok ? imap->GetAllUids(nullptr) : nullptr;
    ClsEmailBundle* bundle = uids ? imap->FetchBundle(*uids, nullptr) : nullptr;
    ok = bundle && bundle->get_MessageCount() == kMessages;
    if (bundle) bundle->deleteSelf();
    if (uids) uids->deleteSelf();
    imap->Logout(nullptr);
    imap->deleteSelf();
    return ok;
}

void BM_ImapFetchBundle2000(benchmark::State& state) {
    // Taken before the loop, so starting and seeding the server stays outside the timed spans.
    const int port = dovecot().port();
    static TempDir dir;
    // Pull copies only from the server to the local side, and Create Near lets mbsync make the
    // missing local mailbox. SyncState * keeps the sync state inside that mailbox, so deleting md
    // also forgets what was copied.
    dir.write("mbsyncrc", "IMAPAccount a\nHost 127.0.0.1\nPort " + std::to_string(port) +
                              "\nUser mbx\nPass mbxpass\nSSLType None\nAuthMechs LOGIN\n\n"
                              "IMAPStore remote\nAccount a\n\n"
                              "MaildirStore local\nPath " +
                              dir.path() + "/md/\nInbox " + dir.path() +
                              "/md/INBOX\n\n"
                              "Channel c\nFar :remote:Bench\nNear :local:Bench\nSync Pull\nCreate Near\n"
                              "SyncState *\n");
    // Without the removal, the second iteration would find all messages already synced and copy
    // nothing. The removal and the mkdir run inside mbsync's timed span.
    const std::string mbsync = "rm -rf '" + dir.path() + "/md' && mkdir -p '" + dir.path() + "/md' && mbsync -q -c '" +
                               dir.file("mbsyncrc") + "' c >'" + dir.file("mbsync.log") + "' 2>&1";
    // imaplib returns a tuple for each message literal and a separate closing bracket, so 2,000
    // messages give 4,000 entries, of which the tuples are counted. A failed assert exits nonzero,
    // which std::system reports.
    dir.write("fetch.py", "import imaplib\nM = imaplib.IMAP4('127.0.0.1', " + std::to_string(port) +
                              ")\nM.login('mbx', 'mbxpass')\nM.select('Bench', readonly=True)\n"
                              "typ, data = M.uid('FETCH', '1:*', '(BODY.PEEK[])')\n"
                              "assert sum(1 for d in data if isinstance(d, tuple)) == " +
                              std::to_string(kMessages) + "\nM.logout()\n");
    const std::string imaplib = "/usr/bin/python3 '" + dir.file("fetch.py") + "'";
    double oursMs = 0, mbsyncMs = 0, imaplibMs = 0;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        const bool a = ours(port);
        auto t1 = paired::Clock::now();
        const bool b = std::system(mbsync.c_str()) == 0;
        auto t2 = paired::Clock::now();
        const bool c = std::system(imaplib.c_str()) == 0;
        auto t3 = paired::Clock::now();
        // Checked after the last clock reading, so error handling adds to no span. A failed
        // iteration ends the run before its times are added.
        if (!a || !b || !c) {
            if (!b) std::fprintf(stderr, "%s\n", dir.read("mbsync.log").c_str());
            state.SkipWithError(!a ? "FetchBundle failed" : !b ? "mbsync failed" : "imaplib failed");
            return;
        }
        oursMs += paired::ms(t0, t1);
        mbsyncMs += paired::ms(t1, t2);
        imaplibMs += paired::ms(t2, t3);
    }
    paired::report(state, oursMs, mbsyncMs, size_t(kMessages) * 10240);
    // The sums become means per iteration here; the ratio needs no division, as both its sums
    // cover the same iterations.
    const double n = double(state.iterations());
    state.counters["imaplib_ms"] = imaplibMs / n;
    state.counters["ratio_imaplib"] = imaplibMs > 0 ? oursMs / imaplibMs : 0;
}

}  // namespace

BENCHMARK(BM_ImapFetchBundle2000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
