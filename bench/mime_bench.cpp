// MIME parse and re-write of one 30 MB message of 1,000 parts (quoted-
// printable text and base64 binary, alternating) against python3's email
// package (message_from_bytes with the default policy, then BytesGenerator)
// on the same bytes in the same run. The python side times itself; the
// "ratio" counter is our time over python's (below 1.0 is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/DataBuffer.h"
#include "mime/MimeMessage2.h"
#include "core/LogBase.h"

namespace {

// Builds one large multipart message in memory, then times the library loading it and writing it
// back out. The message is made on first use and shared by both benchmarks, so they work on the
// same bytes. One benchmark reports our time and byte rate through the framework; the other saves
// the message to a temporary file, lets a python3 child time itself on it, and sets our best of
// three beside the child's number.
std::string makeMessage() {
    std::string m =
        "From: bench@example.com\r\nTo: reader@example.org\r\nSubject: thirty megabytes\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"bench-boundary-0123456789\"\r\n\r\n";
    // The fixed seed makes every run build the same bytes.
    uint32_t x = 12345;
    const char* b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int part = 0; part < 1000; ++part) {
        m += "--bench-boundary-0123456789\r\n";
        if (part % 2 == 0) {
            m += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
            // Each line exercises both quoted-printable forms: =C3=A9 is one two-byte UTF-8
            // character, and the "=" at the line end is a soft break, so the text decodes to "fill
            // it up nicely." on one line.
            for (int line = 0; line < 400; ++line)
                m += "Line " + std::to_string(line) + " of part " + std::to_string(part) +
                     " with caf=C3=A9 and some ordinary words to fill it up=\r\n nicely.\r\n";
        } else {
            m += "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                 "Content-Disposition: attachment; filename=\"part" +
                 std::to_string(part) + ".bin\"\r\n\r\n";
            for (int line = 0; line < 420; ++line) {
                // 76 characters are 19 whole base64 groups, so a line decodes to 57 bytes and a
                // part to 420 * 57 = 23,940, with no "=" padding needed.
                for (int i = 0; i < 76; ++i) {
                    // The multiplication wraps at 32 bits. The index comes from bits 16 to 21
                    // because the low bits of such a generator repeat after short periods.
                    x = x * 1103515245u + 12345u;
                    m += b64[(x >> 16) & 63];
                }
                m += "\r\n";
            }
        }
    }
    m += "--bench-boundary-0123456789--\r\n";
    return m;
}

const std::string& message() {
    static const std::string m = makeMessage();
    return m;
}

double oursOnce() {
    const auto t0 = std::chrono::steady_clock::now();
    // Filling the input buffer and creating the message object fall inside the timed span, as does
    // the write to out.
    DataBuffer in;
    in.append(message().data(), static_cast<uint32_t>(message().size()));
    LogNull log;
    MimeMessage2 m;
    m.loadMimeCompleteDb(in, log);
    DataBuffer out;
    m.getMimeTextDb(out, false, log);
    benchmark::DoNotOptimize(out.getSize());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_MimeParseWrite_Lumvek(benchmark::State& state) {
    for (auto _ : state) oursOnce();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * message().size()));
}
BENCHMARK(BM_MimeParseWrite_Lumvek)->Unit(benchmark::kMillisecond);

// python3 reports the best of three of its own parse and flatten; ours is
// timed as the best of three beside it.
void BM_MimeParseWrite_PythonEmail(benchmark::State& state) {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/lvmimebench.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes it
    // before python3 opens the file.
    std::ofstream(path, std::ios::binary) << message();
    // The shell takes the program in single quotes, so the Python text may use only double quotes.
    // The path after the closing quote becomes sys.argv[1].
    const std::string cmd = std::string(
                                "/usr/bin/python3 -c '"
                                "import sys, time, io, email, email.policy, email.generator\n"
                                "data = open(sys.argv[1], \"rb\").read()\n"
                                "best = 1e9\n"
                                "for _ in range(3):\n"
                                "    t = time.perf_counter()\n"
                                "    m = email.message_from_bytes(data, policy=email.policy.default)\n"
                                "    b = io.BytesIO()\n"
                                "    email.generator.BytesGenerator(b, policy=email.policy.default).flatten(m)\n"
                                "    best = min(best, time.perf_counter() - t)\n"
                                "print(best)\n' ") +
                            path;
    for (auto _ : state) {
        // Stays 0 when the child can't be started or prints no number; the ratio below is then
        // reported as 0 instead of dividing by zero.
        double python = 0;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            if (fscanf(p, "%lf", &python) != 1) python = 0;
            pclose(p);
        }
        double ours = 1e9;
        for (int i = 0; i < 3; ++i) ours = std::min(ours, oursOnce());
        // With UseManualTime the row's time is what is passed here, python's best pass. Our time
        // appears only in the counters: 0.5 s against python's 2 s gives a ratio of 0.25.
        state.SetIterationTime(python);
        state.counters["python_s"] = python;
        state.counters["lumvek_s"] = ours;
        state.counters["ratio"] = python > 0 ? ours / python : 0;
    }
    remove(path);
    close(fd);
}
BENCHMARK(BM_MimeParseWrite_PythonEmail)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
