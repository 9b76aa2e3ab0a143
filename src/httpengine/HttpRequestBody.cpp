// Rendering a request's data as body bytes: the url-encoded and name=value
// forms of the parameters, the multipart body, the raw body and the body
// file; and the exact and approximate body sizes.
#include <cstring>
#include <memory>
#include <new>

#include "core/LogBase.h"
#include "httpengine/HttpFieldText.h"
#include "httpengine/HttpRequestData.h"
#include "httpengine/HttpRequestItem.h"
#include "mime/_lvContentType.h"
#include "net/SocketParams.h"
#include "platform/OutputDataBuffer.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"
#include "platform/lvOutput.h"
#include "text/lvUrlEncode.h"

namespace {

// The piece a body file is sent in.
constexpr unsigned kBodyFilePiece = 256 * 1024;

// The code pages whose form-data names are sent as UTF-8 unconverted.
bool namesStayUtf8(int codePage) {
    return codePage == 65001 || codePage == 20127 || codePage == 1200 || codePage == 1201 || codePage == 12000 ||
           codePage == 12001;
}

// Percent-encodes like a value; a space becomes "+", so every other
// character of a name ("&", "=", "%", "+") survives the round trip.
void appendEncodedName(const DataBuffer& name, StringBuffer& out) {
    const unsigned char* p = name.getData2();
    unsigned start = 0;
    for (unsigned i = 0; i <= name.getSize(); ++i) {
        if (i < name.getSize() && p[i] != ' ') continue;
        _lvUrlEncode::urlEncodeRfc3986(p + start, i - start, out);
        if (i < name.getSize()) out.appendChar('+');
        start = i + 1;
    }
}

// One form-data parameter of Content-Disposition: "; name=" and the quoted
// text, converted to the part charset unless that keeps UTF-8.
bool appendDispositionParam(const char* param, const char* utf8, int codePage, StringBuffer& out, LogBase& log) {
    DataBuffer bytes;
    const unsigned n = (unsigned)strlen(utf8);
    if (namesStayUtf8(codePage) ||
        !HttpFieldText::utf8ToCodePage((const unsigned char*)utf8, n, codePage, bytes, log)) {
        bytes.clear();
        bytes.append(utf8, n);
    }
    out.append("; ");
    out.append(param);
    out.appendChar('=');
    if (HttpFieldText::appendQuoted((const char*)bytes.getData2(), bytes.getSize(), out)) return true;
    log.LogError("A form-data name or file name holds CR, LF or NUL.");
    return false;
}

}  // namespace

bool HttpRequestData::renderParams(StringBuffer& out, const char* charset, bool encode, LogBase& log) {
    m_encodedParams.clear();
    const int codePage = (!charset || !strcasecmp(charset, "utf-8")) ? 65001 : HttpFieldText::codePageOrUtf8(charset);
    StringBuffer text;
    bool first = true;
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = getHttpRequestItem(i);
        if (!it || it->m_name.isEmpty()) continue;
        const StringBuffer& nameUtf8 = it->m_name.getUtf8Sb();
        DataBuffer name, value;
        if (!HttpFieldText::utf8ToCodePage((const unsigned char*)nameUtf8.getString(), nameUtf8.getSize(), codePage,
                                           name, log) ||
            !HttpFieldText::utf8ToCodePage(it->m_data.getData2(), it->m_data.getSize(), codePage, value, log)) {
            log.LogError("Character encoding conversion failed.");
            log.LogDataX("paramName", it->m_name);
            return false;
        }
        if (!first) text.appendChar('&');
        first = false;
        if (!encode) {
            text.append(name);
            text.appendChar('=');
            text.append(value);
            continue;
        }
        appendEncodedName(name, text);
        StringBuffer encodedValue;
        _lvUrlEncode::urlEncodeRfc3986(value.getData2(), value.getSize(), encodedValue);
        if (encodedValue.getSize() || !it->m_nameOnly) text.appendChar('=');
        text.append(encodedValue);
    }
    m_encodedParams.setString(text);
    return out.append(text);
}

bool HttpRequestData::getEncodedData2(StringBuffer& out, const char* charset, LogBase& log) {
    return renderParams(out, charset, true, log);
}

bool HttpRequestData::getNameValueData(StringBuffer& out, const char* charset, LogBase& log) {
    return renderParams(out, charset, false, log);
}

bool HttpRequestData::addContentTypeHeader(HttpRequestItem& item, StringBuffer& out, LogBase& log) {
    StringBuffer type;
    if (item.m_contentType.getSize()) {
        type.append(item.m_contentType);
    } else {
        if (item.m_filename.isEmpty()) return true;
        const char* dot = item.m_filename.getUtf8Sb().findLastChar('.');
        type.append(dot ? lvExtensionToContentType(dot + 1) : "application/octet-stream");
    }
    if (!HttpFieldText::isSafeFieldText(type.getString())) {
        log.LogError("A part content type holds CR or LF.");
        return false;
    }
    out.append("Content-Type: ");
    out.append(type);
    return out.append("\r\n");
}

bool HttpRequestData::genMultipartFormData(const char* charset, const char* boundary, _lvOutput* out, SocketParams& sp,
                                           unsigned, LogBase& log) {
    LogContextExitor ctx(log, "genMultipartFormData");
    m_computedBodySize = 0;
    if (m_items.getSize() == 0) {
        m_computedBodySize = m_altBody.getSize();
        return true;
    }
    if (charset) m_mpCharset.setString(charset);
    if (boundary) m_mpBoundary.setString(boundary);
    if (m_mpBoundary.getSize() == 0 || !HttpFieldText::isSafeFieldText(m_mpBoundary.getString())) {
        log.LogError("The multipart boundary is empty or holds CR or LF.");
        return false;
    }
    StringBuffer cs(m_mpCharset.getString());
    cs.trim2();
    cs.toLowerCase();
    return writeMultipart(cs, out, sp, log);
}

bool HttpRequestData::writeMultipart(const StringBuffer& charsetText, _lvOutput* out, SocketParams& sp, LogBase& log) {
    ProgressMonitor* pm = out ? sp.m_progressMonitor : nullptr;
    const int codePage = charsetText.getSize() ? HttpFieldText::codePageOrUtf8(charsetText.getString()) : 65001;
    // One shipping carrier's API reads these two names only in this case.
    bool upsQuirk = false;
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = getHttpRequestItem(i);
        upsQuirk = upsQuirk || (it && it->m_contentType.equals("application/x-ups-binary"));
    }
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = getHttpRequestItem(i);
        if (!it) continue;
        LogContextExitor ictx(log, "httpRequestItem");
        const bool streamed = it->streamingDataFromFilesystem();
        StringBuffer hdr;
        hdr.append3("--", m_mpBoundary.getString(), "\r\n");
        StringBuffer transferEncoding;
        if (it->m_subHeader.getMimeFieldUtf8("Content-Transfer-Encoding", transferEncoding) &&
            (it->m_isParam || streamed)) {
            log.LogInfo(it->m_isParam ? "Removing Content-Transfer-Encoding for param."
                                      : "Removing Content-Transfer-Encoding for HTTP request item streamed directly "
                                        "from a file.");
            it->m_subHeader.removeMimeField("Content-Transfer-Encoding", true);
        }
        if (!it->m_subHeader.hasField("Content-Disposition")) {
            hdr.append("Content-Disposition: form-data");
            if (!it->m_name.isEmpty()) {
                log.LogDataX("name", it->m_name);
                if (!appendDispositionParam("name", it->m_name.getUtf8(), codePage, hdr, log)) return false;
            }
            if (!it->m_filename.isEmpty()) {
                log.LogDataX("filename", it->m_filename);
                if (pm) pm->progressInfo("UploadFilename", it->m_filename.getUtf8());
                StringBuffer bare(it->m_filename.getUtf8());
                bare.stripDirectory();
                if (!appendDispositionParam("filename", bare.getString(), codePage, hdr, log)) return false;
            }
            hdr.append("\r\n");
        }
        const unsigned beforeType = hdr.getSize();
        if (!addContentTypeHeader(*it, hdr, log)) return false;
        const bool wroteType = hdr.getSize() != beforeType;
        if (it->m_subHeader.getNumFields())
            it->m_subHeader.getMimeHeaderHttp2(hdr, 65001, wroteType, true, false, false, false, false, log);
        StringBuffer text;
        if (it->m_isParam && !it->getHttpItemTextBody(charsetText, text, log)) return false;
        int64_t partLength = -1;
        if (it->m_subHeader.hasField("Content-Length")) {
            bool ok = true;
            partLength = it->m_isParam ? text.getSize() : it->getExactDataSize64(transferEncoding, log, ok);
            if (!ok) return false;
            hdr.append("Content-Length: ");
            hdr.appendInt64(partLength);
            hdr.append("\r\n");
        }
        hdr.append("\r\n");
        if (upsQuirk) {
            hdr.replaceFirstOccurance("Content-Length", "Content-length", false);
            hdr.replaceFirstOccurance("Content-Type", "Content-type", false);
        }
        m_computedBodySize += hdr.getSize();
        if (out) {
            if (pm) pm->progressInfo("SubPartHeader", hdr.getString());
            if (!out->writeSb(hdr, sp, log)) {
                log.LogError("Failed to send HTTP sub-header to output.");
                return false;
            }
        }
        if (it->m_isParam) {
            if (log.m_verboseLogging) log.LogInfo("this item is a utf-8 text param");
            m_computedBodySize += text.getSize() + 2;
            if (out && (!out->writeSb(text, sp, log) || !out->writeBytes("\r\n", 2, sp, log))) {
                log.LogError("Failed to send HTTP item text body to output.");
                return false;
            }
            continue;
        }
        bool ok = true;
        if (partLength < 0) partLength = it->getExactDataSize64(transferEncoding, log, ok);
        if (!ok) return false;
        if (!out) {
            // The send that follows must write exactly this many file bytes.
            if (streamed) it->m_countedSize = partLength;
            m_computedBodySize += partLength + 2;
            continue;
        }
        if (log.m_verboseLogging) log.LogInfo("Sending unmodified binary file contents to the server.");
        long long sent = 0;
        if (!it->sendDataToOutput(transferEncoding, *out, log, sp, sent)) return false;
        if (!out->writeBytes("\r\n", 2, sp, log)) return false;
        if (log.m_verboseLogging) log.LogDataInt64("numFileBytesSent", sent);
        m_computedBodySize += (streamed ? sent : partLength) + 2;
    }
    StringBuffer last;
    last.append3("--", m_mpBoundary.getString(), "--\r\n");
    m_computedBodySize += last.getSize();
    if (log.m_verboseLogging) log.LogDataInt64("calculatedContentLength", m_computedBodySize);
    if (out && !out->writeSb(last, sp, log)) {
        log.LogError("Failed to send final boundary string to output.");
        return false;
    }
    return true;
}

bool HttpRequestData::writeBodyFile(_lvOutput& out, SocketParams& sp, LogBase& log) {
    int64_t offset = 0, length = 0;
    if (!getBodyFileRange(offset, length, log)) return false;
    _lvFileDataSource src;
    if (!src.openDataSourceFileUtf8(m_bodyFilePath.getUtf8(), log)) return false;
    if (offset && !src.setFilePointer64(offset, &log)) return false;
    // Large pieces: a body file is often big, and each piece costs a read
    // and a send or more.
    const unsigned piece = length < kBodyFilePiece ? (unsigned)(length > 0 ? length : 1) : kBodyFilePiece;
    std::unique_ptr<char[]> buf(new (std::nothrow) char[piece]);
    if (!buf) return false;
    return src.copyNToOutput2(out, length, buf.get(), piece, sp, 0, log);
}

bool HttpRequestData::genRequestBody(int kind, DataBuffer& out, SocketParams& sp, unsigned unused, LogBase& log) {
    LogContextExitor ctx(log, "genRequestBody");
    if (log.m_verboseLogging) log.LogDataLong("rqdType", kind);
    OutputDataBuffer sink(&out);
    return genRequestBodyOut(kind, sink, sp, unused, log);
}

bool HttpRequestData::genRequestBodyOut(int kind, _lvOutput& out, SocketParams& sp, unsigned unused, LogBase& log) {
    LogContextExitor ctx(log, "genRequestBodygenRequestBodyOut");
    switch (kind) {
        case 1:
        case 5:
            // Counted first, so that streamed files are held to one size.
            return genMultipartFormData(nullptr, nullptr, nullptr, sp, unused, log) &&
                   genMultipartFormData(nullptr, nullptr, &out, sp, unused, log);
        case 2: return out.writeSb(m_encodedParams, sp, log);
        case 3: return writeBodyFile(out, sp, log);
        case 4: return out.writeDb(m_altBody, sp, log);
        default: return true;
    }
}

int64_t HttpRequestData::computeApproxMultipartFormDataSize(LogBase& log) {
    if (m_items.getSize() == 0) return m_altBody.getSize();
    int64_t total = 0;
    for (int i = 0; i < m_items.getSize(); ++i) {
        HttpRequestItem* it = getHttpRequestItem(i);
        if (!it) continue;
        StringBuffer hdr;
        hdr.append3("--", m_mpBoundary.getString(), "\r\nContent-Disposition: form-data");
        if (!it->m_name.isEmpty()) appendDispositionParam("name", it->m_name.getUtf8(), 65001, hdr, log);
        if (!it->m_filename.isEmpty()) {
            StringBuffer bare(it->m_filename.getUtf8());
            bare.stripDirectory();
            appendDispositionParam("filename", bare.getString(), 65001, hdr, log);
        }
        hdr.append("\r\n");
        addContentTypeHeader(*it, hdr, log);
        hdr.append("\r\n");
        bool ok = true;
        total += hdr.getSize() + it->getApproxDataSize64(&log, ok) + 2;
    }
    return total + m_mpBoundary.getSize() + 6;
}

int64_t HttpRequestData::computeApproxRequestDataSize(int kind, LogBase& log) {
    LogContextExitor ctx(log, "computeApproxRequestDataSize");
    const bool verbose = log.m_verboseLogging;
    auto fileSize = [&]() -> int64_t {
        if (verbose) {
            log.LogInfo("Request body streamed from a file...");
            log.LogDataInt64("fileOffset", m_bodyFileOffset);
            if (m_bodyFileLength) log.LogDataInt64("fileChunkSize", m_bodyFileLength);
        }
        int64_t offset = 0, length = 0;
        return getBodyFileRange(offset, length, log) ? length : 0;
    };
    switch (kind) {
        case 1:
            if (verbose) log.LogInfo("Request is multipart/form..");
            return computeApproxMultipartFormDataSize(log);
        case 5:
            if (verbose) log.LogInfo("Request is multipart/*..");
            return computeApproxMultipartFormDataSize(log);
        case 2:
            if (verbose) log.LogInfo("Request data contains encoded items..");
            return m_encodedParams.getSize();
        case 3: return fileSize();
        case 4:
            if (verbose) {
                log.LogInfo("Request body is in a memory buffer..");
                log.LogDataUint32("bodySize", m_altBody.getSize());
            }
            return m_altBody.getSize();
        default: break;
    }
    if (m_items.getSize()) {
        if (verbose) log.LogInfo("Request is multipart/form...");
        return computeApproxMultipartFormDataSize(log);
    }
    if (m_encodedParams.getSize()) {
        if (verbose) log.LogInfo("Request data contains encoded items...");
        return m_encodedParams.getSize();
    }
    if (m_altBody.getSize()) {
        if (verbose) log.LogInfo("Request body is in a memory buffer...");
        return m_altBody.getSize();
    }
    if (!m_bodyFilePath.isEmpty()) return fileSize();
    if (kind != 0) {
        log.LogError("Undefined request type.");
        if (verbose) log.LogDataLong("requestType", kind);
    }
    return 0;
}
