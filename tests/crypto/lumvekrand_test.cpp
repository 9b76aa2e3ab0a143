#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "crypto/LumvekRand.h"
#include "platform/LogBase.h"

namespace {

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
    std::vector<unsigned char> b(1 << 18);
    ASSERT_TRUE(LumvekRand::randomBytes(unsigned(b.size()), b.data()));
    unsigned counts[256] = {};
    for (unsigned char c : b) ++counts[c];
    double chi = 0, expected = double(b.size()) / 256;
    for (unsigned c : counts) chi += (c - expected) * (c - expected) / expected;
    EXPECT_LT(chi, 400.0);  // 255 degrees of freedom: far above the 99.99th percentile
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) EXPECT_TRUE(seen.insert(draw(16)).second);
}

TEST(LumvekRand, ThreadsGetDistinctBytes) {
    std::vector<std::vector<std::string>> results(8);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back([&results, t] {
            for (int i = 0; i < 500; ++i) results[t].push_back(draw(16));
        });
    for (auto& th : threads) th.join();
    std::set<std::string> all;
    for (auto& r : results)
        for (auto& s : r) EXPECT_TRUE(all.insert(s).second);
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
    close(fds[1]);
    unsigned char fromChild[32];
    ASSERT_EQ(read(fds[0], fromChild, sizeof fromChild), 32);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    unsigned char ours[32];
    ASSERT_TRUE(LumvekRand::randomBytes(32, ours));
    EXPECT_NE(lvtest::toHex(ours, 32), lvtest::toHex(fromChild, 32));
}

}  // namespace
