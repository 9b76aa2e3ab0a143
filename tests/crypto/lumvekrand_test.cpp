/*
 * Exercises the process-wide random generator through its static calls, so the tests share one
 * state and a draw in one test moves the stream for the next. Statistics, repeated draws and
 * threads check the bytes themselves, while the argument, range and encoding tests check what a
 * caller gets around them. Cleanup ends the generator for the rest of the process, so that test
 * runs in a forked child, which reports through its exit status. Forks also serve to check that a
 * child goes its own way after inheriting the parent's state.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <memory>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/LumvekRand.h"
#include "crypto/prng.h"
#include "core/LogBase.h"
#include "platform/lvLogger.h"

namespace {

// Returns the bytes as hex text so that draws can be compared and kept in sets. A failed draw is
// recorded by EXPECT_TRUE and the caller goes on.
std::string draw(unsigned n) {
    std::vector<unsigned char> b(n);
    EXPECT_TRUE(LumvekRand::randomBytes(n, b.data()));
    return lvtest::toHex(b.data(), b.size());
}

TEST(LumvekRand, Arguments) {
    unsigned char b[4];
    EXPECT_TRUE(LumvekRand::randomBytes(0, b));
    EXPECT_FALSE(LumvekRand::randomBytes(5, static_cast<unsigned char*>(nullptr)));
    DataBuffer db;
    db.appendStr("ab");
    // A request for zero bytes succeeds and leaves the two bytes in place; the 37 drawn below are
    // appended after them, which gives 39.
    EXPECT_TRUE(LumvekRand::randomBytes(0, db));
    EXPECT_EQ(db.getSize(), 2u);
    LogNull log;
    EXPECT_TRUE(LumvekRand::randomBytes2(37, db, log));
    EXPECT_EQ(db.getSize(), 39u);
    EXPECT_EQ(std::memcmp(db.getData2(), "ab", 2), 0);
}

// Every byte value appears about as often as the others (a broken generator,
// such as one stuck at zero or repeating a short cycle, fails by far).
TEST(LumvekRand, OutputLooksUniformAndNeverRepeats) {
    // 2^18 bytes over 256 values give an expected count of 1024 for each value.
    std::vector<unsigned char> b(1 << 18);
    ASSERT_TRUE(LumvekRand::randomBytes(unsigned(b.size()), b.data()));
    unsigned counts[256] = {};
    for (unsigned char c : b) ++counts[c];
    double chi = 0, expected = double(b.size()) / 256;
    for (unsigned c : counts) chi += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi, 400.0);  // 255 degrees of freedom: far above the 99.99th percentile
    std::set<std::string> seen;
    // Among 2000 random values of 128 bits a chance repeat is out of the question, so a repeat
    // means the stream came round again.
    for (int i = 0; i < 2000; ++i) EXPECT_TRUE(seen.insert(draw(16)).second);
}

TEST(LumvekRand, ThreadsGetDistinctBytes) {
    std::vector<std::vector<std::string>> results(8);
    std::vector<std::thread> threads;
    // Each thread writes to its own element, and the outer vector has its full size before the
    // first thread starts, so no lock is needed here.
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&results, t] {
            for (int i = 0; i < 500; ++i) results[t].push_back(draw(16));
        });
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    for (auto& r : results)
        for (auto& s : r) EXPECT_TRUE(all.insert(s).second);
}

// The output is no shift register: R250's words obey x[n] = x[n-147] ^
// x[n-250] exactly, random words do so with probability 2^-32.
TEST(LumvekRand, NoLinearRelationAtLags147And250) {
    std::vector<uint32_t> words(200000);
    // Each call fills 1000 words of 4 bytes, so 200 calls fill the whole vector.
    for (size_t i = 0; i < words.size(); i += 1000)
        ASSERT_TRUE(LumvekRand::randomBytes(4000, reinterpret_cast<unsigned char*>(&words[i])));
    // A second sample is drawn one word at a time, so that the single-word call is held to the
    // same rule as the bulk call.
    std::vector<uint32_t> single(5000);
    for (uint32_t& w : single) w = LumvekRand::randomUnsignedLong();
    for (const auto* v : {&words, &single}) {
        size_t hits = 0;
        // Starts at 250, the first index with a word 250 places back. Random words would give
        // about 200000 / 2^32 hits, far below one, so a single chance hit is allowed and a second
        // is not.
        for (size_t n = 250; n < v->size(); ++n) hits += (*v)[n] == ((*v)[n - 147] ^ (*v)[n - 250]);
        EXPECT_LE(hits, 1u);
    }
}

TEST(LumvekRand, RandomInt) {
    EXPECT_EQ(LumvekRand::randomInt(5, 5), 5);
    // Covers bounds given in reverse order, negative bounds, the full int range and a range that
    // touches INT_MAX, where a width computed in int would overflow.
    const struct {
        int low, high;
    } ranges[] = {{0, 9}, {-5, 5}, {7, 3}, {INT_MIN, INT_MAX}, {INT_MAX - 1, INT_MAX}, {-1, 0}};
    for (const auto& r : ranges) {
        const int lo = r.low < r.high ? r.low : r.high, hi = r.low < r.high ? r.high : r.low;
        std::set<int> seen;
        for (int i = 0; i < 2000; ++i) {
            const int v = LumvekRand::randomInt(r.low, r.high);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
            seen.insert(v);
        }
        // Both ends are inclusive, so a small range must yield every value: {-5, 5} has 5 - (-5) +
        // 1 = 11. With 2000 draws the chance of missing one is negligible. The width is taken in
        // int64_t because INT_MAX - INT_MIN does not fit an int.
        if (int64_t(hi) - lo < 20) {
            EXPECT_EQ(seen.size(), size_t(int64_t(hi) - lo + 1)) << r.low << " " << r.high;
        }
    }
}

TEST(LumvekRand, RandomEncoded) {
    StringBuffer text;
    text.append("id-");
    // The text is appended: 16 bytes make 32 hex digits after the 3 characters of "id-".
    ASSERT_TRUE(LumvekRand::randomEncoded(16, "hex", text));
    EXPECT_EQ(text.getSize(), 3u + 32u);
    EXPECT_EQ(std::string(text.getString()).substr(0, 3), "id-");
    text.clear();
    ASSERT_TRUE(LumvekRand::randomEncoded(100, "base64", text));
    // Base64 turns 100 bytes into 34 groups of 4 characters, 136 in all, which leaves no room for
    // line breaks.
    EXPECT_EQ(text.getSize(), 136u);
    StringBuffer other;
    ASSERT_TRUE(LumvekRand::randomEncoded(100, "base64", other));
    EXPECT_STRNE(text.getString(), other.getString());
    EXPECT_FALSE(LumvekRand::randomEncoded(8, "no-such-encoding", text));
}

TEST(LumvekRand, NonZeroBytes) {
    DataBuffer db;
    // This zero shows that the output is appended; the scan below starts at index 1 to leave it
    // out.
    db.appendChar(0);
    LogNull log;
    ASSERT_TRUE(LumvekRand::randomNonZeroBytes2(20000, db, log));
    ASSERT_EQ(db.getSize(), 20001u);
    std::set<unsigned char> seen;
    for (uint32_t i = 1; i < db.getSize(); ++i) seen.insert(db.getData2()[i]);
    EXPECT_EQ(seen.count(0), 0u);
    // All values from 1 to 255 must turn up. At about 78 expected occurrences each, a missing one
    // points to a bias rather than to chance.
    EXPECT_EQ(seen.size(), 255u);
    EXPECT_TRUE(LumvekRand::randomNonZeroBytes2(0, db, log));
    EXPECT_EQ(db.getSize(), 20001u);
}

TEST(LumvekRand, UniqueCounterAcrossThreads) {
    // Zero is what the counter returns after cleanup, so a live counter must not start there. The
    // next value is first + 1 only because no other thread is drawing at this point.
    const uint32_t first = LumvekRand::getUniqueCounter32();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(LumvekRand::getUniqueCounter32(), first + 1);
    std::vector<std::vector<uint32_t>> got(8);
    std::vector<std::thread> threads;
    for (auto& g : got)
        threads.emplace_back([&g] {
            for (int i = 0; i < 1000; ++i) g.push_back(LumvekRand::getUniqueCounter32());
        });
    for (auto& t : threads) t.join();
    std::set<uint32_t> all;
    for (auto& g : got) all.insert(g.begin(), g.end());
    // 8 threads of 1000 draws: a lost update would hand out the same number twice and leave fewer
    // than 8000.
    EXPECT_EQ(all.size(), 8000u);
}

TEST(LumvekRand, EntropyExportImportAndReseed) {
    LogNull log;
    StringBuffer a, b, c;
    // Exporting does not move the generator on, so two exports in a row are equal, while drawing a
    // single byte is enough to change the next one.
    ASSERT_TRUE(LumvekRand::prngExportEntropy(a, log));
    ASSERT_TRUE(LumvekRand::prngExportEntropy(b, log));
    EXPECT_EQ(a.getSize(), 44u);
    EXPECT_STREQ(a.getString(), b.getString());  // nothing drawn in between
    draw(1);
    ASSERT_TRUE(LumvekRand::prngExportEntropy(c, log));
    EXPECT_STRNE(a.getString(), c.getString());

    // The same caller seed twice gives different streams: it is mixed with
    // fresh system entropy, never used alone.
    DataBuffer seed;
    seed.appendCharN('s', 1000);
    ASSERT_TRUE(LumvekRand::prngReseed(seed));
    const std::string afterFirst = draw(32);
    ASSERT_TRUE(LumvekRand::prngReseed(seed));
    EXPECT_NE(draw(32), afterFirst);
    StringBuffer empty;
    // Importing empty text counts as success, and an earlier export is accepted back as input.
    EXPECT_TRUE(LumvekRand::prngImportEntropy(empty, log));
    EXPECT_TRUE(LumvekRand::prngImportEntropy(c, log));
    EXPECT_TRUE(LumvekRand::checkInitialize());
}

// Runs body in a forked child and expects it to return 0 (a bit for each
// failed check).
void inChild(int (*body)()) {
    // The fork confines what body does to the generator to the child's copy. The exit status keeps
    // 8 bits, so failure bits up to 128 can be reported; a gtest failure recorded inside the child
    // would not reach the parent. body is a plain function pointer, so a lambda passed here must
    // capture nothing.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stdio flushing inherited from the parent, which would
    // otherwise run a second time in the child.
    if (child == 0) _exit(body());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal killed the child, so a crash is not mistaken for an exit code.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

bool logHas(_lvLogger& log, const char* text) {
    StringBuffer sb;
    log.getText(sb);
    return std::string(sb.getString()).find(text) != std::string::npos;
}

// After cleanup nothing is handed out: no fallback generator answers.
TEST(LumvekRand, NothingAfterCleanup) {
    inChild([]() -> int {
        LumvekRand::cleanupMemory();
        // The second call checks that repeating the cleanup does no harm.
        LumvekRand::cleanupMemory();
        int failed = 0;
        unsigned char b[16];
        DataBuffer db;
        _lvLogger log;
        StringBuffer text;
        if (LumvekRand::randomBytes(16, b)) failed |= 1;
        if (LumvekRand::randomBytes2(16, db, log) || db.getSize() || !logHas(log, "Failed to generate random bytes."))
            failed |= 2;
        // These two calls have no failure flag: randomInt falls back to the lower bound, here 3,
        // and the counter returns 0.
        if (LumvekRand::randomInt(3, 7) != 3 || LumvekRand::getUniqueCounter32() != 0) failed |= 4;
        if (LumvekRand::checkInitialize2(log) || !logHas(log, "Random number generator already finalized.") ||
            !logHas(log, "after calling cleanupMemory"))
            failed |= 8;
        if (LumvekRand::randomNonZeroBytes2(4, db, log) || !logHas(log, "Already finalized.")) failed |= 16;
        if (LumvekRand::prngExportEntropy(text, log) || LumvekRand::prngReseed(db)) failed |= 32;
        // The R250 adapter must fail as well, so that it offers no way round the cleanup.
        std::unique_ptr<_lvPrngR250> adapter(_lvPrngR250::createNewObject());
        if (adapter->prng_read(8, db, log)) failed |= 64;
        return failed;
    });
}

// The first use from many threads at once (here: in a fresh child, which
// must reseed) seeds once and serves them all.
TEST(LumvekRand, FirstUseFromManyThreads) {
    // Seeds the parent first, so the child starts from an inherited, already used state and its
    // threads meet the reseed together.
    draw(16);
    inChild([]() -> int {
        std::vector<std::string> got(8);
        std::vector<std::thread> threads;
        for (auto& g : got) threads.emplace_back([&g] { g = draw(32); });
        for (auto& t : threads) t.join();
        // Equal strings would collapse in the set, so a size of 8 means every thread got its own
        // bytes.
        return std::set<std::string>(got.begin(), got.end()).size() == 8 ? 0 : 1;
    });
}

// A forked child does not repeat its parent's stream.
TEST(LumvekRand, ForkedChildDiverges) {
    draw(16);  // the generator is seeded before the fork
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsigned char b[32];
        bool ok = LumvekRand::randomBytes(32, b);
        ssize_t written = ok ? write(fds[1], b, sizeof b) : -1;
        _exit(written == 32 ? 0 : 1);
    }
    // The parent must drop its copy of the write end before reading; otherwise a child that dies
    // without writing would leave the read waiting forever instead of ending at 0 bytes.
    close(fds[1]);
    unsigned char fromChild[32];
    ASSERT_EQ(read(fds[0], fromChild, sizeof fromChild), 32);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    unsigned char ours[32];
    // At the fork both processes held the same state, so with no reseed in the child these would
    // be the same 32 bytes.
    ASSERT_TRUE(LumvekRand::randomBytes(32, ours));
    EXPECT_NE(lvtest::toHex(ours, 32), lvtest::toHex(fromChild, 32));
}

}  // namespace
