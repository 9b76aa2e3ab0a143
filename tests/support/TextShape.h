// Matches text against a simple shape, for outputs that hold times or
// counters: '#' is one decimal digit, '+' a run of them, '%' a run of
// lower-case hex digits, '?' any one character; every other character
// stands for itself. The whole text must match.
#pragma once

#include <cctype>
#include <string>

inline bool matchesShape(const std::string& text, const char* shape) {
    size_t i = 0;
    for (const char* s = shape; *s; ++s) {
        auto run = [&](auto isMember) {
            const size_t start = i;
            while (i < text.size() && isMember(static_cast<unsigned char>(text[i]))) ++i;
            return i > start;
        };
        switch (*s) {
            case '#':
                if (i >= text.size() || !isdigit(static_cast<unsigned char>(text[i]))) return false;
                ++i;
                break;
            case '+':
                if (!run([](unsigned char c) { return isdigit(c) != 0; })) return false;
                break;
            case '%':
                if (!run([](unsigned char c) { return isdigit(c) || (c >= 'a' && c <= 'f'); })) return false;
                break;
            case '?':
                if (i >= text.size()) return false;
                ++i;
                break;
            default:
                if (i >= text.size() || text[i] != *s) return false;
                ++i;
        }
    }
    return i == text.size();
}
