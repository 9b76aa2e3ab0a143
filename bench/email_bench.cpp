// Loading (parse and decode) and saving a 27 MB email of a text body, an
// HTML alternative and 20 base64 attachments of 1 MB each, against GMime
// and python3's email package on the same bytes in the same run. Each side
// runs in a child process of its own, so its peak memory (the child's
// maximum resident set) is its own; the counters are milliseconds, the
// ratios ours over the peer's, and peak memory in MB. A last benchmark
// reads 1,000 attachments by index from the loaded email.
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "PairedRun.h"
#include "core/DataBuffer.h"
#include "email/ClsEmail.h"

namespace {

constexpr int kAttachments = 20;
constexpr size_t kAttachmentBytes = 1 << 20;

// Encodes bytes as base64 in lines of 76 characters, each ended by CRLF, including a shorter last
// one. Empty input gives an empty string.
std::string base64Lines(const std::string& bytes) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t col = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to unsigned char matters: a negative char would be sign-extended and set bits
        // above the 24 in use. A lone byte 0x4D gives v = 0x4D0000, whose top two six-bit groups
        // are 19 and 16, so the output is "TQ==".
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        if (n > 1) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (n > 2) v |= static_cast<unsigned char>(bytes[i + 2]);
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        out += n > 1 ? a[(v >> 6) & 63] : '=';
        out += n > 2 ? a[v & 63] : '=';
        col += 4;
        // A full line is 19 groups of four characters, or 57 input bytes. One attachment of
        // 1,048,576 bytes makes 349,526 groups, which is 18,396 full lines and a last line of 8
        // characters.
        if (col == 76) {
            out += "\r\n";
            col = 0;
        }
    }
    if (col) out += "\r\n";
    return out;
}

// Builds a multipart/mixed message whose first part is the multipart/alternative pair of text and
// HTML, followed by the attachments. The inner boundary is closed before the next outer one opens.
// Base64 has no '-', so attachment data can't be mistaken for a boundary line.
std::string makeMessage() {
    std::string m =
        "From: Bench <bench@example.com>\r\nTo: reader@example.org\r\nSubject: twenty attachments\r\n"
        "Date: Tue, 05 Mar 2024 12:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"outer-b\"\r\n\r\n--outer-b\r\n"
        "Content-Type: multipart/alternative; boundary=\"alt-b\"\r\n\r\n--alt-b\r\n"
        "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (int i = 0; i < 200; ++i) m += "A line of the plain body, caf=C3=A9 " + std::to_string(i) + "\r\n";
    m += "--alt-b\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    for (int i = 0; i < 200; ++i) m += "<p>A line of the HTML body, caf=C3=A9 " + std::to_string(i) + "</p>\r\n";
    m += "--alt-b--\r\n";
    paired::Rng rng;
    for (int a = 0; a < kAttachments; ++a) {
        std::string bytes(kAttachmentBytes, '\0');
        // Keeps the low eight bits of each generated number, so the attachments hold arbitrary
        // binary data, zero bytes included.
        for (char& c : bytes) c = static_cast<char>(rng.next());
        m += "--outer-b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
             "Content-Disposition: attachment; filename=\"file" +
             std::to_string(a) + ".bin\"\r\n\r\n" + base64Lines(bytes);
    }
    m += "--outer-b--\r\n";
    return m;
}

const std::string& message() {
    static const std::string m = makeMessage();
    return m;
}

// Results of one side. Zeros stand for a run that gave no times, and the ratios below test for
// them before dividing.
struct Timing {
    double loadMs = 0, saveMs = 0, peakMb = 0;
};

// Runs work in a child; work writes load and save times into the pipe.
template <class Work>
Timing inChild(Work work) {
    // The pipe carries the two times back, since memory the child writes after fork is not visible
    // to the parent.
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double t[2] = {0, 0};
        work(t);
        if (write(fds[1], t, sizeof t) != static_cast<ssize_t>(sizeof t)) _exit(1);
        // _exit skips the exit handlers and stdio buffers inherited from the parent, which would
        // otherwise run or be flushed a second time.
        _exit(0);
    }
    // The parent has to close its write end, or read would wait forever if the child died without
    // writing.
    close(fds[1]);
    Timing out;
    double t[2] = {0, 0};
    if (read(fds[0], t, sizeof t) == static_cast<ssize_t>(sizeof t)) out.loadMs = t[0], out.saveMs = t[1];
    close(fds[0]);
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, whereas getrusage with RUSAGE_CHILDREN would give
    // the largest of all children so far. Linux counts ru_maxrss in kilobytes, so 102,400 becomes
    // 100 MB.
    wait4(pid, &status, 0, &usage);
    out.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return out;
}

// Load: parse and decode every attachment; save: write the MIME again.
void ours(double* t) {
    const auto t0 = paired::Clock::now();
    DataBuffer in;
    in.append(message().data(), static_cast<uint32_t>(message().size()));
    ClsEmail* e = ClsEmail::createNewCls();
    e->SetFromMimeBytes(in);
    size_t decoded = 0;
    for (int i = 0; i < e->get_NumAttachments(); ++i) {
        DataBuffer data;
        e->GetAttachmentData(i, data);
        decoded += data.getSize();
    }
    benchmark::DoNotOptimize(decoded);
    const auto t1 = paired::Clock::now();
    DataBuffer out;
    e->GetMimeBinary(out);
    benchmark::DoNotOptimize(out.getSize());
    const auto t2 = paired::Clock::now();
    t[0] = paired::ms(t0, t1);
    t[1] = paired::ms(t1, t2);
    e->deleteSelf();
}

void gmime(double* t) {
    // Library setup is done before t0, so it does not count as load time.
    g_mime_init();
    const auto t0 = paired::Clock::now();
    GMimeStream* in = g_mime_stream_mem_new_with_buffer(message().data(), message().size());
    GMimeParser* parser = g_mime_parser_new_with_stream(in);
    GMimeMessage* msg = g_mime_parser_construct_message(parser, nullptr);
    size_t decoded = 0;
    GMimePartIter* iter = g_mime_part_iter_new(GMIME_OBJECT(msg));
    do {
        GMimeObject* cur = g_mime_part_iter_get_current(iter);
        // Only leaf parts have content to decode, so other objects are passed over. Writing the
        // content to a memory stream undoes its transfer encoding. The text and HTML bodies are
        // decoded here too, along with the attachments.
        if (cur && GMIME_IS_PART(cur)) {
            GMimeStream* bytes = g_mime_stream_mem_new();
            g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(cur)), bytes);
            decoded += g_mime_stream_length(bytes);
            g_object_unref(bytes);
        }
    } while (g_mime_part_iter_next(iter));
    g_mime_part_iter_free(iter);
    benchmark::DoNotOptimize(decoded);
    const auto t1 = paired::Clock::now();
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_object_write_to_stream(GMIME_OBJECT(msg), nullptr, out);
    benchmark::DoNotOptimize(g_mime_stream_length(out));
    const auto t2 = paired::Clock::now();
    t[0] = paired::ms(t0, t1);
    t[1] = paired::ms(t1, t2);
    g_object_unref(out);
    g_object_unref(msg);
    g_object_unref(parser);
    g_object_unref(in);
}

// python3 times itself and reports its own peak resident set.
Timing python(const std::string& path) {
    const std::string cmd =
        "/usr/bin/python3 -c '"
        "import sys, time, resource, email, email.policy\n"
        "data = open(sys.argv[1], \"rb\").read()\n"
        "t0 = time.perf_counter()\n"
        "m = email.message_from_bytes(data, policy=email.policy.default)\n"
        "n = sum(len(p.get_payload(decode=True) or b\"\") for p in m.walk() "
        "if not p.is_multipart())\n"
        "t1 = time.perf_counter()\n"
        "out = m.as_bytes()\n"
        "t2 = time.perf_counter()\n"
        "print((t1 - t0) * 1000, (t2 - t1) * 1000, "
        "resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)\n' " +
        path;
    Timing out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        // Fewer than three numbers means that the script failed, so values already stored are
        // reset to zero.
        if (fscanf(p, "%lf %lf %lf", &out.loadMs, &out.saveMs, &out.peakMb) != 3) out = Timing();
        pclose(p);
    }
    return out;
}

void BM_EmailLoadSave(benchmark::State& state) {
    char path[] = "/tmp/lvemailbench.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    // This first call to message() builds the email in the parent. The children inherit it through
    // fork; otherwise each would build it inside its timed load. The stream is closed at the end
    // of the statement, so python reads a complete file.
    std::ofstream(path, std::ios::binary) << message();
    Timing o, g, p;
    for (auto _ : state) {
        // Each round overwrites the results, so the counters show the last of the three
        // iterations, while the benchmark's own time comes from our load and save in every one.
        o = inChild(ours);
        g = inChild(gmime);
        p = python(path);
        state.SetIterationTime((o.loadMs + o.saveMs) / 1000.0);
    }
    state.counters["ours_load_ms"] = o.loadMs;
    state.counters["ours_save_ms"] = o.saveMs;
    state.counters["gmime_load_ms"] = g.loadMs;
    state.counters["gmime_save_ms"] = g.saveMs;
    state.counters["python_load_ms"] = p.loadMs;
    state.counters["python_save_ms"] = p.saveMs;
    // A ratio of 1.5 means that we took 120 ms where the peer took 80. It is 0 when the peer gave
    // no time.
    state.counters["load_ratio_gmime"] = g.loadMs > 0 ? o.loadMs / g.loadMs : 0;
    state.counters["save_ratio_gmime"] = g.saveMs > 0 ? o.saveMs / g.saveMs : 0;
    state.counters["load_ratio_python"] = p.loadMs > 0 ? o.loadMs / p.loadMs : 0;
    state.counters["save_ratio_python"] = p.saveMs > 0 ? o.saveMs / p.saveMs : 0;
    state.counters["ours_peak_mb"] = o.peakMb;
    state.counters["gmime_peak_mb"] = g.peakMb;
    state.counters["python_peak_mb"] = p.peakMb;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message().size()));
    remove(path);
    close(fd);
}
BENCHMARK(BM_EmailLoadSave)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// 1,000 reads of attachments by index, cycling over the 20.
void BM_EmailAttachmentByIndex(benchmark::State& state) {
    DataBuffer in;
    in.append(message().data(), static_cast<uint32_t>(message().size()));
    // The email is loaded once, outside the loop, so only access by index and decoding are timed.
    // Each of the 20 attachments is read 50 times per iteration.
    ClsEmail* e = ClsEmail::createNewCls();
    e->SetFromMimeBytes(in);
    for (auto _ : state) {
        size_t total = 0;
        for (int i = 0; i < 1000; ++i) {
            DataBuffer data;
            e->GetAttachmentData(i % kAttachments, data);
            total += data.getSize();
        }
        benchmark::DoNotOptimize(total);
    }
    e->deleteSelf();
}
BENCHMARK(BM_EmailAttachmentByIndex)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
