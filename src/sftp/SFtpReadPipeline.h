// The bookkeeping of a pipelined download, apart from the connection:
// which reads to send next, every reply matched to the oldest read still
// outstanding, short replies asked again for their missing part, and the
// data handed back in file order. Nothing here touches the network, so a
// reply sequence can be played against it directly.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

#include "core/DataBuffer.h"

class LogBase;

class SFtpReadPipeline {
public:
    struct Read {
        uint32_t id = 0;
        int64_t offset = 0;
        uint32_t length = 0;
        bool retry = false;  // the missing part of a short reply
    };
    // What a DATA reply asks of the caller.
    enum DataResult { kFailed = -1, kKept = 0, kWriteNow = 1 };

    // count is ignored when readUntilEnd is set.
    SFtpReadPipeline(int64_t offset, int64_t count, bool readUntilEnd, uint32_t readSize, unsigned slots);

    // The next read to send now; false when none is due.
    bool nextRead(Read& r) const;
    void sent(const Read& r);
    // kWriteNow: the n bytes are next in file order, the caller writes them
    // from its own buffer; kKept: they were copied to wait for a gap.
    DataResult onData(uint32_t id, const unsigned char* data, uint32_t n, bool eofFlag, LogBase& log);
    // Only OK and end of file are accepted; any other code fails.
    bool onStatus(uint32_t id, uint32_t code, LogBase& log);
    // A reply that fails either call answered a read all the same (its own,
    // or the oldest when its id was never sent): that read is no longer
    // outstanding, so numOutstanding counts the replies still due.
    // Kept data that is next in file order, or null. Release it with
    // releaseReady once written.
    const DataBuffer* ready() const;
    void releaseReady();

    bool done() const;
    // After done: false (logged) when data past a gap was left unwritten.
    bool complete(LogBase& log) const;
    bool hasOutstanding() const { return !m_outstanding.empty(); }
    unsigned numOutstanding() const { return unsigned(m_outstanding.size()); }
    bool endOfFile() const { return m_eofAt >= 0; }

private:
    DataResult takeData(uint32_t id, const unsigned char* data, uint32_t n, bool eofFlag, LogBase& log);
    bool takeStatus(uint32_t id, uint32_t code, LogBase& log);
    void forget(uint32_t id);
    bool matchFront(uint32_t id, const char* replyName, LogBase& log) const;
    bool retryDue() const;
    void noteEof(int64_t at);

    int64_t m_nextOffset;
    int64_t m_remaining;
    bool m_readUntilEnd;
    uint32_t m_readSize;
    unsigned m_slots;
    int64_t m_writeOffset;
    int64_t m_eofAt = -1;  // the first offset known to lie at or past the end
    std::deque<Read> m_outstanding;
    std::deque<Read> m_retries;
    std::map<int64_t, DataBuffer> m_kept;
};
