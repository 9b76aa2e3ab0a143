// REST bodies written piece by piece: bodies read from streams, with a
// Content-Length or in chunks, and multipart bodies counted first and then
// sent, or sent in chunks. Memory holds one stream read at a time.
#include <cstring>
#include <memory>

#include "compress/LumvekCompress.h"
#include "core/LogBase.h"
#include "files/ClsStream.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "rest/ClsRest.h"

namespace {

constexpr int kCompressionLevel = 6;
// The zero-size chunk and the empty line that end a chunked body. Senders pass a length of 5,
// because the array also holds a terminating null. It goes straight to sendBytes, since sendChunk
// skips empty data.
constexpr char kLastChunk[] = "0\r\n\r\n";

// Uploads to this file-hosting service refuse chunked requests.
constexpr const char* kNoChunkedHostWord = "dropboxapi.com";

// The codec for a compression name, or null for none.
std::unique_ptr<LumvekCompress> makeCompressor(const StringBuffer& name) {
    // Names are compared without regard to case or surrounding blanks. HTTP's "deflate" means the
    // zlib format, hence kZlib. Any other name gives null, and the stream is then read as it is.
    StringBuffer n(name.getString());
    n.trim2();
    int method;
    if (n.equalsIgnoreCase("gzip"))
        method = LumvekCompress::kGzip;
    else if (n.equalsIgnoreCase("deflate"))
        method = LumvekCompress::kZlib;
    else
        return nullptr;
    std::unique_ptr<LumvekCompress> c(new LumvekCompress(method));
    c->m_level = kCompressionLevel;
    return c;
}

// Reads a stream one block at a time, through a compressor when named.
class StreamReader {
public:
    StreamReader(ClsStream& stream, const StringBuffer& compression, unsigned timeoutMs)
        : m_stream(stream), m_codec(makeCompressor(compression)), m_timeoutMs(timeoutMs) {}

    // The next block (compressed when compressing, possibly empty then);
    // false on a failed read or codec step.
    bool next(DataBuffer& out, SocketParams& sp, LogBase& log) {
        // Callers reuse one buffer for all blocks, so the previous block must go first.
        out.clear();
        DataBuffer raw;
        // Without a codec the stream is read straight into out; with one, the raw bytes need a
        // buffer of their own.
        DataBuffer& target = m_codec ? raw : out;
        if (!m_stream.cls_readBytes(target, true, m_timeoutMs, m_ended, sp, log)) return false;
        // An empty block is accepted only together with the end of the stream. Otherwise the
        // callers' loops could go round without making progress.
        if (target.getSize() == 0 && !m_ended) {
            log.LogError("Received 0 size chunk before end-of-stream.");
            return false;
        }
        if (!m_codec) return true;
        // The first block starts the codec even if it is empty, and the last one finishes it. A
        // stream that ends within its first block does both in one call, so an empty stream still
        // yields a complete compressed form.
        const bool ok =
            m_started ? m_codec->MoreCompress(raw, out, sp, log) : m_codec->BeginCompress(raw, out, sp, log);
        m_started = true;
        return ok && (!m_ended || m_codec->EndCompress(out, sp, log));
    }
    bool ended() const { return m_ended; }

private:
    ClsStream& m_stream;
    std::unique_ptr<LumvekCompress> m_codec;
    unsigned m_timeoutMs;
    bool m_ended = false;
    bool m_started = false;
};

// The stream to read a body from: a stream the application writes into
// (one without a source of its own) is read through a second stream that
// takes it as its source.
class ReadableStream {
public:
    ReadableStream(ClsStream& stream, LogBase& log) : m_stream(&stream) {
        if (stream.hasSource()) return;
        m_reader = ClsStream::createNewCls();
        // If the source cannot be set, get() returns null, but m_reader keeps its value so that
        // the destructor still releases it.
        m_stream = m_reader && m_reader->SetSourceStream(stream) ? m_reader : nullptr;
        if (!m_stream) log.LogError("Cannot read from the stream.");
    }
    // Only the reader made here is released. The application's stream is merely borrowed and must
    // outlive this object.
    ~ReadableStream() {
        if (m_reader) m_reader->decRefCount();
    }
    // A copy would release the same reader twice.
    ReadableStream(const ReadableStream&) = delete;
    ReadableStream& operator=(const ReadableStream&) = delete;
    ClsStream* get() const { return m_stream; }

private:
    ClsStream* m_stream;
    ClsStream* m_reader = nullptr;
};

// The size pass of a multipart body with a Content-Length.
class SizePartOutput : public RestPartOutput {
public:
    // This total becomes the Content-Length, so it must match to the byte what SendPartOutput
    // writes later. Both passes therefore run through writeParts with the same boundary and style.
    bool framing(const StringBuffer& text, LogBase& /*log*/) override {
        m_total += text.getSize();
        return true;
    }
    bool encodedBody(const DataBuffer& body, LogBase& /*log*/) override {
        m_total += body.getSize();
        return true;
    }
    // Asks for the size without reading, so the stream is still whole for the write pass.
    // Compression is ignored in both passes; the compressed size would not be known in advance.
    bool streamBody(ClsStream& stream, const StringBuffer& /*compression*/, LogBase& log) override {
        const int64_t n = stream.getStreamSize();
        if (n < 0) {
            log.LogError("The size of the stream cannot be less than 0.");
            return false;
        }
        m_total += n;
        return true;
    }
    // 64 bits, as streamed parts may add up to more than 4 GiB.
    int64_t m_total = 0;
};

// Stands in for a body in the request's log text: 1234 bytes appear as "{1234 bytes}".
void logNumBytes(int64_t n, StringBuffer& text) {
    text.appendChar('{');
    text.appendInt64(n);
    text.append(" bytes}");
}

// The write pass: the same bytes to the connection, and their text image.
class SendPartOutput : public RestPartOutput {
public:
    SendPartOutput(ClsRest& rest, SocketParams& sp) : m_rest(rest), m_sp(sp) {}
    bool framing(const StringBuffer& text, LogBase& log) override {
        // Logged before it is sent, so the text image also shows the piece at which a send failed.
        m_rest.m_requestLogText.append(text);
        return send(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), log);
    }
    bool encodedBody(const DataBuffer& body, LogBase& log) override {
        logNumBytes(body.getSize(), m_rest.m_requestLogText);
        return send(body.getData2(), body.getSize(), log);
    }
    bool streamBody(ClsStream& stream, const StringBuffer& /*compression*/, LogBase& log) override {
        // Asked of the application's stream, as in the size pass, and not of the second stream
        // that may be put in front of it.
        const int64_t n = stream.getStreamSize();
        logNumBytes(n, m_rest.m_requestLogText);
        ReadableStream from(stream, log);
        return from.get() && m_rest.streamBodyNonChunked(*from.get(), n, m_sp, log) && !m_sp.spAbortCheck(log);
    }

private:
    bool send(const unsigned char* p, unsigned n, LogBase& log) {
        // The abort check after each piece ends writeParts early instead of letting it run through
        // the remaining parts.
        return m_rest.sendBytes(p, n, m_sp, log) && !m_sp.spAbortCheck(log);
    }
    ClsRest& m_rest;
    SocketParams& m_sp;
};

// Chunked sending: every boundary line, part header and body its own chunk.
class ChunkPartOutput : public RestPartOutput {
public:
    ChunkPartOutput(ClsRest& rest, SocketParams& sp) : m_rest(rest), m_sp(sp) {}
    bool framing(const StringBuffer& text, LogBase& log) override {
        return chunk(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), log);
    }
    bool encodedBody(const DataBuffer& body, LogBase& log) override {
        return chunk(body.getData2(), body.getSize(), log);
    }
    // No total is announced in this mode, so the compression can be passed on and applied while
    // the stream is read.
    bool streamBody(ClsStream& stream, const StringBuffer& compression, LogBase& log) override {
        ReadableStream from(stream, log);
        return from.get() && m_rest.streamBodyChunked(*from.get(), compression, m_sp, log) && !m_sp.spAbortCheck(log);
    }
    // Goes with streamBody above, the only one of the three that uses the compression name.
    bool compressesStreams() const override { return true; }

private:
    bool chunk(const unsigned char* p, unsigned n, LogBase& log) {
        return m_rest.sendChunk(p, n, m_sp, log) && !m_sp.spAbortCheck(log);
    }
    ClsRest& m_rest;
    SocketParams& m_sp;
};

}  // namespace

// ---- Pieces ----

bool ClsRest::sendChunk(const unsigned char* data, unsigned n, SocketParams& sp, LogBase& log) {
    // A chunk of size zero would end the body. A compressor may well return an empty block while
    // it gathers input, so such blocks are skipped.
    if (n == 0) return true;
    static const char kHex[] = "0123456789abcdef";
    char line[16];
    // The size line is filled from the end, as the lowest hex digit comes out first: 300 gives c,
    // 2, 1 and so "12c" before the CRLF. An unsigned needs at most 8 digits, which with the CRLF
    // makes 10 of the 16 characters.
    int i = sizeof(line);
    line[--i] = '\n';
    line[--i] = '\r';
    unsigned v = n;
    do {
        line[--i] = kHex[v & 15];
        v >>= 4;
    } while (v);
    // One send per chunk: the size line, the bytes and the CRLF together.
    m_chunkBuffer.clear();
    // The 20 extra bytes cover the size line of at most 10 and the closing CRLF.
    if (!m_chunkBuffer.ensureBuffer(n + 20) ||
        !m_chunkBuffer.append(line + i, static_cast<unsigned>(sizeof(line) - i)) || !m_chunkBuffer.append(data, n) ||
        !m_chunkBuffer.append("\r\n", 2))
        return false;
    return sendBytes(m_chunkBuffer.getData2(), m_chunkBuffer.getSize(), sp, log);
}

bool ClsRest::streamBodyNonChunked(ClsStream& stream, int64_t n, SocketParams& sp, LogBase& log) {
    // Nothing was announced, so the stream is not touched.
    if (n <= 0) return true;
    StreamReader reader(stream, StringBuffer(), m_idleTimeoutMs);
    DataBuffer block;
    int64_t due = n;
    while (due > 0) {
        if (!reader.next(block, sp, log)) return false;
        // Never sends more than announced: with n = 100000 and blocks of 65536, the first goes out
        // whole and the second is cut to 34464. Sending the surplus would put it where the next
        // request belongs.
        const unsigned take = block.getSize() < due ? block.getSize() : static_cast<unsigned>(due);
        if (!sendBytes(block.getData2(), take, sp, log)) return false;
        due -= take;
        // Leaves with due above zero if the stream was too short, which the code after the loop
        // turns into a failure.
        if (reader.ended()) break;
    }
    stream.closeSourceIfFile(log);
    if (due == 0) return true;
    // The server would wait for bytes that never come, or take the next
    // request for them.
    log.LogError("The stream ended before its announced length.");
    log.LogDataInt64("bytesMissing", due);
    if (m_connection) m_connection->sockClose(true, true, m_idleTimeoutMs, log, sp.m_progressMonitor, false);
    releaseConnection();
    return false;
}

bool ClsRest::streamBodyChunked(ClsStream& stream, const StringBuffer& compression, SocketParams& sp, LogBase& log) {
    StreamReader reader(stream, compression, m_idleTimeoutMs);
    DataBuffer block;
    // Reads before testing for the end, because the last block arrives together with the end mark
    // and still has to be sent. The closing zero chunk is left to the caller, as a multipart body
    // has more chunks to come.
    do {
        if (!reader.next(block, sp, log) || !sendChunk(block.getData2(), block.getSize(), sp, log)) return false;
    } while (!reader.ended());
    stream.closeSourceIfFile(log);
    return true;
}

bool ClsRest::streamToDataBuffer(ClsStream& stream, const StringBuffer& compression, DataBuffer& out, SocketParams& sp,
                                 LogBase& log) {
    if (log.m_verboseLogging) {
        log.LogInfo("Streaming to memory...");
        if (compression.getSize()) log.LogDataSb("compression", compression);
    }
    // Used when a length must be announced but is not known beforehand: the whole body, compressed
    // if named, is collected here and can then be measured.
    out.clear();
    StreamReader reader(stream, compression, m_idleTimeoutMs);
    DataBuffer block;
    do {
        if (!reader.next(block, sp, log) || !out.append(block)) return false;
    } while (!reader.ended());
    stream.closeSourceIfFile(log);
    return true;
}

// ---- Multipart ----

bool ClsRest::sendMultipartNonChunked(const char* verb, const char* path, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendMultipartNonChunked");
    StringBuffer boundary;
    // Takes the boundary from the header or adds one to it, so the head, the size pass and the
    // write pass all use the same one.
    if (!m_requestHeader.getAddBoundary(boundary, log)) return false;
    if (log.m_verboseLogging) log.LogDataSb("boundary", boundary);
    const RestRequestPart::Style style = partStyle();
    // First pass: counts only and sends nothing, so a stream of unknown size fails here, before
    // anything has gone out.
    SizePartOutput size;
    if (!RestRequestPart::writeParts(m_requestParts, boundary, style, size, sp, log)) {
        log.LogError("Unable to compute the size of the multipart body.");
        return false;
    }
    log.LogDataInt64("totalMultipartBodySize", size.m_total);
    StringBuffer length;
    length.appendInt64(size.m_total);
    setHeaderField("Content-Length", length.getString(), log);
    // Omits everything except the length, the type with its boundary, and Expect, which
    // sendHeadForBody needs in order to wait for an interim answer.
    m_omit.setAll(true);
    m_omit.contentLength = m_omit.contentType = m_omit.expect = false;
    if (!sendHeadForBody(verb, path, "", sp, size.m_total, true, 30, log)) return false;
    if (sp.spAbortCheck(log)) return false;
    // Second pass: the head has promised size.m_total bytes, and the same walk over the parts now
    // delivers them.
    SendPartOutput out(*this, sp);
    if (!RestRequestPart::writeParts(m_requestParts, boundary, style, out, sp, log)) {
        log.LogError("Unable to send the multipart body.");
        return false;
    }
    return true;
}

bool ClsRest::sendMultipartChunked(const char* verb, const char* path, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendMultipartChunked");
    // The boundary is made before the head, which must carry it.
    StringBuffer boundary;
    if (!m_requestHeader.getAddBoundary(boundary, log)) return false;
    if (log.m_verboseLogging) log.LogDataSb("boundary", boundary);
    // The Content-Length is the one field held back, since the body is framed by chunks;
    // sendReqMultipart has already set Transfer-Encoding.
    m_omit.setAll(false);
    m_omit.contentLength = true;
    if (!sendHeadForBody(verb, path, "", sp, 0, true, 20, log) || sp.spAbortCheck(log)) return false;
    ChunkPartOutput out(*this, sp);
    // The last chunk follows only if all parts went out. After a failure the missing end shows the
    // server that the body is incomplete.
    return RestRequestPart::writeParts(m_requestParts, boundary, partStyle(), out, sp, log) &&
           sendBytes(reinterpret_cast<const unsigned char*>(kLastChunk), 5, sp, log);
}

// ---- A body from one stream ----

bool ClsRest::sendReqStreamBody(const char* verb, const char* path, ClsStream& stream, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendReqStreamBody");
    // Keeps the stream alive for the whole send. The inner block makes sure that the
    // ReadableStream, whose reader may have this stream as its source, is gone before the
    // reference is given back.
    stream.incRefCount();
    bool ok = false;
    {
        ReadableStream from(stream, log);
        // Chunks are the default; a length is used when the application asked for it or the host
        // needs it.
        const bool chunked = !m_streamNonChunked && !m_connectHost.containsSubstringNoCase(kNoChunkedHostWord);
        // The length is the application's stream's, set or known.
        if (from.get())
            ok = chunked ? sendReqStreamChunked(verb, path, *from.get(), sp, log)
                         : sendReqStreamNC(verb, path, *from.get(), stream.getStreamSize(), sp, log);
    }
    stream.decRefCount();
    return ok;
}

bool ClsRest::sendReqStreamChunked(const char* verb, const char* path, ClsStream& stream, SocketParams& sp,
                                   LogBase& log) {
    m_omit.setAll(false);
    m_omit.contentLength = m_omit.contentTransferEncoding = true;
    StringBuffer saved;
    // Remembered for the restore below, which runs after success and failure alike. It has to wait
    // until sendHeadForBody is done, since that may send the same header a second time.
    const bool had = m_requestHeader.getMimeFieldUtf8("Transfer-Encoding", saved);
    setHeaderField("Transfer-Encoding", "chunked", log);
    StringBuffer compression;
    RestBodyCoding::bodyCompression(m_requestHeader, compression, log);
    StringBuffer digest;
    awsBodyDigest(nullptr, 0, digest);  // a stream signs only a precomputed digest
    // Each step runs only if the one before succeeded, so the closing chunk never follows a body
    // that was cut short.
    const bool ok = sendHeadForBody(verb, path, digest.getString(), sp, 0, false, 6, log) &&
                    streamBodyChunked(stream, compression, sp, log) &&
                    sendBytes(reinterpret_cast<const unsigned char*>(kLastChunk), 5, sp, log);
    if (!had)
        m_requestHeader.removeMimeField("Transfer-Encoding", true);
    else if (!saved.equalsIgnoreCase("chunked"))
        setHeaderField("Transfer-Encoding", saved.getString(), log);
    return ok;
}

bool ClsRest::sendReqStreamNC(const char* verb, const char* path, ClsStream& stream, int64_t size, SocketParams& sp,
                              LogBase& log) {
    StringBuffer compression;
    RestBodyCoding::bodyCompression(m_requestHeader, compression, log);
    // Only an uncompressed stream of known, positive size can be sent as it is read. Compression
    // changes the length, so such a body, like one of unknown or zero size, is gathered in memory
    // first.
    if (size > 0 && compression.getSize() == 0) return sendReqStreamNonChunked(verb, path, stream, size, sp, log);
    DataBuffer body;
    if (!streamToDataBuffer(stream, compression, body, sp, log)) return false;
    // Compressed here, never transfer-encoded: that field is not sent.
    return sendReqBody(verb, path, true, true, body, sp, log);
}

bool ClsRest::sendReqStreamNonChunked(const char* verb, const char* path, ClsStream& stream, int64_t size,
                                      SocketParams& sp, LogBase& log) {
    if (log.m_verboseLogging) log.LogDataInt64("szStream", size);
    if (size < 0) {
        log.LogError("The size of the stream cannot be less than 0.");
        log.LogDataInt64("szStream", size);
        return false;
    }
    m_omit.setAll(true);
    m_omit.contentLength = m_omit.contentType = m_omit.expect = false;
    StringBuffer length;
    length.appendInt64(size);
    setHeaderField("Content-Length", length.getString(), log);
    StringBuffer digest;
    awsBodyDigest(nullptr, 0, digest);  // a stream signs only a precomputed digest
    const bool headSent = sendHeadForBody(verb, path, digest.getString(), sp, size, true, 9, log);
    // Removed whether or not the head went out, so this stream's size does not stay in the header
    // for a later request. Repeats of the head happen inside sendHeadForBody and are over by now.
    m_requestHeader.removeMimeField("Content-Length", true);
    return headSent && streamBodyNonChunked(stream, size, sp, log);
}
