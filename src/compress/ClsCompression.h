// The compression component: bytes, text, files, binary-data and
// string-builder objects compressed with one selectable method (deflate,
// zlib, bzip2, LZW, PPMd or none), whole or as Begin/More/End streams, and
// compressed data presented as encoded text (the ENC methods).
#pragma once

#include "compress/LumvekCompress.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "text/clsEncode.h"

class ClsBinData;
class ClsStringBuilder;
class ProgressEvent;
class _lvIoParams;

// One engine and one pair of carry buffers serve the whole object, so the chunks of two encoded
// streams in the same direction must not be interleaved on one instance. Finish a stream with its
// End method before starting the next, or use a second object.
class ClsCompression : public _clsEncode, public ClsBase {
public:
    static constexpr int kClassNumber = 51;

    // The constructor is private, so code outside the class obtains its objects here.
    static ClsCompression* createNewCls();
    ~ClsCompression() override {}

    // ---- Properties ----
    void get_Algorithm(XString& out);
    // Unknown names are refused (logged) and leave the method unchanged.
    void put_Algorithm(XString& name);
    void get_Charset(XString& out);
    void put_Charset(XString& name);
    int get_DeflateLevel() { return m_engine.m_level; }
    // An out-of-range level is not clamped to the nearest end but replaced by 6: both 12 and -1
    // give 6, while 0 and 9 are kept.
    void put_DeflateLevel(int level) { m_engine.m_level = level >= 0 && level <= 9 ? level : 6; }
    void get_EncodingMode(XString& out);
    void put_EncodingMode(XString& name);

    // ---- One-shot ----
    bool CompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    bool DecompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    bool CompressString(XString& in, ProgressEvent* progress, DataBuffer& out);
    bool DecompressString(DataBuffer& in, ProgressEvent* progress, XString& out);
    bool CompressBytesENC(DataBuffer& in, ProgressEvent* progress, XString& out);
    bool DecompressBytesENC(XString& in, ProgressEvent* progress, DataBuffer& out);
    bool CompressStringENC(XString& in, ProgressEvent* progress, XString& out);
    bool DecompressStringENC(XString& in, ProgressEvent* progress, XString& out);
    bool CompressFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    bool DecompressFile(XString& inPath, XString& outPath, ProgressEvent* progress);
    // With no separate output argument, bd is both the input and the place for the result.
    bool CompressBd(ClsBinData& bd, ProgressEvent* progress);
    bool DecompressBd(ClsBinData& bd, ProgressEvent* progress);
    // The source object comes first in both Sb methods: text goes from sb into bd here, and
    // DecompressSb goes from bd back into sb.
    bool CompressSb(ClsStringBuilder& sb, ClsBinData& bd, ProgressEvent* progress);
    bool DecompressSb(ClsBinData& bd, ClsStringBuilder& sb, ProgressEvent* progress);
    // The stream component's source, compressed or decompressed chunk by
    // chunk into its sink (stream is a ClsStream, reached through
    // frame/DrivenStream.h); the sink is closed in every case.
    bool CompressStream(ClsBase& stream, ProgressEvent* progress);
    bool DecompressStream(ClsBase& stream, ProgressEvent* progress);

    // The same without an event sink, for input the wrapper borrows.
    bool CompressBytes2(DataBuffer& in, DataBuffer& out) { return CompressBytes(in, nullptr, out); }
    bool DecompressBytes2(DataBuffer& in, DataBuffer& out) { return DecompressBytes(in, nullptr, out); }
    // The End step has no counterpart in this group. A stream begun here is finished with
    // EndCompressBytes, passing nullptr for progress.
    bool BeginCompressBytes2(DataBuffer& in, DataBuffer& out) { return BeginCompressBytes(in, nullptr, out); }
    bool MoreCompressBytes2(DataBuffer& in, DataBuffer& out) { return MoreCompressBytes(in, nullptr, out); }
    bool BeginDecompressBytes2(DataBuffer& in, DataBuffer& out) { return BeginDecompressBytes(in, nullptr, out); }
    bool MoreDecompressBytes2(DataBuffer& in, DataBuffer& out) { return MoreDecompressBytes(in, nullptr, out); }

    // ---- Streaming ----
    bool BeginCompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    // Takes any number of chunks between Begin and End. What each call writes to out belongs
    // behind the output of the calls before it.
    bool MoreCompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    bool EndCompressBytes(ProgressEvent* progress, DataBuffer& out);
    bool BeginDecompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    bool MoreDecompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out);
    bool EndDecompressBytes(ProgressEvent* progress, DataBuffer& out);
    bool BeginCompressString(XString& in, ProgressEvent* progress, DataBuffer& out);
    bool MoreCompressString(XString& in, ProgressEvent* progress, DataBuffer& out);
    bool EndCompressString(ProgressEvent* progress, DataBuffer& out);
    bool BeginDecompressString(DataBuffer& in, ProgressEvent* progress, XString& out);
    bool MoreDecompressString(DataBuffer& in, ProgressEvent* progress, XString& out);
    bool EndDecompressString(ProgressEvent* progress, XString& out);
    bool BeginCompressBytesENC(DataBuffer& in, ProgressEvent* progress, XString& out);
    bool MoreCompressBytesENC(DataBuffer& in, ProgressEvent* progress, XString& out);
    bool EndCompressBytesENC(ProgressEvent* progress, XString& out);
    bool BeginCompressStringENC(XString& in, ProgressEvent* progress, XString& out);
    bool MoreCompressStringENC(XString& in, ProgressEvent* progress, XString& out);
    bool EndCompressStringENC(ProgressEvent* progress, XString& out);
    bool BeginDecompressBytesENC(XString& in, ProgressEvent* progress, DataBuffer& out);
    bool MoreDecompressBytesENC(XString& in, ProgressEvent* progress, DataBuffer& out);
    bool EndDecompressBytesENC(ProgressEvent* progress, DataBuffer& out);
    bool BeginDecompressStringENC(XString& in, ProgressEvent* progress, XString& out);
    bool MoreDecompressStringENC(XString& in, ProgressEvent* progress, XString& out);
    bool EndDecompressStringENC(ProgressEvent* progress, XString& out);

private:
    ClsCompression();

    // Names the position in a stream, so that one function body can serve the Begin, More and End
    // methods. The End methods have no input argument.
    enum Step { kBegin, kMore, kEnd };

    // Conversion to bytes can report failure; the way back in bytesToText has no result to check.
    bool textToBytes(XString& text, DataBuffer& out);
    void bytesToText(const DataBuffer& bytes, XString& out);
    // Base64 turns 3 bytes into 4 characters. Encoding a chunk whose length is not a multiple of 3
    // would put padding in the middle of the stream's text.
    bool isBase64Mode() const;
    // One engine step of a stream in either direction.
    bool engineStep(bool compress, Step step, const DataBuffer& in, DataBuffer& out, _lvIoParams& p);
    // Encoded output of a compress stream: whole groups only, the rest kept.
    bool emitEncoded(const DataBuffer& produced, bool final, XString& out);
    // Encoded input of a decompress stream.
    bool takeEncoded(XString& text, bool final, DataBuffer& out);
    // Shared by CompressStream and DecompressStream, with compress choosing the direction.
    bool runStream(const char* method, bool compress, ClsBase& stream, ProgressEvent* progress);
    // Input and output each have a byte slot and a text slot, which covers the bytes, string and
    // ENC forms. When compressing, inText is plain text and outText is encoded data.
    bool streamCompress(const char* method, Step step, DataBuffer* inBytes, XString* inText, DataBuffer* outBytes,
                        XString* outText, ProgressEvent* progress);
    // The text slots swap meaning against streamCompress: inText is encoded data and outText is
    // the decompressed text.
    bool streamDecompress(const char* method, Step step, DataBuffer* inBytes, XString* inText, DataBuffer* outBytes,
                          XString* outText, ProgressEvent* progress);

    XString m_algorithm;
    XString m_charset;
    // Also the home of the deflate level, which the property methods read and write directly.
    LumvekCompress m_engine;
    // Compressed bytes that do not yet fill an encoding group, kept between calls. With Base64, 7
    // bytes can give 8 characters from the first 6 and leave 1 byte here.
    DataBuffer m_encodeCarry;
    // The input-side counterpart holds characters, not bytes, because a chunk of encoded text may
    // be cut inside a group.
    StringBuffer m_decodeCarry;
};
