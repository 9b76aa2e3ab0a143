#include "http/ClsHttpRequest.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "http/_clsHttp.h"
#include "httpengine/CookieJar.h"
#include "httpengine/CookieMgr.h"
#include "httpengine/HttpFieldText.h"
#include "httpengine/HttpRequestItem.h"
#include "mime/MimeHeader.h"
#include "platform/FileSys.h"
#include "text/ContentCoding.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "xml/ClsXml.h"

namespace {

// A decimal 64-bit number, optionally signed, with blanks around it.
bool parseInt64(const char* text, int64_t& out) {
    StringBuffer t(text);
    t.trim2();
    const char* p = t.getString();
    if (!*p) return false;
    char* end = nullptr;
    const long long v = strtoll(p, &end, 10);
    if (*end) return false;
    out = v;
    return true;
}

}  // namespace

ClsHttpRequest::ClsHttpRequest() { setClassNumber(kClassNumber); }

ClsHttpRequest::~ClsHttpRequest() {}

ClsHttpRequest* ClsHttpRequest::createNewCls() { return new (std::nothrow) ClsHttpRequest(); }

// ---- Start line and content type ----

void ClsHttpRequest::get_HttpVerb(XString& out) {
    CritSecExitor cs(this);
    StringBuffer verb;
    m_request.getRequestVerb(verb);
    out.setFromUtf8(verb.getString());
}

void ClsHttpRequest::put_HttpVerb(XString& verb) {
    CritSecExitor cs(this);
    if (!m_request.setRequestVerb(verb.getUtf8())) {
        LogContextExitor ctx(*this, "put_HttpVerb");
        m_log.LogError("A verb must be a token: the verb stays.");
    }
}

void ClsHttpRequest::get_Path(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_request.m_path.getString());
}

void ClsHttpRequest::put_Path(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Path");
    m_log.LogDataX("path", path);
    if (!m_request.setPathUtf8(path.getUtf8())) m_log.LogError("A path with CR, LF or NUL is refused.");
}

bool ClsHttpRequest::put_PathUtf8(const char* path) {
    CritSecExitor cs(this);
    return m_request.setPathUtf8(path);
}

void ClsHttpRequest::get_HttpVersion(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_request.m_httpVersion.getString());
}

void ClsHttpRequest::put_HttpVersion(XString& version) {
    CritSecExitor cs(this);
    if (!HttpFieldText::isSafeFieldText(version.getUtf8())) {
        LogContextExitor ctx(*this, "put_HttpVersion");
        m_log.LogError("A version with CR, LF or NUL is refused.");
        return;
    }
    m_request.setHttpVersion(version.getUtf8());
}

void ClsHttpRequest::get_ContentType(XString& out) {
    CritSecExitor cs(this);
    StringBuffer type(m_request.m_contentType);
    type.chopAtFirstChar(';');
    type.trim2();
    out.setFromUtf8(type.getString());
}

void ClsHttpRequest::put_ContentType(XString& contentType) {
    CritSecExitor cs(this);
    StringBuffer type(contentType.getUtf8());
    type.trim2();
    if (!HttpFieldText::isSafeFieldText(type.getString())) {
        LogContextExitor ctx(*this, "put_ContentType");
        m_log.LogError("A content type with CR, LF or NUL is refused.");
        return;
    }
    m_request.m_contentType.setString(type);
    m_request.m_alwaysSendContentType = type.getSize() != 0;
}

void ClsHttpRequest::get_Charset(XString& out) {
    CritSecExitor cs(this);
    m_request.get_Charset(out);
}

void ClsHttpRequest::put_Charset(XString& charset) {
    CritSecExitor cs(this);
    m_request.put_Charset(charset.getUtf8());
}

bool ClsHttpRequest::get_SendCharset() {
    CritSecExitor cs(this);
    return m_request.get_SendCharset();
}

void ClsHttpRequest::put_SendCharset(bool send) {
    CritSecExitor cs(this);
    m_request.put_SendCharset(send);
}

void ClsHttpRequest::get_Boundary(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_request.m_boundary.getString());
}

void ClsHttpRequest::put_Boundary(XString& boundary) {
    CritSecExitor cs(this);
    if (!HttpFieldText::isSafeFieldText(boundary.getUtf8())) {
        LogContextExitor ctx(*this, "put_Boundary");
        m_log.LogError("A boundary with CR, LF or NUL is refused.");
        return;
    }
    m_request.m_boundary.setString(boundary.getUtf8());
}

void ClsHttpRequest::setVerbAndType(const char* verb, const char* contentType) {
    CritSecExitor cs(this);
    m_request.setRequestVerb(verb);
    if (contentType) m_request.m_contentType.setString(contentType);
}

void ClsHttpRequest::removeBodyLengthFields() {
    m_request.removeHeaderField("Content-Type");
    m_request.removeHeaderField("Content-Length");
}

void ClsHttpRequest::UseGet() {
    CritSecExitor cs(this);
    setVerbAndType("GET", nullptr);
    removeBodyLengthFields();
}

void ClsHttpRequest::UseHead() {
    CritSecExitor cs(this);
    setVerbAndType("HEAD", nullptr);
    removeBodyLengthFields();
}

void ClsHttpRequest::UseDelete() {
    CritSecExitor cs(this);
    setVerbAndType("DELETE", nullptr);
    removeBodyLengthFields();
}

void ClsHttpRequest::UsePost() { setVerbAndType("POST", "application/x-www-form-urlencoded"); }
void ClsHttpRequest::UsePostMultipartForm() { setVerbAndType("POST", "multipart/form-data"); }
void ClsHttpRequest::UseUpload() { setVerbAndType("POST", "multipart/form-data"); }
void ClsHttpRequest::UsePut() { setVerbAndType("PUT", nullptr); }
void ClsHttpRequest::UseUploadPut() { setVerbAndType("PUT", "multipart/form-data"); }

void ClsHttpRequest::UseXmlHttp(XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseXmlHttp");
    setVerbAndType("POST", "text/xml");
    m_request.setAltBody(xml.getUtf8());
}

void ClsHttpRequest::SetFromUrl(XString& url) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFromUrl");
    m_urlLastSet.copyFromX(url);
    _clsHttp::logUrl(m_log, "url", url.getUtf8());
    const bool keepQuery =
        m_request.m_contentType.equals("application/x-www-form-urlencoded") && m_request.get_NumParams() > 0;
    m_request.setFromFullUrlUtf8(url.getUtf8(), keepQuery, true, m_log);
}

bool ClsHttpRequest::setFromUrlUtf8(const char* url, bool keepQueryInPath, bool clearParams, LogBase& log) {
    CritSecExitor cs(this);
    m_urlLastSet.setFromUtf8(url);
    return m_request.setFromFullUrlUtf8(url, keepQueryInPath, clearParams, log);
}

void ClsHttpRequest::get_UrlLastSet(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_urlLastSet);
}

// ---- Header fields ----

bool ClsHttpRequest::setHeaderField(const char* name, const char* value, LogBase& log) {
    if (!m_request.setHeaderFieldUtf8(name, value, true)) {
        log.LogError("A header field name must be a token, and no name or value may hold CR, LF or NUL.");
        return false;
    }
    StringBuffer n(name);
    n.trim2();
    if (n.equalsIgnoreCase("Content-Type")) m_request.m_alwaysSendContentType = value && *value;
    return true;
}

void ClsHttpRequest::AddHeader(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddHeader");
    m_log.LogDataX("name", name);
    m_log.LogDataX("value", value);
    setHeaderField(name.getUtf8(), value.getUtf8(), m_log);
}

bool ClsHttpRequest::setHeaderFieldUtf8(const char* name, const char* value) {
    CritSecExitor cs(this);
    LogNull quiet;
    return setHeaderField(name, value, quiet);
}

bool ClsHttpRequest::hasHeaderField(const char* name) {
    CritSecExitor cs(this);
    return m_request.hasHeaderField(name);
}

bool ClsHttpRequest::RemoveHeader(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveHeader");
    m_log.LogDataX("name", name);
    StringBuffer n(name.getUtf8());
    n.trim2();
    m_request.removeHeaderField(n.getString());
    return true;
}

bool ClsHttpRequest::GetHeaderField(XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderField");
    StringBuffer value;
    m_request.getHeaderFieldUtf8(name.getUtf8(), value);
    out.setFromUtf8(value.getString());
    return value.getSize() != 0;
}

bool ClsHttpRequest::GetHeaderName(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    return m_request.getHeaderName(index, out);
}

bool ClsHttpRequest::GetHeaderValue(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    return m_request.getHeaderValue(index, out);
}

int ClsHttpRequest::get_NumHeaderFields() {
    CritSecExitor cs(this);
    return m_request.get_NumHeaderFields();
}

void ClsHttpRequest::get_EntireHeader(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "get_EntireHeader");
    out.clear();
    m_request.genHeaderX(false, out, m_log);
}

void ClsHttpRequest::put_EntireHeader(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "put_EntireHeader");
    // The block is parsed apart first, so that a refused field leaves the
    // fields as they were.
    MimeHeader parsed;
    StringBuffer& t = text.getUtf8Sb();
    StringBuffer noClue;
    parsed.loadMimeHeaderText(t.getString(), t.getSize(), nullptr, 65001, noClue, m_log);
    for (int i = 0; i < parsed.getNumFields(); ++i) {
        StringBuffer name, value;
        parsed.getFieldNameUtf8(i, name);
        parsed.getFieldValueUtf8(i, value);
        if (!HttpFieldText::isSafeFieldName(name.getString()) || !HttpFieldText::isSafeFieldText(value.getString())) {
            m_log.LogError("A header field name must be a token, and no value may hold CR, LF or NUL.");
            m_log.LogDataSb("name", name);
            return;
        }
    }
    m_request.setHeaderX(text, m_log);
}

// ---- Parameters and uploads ----

void ClsHttpRequest::AddParam(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddParam");
    m_log.LogDataX("name", name);
    m_log.LogDataX("value", value);
    StringBuffer qp;
    ContentCoding().encodeQuotedPrintable(value.getUtf8(), value.getUtf8Sb().getSize(), qp);
    m_log.LogDataSb("valueQP", qp);
    m_request.addRequestDataUtf8(name.getUtf8(), value.getUtf8());
}

void ClsHttpRequest::addParam(const char* name, const char* value) {
    CritSecExitor cs(this);
    if (name) m_request.addRequestDataUtf8(name, value ? value : "");
}

void ClsHttpRequest::AddParamInt(const char* name, int value) {
    StringBuffer text;
    text.append(value);
    addParam(name, text.getString());
}

void ClsHttpRequest::RemoveParam(XString& name) {
    CritSecExitor cs(this);
    m_request.m_reqData.removeRequestParamUtf8(name.getUtf8());
}

void ClsHttpRequest::RemoveAllParams() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveAllParams");
    m_request.removeAllParams();
}

bool ClsHttpRequest::GetParam(XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetParam");
    out.clear();
    return m_request.getParam(name, out, m_log);
}

bool ClsHttpRequest::GetParamName(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    return m_request.getParamName(index, out);
}

bool ClsHttpRequest::GetParamValue(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetParamValue");
    out.clear();
    return m_request.getParamValue(index, out, m_log);
}

int ClsHttpRequest::get_NumParams() {
    CritSecExitor cs(this);
    return m_request.get_NumParams();
}

bool ClsHttpRequest::GetUrlEncodedParams(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetUrlEncodedParams");
    out.clear();
    StringBuffer encoded;
    m_request.getUrlEncodedParams(encoded, m_log);
    out.setFromUtf8(encoded.getString());
    return true;
}

bool ClsHttpRequest::AddFileForUpload(XString& name, XString& localPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddFileForUpload");
    const bool ok = m_request.addUploadFile(name.getUtf8(), localPath.getUtf8(), nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::AddFileForUpload2(XString& name, XString& localPath, XString& contentType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddFileForUpload2");
    const bool ok = m_request.addUploadFile(name.getUtf8(), localPath.getUtf8(), contentType.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::AddStringForUpload(XString& name, XString& filename, XString& text, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddStringForUpload");
    const bool ok = m_request.addUploadString(name.getUtf8(), filename.getUtf8(), text.getUtf8(), charset.getUtf8(),
                                              nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::AddStringForUpload2(XString& name, XString& filename, XString& text, XString& charset,
                                         XString& contentType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddStringForUpload2");
    const bool ok = m_request.addUploadString(name.getUtf8(), filename.getUtf8(), text.getUtf8(), charset.getUtf8(),
                                              contentType.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::AddBytesForUpload(XString& name, XString& filename, DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddBytesForUpload");
    const bool ok = m_request.addUploadBytes(name.getUtf8(), filename.getUtf8(), bytes, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::AddBytesForUpload2(XString& name, XString& filename, DataBuffer& bytes, XString& contentType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddBytesForUpload2");
    const bool ok = m_request.addUploadBytes(name.getUtf8(), filename.getUtf8(), bytes, contentType.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::AddBdForUpload(XString& name, XString& filename, ClsBinData& data, XString& contentType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddBdForUpload");
    const char* type = contentType.isEmpty() ? nullptr : contentType.getUtf8();
    const bool ok = m_request.addUploadBytes(name.getUtf8(), filename.getUtf8(), data.m_data, type, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::AddSubHeader(int index, XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddSubHeader");
    m_log.LogDataLong("index", index);
    m_log.LogDataX("name", name);
    m_log.LogDataX("value", value);
    const bool ok = m_request.m_reqData.setSubHeaderFieldUtf8(index, name.getUtf8(), value.getUtf8(), true, m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Bodies ----

bool ClsHttpRequest::LoadBodyFromString(XString& text, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBodyFromString");
    const bool ok = m_request.loadBodyFromString(text, charset, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::LoadBodyFromSb(ClsStringBuilder& sb, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBodyFromSb");
    XString text;
    {
        CritSecExitor other(&sb);
        text.copyFromX(sb.m_str);
    }
    const bool ok = m_request.loadBodyFromString(text, charset, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::LoadBodyFromBytes(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBodyFromBytes");
    m_request.setAltBody(bytes);
    return true;
}

bool ClsHttpRequest::LoadBodyFromBd(ClsBinData& data) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBodyFromBd");
    CritSecExitor other(&data);
    m_request.setAltBody(data.m_data);
    return true;
}

bool ClsHttpRequest::LoadBodyFromFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadBodyFromFile");
    DataBuffer bytes;
    const bool ok = DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &m_log);
    if (ok) m_request.setAltBody(bytes);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::StreamBodyFromFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "StreamBodyFromFile");
    m_log.LogDataX("path", path);
    m_request.m_reqData.m_bodyFilePath.copyFromX(path);
    m_request.m_reqData.m_bodyFileOffset = 0;
    m_request.m_reqData.m_bodyFileLength = 0;
    return true;
}

bool ClsHttpRequest::StreamChunkFromFile(XString& path, XString& offset, XString& numBytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "StreamChunkFromFile");
    m_log.LogDataX("path", path);
    m_log.LogDataX("offset", offset);
    m_log.LogDataX("numBytes", numBytes);
    int64_t start = 0, count = 0;
    if (!parseInt64(offset.getUtf8(), start) || !parseInt64(numBytes.getUtf8(), count) || start < 0 || count < 0) {
        m_log.LogError("The offset and byte count must be non-negative decimal numbers.");
        logSuccessFailure(false);
        return false;
    }
    // A refused count leaves the previous body in place, so that a request
    // sent after the failure is the one the caller last set up.
    if (count > int64_t(UINT32_MAX)) {
        m_log.LogError("Max number of bytes is 4GB.");
        logSuccessFailure(false);
        return false;
    }
    m_request.m_reqData.m_bodyFilePath.copyFromX(path);
    m_request.m_reqData.m_bodyFileOffset = start;
    m_request.m_reqData.m_bodyFileLength = count;
    logSuccessFailure(true);
    return true;
}

// ---- For the HTTP component ----

void ClsHttpRequest::AddFirefoxFields() {
    CritSecExitor cs(this);
    static const char* const kFields[][2] = {
        {"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:68.0) Gecko/20100101 Firefox/68.0"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "en-US,en;q=0.5"},
        {"Accept-Encoding", "gzip"},
        {"Connection", "keep-alive"},
        {"Upgrade-Insecure-Requests", "1"},
    };
    for (const auto& f : kFields) m_request.setHeaderFieldUtf8(f[0], f[1], true);
}

bool ClsHttpRequest::ToXml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToXml");
    out.clear();
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    StringBuffer text;
    const bool ok = xml->put_TagUtf8("httpRequest") && m_request.toXml(*xml, m_log, false) &&
                    xml->getXml(false, text, m_log) && out.setFromUtf8(text.getString());
    xml->deleteSelf();
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpRequest::FromXml(XString& xmlText) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FromXml");
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    const bool ok = xml->loadXml(xmlText.getUtf8Sb(), true, m_log) && m_request.fromXml(*xml, m_log);
    xml->deleteSelf();
    logSuccessFailure(ok);
    return ok;
}

void ClsHttpRequest::logRequest(LogBase& log) {
    CritSecExitor cs(this);
    m_request.logRequest(log);
}

bool ClsHttpRequest::AddCookies(XString& cookieDir, XString& domain, XString& path, bool secureChannel) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCookies");
    StringBuffer host(domain.getUtf8());
    host.trim2();
    host.toLowerCase();
    if (cookieDir.isEmpty() || host.getSize() == 0) return false;
    CookieMgr store;
    std::unique_ptr<_lvCookieJar> jar(store.LoadCookieJar(cookieDir.getUtf8(), nullptr, host, path.getUtf8(), m_log));
    if (!jar) return false;
    StringBuffer value;
    jar->GetCookieHeaderValue(host, secureChannel, path.getUtf8(), value, m_log);
    if (value.getSize()) m_request.setHeaderFieldUtf8("Cookie", value.getString(), false);
    return true;
}
