/*
 * Computes SHA digests through BCrypt and keeps the opened algorithm providers on the log object,
 * so later digests with the same log reuse them. cngHashBytes wraps one buffer for
 * cngHashBufferSet, which gets its provider from cngOpenHashAlgorithm; that in turn fills a slot
 * of the log's _lvCngHandles the first time an id is used. A static initializer also offers
 * systemDigest to the library's own hashing.
 */
#include "windows/keys/CngHash.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/_lvBufferSet.h"
#include "crypto/Hash.h"
#include "windows/keys/CngBinding.h"

namespace {

constexpr CngHashKind kHashes[] = {{1, L"SHA1", 20}, {7, L"SHA256", 32}, {2, L"SHA384", 48}, {3, L"SHA512", 64}};

// The default case serves id 7 but would also hand the SHA-256 slot to an unknown id, so the id
// must be checked with cngHashKind first, as cngOpenHashAlgorithm does.
BCRYPT_ALG_HANDLE& slotOf(int hashId, _lvCngHandles& handles) {
    switch (hashId) {
        case 1: return handles.m_sha1;
        case 2: return handles.m_sha384;
        case 3: return handles.m_sha512;
        default: return handles.m_sha256;
    }
}

void logStatus(NTSTATUS st, LogBase& log) { log.LogHex("status", static_cast<uint32_t>(st)); }

// The library's one-shot SHA digests, asked first: a quiet log of their own
// opens the provider and closes it again.
bool systemDigest(int hashId, const _lvBufferSet& parts, unsigned char* out) {
    if (!cngHashKind(hashId)) return false;
    CngBufferSet buffers;
    // Only pointers and lengths are collected, so the ranges behind parts must stay alive until
    // the digest is done.
    parts.forEachRange([&buffers](const unsigned char* p, uint32_t n) { buffers.emplace_back(p, n); });
    LogNull quiet;
    return cngHashBufferSet(buffers, hashId, out, quiet);
}

// The comma expression registers during static initialization; the variable exists only to make
// that happen.
[[maybe_unused]] const bool g_registered = (_lvHash::registerSystemDigest(&systemDigest), true);

}  // namespace

const CngHashKind* cngHashKind(int hashId) {
    for (const CngHashKind& h : kHashes)
        if (h.id == hashId) return &h;
    return nullptr;
}

_lvCngHandles::~_lvCngHandles() {
    LogNull quiet;
    const BcryptFunctions* fn = loadBcryptDll(quiet);
    if (!fn) return;
    for (BCRYPT_ALG_HANDLE h : {m_sha1, m_sha256, m_sha384, m_sha512})
        if (h) fn->closeAlgorithmProvider(h, 0);
}

_lvCngHandles* cngHandlesOf(LogBase& log) {
    // Nothing else sets the log's platform handles.
    if (!log.m_systemHandles) log.m_systemHandles = new (std::nothrow) _lvCngHandles();
    return static_cast<_lvCngHandles*>(log.m_systemHandles);
}

BCRYPT_ALG_HANDLE cngOpenHashAlgorithm(int hashId, LogBase& log) {
    const CngHashKind* kind = cngHashKind(hashId);
    if (!kind) {
        log.LogError("Unsupported hash algorithm in Lumvek/CNG");
        return nullptr;
    }
    _lvCngHandles* handles = cngHandlesOf(log);
    if (!handles) return nullptr;
    // Taken by reference, so that the assignment below stores the handle in the log's set. It
    // happens only on success: after a failure the slot stays null and the next call tries again.
    BCRYPT_ALG_HANDLE& slot = slotOf(hashId, *handles);
    if (slot) return slot;
    const BcryptFunctions* fn = loadBcryptDll(log);
    if (!fn) return nullptr;
    BCRYPT_ALG_HANDLE alg = nullptr;
    const NTSTATUS st = fn->openAlgorithmProvider(&alg, kind->name, nullptr, 0);
    if (st < 0) {
        log.LogError("BCryptOpenAlgorithmProvider failed");
        logStatus(st, log);
        return nullptr;
    }
    slot = alg;
    return slot;
}

bool cngHashBufferSet(const CngBufferSet& buffers, int hashId, unsigned char* digest, LogBase& log) {
    const CngHashKind* kind = cngHashKind(hashId);
    if (!kind) return false;
    const BcryptFunctions* fn = loadBcryptDll(log);
    if (!fn) return false;
    BCRYPT_ALG_HANDLE alg = cngOpenHashAlgorithm(hashId, log);
    if (!alg) return false;
    DWORD objectLength = 0;
    ULONG got = 0;
    NTSTATUS st = fn->getProperty(alg, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&objectLength),
                                  sizeof objectLength, &got, 0);
    if (st < 0) {
        log.LogError("msCngHash.BCryptGetProperty failed.");
        logStatus(st, log);
        return false;
    }
    // BCrypt keeps the hash state in this buffer, so it must outlive the hash handle. That is why
    // destroyHash runs before the return on success and failure alike.
    DataBuffer object;
    if (!object.ensureBuffer(objectLength + 32)) {
        log.LogError("Out of memory.");
        return false;
    }
    BCRYPT_HASH_HANDLE hash = nullptr;
    if ((st = fn->createHash(alg, &hash, object.getData2(), objectLength + 32, nullptr, 0, 0)) < 0) {
        log.LogError("msCngHash.BCryptCreateHash failed.");
        logStatus(st, log);
        return false;
    }
    bool ok = true;
    for (const auto& b : buffers) {
        if ((st = fn->hashData(hash, const_cast<PUCHAR>(b.first), b.second, 0)) < 0) {
            log.LogError("msCngHash.BCryptHashData failed.");
            ok = false;
            break;
        }
    }
    // The length must be exactly the algorithm's digest size, for example 48 for id 2.
    if (ok && (st = fn->finishHash(hash, digest, kind->length, 0)) < 0) {
        log.LogError("msCngHash.BCryptFinishHash failed.");
        ok = false;
    }
    if (!ok) logStatus(st, log);
    fn->destroyHash(hash);
    return ok;
}

bool cngHashBytes(int hashId, const unsigned char* data, uint32_t n, DataBuffer& out, LogBase& log) {
    if (!cngHashKind(hashId)) return false;
    // 64 bytes hold the longest digest, SHA-512. Only the kind's own length is appended, so id 1
    // adds 20 bytes, and a failed digest leaves out as it was.
    unsigned char digest[64];
    if (!cngHashBufferSet({{data, n}}, hashId, digest, log)) return false;
    return out.append(digest, cngHashKind(hashId)->length);
}
