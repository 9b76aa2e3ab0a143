// The abstract byte sink every producing operation writes into (files,
// memory, connections, archives, the stream component), and the two
// smallest sinks: OutputNull, which counts and discards, and OutputOwner,
// which deletes the sink it holds.
//
// A derived sink supplies _writeBytes and the four positioning operations;
// the base does everything around them: an optional in-place encoder, an
// optional Adler-32 of what reaches the sink, a 64-bit count, progress and
// abort reporting, transfer-rate reporting, and little-endian writers.
//
// One thread at a time.
#pragma once

#include <cstdint>

class DataBuffer;
class DataTransform;
class LogBase;
class PerformanceMon;
class ProgressMonitor;
class StringBuffer;
class _lvIoParams;

class _lvOutput {
public:
    // Encoded writes go through a working buffer of this size.
    static constexpr unsigned kEncodePiece = 2048;

    enum OutputKind { kKindOther = 0, kKindDataBuffer = 1, kKindFile = 2, kKindPipeCrlf = 3 };

    _lvOutput();
    virtual ~_lvOutput();
    _lvOutput(const _lvOutput&) = delete;
    _lvOutput& operator=(const _lvOutput&) = delete;

    // ---- What a derived sink implements ----
    // Writes the bytes as they are.
    virtual bool _writeBytes(const char* /*data*/, unsigned /*length*/, _lvIoParams& /*p*/, LogBase& /*log*/) {
        return true;
    }
    virtual bool seekToEnd(LogBase& /*log*/) { return true; }
    virtual bool fseekAbsolute64(int64_t /*position*/, LogBase& /*log*/) { return true; }
    virtual int64_t ftell64() { return 0; }
    // Makes the sink empty again.
    virtual bool resetOutput(LogBase& /*log*/) { return true; }

    // ---- Writing (null data or no bytes: true, nothing changes) ----
    bool writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log);
    bool writeUBytes(const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log);
    bool writeString(const char* s, _lvIoParams& p, LogBase& log);
    bool writeStringN(const char* s, unsigned n, _lvIoParams& p, LogBase& log) { return writeBytes(s, n, p, log); }
    bool writeSb(const StringBuffer& sb, _lvIoParams& p, LogBase& log);
    bool writeDb(const DataBuffer& db, _lvIoParams& p, LogBase& log);
    bool writeSbPM(const StringBuffer& sb, _lvIoParams& p, LogBase& log) { return writeSb(sb, p, log); }
    bool writeDbPM(const DataBuffer& db, _lvIoParams& p, LogBase& log) { return writeDb(db, p, log); }

    bool writeBytesPM(const char* data, unsigned n, ProgressMonitor* monitor, LogBase& log);
    bool writeUBytesPM(const unsigned char* data, unsigned n, ProgressMonitor* monitor, LogBase& log);
    bool writeStringPM(const char* s, ProgressMonitor* monitor, LogBase& log);
    bool writeStringNPM(const char* s, unsigned n, ProgressMonitor* monitor, LogBase& log);
    bool writeSbPM(const StringBuffer& sb, ProgressMonitor* monitor, LogBase& log);
    bool writeDbPM(const DataBuffer& db, ProgressMonitor* monitor, LogBase& log);
    // n copies of one byte, written a block at a time.
    bool writeFillPM(unsigned char c, uint64_t n, ProgressMonitor* monitor, LogBase& log);

    // One byte, not encoded, with no progress step.
    bool putChar(int c, _lvIoParams& p, LogBase& log);

    // Least significant byte first on every host; encoded in place when an
    // encoder is set; no progress step.
    bool writeLittleEndianUInt16(uint16_t v, _lvIoParams& p, LogBase& log);
    bool writeLittleEndianUInt32(uint32_t v, _lvIoParams& p, LogBase& log);
    bool writeLittleEndianInt64(int64_t v, _lvIoParams& p, LogBase& log);
    bool writeLittleEndianUInt16PM(uint16_t v, ProgressMonitor* monitor, LogBase& log);
    bool writeLittleEndianUInt32PM(uint32_t v, ProgressMonitor* monitor, LogBase& log);
    bool writeLittleEndianInt64PM(int64_t v, ProgressMonitor* monitor, LogBase& log);

    // Bytes that are already encoded: count, checksum and progress as a
    // plain write; a failed write is not logged here.
    bool writeEncodedBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log);

    // Keeps t (owned; null allowed), deleting a different previous encoder.
    void setEncoder(DataTransform* t);
    // Forgets the encoder without deleting it.
    void dropEncoder() { m_encoder = nullptr; }

    // ---- Transfer-rate reporting (through the caller's rate fields) ----
    void rtPerfMonBegin(ProgressMonitor* m, LogBase& log);
    void rtPerfMonUpdate(unsigned n, ProgressMonitor* m, LogBase& log);
    void rtPerfMonEnd(ProgressMonitor* m, LogBase& log);

    int32_t getOutputKind() const { return m_outputKind; }
    bool writeFailed() const { return m_writeFailed; }
    uint64_t getByteCount64() const { return m_byteCount; }
    uint32_t getAdler32() const { return m_adler; }

private:
    // Rate, checksum, write, count and progress of bytes as they reach the
    // sink; logFailure chooses whether a failed _writeBytes is logged.
    bool writeToSink(const char* data, unsigned n, _lvIoParams& p, LogBase& log, bool logFailure);
    // The unencoded writes without a progress step: the little-endian
    // writers and putChar.
    bool writeRaw(unsigned char* bytes, unsigned n, bool encode, _lvIoParams& p, LogBase& log);

    DataTransform* m_encoder;

protected:
    int32_t m_outputKind;

private:
    bool m_writeFailed;
    uint64_t m_byteCount;

public:
    // Set directly by a caller.
    bool m_computeAdler;
    uint32_t m_adler;
    // Set directly by a caller: each written chunk is added to the monitor's
    // consumed amount; otherwise the monitor is only polled.
    bool m_consumeProgress;

    // Rate reporting, set directly by a caller (a download loop) before
    // rtPerfMonBegin; every pointer is the caller's.
    uint32_t m_rateStartTick;
    uint32_t* m_rateOut;
    uint64_t* m_bytesOut;
    PerformanceMon* m_perfMon;
    int64_t m_expectedTotal;
    uint32_t* m_percentOut;
};

// Counts and discards.
class OutputNull : public _lvOutput {
public:
    OutputNull() : m_position(0) {}

    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    bool seekToEnd(LogBase&) override { return true; }
    bool fseekAbsolute64(int64_t position, LogBase&) override {
        m_position = position;
        return true;
    }
    int64_t ftell64() override { return m_position; }
    bool resetOutput(LogBase&) override {
        m_position = 0;
        return true;
    }

private:
    int64_t m_position;
};

// Deletes the sink it holds. One owner only: it moves, and the source is
// left empty.
class OutputOwner {
public:
    OutputOwner() : m_output(nullptr) {}
    explicit OutputOwner(_lvOutput* output) : m_output(output) {}
    virtual ~OutputOwner();
    OutputOwner(const OutputOwner&) = delete;
    OutputOwner& operator=(const OutputOwner&) = delete;
    OutputOwner(OutputOwner&& other) noexcept : m_output(other.m_output) { other.m_output = nullptr; }
    OutputOwner& operator=(OutputOwner&& other) noexcept;

    _lvOutput* m_output;
};
