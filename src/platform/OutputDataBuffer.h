// A byte sink that writes into a caller's DataBuffer at a write position
// (appending, overwriting, or padding with zeros past the end), and that can
// move everything to a file once the content would pass a size limit.
//
// A failed allocation makes it a permanently failing sink; a target whose
// validity byte is gone is forgotten instead of written into.
#pragma once

#include <cstdint>

#include "core/XString.h"
#include "platform/lvOutput.h"

class DataBuffer;
class OutputFile;

class OutputDataBuffer : public _lvOutput {
public:
    OutputDataBuffer();
    // Writes append after the target's bytes.
    explicit OutputDataBuffer(DataBuffer* target);
    ~OutputDataBuffer() override;

    bool _writeBytes(const char* data, unsigned n, _lvIoParams& p, LogBase& log) override;
    bool seekToEnd(LogBase& log) override;
    // Positions that do not fit in 32 bits fail.
    bool fseekAbsolute64(int64_t position, LogBase& log) override;
    int64_t ftell64() override;
    bool resetOutput(LogBase& log) override;

    // Once the write position plus a write would pass size (0: never), the
    // content moves to a new file at path and later writes go there.
    void setReroute(unsigned size, const char* path);
    bool wasRerouted() const { return m_wasRerouted; }
    void closeRerouted();

    DataBuffer* getBuffer_BECAREFUL();
    void setBuffer_BECAREFUL(DataBuffer* db);
    bool ensureBuffer(unsigned n);
    bool getDataAlreadyWritten(DataBuffer& into);

private:
    // The target when it is still a valid buffer; a damaged one is forgotten.
    DataBuffer* validTarget();
    bool reroute(const char* data, unsigned n, _lvIoParams& p, LogBase& log);
    bool growTarget(DataBuffer& target, uint64_t need, unsigned n, LogBase& log);

    DataBuffer* m_target;
    uint32_t m_idx;
    bool m_failed;
    uint32_t m_rerouteSize;
    XString m_reroutePath;
    bool m_wasRerouted;
    OutputFile* m_rerouteFile;
    bool m_rerouteFailed;
};
