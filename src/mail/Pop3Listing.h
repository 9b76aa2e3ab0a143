// The parts of a POP3 conversation that are pure text work: the STAT answer,
// LIST and UIDL listings, the end of a multi-line reply found as bytes
// arrive, and message data turned back into the sender's MIME.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DataBuffer;

namespace pop3 {

// Message numbers above this are ignored in listings: the index is a table
// by number and a hostile listing must not make it huge.
constexpr int kMaxMsgNum = 4999999;

// "+OK count size": false when three fields are not there or a number is
// negative or out of range.
bool parseStat(const char* reply, int& count, uint32_t& size);

struct ListingEntry {
    int msgNum;
    uint32_t size;     // LIST
    std::string uidl;  // UIDL
};

// The lines of a LIST (uidl false) or UIDL listing, the status line and the
// terminator skipped. Lines that do not scan, and numbers outside 0 to
// kMaxMsgNum, are skipped; dropped counts those out of range. A UIDL is
// 1 to 70 printable characters (RFC 1939 7), anything else is skipped.
void parseListing(const char* text, size_t n, bool uidl, std::vector<ListingEntry>& out, unsigned& dropped);

// Finds the end of a multi-line reply (a line holding only "."), searching
// incrementally: feed it the whole buffer each time, and it looks only at
// bytes it has not seen (keeping the state across calls). atLineStart says
// the first byte begins a line (true after a status line).
class MultiLineEnd {
public:
    explicit MultiLineEnd(bool atLineStart = true) : m_lineStart(atLineStart ? 0 : kMidLine) {}
    // The size of the reply through the terminator's LF, or 0 when it has
    // not arrived within data[0..n).
    size_t scan(const unsigned char* data, size_t n);

private:
    static constexpr int kMidLine = -1;
    size_t m_seen = 0;
    int m_lineStart;  // 0: at a line start; 1: "." seen; 2: ".\r" seen
};

// Message data in the server's form (dot-stuffed, ending in the ".\r\n"
// terminator line) to the MIME the sender wrote: the terminator goes, the
// CRLF before it stays, and a line beginning ".." loses one dot.
void unstuffMessage(DataBuffer& data);

}  // namespace pop3
