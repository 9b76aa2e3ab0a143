/*
 * Supplies random bytes through one interface with two generators. The Fortuna one spreads input
 * over hash pools, folds pool digests into an AES key when it reseeds, and answers reads by
 * encrypting a running counter under that key; a read succeeds only after entropy has been added
 * and prng_ready called. The other collects input in a buffer, hands it to LumvekRand on
 * prng_ready and draws its output there. The base answers are false, so a generator supports only
 * what it overrides.
 */
#include "crypto/prng.h"

#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "crypto/HashWords.h"
#include "crypto/LumvekRand.h"
#include "crypto/Sha2.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"

// ---- The interface's base answers ----

bool _lvPrng::prng_start(LogBase&) { return false; }

bool _lvPrng::prng_addEntropy(const unsigned char*, unsigned int, LogBase&) { return false; }

bool _lvPrng::prng_ready(LogBase&) { return false; }

bool _lvPrng::prng_read(unsigned int, DataBuffer&, LogBase&) { return false; }

bool _lvPrng::prng_importEntropy(const StringBuffer&, LogBase&) { return false; }

bool _lvPrng::prng_exportEntropy(StringBuffer& text, LogBase&) {
    // Cleared so that a caller who ignores the result does not see old text.
    text.clear();
    return false;
}

// ---- Fortuna ----

namespace {

// The tenth read since the last reseed triggers a new one; a read comes to it earlier once pool 0
// has taken 64 bytes.
constexpr unsigned kReadsPerReseed = 10;
constexpr unsigned kPool0ReseedBytes = 64;
// Counter blocks are encrypted in place in runs of this many, so that the
// output is written once and read back while still in the cache.
constexpr unsigned kBlocksPerRun = 256;

}  // namespace

_lvPrngFortuna::_lvPrngFortuna()
    : m_pools(), m_aes(), m_key(), m_counter(), m_poolIndex(0), m_pool0Length(0), m_readCount(0), m_reseedCount(0),
      m_seeded(false) {}

_lvPrngFortuna::~_lvPrngFortuna() {
    CritSecExitor hold(this);
    clearPools();
    AesCore::wipe(m_aes);
    lvhash::secureZero(m_key, sizeof m_key);
    lvhash::secureZero(m_counter, sizeof m_counter);
}

_lvPrngFortuna* _lvPrngFortuna::createNewObject() { return new (std::nothrow) _lvPrngFortuna; }

// The pointers are nulled because prng_addEntropy creates a pool only where it finds null, and
// reseed skips null ones.
void _lvPrngFortuna::clearPools() {
    for (auto& pool : m_pools) {
        delete pool;
        pool = nullptr;
    }
}

// Must follow each change of m_key; until then blocks are still made with the old schedule.
void _lvPrngFortuna::resetAes() { AesCore::expandKey(m_key, sizeof m_key, m_aes); }

// Little-endian with carry: bytes ff 00 become 00 01, the same order generateBlocks uses for its
// two words.
void _lvPrngFortuna::incrementCounter() {
    for (unsigned char& b : m_counter)
        if (++b != 0) break;
}

// Encrypts consecutive counter values, written straight into out; 300 blocks go as runs of 256 and
// 44. The caller must hold the lock, since m_counter is read at the start and stored only at the
// end.
void _lvPrngFortuna::generateBlocks(unsigned char* out, unsigned int blocks) {
    uint64_t low = lvhash::loadLe64(m_counter), high = lvhash::loadLe64(m_counter + 8);
    while (blocks) {
        const unsigned run = blocks < kBlocksPerRun ? blocks : kBlocksPerRun;
        for (unsigned i = 0; i < run; ++i) {
            lvhash::storeLe64(out + 16 * i, low);
            lvhash::storeLe64(out + 16 * i + 8, high);
            if (++low == 0) ++high;
        }
        AesCore::encryptBlocks(m_aes, out, out, run);
        out += 16 * run;
        blocks -= run;
    }
    lvhash::storeLe64(m_counter, low);
    lvhash::storeLe64(m_counter + 8, high);
}

bool _lvPrngFortuna::prng_start(LogBase&) {
    CritSecExitor hold(this);
    clearPools();
    m_poolIndex = m_pool0Length = m_readCount = 0;
    m_reseedCount = 0;
    m_seeded = false;
    lvhash::secureZero(m_key, sizeof m_key);
    resetAes();
    lvhash::secureZero(m_counter, sizeof m_counter);
    return true;
}

bool _lvPrngFortuna::prng_addEntropy(const unsigned char* data, unsigned int n, LogBase& log) {
    LogContextExitor context(log, "fortunaAddEntropy");
    if (!data || n == 0) return true;
    CritSecExitor hold(this);
    if (n > kMaxEntropyInput) n = kMaxEntropyInput;
    if (m_poolIndex >= kPoolCount) m_poolIndex = 0;
    _lvSha2*& pool = m_pools[m_poolIndex];
    if (!pool && !(pool = _lvSha2::createSha256())) {
        log.LogError("Out of memory for an entropy pool.");
        return false;
    }
    // Frames each input with the low byte of its length, so that within one pool the inputs ab, c
    // hash differently from a, bc.
    const unsigned char header[2] = {0, static_cast<unsigned char>(n)};
    pool->AddData(header, 2);
    pool->AddData(data, n);
    if (m_poolIndex == 0) m_pool0Length += n;
    // Each call feeds one pool and moves on, so consecutive inputs spread over all of them.
    m_poolIndex = (m_poolIndex + 1) % kPoolCount;
    return true;
}

// Takes the lock although prng_ready and readBytes already hold it, so the lock has to be
// re-entrant.
bool _lvPrngFortuna::reseed(LogBase& log) {
    LogContextExitor context(log, "fortunaReseed");
    CritSecExitor hold(this);
    ++m_reseedCount;
    _lvSha2 next(256);
    // The old key goes in first, so the new one depends on it as well as on the pools.
    next.AddData(m_key, sizeof m_key);
    bool tookEntropy = false;
    unsigned char digest[32];
    // Pool i takes part in reseed r exactly when 2^i divides r, so that an
    // attacker who controls some inputs cannot keep every pool starved.
    for (unsigned i = 0; i < kPoolCount; ++i) {
        if (_lvSha2* pool = m_pools[i]) {
            pool->FinalDigest(digest);
            next.AddData(digest, sizeof digest);
            // The pool keeps its digest instead of being emptied.
            pool->AddData(digest, sizeof digest);
            tookEntropy = true;
        }
        // Stops at the lowest set bit of the count: reseed 1 uses pool 0 only, reseed 12 (binary
        // 1100) uses pools 0, 1 and 2.
        if (i == kPoolCount - 1 || ((m_reseedCount >> i) & 1)) break;
    }
    lvhash::secureZero(digest, sizeof digest);
    next.FinalDigest(m_key);
    resetAes();
    incrementCounter();
    m_pool0Length = 0;
    m_readCount = 0;
    // Set only once a pool has contributed. A first reseed that finds no pool still returns true,
    // yet reads stay refused.
    if (tookEntropy) m_seeded = true;
    return true;
}

bool _lvPrngFortuna::prng_ready(LogBase& log) {
    CritSecExitor hold(this);
    return reseed(log);
}

bool _lvPrngFortuna::readBytes(unsigned char* dst, unsigned int n, LogBase& log) {
    if (n == 0) return true;
    if (!dst) return false;
    CritSecExitor hold(this);
    if (!m_seeded) {
        log.LogError("The random generator has not been seeded.");
        return false;
    }
    if (++m_readCount >= kReadsPerReseed || m_pool0Length >= kPool0ReseedBytes) {
        if (!reseed(log)) {
            log.LogError("Reseed failed.");
            return false;
        }
    }
    generateBlocks(dst, n / 16);
    // For n = 40, two whole blocks go straight out and 8 bytes of a third fill the end; its other
    // 8 are wiped, not saved for the next read.
    if (const unsigned rest = n % 16) {
        unsigned char block[16];
        generateBlocks(block, 1);
        std::memcpy(dst + (n - rest), block, rest);
        lvhash::secureZero(block, sizeof block);
    }
    // A new key after every request: the output already handed out cannot be
    // recomputed from a later state.
    generateBlocks(m_key, 2);
    // Both key blocks were made with the old schedule, which is replaced only now.
    resetAes();
    return true;
}

bool _lvPrngFortuna::prng_read(unsigned int n, DataBuffer& out, LogBase& log) {
    if (n == 0) return true;
    unsigned char* dst = out.getAppendPtr(n);
    if (!dst) {
        log.LogError("Out of memory for random bytes.");
        return false;
    }
    if (!readBytes(dst, n, log)) return false;
    // The size grows only after success, so a failed read leaves the length of out as it was.
    out.addToSize(n);
    return true;
}

// Covers key and counter but not the pools, so adding entropy alone does not change it.
void _lvPrngFortuna::stateDigest(unsigned char out[32]) {
    CritSecExitor hold(this);
    _lvSha2 h(256);
    h.AddData(m_key, sizeof m_key);
    h.AddData(m_counter, sizeof m_counter);
    h.FinalDigest(out);
}

bool _lvPrngFortuna::prng_exportEntropy(StringBuffer& text, LogBase& log) {
    CritSecExitor hold(this);
    text.clear();
    DataBuffer digests;
    digests.setSecure(true);
    unsigned char digest[32];
    for (_lvSha2* pool : m_pools) {
        if (!pool) continue;
        // Each existing pool gives 32 bytes in pool order, and its digest goes back in so that it
        // still holds entropy after the export. With no pools the text is empty and the result
        // true.
        pool->FinalDigest(digest);
        pool->AddData(digest, sizeof digest);
        if (!digests.append(digest, sizeof digest)) {
            lvhash::secureZero(digest, sizeof digest);
            log.LogError("Out of memory for the exported entropy.");
            return false;
        }
    }
    lvhash::secureZero(digest, sizeof digest);
    if (digests.getSize() && !ContentCoding::encodeBase64_noCrLf(digests.getData2(), digests.getSize(), text)) {
        text.clear();
        log.LogError("Out of memory for the exported entropy.");
        return false;
    }
    return true;
}

bool _lvPrngFortuna::prng_importEntropy(const StringBuffer& text, LogBase& log) {
    DataBuffer decoded;
    decoded.setSecure(true);
    // Text that is not base64 yields no bytes and so adds nothing.
    if (!ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), decoded)) decoded.clear();
    const unsigned char* p = decoded.getData2();
    // Takes whole 32-byte pieces, at most one per pool: 70 bytes give two and the last 6 are left
    // out. They enter at the current pool index, and no reseed happens here.
    for (unsigned chunk = 0, left = decoded.getSize(); left >= 32 && chunk < kPoolCount; ++chunk, left -= 32, p += 32)
        if (!prng_addEntropy(p, 32, log)) return false;
    return true;
}

// ---- The process-wide source as a generator ----

_lvPrngR250::_lvPrngR250() { m_entropy.setSecure(true); }

_lvPrngR250::~_lvPrngR250() {}

_lvPrngR250* _lvPrngR250::createNewObject() { return new (std::nothrow) _lvPrngR250; }

// Nothing is reset: input already collected stays in m_entropy.
bool _lvPrngR250::prng_start(LogBase&) { return true; }

// Only stores the input, which has no effect on reads until prng_ready passes it on.
bool _lvPrngR250::prng_addEntropy(const unsigned char* data, unsigned int n, LogBase&) {
    return m_entropy.append(data, n);
}

bool _lvPrngR250::prng_ready(LogBase&) {
    const bool ok = LumvekRand::prngReseed(m_entropy);
    // Emptied whether or not the reseed worked, so the same input is not offered twice.
    m_entropy.secureClear();
    return ok;
}

// Draws on the shared source, so instances of this class have no separate streams.
bool _lvPrngR250::prng_read(unsigned int n, DataBuffer& out, LogBase& log) {
    return LumvekRand::randomBytes2(n, out, log);
}

bool _lvPrngR250::prng_importEntropy(const StringBuffer& text, LogBase& log) {
    return LumvekRand::prngImportEntropy(text, log);
}

bool _lvPrngR250::prng_exportEntropy(StringBuffer& text, LogBase& log) {
    return LumvekRand::prngExportEntropy(text, log);
}
