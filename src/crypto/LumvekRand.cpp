#include "crypto/LumvekRand.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Entropy.h"
#include "crypto/HashWords.h"
#include "crypto/Sha2.h"
#include "crypto/prng.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"

namespace {

constexpr uint32_t kReseedAfterRequests = 1024;
constexpr uint64_t kReseedAfterBytes = uint64_t(1) << 20;

struct Source {
    // Guards everything here. A plain mutex: the child of a fork may release
    // it, which a recursive one would refuse (its owner is the parent's
    // thread).
    std::mutex lock;
    _lvPrngFortuna generator;
    std::atomic<bool> finalized{false};
    bool needsSeed = true;
    uint32_t requestsSinceSeed = 0;
    uint64_t bytesSinceSeed = 0;
    uint32_t counter32 = 1;
};

Source* g_source = nullptr;

// The lock is held across fork so that the child's copy of it is free and
// its copy of the generator consistent; the child then reseeds before its
// first output instead of repeating the parent's.
void beforeFork() { g_source->lock.lock(); }
void afterForkInParent() { g_source->lock.unlock(); }
void afterForkInChild() {
    g_source->needsSeed = true;
    g_source->lock.unlock();
}

// Never destroyed: threads may still draw while the process exits.
Source* source() {
    static Source* const made = [] {
        Source* s = new (std::nothrow) Source;
        if (s) {
            g_source = s;
            pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
        }
        return s;
    }();
    return made;
}

void logFinalized(LogBase& log, const char* message) {
    log.LogError(message);
    log.logCommonError(1);
}

// Keys the generator afresh (lock held). The previous state's output takes
// part, so a weak kernel read cannot make the state weaker than it was.
bool seedLocked(Source& s, const unsigned char* seed, unsigned int seedLen, LogBase& log) {
    LogContextExitor context(log, "seedRandomSource");
    s.needsSeed = true;
    unsigned char fresh[32], material[32];
    if (!_lvEntropy::getEntropy(sizeof fresh, true, fresh, log)) {
        log.LogError("The system's random source cannot be read.");
        return false;
    }
    _lvSha2 mix(256);
    mix.AddData(fresh, sizeof fresh);
    lvhash::secureZero(fresh, sizeof fresh);
    if (s.generator.isSeeded()) {
        unsigned char previous[32];
        if (s.generator.readBytes(previous, sizeof previous, log)) mix.AddData(previous, sizeof previous);
        lvhash::secureZero(previous, sizeof previous);
    }
    mix.AddData(seed, seedLen);
    mix.FinalDigest(material);
    const bool ok = s.generator.prng_start(log) && s.generator.prng_addEntropy(material, sizeof material, log) &&
                    s.generator.prng_ready(log);
    lvhash::secureZero(material, sizeof material);
    if (!ok) return false;
    s.needsSeed = false;
    s.requestsSinceSeed = 0;
    s.bytesSinceSeed = 0;
    // For code that still calls the C library's rand().
    unsigned char word[4];
    if (s.generator.readBytes(word, sizeof word, log)) srand(lvhash::loadLe32(word));
    return true;
}

bool ensureSeeded(Source& s, LogBase& log) {
    if (!s.needsSeed && s.requestsSinceSeed < kReseedAfterRequests && s.bytesSinceSeed < kReseedAfterBytes) return true;
    return seedLocked(s, nullptr, 0, log);
}

// The one path to output (lock held): n bytes into dst, or false with the
// reason logged.
bool drawLocked(Source& s, unsigned int n, unsigned char* dst, LogBase& log) {
    if (s.finalized.load()) {
        logFinalized(log, "Random number generator already finalized.");
        return false;
    }
    if (!ensureSeeded(s, log) || !s.generator.readBytes(dst, n, log)) return false;
    ++s.requestsSinceSeed;
    s.bytesSinceSeed += n;
    return true;
}

Source* sourceOrLog(LogBase& log) {
    Source* s = source();
    if (!s) log.LogError("Out of memory for the random source.");
    return s;
}

bool draw(unsigned int n, unsigned char* dst, LogBase& log) {
    if (!dst) return false;
    if (n == 0) return true;
    Source* s = sourceOrLog(log);
    if (!s) return false;
    std::lock_guard<std::mutex> hold(s->lock);
    return drawLocked(*s, n, dst, log);
}

bool reseedWith(const unsigned char* seed, unsigned int seedLen, LogBase& log) {
    Source* s = sourceOrLog(log);
    if (!s) return false;
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->finalized.load()) {
        logFinalized(log, "Random number generator already finalized.");
        return false;
    }
    return seedLocked(*s, seed, seedLen, log);
}

}  // namespace

bool LumvekRand::checkInitialize() {
    LogNull log;
    return checkInitialize2(log);
}

bool LumvekRand::checkInitialize2(LogBase& log) {
    Source* s = sourceOrLog(log);
    if (!s) return false;
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->finalized.load()) {
        logFinalized(log, "Random number generator already finalized.");
        return false;
    }
    return ensureSeeded(*s, log);
}

bool LumvekRand::randomBytes(unsigned int n, unsigned char* dst) {
    LogNull log;
    return draw(n, dst, log);
}

bool LumvekRand::randomBytes(unsigned int n, DataBuffer& out) {
    LogNull log;
    return randomBytes2(n, out, log);
}

bool LumvekRand::randomBytes2(unsigned int n, DataBuffer& out, LogBase& log) {
    if (n == 0) return true;
    unsigned char* p = out.getAppendPtr(n);
    if (p && draw(n, p, log)) {
        out.addToSize(n);
        return true;
    }
    log.LogError("Failed to generate random bytes.");
    return false;
}

bool LumvekRand::randomNonZeroBytes2(unsigned int n, DataBuffer& out, LogBase& log) {
    Source* s = sourceOrLog(log);
    if (!s) return false;
    if (s->finalized.load()) {
        logFinalized(log, "Already finalized.");
        return false;
    }
    if (!checkInitialize2(log)) {
        log.LogError("Initialize failed.");
        return false;
    }
    if (n == 0) return true;
    unsigned char* dst = out.getAppendPtr(n);
    if (!dst) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    std::lock_guard<std::mutex> hold(s->lock);
    // Dropping the zero bytes of uniform bytes leaves bytes uniform over
    // 1..255. A batch of nothing but zeros happens by chance with
    // probability 256^-256; several in a row mean a broken generator.
    unsigned char batch[256];
    unsigned int have = 0, emptyBatches = 0;
    bool ok = true;
    while (ok && have < n) {
        const unsigned int left = n - have;
        const unsigned int want = left + left / 128 + 4 < sizeof batch ? left + left / 128 + 4 : sizeof batch;
        if (!drawLocked(*s, want, batch, log)) {
            log.LogError("Failed to generate random bytes.");
            ok = false;
            break;
        }
        const unsigned int before = have;
        for (unsigned int i = 0; i < want && have < n; ++i)
            if (batch[i]) dst[have++] = batch[i];
        if (have != before) {
            emptyBatches = 0;
        } else if (++emptyBatches > 3) {
            log.LogError("Generated zeros instead of random bytes.");
            ok = false;
        }
    }
    lvhash::secureZero(batch, sizeof batch);
    if (ok) out.addToSize(n);
    return ok;
}

uint32_t LumvekRand::randomUnsignedLong() {
    unsigned char word[4];
    LogNull log;
    return draw(sizeof word, word, log) ? lvhash::loadLe32(word) : 0;
}

int LumvekRand::randomInt(int low, int high) {
    if (low == high) return low;
    if (low > high) {
        const int t = low;
        low = high;
        high = t;
    }
    unsigned char word[4];
    LogNull log;
    if (!draw(sizeof word, word, log)) return low;
    // The width of the range scales 24 random bits; each value is reached by
    // about 2^24 / width of them.
    const uint64_t r = lvhash::loadLe32(word) & 0xFFFFFF;
    const uint64_t width = uint64_t(int64_t(high) - int64_t(low) + 1);
    return int(int64_t(low) + int64_t((r * width) >> 24));
}

uint32_t LumvekRand::getUniqueCounter32() {
    Source* s = source();
    if (!s) return 0;
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->finalized.load()) return 0;
    uint32_t v = s->counter32;
    if (v == 0) v = 1;
    s->counter32 = v + 1;
    return v;
}

bool LumvekRand::prngExportEntropy(StringBuffer& text, LogBase& log) {
    text.clear();
    Source* s = source();
    if (!s || !checkInitialize2(log)) return false;
    unsigned char digest[32];
    {
        std::lock_guard<std::mutex> hold(s->lock);
        s->generator.stateDigest(digest);
    }
    const bool ok = ContentCoding::encodeBase64_noCrLf(digest, sizeof digest, text);
    lvhash::secureZero(digest, sizeof digest);
    return ok;
}

bool LumvekRand::prngImportEntropy(const StringBuffer& text, LogBase& log) {
    DataBuffer seed;
    seed.setSecure(true);
    if (!ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), seed)) {
        log.LogError("Failed to import base64 entropy for R250");
        return false;
    }
    return reseedWith(seed.getData2(), seed.getSize(), log);
}

bool LumvekRand::prngReseed(const DataBuffer& seed) {
    LogNull log;
    return reseedWith(seed.getData2(), seed.getSize(), log);
}

void LumvekRand::cleanupMemory() {
    Source* s = source();
    if (!s) return;
    std::lock_guard<std::mutex> hold(s->lock);
    if (s->finalized.exchange(true)) return;
    LogNull log;
    s->generator.prng_start(log);
    s->needsSeed = true;
}
