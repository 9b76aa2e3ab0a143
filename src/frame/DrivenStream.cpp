#include "frame/DrivenStream.h"

#include <atomic>
#include <cstring>

#include "frame/ClsBase.h"
#include "core/LogBase.h"

namespace {

std::atomic<const DrivenStream::Functions*> g_functions{nullptr};

}  // namespace

void DrivenStream::registerFunctions(const Functions* functions) { g_functions.store(functions); }

DrivenStream::DrivenStream(ClsBase& stream) : m_stream(stream), m_source(*this), m_sink(*this) {
    m_stream.incRefCount();
}

DrivenStream::~DrivenStream() { m_stream.decRefCount(); }

const DrivenStream::Functions* DrivenStream::functions(LogBase& log) {
    const Functions* f = g_functions.load();
    if (!f) {
        log.LogError("Streams are not supported: the stream component is not linked in.");
        return nullptr;
    }
    if (!f->isStream(m_stream)) {
        log.LogError("The object is not a stream.");
        return nullptr;
    }
    return f;
}

bool DrivenStream::begin(LogBase& log) {
    const Functions* f = functions(log);
    if (!f) return false;
    if (!f->claim(m_stream)) {
        log.LogError("Stream already running.");
        return false;
    }
    return f->prepare(m_stream, log);
}

int64_t DrivenStream::size() {
    const Functions* f = g_functions.load();
    return f && f->isStream(m_stream) ? f->size(m_stream) : -1;
}

bool DrivenStream::closeSink(LogBase& log) {
    const Functions* f = functions(log);
    return f && f->closeSink(m_stream, log);
}

bool DrivenStream::Source::_readSourceDb(DataBuffer& into, bool& endOfStream, _lvIoParams& p, unsigned /*maxBytes*/,
                                         unsigned /*timeoutMs*/, LogBase& log) {
    if (m_held.getSize()) {
        into.append(m_held);
        m_held.clear();
        endOfStream = m_ended;
        return true;
    }
    endOfStream = m_ended;
    if (m_ended) return true;
    const Functions* f = m_owner.functions(log);
    if (!f) return false;
    const bool ok = f->read(m_owner.m_stream, into, m_ended, p, log);
    endOfStream = m_ended;
    return ok;
}

bool DrivenStream::Source::_readSource(char* into, unsigned maxBytes, unsigned& numRead, bool& endOfStream,
                                       _lvIoParams& p, unsigned timeoutMs, LogBase& log) {
    numRead = 0;
    if (m_held.getSize() == 0 && !m_ended) {
        bool ended = false;
        if (!_readSourceDb(m_held, ended, p, maxBytes, timeoutMs, log)) {
            endOfStream = false;
            return false;
        }
    }
    const uint32_t held = m_held.getSize();
    const uint32_t n = held < maxBytes ? held : maxBytes;
    if (n) {
        memcpy(into, m_held.getData2(), n);
        m_held.removeHead(n);
    }
    numRead = n;
    endOfStream = _endOfStream();
    return true;
}

bool DrivenStream::Sink::_writeBytes(const char* data, unsigned length, _lvIoParams& p, LogBase& log) {
    const Functions* f = m_owner.functions(log);
    return f && f->write(m_owner.m_stream, reinterpret_cast<const unsigned char*>(data), length, p, log);
}
