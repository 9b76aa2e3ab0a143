// Copying and hashing a 100 MB file through a file byte source and a byte
// sink, beside cp and sha256sum run on the same file in the same process.
// Each library row carries the ratio of its time to the tool's
// ("x_tool" below 1 means faster than the tool).
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/DataBuffer.h"
#include "crypto/Sha2.h"
#include "core/LogBase.h"
#include "platform/OutputFile.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvIoParams.h"

namespace {

constexpr size_t kFileSize = 100u * 1000 * 1000;

// The scratch directory and its 100 MB input, made once per run.
struct Scratch {
    std::string dir;
    std::string input;
    std::string output;

    Scratch() {
        char pattern[] = "/tmp/lvstreambench.XXXXXX";
        dir = mkdtemp(pattern) ? pattern : "/tmp";
        input = dir + "/input.bin";
        output = dir + "/output.bin";
        FILE* f = fopen(input.c_str(), "wb");
        std::string block(1 << 20, '\0');
        uint32_t x = 2463534242u;
        for (size_t written = 0; f && written < kFileSize; written += block.size()) {
            for (char& c : block) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x);
            }
            fwrite(block.data(), 1, std::min(block.size(), kFileSize - written), f);
        }
        if (f) fclose(f);
    }
    ~Scratch() {
        unlink(input.c_str());
        unlink(output.c_str());
        rmdir(dir.c_str());
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

// Seconds of the fastest of three runs of a shell command.
double toolSeconds(const std::string& command) {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) return 0;
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// A sink that hashes what it is given.
class Sha256Sink : public _lvOutput {
public:
    Sha256Sink() : m_sha(_lvSha2::createSha256()) {}
    ~Sha256Sink() override { delete m_sha; }
    bool _writeBytes(const char* data, unsigned n, _lvIoParams&, LogBase&) override {
        m_sha->AddData(data, n);
        return true;
    }
    void digest(unsigned char* out) { m_sha->FinalDigest(out); }

private:
    _lvSha2* m_sha;
};

template <class Body>
void runAgainstTool(benchmark::State& state, const std::string& toolCommand, Body body) {
    Scratch& s = scratch();
    const double tool = toolSeconds(toolCommand);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!body(s)) state.SkipWithError("the library run failed");
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(secs);
        total += secs;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
    state.counters["tool_ms"] = tool * 1000;
    if (tool > 0 && state.iterations()) state.counters["x_tool"] = total / state.iterations() / tool;
}

void BM_CopyFile_SourceToSink(benchmark::State& state) {
    Scratch& s = scratch();
    runAgainstTool(state, "cp '" + s.input + "' '" + s.output + "'", [](Scratch& sc) {
        LogNull log;
        _lvFileDataSource src;
        if (!src.openDataSourceFileUtf8(sc.input.c_str(), log)) return false;
        OutputFile* out = OutputFile::createFileUtf8(sc.output.c_str(), log);
        if (!out) return false;
        int64_t copied = 0;
        const bool ok = src.copyToOutputPM(*out, copied, nullptr, log);
        delete out;
        return ok && copied == static_cast<int64_t>(kFileSize);
    });
}

void BM_HashFile_Sha256(benchmark::State& state) {
    Scratch& s = scratch();
    runAgainstTool(state, "sha256sum '" + s.input + "' > /dev/null", [](Scratch& sc) {
        LogNull log;
        _lvFileDataSource src;
        if (!src.openDataSourceFileUtf8(sc.input.c_str(), log)) return false;
        Sha256Sink sink;
        int64_t copied = 0;
        if (!src.copyToOutputPM(sink, copied, nullptr, log)) return false;
        unsigned char digest[32];
        sink.digest(digest);
        benchmark::DoNotOptimize(digest);
        return copied == static_cast<int64_t>(kFileSize);
    });
}

BENCHMARK(BM_CopyFile_SourceToSink)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_HashFile_Sha256)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
