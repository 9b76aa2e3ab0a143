// A directory listing passed on line by line with the lines longer than a
// limit dropped as they arrive, so that one endless line costs no more
// memory than the limit: the listing parsers skip such lines anyway.
#pragma once

#include <string>

#include "platform/lvOutput.h"

class FtpListingLineSink : public _lvOutput {
public:
    // maxLineBytes counts a line with its line end.
    FtpListingLineSink(_lvOutput& next, unsigned maxLineBytes) : m_next(next), m_max(maxLineBytes) {}
    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    // Passes on the last line, which may have no line end, and logs the
    // lines dropped.
    bool finish(_lvIoParams& p, LogBase& log);
    unsigned droppedLines() const { return m_dropped; }

private:
    bool flush(_lvIoParams& p, LogBase& log);

    _lvOutput& m_next;
    unsigned m_max;
    std::string m_line;
    bool m_dropping = false;
    unsigned m_dropped = 0;
};
