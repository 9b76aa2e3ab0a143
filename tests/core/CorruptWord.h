// Damages the validity word of a live object for the length of a scope, so a
// test can drive the checks of a bad word without touching a destroyed
// object (which the undefined-behaviour sanitizer rightly refuses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CorruptWord {
public:
    template <typename T>
    CorruptWord(T& obj, uint32_t word) : m_at(nullptr), m_word(word) {
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&obj);
        for (size_t i = 0; i + sizeof word <= sizeof(T); ++i) {
            if (memcmp(bytes + i, &word, sizeof word) == 0) {
                m_at = bytes + i;
                memset(m_at, 0, sizeof word);
                break;
            }
        }
    }
    ~CorruptWord() { restore(); }
    CorruptWord(const CorruptWord&) = delete;
    CorruptWord& operator=(const CorruptWord&) = delete;

    bool found() const { return m_at != nullptr; }
    void restore() {
        if (m_at) memcpy(m_at, &m_word, sizeof m_word);
        m_at = nullptr;
    }
    // For an object that ends its life while damaged.
    void forget() { m_at = nullptr; }

private:
    unsigned char* m_at;
    uint32_t m_word;
};
