// Splits a "From "-separated mailbox into its messages while the file is
// read in pieces: a message starts at the start of the data and at every
// line that begins with "From ", its first line (the separator) is not part
// of it, and it runs to the next start. NUL bytes read as line feeds.
// Lines may end in CRLF or LF alone. ">From" unquoting is the caller's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class LogBase;
class XString;

class MboxReader {
public:
    // Called with each message's text after its separator line; false
    // stops the reading.
    using Each = std::function<bool(const char* text, size_t n)>;

    explicit MboxReader(Each each) : m_each(std::move(each)) {}

    // Feeds the next bytes of the mailbox; false once a callback said stop.
    bool feed(const char* bytes, size_t n);
    // The last message; false when a callback said stop.
    bool finish();
    // The number of messages found so far (those without a line after
    // their separator included).
    size_t count() const { return m_count; }

    // Reads a mailbox file through the reader in 1 MiB pieces. False, with
    // the reason logged, when the file cannot be opened or read.
    static bool readFile(XString& path, Each each, size_t& messages, LogBase& log);

private:
    bool emit(size_t end);

    Each m_each;
    std::string m_pending;  // from the current message's start
    size_t m_scanned = 0;   // where the search for the next start resumes
    size_t m_count = 0;
    bool m_stopped = false;
};
