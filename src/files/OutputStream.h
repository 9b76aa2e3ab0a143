// A byte sink whose writes become application writes of a stream: what a
// component produces into it is what the stream's sink receives, or, for a
// stream set up as output driven without a sink, what its reader reads.
#pragma once

#include "platform/lvOutput.h"

class ClsStream;

class OutputStream : public _lvOutput {
public:
    // Holds a reference to the stream for its life.
    explicit OutputStream(ClsStream& stream);
    ~OutputStream() override;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    bool _writeBytes(const char* data, unsigned length, _lvIoParams& p, LogBase& log) override;

private:
    ClsStream& m_stream;
};
