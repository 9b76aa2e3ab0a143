#include "text/CodePageCache.h"

#include <bzlib.h>

#include <atomic>
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "text/CodePageTables.h"
#include "text/ContentCoding.h"
#include "text/HashConvert.h"

namespace {

constexpr uint32_t kBzipMagic = 0xB394A7E1;
// The largest stored payload is well under 1 MB; a size field beyond this
// cap is damage, not a table.
constexpr uint32_t kMaxPayload = 8u * 1024 * 1024;
constexpr unsigned kLastBlockSize = 752;

std::atomic<UnicodeLookup*> g_lookupToUnicode[kNumSingleByteTables];
std::atomic<HashConvert*> g_singleFromUnicode[kNumSingleByteTables];
std::atomic<HashConvert*> g_multiToUnicode[kNumMultiByteTables];
std::atomic<HashConvert*> g_multiFromUnicode[kNumMultiByteTables];
std::atomic<unsigned char*> g_lastBlock{nullptr};

int servingCodePage(int codePage) { return codePage == 52936 ? 936 : codePage; }

template <class T>
int indexOf(const T* tables, unsigned n, int codePage) {
    unsigned lo = 0, hi = n;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (tables[mid].codePage < codePage)
            lo = mid + 1;
        else
            hi = mid;
    }
    return (lo < n && tables[lo].codePage == codePage) ? int(lo) : -1;
}

int singleIndex(int codePage) { return indexOf(kSingleByteTables, kNumSingleByteTables, codePage); }

int multiIndex(int codePage) { return indexOf(kMultiByteTables, kNumMultiByteTables, servingCodePage(codePage)); }

// Publishes a fully built structure unless another thread was first; the
// loser's copy is deleted.
template <class T>
void publish(std::atomic<T*>& cache, T* built) {
    T* expected = nullptr;
    if (!cache.compare_exchange_strong(expected, built, std::memory_order_acq_rel)) delete built;
}

template <class T>
void release(std::atomic<T*>& cache) {
    delete cache.exchange(nullptr, std::memory_order_acq_rel);
}

// The header-format bzip2 block: magic, uncompressed size (both 32-bit
// little-endian), then the bzip2 stream.
bool unBzipWithHeader(const DataBuffer& in, DataBuffer& out, LogBase& log) {
    out.clear();
    uint32_t n = in.getSize();
    if (n < 8) return true;
    const unsigned char* p = in.getData2();
    uint32_t magic = p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    uint32_t size = p[4] | (uint32_t(p[5]) << 8) | (uint32_t(p[6]) << 16) | (uint32_t(p[7]) << 24);
    if (magic != kBzipMagic) {
        log.LogError("Code-page table: bad compressed-block magic.");
        return false;
    }
    if (size == 0) return true;
    if (size > kMaxPayload) {
        log.LogError("Code-page table: payload size out of range.");
        return false;
    }
    if (!out.ensureBuffer(size + 20)) return false;
    unsigned int outLen = size + 20;
    int rc = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.getData2()), &outLen,
                                        const_cast<char*>(reinterpret_cast<const char*>(p + 8)), n - 8, 0, 0);
    if (rc != BZ_OK || outLen != size) {
        log.LogError("Code-page table: bzip2 decompression failed.");
        out.clear();
        return false;
    }
    out.setDataSize_CAUTION(outLen);
    return true;
}

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

HashConvert* newHash(int codePage, uint32_t slots) {
    HashConvert* hc = HashConvert::createNewObject(codePage);
    if (hc && !hc->hcInitialize(slots)) {
        delete hc;
        return nullptr;
    }
    return hc;
}

// Builds one structure from a stored text (or from the text a multi-byte
// page assembles); the text is only read during the build.
HashConvert* buildFromText(int codePage, const char* text, uint32_t slots, bool fromUnicode, LogBase& log) {
    HashConvert* hc = newHash(codePage, slots);
    if (hc) CodePageCache::buildHash(text, *hc, fromUnicode, log);
    return hc;
}

HashConvert* buildMulti(const MultiByteTableText& table, bool fromUnicode, LogBase& log) {
    StringBuffer text;
    if (!table.append(text)) return nullptr;
    return buildFromText(table.codePage, text.getString(), table.primarySlots, fromUnicode, log);
}

}  // namespace

CodePageCache::Kind CodePageCache::kindOf(int codePage) {
    if (singleIndex(codePage) >= 0) return kSingleByte;
    if (multiIndex(codePage) >= 0) return kMultiByte;
    return kNoTable;
}

bool CodePageCache::unpackTableText(const char* text, DataBuffer& payload, LogBase& log) {
    payload.clear();
    if (!text || !*text) return false;
    DataBuffer decoded;
    if (!ContentCoding::decodeBase64ToDb(text + 1, unsigned(strlen(text + 1)), decoded)) return false;
    if (text[0] == 'x') return payload.takeData(decoded);
    return unBzipWithHeader(decoded, payload, log);
}

bool CodePageCache::buildHash(const char* text, HashConvert& hc, bool fromUnicode, LogBase& log) {
    DataBuffer payload;
    if (!unpackTableText(text, payload, log)) return false;
    const unsigned char* p = payload.getData2();
    uint32_t n = payload.getSize();
    if (n < 2) return false;
    hc.put_IsLowerAscii(p[0] == 'a');
    bool ok = true;
    if (p[1] != 'd')
        ok = buildFromComplete(p + 2, n - 2, hc, fromUnicode, log);
    else if (fromUnicode)
        ok = buildFromDiffs(p + 2, n - 2, hc, log);
    hc.setDirection(fromUnicode ? 1 : 2);
    return ok;
}

bool CodePageCache::buildFromComplete(const unsigned char* body, uint32_t n, HashConvert& hc, bool fromUnicode,
                                      LogBase& log) {
    uint32_t i = 0;
    unsigned char byte = 0;
    uint16_t unit = 0;
    // Single bytes: (byte delta, unit delta), ended by a 0 delta.
    while (i < n && body[i] != 0) {
        if (n - i < 3) {
            log.LogError("Code-page table: truncated single-byte section.");
            return false;
        }
        byte = static_cast<unsigned char>(byte + body[i]);
        unit = static_cast<uint16_t>(unit + le16(body + i + 1));
        i += 3;
        if (fromUnicode) {
            unsigned char key[2] = {static_cast<unsigned char>(unit), static_cast<unsigned char>(unit >> 8)};
            if (!hc.hcInsert(key, &byte, HashConvert::kOneByteValue)) return false;
        } else {
            hc.setSingleByteUnit(byte, unit);
        }
    }
    ++i;
    // Double bytes: (code delta, unit delta), ended by a 0 delta.
    uint16_t code = 0;
    unit = 0;
    while (i + 1 < n && (body[i] | body[i + 1]) != 0) {
        if (n - i < 4) {
            log.LogError("Code-page table: truncated double-byte section.");
            return false;
        }
        code = static_cast<uint16_t>(code + le16(body + i));
        unit = static_cast<uint16_t>(unit + le16(body + i + 2));
        i += 4;
        unsigned char codeBytes[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
        unsigned char unitBytes[2] = {static_cast<unsigned char>(unit), static_cast<unsigned char>(unit >> 8)};
        bool ok = fromUnicode ? hc.hcInsert(unitBytes, codeBytes, HashConvert::kTwoByteValue)
                              : hc.hcInsert(codeBytes, unitBytes, HashConvert::kTwoByteValue);
        if (!ok) return false;
    }
    return true;
}

bool CodePageCache::buildFromDiffs(const unsigned char* body, uint32_t n, HashConvert& hc, LogBase& log) {
    hc.setHasRemovals();
    uint32_t i = 0;
    // Keys to remove, ended by 00 00.
    while (i + 1 < n && (body[i] | body[i + 1]) != 0) {
        hc.hcRemove(body + i);
        i += 2;
    }
    i += 2;
    // One-byte entries: value, key; ended by 00.
    while (i < n && body[i] != 0) {
        if (n - i < 3) {
            log.LogError("Code-page table: truncated difference list.");
            return false;
        }
        hc.hcRemove(body + i + 1);
        if (!hc.hcInsert(body + i + 1, body + i, HashConvert::kOneByteValue)) return false;
        i += 3;
    }
    ++i;
    // Two-byte entries: value (text order), key; ended by 00 00.
    while (i + 1 < n && (body[i] | body[i + 1]) != 0) {
        if (n - i < 4) {
            log.LogError("Code-page table: truncated difference list.");
            return false;
        }
        hc.hcRemove(body + i + 2);
        if (!hc.hcInsert(body + i + 2, body + i, HashConvert::kTwoByteValue)) return false;
        i += 4;
    }
    return true;
}

void CodePageCache::buildSingleByteLookup(const HashConvert& hc, UnicodeLookup& lookup) {
    for (unsigned b = 1; b < 256; ++b) {
        unsigned char byte = static_cast<unsigned char>(b);
        lookup.setUnit(byte, (hc.get_IsLowerAscii() && b < 0x80) ? uint16_t(b) : hc.singleByteUnit(byte));
    }
}

bool CodePageCache::ensureHashToUnicode(int codePage, LogBase& log) {
    int s = singleIndex(codePage);
    if (s >= 0) {
        if (g_lookupToUnicode[s].load(std::memory_order_acquire)) return true;
        UnicodeLookup* lookup = UnicodeLookup::createNewObject();
        HashConvert* hc =
            lookup ? buildFromText(codePage, kSingleByteTables[s].text, kSingleByteToUnicodeSlots, false, log)
                   : nullptr;
        if (!hc) {
            delete lookup;
            return false;
        }
        buildSingleByteLookup(*hc, *lookup);
        delete hc;
        publish(g_lookupToUnicode[s], lookup);
        return true;
    }
    int m = multiIndex(codePage);
    if (m < 0) return true;
    if (g_multiToUnicode[m].load(std::memory_order_acquire)) return true;
    HashConvert* hc = buildMulti(kMultiByteTables[m], false, log);
    if (!hc) return false;
    publish(g_multiToUnicode[m], hc);
    return true;
}

bool CodePageCache::ensureHashFromUnicode(int codePage, LogBase& log) {
    int s = singleIndex(codePage);
    if (s >= 0) {
        if (g_singleFromUnicode[s].load(std::memory_order_acquire)) return true;
        HashConvert* hc = buildFromText(codePage, kSingleByteTables[s].text, kSingleByteFromUnicodeSlots, true, log);
        if (!hc) return false;
        publish(g_singleFromUnicode[s], hc);
        return true;
    }
    int m = multiIndex(codePage);
    if (m < 0) return true;
    if (g_multiFromUnicode[m].load(std::memory_order_acquire)) return true;
    HashConvert* hc = buildMulti(kMultiByteTables[m], true, log);
    if (!hc) return false;
    publish(g_multiFromUnicode[m], hc);
    return true;
}

const UnicodeLookup* CodePageCache::lookupToUnicode(int codePage) {
    int s = singleIndex(codePage);
    return s >= 0 ? g_lookupToUnicode[s].load(std::memory_order_acquire) : nullptr;
}

const HashConvert* CodePageCache::hashToUnicode(int codePage) {
    int m = multiIndex(codePage);
    return m >= 0 ? g_multiToUnicode[m].load(std::memory_order_acquire) : nullptr;
}

const HashConvert* CodePageCache::hashFromUnicode(int codePage) {
    int s = singleIndex(codePage);
    if (s >= 0) return g_singleFromUnicode[s].load(std::memory_order_acquire);
    int m = multiIndex(codePage);
    return m >= 0 ? g_multiFromUnicode[m].load(std::memory_order_acquire) : nullptr;
}

const unsigned char* CodePageCache::sjisFrom2022LastBlock() {
    if (unsigned char* block = g_lastBlock.load(std::memory_order_acquire)) return block;
    unsigned char* block = new (std::nothrow) unsigned char[kLastBlockSize];
    if (!block) return nullptr;
    DataBuffer decoded;
    if (!ContentCoding::decodeBase64ToDb(kSjisFrom2022LastBlock, unsigned(strlen(kSjisFrom2022LastBlock)), decoded) ||
        decoded.getSize() != kLastBlockSize) {
        delete[] block;
        return nullptr;
    }
    memcpy(block, decoded.getData2(), kLastBlockSize);
    unsigned char* expected = nullptr;
    if (!g_lastBlock.compare_exchange_strong(expected, block, std::memory_order_acq_rel)) {
        delete[] block;
        return expected;
    }
    return block;
}

void CodePageCache::cleanupMemory() {
    delete[] g_lastBlock.exchange(nullptr, std::memory_order_acq_rel);
    for (auto& cache : g_lookupToUnicode) release(cache);
    for (auto& cache : g_singleFromUnicode) release(cache);
    for (auto& cache : g_multiToUnicode) release(cache);
    for (auto& cache : g_multiFromUnicode) release(cache);
}
