// SendEmail of a 10 KB email, 1,000 times over one kept connection to an
// aiosmtpd sink on loopback, beside python3's smtplib sending the same
// email built with the email package (email.generator) to the same sink in
// the same run. Counters: messages per second of each and "ratio", ours
// over python's time. Then one 50 MB message (SendMimeBytes) beside
// libcurl's SMTP upload of the same bytes to the same sink, a thread of
// this process: "ours_ms", "peer_ms" and "ratio", ours over libcurl's time.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPeer.h"
#include "PairedRun.h"
#include "ThreadServer.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "mail/ClsDureVoz.h"

namespace {

constexpr int kMessages = 1000;

// The sink: accepts every message and keeps nothing.
class Sink {
public:
    // No size limit: aiosmtpd's default refuses 32 MiB and more.
    Sink() : m_port(loopback::freePort()) {
        const std::string code =
            "import signal\nfrom aiosmtpd.controller import Controller\n"
            "class H:\n    async def handle_DATA(self, server, session, envelope):\n        return '250 OK'\n"
            "c = Controller(H(), hostname='127.0.0.1', port=" +
            std::to_string(m_port) + ", data_size_limit=None)\nc.start()\nsignal.sigwait([signal.SIGTERM])\nc.stop()\n";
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

// A sink in a thread of this process for the large message, so that the
// clients' cost shows and not a python server's:
// each connection in a thread of its own, every command answered 250, DATA
// read to its terminating line.
class ThreadSink {
public:
    ThreadSink() : m_server(serve) {}
    int port() const { return m_server.port(); }

private:
    static void say(int fd, const char* text) {
        if (send(fd, text, std::strlen(text), MSG_NOSIGNAL) < 0) return;
    }
    static void serve(int fd) {
        say(fd, "220 sink\r\n");
        std::string in;
        bool data = false;
        std::vector<char> buf(1 << 20);
        for (ssize_t got; (got = recv(fd, buf.data(), buf.size(), 0)) > 0;) {
            in.append(buf.data(), size_t(got));
            for (;;) {
                if (data) {
                    const size_t end = in.find("\r\n.\r\n");
                    if (end == std::string::npos) {
                        // Keep only what may start the terminating line.
                        if (in.size() > 4) in.erase(0, in.size() - 4);
                        break;
                    }
                    in.erase(0, end + 5);
                    data = false;
                    say(fd, "250 accepted\r\n");
                    continue;
                }
                const size_t eol = in.find("\r\n");
                if (eol == std::string::npos) break;
                const std::string line = in.substr(0, eol);
                in.erase(0, eol + 2);
                if (line.compare(0, 4, "EHLO") == 0) {
                    say(fd, "250-sink\r\n250-8BITMIME\r\n250 SIZE\r\n");
                } else if (line.compare(0, 4, "DATA") == 0) {
                    say(fd, "354 go on\r\n");
                    // The message's first line may follow DATA's CRLF at once.
                    in.insert(0, "\r\n");
                    data = true;
                } else if (line.compare(0, 4, "QUIT") == 0) {
                    say(fd, "221 bye\r\n");
                    return;
                } else {
                    say(fd, "250 OK\r\n");
                }
            }
        }
    }

    ThreadServer m_server;
};

// A 50 MB message of 76-character lines, some starting with a dot.
std::string mime50m() {
    std::string m = "From: ann@x.test\r\nTo: bob@y.test\r\nSubject: large\r\n\r\n";
    paired::Rng rng;
    m.reserve(50u << 20);
    while (m.size() < (50u << 20)) {
        m += rng.next() % 50 == 0 ? '.' : 'x';
        for (int i = 1; i < 76; ++i) m += char('a' + rng.next() % 26);
        m += "\r\n";
    }
    return m;
}

struct Upload {
    const std::string* data;
    size_t at;
};

size_t readUpload(char* out, size_t size, size_t count, void* user) {
    Upload& u = *static_cast<Upload*>(user);
    const size_t n = std::min(size * count, u.data->size() - u.at);
    std::memcpy(out, u.data->data() + u.at, n);
    u.at += n;
    return n;
}

bool libcurlSend(int port, const std::string& mime) {
    CURL* c = curl_easy_init();
    if (!c) return false;
    curl_slist* rcpt = curl_slist_append(nullptr, "<bob@y.test>");
    Upload u{&mime, 0};
    const std::string url = "smtp://127.0.0.1:" + std::to_string(port) + "/client.test";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, "<ann@x.test>");
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &u);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    const bool ok = curl_easy_perform(c) == CURLE_OK && u.at == mime.size();
    curl_slist_free_all(rcpt);
    curl_easy_cleanup(c);
    return ok;
}

void BM_Send50MBBesideLibcurl(benchmark::State& state) {
    ThreadSink sink;
    const std::string mime = mime50m();
    ClsDureVoz* mailman = ClsDureVoz::createNewCls();
    XString t, from, to;
    setText(t, "127.0.0.1");
    mailman->put_SmtpHost(t);
    mailman->put_SmtpPort(sink.port());
    setText(t, "client.test");
    mailman->put_HeloHostname(t);
    setText(from, "ann@x.test");
    setText(to, "bob@y.test");
    DataBuffer bytes;
    bytes.append(mime.data(), static_cast<unsigned>(mime.size()));
    double oursMs = 0, peerMs = 0;
    for (auto _ : state) {
        const auto a = paired::Clock::now();
        const bool ours = mailman->SendMimeBytes(from, to, bytes, nullptr);
        const auto b = paired::Clock::now();
        const bool peer = libcurlSend(sink.port(), mime);
        const auto c = paired::Clock::now();
        if (!ours || !peer) {
            state.SkipWithError(!ours ? "SendMimeBytes failed" : "libcurl failed");
            break;
        }
        oursMs += paired::ms(a, b);
        peerMs += paired::ms(b, c);
    }
    paired::report(state, oursMs, peerMs, mime.size());
    mailman->deleteSelf();
}

}  // namespace

BENCHMARK(BM_Send50MBBesideLibcurl)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendEmail10k)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
