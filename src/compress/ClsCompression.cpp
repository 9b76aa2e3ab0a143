/*
 * Compresses and decompresses bytes, text, files and streams with a chosen algorithm, turning text
 * into bytes through a charset and packed bytes into text through a binary encoding where a method
 * asks for it. One-shot methods open a OneShot frame, run m_engine once and report the result. The
 * Begin, More and End methods go through streamCompress or streamDecompress to engineStep, and
 * must be called in that order on one object, because the engine and the two base64 carry buffers
 * keep the state between calls. runStream drives the same three steps over a whole stream object.
 */
#include "compress/ClsCompression.h"

#include <cstring>
#include <new>

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "frame/DrivenStream.h"
#include "platform/FileSys.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvIoParams.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// Encoding-mode ids of the base64 family, streamed in whole groups.
constexpr int kBase64 = 1, kModBase64 = 10, kBase64Url = 20, kBase64Mime = 24;

// The canonical name and method of an Algorithm value; null for a name
// that selects no method.
const char* parseAlgorithm(const char* lower, int& method) {
    struct Entry {
        const char* name;
        const char* canonical;
        int method;
    };
    // Two names may share a method: "bzip2" is accepted but answers "bz2", so the property reads
    // back in one spelling. Matching is exact, so the caller trims and lower-cases first; method
    // is left untouched when nothing matches.
    static const Entry table[] = {
        {"deflate", "deflate", LumvekCompress::kDeflate}, {"zlib", "zlib", LumvekCompress::kZlib},
        {"bz2", "bz2", LumvekCompress::kBzip2},           {"bzip2", "bz2", LumvekCompress::kBzip2},
        {"none", "none", LumvekCompress::kNone},          {"lzw", "lzw", LumvekCompress::kLzw},
        {"ppmd", "ppmd", LumvekCompress::kPpmd},
    };
    for (const Entry& e : table) {
        if (strcmp(lower, e.name) == 0) {
            method = e.method;
            return e.canonical;
        }
    }
    return nullptr;
}

}  // namespace

ClsCompression* ClsCompression::createNewCls() { return new (std::nothrow) ClsCompression(); }

// The engine's method and m_algorithm describe the same choice and have to change together; both
// start at PPMd here.
ClsCompression::ClsCompression() : m_engine(LumvekCompress::kPpmd) {
    setClassNumber(kClassNumber);
    m_algorithm.setFromUtf8("ppmd");
    m_charset.setFromUtf8("utf-8");
}

// ---- Properties ----

void ClsCompression::get_Algorithm(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_algorithm);
}

void ClsCompression::put_Algorithm(XString& name) {
    CritSecExitor cs(this);
    XString s;
    s.copyFromX(name);
    // Example: " BZip2 " becomes "bzip2", is stored as "bz2" and selects kBzip2. The caller's name
    // stays as given and goes to the log in that form when it is unknown.
    s.trim2();
    s.toLowerCase();
    int method = 0;
    const char* canonical = parseAlgorithm(s.getUtf8(), method);
    if (canonical == nullptr) {
        LogContextExitor ctx(*this, "put_Algorithm");
        m_log.LogError("Unknown compression algorithm; the algorithm is unchanged.");
        m_log.LogDataX("algorithm", name);
        return;
    }
    m_algorithm.setFromUtf8(canonical);
    m_engine.m_method = method;
}

void ClsCompression::get_Charset(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_charset);
}

void ClsCompression::put_Charset(XString& name) {
    CritSecExitor cs(this);
    // Stored without a check: a name that cannot be used shows up at the next conversion, as a
    // failure in textToBytes or as the fallback in bytesToText.
    m_charset.copyFromX(name);
}

void ClsCompression::get_EncodingMode(XString& out) {
    CritSecExitor cs(this);
    _clsEncode::get_EncodingMode(out);
}

void ClsCompression::put_EncodingMode(XString& name) {
    CritSecExitor cs(this);
    _clsEncode::put_EncodingMode(name);
}

// ---- Helpers ----

bool ClsCompression::textToBytes(XString& text, DataBuffer& out) {
    if (ClsBase::prepInputString2(m_charset.getUtf8(), text, out, false, false, m_log)) return true;
    m_log.LogError("Check the Charset property: the text cannot be converted to it.");
    return false;
}

// Empty input returns at once and leaves out as it was, so callers that need an empty result clear
// it beforehand. When the conversion from Charset fails, the bytes are converted as UTF-8 instead,
// and the property itself is switched: get_Charset then answers "utf-8" and later calls use it.
// The decompression still counts as a success.
void ClsCompression::bytesToText(const DataBuffer& bytes, XString& out) {
    if (bytes.getSize() == 0) return;
    if (!ClsBase::dbToXString(m_charset.getUtf8(), bytes, out, m_log)) {
        m_charset.setFromUtf8("utf-8");
        ClsBase::dbToXString("utf-8", bytes, out, m_log);
    }
}

// Decides whether the streaming methods carry a partial group from call to call; other encodings
// are handled one call at a time.
bool ClsCompression::isBase64Mode() const {
    const int m = get_EncodingModeInt();
    return m == kBase64 || m == kModBase64 || m == kBase64Url || m == kBase64Mime;
}

// ---- One-shot ----

namespace {

// The frame of a one-shot method: lock, log context, progress monitor.
struct OneShot {
    OneShot(ClsBase& c, const char* name, ProgressEvent* progress, int64_t total)
        : cs(&c), ctx(c, name), pmp(progress, static_cast<uint32_t>(c.get_HeartbeatMs()),
                                    static_cast<uint32_t>(c.get_PercentDoneScale()), total),
          p(pmp.getPm()) {}
    // The order of these fields matters, since members are built in declaration order: the lock
    // comes first, and p comes last because it takes its pointer from pmp. They are destroyed in
    // reverse, so the lock is held until the log context has closed.
    CritSecExitor cs;
    LogContextExitor ctx;
    ProgressMonitorPtr pmp;
    _lvIoParams p;
};

}  // namespace

bool ClsCompression::CompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    OneShot f(*this, "CompressBytes", progress, in.getSize());
    m_log.LogDataLong("inSize", static_cast<int>(in.getSize()));
    // Working in a separate buffer lets in and out be the same object, as out is cleared only
    // after the engine is done. out is replaced on failure too, by whatever the engine had
    // produced.
    DataBuffer result;
    const bool ok = m_engine.Compress(in, result, f.p, m_log);
    out.clear();
    out.append(result);
    m_log.LogDataLong("outSize", static_cast<int>(out.getSize()));
    if (ok) f.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::DecompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    OneShot f(*this, "DecompressBytes", progress, in.getSize());
    m_log.LogDataLong("InSize", static_cast<int>(in.getSize()));
    DataBuffer result;
    const bool ok = m_engine.Decompress(in, result, f.p, m_log);
    out.clear();
    out.append(result);
    m_log.LogDataLong("OutSize", static_cast<int>(out.getSize()));
    if (ok) f.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::CompressString(XString& in, ProgressEvent* progress, DataBuffer& out) {
    // The total is 0 because the byte count is known only after the charset conversion.
    OneShot f(*this, "CompressString", progress, 0);
    out.clear();
    DataBuffer bytes;
    bool ok = textToBytes(in, bytes) && m_engine.Compress(bytes, out, f.p, m_log);
    if (ok) f.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::DecompressString(DataBuffer& in, ProgressEvent* progress, XString& out) {
    OneShot f(*this, "DecompressString", progress, in.getSize());
    m_log.LogDataLong("InSize", static_cast<int>(in.getSize()));
    out.clear();
    DataBuffer bytes;
    const bool ok = m_engine.Decompress(in, bytes, f.p, m_log);
    // Bytes from a failed run are dropped, so out stays empty; DecompressBytes hands them over
    // instead.
    if (ok) {
        bytesToText(bytes, out);
        f.pmp.consumeRemaining(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::CompressBytesENC(DataBuffer& in, ProgressEvent* progress, XString& out) {
    OneShot f(*this, "CompressBytesENC", progress, in.getSize());
    m_log.LogDataLong("InSize", static_cast<int>(in.getSize()));
    out.clear();
    DataBuffer packed;
    const bool ok = m_engine.Compress(in, packed, f.p, m_log) && encodeBinary(packed, out, false, m_log);
    if (ok) f.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::DecompressBytesENC(XString& in, ProgressEvent* progress, DataBuffer& out) {
    OneShot f(*this, "DecompressBytesENC", progress, 0);
    out.clear();
    DataBuffer packed;
    // A text that does not decode is a failure, not empty input.
    if (!decodeBinary(in, packed, false, m_log)) {
        m_log.LogError("The encoded text does not decode.");
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataLong("InDecodedBytesLen", static_cast<int>(packed.getSize()));
    const bool ok = m_engine.Decompress(packed, out, f.p, m_log);
    if (ok) f.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::CompressStringENC(XString& in, ProgressEvent* progress, XString& out) {
    OneShot f(*this, "CompressStringENC", progress, 0);
    out.clear();
    DataBuffer bytes, packed;
    const bool ok = textToBytes(in, bytes) && m_engine.Compress(bytes, packed, f.p, m_log) &&
                    encodeBinary(packed, out, false, m_log);
    if (ok) f.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::DecompressStringENC(XString& in, ProgressEvent* progress, XString& out) {
    OneShot f(*this, "DecompressStringENC", progress, 0);
    out.clear();
    DataBuffer packed, bytes;
    if (!decodeBinary(in, packed, false, m_log)) {
        m_log.LogError("The encoded text does not decode.");
        logSuccessFailure(false);
        return false;
    }
    m_log.LogDataLong("InDecodedBytesLen", static_cast<int>(packed.getSize()));
    const bool ok = m_engine.Decompress(packed, bytes, f.p, m_log);
    if (ok) {
        m_log.LogDataLong("OutBytesLen", static_cast<int>(bytes.getSize()));
        bytesToText(bytes, out);
        f.pmp.consumeRemaining(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::CompressFile(XString& inPath, XString& outPath, ProgressEvent* progress) {
    bool sizeOk = false;
    // Read before the frame opens because OneShot takes the total in its constructor. A failed
    // lookup returns before the engine is called, so outPath is left alone.
    const int64_t size = FileSys::fileSizeUtf8_64(inPath.getUtf8(), nullptr, sizeOk);
    OneShot f(*this, "CompressFile", progress, sizeOk ? size : 0);
    if (!sizeOk) return false;
    m_log.LogDataX("InFilename", inPath);
    m_log.LogDataX("OutFilename", outPath);
    const bool ok = m_engine.CompressFile(inPath, outPath, f.p, m_log);
    if (ok) f.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::DecompressFile(XString& inPath, XString& outPath, ProgressEvent* progress) {
    bool sizeOk = false;
    const int64_t size = FileSys::fileSizeUtf8_64(inPath.getUtf8(), nullptr, sizeOk);
    OneShot f(*this, "DecompressFile", progress, sizeOk ? size : 0);
    if (!sizeOk) return false;
    m_log.LogDataX("InFilename", inPath);
    m_log.LogDataX("OutFilename", outPath);
    const bool ok = m_engine.DecompressFile(inPath, outPath, f.p, m_log);
    if (ok) f.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::CompressBd(ClsBinData& bd, ProgressEvent* progress) {
    OneShot f(*this, "CompressBd", progress, bd.m_data.getSize());
    // The second lock is taken after this object's own; keep that order in both Bd methods, since
    // opposite orders in two threads could deadlock.
    CritSecExitor csBd(&bd);
    DataBuffer out;
    const bool ok = m_engine.Compress(bd.m_data, out, f.p, m_log);
    if (ok) {
        // Moved in on success only, so a failed run does not replace the caller's bytes.
        bd.m_data.takeData(out);
        f.pmp.consumeRemaining(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::DecompressBd(ClsBinData& bd, ProgressEvent* progress) {
    OneShot f(*this, "DecompressBd", progress, bd.m_data.getSize());
    CritSecExitor csBd(&bd);
    DataBuffer out;
    const bool ok = m_engine.Decompress(bd.m_data, out, f.p, m_log);
    if (ok) {
        bd.m_data.takeData(out);
        f.pmp.consumeRemaining(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::CompressSb(ClsStringBuilder& sb, ClsBinData& bd, ProgressEvent* progress) {
    OneShot f(*this, "CompressSb", progress, 0);
    DataBuffer bytes, out;
    const bool ok = textToBytes(sb.m_str, bytes) && m_engine.Compress(bytes, out, f.p, m_log);
    if (ok) {
        // Adds to what bd holds, unlike CompressBd, which replaces it: 10 bytes held and 40 packed
        // make 50.
        bd.m_data.append(out);
        f.pmp.consumeRemaining(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::DecompressSb(ClsBinData& bd, ClsStringBuilder& sb, ProgressEvent* progress) {
    OneShot f(*this, "DecompressSb", progress, bd.m_data.getSize());
    m_log.LogDataLong("InSize", static_cast<int>(bd.m_data.getSize()));
    DataBuffer bytes;
    const bool ok = m_engine.Decompress(bd.m_data, bytes, f.p, m_log);
    if (ok) {
        bytesToText(bytes, sb.m_str);
        f.pmp.consumeRemaining(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- Streaming ----

bool ClsCompression::engineStep(bool compress, Step step, const DataBuffer& in, DataBuffer& out, _lvIoParams& p) {
    // kBegin and kMore take input; kEnd ignores in, so whatever is left has to be passed with
    // kMore before it.
    if (compress) {
        if (step == kBegin) return m_engine.BeginCompress(in, out, p, m_log);
        if (step == kMore) return m_engine.MoreCompress(in, out, p, m_log);
        return m_engine.EndCompress(out, p, m_log);
    }
    if (step == kBegin) return m_engine.BeginDecompress(in, out, p, m_log);
    if (step == kMore) return m_engine.MoreDecompress(in, out, p, m_log);
    return m_engine.EndDecompress(out, p, m_log);
}

bool ClsCompression::emitEncoded(const DataBuffer& produced, bool final, XString& out) {
    // Outside base64 each call's bytes are encoded on their own and nothing is carried.
    if (!isBase64Mode()) return produced.getSize() == 0 || encodeBinary(produced, out, false, m_log);
    // Every group goes through the mode's own coder, so the alphabet of
    // the mode (base64url's included) holds across calls.
    m_encodeCarry.append(produced);
    // Three bytes make four characters, and a shorter group can only stand at the end of the text.
    // So the carry is cut down to a multiple of 3: with 1 byte kept and 7 new ones, 8 / 3 * 3 = 6
    // go out and 2 wait. On the final call the remainder goes too, whatever its length.
    uint32_t whole = m_encodeCarry.getSize() / 3 * 3;
    if (final) whole = m_encodeCarry.getSize();
    if (whole == 0) return true;
    DataBuffer groups;
    groups.append(m_encodeCarry.getData2(), whole);
    m_encodeCarry.removeHead(whole);
    return encodeBinary(groups, out, true, m_log);
}

bool ClsCompression::takeEncoded(XString& text, bool final, DataBuffer& out) {
    // Other encodings are decoded as they come, call by call. EncodingMode is read anew each time,
    // so it has to stay the same from Begin to End or the carried characters are left behind.
    if (!isBase64Mode()) return text.isEmpty() || decodeBinary(text, out, true, m_log);
    // Line breaks and blanks are not data: they never count toward a group.
    const char* s = text.getUtf8();
    for (; *s; ++s) {
        if (*s != '\r' && *s != '\n' && *s != ' ' && *s != '\t') m_decodeCarry.appendChar(*s);
    }
    // Four characters make three bytes. Example: "QUJDR" gives whole = 4, so "QUJD" decodes to
    // "ABC" and "R" waits; "A==" in the next call completes "RA==", which is "D". The final call
    // takes any short rest as it is.
    unsigned whole = m_decodeCarry.getSize() / 4 * 4;
    if (final) whole = m_decodeCarry.getSize();
    if (whole == 0) return true;
    XString groups;
    groups.setFromUtf8N(m_decodeCarry.getString(), static_cast<int>(whole));
    // Copied out before the carry is overwritten, as the source is the carry's own storage. The
    // carry is updated ahead of decoding, so a group that fails to decode is not tried again.
    StringBuffer rest;
    rest.append(m_decodeCarry.getString() + whole);
    m_decodeCarry.setString(rest);
    if (decodeBinary(groups, out, true, m_log)) return true;
    m_log.LogError("The encoded text does not decode.");
    return false;
}

bool ClsCompression::streamCompress(const char* method, Step step, DataBuffer* inBytes, XString* inText,
                                    DataBuffer* outBytes, XString* outText, ProgressEvent* progress) {
    OneShot f(*this, method, progress, 0);
    if (step == kBegin) m_encodeCarry.clear();
    DataBuffer converted;
    const DataBuffer* in = inBytes;
    if (inText) {
        if (!textToBytes(*inText, converted)) {
            logSuccessFailure(false);
            return false;
        }
        in = &converted;
    }
    DataBuffer empty;
    DataBuffer produced;
    // Byte output goes straight to the caller's buffer; text output goes through produced, because
    // emitEncoded may have to hold some of it back.
    bool ok = engineStep(true, step, in ? *in : empty, outText ? produced : *outBytes, f.p);
    if (ok && outText) {
        // outText holds this call's text alone, so the caller joins the pieces. It can be empty on
        // success, when fewer than 3 bytes are waiting or the engine has given nothing yet.
        outText->clear();
        ok = emitEncoded(produced, step == kEnd, *outText);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::streamDecompress(const char* method, Step step, DataBuffer* inBytes, XString* inText,
                                      DataBuffer* outBytes, XString* outText, ProgressEvent* progress) {
    OneShot f(*this, method, progress, 0);
    // Characters left by an abandoned stream must not lead the first group of this one.
    if (step == kBegin) m_decodeCarry.clear();
    DataBuffer decoded;
    const DataBuffer* in = inBytes;
    bool ok = true;
    // The End methods pass no text, yet characters may still wait in the carry; the second
    // condition gets them decoded.
    if (inText || (step == kEnd && m_decodeCarry.getSize())) {
        XString none;
        ok = takeEncoded(inText ? *inText : none, step == kEnd, decoded);
        in = &decoded;
    }
    DataBuffer produced;
    // engineStep passes no input on kEnd, so the bytes decoded from the last characters are fed as
    // one more piece first.
    if (ok && step == kEnd && decoded.getSize()) ok = m_engine.MoreDecompress(decoded, produced, f.p, m_log);
    DataBuffer empty;
    if (ok) ok = engineStep(false, step, in ? *in : empty, produced, f.p);
    // Output is delivered even when ok is false. Begin and More append to the caller's bytes,
    // while End clears them first, so that afterwards they are End's output alone; text is
    // replaced on each call.
    if (outBytes) {
        if (step == kEnd) outBytes->clear();
        outBytes->append(produced);
    } else {
        outText->clear();
        bytesToText(produced, *outText);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::runStream(const char* method, bool compress, ClsBase& stream, ProgressEvent* progress) {
    DrivenStream driven(stream);
    const int64_t size = driven.size();
    OneShot f(*this, method, progress, size < 0 ? 0 : size);
    if (!driven.begin(m_log)) {
        // Another driver's stream is left as it is.
        return false;
    }
    bool ok = true;
    bool ended = false;
    // The chunk that arrives with ended set is still processed before the break. Three chunks give
    // Begin, More, More and then End; an input that ends in its first read gives Begin and End. An
    // empty first chunk still runs kBegin, so the engine is started before kEnd.
    for (Step step = kBegin; ok;) {
        DataBuffer chunk, produced;
        ok = driven.source()._readSourceDb(chunk, ended, f.p, 0, 0, m_log) &&
             engineStep(compress, step, chunk, produced, f.p) && driven.sink().writeDb(produced, f.p, m_log);
        if (ended) break;
        step = kMore;
    }
    if (ok) {
        DataBuffer produced;
        ok = engineStep(compress, kEnd, DataBuffer(), produced, f.p) && driven.sink().writeDb(produced, f.p, m_log);
    }
    // Runs on failure as well, so the sink is closed on either path.
    driven.closeSink(m_log);
    if (ok) f.pmp.consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCompression::CompressStream(ClsBase& stream, ProgressEvent* progress) {
    return runStream("CompressStream", true, stream, progress);
}

bool ClsCompression::DecompressStream(ClsBase& stream, ProgressEvent* progress) {
    return runStream("DecompressStream", false, stream, progress);
}

// From here on the methods differ only in the arguments they fill in: the step, the log name, and
// which of the bytes and text pointers are null. That choice selects charset conversion and
// encoding in the two stream functions.
bool ClsCompression::BeginCompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    return streamCompress("BeginCompressBytes", kBegin, &in, nullptr, &out, nullptr, progress);
}
bool ClsCompression::MoreCompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    return streamCompress("MoreCompressBytes", kMore, &in, nullptr, &out, nullptr, progress);
}
bool ClsCompression::EndCompressBytes(ProgressEvent* progress, DataBuffer& out) {
    return streamCompress("EndCompressBytes", kEnd, nullptr, nullptr, &out, nullptr, progress);
}
bool ClsCompression::BeginDecompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    return streamDecompress("BeginDecompressBytes", kBegin, &in, nullptr, &out, nullptr, progress);
}
bool ClsCompression::MoreDecompressBytes(DataBuffer& in, ProgressEvent* progress, DataBuffer& out) {
    return streamDecompress("MoreDecompressBytes", kMore, &in, nullptr, &out, nullptr, progress);
}
bool ClsCompression::EndDecompressBytes(ProgressEvent* progress, DataBuffer& out) {
    return streamDecompress("EndDecompressBytes", kEnd, nullptr, nullptr, &out, nullptr, progress);
}
bool ClsCompression::BeginCompressString(XString& in, ProgressEvent* progress, DataBuffer& out) {
    return streamCompress("BeginCompressString", kBegin, nullptr, &in, &out, nullptr, progress);
}
bool ClsCompression::MoreCompressString(XString& in, ProgressEvent* progress, DataBuffer& out) {
    return streamCompress("MoreCompressString", kMore, nullptr, &in, &out, nullptr, progress);
}
// Same arguments as EndCompressBytes apart from the log name, since the last step has no text to
// convert.
bool ClsCompression::EndCompressString(ProgressEvent* progress, DataBuffer& out) {
    return streamCompress("EndCompressString", kEnd, nullptr, nullptr, &out, nullptr, progress);
}
bool ClsCompression::BeginDecompressString(DataBuffer& in, ProgressEvent* progress, XString& out) {
    return streamDecompress("BeginDecompressString", kBegin, &in, nullptr, nullptr, &out, progress);
}
bool ClsCompression::MoreDecompressString(DataBuffer& in, ProgressEvent* progress, XString& out) {
    return streamDecompress("MoreDecompressString", kMore, &in, nullptr, nullptr, &out, progress);
}
bool ClsCompression::EndDecompressString(ProgressEvent* progress, XString& out) {
    return streamDecompress("EndDecompressString", kEnd, nullptr, nullptr, nullptr, &out, progress);
}
// In the base64 modes up to 2 packed bytes stay behind after Begin and More, so a call may succeed
// with less text than the engine's output would fill; EndCompressBytesENC sends them.
bool ClsCompression::BeginCompressBytesENC(DataBuffer& in, ProgressEvent* progress, XString& out) {
    return streamCompress("BeginCompressBytesENC", kBegin, &in, nullptr, nullptr, &out, progress);
}
bool ClsCompression::MoreCompressBytesENC(DataBuffer& in, ProgressEvent* progress, XString& out) {
    return streamCompress("MoreCompressBytesENC", kMore, &in, nullptr, nullptr, &out, progress);
}
bool ClsCompression::EndCompressBytesENC(ProgressEvent* progress, XString& out) {
    return streamCompress("EndCompressBytesENC", kEnd, nullptr, nullptr, nullptr, &out, progress);
}
bool ClsCompression::BeginCompressStringENC(XString& in, ProgressEvent* progress, XString& out) {
    return streamCompress("BeginCompressStringENC", kBegin, nullptr, &in, nullptr, &out, progress);
}
bool ClsCompression::MoreCompressStringENC(XString& in, ProgressEvent* progress, XString& out) {
    return streamCompress("MoreCompressStringENC", kMore, nullptr, &in, nullptr, &out, progress);
}
bool ClsCompression::EndCompressStringENC(ProgressEvent* progress, XString& out) {
    return streamCompress("EndCompressStringENC", kEnd, nullptr, nullptr, nullptr, &out, progress);
}
// In the base64 modes the text may be cut anywhere, even inside a group of four; up to 3
// characters wait for the next call.
bool ClsCompression::BeginDecompressBytesENC(XString& in, ProgressEvent* progress, DataBuffer& out) {
    return streamDecompress("BeginDecompressBytesENC", kBegin, nullptr, &in, &out, nullptr, progress);
}
bool ClsCompression::MoreDecompressBytesENC(XString& in, ProgressEvent* progress, DataBuffer& out) {
    return streamDecompress("MoreDecompressBytesENC", kMore, nullptr, &in, &out, nullptr, progress);
}
// Passes no text, just like EndDecompressBytes; what makes it decode the rest is the carry being
// non-empty.
bool ClsCompression::EndDecompressBytesENC(ProgressEvent* progress, DataBuffer& out) {
    return streamDecompress("EndDecompressBytesENC", kEnd, nullptr, nullptr, &out, nullptr, progress);
}
bool ClsCompression::BeginDecompressStringENC(XString& in, ProgressEvent* progress, XString& out) {
    return streamDecompress("BeginDecompressStringENC", kBegin, nullptr, &in, nullptr, &out, progress);
}
bool ClsCompression::MoreDecompressStringENC(XString& in, ProgressEvent* progress, XString& out) {
    return streamDecompress("MoreDecompressStringENC", kMore, nullptr, &in, nullptr, &out, progress);
}
bool ClsCompression::EndDecompressStringENC(ProgressEvent* progress, XString& out) {
    return streamDecompress("EndDecompressStringENC", kEnd, nullptr, nullptr, nullptr, &out, progress);
}
