// The code-page conversion engine: bytes in one code page to bytes in
// another.
//
// A converter is made on the stack for one or a few conversions by one
// thread. It picks the route of each conversion (a copy, a special encoding,
// a direct UTF-8/UTF-16 conversion, or two stages through UTF-16LE, the
// pivot, using the table codecs), and owns the error actions that say what
// is written for a character that cannot be converted:
//   0 (and every number not listed) nothing, 1 the substitute bytes,
//   2 "&#x" + hex of the offending bytes + ";", 6 the character in the
//   alternate code page, 7 the offending bytes themselves, 8 an unmapped
//   single byte as U+00XX.
// Conversions append to their output and never clear it. A true result says
// the conversion ran; foundErrors() says whether characters were lost.
//
// Code pages are Windows numbers: 1200/1201 UTF-16LE/BE, 12000/12001 (and
// 65005/65006) UTF-32LE/BE, 65000 UTF-7, 65001 UTF-8, 55000 GSM 03.38,
// 20127 US-ASCII, 10004 Mac Arabic, 50220-50222 ISO-2022-JP, 50225
// ISO-2022-KR; 0 means no code page (a copy); 1 to 99 except 37, and
// negative numbers, are encoding modes and no code page at all.
#pragma once

#include <cstdint>

#include "text/TableCodec.h"

class DataBuffer;
class LogBase;
class StringBuffer;

class EncodingConvert : private TableCodecHost {
public:
    static constexpr int kMaxDefBytes = 100;

    EncodingConvert();
    virtual ~EncodingConvert();
    EncodingConvert(const EncodingConvert&) = delete;
    EncodingConvert& operator=(const EncodingConvert&) = delete;

    // ---- Settings, kept across calls ----
    void setErrorAction(int action) { m_errorAction = action; }
    // The code page of error action 6; 0 means the conversion's target.
    void setAltDestCodepage(int codePage) { m_altDestCodepage = codePage; }
    // Keeps the first min(n, 100) bytes; null or n <= 0 clears them.
    void setDefBytes(const unsigned char* bytes, int n);
    // When off, characters above U+FFFF leave UTF-16 to UTF-8 conversions as
    // two three-byte surrogate sequences (so does the process-wide switch).
    void setAllow4ByteUtf8(bool allow) { m_allow4ByteUtf8 = allow; }
    // Whether the last conversion met a character it could not convert.
    bool foundErrors() const { return m_foundErrors; }

    // ---- Conversions ----
    bool EncConvert(int fromCodePage, int toCodePage, const unsigned char* data, unsigned n, DataBuffer& out,
                    LogBase& log);
    // Writes the target's byte-order mark (EF BB BF for 65001, FE FF for
    // 1201, FF FE for 1200, nothing for any other) and converts; a target of
    // 0 means the source. The mark is written even for empty input.
    bool EncConvertWithPreamble(int fromCodePage, int toCodePage, const unsigned char* data, unsigned n,
                                DataBuffer& out, LogBase& log);
    // By charset names. An unknown name on either side: false, nothing
    // written or logged. The last argument is not used.
    bool ChConvert(const StringBuffer& fromCharset, const StringBuffer& toCharset, const unsigned char* data,
                   unsigned n, DataBuffer& out, LogBase& log, bool unused = false);
    // An unknown source name is logged and read as UTF-8.
    bool ChConvert2(const StringBuffer& fromCharset, int toCodePage, const unsigned char* data, unsigned n,
                    DataBuffer& out, LogBase& log);
    bool ChConvert2p(const char* fromCharset, int toCodePage, const unsigned char* data, unsigned n, DataBuffer& out,
                     LogBase& log);
    // An unknown target name means UTF-8, silently.
    bool ChConvert3(int fromCodePage, const StringBuffer& toCharset, const unsigned char* data, unsigned n,
                    DataBuffer& out, LogBase& log);
    bool ChConvert3p(int fromCodePage, const char* toCharset, const unsigned char* data, unsigned n, DataBuffer& out,
                     LogBase& log);
    bool ChConvert3_withPreamble(int fromCodePage, const StringBuffer& toCharset, const unsigned char* data, unsigned n,
                                 DataBuffer& out, LogBase& log);
    // From or to the process's ANSI or OEM code page.
    bool AnsiToMultiByte(int toCodePage, const unsigned char* data, int n, DataBuffer& out, LogBase& log);
    bool MultiByteToAnsi(int fromCodePage, const unsigned char* data, int n, DataBuffer& out, LogBase& log);
    bool OemToMultiByte(int toCodePage, const unsigned char* data, int n, DataBuffer& out, LogBase& log);
    bool MultiByteToOem(int fromCodePage, const unsigned char* data, int n, DataBuffer& out, LogBase& log);

    // Whether UTF-8 text is ISO-8859-1 proper: nothing past U+00FF and no
    // C1 control. Conversions to 28591 write windows-1252 bytes for the
    // characters that code page adds, which a reader of an iso-8859-1
    // label takes for C1 controls; labelled writers test this first.
    static bool utf8FitsLatin1(const unsigned char* utf8, unsigned n);

    // Two upper-case hexadecimal digits per byte.
    static void appendHexData(const unsigned char* bytes, int n, DataBuffer& out);
    // Frees every cached code-page table.
    static void cleanupMemory();

private:
    class Utf8Errors;

    // The table codecs' view of the running conversion. Under a first stage
    // (m_toPivot) error output that must reach the target unchanged goes
    // behind pass-through markers: FD EF, a count of at most 5, the bytes.
    int errorAction() const override { return m_errorAction; }
    int toCodePage() const override { return m_toCodePage; }
    bool fromPivot() const override { return m_fromPivot; }
    void setFoundErrors() override { m_foundErrors = true; }
    // An unmapped byte (n = 1) or two-byte character (n = 2) of the source.
    void writeDecodeError(const unsigned char* bytes, unsigned n, DataBuffer& out, LogBase& log) override;
    // A UTF-16 unit the target lacks.
    void writeEncodeError(uint16_t unit, DataBuffer& out, LogBase& log) override;
    // A character the target lacks, as one UTF-16LE unit or a surrogate
    // pair (nUnits 1 or 2). Action 6 that substitutes it is no error.
    void encodeErrorOutput(const unsigned char* units, unsigned nUnits, DataBuffer& out);
    // When a pass-through marker starts at p, copies its bytes to out and
    // returns the pivot bytes it took (the marker bytes alone when its count
    // is unusable); 0 when none starts there.
    static unsigned passThrough(const unsigned char* p, unsigned remaining, DataBuffer& out);

    // The route through the pivot.
    bool convertThroughPivot(int fromCodePage, int toCodePage, const unsigned char* src, unsigned n, DataBuffer& out,
                             LogBase& log);
    bool toUtf32(int toCodePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log);
    bool toUtf7(int fromCodePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log);
    bool toIso2022(int fromCodePage, int toCodePage, const unsigned char* src, unsigned n, DataBuffer& out,
                   LogBase& log);
    bool toUtf16be(int fromCodePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log);
    bool utf16ToUtf8(const unsigned char* src, unsigned n, DataBuffer& out);
    // A single-byte code page straight to UTF-8 through the per-byte forms:
    // 1 done, 0 when the general path must run (a byte without a character
    // under an error action that writes something, or a table the forms do
    // not cover), -1 when memory runs out.
    int singleByteToUtf8(int codePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log);
    void utf8ToUtf16(const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log);
    bool tableDecode(int codePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log);
    bool tableEncode(int codePage, const unsigned char* src, unsigned n, DataBuffer& out, LogBase& log);
    bool hasTable(int codePage, LogBase& log);

    // Error-action output for a stretch a decoder could not read, given in
    // its own code page (65001 for UTF-8), in the decoder's output form:
    // UTF-16LE, UTF-32LE or UTF-32BE.
    void decodeErrorOutput(const unsigned char* bytes, unsigned n, int ownCodePage, bool singleByte, int form,
                           DataBuffer& out);
    // Writes bytes as the units U+0000-U+00FF in an output form.
    static void writeByteUnits(const unsigned char* bytes, unsigned n, int form, DataBuffer& out);
    // Writes an error-action entity: "&#x", the bytes in hex, ";".
    static void entityText(const unsigned char* bytes, unsigned n, StringBuffer& out);
    void writeMarked(const unsigned char* bytes, unsigned n, DataBuffer& out);
    // A conversion on a fresh converter with action 0; foundErrors tells
    // whether it lost anything.
    bool nestedConvert(int fromCodePage, int toCodePage, const unsigned char* data, unsigned n, DataBuffer& out,
                       bool& lost);

    bool m_allow4ByteUtf8;
    int32_t m_errorAction;
    int32_t m_altDestCodepage;
    int32_t m_numDefBytes;
    unsigned char m_defBytes[kMaxDefBytes];
    int32_t m_fromCodePage;
    int32_t m_toCodePage;
    bool m_toPivot;
    bool m_fromPivot;
    bool m_foundErrors;
};
