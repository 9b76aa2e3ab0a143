// The charset component: converts bytes, text, files and HTML documents
// between a source charset (FromCharset) and a target (ToCharset), decodes
// and writes HTML character references, checks data against a charset, and
// maps charset names to code pages. Characters that cannot be converted are
// handled by the error action; with SaveLast the input and output of the
// last recording conversion are kept for diagnosis.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

class EncodingConvert;
class XString;

class ClsCharset : public ClsBase {
public:
    // Null when memory runs out.
    static ClsCharset* createNewCls();
    ~ClsCharset() override;

    // ---- Properties ----
    // An unknown name changes nothing; the name reads back as it was set.
    void get_FromCharset(XString& out);
    void put_FromCharset(XString& name);
    void get_ToCharset(XString& out);
    void put_ToCharset(XString& name);
    // Only the code page is kept; reads back as its canonical name.
    void get_AltToCharset(XString& out);
    void put_AltToCharset(XString& name);
    int get_ErrorAction();
    void put_ErrorAction(int action);
    bool get_SaveLast();
    void put_SaveLast(bool on);
    void get_LastInputAsHex(XString& out);
    void get_LastInputAsQP(XString& out);
    void get_LastOutputAsHex(XString& out);
    void get_LastOutputAsQP(XString& out);

    // ---- Conversions of bytes and text (ClsCharset.cpp) ----
    // Append to out (ConvertToUnicode replaces it); always true.
    bool ConvertData(DataBuffer& in, DataBuffer& out);
    bool ConvertToUnicode(DataBuffer& in, XString& out);
    bool ConvertToUtf16(DataBuffer& in, DataBuffer& out);
    bool ConvertFromUnicode(XString& text, DataBuffer& out);
    bool ConvertFromUtf16(DataBuffer& in, DataBuffer& out);
    // Numeric character references for every character from U+0080.
    bool EntityEncodeDec(XString& text, XString& out);
    bool EntityEncodeHex(XString& text, XString& out);

    // ---- Files, HTML and checks (ClsCharsetFiles.cpp) ----
    bool ConvertFile(XString& inPath, XString& outPath);
    bool ConvertFileNoPreamble(XString& inPath, XString& outPath);
    bool ConvertHtml(DataBuffer& in, DataBuffer& out);
    bool ConvertHtmlFile(XString& inPath, XString& outPath);
    bool HtmlEntityDecode(DataBuffer& in, DataBuffer& out);
    bool HtmlEntityDecodeFile(XString& inPath, XString& outPath);
    bool HtmlDecodeToStr(XString& text, XString& out);
    bool GetHtmlCharset(DataBuffer& html, XString& out);
    bool GetHtmlFileCharset(XString& path, XString& out);
    bool VerifyData(XString& charset, DataBuffer& data);
    bool VerifyFile(XString& charset, XString& path);
    bool ReadFile(XString& path, DataBuffer& out);
    bool ReadFileToString(XString& path, XString& charset, XString& out);
    bool WriteFile(XString& path, DataBuffer& data);
    bool WriteStringToFile(XString& text, XString& path, XString& charset);

    // ---- Look-ups and text helpers (ClsCharset.cpp) ----
    int CharsetToCodePage(XString& name);
    bool CodePageToCharset(int codePage, XString& out);
    bool LowerCase(XString& text, XString& out);
    bool UpperCase(XString& text, XString& out);
    bool UrlDecodeStr(XString& text, XString& out);

    // ---- Error bytes ----
    void SetErrorBytes(DataBuffer& bytes);
    void SetErrorBytes(const unsigned char* bytes, unsigned n);
    // The text in the charset; the machine's UTF-16 for an unknown name.
    void SetErrorString(XString& text, XString& charset);
    // false when there are none.
    bool get_DefaultBytes(DataBuffer& out);

private:
    ClsCharset();

    // Whether the FromCharset name asks for the alternate-zero rule.
    bool fromCallsForAltZero() const;
    void setupConverter(EncodingConvert& ec) const;
    // The recording rule: start clears both copies and keeps the input,
    // finish keeps the output.
    void recordInput(const DataBuffer& in);
    void recordOutput(const DataBuffer& out);
    bool convertFileWith(XString& inPath, XString& outPath, bool withMark);
    // Converts a large file piece by piece without recording.
    bool streamConvert(XString& inPath, XString& outPath, const DataBuffer& mark);
    // Keeps the bytes at even positions when every odd one is zero: 8-bit
    // text that arrived in a 16-bit form.
    static void applyAltZero(DataBuffer& data);
    static void bytesAsHex(const DataBuffer& bytes, XString& out);
    static void bytesAsQp(const DataBuffer& bytes, XString& out);

    StringBuffer m_fromName;
    int32_t m_fromCodePage;
    StringBuffer m_toName;
    int32_t m_toCodePage;
    int32_t m_errorAction;
    int32_t m_altToCodePage;
    DataBuffer m_errorBytes;
    bool m_saveLast;
    DataBuffer m_lastInput;
    DataBuffer m_lastOutput;
};
