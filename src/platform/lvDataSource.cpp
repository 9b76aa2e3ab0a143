/*
 * Builds counted reads, copies, a CRC scan and discarding on the virtual _readSource and
 * _endOfStream of a derived source. Counted reads and copies send each chunk through takeChunk,
 * then to the output if there is one, then to progressAborted. scanForCrc and _discard64 skip
 * those steps, so the source's own count, CRC and decoder do not see their bytes. The forms ending
 * in PM wrap a monitor in an _lvIoParams and call the main form with a time-out of 0.
 */
#include "platform/lvDataSource.h"

#include <memory>
#include <new>

#include "platform/CryptoServices.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvIoParams.h"
#include "platform/lvOutput.h"
#include "platform/DataTransform.h"

namespace {

// Yields null instead of throwing when memory is short, so each caller tests the result.
std::unique_ptr<char[]> newCopyBuffer() {
    return std::unique_ptr<char[]>(new (std::nothrow) char[_lvDataSource::kCopyBufferSize]);
}

// Compares in 64 bits and narrows only a value known to be below bufSize. For 50,000 bytes through
// a 20,000-byte buffer the reads ask for 20,000, 20,000 and 10,000.
unsigned chunkFor(int64_t remaining, unsigned bufSize) {
    return remaining < static_cast<int64_t>(bufSize) ? static_cast<unsigned>(remaining) : bufSize;
}

}  // namespace

// The register starts as all ones and getFinalCrc inverts it, so a source that delivered nothing
// answers 0.
_lvDataSource::_lvDataSource()
    : m_crcRegister(0xFFFFFFFFu), m_decoder(nullptr), m_byteCount(0), m_sourceKind(kKindOther), m_computeCrc(false),
      m_consumeProgress(false) {}

// The decoder is owned: a caller that wants to keep it must call dropDecoder first.
_lvDataSource::~_lvDataSource() {
    delete m_decoder;
    m_decoder = nullptr;
}

// The default is an empty source: the read succeeds, brings nothing and reports the end.
bool _lvDataSource::_readSource(char*, unsigned, unsigned& numRead, bool& endOfStream, _lvIoParams&, unsigned,
                                LogBase&) {
    numRead = 0;
    endOfStream = true;
    return true;
}

bool _lvDataSource::_readSourceDb(DataBuffer&, bool& endOfStream, _lvIoParams&, unsigned, unsigned, LogBase&) {
    endOfStream = true;
    return true;
}

void _lvDataSource::setDecoder(DataTransform* t) {
    // Setting the same decoder again must not delete it, or the member would point to a destroyed
    // object.
    if (m_decoder != t) delete m_decoder;
    m_decoder = t;
}

void _lvDataSource::takeChunk(char* data, unsigned n, LogBase& log) {
    m_byteCount += n;
    // The CRC must come before the decoder, which overwrites the same buffer. The caller goes on
    // with the same n, so decoding here cannot change a chunk's length.
    if (m_computeCrc)
        m_crcRegister = lvcrypto::crc32Register(m_crcRegister, reinterpret_cast<const unsigned char*>(data), n);
    // The decoder's result is not a read failure: it only transforms.
    if (m_decoder) m_decoder->_transformDecode(reinterpret_cast<unsigned char*>(data), n, log);
}

bool _lvDataSource::progressAborted(unsigned n, _lvIoParams& p, LogBase& log) {
    ProgressMonitor* monitor = p.m_progressMonitor;
    // Without a monitor nothing can ask for a stop.
    if (!monitor) return false;
    return m_consumeProgress ? monitor->consumeProgress(n, log) : monitor->abortCheck(log);
}

// ---- Reading ----

bool _lvDataSource::readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream, _lvIoParams& p,
                               unsigned timeoutMs, LogBase& log) {
    if (!_readSource(into, maxBytes, numRead, endOfStream, p, timeoutMs, log)) return false;
    // An empty read is a success with nothing to count, and it skips the abort check too.
    if (numRead == 0) return true;
    takeChunk(into, numRead, log);
    // On an abort the bytes are already in the caller's buffer and counted.
    if (progressAborted(numRead, p, log)) {
        log.LogError("Source read aborted by application callback.");
        return false;
    }
    return true;
}

bool _lvDataSource::readSourcePM(char* into, unsigned maxBytes, unsigned& numRead, ProgressMonitor* monitor,
                                 LogBase& log) {
    _lvIoParams p(monitor);
    // The end flag is dropped here; a caller of this form learns of the end through endOfStream().
    bool endOfStream = false;
    return readSource(into, maxBytes, numRead, endOfStream, p, 0, log);
}

unsigned _lvDataSource::readBytes(char* into, unsigned n, _lvIoParams& p, unsigned timeoutMs, LogBase& log) {
    unsigned numRead = 0;
    bool endOfStream = false;
    if (!_readSource(into, n, numRead, endOfStream, p, timeoutMs, log)) return numRead;
    if (numRead) takeChunk(into, numRead, log);
    // Checked even after an empty read, so a result of 0 can mean an abort as well as no data.
    if (progressAborted(numRead, p, log)) {
        log.LogError("Read source bytes aborted by application callback.");
        return 0;
    }
    return numRead;
}

unsigned _lvDataSource::readBytesPM(char* into, unsigned n, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return readBytes(into, n, p, 0, log);
}

// ---- Copying ----

bool _lvDataSource::copyToOutput(_lvOutput& out, int64_t& copied, _lvIoParams& p, unsigned timeoutMs, LogBase& log) {
    copied = 0;
    std::unique_ptr<char[]> buf = newCopyBuffer();
    if (!buf) {
        log.LogError("Failed to allocate temp buffer.");
        return false;
    }
    unsigned emptyReads = 0;
    // A source already at its end copies nothing and succeeds.
    while (!_endOfStream()) {
        unsigned n = 0;
        bool endOfStream = false;
        if (!_readSource(buf.get(), kCopyChunk, n, endOfStream, p, timeoutMs, log)) {
            log.LogError("Failed to read more from data source.");
            return false;
        }
        if (n) {
            // Only empty reads in a row count; any data starts the tally again.
            emptyReads = 0;
            copied += n;
            // Must precede the write, because the decoder changes the buffer in place and the
            // output is to receive the decoded bytes.
            takeChunk(buf.get(), n, log);
            if (!out.writeBytes(buf.get(), n, p, log)) {
                log.LogError("Failed to write data to output.");
                return false;
            }
            // Checked after the write, so the output already holds the chunk during which the
            // application asked to stop.
            if (progressAborted(n, p, log)) {
                log.LogError("Copy-to-output aborted in application event callback.");
                return false;
            }
        }
        // The source's own end flag ends the copy as well, so a source whose
        // end test lags behind its reads is not read again.
        if (endOfStream) break;
        if (n == 0 && ++emptyReads >= kMaxEmptyReads) {
            log.LogError("Data source delivers no data and no end of stream.");
            return false;
        }
    }
    return true;
}

bool _lvDataSource::copyToOutputPM(_lvOutput& out, int64_t& copied, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return copyToOutput(out, copied, p, 0, log);
}

bool _lvDataSource::copyNToOutput2(_lvOutput& out, int64_t n, char* buf, unsigned bufSize, _lvIoParams& p,
                                   unsigned timeoutMs, LogBase& log) {
    // Zero bytes succeed before the buffer is looked at, so a null buffer is accepted in that
    // case.
    if (n == 0) return true;
    if (n < 0) return false;
    if (!buf || bufSize == 0) {
        log.LogError("No buffer to copy through.");
        return false;
    }
    const char* shortSource = "Data source did not contain the full amount expected.";
    int64_t remaining = n;
    unsigned emptyReads = 0;
    while (remaining > 0) {
        if (_endOfStream()) {
            log.LogError(shortSource);
            return false;
        }
        unsigned got = 0;
        bool endOfStream = false;
        if (!_readSource(buf, chunkFor(remaining, bufSize), got, endOfStream, p, timeoutMs, log)) {
            log.LogError(shortSource);
            return false;
        }
        if (got == 0) {
            // An empty read is retried unless the source reports its end or this is the 64th in a
            // row.
            if (endOfStream || ++emptyReads >= kMaxEmptyReads) {
                log.LogError(shortSource);
                return false;
            }
            continue;
        }
        emptyReads = 0;
        // Lowered before the write, so the failure branch below can tell whether bytes were still
        // outstanding.
        remaining -= got;
        takeChunk(buf, got, log);
        bool ok = out.writeBytes(buf, got, p, log);
        if (!ok) {
            log.LogError("Failed to write data to output.");
        } else if (progressAborted(got, p, log)) {
            log.LogError("Input aborted by application callback.");
            ok = false;
        }
        if (!ok) {
            if (remaining > 0) log.LogError(shortSource);
            return false;
        }
        // The end flag is harmless when it comes with the last byte wanted. If 50,000 are wanted
        // and the source ends after 45,000, 5,000 remain and the copy fails.
        if (remaining > 0 && endOfStream) {
            log.LogError(shortSource);
            return false;
        }
    }
    return true;
}

bool _lvDataSource::copyNToOutput(_lvOutput& out, int64_t n, _lvIoParams& p, unsigned timeoutMs, LogBase& log) {
    std::unique_ptr<char[]> buf = newCopyBuffer();
    if (!buf) return false;
    // Reads are limited to kCopyChunk, which leaves the buffer's spare bytes unused.
    return copyNToOutput2(out, n, buf.get(), kCopyChunk, p, timeoutMs, log);
}

bool _lvDataSource::copyNToOutputPM(_lvOutput& out, int64_t n, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return copyNToOutput(out, n, p, 0, log);
}

bool _lvDataSource::copyNToOutput2PM(_lvOutput& out, int64_t n, char* buf, unsigned bufSize, ProgressMonitor* monitor,
                                     LogBase& log) {
    _lvIoParams p(monitor);
    return copyNToOutput2(out, n, buf, bufSize, p, 0, log);
}

// ---- Scanning and discarding ----

bool _lvDataSource::scanForCrc(unsigned& crc, int64_t& count, ProgressMonitor* monitor, LogBase& log) {
    crc = 0;
    count = 0;
    std::unique_ptr<char[]> buf = newCopyBuffer();
    if (!buf) return false;
    // A register of its own, started and inverted like the member one, so a scan does not disturb
    // getFinalCrc. An empty source gives a crc of 0.
    uint32_t scan = 0xFFFFFFFFu;
    _lvIoParams p(monitor);
    unsigned emptyReads = 0;
    while (!_endOfStream()) {
        unsigned n = 0;
        bool endOfStream = false;
        if (!_readSource(buf.get(), kCopyChunk, n, endOfStream, p, 0, log)) return false;
        // Polled before the chunk is added, so after an abort crc and count cover only the chunks
        // before this one.
        if (monitor && monitor->get_Aborted(log)) {
            crc = ~scan;
            log.LogError("CRC scan aborted by application callback.");
            return false;
        }
        if (n) {
            emptyReads = 0;
            count += n;
            scan = lvcrypto::crc32Register(scan, reinterpret_cast<const unsigned char*>(buf.get()), n);
        }
        if (endOfStream) break;
        if (n == 0 && ++emptyReads >= kMaxEmptyReads) {
            log.LogError("Data source delivers no data and no end of stream.");
            return false;
        }
    }
    crc = ~scan;
    return true;
}

bool _lvDataSource::_discard64(int64_t count, _lvIoParams& p, LogBase& log) {
    // Nothing to drop, so a zero or negative count succeeds without a read.
    if (count <= 0) return true;
    std::unique_ptr<char[]> buf = newCopyBuffer();
    if (!buf) return false;
    int64_t remaining = count;
    while (remaining > 0) {
        if (_endOfStream()) return true;
        // Never asks for more than is left to drop, so the source is not read past the requested
        // position.
        const unsigned want = chunkFor(remaining, kCopyChunk);
        unsigned got = 0;
        bool endOfStream = false;
        if (!_readSource(buf.get(), want, got, endOfStream, p, 0, log)) return false;
        if (got < want) return endOfStream || _endOfStream();
        remaining -= got;
    }
    return true;
}
