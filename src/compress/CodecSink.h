// The sink between a decoder and its real output: it counts what passes,
// keeps the CRC-32 of it when asked, and refuses to pass a size limit, so
// that a few bytes of crafted input cannot expand without bound.
#pragma once

#include <cstdint>

#include "crypto/ZipCRC.h"
#include "platform/lvOutput.h"

class DataBuffer;
class LogBase;
class _lvIoParams;

class CodecSink : public _lvOutput {
public:
    // limit 0: no limit.
    CodecSink(_lvOutput& target, uint64_t limit);
    // Appends to memory.
    CodecSink(DataBuffer& memory, uint64_t limit);

    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;

    void computeCrc(bool on) { m_crcOn = on; }
    // Starts a new count and CRC (the next gzip member); the limit keeps
    // counting the whole output.
    void beginMember();
    uint32_t memberCrc() const { return m_crc.endStream(); }
    uint64_t memberCount() const { return m_memberCount; }
    uint64_t total() const { return m_total; }
    bool overLimit() const { return m_overLimit; }

    // The buffer a decoder may write into directly, null for other targets.
    DataBuffer* memory() const { return m_memory; }
    // Bytes that may still pass before the limit.
    uint64_t room() const { return m_limit ? m_limit - m_total : UINT64_MAX; }
    // Counts (and checksums) n bytes a decoder has put at the end of
    // memory() itself, within room().
    void addDirect(const unsigned char* data, unsigned n);
    // Logs that the output would pass the limit, once; always false.
    bool refuse(LogBase& log);

    // The limit every decoder into memory uses unless told otherwise:
    // 1 GiB, changeable for the whole process.
    static uint64_t defaultMemoryLimit();
    static void setDefaultMemoryLimit(uint64_t limit);

private:
    _lvOutput* m_target;
    DataBuffer* m_memory;
    uint64_t m_limit;
    uint64_t m_total;
    uint64_t m_memberCount;
    ZipCRC m_crc;
    bool m_crcOn;
    bool m_overLimit;
};
