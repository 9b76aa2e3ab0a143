// The abstract stream that the stream component reads, writes and queries;
// the connection class derives from it. Every operation has a harmless base
// answer: no writes, no reads, at end, size unknown.
#pragma once

#include <cstdint>

#include "core/RefCountedObject.h"

class DataBuffer;
class LogBase;
class _lvIoParams;

class _lvStreamIo : public RefCountedObject {
public:
    _lvStreamIo() {}
    ~_lvStreamIo() override {}

    virtual bool sio_writeBytes(const unsigned char* /*data*/, unsigned /*length*/, unsigned /*timeoutMs*/,
                                _lvIoParams& /*p*/, LogBase& /*log*/) {
        return false;
    }
    virtual bool sio_canWrite() { return true; }
    virtual bool sio_receiveBytes(DataBuffer& /*into*/, unsigned /*maxBytes*/, unsigned /*timeoutMs*/,
                                  _lvIoParams& /*p*/, LogBase& /*log*/) {
        return false;
    }
    virtual bool sio_canRead() { return true; }
    virtual bool sio_dataAvailable() { return false; }
    virtual bool sio_atEof() { return true; }
    virtual bool sio_isConnected() { return true; }
    // -1 when the size is not known.
    virtual int64_t sio_getSourceSize() { return -1; }
    virtual void sio_close(LogBase& /*log*/) {}
};
