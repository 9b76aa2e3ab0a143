#include "crypto/LumvekRand.h"

#include <cerrno>
#include <cstring>
#include <mutex>

#include "core/DataBuffer.h"
#include "core/lvNum.h"
#include "crypto/ChaChaCore.h"
#include "crypto/HashWords.h"
#include "platform/LogBase.h"

#if defined(__linux__)
#include <pthread.h>
#include <sys/random.h>
#endif

namespace {

constexpr uint64_t kReseedAfterBytes = uint64_t(1) << 30;

struct Generator {
    std::mutex lock;
    unsigned char key[32] = {};
    bool seeded = false;
    uint64_t sinceReseed = 0;
    int lastErrno = 0;
};

Generator& generator() {
    static Generator g;
    return g;
}

#if defined(__linux__)
// The child of a fork must not repeat the parent's stream; the lock is held
// across fork so that the child's copy is in a consistent state.
void beforeFork() {
    generator().lock.lock();
}
void afterForkParent() {
    generator().lock.unlock();
}
void afterForkChild() {
    Generator& g = generator();
    g.seeded = false;
    g.lock.unlock();
}

void registerForkHandlers() {
    static std::once_flag once;
    std::call_once(once, [] { pthread_atfork(beforeFork, afterForkParent, afterForkChild); });
}

bool systemEntropy(unsigned char* dst, size_t n, int& error) {
    while (n) {
        ssize_t got = getrandom(dst, n, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        dst += got;
        n -= size_t(got);
    }
    return true;
}
#else
void registerForkHandlers() {}

bool systemEntropy(unsigned char*, size_t, int& error) {
    error = ENOSYS;
    return false;
}
#endif

// Under the lock: seeds when needed, then writes n bytes of keystream and
// replaces the key with the first 32 bytes of the same stream.
bool generate(Generator& g, unsigned char* dst, unsigned int n) {
    if (!g.seeded || g.sinceReseed >= kReseedAfterBytes) {
        unsigned char fresh[32];
        if (!systemEntropy(fresh, sizeof fresh, g.lastErrno)) return false;
        for (int i = 0; i < 32; ++i) g.key[i] ^= fresh[i];
        lvhash::secureZero(fresh, sizeof fresh);
        g.seeded = true;
        g.sinceReseed = 0;
    }
    static const unsigned char kNonce[12] = {};
    uint32_t state[16];
    ChaChaCore::keySetup(state, g.key, 32);
    ChaChaCore::ivSetup(state, kNonce, 0);
    unsigned char first[64] = {};
    ChaChaCore::xorKeystream(state, first, first, sizeof first);
    std::memcpy(g.key, first, 32);
    unsigned int head = n < 32 ? n : 32;
    std::memcpy(dst, first + 32, head);
    if (n > head) {
        std::memset(dst + head, 0, n - head);
        ChaChaCore::xorKeystream(state, dst + head, dst + head, n - head);
    }
    g.sinceReseed += n;
    lvhash::secureZero(first, sizeof first);
    lvhash::secureZero(state, sizeof state);
    return true;
}

bool fill(unsigned int n, unsigned char* dst, int* error) {
    if (!dst) return false;
    if (n == 0) return true;
    registerForkHandlers();
    Generator& g = generator();
    std::lock_guard<std::mutex> hold(g.lock);
    bool ok = generate(g, dst, n);
    if (!ok && error) *error = g.lastErrno;
    return ok;
}

}  // namespace

bool LumvekRand::randomBytes(unsigned int n, unsigned char* dst) {
    return fill(n, dst, nullptr);
}

bool LumvekRand::randomBytes(unsigned int n, DataBuffer& out) {
    if (n == 0) return true;
    unsigned char* p = out.getAppendPtr(n);
    if (!p || !fill(n, p, nullptr)) return false;
    out.addToSize(n);
    return true;
}

bool LumvekRand::randomBytes2(unsigned int n, DataBuffer& out, LogBase& log) {
    if (n == 0) return true;
    unsigned char* p = out.getAppendPtr(n);
    int error = 0;
    if (p && fill(n, p, &error)) {
        out.addToSize(n);
        return true;
    }
    log.LogError("Failed to generate random bytes.");
    if (error) {
        char num[16];
        lv_int_to_str(error, num);
        log.LogData("getrandomErrno", num);
        log.LogData("reason", std::strerror(error));
    }
    return false;
}
