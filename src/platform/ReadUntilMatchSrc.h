// The receive side of connection-like objects (the connection, the logged
// connection, the socket and stream components): a look-ahead buffer, a
// receive with time-out and a connected test, and the receive algorithms
// they share, as static operations that take the object first.
//
// Time-outs are milliseconds: 0 means six hours, kNoWait means a receive
// that does not wait. Bytes a receive brought beyond what was asked for stay
// in the look-ahead buffer for the next read.
#pragma once

#include <cstdint>

class DataBuffer;
class DataBufferView;
class LogBase;
class StringBuffer;
class _lvIoParams;

class ReadUntilMatchSrc {
public:
    static constexpr unsigned kNoWait = 0xABCD0123;
    static constexpr unsigned kDefaultTimeoutMs = 21600000;
    // Received data is set aside in parts once this much has arrived
    // without a match, so that each search sees only the newest bytes.
    static constexpr unsigned kSpillSize = 1048600;
    // Receiving until a match fails once this much has arrived without one:
    // a peer that never sends the pattern cannot exhaust memory.
    static constexpr uint64_t kMaxUntilMatchSize = 256u * 1024 * 1024;

    virtual ~ReadUntilMatchSrc() {}

    virtual DataBufferView* rumGetBuffer() { return nullptr; }
    // Appends what arrives within the time-out.
    virtual bool rumReceiveBytes(DataBuffer& /*into*/, unsigned /*maxBytes*/, unsigned /*timeoutMs*/, bool& endOfStream,
                                 _lvIoParams& /*p*/, LogBase& /*log*/) {
        endOfStream = false;
        return false;
    }
    virtual bool rumIsConnected(LogBase& /*log*/) { return false; }

    // Appends exactly n bytes to into.
    static bool rumReceiveN(ReadUntilMatchSrc& src, unsigned n, DataBuffer& into, unsigned maxChunk, unsigned timeoutMs,
                            _lvIoParams& p, LogBase& log);
    // Appends everything until a receive brings nothing or the source ends;
    // a failed receive is a failure.
    static bool rumReceiveToEnd(ReadUntilMatchSrc& src, DataBuffer& into, unsigned maxChunk, unsigned timeoutMs,
                                _lvIoParams& p, LogBase& log);
    // The look-ahead bytes when there are any, else one receive.
    static bool rumReceive(ReadUntilMatchSrc& src, DataBuffer& into, unsigned maxChunk, unsigned timeoutMs,
                           _lvIoParams& p, LogBase& log);
    // Receives into into (emptied first) up to and including the first of
    // two patterns to arrive, match1 winning when both are in the same
    // search (match2 may be null). When the source ends first,
    // endedWithoutMatch is set and into holds everything received; the
    // result is then false for endMode 2, true otherwise.
    static bool rumReceiveUntilMatchDb(ReadUntilMatchSrc& src, const char* match1, unsigned len1, const char* match2,
                                       unsigned len2, DataBuffer& into, unsigned maxChunk, unsigned timeoutMs,
                                       int endMode, bool& endedWithoutMatch, _lvIoParams& p, LogBase& log);
    // The same, where a pattern counts only when it begins a whole number of
    // unitSize-byte code units after the start of what is received (2 for
    // UTF-16, 4 for UTF-32), so that it never straddles two code units.
    static bool rumReceiveUntilMatchUnits(ReadUntilMatchSrc& src, unsigned unitSize, const char* match1, unsigned len1,
                                          const char* match2, unsigned len2, DataBuffer& into, unsigned maxChunk,
                                          unsigned timeoutMs, int endMode, bool& endedWithoutMatch, _lvIoParams& p,
                                          LogBase& log);
    // The same for one text pattern; into holds the received text.
    static bool rumReceiveUntilMatchSb(ReadUntilMatchSrc& src, StringBuffer& match, StringBuffer& into,
                                       unsigned maxChunk, unsigned timeoutMs, int endMode, bool& endedWithoutMatch,
                                       _lvIoParams& p, LogBase& log);

    // The bytes of one code unit of the code page (2 for UTF-16, 4 for
    // UTF-32, else 1): a match in its text begins only at a multiple of it.
    static unsigned codeUnitSize(int codePage) {
        switch (codePage) {
            case 1200:
            case 1201: return 2;
            case 12000:
            case 12001:
            case 65005:
            case 65006: return 4;
            default: return 1;
        }
    }

    static unsigned translateTimeout(unsigned timeoutMs) {
        return timeoutMs == 0 ? kDefaultTimeoutMs : (timeoutMs == kNoWait ? 0 : timeoutMs);
    }
};
