// The byte-order marks of the Unicode code pages: UTF-8, UTF-16 and UTF-32
// in either byte order (65005 and 65006 are other numbers for UTF-32).
#pragma once

class DataBuffer;

class ByteOrderMark {
public:
    // Appends the mark of the code page; false, nothing appended, when it
    // has none.
    static bool append(int codePage, DataBuffer& out);
    // The length of the code page's mark when data begins with it, else 0.
    static unsigned leadingLength(int codePage, const DataBuffer& data);
};
