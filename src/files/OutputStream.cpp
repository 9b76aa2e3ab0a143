#include "files/OutputStream.h"

#include "files/ClsStream.h"

OutputStream::OutputStream(ClsStream& stream) : m_stream(stream) { m_stream.incRefCount(); }

OutputStream::~OutputStream() { m_stream.decRefCount(); }

bool OutputStream::_writeBytes(const char* data, unsigned length, _lvIoParams& p, LogBase& log) {
    return m_stream.appWriteBytes(reinterpret_cast<const unsigned char*>(data), length, p, log);
}
