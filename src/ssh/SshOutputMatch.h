// Looking for a pattern in a channel's output as it grows. A pattern with
// "*" matches anywhere in the output the way the whole-text wildcard
// "*pattern*" would; any other pattern is a plain substring. Letter case is
// ignored (ASCII) unless asked for. Each search goes on from where the last
// one stopped, so output that arrives in many reads is scanned once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DataBuffer;

class SshOutputMatch {
public:
    SshOutputMatch(const unsigned char* pattern, uint32_t n, bool caseSensitive);
    // Searches what the buffer holds now; the buffer may only have grown
    // since the last call.
    bool search(const DataBuffer& buf);
    // Bytes that a new read must look back over (the longest piece - 1).
    uint32_t overlap() const { return m_longest ? m_longest - 1 : 0; }
    bool isWildcard() const { return m_wildcard; }
    // Back to the start, for a buffer that was emptied.
    void reset() { m_next = 0, m_from = 0; }

private:
    std::vector<std::string> m_pieces;  // the literal runs between the stars
    bool m_caseSensitive;
    bool m_wildcard = false;
    uint32_t m_longest = 0;
    size_t m_next = 0;    // the piece looked for
    uint32_t m_from = 0;  // where its search goes on
};
