// 1 GiB uploads through the REST component beside curl and libcurl in the
// same run, to
// one in-process server on loopback that reads each request by its length
// or its chunks and discards the body: a chunked upload from a file stream
// (curl -T with "Transfer-Encoding: chunked") and a multipart upload of the
// same file (curl -F). The file is sparse, so reading it costs both sides
// the same little.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "PairedRun.h"
#include "core/XString.h"
#include "files/ClsStream.h"
#include "rest/ClsRest.h"

namespace {

// Sets the length of the sparse file and is also the byte count reported per upload; multipart
// framing isn't included in it.
constexpr long long kSize = 1ll << 30;

// Reads requests off one connection and answers each with "ok".
class DiscardConnection {
public:
    // Only borrows the descriptor; the thread that runs serve() closes it afterwards.
    explicit DiscardConnection(int fd) : m_fd(fd) {}
    void serve() {
        // One pass per request, so a client may keep its connection open. The loop ends when the
        // peer closes or a socket call fails.
        for (;;) {
            std::string head;
            if (!readUntil("\r\n\r\n", head)) return;
            // An exact text match, in the same spelling that both curl runs pass as their header.
            const bool chunked = head.find("Transfer-Encoding: chunked") != std::string::npos;
            if (chunked) {
                for (;;) {
                    std::string line;
                    if (!readUntil("\r\n", line)) return;
                    // The size line is hexadecimal and strtoll stops at the carriage return:
                    // "10\r\n" gives 16.
                    const long long n = std::strtoll(line.c_str(), nullptr, 16);
                    // The 2 extra bytes are the line break after the chunk's data, so a chunk of
                    // 16 skips 18. For the final chunk of size 0 they are the empty line that ends
                    // the body, which is why the zero test comes after the skip.
                    if (!skip(n + 2)) return;
                    if (n == 0) break;
                }
            } else {
                const size_t at = head.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", so parsing starts at the first digit. A
                // request without the header is taken to have no body.
                if (at != std::string::npos && !skip(std::strtoll(head.c_str() + at + 16, nullptr, 10))) return;
            }
            const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
            // sizeof counts the terminating zero, which must not be sent. MSG_NOSIGNAL turns a
            // write to a closed connection into an error instead of a SIGPIPE that would end the
            // whole benchmark.
            if (::send(m_fd, answer, sizeof answer - 1, MSG_NOSIGNAL) < 0) return;
        }
    }

private:
    // Receives only once the buffer is used up, so bytes that arrived beyond a header or chunk
    // stay for the next reader. Returns false on a close or an error.
    bool fill() {
        if (m_at < m_len) return true;
        const ssize_t n = ::recv(m_fd, m_buf, sizeof m_buf, 0);
        if (n <= 0) return false;
        m_at = 0;
        m_len = static_cast<size_t>(n);
        return true;
    }
    bool readUntil(const char* end, std::string& out) {
        const size_t endLen = std::strlen(end);
        // Goes byte by byte and stops right after the terminator, which remains at the end of out;
        // body bytes received along with the header stay in the buffer.
        while (out.size() < endLen || out.compare(out.size() - endLen, endLen, end) != 0) {
            if (!fill()) return false;
            out += m_buf[m_at++];
        }
        return true;
    }
    bool skip(long long n) {
        while (n > 0) {
            if (!fill()) return false;
            // Takes at most what is buffered: with 65,536 bytes waiting, a skip of 100,000 takes
            // those first and leaves 34,464 for later reads.
            const size_t take = static_cast<size_t>(std::min<long long>(n, static_cast<long long>(m_len - m_at)));
            m_at += take;
            n -= static_cast<long long>(take);
        }
        return true;
    }
    int m_fd;
    char m_buf[1 << 16];
    // The unread bytes are those from m_at up to m_len; when the two are equal the buffer is
    // empty.
    size_t m_at = 0, m_len = 0;
};

// Accepts on a thread of its own and gives each connection another, so the server runs alongside
// the client being timed.
class DiscardServer {
public:
    DiscardServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing the address leaves the port at 0, which lets the kernel choose a free one;
        // getsockname then tells which. Binding to loopback keeps the server off the network.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        // Started last, when the socket is listening and the port is known.
        m_thread = std::thread([this] {
            for (;;) {
                const int fd = ::accept(m_listen, nullptr, nullptr);
                if (fd < 0 || m_stop) break;
                // Detached threads hold only a copy of the descriptor and touch nothing of the
                // server object, so they may outlive it; each ends when its client disconnects.
                std::thread([fd] {
                    DiscardConnection(fd).serve();
                    ::close(fd);
                }).detach();
            }
        });
    }
    ~DiscardServer() {
        // Set before the shutdown, so that the accept thread finds it true when it wakes up from
        // accept and leaves its loop.
        m_stop = true;
        ::shutdown(m_listen, SHUT_RDWR);
        ::close(m_listen);
        // The thread uses members of this object, so it must have ended before they are destroyed.
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    int m_listen;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

const std::string& bigFile() {
    // The lambda runs on the first call only; later uploads on both sides read the same file.
    static const std::string path = [] {
        std::string p = "/tmp/lv_rest_upload_bench.bin";
        FILE* f = std::fopen(p.c_str(), "wb");
        if (f) {
            // Extends the empty file without writing data, so it takes up almost no disk space and
            // reads back as zeros.
            ftruncate(fileno(f), kSize);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

ClsStream* fileStream() {
    // The caller receives the reference and must release it with decRefCount. A new stream per
    // upload starts again at the beginning of the file.
    ClsStream* s = ClsStream::createNewCls();
    X path(bigFile());
    s->put_SourceFile(path);
    return s;
}

bool oursUpload(int port, bool multipart) {
    ClsRest* rest = ClsRest::createNewCls();
    X host("127.0.0.1"), verb(multipart ? "POST" : "PUT"), path("/up");
    XString out;
    bool ok = rest->Connect(host, port, false, false, nullptr);
    ClsStream* s = fileStream();
    if (multipart) {
        X ct("Content-Type"), form("multipart/form-data"), one("1"), cd("Content-Disposition"),
            disp("form-data; name=\"f\"; filename=\"big.bin\""), pt("application/octet-stream");
        // The order matters: the multipart type is set before the selector names part 1, and the
        // two headers after it describe that part.
        rest->AddHeader(ct, form);
        rest->put_PartSelector(one);
        rest->AddHeader(cd, disp);
        rest->AddHeader(ct, pt);
        rest->SetMultipartBodyStream(*s);
        ok = ok && rest->FullRequestMultipart(verb, path, nullptr, out);
    } else {
        rest->put_StreamNonChunked(false);
        // If connecting failed, ok is already false and no request is sent, but both objects are
        // still released below.
        ok = ok && rest->FullRequestStream(verb, path, *s, nullptr, out);
    }
    s->decRefCount();
    rest->decRefCount();
    // The server's two-byte answer comes only after it has consumed the whole body, so this also
    // confirms that the upload was read to its end.
    return ok && std::string(out.getUtf8()) == "ok";
}

bool curlUpload(int port, bool multipart) {
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/up";
    const std::string args =
        multipart ? "-F 'f=@" + bigFile() + "'" : "-T " + bigFile() + " -H 'Transfer-Encoding: chunked'";
    // The empty Expect header stops curl from announcing the upload and waiting for a "100
    // Continue" that this server doesn't send. The measured time includes starting the shell and
    // the curl process.
    return std::system(("curl -s -o /dev/null -H 'Expect:' " + args + " " + url).c_str()) == 0;
}

size_t readFile(char* buffer, size_t size, size_t count, void* file) {
    // Returns 0 at the end of the file, which tells libcurl that the body is complete.
    return std::fread(buffer, size, count, static_cast<FILE*>(file));
}

// Claims the full amount as handled, since a smaller number would make libcurl fail the transfer.
// Without a callback the answers would be printed to standard output.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

bool libcurlUpload(int port, bool multipart) {
    CURL* c = curl_easy_init();
    if (!c) return false;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/up";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    // Removes the Expect header here too, for the same reason as in curlUpload.
    curl_slist* fields = curl_slist_append(nullptr, "Expect:");
    FILE* f = nullptr;
    curl_mime* mime = nullptr;
    if (multipart) {
        mime = curl_mime_init(c);
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, "f");
        curl_mime_filedata(part, bigFile().c_str());
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    } else {
        f = std::fopen(bigFile().c_str(), "rb");
        // Appending returns the head of the list, which must be kept for the option below and for
        // freeing.
        fields = curl_slist_append(fields, "Transfer-Encoding: chunked");
        curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(c, CURLOPT_READFUNCTION, readFile);
        curl_easy_setopt(c, CURLOPT_READDATA, f);
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, fields);
    const bool ok = curl_easy_perform(c) == CURLE_OK;
    if (f) std::fclose(f);
    // The handle refers to the form and the header list during the transfer, so they are freed
    // only after it; for the chunked case mime is null, which curl_mime_free accepts.
    curl_mime_free(mime);
    curl_slist_free_all(fields);
    curl_easy_cleanup(c);
    return ok;
}

void BM_Upload(benchmark::State& state) {
    const bool multipart = state.range(0) != 0;
    // Started before the loop and shared by all three clients, so its setup isn't part of any
    // measured time.
    DiscardServer server;
    double ours = 0, peer = 0, lib = 0;
    for (auto _ : state) {
        auto t0 = paired::Clock::now();
        if (!oursUpload(server.port(), multipart)) state.SkipWithError("our upload failed");
        // Neighbouring intervals share a reading, and the three clients run one after another, so
        // they don't compete for the server.
        auto t1 = paired::Clock::now();
        if (!curlUpload(server.port(), multipart)) state.SkipWithError("curl failed");
        auto t2 = paired::Clock::now();
        if (!libcurlUpload(server.port(), multipart)) state.SkipWithError("libcurl failed");
        auto t3 = paired::Clock::now();
        ours += paired::ms(t0, t1);
        peer += paired::ms(t1, t2);
        lib += paired::ms(t2, t3);
    }
    // "ratio" is ours over the curl tool, "ratio_libcurl" over libcurl.
    paired::report(state, ours, peer, static_cast<size_t>(kSize));
    state.counters["libcurl_ms"] = lib / static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so their quotient equals that of the means: 1500 ms
    // over 1200 ms gives 1.25.
    state.counters["ratio_libcurl"] = lib > 0 ? ours / lib : 0;
    state.SetLabel(multipart ? "multipart file vs curl -F" : "chunked stream vs curl -T chunked");
}

// Wall-clock time, because the work is spread over server threads and a curl child process that
// this thread's CPU time would miss. Argument 0 runs the chunked upload and 1 the multipart one.
BENCHMARK(BM_Upload)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
