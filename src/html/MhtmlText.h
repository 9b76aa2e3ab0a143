// Small text helpers of the MHT builder's scanners: searches without regard
// to ASCII letter case, prefix tests, replacements and the end of a tag.
#pragma once

#include <cstddef>
#include <string>

namespace mhtext {

inline char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

inline std::string lower(std::string s) {
    for (char& c : s) c = lowerAscii(c);
    return s;
}

// Position of needle in text at or after from, letters compared without
// case; npos when absent.
inline size_t ifind(const std::string& text, const char* needle, size_t from = 0) {
    const size_t n = std::char_traits<char>::length(needle);
    if (n == 0 || text.size() < n) return n == 0 ? from : std::string::npos;
    for (size_t i = from; i + n <= text.size(); ++i) {
        size_t k = 0;
        while (k < n && lowerAscii(text[i + k]) == lowerAscii(needle[k])) ++k;
        if (k == n) return i;
    }
    return std::string::npos;
}

inline bool icontains(const std::string& text, const char* needle) { return ifind(text, needle) != std::string::npos; }

inline bool istarts(const std::string& text, const char* prefix, size_t at = 0) {
    for (size_t k = 0; prefix[k]; ++k)
        if (at + k >= text.size() || lowerAscii(text[at + k]) != lowerAscii(prefix[k])) return false;
    return true;
}

inline bool starts(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

inline bool isWebAddress(const std::string& s) { return istarts(s, "http:") || istarts(s, "https:"); }

// Exact replacement of every occurrence; the count replaced.
inline int replaceAll(std::string& text, const std::string& find, const std::string& repl) {
    if (find.empty()) return 0;
    int count = 0;
    for (size_t pos = text.find(find); pos != std::string::npos; pos = text.find(find, pos + repl.size())) {
        text.replace(pos, find.size(), repl);
        ++count;
    }
    return count;
}

inline bool replaceFirst(std::string& text, const std::string& find, const std::string& repl) {
    const size_t pos = find.empty() ? std::string::npos : text.find(find);
    if (pos == std::string::npos) return false;
    text.replace(pos, find.size(), repl);
    return true;
}

inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

inline std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The position of the '>' that ends the tag starting at pos, quotes
// respected; an unbalanced quote falls back to the next '>'; npos when the
// tag never ends.
inline size_t tagEnd(const std::string& text, size_t pos) {
    char quote = 0;
    for (size_t i = pos; i < text.size(); ++i) {
        const char c = text[i];
        // An ISO-2022-JP double-byte run may hold quote and '>' bytes.
        if (c == '\x1b' && text.compare(i, 3, "\x1b$B") == 0) {
            const size_t close = text.find("\x1b(B", i + 3);
            if (close != std::string::npos) {
                i = close + 2;
                continue;
            }
        }
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return text.find('>', pos);
}

}  // namespace mhtext
