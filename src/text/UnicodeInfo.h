// Counts the characters of a UTF-16 text by script and suggests the
// narrowest charset that carries the text.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class _lvCharset;

class UnicodeInfo {
public:
    // Group indexes; 0-10 are the ones the public string class reports.
    enum Group {
        kLatin = 0,
        kGreek = 1,
        kHebrew = 2,
        kArabic = 3,
        kJapanese = 4,
        kKorean = 5,
        kChinese = 6,
        kThai = 7,
        kCyrillic = 8,
        kCentralEuropean = 9,
        kAscii = 10,
        kVietnamese = 11,
        kDevanagari = 12,
        kLao = 22,
        kTibetan = 23,
        kMyanmar = 24,
        kGeorgian = 25,
        kTurkish = 26,
        kBaltic = 27,
        kOther = 28,
    };
    static constexpr int kNumGroups = 29;

    UnicodeInfo() : m_total(0), m_counts() {}
    virtual ~UnicodeInfo() {}

    // Counts n UTF-16LE units (two bytes each, low byte first). Every unit
    // adds to the total; some (punctuation and symbol blocks, most combining
    // marks) belong to no group.
    void ExamineUnicode(const unsigned char* utf16le, int n, LogBase* log);
    // The counter of a group; 0 for an index outside 0-28.
    int GetCount(int index) const;
    int getTotal() const { return m_total; }

    // Sets out to the charset for the text last examined, given again as
    // UTF-8: the preferred charset when it carries every character, else
    // the one the counts point to, provided the text converts into it
    // without loss, else UTF-8 (65001). A text of ASCII alone, or an empty
    // one, clears out (the caller keeps its 7-bit default).
    void suggestCharset(_lvCharset& out, const char* preferredCharset, const DataBuffer& utf8, LogBase& log);

    // The group of one unit, or -1 for none.
    static int groupOf(uint16_t unit);

private:
    int32_t m_total;
    int32_t m_counts[kNumGroups];
};
