/*
 * Forwards decompressed bytes to an output object or appends them to a memory buffer, whichever
 * the constructor was given, and keeps count of them against a limit. The running total covers the
 * sink's whole life, while the member count and CRC restart with beginMember.
 */
#include "compress/CodecSink.h"

#include <atomic>

#include "core/DataBuffer.h"
#include "crypto/Adler32.h"
#include "core/LogBase.h"
#include "platform/lvIoParams.h"

namespace {

// Shared by the whole process; it starts at 1 << 30, or 1073741824 bytes. Relaxed ordering is
// enough, as no other data is published through it.
std::atomic<uint64_t> g_memoryLimit{uint64_t(1) << 30};

}  // namespace

CodecSink::CodecSink(_lvOutput& target, uint64_t limit)
    : m_target(&target), m_memory(nullptr), m_limit(limit), m_total(0), m_memberCount(0), m_crcOn(false),
      m_overLimit(false) {}

CodecSink::CodecSink(DataBuffer& memory, uint64_t limit)
    : m_target(nullptr), m_memory(&memory), m_limit(limit), m_total(0), m_memberCount(0), m_crcOn(false),
      m_overLimit(false) {}

// Logs only on the first refusal, and the flag then stays set.
bool CodecSink::refuse(LogBase& log) {
    if (!m_overLimit) {
        log.LogError("Decompressed data exceeds the output limit.");
        log.LogDataInt64("outputLimit", static_cast<int64_t>(m_limit));
    }
    m_overLimit = true;
    return false;
}

bool CodecSink::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    // Tested before anything changes, so a refused block is dropped whole and leaves the counts
    // and CRC untouched.
    if (n > room()) return refuse(log);
    if (m_crcOn) m_crc.moreData(reinterpret_cast<const unsigned char*>(data), n);
    m_total += n;
    m_memberCount += n;
    if (m_target) return m_target->writeBytes(data, n, p, log);
    if (m_memory->append(data, n)) return true;
    log.LogError("Out of memory for the decompressed data.");
    return false;
}

// Only accounts for the bytes; it neither writes them nor checks the limit.
void CodecSink::addDirect(const unsigned char* data, unsigned n) {
    if (!n) return;
    if (m_crcOn) m_crc.moreData(data, n);
    if (m_computeAdler) m_adler = Adler32::update_adler32(m_adler, data, n);
    m_total += n;
    m_memberCount += n;
}

// m_total is left alone, so the limit applies to all members together.
void CodecSink::beginMember() {
    m_crc.beginStream();
    m_memberCount = 0;
}

uint64_t CodecSink::defaultMemoryLimit() { return g_memoryLimit.load(std::memory_order_relaxed); }

void CodecSink::setDefaultMemoryLimit(uint64_t limit) { g_memoryLimit.store(limit, std::memory_order_relaxed); }
