// The binary-data component: a growable byte array filled, read and
// converted through one object (integers in either byte order, text in any
// charset, counted and padded text fields, encodings, digests, chunks,
// searches and files). It is the byte container of the public interface:
// members of other components whose names end in Bd read, replace or append
// to its content (m_data) directly, taking this object's lock after their
// own for longer work.
//
// Positions are zero-based byte indexes; lengths and counts are bytes. Every
// position and count argument is checked against the content.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "frame/ClsBase.h"

class ClsStringBuilder;
class XString;

class ClsBinData : public ClsBase {
public:
    // Null when memory runs out.
    static ClsBinData* createNewCls();
    ~ClsBinData() override;

    // The content as base64 on one line.
    bool _toString(XString& out) override;

    // ---- Property ----
    int get_NumBytes();

    // ---- Loading and clearing ----
    bool LoadBinary(DataBuffer& bytes);
    bool LoadBinary2(DataBuffer& bytes);
    bool LoadEncoded(XString& encodedText, XString& encoding);
    bool LoadFile(XString& path);
    bool Clear();
    bool SecureClear();

    // ---- Appending ----
    // Encodings are named by the encoding modes; an unknown name means base64.
    bool AppendEncoded(XString& encodedText, XString& encoding);
    bool AppendEncodedSb(ClsStringBuilder& sb, XString& encoding);
    bool AppendBd(ClsBinData& other);
    bool AppendBinary(DataBuffer& bytes);
    bool AppendBinary2(DataBuffer& bytes);
    // 0 to 255 as one byte; any other value appends 255.
    bool AppendByte(int value);
    bool AppendInt2(int value, bool littleEndian);
    bool AppendInt4(int value, bool littleEndian);
    bool AppendString(XString& text, XString& charset);
    bool AppendSb(ClsStringBuilder& sb, XString& charset);
    bool AppendBom(XString& charset);
    // A length-prefixed text field: countWidth 0 picks the smallest of 1 to
    // 4 bytes, 1 to 3 are fixed widths, anything else is 4.
    bool AppendCountedString(int countWidth, bool bigEndian, XString& text, XString& charset);
    // A text field of exactly fieldLen bytes, filled with spaces or zeros.
    bool AppendPadded(XString& text, XString& charset, bool padWithSpace, int fieldLen);

    // ---- Reading ----
    bool GetBinary(DataBuffer& out);
    bool GetBinaryChunk(int index, int numBytes, DataBuffer& out);
    // -1, logged, for an index outside the content. Sets LastMethodSuccess
    // to whether a byte was read.
    int GetByte(int index);
    // 0 when the 2 or 4 bytes at index are not all inside the content.
    int GetInt2(int index, bool littleEndian);
    uint32_t GetUInt2(int index, bool littleEndian);
    int GetInt4(int index, bool littleEndian);
    uint32_t GetUInt4(int index, bool littleEndian);
    // The content's first byte, null while nothing was ever allocated; valid
    // until the content next changes. Takes no lock.
    const unsigned char* GetBytesPtr();
    bool GetString(XString& charset, XString& out);
    bool GetTextChunk(int index, int numBytes, XString& charset, XString& out);
    bool GetEncoded(XString& encoding, XString& out);
    // Appends the encoded content to the builder's text.
    bool GetEncodedSb(XString& encoding, ClsStringBuilder& sb);
    // By the byte buffer's encoding names; an unknown name fails.
    bool GetEncodedChunk(int index, int numBytes, XString& encoding, XString& out);
    bool ContentsEqual(ClsBinData& other);
    // The digest of the content encoded in the named mode.
    bool GetHash(XString& algorithm, XString& encoding, XString& out);

    // ---- Searching and removing ----
    int FindString(XString& text, int startIndex, XString& charset);
    // Removes every byte equal to |value| modulo 256.
    void RemoveByteVal(int value);
    bool RemoveChunk(int index, int numBytes);

    // ---- Files ----
    bool WriteFile(XString& path);
    bool WriteAppendFile(XString& path);

    // The content. Other components read, replace or append to it.
    DataBuffer m_data;

private:
    ClsBinData() {}

    // Text to bytes in a named charset, appended to out. False without a
    // log line for an unknown charset, logged when the conversion fails.
    bool textToCharset(XString& text, XString& charset, const char* failure, DataBuffer& out);
    bool appendInCharset(XString& text, XString& charset);
    // Appends the decoded text; on failure the content is as it was.
    bool appendDecoded(XString& encodedText, XString& encoding);
};
