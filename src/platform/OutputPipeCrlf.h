// A sink stage that converts line endings and passes the result straight to
// the next sink's _writeBytes (so that sink's encoder, checksum, count and
// progress steps do not run). The previous write's last byte is carried
// over, so a CR LF split between two writes converts as one line ending.
#pragma once

#include "platform/lvOutput.h"

class OutputPipeCrlf : public _lvOutput {
public:
    enum LineEndMode { kPassThrough = 0, kToCrlf = 1, kToLf = 2, kToCr = 3 };

    OutputPipeCrlf() : m_next(nullptr), m_lineEndMode(kToCrlf), m_lastByte(0) { m_outputKind = kKindPipeCrlf; }

    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    bool seekToEnd(LogBase& log) override { return m_next ? m_next->seekToEnd(log) : true; }
    bool fseekAbsolute64(int64_t position, LogBase& log) override {
        return m_next ? m_next->fseekAbsolute64(position, log) : true;
    }
    int64_t ftell64() override { return m_next ? m_next->ftell64() : 0; }
    bool resetOutput(LogBase& log) override { return m_next ? m_next->resetOutput(log) : true; }

    // Set directly by the user.
    _lvOutput* m_next;  // not owned
    int32_t m_lineEndMode;

private:
    int32_t m_lastByte;
};
