#include "platform/lvOutput.h"

#include <algorithm>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/lvMem.h"
#include "platform/CryptoServices.h"
#include "core/LogBase.h"
#include "platform/PerformanceMon.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "platform/lvIoParams.h"
#include "platform/DataTransform.h"

_lvOutput::_lvOutput()
    : m_encoder(nullptr), m_outputKind(kKindOther), m_writeFailed(false), m_byteCount(0), m_computeAdler(false),
      m_adler(1), m_consumeProgress(false), m_rateStartTick(0), m_rateOut(nullptr), m_bytesOut(nullptr),
      m_perfMon(nullptr), m_expectedTotal(0), m_percentOut(nullptr) {}

_lvOutput::~_lvOutput() {
    delete m_encoder;
    m_encoder = nullptr;
    m_rateStartTick = 0;
    m_rateOut = nullptr;
    m_bytesOut = nullptr;
    m_perfMon = nullptr;
    m_percentOut = nullptr;
}

void _lvOutput::setEncoder(DataTransform* t) {
    if (m_encoder != t) delete m_encoder;
    m_encoder = t;
}

bool _lvOutput::writeToSink(const char* data, unsigned n, _lvIoParams& p, LogBase& log, bool logFailure) {
    ProgressMonitor* monitor = p.m_progressMonitor;
    rtPerfMonUpdate(n, monitor, log);
    if (m_computeAdler) m_adler = lvcrypto::adler32(m_adler, reinterpret_cast<const unsigned char*>(data), n);
    if (!_writeBytes(data, n, p, log)) {
        if (logFailure) log.LogError("Failed to write bytes.");
        m_writeFailed = true;
        return false;
    }
    m_byteCount += n;
    if (monitor) {
        const bool aborted = m_consumeProgress ? monitor->consumeProgress(n, log) : monitor->abortCheck(log);
        if (aborted) {
            log.LogError("Output aborted by application callback.");
            m_writeFailed = true;
            return false;
        }
    }
    return true;
}

bool _lvOutput::writeEncodedBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (!data || n == 0) return true;
    return writeToSink(data, n, p, log, false);
}

bool _lvOutput::writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (!data || n == 0) return true;
    if (!m_encoder) return writeToSink(data, n, p, log, true);

    // The caller's bytes are never changed: each piece is encoded in a copy.
    unsigned char work[kEncodePiece];
    while (n) {
        const unsigned piece = n < kEncodePiece ? n : kEncodePiece;
        memcpy(work, data, piece);
        if (!m_encoder->_transformEncode(work, piece, log)) {
            log.LogError("transform/encode failed.");
            return false;
        }
        if (!writeEncodedBytes(reinterpret_cast<const char*>(work), piece, p, log)) {
            log.LogError("Failed to write encoded bytes.");
            return false;
        }
        if (p.m_progressMonitor && p.m_progressMonitor->get_Aborted(log)) {
            log.LogError("Output aborted by application callback.");
            return false;
        }
        data += piece;
        n -= piece;
    }
    return true;
}

bool _lvOutput::writeUBytes(const unsigned char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    return writeBytes(reinterpret_cast<const char*>(data), n, p, log);
}

bool _lvOutput::writeString(const char* s, _lvIoParams& p, LogBase& log) {
    if (!s) return true;
    return writeBytes(s, static_cast<unsigned>(strlen(s)), p, log);
}

bool _lvOutput::writeSb(const StringBuffer& sb, _lvIoParams& p, LogBase& log) {
    return writeBytes(sb.getString(), sb.getSize(), p, log);
}

bool _lvOutput::writeDb(const DataBuffer& db, _lvIoParams& p, LogBase& log) {
    return writeBytes(reinterpret_cast<const char*>(db.getData2()), db.getSize(), p, log);
}

bool _lvOutput::writeBytesPM(const char* data, unsigned n, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return writeBytes(data, n, p, log);
}

bool _lvOutput::writeUBytesPM(const unsigned char* data, unsigned n, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return writeUBytes(data, n, p, log);
}

bool _lvOutput::writeStringPM(const char* s, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return writeString(s, p, log);
}

bool _lvOutput::writeStringNPM(const char* s, unsigned n, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return writeBytes(s, n, p, log);
}

bool _lvOutput::writeSbPM(const StringBuffer& sb, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return writeSb(sb, p, log);
}

bool _lvOutput::writeDbPM(const DataBuffer& db, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return writeDb(db, p, log);
}

bool _lvOutput::writeFillPM(unsigned char c, uint64_t n, ProgressMonitor* monitor, LogBase& log) {
    unsigned char block[16384];
    memset(block, c, static_cast<size_t>(std::min<uint64_t>(n, sizeof block)));
    _lvIoParams p(monitor);
    while (n) {
        const unsigned step = static_cast<unsigned>(std::min<uint64_t>(n, sizeof block));
        if (!writeUBytes(block, step, p, log)) return false;
        n -= step;
    }
    return true;
}

// ---- Single bytes and binary numbers ----

bool _lvOutput::writeRaw(unsigned char* bytes, unsigned n, bool encode, _lvIoParams& p, LogBase& log) {
    if (encode && m_encoder) m_encoder->_transformEncode(bytes, n, log);
    rtPerfMonUpdate(n, p.m_progressMonitor, log);
    if (m_computeAdler) m_adler = lvcrypto::adler32(m_adler, bytes, n);
    if (!_writeBytes(reinterpret_cast<const char*>(bytes), n, p, log)) {
        m_writeFailed = true;
        return false;
    }
    m_byteCount += n;
    return true;
}

bool _lvOutput::putChar(int c, _lvIoParams& p, LogBase& log) {
    unsigned char b = static_cast<unsigned char>(c);
    return writeRaw(&b, 1, false, p, log);
}

bool _lvOutput::writeLittleEndianUInt16(uint16_t v, _lvIoParams& p, LogBase& log) {
    unsigned char b[2];
    lvWriteLittleEndian16(true, v, b);
    return writeRaw(b, 2, true, p, log);
}

bool _lvOutput::writeLittleEndianUInt32(uint32_t v, _lvIoParams& p, LogBase& log) {
    unsigned char b[4];
    lvWriteLittleEndian32(true, v, b);
    return writeRaw(b, 4, true, p, log);
}

bool _lvOutput::writeLittleEndianInt64(int64_t v, _lvIoParams& p, LogBase& log) {
    unsigned char b[8];
    lvWriteLittleEndian64(true, static_cast<uint64_t>(v), b);
    return writeRaw(b, 8, true, p, log);
}

bool _lvOutput::writeLittleEndianUInt16PM(uint16_t v, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return writeLittleEndianUInt16(v, p, log);
}

bool _lvOutput::writeLittleEndianUInt32PM(uint32_t v, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return writeLittleEndianUInt32(v, p, log);
}

bool _lvOutput::writeLittleEndianInt64PM(int64_t v, ProgressMonitor* monitor, LogBase& log) {
    _lvIoParams p(monitor);
    return writeLittleEndianInt64(v, p, log);
}

// ---- Rate reporting ----

void _lvOutput::rtPerfMonBegin(ProgressMonitor* m, LogBase& log) {
    m_rateStartTick = Psdk::getTickCount();
    if (m_perfMon && m) m_perfMon->beginPerformanceChunk(log);
    if (m_bytesOut) *m_bytesOut = 0;
    if (m_rateOut) *m_rateOut = 0;
    if (m_percentOut) *m_percentOut = 0;
}

void _lvOutput::rtPerfMonUpdate(unsigned n, ProgressMonitor* m, LogBase& log) {
    if (m_bytesOut) *m_bytesOut += n;
    if (m_perfMon && m) m_perfMon->updatePerformance32(n, m, log);
    if (!m_bytesOut || !m_rateOut) return;
    const uint32_t now = Psdk::getTickCount();
    if (now <= m_rateStartTick) return;
    const double rate = static_cast<double>(*m_bytesOut) / (now - m_rateStartTick) * 1000.0;
    *m_rateOut = rate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(rate);
    if (!m_percentOut) return;
    if (m_expectedTotal <= 0) {
        *m_percentOut = 0;
        return;
    }
    // Scaled down together so that bytes * 100 cannot overflow.
    uint64_t total = static_cast<uint64_t>(m_expectedTotal);
    uint64_t bytes = *m_bytesOut;
    while (total > 1000000) {
        total /= 10;
        bytes /= 10;
    }
    *m_percentOut = static_cast<uint32_t>(bytes * 100 / total);
}

void _lvOutput::rtPerfMonEnd(ProgressMonitor* m, LogBase& log) {
    if (m_perfMon && m) m_perfMon->endPerformanceChunk(m, log);
}

// ---- OutputNull, OutputOwner ----

bool OutputNull::_writeBytes(const char*, unsigned n, _lvIoParams&, LogBase&) {
    m_position += n;
    return true;
}

OutputOwner::~OutputOwner() {
    delete m_output;
    m_output = nullptr;
}

OutputOwner& OutputOwner::operator=(OutputOwner&& other) noexcept {
    if (this != &other) {
        delete m_output;
        m_output = other.m_output;
        other.m_output = nullptr;
    }
    return *this;
}
