#include "platform/OutputDataBuffer.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "platform/OutputFile.h"
#include "platform/lvIoParams.h"

OutputDataBuffer::OutputDataBuffer()
    : m_target(nullptr), m_idx(0), m_failed(false), m_rerouteSize(0), m_wasRerouted(false), m_rerouteFile(nullptr),
      m_rerouteFailed(false) {
    m_outputKind = kKindDataBuffer;
}

OutputDataBuffer::OutputDataBuffer(DataBuffer* target) : OutputDataBuffer() {
    setBuffer_BECAREFUL(target);
    if (m_target) m_idx = m_target->getSize();
}

OutputDataBuffer::~OutputDataBuffer() {
    m_target = nullptr;
    delete m_rerouteFile;
    m_rerouteFile = nullptr;
}

DataBuffer* OutputDataBuffer::validTarget() {
    if (m_target && !m_target->checkValidityDb()) m_target = nullptr;
    return m_target;
}

void OutputDataBuffer::setReroute(unsigned size, const char* path) {
    m_rerouteSize = size;
    m_reroutePath.setFromUtf8(path);
}

void OutputDataBuffer::closeRerouted() {
    delete m_rerouteFile;
    m_rerouteFile = nullptr;
    m_wasRerouted = false;
    m_rerouteFailed = false;
    m_reroutePath.clear();
}

bool OutputDataBuffer::reroute(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    log.LogInfo("Rerouting in-memory output to file because of size.");
    log.LogDataUint32("rerouteSize", m_rerouteSize);
    OutputFile* file = OutputFile::createFileUtf8(m_reroutePath.getUtf8(), log);
    if (!file) {
        // Not tried again: the output stays in memory.
        m_rerouteFailed = true;
        return true;
    }
    m_rerouteFile = file;
    DataBuffer& target = *m_target;
    if (!file->_writeBytes(reinterpret_cast<const char*>(target.getData2()), target.getSize(), p, log)) {
        // Part of the content is in the file and part in memory: no later
        // write can make that whole.
        m_failed = true;
        return false;
    }
    target.clear();
    target.minimizeMemoryUsage();
    m_wasRerouted = true;
    return file->_writeBytes(data, n, p, log);
}

bool OutputDataBuffer::growTarget(DataBuffer& target, uint64_t need, unsigned n, LogBase& log) {
    uint64_t grown = need;
    if (need > 99000000)
        grown += need / 32;
    else if (need > 50000000)
        grown += need / 16;
    else if (need > 25000000)
        grown += need / 8;
    else if (need > 12000000)
        grown += need / 4;
    else
        grown += need / 2;
    if (grown > 0xFFFFFFFFu) grown = 0xFFFFFFFFu;
    if (target.getSize() == 0) target.clearWithDeallocate();
    if (target.ensureBuffer(static_cast<uint32_t>(grown))) return true;
    if (need + 2 <= 0xFFFFFFFFu && target.ensureBuffer(static_cast<uint32_t>(need + 2))) return true;
    log.LogError("Failed to allocate memory for output data buffer.");
    log.LogDataInt64("ensureSz0", static_cast<int64_t>(need));
    log.LogDataInt64("ensureSz", static_cast<int64_t>(grown));
    log.LogDataUint32("m_idx", m_idx);
    log.LogDataUint32("size", n);
    m_failed = true;
    return false;
}

bool OutputDataBuffer::_writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) {
    if (!data || n == 0) return true;
    if (m_wasRerouted && m_rerouteFile) return m_rerouteFile->_writeBytes(data, n, p, log);
    if (m_failed || !validTarget()) return false;
    DataBuffer& target = *m_target;

    const uint64_t need = static_cast<uint64_t>(m_idx) + n + 8;
    if (m_rerouteSize && !m_reroutePath.isEmpty() && !m_rerouteFailed && need > m_rerouteSize) {
        const bool ok = reroute(data, n, p, log);
        if (!m_rerouteFailed) return ok;
    }
    // A buffer holds at most 4 GiB; more is an error, not a wrapped size.
    if (need > 0xFFFFFFFFu) {
        log.LogError("Output data buffer would exceed 4 GiB.");
        m_failed = true;
        return false;
    }
    if (target.getBufSize() < need && !growTarget(target, need, n, log)) return false;

    const uint32_t size = target.getSize();
    if (m_idx > size && !target.appendCharN(0, m_idx - size)) {
        m_failed = true;
        return false;
    }
    if (m_idx < target.getSize()) {
        // Overwrites, and may run past the old end.
        memcpy(target.getData2() + m_idx, data, n);
        const uint32_t end = m_idx + n;
        if (end > target.getSize()) target.setDataSize_CAUTION(end);
    } else if (!target.append(data, n)) {
        m_failed = true;
        return false;
    }
    m_idx += n;
    return true;
}

bool OutputDataBuffer::seekToEnd(LogBase& log) {
    if (m_wasRerouted && m_rerouteFile) return m_rerouteFile->seekToEnd(log);
    if (!validTarget()) return false;
    m_idx = m_target->getSize();
    return true;
}

bool OutputDataBuffer::fseekAbsolute64(int64_t position, LogBase& log) {
    if (m_wasRerouted && m_rerouteFile) return m_rerouteFile->fseekAbsolute64(position, log);
    if (m_failed || position < 0 || position > 0xFFFFFFFFll || !validTarget()) return false;
    m_idx = static_cast<uint32_t>(position);
    if (m_idx >= m_target->getSize() && m_idx < 0xFFFFFFFFu) m_target->ensureBuffer(m_idx + 1);
    return true;
}

int64_t OutputDataBuffer::ftell64() {
    if (m_wasRerouted && m_rerouteFile) return m_rerouteFile->ftell64();
    return validTarget() ? m_idx : 0;
}

bool OutputDataBuffer::resetOutput(LogBase& log) {
    if (m_wasRerouted && m_rerouteFile) return m_rerouteFile->resetOutput(log);
    m_idx = 0;
    if (validTarget()) m_target->clear();
    return true;
}

DataBuffer* OutputDataBuffer::getBuffer_BECAREFUL() { return validTarget(); }

void OutputDataBuffer::setBuffer_BECAREFUL(DataBuffer* db) { m_target = db && db->checkValidityDb() ? db : nullptr; }

bool OutputDataBuffer::ensureBuffer(unsigned n) {
    if (!validTarget()) return true;
    return m_target->ensureBuffer(n);
}

bool OutputDataBuffer::getDataAlreadyWritten(DataBuffer& into) {
    if (!validTarget()) return false;
    return into.append(*m_target);
}
