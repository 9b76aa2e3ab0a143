// CopyMail of 2,000 messages (1,980 of 10 KB, 20 of 1 MB) from dovecot on
// loopback, beside mpop fetching the same mailbox (kept on the server, all
// of it, delivered to an mbox file) in the same run. Counters: seconds of
// each and "ratio", ours over mpop's time.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "LoopbackPeer.h"
#include "PairedRun.h"
#include "core/XString.h"
#include "email/ClsEmailBundle.h"
#include "mail/ClsDureVoz.h"

namespace {

// Starts a private dovecot on a loopback port over a freshly seeded mailbox, fetches all of it
// once with the library's CopyMail and once with mpop, and reports both times and their ratio. The
// server object owns the process and its temporary directory, so it has to live through both
// fetches. Messages stay on the server, so the second client finds the same mailbox as the first.
constexpr int kSmall = 1980;
constexpr int kLarge = 20;

void writeFile(const std::string& path, const std::string& bytes) {
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

// Whole lines of 74 bytes are added until size is reached, so a message ends at most 73 bytes over
// it. The shared generator carries on from one message to the next.
std::string message(int n, size_t size, paired::Rng& rng) {
    std::string m = "From: a@x.test\r\nTo: b@y.test\r\nSubject: message " + std::to_string(n) + "\r\n\r\n";
    while (m.size() < size) {
        for (int i = 0; i < 72; ++i) m += char('a' + rng.next() % 26);
        m += "\r\n";
    }
    return m;
}

// dovecot with mbx/mbxpass and the seeded maildir, in a PID namespace that
// goes with its shell.
class Dovecot {
public:
    Dovecot() : m_port(loopback::freePort()) {
        char tmpl[] = "/tmp/lvpop3bench.XXXXXX";
        m_dir = mkdtemp(tmpl);
        const std::string md = m_dir + "/mail/mbx/Maildir";
        // mkdtemp makes a directory only its owner can enter; the mail is served as nobody, who
        // needs to pass through it. cur, new and tmp are the three directories a Maildir consists
        // of.
        std::system(("chmod 755 '" + m_dir + "'; mkdir -p '" + md + "/cur' '" + md + "/new' '" + md + "/tmp'").c_str());
        paired::Rng rng;
        // The large messages are i = 50, 150, and so on up to 1950, which is 20 of the 2,000,
        // spread evenly through the mailbox.
        for (int i = 0; i < kSmall + kLarge; ++i) {
            // Every hundredth message is a large one.
            const bool large = i % 100 == 50 && i / 100 < kLarge;
            // The ending ":2," is the Maildir info field with no flags set. The running number in
            // the name keeps the files distinct.
            writeFile(md + "/cur/" + std::to_string(1000000000 + i) + ".M" + std::to_string(i) + ".bench:2,",
                      message(i, large ? 1024 * 1024 : 10 * 1024, rng));
        }
        // Comes after the files are written so that they change owner too. Giving files to another
        // user needs root.
        std::system(("chown -R nobody:nogroup '" + m_dir + "/mail'").c_str());
        writeFile(m_dir + "/passwd", "mbx:{PLAIN}mbxpass::::::\n");
        // All of the server's state lies in the temporary directory, and the port in the instance
        // name sets it apart from other instances. Port 0 turns the pop3s listener off, as the
        // test runs without TLS.
        writeFile(m_dir + "/d.conf",
                  "base_dir = " + m_dir + "/run\nstate_dir = " + m_dir + "/state\nlog_path = " + m_dir +
                      "/d.log\ninstance_name = lvbench-" + std::to_string(m_port) +
                      "\nprotocols = pop3\nlisten = 127.0.0.1\nssl = no\ndisable_plaintext_auth = no\n"
                      "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " +
                      m_dir + "/passwd\n}\nuserdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" + m_dir +
                      "/mail/%u\n}\nmail_location = maildir:~/Maildir\n"
                      "service pop3-login {\n  inet_listener pop3 {\n    port = " +
                      std::to_string(m_port) + "\n  }\n  inet_listener pop3s {\n    port = 0\n  }\n}\n");
        m_pid = fork();
        if (m_pid == 0) {
            // dovecot runs in the background so that the shell stays as the first process of the
            // PID namespace. When that process dies, the kernel kills everything else in the
            // namespace.
            const std::string cmd = "dovecot -F -c '" + m_dir + "/d.conf' & wait";
            execlp("unshare", "unshare", "--fork", "--pid", "--kill-child", "sh", "-c", cmd.c_str(),
                   static_cast<char*>(nullptr));
            // Reached only if unshare can't be started. _exit leaves without running the exit
            // handlers copied from the parent.
            _exit(127);
        }
        // Waits up to 200 * 50 ms = 10 seconds for the port to answer. Running out of tries raises
        // no error here; a server that never came up shows as a failed CopyMail.
        for (int i = 0; i < 200 && !loopback::listening(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Dovecot() {
        // The check matters: after a failed fork m_pid is -1, and kill with -1 signals every
        // process the caller may signal.
        if (m_pid > 0) {
            // This kills unshare, whose --kill-child option then takes the shell and with it the
            // namespace. waitpid reaps the process before its files are removed.
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    int port() const { return m_port; }
    const std::string& dir() const { return m_dir; }

private:
    int m_port;
    std::string m_dir;
    pid_t m_pid = -1;
};

// mpop's seconds for the whole mailbox, kept on the server.
double mpopSeconds(const Dovecot& d) {
    const std::string cmd = "mpop --host=127.0.0.1 --port=" + std::to_string(d.port()) +
                            " --auth=user --user=mbx --passwordeval='echo mbxpass' --tls=off --keep=on"
                            " --only-new=off --uidls-file='" +
                            d.dir() + "/uidls' --delivery=mbox,'" + d.dir() + "/out.mbox' >/dev/null 2>&1";
    // Each run delivers into a new mbox file instead of adding to an old one.
    std::remove((d.dir() + "/out.mbox").c_str());
    const auto a = paired::Clock::now();
    const int rc = std::system(cmd.c_str());
    const auto b = paired::Clock::now();
    // 0 stands for a failed run, which the caller tests for.
    return rc == 0 ? paired::ms(a, b) / 1000.0 : 0;
}

void BM_CopyMail2000(benchmark::State& state) {
    Dovecot server;
    ClsDureVoz* mailman = ClsDureVoz::createNewCls();
    XString t;
    t.appendUtf8("127.0.0.1");
    mailman->put_MailHost(t);
    mailman->put_MailPort(server.port());
    // appendUtf8 adds to what is there, so the reused string has to be cleared before each new
    // value.
    t.clear();
    t.appendUtf8("mbx");
    mailman->put_PopUsername(t);
    t.clear();
    t.appendUtf8("mbxpass");
    mailman->put_PopPassword(t);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto a = paired::Clock::now();
        ClsEmailBundle* b = mailman->CopyMail(nullptr);
        const auto c = paired::Clock::now();
        // The null test comes first, so the count is read only from a bundle that exists. Fewer or
        // more than 2,000 messages is a failure.
        if (!b || b->get_MessageCount() != kSmall + kLarge) state.SkipWithError("CopyMail failed");
        if (b) b->deleteSelf();
        // Ends our session before mpop logs in, since POP3 gives a session exclusive access to the
        // mailbox. It comes after the second clock reading, so it isn't in our time.
        mailman->Pop3EndSession(nullptr);
        // Assigned and not summed, so the counters show the last pass; the registration below asks
        // for just one.
        ours = paired::ms(a, c) / 1000.0;
        theirs = mpopSeconds(server);
        if (theirs == 0) state.SkipWithError("mpop failed");
    }
    state.counters["ours_s"] = ours;
    state.counters["mpop_s"] = theirs;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    mailman->deleteSelf();
}

}  // namespace

BENCHMARK(BM_CopyMail2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
