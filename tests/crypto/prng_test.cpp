// The Fortuna generator against a model built on python3's hashlib and the
// AES of its cryptography module, its reseeding rules by comparing twin
// generators, the system entropy source and the adapter of the process-wide
// source.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Entropy.h"
#include "crypto/prng.h"
#include "core/LogBase.h"
#include "platform/lvLogger.h"
#include "text/ContentCoding.h"

namespace {

using lvtest::toHex;

std::vector<unsigned char> pattern(size_t n, unsigned seed) {
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 31 + seed * 7 + 1);
    return v;
}

std::string readHex(_lvPrng& g, unsigned n) {
    DataBuffer out;
    LogNull log;
    EXPECT_TRUE(g.prng_read(n, out, log));
    EXPECT_EQ(out.getSize(), n);
    return toHex(out.getData2(), out.getSize());
}

// A generator fed the same three inputs as the model, then made ready.
std::unique_ptr<_lvPrngFortuna> seeded() {
    std::unique_ptr<_lvPrngFortuna> g(_lvPrngFortuna::createNewObject());
    LogNull log;
    EXPECT_TRUE(g->prng_start(log));
    EXPECT_TRUE(g->prng_addEntropy(pattern(20, 1).data(), 20, log));
    EXPECT_TRUE(g->prng_addEntropy(pattern(100, 2).data(), 100, log));  // only 32 bytes count
    EXPECT_TRUE(g->prng_addEntropy(pattern(32, 3).data(), 32, log));
    EXPECT_TRUE(g->prng_ready(log));
    return g;
}

const char* const kModel = R"(import sys, hashlib, base64
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

class Fortuna:
    def __init__(self):
        self.pools, self.key, self.ctr = [None] * 32, bytes(32), 0
        self.index = self.pool0 = self.reads = self.reseeds = 0
    def block(self):
        c = self.ctr.to_bytes(16, "little")
        self.ctr = (self.ctr + 1) % (1 << 128)
        e = Cipher(algorithms.AES(self.key), modes.ECB()).encryptor()
        return e.update(c) + e.finalize()
    def add(self, data):
        data = data[:32]
        if self.pools[self.index] is None:
            self.pools[self.index] = hashlib.sha256()
        self.pools[self.index].update(bytes([0, len(data)]) + data)
        if self.index == 0:
            self.pool0 += len(data)
        self.index = (self.index + 1) % 32
    def reseed(self):
        self.reseeds += 1
        m = hashlib.sha256(self.key)
        for i in range(32):
            if self.pools[i] is not None:
                d = self.pools[i].digest()
                m.update(d)
                self.pools[i] = hashlib.sha256(d)
            if i == 31 or (self.reseeds >> i) & 1:
                break
        self.key = m.digest()
        self.ctr = (self.ctr + 1) % (1 << 128)
        self.pool0 = self.reads = 0
    def read(self, n):
        if n == 0:
            return b""
        self.reads += 1
        if self.reads >= 10 or self.pool0 >= 64:
            self.reseed()
        out = b"".join(self.block() for _ in range((n + 15) // 16))[:n]
        self.key = self.block() + self.block()
        return out
    def export(self):
        out = b""
        for i, p in enumerate(self.pools):
            if p is not None:
                d = p.digest()
                out += d
                self.pools[i] = hashlib.sha256(d)
        return base64.b64encode(out).decode()

f = Fortuna()
for e in sys.argv[1:4]:
    f.add(bytes.fromhex(e))
f.reseed()
for n in sys.argv[4:]:
    print(f.read(int(n)).hex())
print(f.export())
)";

// Output, key replacement after each read, the reseed at the tenth read
// (with pool 1 joining the second reseed), and the export of three pools.
TEST(Fortuna, MatchesModel) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const unsigned reads[] = {32, 16, 5, 0, 1, 17, 16, 16, 16, 16, 16, 40, 3};
    std::unique_ptr<_lvPrngFortuna> g = seeded();
    std::string ours, args;
    for (unsigned i = 1; i <= 3; ++i) {
        const std::vector<unsigned char> e = pattern(i == 2 ? 100 : (i == 1 ? 20 : 32), i);
        args += " " + toHex(e.data(), e.size());
    }
    for (unsigned n : reads) {
        ours += readHex(*g, n) + "\n";
        args += " " + std::to_string(n);
    }
    StringBuffer exported;
    LogNull log;
    ASSERT_TRUE(g->prng_exportEntropy(exported, log));
    EXPECT_EQ(exported.getSize(), 128u);
    ours += std::string(exported.getString()) + "\n";
    dir.write("model.py", kModel);
    ToolResult r = runTool("/usr/bin/python3 " + dir.file("model.py") + args + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, ours);
}

TEST(Fortuna, RefusesToReadBeforeEntropyWasTakenIn) {
    std::unique_ptr<_lvPrngFortuna> g(_lvPrngFortuna::createNewObject());
    _lvLogger log;
    DataBuffer out;
    ASSERT_TRUE(g->prng_start(log));
    EXPECT_FALSE(g->prng_read(16, out, log));
    EXPECT_TRUE(g->prng_ready(log));           // a reseed without entropy succeeds...
    EXPECT_FALSE(g->prng_read(16, out, log));  // ...but leaves a known key
    EXPECT_EQ(out.getSize(), 0u);
    StringBuffer text;
    log.getText(text);
    EXPECT_NE(std::string(text.getString()).find("has not been seeded"), std::string::npos);
    EXPECT_TRUE(g->prng_exportEntropy(text, log));  // no pools: empty text
    EXPECT_EQ(text.getSize(), 0u);
    EXPECT_TRUE(g->prng_read(0, out, log));
    EXPECT_TRUE(g->prng_addEntropy(nullptr, 5, log));
    EXPECT_TRUE(g->prng_ready(log));
    EXPECT_FALSE(g->prng_read(16, out, log));
}

// Entropy shows only after a reseed; 64 bytes in pool 0 force one at the
// next read.
TEST(Fortuna, Pool0TriggersReseed) {
    auto a = seeded(), b = seeded(), c = seeded();
    LogNull log;
    const std::vector<unsigned char> e = pattern(32, 9);
    // After the three inputs the next pool is 3: 29 inputs reach pool 0, 32
    // more put 32 bytes there, one more makes 64 (for a only).
    for (int i = 0; i < 29 + 33; ++i) ASSERT_TRUE(a->prng_addEntropy(e.data(), 32, log));
    for (int i = 0; i < 29 + 32; ++i) ASSERT_TRUE(b->prng_addEntropy(e.data(), 32, log));
    // b: pool 0 holds 32 bytes since the reseed, so no reseed and c's output.
    EXPECT_EQ(readHex(*b, 32), readHex(*c, 32));
    auto a2 = seeded();
    EXPECT_NE(readHex(*a, 32), readHex(*a2, 32));
}

TEST(Fortuna, ImportAddsWholeChunks) {
    std::vector<unsigned char> bytes = pattern(70, 4);
    StringBuffer text;
    DataBuffer db;
    db.append(bytes.data(), 70);
    ASSERT_TRUE(ContentCoding::encodeBase64_noCrLf(db.getData2(), db.getSize(), text));
    auto imported = seeded(), direct = seeded();
    LogNull log;
    ASSERT_TRUE(imported->prng_importEntropy(text, log));
    ASSERT_TRUE(direct->prng_addEntropy(bytes.data(), 32, log));
    ASSERT_TRUE(direct->prng_addEntropy(bytes.data() + 32, 32, log));
    // Pools 3 and 4 took the chunks (the 6 bytes left over are ignored);
    // reseeds would use them only much later, so compare the pools.
    StringBuffer e1, e2;
    ASSERT_TRUE(imported->prng_exportEntropy(e1, log));
    ASSERT_TRUE(direct->prng_exportEntropy(e2, log));
    EXPECT_STREQ(e1.getString(), e2.getString());
    EXPECT_EQ(e1.getSize(), 216u);  // five pools of 32 bytes

    StringBuffer notBase64;
    notBase64.append("*** not base64 ***");
    ASSERT_TRUE(imported->prng_importEntropy(notBase64, log));
    StringBuffer e3, e4;
    ASSERT_TRUE(imported->prng_exportEntropy(e3, log));
    ASSERT_TRUE(direct->prng_exportEntropy(e4, log));
    EXPECT_STREQ(e3.getString(), e4.getString());
}

TEST(Entropy, SystemSource) {
    LogNull log;
    unsigned char a[1000] = {}, b[1000] = {};
    EXPECT_TRUE(_lvEntropy::getEntropy(1000, false, a, log));
    EXPECT_TRUE(_lvEntropy::getEntropy(1000, true, b, log));
    EXPECT_NE(toHex(a, 32), toHex(b, 32));
    EXPECT_FALSE(_lvEntropy::getEntropy(0, false, a, log));
    EXPECT_FALSE(_lvEntropy::getEntropy(-1, false, a, log));
    EXPECT_FALSE(_lvEntropy::getEntropy(16, false, nullptr, log));
}

TEST(PrngR250, PresentsTheProcessSource) {
    std::unique_ptr<_lvPrngR250> g(_lvPrngR250::createNewObject());
    LogNull log;
    EXPECT_TRUE(g->prng_start(log));
    const std::string first = readHex(*g, 16);
    EXPECT_NE(first, readHex(*g, 16));
    EXPECT_TRUE(g->prng_addEntropy(pattern(50, 1).data(), 50, log));
    EXPECT_TRUE(g->prng_ready(log));
    StringBuffer text;
    EXPECT_TRUE(g->prng_exportEntropy(text, log));
    EXPECT_EQ(text.getSize(), 44u);
    EXPECT_TRUE(g->prng_importEntropy(text, log));
    EXPECT_EQ(readHex(*g, 5).size(), 10u);
}

}  // namespace
