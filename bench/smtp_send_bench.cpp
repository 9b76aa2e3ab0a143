// SendEmail of a 10 KB email, 1,000 times over one kept connection to an
// aiosmtpd sink on loopback, beside python3's smtplib sending the same
// email built with the email package (email.generator) to the same sink in
// the same run. Counters: messages per second of each and "ratio", ours
// over python's time.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "LoopbackPeer.h"
#include "PairedRun.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "mail/ClsDureVoz.h"

namespace {

constexpr int kMessages = 1000;

// The sink: accepts every message and keeps nothing.
class Sink {
public:
    Sink() : m_port(loopback::freePort()) {
        const std::string code =
            "import signal\nfrom aiosmtpd.controller import Controller\n"
            "class H:\n    async def handle_DATA(self, server, session, envelope):\n        return '250 OK'\n"
            "c = Controller(H(), hostname='127.0.0.1', port=" +
            std::to_string(m_port) + ")\nc.start()\nsignal.sigwait([signal.SIGTERM])\nc.stop()\n";
        m_pid = fork();
        if (m_pid == 0) {
            execl("/usr/bin/python3", "python3", "-c", code.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !loopback::listening(m_port); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Sink() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    int port() const { return m_port; }

private:
    int m_port;
    pid_t m_pid = -1;
};

std::string body10k() {
    std::string b;
    paired::Rng rng;
    while (b.size() < 10 * 1024) {
        for (int i = 0; i < 72; ++i) b += char('a' + rng.next() % 26);
        b += "\r\n";
    }
    return b;
}

// Python's messages per second for the same email over one connection.
double pythonRate(int port, const std::string& body) {
    char dir[] = "/tmp/lvsmtpbench.XXXXXX";
    const std::string d = mkdtemp(dir);
    const std::string bodyPath = d + "/body.txt", script = d + "/send.py";
    if (FILE* f = fopen(bodyPath.c_str(), "wb")) {
        fwrite(body.data(), 1, body.size(), f);
        fclose(f);
    }
    const std::string code =
        "import smtplib, time, io, email.policy\nfrom email.message import EmailMessage\n"
        "from email.generator import BytesGenerator\n"
        "body = open('" +
        bodyPath + "', newline='').read().replace('\\r\\n', '\\n')\ns = smtplib.SMTP('127.0.0.1', " +
        std::to_string(port) + ", local_hostname='client.test')\nt = time.perf_counter()\nfor _ in range(" +
        std::to_string(kMessages) +
        "):\n    m = EmailMessage()\n    m['From'] = 'Ann <ann@x.test>'\n    m['To'] = 'bob@y.test'\n"
        "    m['Subject'] = 'bench'\n    m.set_content(body)\n    out = io.BytesIO()\n"
        "    BytesGenerator(out, policy=email.policy.SMTP).flatten(m)\n    s.sendmail('ann@x.test', ['bob@y.test'], out.getvalue())\n"
        "print(" +
        std::to_string(kMessages) + " / (time.perf_counter() - t))\ns.quit()\n";
    if (FILE* f = fopen(script.c_str(), "wb")) {
        fwrite(code.data(), 1, code.size(), f);
        fclose(f);
    }
    double rate = 0;
    if (FILE* p = popen(("/usr/bin/python3 " + script).c_str(), "r")) {
        if (fscanf(p, "%lf", &rate) != 1) rate = 0;
        pclose(p);
    }
    std::system(("rm -rf '" + d + "'").c_str());
    return rate;
}

void setText(XString& x, const char* s) {
    x.clear();
    x.appendUtf8(s);
}

void BM_SendEmail10k(benchmark::State& state) {
    Sink sink;
    const std::string body = body10k();
    ClsDureVoz* mailman = ClsDureVoz::createNewCls();
    ClsEmail* email = ClsEmail::createNewCls();
    XString t, plain;
    setText(t, "127.0.0.1");
    mailman->put_SmtpHost(t);
    mailman->put_SmtpPort(sink.port());
    setText(t, "client.test");
    mailman->put_HeloHostname(t);
    setText(t, "Ann <ann@x.test>");
    email->put_From(t);
    setText(t, "bench");
    email->put_Subject(t);
    setText(t, body.c_str());
    setText(plain, "text/plain");
    email->SetTextBody(t, plain);
    setText(t, "bob@y.test");
    email->AddMultipleTo(t);
    double oursRate = 0, peerRate = 0;
    for (auto _ : state) {
        const auto a = paired::Clock::now();
        for (int i = 0; i < kMessages; ++i)
            if (!mailman->SendEmail(*email, nullptr)) state.SkipWithError("SendEmail failed");
        const auto b = paired::Clock::now();
        oursRate = kMessages / (paired::ms(a, b) / 1000.0);
        peerRate = pythonRate(sink.port(), body);
    }
    state.counters["ours_msgs_per_s"] = oursRate;
    state.counters["python_msgs_per_s"] = peerRate;
    state.counters["ratio"] = oursRate > 0 ? peerRate / oursRate : 0;
    email->deleteSelf();
    mailman->deleteSelf();
}

}  // namespace

BENCHMARK(BM_SendEmail10k)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
