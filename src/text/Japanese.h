// Japanese byte transforms on top of code page 932 (Shift-JIS): the 7-bit
// ISO-2022-JP form of mail, EUC-JP, and the widening of half-width katakana.
//
// Stateless: each call starts in the ASCII state and keeps its modes to
// itself. Nothing fails visibly; bytes that form no valid code are passed
// through or dropped, and what was produced is always appended.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

class Japanese {
public:
    // Input kinds of HanToZen.
    static constexpr int kShiftJis = 5;
    static constexpr int kEucJp = 4;

    virtual ~Japanese() {}

    void ShiftJisToIso2022(const unsigned char* p, unsigned n, DataBuffer& out, LogBase& log);
    void Iso2022ToShiftJis(const unsigned char* p, unsigned n, DataBuffer& out, LogBase& log);
    void ShiftJisToEuc(const unsigned char* p, unsigned n, DataBuffer& out, bool widenKatakana, LogBase& log);
    void EucToShiftJis(const unsigned char* p, unsigned n, DataBuffer& out, bool widenKatakana, LogBase& log);

    // Widens the half-width katakana in first (0xA1-0xDF) into the Shift-JIS
    // code first:second of its full-width form, combining a voiced or
    // semi-voiced mark among the count bytes at next; returns the number of
    // those bytes it consumed (0, 1 for Shift-JIS, 2 for EUC-JP).
    int HanToZen(const unsigned char* next, unsigned count, int& first, int& second, int kind);

    // The first occurrence of byte a or b in the ASCII state and outside
    // double quotes of ISO-2022-JP text, or null.
    static const unsigned char* findAsciiCharInIso2022(unsigned char a, unsigned char b, const unsigned char* p,
                                                       unsigned n, LogBase& log);

    // The Shift-JIS codes of JIS rows 0x79-0x7C (the IBM extensions), 376
    // two-byte codes lead byte first; null when memory runs out.
    static const unsigned char* GetSjisFrom2022_LastBlock();
};
