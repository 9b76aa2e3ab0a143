// A caller's NUL-terminated UTF-16 text (host order) borrowed for one call,
// so that a component converts it where it lies instead of copying it into
// an XString first. Null is the empty text.
#pragma once

#include <cstdint>

class DataBuffer;

class Utf16View {
public:
    explicit Utf16View(const uint16_t* units) : m_units(units) {}

    // The text as UTF-8 appended to out: the bytes XString gives for the
    // same argument (a leading byte-order mark dropped). False when memory
    // or the text services are missing.
    bool appendUtf8(DataBuffer& out) const;

private:
    const uint16_t* m_units;
};
