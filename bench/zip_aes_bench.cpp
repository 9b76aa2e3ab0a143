// WinZip AES-256 over one large stored entry beside 7-Zip on the same file in
// the same run: encryption (salt, verifier, AES-CTR, HMAC-SHA1 over the
// ciphertext, code) against `7z a -tzip -mx0 -mem=AES256`, and decryption
// with the code checked against `7z x`. Both sides read the file and write
// their output to disk in the same directory. Each row reports both
// throughputs and their ratio (our time / 7z time). The size is
// LV_BENCH_FILE_MB (default 1024).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "platform/OutputDataBuffer.h"
#include "platform/lvMemoryDataSource.h"
#include "zip/WinZipAes.h"

namespace {

// Encrypts and decrypts one generated file through WinZipAes and through the 7z program, timing
// each side from disk to disk. encryptFile() writes a bare entry without zip headers, in the order
// salt and verifier, ciphertext, code, and decryptFile() relies on exactly that layout. Both work
// in pieces of kChunk bytes, so memory use does not grow with the file. The two benchmarks share
// the file made by bigFile() and sum seconds per side, which report() turns into throughput.
constexpr size_t kChunk = 1 << 20;
// Used by both sides. It stands between single quotes in the 7z command lines because it contains
// a space, so it must not contain a single quote itself.
const char kPassword[] = "bench password";

struct BigFile {
    std::string dir, path;
    uint64_t bytes = 0;
    BigFile() {
        char pattern[] = "/tmp/lvbench.XXXXXX";
        // On failure dir and path stay empty and bytes stays 0; the destructor then removes
        // nothing, and encryptFile() fails when it opens the empty path.
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        path = dir + "/data";
        const char* mb = getenv("LV_BENCH_FILE_MB");
        // Widened before the shift, as 2048 << 20 would no longer fit an int. The default gives
        // 1073741824 bytes, or 1024 chunks.
        bytes = uint64_t(mb ? atoi(mb) : 1024) << 20;
        FILE* f = fopen(path.c_str(), "wb");
        if (!f) return;
        std::string chunk(kChunk, '\0');
        // 131 * i alone repeats every 256 bytes in the low byte; i >> 9 shifts the pattern by one
        // every 512, so byte 0 is 0 and byte 512 is 1.
        for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + (i >> 9));
        for (uint64_t done = 0; done < bytes; done += chunk.size()) fwrite(chunk.data(), 1, chunk.size(), f);
        fclose(f);
    }
    ~BigFile() {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
};

BigFile& bigFile() {
    static BigFile f;
    return f;
}

double seconds(const std::chrono::steady_clock::time_point& t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(benchmark::State& state, double ours, double theirs, uint64_t bytes, uint64_t runs) {
    // The times are sums over all runs, so the bytes are multiplied by runs too: 1024 MiB twice in
    // 4 s is 512 MBps.
    const double mb = double(bytes) * double(runs) / 1048576.0;
    state.counters["lumvek_MBps"] = mb / ours;
    state.counters["7z_MBps"] = mb / theirs;
    state.counters["time_ratio"] = ours / theirs;
}

// The data area of one entry: salt and verifier, the file's bytes
// encrypted, the authentication code.
bool encryptFile(const std::string& in, const std::string& out) {
    LogNull log;
    XString pwd;
    pwd.setFromUtf8(kPassword);
    WinZipAes aes;
    DataBuffer head;
    OutputDataBuffer headOut(&head);
    // Has to come before the first _transformEncode(). What it puts into head goes to the file
    // ahead of any ciphertext.
    if (!aes.wzEncryptInit(pwd, 256, headOut, nullptr, log)) return false;
    FILE* src = fopen(in.c_str(), "rb");
    FILE* dst = fopen(out.c_str(), "wb");
    bool ok = src && dst && fwrite(head.getData2(), 1, head.getSize(), dst) == head.getSize();
    std::vector<unsigned char> buf(kChunk);
    size_t n;
    while (ok && (n = fread(buf.data(), 1, buf.size(), src)) > 0) {
        // Encrypts in place, so the same buffer is written out next.
        aes._transformEncode(buf.data(), unsigned(n), log);
        ok = fwrite(buf.data(), 1, n, dst) == n;
    }
    DataBuffer tail;
    OutputDataBuffer tailOut(&tail);
    // The code covers the whole ciphertext, so it can be produced only after the last chunk, and
    // it is skipped if a write failed.
    ok = ok && aes.wzEncryptFinalize(tailOut, nullptr, log, false) &&
         fwrite(tail.getData2(), 1, tail.getSize(), dst) == tail.getSize();
    if (src) fclose(src);
    if (dst) fclose(dst);
    return ok;
}

bool decryptFile(const std::string& in, const std::string& out) {
    LogNull log;
    XString pwd;
    pwd.setFromUtf8(kPassword);
    FILE* src = fopen(in.c_str(), "rb");
    FILE* dst = fopen(out.c_str(), "wb");
    if (!src || !dst) {
        if (src) fclose(src);
        if (dst) fclose(dst);
        return false;
    }
    // fseeko and ftello take off_t offsets, which suits files past 2 GiB where off_t is 64 bits
    // wide.
    fseeko(src, 0, SEEK_END);
    const int64_t total = ftello(src);
    fseeko(src, 0, SEEK_SET);
    unsigned char head[18], code[10];
    // 28 is the 18 bytes of salt and verifier plus the 10-byte code, the size of an entry whose
    // file is empty.
    bool ok = total >= 28 && fread(head, 1, 18, src) == 18;
    _lvMemoryDataSource headSrc;
    headSrc.initializeMemSource(reinterpret_cast<const char*>(head), 18);
    WinZipAes aes;
    bool bad = false;
    ok = ok && aes.wzDecryptInit(headSrc, pwd, 256, nullptr, log, bad);
    // Ciphertext length: an entry of 1073741852 bytes holds 1073741824. It is negative for a file
    // that is too short, but ok is false by then and the loop does not run.
    int64_t left = total - 28;
    std::vector<unsigned char> buf(kChunk);
    while (ok && left > 0) {
        // Limiting the read to left keeps the trailing code out of the decryption; 1.5 MiB left is
        // read as 1 MiB and then 524288 bytes.
        const size_t want = left < int64_t(buf.size()) ? size_t(left) : buf.size();
        ok = fread(buf.data(), 1, want, src) == want;
        aes._transformDecode(buf.data(), unsigned(want), log);
        ok = ok && fwrite(buf.data(), 1, want, dst) == want;
        left -= int64_t(want);
    }
    // The file position is now just behind the ciphertext, so these ten bytes are the stored code,
    // which wzDecryptFinalize() checks.
    ok = ok && fread(code, 1, 10, src) == 10 && aes.wzDecryptFinalize(code, log, false);
    fclose(src);
    fclose(dst);
    return ok;
}

void BM_WinZipAes256Encrypt(benchmark::State& state) {
    BigFile& f = bigFile();
    const std::string ours = f.dir + "/ours.bin", theirs = f.dir + "/theirs.zip";
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!encryptFile(f.path, ours)) state.SkipWithError("encryption failed");
        tOurs += seconds(t0);
        // 7z a would update an archive that already exists, so the last round's is removed first,
        // before the clock is restarted.
        std::remove(theirs.c_str());
        t0 = std::chrono::steady_clock::now();
        const std::string cmd = "7z a -tzip -mx0 -mem=AES256 -p'" + std::string(kPassword) + "' '" + theirs + "' '" +
                                f.path + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("7z failed");
        tTheirs += seconds(t0);
    }
    report(state, tOurs, tTheirs, f.bytes, state.iterations());
}
BENCHMARK(BM_WinZipAes256Encrypt)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_WinZipAes256Decrypt(benchmark::State& state) {
    BigFile& f = bigFile();
    const std::string ours = f.dir + "/ours.bin", theirs = f.dir + "/theirs.zip";
    // Both inputs are made here, outside the timed loop, so this row does not depend on the
    // encryption row having run.
    if (!encryptFile(f.path, ours)) state.SkipWithError("encryption failed");
    std::remove(theirs.c_str());
    const std::string make =
        "7z a -tzip -mx0 -mem=AES256 -p'" + std::string(kPassword) + "' '" + theirs + "' '" + f.path + "' >/dev/null";
    if (std::system(make.c_str()) != 0) state.SkipWithError("7z failed");
    double tOurs = 0, tTheirs = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (!decryptFile(ours, f.dir + "/ours.out")) state.SkipWithError("decryption failed");
        tOurs += seconds(t0);
        t0 = std::chrono::steady_clock::now();
        // -y answers the overwrite question, which would otherwise come up from the second
        // iteration on, when x already holds the file.
        const std::string cmd =
            "7z x -y -p'" + std::string(kPassword) + "' -o'" + f.dir + "/x' '" + theirs + "' >/dev/null";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("7z failed");
        tTheirs += seconds(t0);
    }
    report(state, tOurs, tTheirs, f.bytes, state.iterations());
}
BENCHMARK(BM_WinZipAes256Decrypt)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
