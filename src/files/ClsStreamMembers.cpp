// The public reads and writes of the stream component: bytes, text in
// StringCharset, encoded forms and reads up to a match, each logged in the
// log of its direction; and the members that set the source and the sink.
#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "files/ClsStream.h"
#include "core/LogBase.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvIoParams.h"
#include "text/clsEncode.h"
#include "text/lvCharset.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

// The frame of one public read or write: its direction log is cleared and
// opened under the method's name, a monitor is made on the caller's sink,
// and at the end the component log takes the direction log over, so that a
// reader and a writer on two threads never mix their logs.
class StreamDirectionCall {
public:
    StreamDirectionCall(ClsStream& stream, _lvLogger& log, const char* name, ProgressEvent* progress)
        : m_stream(stream), m_log(log), m_monitor(progress, static_cast<uint32_t>(stream.get_HeartbeatMs()),
                                                  static_cast<uint32_t>(stream.get_PercentDoneScale()), 0),
          m_params(m_monitor.getPm()) {
        log.ClearLog();
        log.EnterContext(name, true);
        ClsBase::logLumvekVersion(log);
    }
    StreamDirectionCall(const StreamDirectionCall&) = delete;
    StreamDirectionCall& operator=(const StreamDirectionCall&) = delete;

    bool finish(bool ok) {
        ClsBase::logSuccessFailure2(ok, m_log);
        m_log.LeaveContext();
        CritSecExitor cs(&m_stream);
        m_stream.m_log.takeLogger(m_log);
        return ok;
    }

    _lvIoParams& params() { return m_params; }
    LogBase& log() { return m_log; }

private:
    ClsStream& m_stream;
    _lvLogger& m_log;
    ProgressMonitorPtr m_monitor;
    _lvIoParams m_params;
};

// ---- Reading ----

bool ClsStream::ReadBytes(ProgressEvent* progress, DataBuffer& out) {
    StreamDirectionCall call(*this, m_readLog, "ReadBytes", progress);
    out.clear();
    return call.finish(appReadBytes(out, m_readTimeoutMs, call.params(), call.log()));
}

bool ClsStream::ReadBd(ClsBinData& binData, ProgressEvent* progress) {
    StreamDirectionCall call(*this, m_readLog, "ReadBd", progress);
    DataBuffer bytes;
    bool ok = appReadBytes(bytes, m_readTimeoutMs, call.params(), call.log());
    if (ok) {
        CritSecExitor cs(&binData);
        ok = binData.m_data.append(bytes);
    }
    return call.finish(ok);
}

bool ClsStream::readFixed(int numBytes, DataBuffer& out, _lvIoParams& p, LogBase& log) {
    out.clear();
    if (numBytes < 0) {
        log.LogError("The number of bytes cannot be negative.");
        log.LogDataLong("numBytes", numBytes);
        return false;
    }
    return rumReceiveN(*this, static_cast<unsigned>(numBytes), out, chunkSize(), m_readTimeoutMs, p, log);
}

bool ClsStream::ReadNBytes(int numBytes, ProgressEvent* progress, DataBuffer& out) {
    StreamDirectionCall call(*this, m_readLog, "ReadNBytes", progress);
    return call.finish(readFixed(numBytes, out, call.params(), call.log()));
}

bool ClsStream::ReadBytesENC(XString& encoding, ProgressEvent* progress, XString& out) {
    StreamDirectionCall call(*this, m_readLog, "ReadBytesENC", progress);
    out.clear();
    DataBuffer bytes;
    bool ok = appReadBytes(bytes, m_readTimeoutMs, call.params(), call.log());
    if (ok) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        ok = enc.encodeBinary(bytes, out, false, call.log());
    }
    return call.finish(ok);
}

bool ClsStream::ReadNBytesENC(int numBytes, XString& encoding, ProgressEvent* progress, XString& out) {
    StreamDirectionCall call(*this, m_readLog, "ReadNBytesENC", progress);
    out.clear();
    DataBuffer bytes;
    bool ok = readFixed(numBytes, bytes, call.params(), call.log());
    if (ok) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        ok = enc.encodeBinary(bytes, out, false, call.log());
    }
    return call.finish(ok);
}

bool ClsStream::ReadString(ProgressEvent* progress, XString& out) {
    StreamDirectionCall call(*this, m_readLog, "ReadString", progress);
    out.clear();
    DataBuffer bytes;
    bool ok = appReadBytes(bytes, m_readTimeoutMs, call.params(), call.log());
    ok = ok && dbToXString_cp(m_stringCodePage, bytes, out, call.log());
    return call.finish(ok);
}

bool ClsStream::ReadSb(ClsStringBuilder& sb, ProgressEvent* progress) {
    StreamDirectionCall call(*this, m_readLog, "ReadSb", progress);
    DataBuffer bytes;
    bool ok = appReadBytes(bytes, m_readTimeoutMs, call.params(), call.log());
    if (ok) {
        CritSecExitor cs(&sb);
        ok = dbToXString_cp(m_stringCodePage, bytes, sb.m_str, call.log());
    }
    return call.finish(ok);
}

bool ClsStream::incomingEnded() {
    if (m_outputDriven) return hasSink() ? m_sinkClosed.load() : m_sourceEnded.load();
    return m_running ? m_sinkClosed.load() : m_sourceEnded.load();
}

bool ClsStream::readUntilBytes(const DataBuffer& match, XString& out, _lvIoParams& p, LogBase& log) {
    out.clear();
    DataBuffer received;
    bool endedWithoutMatch = false;
    const char* pattern = reinterpret_cast<const char*>(match.getData2());
    // A match in UTF-16 or UTF-32 text counts only on a code-unit boundary.
    if (rumReceiveUntilMatchUnits(*this, codeUnitSize(m_stringCodePage), pattern, match.getSize(), nullptr, 0, received,
                                  chunkSize(), m_readTimeoutMs, 2, endedWithoutMatch, p, log))
        return dbToXString_cp(m_stringCodePage, received, out, log);
    if (!endedWithoutMatch) {
        // A failed receive put what it had back into the read-ahead buffer;
        // once the stream has ended that is the last text.
        if (!incomingEnded() && !get_EndOfStream()) return false;
        received.clear();
        CritSecExitor cs(this);
        DataBufferView::appendView(received, m_readAhead);
        m_readAhead.clear();
    }
    // The stream ended without the match: the rest is the last text.
    return dbToXString_cp(m_stringCodePage, received, out, log) && !out.isEmpty();
}

bool ClsStream::ReadToCRLF(ProgressEvent* progress, XString& out) {
    StreamDirectionCall call(*this, m_readLog, "ReadToCRLF", progress);
    DataBuffer crlf;
    crlf.append("\r\n", 2);
    return call.finish(readUntilBytes(crlf, out, call.params(), call.log()));
}

bool ClsStream::ReadUntilMatch(XString& matchStr, ProgressEvent* progress, XString& out) {
    StreamDirectionCall call(*this, m_readLog, "ReadUntilMatch", progress);
    out.clear();
    LogBase& log = call.log();
    if (matchStr.isEmpty()) {
        log.LogError("Match string is zero length.");
        return call.finish(false);
    }
    // The match is made on the bytes as they arrive, in StringCharset.
    DataBuffer match;
    matchStr.getConverted_cp(m_stringCodePage, match);
    if (match.getSize() == 0) {
        XString charset;
        get_StringCharset(charset);
        log.LogDataX("charset", charset);
        log.LogDataX("matchString", matchStr);
        log.LogError("Match string is zero length after converting to charset.");
        return call.finish(false);
    }
    return call.finish(readUntilBytes(match, out, call.params(), log));
}

// ---- Writing ----

bool ClsStream::WriteBytes(DataBuffer& bytes, ProgressEvent* progress) {
    StreamDirectionCall call(*this, m_writeLog, "WriteBytes", progress);
    return call.finish(appWriteBytes(bytes.getData2(), bytes.getSize(), call.params(), call.log()));
}

bool ClsStream::WriteBytes2(DataBuffer& bytes) {
    StreamDirectionCall call(*this, m_writeLog, "WriteBytes2", nullptr);
    return call.finish(appWriteBytes(bytes.getData2(), bytes.getSize(), call.params(), call.log()));
}

bool ClsStream::WriteBd(ClsBinData& binData, ProgressEvent* progress) {
    StreamDirectionCall call(*this, m_writeLog, "WriteBd", progress);
    CritSecExitor cs(&binData);
    const DataBuffer& bytes = binData.m_data;
    return call.finish(appWriteBytes(bytes.getData2(), bytes.getSize(), call.params(), call.log()));
}

bool ClsStream::WriteByte(int byteValue, ProgressEvent* progress) {
    StreamDirectionCall call(*this, m_writeLog, "WriteByte", progress);
    const unsigned char b = static_cast<unsigned char>(byteValue & 0xFF);
    return call.finish(appWriteBytes(&b, 1, call.params(), call.log()));
}

bool ClsStream::WriteBytesENC(XString& text, XString& encoding, ProgressEvent* progress) {
    StreamDirectionCall call(*this, m_writeLog, "WriteBytesENC", progress);
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    DataBuffer bytes;
    if (!enc.decodeBinary(text, bytes, false, call.log())) {
        call.log().LogError("Decoding failed.");
        call.log().LogDataX("encoding", encoding);
        return call.finish(false);
    }
    return call.finish(appWriteBytes(bytes.getData2(), bytes.getSize(), call.params(), call.log()));
}

bool ClsStream::textToCharset(XString& text, DataBuffer& out, LogBase& log) {
    const int codePage = m_stringCodePage;
    // With StringBom every write starts with the mark.
    const bool ok = m_stringBom ? text.getConvertedWithPreamble_cp(codePage, out) : text.getConverted_cp(codePage, out);
    if (ok) return true;
    XString charset;
    get_StringCharset(charset);
    log.LogError("Failed to convert to StringCharset");
    log.LogDataX("StringCharset", charset);
    return false;
}

bool ClsStream::WriteString(XString& text, ProgressEvent* progress) {
    StreamDirectionCall call(*this, m_writeLog, "WriteString", progress);
    DataBuffer bytes;
    bool ok = textToCharset(text, bytes, call.log());
    ok = ok && appWriteBytes(bytes.getData2(), bytes.getSize(), call.params(), call.log());
    return call.finish(ok);
}

bool ClsStream::WriteSb(ClsStringBuilder& sb, ProgressEvent* progress) {
    StreamDirectionCall call(*this, m_writeLog, "WriteSb", progress);
    DataBuffer bytes;
    bool ok;
    {
        CritSecExitor cs(&sb);
        ok = textToCharset(sb.m_str, bytes, call.log());
    }
    ok = ok && appWriteBytes(bytes.getData2(), bytes.getSize(), call.params(), call.log());
    return call.finish(ok);
}

bool ClsStream::WriteClose() {
    StreamDirectionCall call(*this, m_writeLog, "WriteClose", nullptr);
    return call.finish(closeWriting(call.log()));
}

// ---- Source, sink and reset ----

void ClsStream::Reset() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Reset");
    resetStream();
}

bool ClsStream::connect(ClsStream& other, bool source, const char* methodName) {
    LogNull quiet;
    _lvStreamBuf* q = source ? other.ensureStreamSink(quiet) : other.ensureStreamSource(quiet);
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, methodName);
    bool ok = false;
    if (!q) {
        m_log.LogError("Failed to create stream buf.");
    } else {
        _lvStreamBufHolder& mine = source ? m_sourceHolder : m_sinkHolder;
        if (source)
            clearStreamSource();
        else
            clearStreamSink();
        ok = mine.shareStreamBuf(q);
        (source ? other.m_sinkHolder : other.m_sourceHolder).releaseStreamBuf(q);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsStream::SetSinkStream(ClsStream& other) { return connect(other, false, "SetSinkStream"); }

bool ClsStream::SetSourceStream(ClsStream& other) { return connect(other, true, "SetSourceStream"); }

bool ClsStream::SetSourceBytes(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetSourceBytes");
    const bool ok = depositSourceAndEnd(bytes, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsStream::SetSourceString(XString& text, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetSourceString");
    _lvCharset named;
    const bool known = !charset.isEmpty() && named.setByName(charset.getUtf8()) && named.getCodePage() != 0;
    const int codePage = known ? named.getCodePage() : 65001;
    DataBuffer bytes;
    bool ok = m_stringBom ? text.getConvertedWithPreamble_cp(codePage, bytes) : text.getConverted_cp(codePage, bytes);
    if (!ok) {
        m_log.LogError("Failed to convert the text to the charset.");
        m_log.LogDataX("charset", charset);
    }
    ok = ok && depositSourceAndEnd(bytes, true, m_log);
    logSuccessFailure(ok);
    return ok;
}
