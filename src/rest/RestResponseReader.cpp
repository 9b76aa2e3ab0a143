/*
 * Reads one HTTP response in two steps: readHead takes the header block off the source and yields
 * the status code, then plan turns status and header into a RestBodyPlan that one of the body
 * methods follows. Body bytes run from the source through an HttpResponseReader into a sink, with
 * a decompressor between them when the plan names a coding. Each reader made here is given the
 * same m_pending buffer, so header and body must be read in that order on one object. Failures are
 * kept in m_connectionUsable and m_timedOut, which tell the caller whether the connection can be
 * kept and whether time simply ran out.
 */
#include "rest/RestResponseReader.h"

#include <algorithm>
#include <cstring>

#include "compress/CodecSink.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "httpengine/HttpResponseHeader.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "rest/RestBodySinks.h"

namespace {

// How long an event stream waits for data between abort checks.
constexpr unsigned kEventPollMs = 300;

// A source for event streams: a time-out alone is a quiet stream, so it
// waits on, checking for an abort between the waits.
class PatientSource : public HttpByteSource {
public:
    explicit PatientSource(HttpByteSource& inner) : m_inner(inner) {}
    bool receiveSome(DataBuffer& into, unsigned maxBytes, unsigned timeoutMs, bool& closed, SocketParams& sp,
                     LogBase& log) override {
        (void)timeoutMs;
        // The caller's time-out is replaced by short slices, so an abort is noticed within about
        // one slice: a stream silent for 900 ms goes round three times. Data, a close, an abort or
        // a failure other than a time-out ends the loop.
        for (;;) {
            if (m_inner.receiveSome(into, maxBytes, kEventPollMs, closed, sp, log)) return true;
            if (closed || !sp.hasOnlyTimeout()) return false;
            if (sp.spAbortCheck(log)) {
                // Recorded in sp because readEvents tests this flag as well as the outcome, and so
                // can tell an abort from a broken stream.
                sp.m_aborted = true;
                return false;
            }
        }
    }

private:
    HttpByteSource& m_inner;
};

// Lower case and trimming let plan compare with plain literals: " GZIP " becomes "gzip".
void lowerTrimmedField(HttpResponseHeader& header, const char* name, StringBuffer& out) {
    header.getHeaderFieldUtf8(name, out);
    out.toLowerCase();
    out.trim2();
}

}  // namespace

// Gives -1 on failure. Between the first look at the status line and the last parsing step the
// connection counts as unusable, so each early return in that stretch leaves it so without saying
// it again.
int RestResponseReader::readHead(HttpResponseHeader& header, StringBuffer& statusText, SocketParams& sp, LogBase& log) {
    statusText.clear();
    DataBuffer block;
    HttpResponseReader reader(m_src, m_pending);
    const HttpResponseReader::Outcome o = reader.readHeader(block, m_timeoutMs, sp, log);
    if (o != HttpResponseReader::kOk) {
        m_connectionUsable = false;
        // A time-out is the one failure that logs nothing here; the caller learns of it through
        // timedOut().
        m_timedOut = o == HttpResponseReader::kTimedOut;
        if (o == HttpResponseReader::kTooLarge) {
            log.LogError("The response header passes its size limit.");
            log.LogDataUint32("maxHeaderSize", HttpResponseHeader::kMaxHeaderBlock);
        } else if (o == HttpResponseReader::kMalformed) {
            log.LogError("End of response header not found.");
        } else if (!m_timedOut) {
            log.LogError(HttpResponseReader::outcomeText(o));
        }
        return -1;
    }
    const char* text = reinterpret_cast<const char*>(block.getData2());
    const unsigned n = block.getSize();
    // The scan is bounded by the block size rather than by a terminator, and stops at a bare LF as
    // well as at CR.
    unsigned lineLen = 0;
    while (lineLen < n && text[lineLen] != '\r' && text[lineLen] != '\n') ++lineLen;
    StringBuffer line;
    line.appendN(text, lineLen);
    if (log.m_verboseLogging) {
        StringBuffer whole;
        whole.appendN(text, n);
        log.LogBracketed("responseHeader", whole.getString());
    }
    log.LogDataSb("responseStatusLine", line);

    // A start line that is not HTTP leaves the connection in an unknown state.
    m_connectionUsable = false;
    const char* s = line.getString();
    const char* space = std::strchr(s, ' ');
    const char* error = nullptr;
    // The order matters: space must be known to be non-null before space[1] is read. If the line
    // ends right after the space, space[1] is the terminating null, which fails the digit test.
    if (!line.beginsWith("HTTP"))
        error = "Unrecognized 1st response line.";
    else if (!space)
        error = "Invalid 1st response line.";
    else if (space[1] < '0' || space[1] > '9')
        error = "Did not find response status code.";
    if (error) {
        log.LogError(error);
        log.LogDataSb("firstLine", line);
        return -1;
    }
    int status = 0;
    const char* p = space + 1;
    // "HTTP/1.1 200 OK" gives 2, 20, 200. The limit stops the loop at a sixth significant digit,
    // long before the int could overflow.
    for (; *p >= '0' && *p <= '9'; ++p) {
        status = status * 10 + (*p - '0');
        if (status > 99999) {
            log.LogError("Did not find response status code.");
            log.LogDataSb("firstLine", line);
            return -1;
        }
    }
    // The reason phrase is optional: "HTTP/1.1 204" gives 204 and leaves statusText empty.
    if (*p == ' ') {
        statusText.append(p + 1);
        statusText.trim2();
    }
    if (!header.setRhFromDb(block, log)) {
        log.LogError("Invalid response header.");
        return -1;
    }
    m_connectionUsable = true;
    log.LogDataLong("responseStatusCode", status);
    return status;
}

// Works from the header alone and reads nothing from the source, so it needs no object state. An
// unknown coding is not an error at this point.
RestBodyPlan RestResponseReader::plan(int status, bool headRequest, HttpResponseHeader& header, LogBase& log) {
    RestBodyPlan plan;
    plan.framing = HttpResponseReader::framing(status, headRequest, header);
    StringBuffer contentType;
    lowerTrimmedField(header, "Content-Type", contentType);
    // A prefix test, since the type may carry parameters, as in "text/event-stream;
    // charset=utf-8". An event stream with a Content-Length is treated as an ordinary body.
    plan.events = contentType.beginsWith("text/event-stream") &&
                  (plan.framing.kind == HttpBodyFraming::kChunked || plan.framing.kind == HttpBodyFraming::kUntilClose);
    StringBuffer coding;
    lowerTrimmedField(header, "Content-Encoding", coding);
    if (coding.equals("gzip") || coding.equals("x-gzip")) {
        plan.coding = 1;
    } else if (coding.equals("deflate")) {
        plan.coding = 2;
    } else if (coding.getSize() && !coding.equals("identity")) {
        // plan.coding stays 0 here, so the body is handed on still encoded. A list such as "gzip,
        // br" ends up here too, because the names are compared whole.
        log.LogInfo("Unsupported content encoding");
        log.LogDataSb("contentEncoding", coding);
    }
    if (log.m_verboseLogging) log.LogDataLong("compression", plan.coding);
    return plan;
}

// Turns a reader outcome into a bool and records what it means for the connection: a transfer that
// stopped early leaves the position in the byte stream unknown, so the connection must not be used
// again.
bool RestResponseReader::outcome(HttpResponseReader::Outcome o, LogBase& log) {
    if (o == HttpResponseReader::kOk) return true;
    m_connectionUsable = false;
    m_timedOut = o == HttpResponseReader::kTimedOut;
    if (o == HttpResponseReader::kTooLarge) log.LogError("The response body passes its size limit.");
    log.LogError(HttpResponseReader::outcomeText(o));
    log.LogError("Failed to read response body.");
    return false;
}

bool RestResponseReader::body(const RestBodyPlan& plan, _lvOutput* out, uint64_t maxSize, HttpByteSource& src,
                              SocketParams& sp, LogBase& log) {
    HttpResponseReader reader(src, m_pending);
    uint64_t received = 0;
    return outcome(reader.readBody(plan.framing, out, maxSize, m_timeoutMs, sp, received, log), log);
}

bool RestResponseReader::readToMemory(const RestBodyPlan& plan, DataBuffer& out, SocketParams& sp, LogBase& log) {
    out.clear();
    // Refused before a byte of the body is read: 2147483647 bytes pass, 2147483648 do not. The
    // unread body is still on its way, hence the unusable connection. Chunked and until-close
    // bodies announce no length and meet the limit while they are read.
    if (plan.framing.kind == HttpBodyFraming::kLength && plan.framing.length > kMaxMemoryBody) {
        log.LogError("Response size is too large to hold entirely in memory.");
        log.LogDataInt64("contentLength", static_cast<int64_t>(plan.framing.length));
        m_connectionUsable = false;
        return false;
    }
    CodecSink memory(out, kMaxMemoryBody);
    if (!plan.coding) return body(plan, &memory, kMaxMemoryBody, m_src, sp, log);
    // The whole body first: a body that does not decompress leaves the
    // connection ready for the next exchange.
    DataBuffer raw;
    CodecSink rawSink(raw, kMaxMemoryBody);
    if (!body(plan, &rawSink, kMaxMemoryBody, m_src, sp, log)) return false;
    // Decoded, the body may hold no more than any decoder into memory does.
    InflateOutput inflate(memory, plan.coding == 1, std::min(kMaxMemoryBody, CodecSink::defaultMemoryLimit()));
    return inflate.writeUBytes(raw.getData2(), raw.getSize(), sp, log) && inflate.finish(sp, log);
}

bool RestResponseReader::readToOutput(const RestBodyPlan& plan, _lvOutput& out, SocketParams& sp, LogBase& log) {
    // Only chunked bodies are decompressed on the way. A gzip body with a Content-Length of 500
    // puts those 500 bytes into out unchanged.
    if (!plan.coding || plan.framing.kind != HttpBodyFraming::kChunked) return body(plan, &out, 0, m_src, sp, log);
    InflateOutput inflate(out, plan.coding == 1, 0);
    if (!body(plan, &inflate, 0, m_src, sp, log)) return false;
    return inflate.finish(sp, log);
}

// Does not go through body(), because outcome() would treat a stop or an abort as a failure, while
// both are normal ends here. Bytes pass through the patient source, the reader, the decompressor
// if there is one, and the splitter, which feeds the sink.
bool RestResponseReader::readEvents(const RestBodyPlan& plan, EventSink& sink, SocketParams& sp, LogBase& log) {
    PatientSource patient(m_src);
    EventSplitter splitter(sink);
    InflateOutput inflate(splitter, plan.coding == 1, 0);
    _lvOutput* out = plan.coding ? static_cast<_lvOutput*>(&inflate) : &splitter;
    HttpResponseReader reader(patient, m_pending);
    uint64_t received = 0;
    const HttpResponseReader::Outcome o = reader.readBody(plan.framing, out, 0, m_timeoutMs, sp, received, log);
    // Tested before the outcome, so a stop asked for by the sink counts as success whatever
    // readBody returned.
    if (splitter.stopped()) return true;
    if (o == HttpResponseReader::kAborted || sp.m_aborted) {
        log.LogInfo("The application aborted the event stream.");
        m_connectionUsable = false;
        return true;
    }
    // A chunked stream may end; one that lasts until the close broke off.
    if (o == HttpResponseReader::kOk && plan.framing.kind == HttpBodyFraming::kChunked)
        return !plan.coding || inflate.finish(sp, log);
    m_connectionUsable = false;
    log.LogError("Failed to get event.");
    // For a body that lasts until the close, kOk means the peer closed, so the log gets the text
    // for a closed connection.
    if (o == HttpResponseReader::kOk) log.LogError(HttpResponseReader::outcomeText(HttpResponseReader::kClosed));
    return false;
}
