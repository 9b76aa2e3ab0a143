// SMTP dot-stuffing (RFC 5321 4.5.2) of message data that may arrive in
// pieces: a period that begins a line, the first line included, is doubled.
#pragma once

#include "core/DataBuffer.h"
#include "platform/lvOutput.h"

class SmtpDotStuffer {
public:
    // Appends the stuffed form of the piece; the line state carries over
    // to the next piece.
    bool stuff(const unsigned char* data, unsigned n, DataBuffer& out);
    // Whether the bytes so far end with CRLF (the terminator then needs no
    // line break of its own).
    bool endsWithCrlf() const { return m_last[0] == '\r' && m_last[1] == '\n'; }

private:
    bool m_atLineStart = true;
    unsigned char m_last[2] = {0, 0};
};

// An output that stuffs what is written and passes it on to another output
// in pieces of at least the flush size.
class DotStuffOutput : public _lvOutput {
public:
    DotStuffOutput(_lvOutput& next, unsigned flushSize) : m_next(next), m_flushSize(flushSize) {}
    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    // Writes what is still held; false when the next output fails.
    bool flush(_lvIoParams& p, LogBase& log);
    bool endsWithCrlf() const { return m_stuffer.endsWithCrlf(); }

private:
    _lvOutput& m_next;
    unsigned m_flushSize;
    SmtpDotStuffer m_stuffer;
    DataBuffer m_pending;
};
