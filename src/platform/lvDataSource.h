// The abstract byte source every streaming operation reads through (files,
// memory, archive entries, connections, the stream component).
//
// A derived source supplies the underscored virtual operations; the base
// does everything around its reads: a 64-bit count and an optional CRC-32 of
// the bytes delivered, an optional in-place decoder, progress and abort
// reporting, and copying into a byte sink in 20,000-byte chunks.
//
// One thread at a time; the base takes no lock.
#pragma once

#include <cstdint>

class DataBuffer;
class DataTransform;
class LogBase;
class ProgressMonitor;
class _lvIoParams;
class _lvOutput;

class _lvDataSource {
public:
    // Copies move this many bytes per read; the buffer has a few spare.
    static constexpr unsigned kCopyChunk = 20000;
    static constexpr unsigned kCopyBufferSize = kCopyChunk + 8;
    // A source that answers this many reads in a row with no bytes and no
    // end of stream is broken, not slow: copying gives up instead of
    // spinning.
    static constexpr unsigned kMaxEmptyReads = 64;

    enum SourceKind { kKindOther = 0, kKindMemory = 1, kKindFile = 2, kKindMemDataWindow = 3 };

    _lvDataSource();
    virtual ~_lvDataSource();
    _lvDataSource(const _lvDataSource&) = delete;
    _lvDataSource& operator=(const _lvDataSource&) = delete;

    // ---- What a derived source implements ----
    virtual void _disposeSrc() {}
    // Reads at most maxBytes into into.
    virtual bool _readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                             unsigned timeoutMs, LogBase& log);
    // Appends at most maxBytes to into.
    virtual bool _readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams& p, unsigned maxBytes,
                               unsigned timeoutMs, LogBase& log);
    virtual bool _endOfStream() { return true; }
    virtual bool _fseekAbsolute64(int64_t /*position*/, LogBase& /*log*/) { return false; }
    virtual bool _fseekRelative64(int64_t /*delta*/, LogBase& /*log*/) { return false; }
    virtual int64_t _getCurIdx64() { return 0; }
    virtual void _rewindDataSource() {}
    // Positions the source just past the first 4 bytes that, read as a
    // little-endian 32-bit number, equal value.
    virtual bool _scanForLong(unsigned /*value*/, LogBase& /*log*/) { return false; }
    // Reads and drops count bytes; true when the source ends first.
    virtual bool _discard64(int64_t count, _lvIoParams& p, LogBase& log);

    // ---- Reading ----
    // One read; the bytes are counted (count, CRC, decoder, progress).
    bool readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                    unsigned timeoutMs, LogBase& log);
    bool readSourcePM(char* into, unsigned maxBytes, unsigned& numRead, ProgressMonitor* monitor, LogBase& log);
    // One read of at most n bytes (no loop to fill n); the number read, 0
    // on an abort.
    unsigned readBytes(char* into, unsigned n, _lvIoParams& p, unsigned timeoutMs, LogBase& log);
    unsigned readBytesPM(char* into, unsigned n, ProgressMonitor* monitor, LogBase& log);

    // ---- Copying into a sink ----
    // The rest of the source; copied receives the number of bytes copied.
    bool copyToOutput(_lvOutput& out, int64_t& copied, _lvIoParams& p, unsigned timeoutMs, LogBase& log);
    bool copyToOutputPM(_lvOutput& out, int64_t& copied, ProgressMonitor* monitor, LogBase& log);
    // Exactly n bytes through the caller's buffer; a source that ends
    // first is a failure.
    bool copyNToOutput2(_lvOutput& out, int64_t n, char* buf, unsigned bufSize, _lvIoParams& p, unsigned timeoutMs,
                        LogBase& log);
    bool copyNToOutput(_lvOutput& out, int64_t n, _lvIoParams& p, unsigned timeoutMs, LogBase& log);
    bool copyNToOutputPM(_lvOutput& out, int64_t n, ProgressMonitor* monitor, LogBase& log);
    bool copyNToOutput2PM(_lvOutput& out, int64_t n, char* buf, unsigned bufSize, ProgressMonitor* monitor,
                          LogBase& log);

    // Reads the rest of the source computing a CRC-32 and a count of its
    // own; the source's count, CRC, decoder and the monitor's amounts are
    // untouched. An abort is a failure (crc then covers what was taken).
    bool scanForCrc(unsigned& crc, int64_t& count, ProgressMonitor* monitor, LogBase& log);

    // ---- The virtual operations under their public names ----
    bool discard64(int64_t n, _lvIoParams& p, LogBase& log) { return _discard64(n, p, log); }
    bool fseekAbsolute64(int64_t position, LogBase& log) { return _fseekAbsolute64(position, log); }
    bool fseekRelative64(int64_t delta, LogBase& log) { return _fseekRelative64(delta, log); }
    void rewindDataSource() { _rewindDataSource(); }
    bool endOfStream() { return _endOfStream(); }
    bool scanForLong(unsigned value, LogBase& log) { return _scanForLong(value, log); }
    void disposeSrc() { _disposeSrc(); }

    int32_t getSourceKind() const { return m_sourceKind; }
    uint64_t getByteCount64() const { return m_byteCount; }
    unsigned getFinalCrc() const { return ~m_crcRegister; }
    // Keeps t (owned; null allowed), deleting a different previous decoder.
    void setDecoder(DataTransform* t);
    // Forgets the decoder without deleting it.
    void dropDecoder() { m_decoder = nullptr; }

private:
    // The first steps of a counted chunk: count, CRC of the bytes as read,
    // then the decoder in place.
    void takeChunk(char* data, unsigned n, LogBase& log);
    // The last step: true when the application asked to stop.
    bool progressAborted(unsigned n, _lvIoParams& p, LogBase& log);

    uint32_t m_crcRegister;  // CRC-32 register, preset all ones
    DataTransform* m_decoder;
    uint64_t m_byteCount;

protected:
    int32_t m_sourceKind;

public:
    // Set directly by a caller that wants getFinalCrc.
    bool m_computeCrc;
    // Set directly by a caller: each counted chunk is added to the monitor's
    // consumed amount; otherwise the monitor is only polled.
    bool m_consumeProgress;
};
