// The string builder component: the library's mutable text object. Most
// other components that deliver or take text accept one, and read or
// replace its content (m_str) directly under their own lock.
//
// Positions and lengths count UTF-16 code units; searches compare the UTF-8
// bytes. The content is kept in its UTF-8 form as far as possible, since
// that is the form the searches and the other components read.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsBinData;

class ClsStringBuilder : public ClsBase {
public:
    // Null when memory runs out.
    static ClsStringBuilder* createNewCls();
    ~ClsStringBuilder() override;

    bool _toString(XString& out) override;

    // ---- Properties ----
    int get_Length();
    int get_IntValue();
    void put_IntValue(int value);
    bool get_IsBase64();

    // ---- Setting, appending and prepending ----
    bool SetString(XString& value);
    bool Append(XString& value);
    bool AppendSb(ClsStringBuilder& other);
    bool Prepend(XString& value);
    bool AppendLine(XString& value, bool crlf);
    bool AppendInt(int value);
    bool AppendInt64(int64_t value);
    bool AppendUuid(bool lowerCase);
    // numBytes bytes of the data from offset read as text in charset; both
    // 0 means the whole data. Fails for a range outside the data.
    bool AppendBd(ClsBinData& binData, XString& charset, int offset, int numBytes);
    // The bytes encoded by one of the byte buffer's encoding names; an
    // unknown name empties the builder.
    bool AppendEncoded(DataBuffer& bytes, XString& encoding);

    // ---- Replacing (counts) ----
    int Replace(XString& find, XString& replacement);
    int ReplaceNoCase(XString& find, XString& replacement);
    int ReplaceI(XString& find, int value);
    int ReplaceWord(XString& find, XString& replacement);
    int ReplaceBetween(XString& beginMark, XString& endMark, XString& find, XString& replacement);
    bool ReplaceFirst(XString& find, XString& replacement);
    bool ReplaceAfterFinal(XString& marker, XString& replacement);
    bool ReplaceAllBetween(XString& beginMark, XString& endMark, XString& replacement, bool replaceMarks);

    // ---- Removing and cutting ----
    bool RemoveBefore(XString& marker);
    bool RemoveAfterFinal(XString& marker);
    bool RemoveCharsAt(int start, int count);
    bool Shorten(int count);
    void Clear();
    void SecureClear();

    // ---- Reading parts ----
    bool GetAsString(XString& out);
    bool GetBefore(XString& marker, bool removeFlag, XString& out);
    bool GetAfterFinal(XString& marker, bool removeFlag, XString& out);
    bool GetBetween(XString& beginMark, XString& endMark, XString& out);
    bool GetAfterBetween(XString& searchAfter, XString& beginMark, XString& endMark, XString& out);
    bool GetRange(int start, int count, bool removeFlag, XString& out);
    bool GetNth(int index, XString& delimiter, bool inQuotes, bool escBackslash, XString& out);
    bool SetNth(int index, XString& value, XString& delimiter, bool inQuotes, bool escBackslash);
    bool LastNLines(int count, bool crlf, XString& out);

    // ---- Tests ----
    bool Contains(XString& text, bool caseSensitive);
    bool ContainsWord(XString& word, bool caseSensitive);
    bool ContentsEqual(XString& text, bool caseSensitive);
    bool ContentsEqualSb(ClsStringBuilder& other, bool caseSensitive);
    bool StartsWith(XString& text, bool caseSensitive);
    bool EndsWith(XString& text, bool caseSensitive);

    // ---- Converting in place ----
    bool ToCRLF();
    bool ToLF();
    bool ToLowercase();
    bool ToUppercase();
    bool Trim();
    bool TrimInsideSpaces();
    bool EntityDecode();
    bool RemoveAccents();
    // RFC 3492 over the whole content, which changes only on success.
    bool PunyEncode();
    bool PunyDecode();
    void Obfuscate();
    void Unobfuscate();

    // ---- Encoding, decoding and hashing (encoding-mode names) ----
    // The content as bytes in charset, encoded; replaced only on success.
    bool Encode(XString& encoding, XString& charset);
    bool GetEncoded(XString& encoding, XString& charset, XString& out);
    // The content decoded, read as text in charset; replaced only on success.
    bool Decode(XString& encoding, XString& charset);
    bool GetDecoded(XString& encoding, DataBuffer& out);
    bool DecodeAndAppend(XString& value, XString& encoding, XString& charset);
    // The digest of the content's bytes in charset, encoded.
    bool GetHash(XString& algorithm, XString& encoding, XString& charset, XString& out);

    // ---- Files ----
    bool LoadFile(XString& path, XString& charset);
    bool WriteFile(XString& path, XString& charset, bool emitBom);
    bool WriteFileIfModified(XString& path, XString& charset, bool emitBom);

    // The content. Other components read or replace it under their own lock.
    XString m_str;

private:
    ClsStringBuilder() {}

    // Appends text in the UTF-8 form the builder keeps.
    bool appendText(XString& text);
    // The bytes a file of the content holds in charset; false, logged, when
    // the text cannot be represented in it.
    bool fileBytes(XString& charset, bool emitBom, DataBuffer& out);

    // Reused by appendText for the UTF-8 of UTF-16 arguments.
    DataBuffer m_scratch;
};
