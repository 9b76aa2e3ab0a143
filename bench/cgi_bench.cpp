// Reading a 1 GiB multipart/form-data body from a file: our CGI reader
// (streaming its files to the discarding destination) against
// python3-multipart's parser on the same bytes in the same run, fed the same
// 64 KiB reads. Both sides report process CPU time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>

#include "PairedRun.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "rest/CgiInput.h"
#include "rest/ClsCgi.h"

namespace {

// Writes one multipart body to a temporary file, then has our reader and a Python child process
// parse it in turn. Each side measures its own CPU time around the parsing alone, so opening the
// file and starting the interpreter do not count. Our time drives the benchmark's clock, while the
// Python time appears in the counters only. The body's length, returned by the writer, becomes the
// Content-Length our reader is given.
constexpr int kFiles = 16;
constexpr size_t kFileBytes = 64u << 20;
// The Python script reads 65536 bytes at a time; the two sizes must stay equal for a fair
// comparison.
constexpr unsigned kReadSize = 64 * 1024;
const char kBoundary[] = "----lvbench7MA4YWxkTrZu0gW";

class FileInput : public CgiInput {
public:
    explicit FileInput(FILE* f) : m_file(f) {}
    // A short count near the end of the file is passed on as it is, and 0 means nothing is left.
    uint32_t read(unsigned char* into, uint32_t max) override {
        return static_cast<uint32_t>(std::fread(into, 1, max, m_file));
    }
    // Nothing to do here, as ours() opened the file and closes it itself.
    void close() override {}

private:
    FILE* m_file;
};

// Form fields and 16 files of 64 MiB of varied bytes, CR LF and dashes among them.
size_t writeBody(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    paired::Rng rng;
    std::string chunk(1 << 20, '\0');
    size_t total = 0;
    auto put = [&](const std::string& s) {
        std::fwrite(s.data(), 1, s.size(), f);
        total += s.size();
    };
    for (int i = 0; i < kFiles; ++i) {
        put(std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"field" + std::to_string(i) +
            "\"\r\n\r\nvalue " + std::to_string(i) + "\r\n");
        put(std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"file" + std::to_string(i) +
            "\"; filename=\"f" + std::to_string(i) + ".bin\"\r\nContent-Type: application/octet-stream\r\n\r\n");
        // The 1 MiB chunk goes into 64 MiB exactly 64 times; a file size that is not a multiple of
        // it would be overshot.
        for (size_t done = 0; done < kFileBytes; done += chunk.size()) {
            for (char& c : chunk) {
                const uint32_t r = rng.next();
                // 8 of 256 low-byte values, one byte in 32, take a character from the 8-character
                // string, so that the parsers keep meeting false starts of a delimiter. With r =
                // 0x305 the low byte 5 is below 8 and index 3 gives a dash.
                c = (r & 0xFF) < 8 ? "\r\n--\r\n-\n"[r >> 8 & 7] : static_cast<char>(r >> 8);
            }
            put(chunk);
        }
        put("\r\n");
    }
    put(std::string("--") + kBoundary + "--\r\n");
    std::fclose(f);
    return total;
}

double cpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ours(const char* path, size_t size, bool& ok) {
    FILE* f = std::fopen(path, "rb");
    ClsCgi* cgi = ClsCgi::createNewCls();
    cgi->put_ReadChunkSize(kReadSize);
    cgi->put_SizeLimitKB(4 * 1024 * 1024);
    cgi->put_StreamToUploadDir(true);
    XString drop;
    drop.setFromUtf8("<null>");
    cgi->put_UploadDir(drop);
    CgiEnvironment env;
    env.requestMethod.append("POST");
    env.contentType.append3("multipart/form-data; boundary=", kBoundary, "");
    env.contentLength.append(static_cast<unsigned>(size));
    FileInput input(f);
    LogNull log;
    const double t0 = cpuMs();
    // Success also needs all 16 files counted, so a body read only in part does not pass as a fast
    // run.
    ok = cgi->consumeRequest(env, input, log) && cgi->get_NumUploadFiles() == kFiles;
    const double t1 = cpuMs();
    cgi->decRefCount();
    std::fclose(f);
    return t1 - t0;
}

double python(const char* path) {
    // The script sits in single quotes for the shell, so it may use only double quotes itself. Its
    // callback adds up lengths and keeps no data.
    const std::string cmd = std::string("/usr/bin/python3 -c '") +
                            "import sys, time, multipart\n"
                            "n = [0]\n"
                            "def data(d, s, e): n[0] += e - s\n"
                            "p = multipart.MultipartParser(sys.argv[2].encode(), {\"on_part_data\": data})\n"
                            "f = open(sys.argv[1], \"rb\")\n"
                            "t0 = time.process_time()\n"
                            "while True:\n"
                            "    b = f.read(65536)\n"
                            "    if not b: break\n"
                            "    p.write(b)\n"
                            "p.finalize()\n"
                            "print((time.process_time() - t0) * 1000)\n' " +
                            path + " " + kBoundary;
    double ms = 0;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        // Without a number from the script the time is 0, and report() then gives a ratio of 0
        // instead of dividing.
        if (std::fscanf(p, "%lf", &ms) != 1) ms = 0;
        pclose(p);
    }
    return ms;
}

void BM_CgiMultipart1GiB(benchmark::State& state) {
    // mkstemp() writes the final name into this array, so it cannot be a pointer to a literal.
    char path[] = "/tmp/lvcgibench.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    const size_t size = writeBody(path);
    double o = 0, p = 0;
    for (auto _ : state) {
        bool ok = false;
        const double ourMs = ours(path, size, ok);
        if (!ok) {
            state.SkipWithError("the body was not read");
            // Leaving by break, not return, still reaches the unlink() below, which removes the 1
            // GiB file.
            break;
        }
        o += ourMs;
        p += python(path);
        state.SetIterationTime(ourMs / 1000.0);
    }
    paired::report(state, o, p, size);
    unlink(path);
    close(fd);
}
// One fixed iteration keeps the library from repeating the 1 GiB pass to fill its minimum time.
BENCHMARK(BM_CgiMultipart1GiB)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
