// The upload request: its header block and multipart/form-data body (RFC
// 7578), sized before anything is written and then written block by block,
// every byte counted; and the reading of the server's answer.
#include <cstring>

#include "core/LogBase.h"
#include "crypto/LumvekRand.h"
#include "http/ClsUpload.h"
#include "http/UploadReply.h"
#include "mime/_lvContentType.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "platform/FileSys.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvOutput.h"
#include "text/ContentCoding.h"

struct ClsUpload::Request {
    StringBuffer boundary;
    StringBuffer paramParts;
    std::vector<StringBuffer> fileHeaders;
    std::vector<uint64_t> fileSizes;
    uint64_t contentLength = 0;
    StringBuffer header;
};

namespace {

// Quotes in names become %22 as browsers send them (the HTML form
// encoding); CR and LF are refused before, since they would end the line.
void appendQuoted(StringBuffer& out, const StringBuffer& text) {
    out.appendChar('"');
    for (const char* p = text.getString(); *p; ++p) {
        if (*p == '"')
            out.append("%22");
        else
            out.appendChar(*p);
    }
    out.appendChar('"');
}

bool hasLineBreak(const StringBuffer& s) { return s.containsChar('\r') || s.containsChar('\n'); }

bool refuseLineBreak(const StringBuffer& s, const char* what, LogBase& log) {
    if (!hasLineBreak(s)) return false;
    log.LogError("A CR or LF would end the header line; the upload is refused.");
    log.LogDataSb(what, s);
    return true;
}

void basicCredentials(const char* prefix, XString& login, XString& password, StringBuffer& out) {
    StringBuffer plain;
    plain.setSecureBuf(true);
    plain.append(login.getAnsi());
    plain.appendChar(':');
    plain.append(password.getAnsi());
    StringBuffer encoded;
    encoded.setSecureBuf(true);
    ContentCoding::encodeBase64_noCrLf(plain.getString(), plain.getSize(), encoded);
    out.append(prefix);
    out.append(encoded);
    out.append("\r\n");
    plain.secureClear();
    encoded.secureClear();
}

void makeBoundary(StringBuffer& out) {
    out.setString("---------------------------");
    for (int i = 0; i < 2; ++i) {
        const uint32_t v = LumvekRand::randomUnsignedLong();
        unsigned char le[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                               static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        for (unsigned char b : le) {
            static const char kHex[] = "0123456789ABCDEF";
            out.appendChar(kHex[b >> 4]);
            out.appendChar(kHex[b & 15]);
        }
    }
}

// The reply read off the connection, each wait limited by the idle time.
class ConnectionReplySource : public UploadReplySource {
public:
    ConnectionReplySource(Socket2* conn, unsigned waitMs, SocketParams& sp)
        : m_waitMs(waitMs), m_conn(conn), m_sp(sp) {}
    bool receiveMore(DataBuffer& into, bool& closed, LogBase& log) override {
        closed = false;
        if (!m_conn) return false;
        const unsigned before = into.getSize();
        while (into.getSize() == before) {
            const bool ok = m_conn->receiveBytes2a(into, 65536, m_waitMs, m_sp, log);
            closed = m_sp.m_connClosed;
            if (!ok || (into.getSize() == before && (closed || m_sp.hasAnyError()))) return into.getSize() > before;
        }
        return true;
    }
    unsigned m_waitMs;

private:
    Socket2* m_conn;
    SocketParams& m_sp;
};

}  // namespace

bool ClsUpload::buildRequest(Request& req, bool proxiedPlain, LogBase& log) {
    for (const auto& field : m_customHeaders)
        if (refuseLineBreak(field.first, "headerName", log) || refuseLineBreak(field.second, "headerValue", log))
            return false;
    makeBoundary(req.boundary);
    for (const auto& param : m_params) {
        if (refuseLineBreak(param.first, "name", log)) return false;
        StringBuffer& p = req.paramParts;
        p.append2("--", req.boundary.getString());
        p.append("\r\nContent-Disposition: form-data; name=");
        appendQuoted(p, param.first);
        p.append("\r\n\r\n");
        p.append(param.second);
        p.append("\r\n");
    }
    bool unreadable = false;
    for (const FilePart& file : m_files) {
        if (refuseLineBreak(file.field, "name", log) || refuseLineBreak(file.nameSent, "filename", log)) return false;
        bool ok = false;
        const int64_t size = FileSys::fileSizeUtf8_64(file.localPath.getString(), nullptr, ok);
        if (!ok || size < 0) {
            log.LogError("Failed to get local file size information");
            log.LogDataSb("path", file.localPath);
            m_unreadableFiles.appendString(file.localPath.getString());
            unreadable = true;
            continue;
        }
        StringBuffer h;
        h.append2("--", req.boundary.getString());
        h.append("\r\nContent-Disposition: form-data; name=");
        appendQuoted(h, file.field);
        h.append("; filename=");
        appendQuoted(h, file.nameSent);
        h.append("\r\n");
        if (const char* dot = std::strrchr(file.nameSent.getString(), '.')) {
            StringBuffer ext(dot + 1);
            ext.toLowerCase();
            h.append2("Content-Type: ", lvExtensionToContentType(ext.getString()));
            h.append("\r\n");
        }
        h.append("\r\n");
        req.fileHeaders.push_back(h);
        req.fileSizes.push_back(static_cast<uint64_t>(size));
        req.contentLength += h.getSize() + static_cast<uint64_t>(size) + 2;
    }
    if (unreadable) return false;
    req.contentLength += req.paramParts.getSize() + req.boundary.getSize() + 6;
    buildHeaderBlock(req, proxiedPlain, req.header);
    return true;
}

void ClsUpload::buildHeaderBlock(const Request& req, bool proxiedPlain, StringBuffer& out) {
    out.append("POST ");
    if (proxiedPlain) {
        out.append("http://");
        out.append(m_hostname.getUtf8());
        if (!m_path.getUtf8Sb().beginsWith("/")) out.appendChar('/');
    }
    out.append(m_path.getAnsi());
    out.append(" HTTP/1.1\r\nHost: ");
    out.append(m_hostname.getUtf8());
    out.append("\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n");
    out.append("Connection: keep-alive\r\n");
    const bool expect = m_expectContinue.load();
    if (expect) out.append("Expect: 100-continue\r\n");
    if (!m_login.isEmpty() && !m_password.isEmpty())
        basicCredentials("Authorization: Basic ", m_login, m_password, out);
    // Through a CONNECT tunnel the proxy's credentials went with the CONNECT.
    if (proxiedPlain && !m_proxyLogin.isEmpty() && !m_proxyPassword.isEmpty())
        basicCredentials("Proxy-Authorization: Basic ", m_proxyLogin, m_proxyPassword, out);
    for (const auto& field : m_customHeaders) {
        if (field.second.getSize() == 0) continue;
        if (expect && field.first.equalsIgnoreCase("Expect")) continue;
        out.append3(field.first.getString(), ": ", field.second.getString());
        out.append("\r\n");
    }
    out.append2("Content-Type: multipart/form-data; boundary=", req.boundary.getString());
    out.append("\r\nContent-Length: ");
    out.appendInt64(static_cast<int64_t>(req.contentLength));
    out.append("\r\n\r\n");
}

bool ClsUpload::countedWrite(_lvOutput& out, const char* data, unsigned n, SocketParams& sp, const char* failMessage,
                             LogBase& log) {
    if (!out.writeBytes(data, n, sp, log)) {
        log.LogError(failMessage);
        return false;
    }
    m_numBytesSent.fetch_add(n);
    return true;
}

bool ClsUpload::uploadOnConnection(_lvOutput& out, Socket2* conn, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "uploadOnConnection");
    setCurrentFilename("");
    m_responseBody.clear();
    m_responseHeader.clear();
    m_responseCharset.clear();
    m_unreadableFiles.removeAllObjects();
    m_responseStatus.store(0);

    Request req;
    const bool proxiedPlain = conn && !m_proxyDomain.isEmpty() && !m_ssl.load();
    if (!buildRequest(req, proxiedPlain, log)) return false;
    m_totalUploadSize.store(req.header.getSize() + req.contentLength);

    if (log.m_verboseLogging) log.LogDataSb("requestHeader", req.header);
    if (!out.writeSb(req.header, sp, log)) {
        log.LogError("Failed to write HTTP header to output");
        log.LogDataLong("headerSize", static_cast<int>(req.header.getSize()));
        return false;
    }
    m_numBytesSent.fetch_add(req.header.getSize());
    // One reader for the interim and the final answer: bytes of the final
    // one may arrive with the interim block.
    ConnectionReplySource source(conn, m_idleTimeoutMs.load(), sp);
    UploadReply reply(source);
    if (conn && (m_expectContinue.load() || (req.header.containsSubstringNoCase("Expect:") &&
                                             req.header.containsSubstringNoCase("100-continue")))) {
        log.LogInfo("Fetching the 100 Continue response...");
        const unsigned idle = source.m_waitMs;
        source.m_waitMs = idle < kContinueWaitMs ? idle : kContinueWaitMs;
        const bool ok = awaitContinue(reply, sp, log);
        source.m_waitMs = idle;
        if (!ok) return false;
    }
    if (!countedWrite(out, req.paramParts.getString(), req.paramParts.getSize(), sp, "Failed to write params to output",
                      log))
        return false;
    log.LogDataLong("numFilesToUpload", static_cast<int>(req.fileHeaders.size()));
    for (size_t i = 0; i < req.fileHeaders.size(); ++i)
        if (!sendFile(out, m_files[i], req.fileHeaders[i], req.fileSizes[i], sp, log)) return false;
    if (!countedWrite(out, "--", 2, sp, "Failed to write to output...", log) ||
        !countedWrite(out, req.boundary.getString(), req.boundary.getSize(), sp, "Failed to write to output....",
                      log) ||
        !countedWrite(out, "--\r\n", 4, sp, "Failed to write to output.....", log))
        return false;
    log.LogDataInt64("numBytesSent", static_cast<int64_t>(m_numBytesSent.load()));
    if (!conn) return true;
    log.LogInfo("Upload sent, fetching HTTP response...");
    return readResponse(reply, log);
}

bool ClsUpload::sendFile(_lvOutput& out, const FilePart& file, const StringBuffer& partHeader, uint64_t size,
                         SocketParams& sp, LogBase& log) {
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (pm) pm->progressInfo("uploadingFile", file.nameSent.getString());
    setCurrentFilename(file.nameSent.getString());
    if (!countedWrite(out, partHeader.getString(), partHeader.getSize(), sp, "Failed to write to output.", log)) {
        setCurrentFilename("");
        return false;
    }
    log.LogDataSb("sourceFile", file.localPath);
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(file.localPath.getString(), log)) {
        log.LogError("Failed to open file for upload.");
        log.LogDataSb("path", file.localPath);
        setCurrentFilename("");
        return false;
    }
    DataBuffer buffer;
    if (!buffer.ensureBuffer(kBlockSize + 32)) {
        log.LogError("Failed to allocate the file buffer.");
        setCurrentFilename("");
        return false;
    }
    char* block = reinterpret_cast<char*>(buffer.getData2());
    uint64_t remaining = size;
    bool ok = true;
    while (ok && remaining) {
        const unsigned want = remaining < kBlockSize ? static_cast<unsigned>(remaining) : kBlockSize;
        unsigned got = 0;
        bool end = false;
        if (!src.readSource(block, want, got, end, sp, 0, log)) {
            ok = false;
            break;
        }
        if (got == 0) {
            log.LogError("The file became shorter while it was sent.");
            ok = false;
            break;
        }
        remaining -= got;
        if (!countedWrite(out, block, got, sp, "Failed to send file data.", log)) {
            ok = false;
            break;
        }
        if (pm && pm->abortCheck(log)) {
            log.LogError("Aborted by application");
            ok = false;
        }
    }
    if (ok) {
        // Exactly the announced bytes went out; more in the file now means
        // the announced length no longer tells the truth.
        unsigned got = 0;
        bool end = false;
        if (src.readSource(block, 1, got, end, sp, 0, log) && got) {
            log.LogError("The file became longer while it was sent.");
            ok = false;
        }
    }
    setCurrentFilename("");
    return ok && countedWrite(out, "\r\n", 2, sp, "Failed to write to output..", log);
}

bool ClsUpload::awaitContinue(UploadReply& reply, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "fetch100Continue");
    StringBuffer header;
    LogNull quiet;
    if (!reply.readHeaderBlock(header, "No 100 Continue response.", quiet)) {
        if (sp.m_timedOut && !sp.m_connClosed) {
            // The server ignores Expect: the body follows, as RFC 9110
            // section 10.1.1 lets a client do after a while.
            log.LogInfo("No 100 Continue response in time; sending the body.");
            return true;
        }
        log.LogError("Failed to fetch 100 Continue response.");
        return false;
    }
    if (log.m_verboseLogging) log.LogDataSb("continueResponse", header);
    if (!header.beginsWithIgnoreCase("HTTP/1.1 100")) {
        log.LogError("Server responded with a failed status for the Continue response.");
        log.LogDataSb("continueResponse", header);
        m_responseHeader.setString(header);
        const char* sp1 = std::strchr(header.getString(), ' ');
        StringBuffer code;
        if (sp1) code.appendN(sp1 + 1, 3);
        m_responseStatus.store(code.intValue());
        return false;
    }
    return true;
}

bool ClsUpload::readResponse(UploadReply& reply, LogBase& log) {
    const bool ok = reply.readReply(log);
    m_responseHeader.setString(reply.m_header);
    m_responseBody.swapData(reply.m_body);
    m_responseCharset.setString(reply.m_charset);
    m_responseStatus.store(reply.m_status);
    if (!ok) return false;
    // Any 2xx answer means the server took the upload.
    if (reply.m_status < 200 || reply.m_status > 299) {
        log.LogError("Failed because response status code is not 200");
        log.LogDataLong("responseStatusCode", reply.m_status);
        return false;
    }
    return true;
}
