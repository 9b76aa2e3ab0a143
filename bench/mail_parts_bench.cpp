// Messages of many small parts (10,000 and 100,000, half of them base64
// attachments) against python3's email package on the same bytes: the
// load alone, and the load with every attachment read by index. Each side
// runs in a process of its own, so its peak resident set is its own; the
// counters are milliseconds and MB, and the ratios ours over python's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "ChildPeak.h"
#include "core/DataBuffer.h"
#include "email/ClsEmail.h"

namespace {

// Compares how ClsEmail and Python parse one large multipart message. The text is built once per
// size and also written to a temporary file, because our side parses the bytes from memory while
// Python opens a path. run picks the message by part count and hands both sides to
// paired::runChildPair as callbacks; with walk set, each side also decodes every attachment.
std::string makeMessage(int parts) {
    std::string m =
        "From: a@example.com\r\nTo: b@example.org\r\nSubject: many parts\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    // Even parts are text and odd ones attachments, so 10000 parts hold 5000 attachments; each
    // body, 12 base64 characters with one pad, is 8 bytes.
    for (int i = 0; i < parts; ++i) {
        if (i % 2 == 0)
            m += "--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nLine of part " + std::to_string(i) + "\r\n";
        else
            m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"f" +
                 std::to_string(i) + ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAECAwQFBgc=\r\n";
    }
    return m + "--b--\r\n";
}

struct Message {
    std::string bytes, path;
    explicit Message(int parts) : bytes(makeMessage(parts)) {
        char tmpl[] = "/tmp/lv_mail_parts_XXXXXX";
        // mkstemp creates the file to reserve a unique name. The stream below reopens it by path
        // and, being a temporary, is flushed and closed at the end of its statement, before Python
        // reads the file.
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        path = tmpl;
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The object owns its file, so pass it by reference: a destroyed copy would remove the file
    // that the original still names.
    ~Message() { std::remove(path.c_str()); }
};

const Message& message(int parts) {
    static const Message small(10000), large(100000);
    // Any count but 10000 yields the large message, so a new Arg needs its own entry here.
    return parts == 10000 ? small : large;
}

bool ours(const std::string& bytes, bool walk) {
    DataBuffer in;
    in.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ClsEmail* e = ClsEmail::createNewCls();
    bool ok = e->SetFromMimeBytes(in);
    if (walk) {
        size_t total = 0;
        for (int i = 0; ok && i < e->get_NumAttachments(); ++i) {
            DataBuffer data;
            ok = e->GetAttachmentData(i, data);
            total += data.getSize();
        }
        // A walk that reports success but yields no bytes counts as a failure.
        ok = ok && total > 0;
    }
    e->deleteSelf();
    return ok;
}

// python3 times itself and reports its own peak resident set.
paired::ChildRun python(const std::string& path, bool walk) {
    // The shell takes the script in single quotes, so it must contain none itself. The clock
    // starts after the imports and the file read; ru_maxrss is in kB on Linux, hence the division.
    const std::string cmd = std::string(
                                "/usr/bin/python3 -c '"
                                "import sys, time, resource, email, email.policy\n"
                                "data = open(sys.argv[1], \"rb\").read()\n"
                                "t = time.perf_counter()\n"
                                "m = email.message_from_bytes(data, policy=email.policy.default)\n") +
                            (walk ? "n = sum(len(p.get_payload(decode=True)) for p in m.iter_attachments())\n" : "") +
                            "print((time.perf_counter() - t) * 1000, "
                            "resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)\n' " +
                            path;
    paired::ChildRun out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        out.ok = fscanf(p, "%lf %lf", &out.ms, &out.peakMb) == 2;
        // pclose stands first so that the child is reaped even when the two numbers could not be
        // read.
        out.ok = pclose(p) == 0 && out.ok;
    }
    return out;
}

void run(benchmark::State& state, bool walk) {
    const Message& m = message(static_cast<int>(state.range(0)));
    paired::runChildPair(
        state, "python", [&] { return paired::inChild([&] { return ours(m.bytes, walk); }); },
        [&] { return python(m.path, walk); });
}

void BM_ManyPartsLoad(benchmark::State& state) { run(state, false); }
void BM_ManyPartsEveryAttachment(benchmark::State& state) { run(state, true); }

BENCHMARK(BM_ManyPartsLoad)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyPartsEveryAttachment)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
