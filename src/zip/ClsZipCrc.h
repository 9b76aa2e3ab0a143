// The zip-CRC component: the CRC-32 of zip records (reflected IEEE 802.3
// polynomial, all-ones start, final complement) over bytes, text in a
// charset, a string builder's text, a binary-data object, a file, or data
// fed in pieces, and its eight-digit hexadecimal form.
#pragma once

#include <cstdint>

#include "crypto/ZipCRC.h"
#include "frame/ClsBase.h"

class ClsBinData;
class ClsStringBuilder;
class DataBuffer;
class ProgressEvent;
class XString;

class ClsZipCrc : public ClsBase {
public:
    static constexpr int kClassNumber = 29;

    // A new component; null when memory runs out.
    static ClsZipCrc* createNewCls();

    // A running CRC: EndStream gives the CRC of everything fed since
    // BeginStream without ending the computation, so it may be called again
    // and more data may follow.
    void BeginStream();
    void MoreData(DataBuffer& data);
    uint32_t EndStream();

    uint32_t CalculateCrc(DataBuffer& data);
    uint32_t CrcString(XString& text, XString& charset);
    uint32_t CrcSb(ClsStringBuilder& sb, XString& charset);
    uint32_t CrcBd(ClsBinData& bd);
    // 0 when the file's size cannot be found (logged as a failure) or when
    // reading it fails.
    uint32_t FileCrc(XString& path, ProgressEvent* progress);
    // Appends the eight upper-case hex digits of crc to out.
    bool ToHex(uint32_t crc, XString& out);

private:
    ClsZipCrc();

    uint32_t crcOfText(const char* method, XString& text, XString& charset);

    ZipCRC m_crc;
};
