#include "ssh/SshOutputMatch.h"

#include "core/DataBuffer.h"

namespace {

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

SshOutputMatch::SshOutputMatch(const unsigned char* pattern, uint32_t n, bool caseSensitive)
    : m_caseSensitive(caseSensitive) {
    std::string piece;
    for (uint32_t i = 0; i < n; ++i) {
        if (pattern[i] == '*') {
            m_wildcard = true;
            if (!piece.empty()) m_pieces.push_back(piece);
            piece.clear();
            continue;
        }
        piece += char(caseSensitive ? pattern[i] : fold(pattern[i]));
    }
    if (!piece.empty()) m_pieces.push_back(piece);
    for (const std::string& p : m_pieces)
        if (p.size() > m_longest) m_longest = uint32_t(p.size());
}

// Each piece is taken at its leftmost place after the one before: if any
// placement matches, this one does, so nothing found stays to be revisited.
bool SshOutputMatch::search(const DataBuffer& buf) {
    const uint32_t n = buf.getSize();
    if (n == 0) return false;
    const unsigned char* data = buf.getData2();
    while (m_next < m_pieces.size()) {
        const std::string& piece = m_pieces[m_next];
        const uint32_t len = uint32_t(piece.size());
        bool found = false;
        for (uint32_t at = m_from; len <= n && at <= n - len && !found; ++at) {
            uint32_t k = 0;
            while (k < len && (m_caseSensitive ? data[at + k] : fold(data[at + k])) == (unsigned char)piece[k]) ++k;
            if (k == len) {
                found = true;
                m_from = at + len;
            }
        }
        if (!found) {
            // The next search starts where a match could still begin.
            if (n >= len && n - len + 1 > m_from) m_from = n - len + 1;
            return false;
        }
        ++m_next;
    }
    return true;
}
