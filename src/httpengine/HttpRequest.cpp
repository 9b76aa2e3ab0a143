#include "httpengine/HttpRequest.h"

#include <cstring>
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "frame/ClsBase.h"
#include "httpengine/HttpFieldText.h"
#include "httpengine/HttpRequestItem.h"
#include "net/LumvekUrl.h"
#include "text/CharsetNaming.h"
#include "text/lvCharset.h"
#include "text/lvUrlEncode.h"

namespace {

// The name as the parameter setters clean it: trimmed, and every space,
// CR, LF and TAB taken out.
void cleanParamName(const char* name, StringBuffer& out) {
    out.append(name);
    out.trim2();
    for (char c : {' ', '\r', '\n', '\t'}) out.removeCharOccurances(c);
}

void trimmedName(const char* name, StringBuffer& out) {
    out.append(name);
    out.trim2();
}

}  // namespace

_lvHttpRequest::_lvHttpRequest() : m_verb("GET"), m_httpVersion("1.1"), m_path("/") {
    CharsetNaming::GetAnsiCharset(m_charset);
    HttpFieldText::setHttpMode(m_mimeHeader);
}

_lvHttpRequest::~_lvHttpRequest() {}

bool _lvHttpRequest::setRequestVerb(const char* verb) {
    StringBuffer v(verb);
    v.trim2();
    if (v.getSize() && !HttpFieldText::isSafeFieldName(v.getString())) return false;
    m_verb.setString(v.getSize() ? v.getString() : "GET");
    return true;
}

void _lvHttpRequest::getRequestVerb(StringBuffer& out) const {
    StringBuffer v(m_verb.getString());
    v.trim2();
    out.append(v.getSize() ? v.getString() : "GET");
}

bool _lvHttpRequest::isHeadRequest() const {
    StringBuffer v;
    getRequestVerb(v);
    return v.equalsIgnoreCase("HEAD");
}

void _lvHttpRequest::setHttpVersion(const char* version) { m_httpVersion.setString(version); }

bool _lvHttpRequest::setPathUtf8(const char* path) {
    if (!HttpFieldText::isSafeFieldText(path)) return false;
    StringBuffer p(path);
    p.trim2();
    if (p.getSize() == 0) {
        m_path.setString("/");
        return true;
    }
    if (p.charAt(0) == '\\') p.replaceCharUtf8('\\', '/');
    if (p.charAt(0) != '/') p.prepend("/");
    m_path.setString(p);
    return true;
}

void _lvHttpRequest::setAltBody(const char* text) {
    m_reqData.m_altBody.clear();
    if (text) m_reqData.m_altBody.appendStr(text);
}

void _lvHttpRequest::setAltBody(const DataBuffer& bytes) {
    m_reqData.m_altBody.clear();
    m_reqData.m_altBody.append(bytes);
}

bool _lvHttpRequest::setHeaderFieldUtf8(const char* name, const char* value, bool allowEmpty) {
    if (!name) return false;
    StringBuffer n;
    trimmedName(name, n);
    if (!HttpFieldText::isSafeFieldName(n.getString()) || !HttpFieldText::isSafeFieldText(value)) return false;
    if (!value) value = "";
    if (n.equalsIgnoreCase("Host")) return m_host.setString(value);
    if (n.equalsIgnoreCase("Content-Type")) return m_contentType.setString(value);
    if (n.equalsIgnoreCase("Content-Length")) return true;
    LogNull log;
    m_mimeHeader.replaceMimeFieldUtf8_a(n.getString(), value, false, allowEmpty, log);
    return true;
}

void _lvHttpRequest::getHeaderFieldUtf8(const char* name, StringBuffer& out) const {
    if (!name) return;
    StringBuffer n;
    trimmedName(name, n);
    if (n.equalsIgnoreCase("Host")) {
        out.setString(m_host);
    } else if (n.equalsIgnoreCase("Content-Type")) {
        out.setString(m_contentType);
    } else {
        m_mimeHeader.getMimeFieldUtf8(n.getString(), out);
    }
}

bool _lvHttpRequest::hasHeaderField(const char* name) const {
    if (!name) return false;
    StringBuffer n;
    trimmedName(name, n);
    if (n.equalsIgnoreCase("Host")) return m_host.getSize() != 0;
    if (n.equalsIgnoreCase("Content-Type")) return m_contentType.getSize() != 0;
    return m_mimeHeader.hasField(n.getString());
}

void _lvHttpRequest::removeHeaderField(const char* name) {
    if (name) m_mimeHeader.removeMimeField(name, true);
}

bool _lvHttpRequest::getHeaderName(int index, XString& out) const {
    StringBuffer sb;
    if (!m_mimeHeader.getFieldNameUtf8(index, sb)) return false;
    return out.setFromUtf8(sb.getString());
}

bool _lvHttpRequest::getHeaderValue(int index, XString& out) const {
    StringBuffer sb;
    if (!m_mimeHeader.getFieldValueUtf8(index, sb)) return false;
    return out.setFromUtf8(sb.getString());
}

void _lvHttpRequest::setHeaderX(XString& text, LogBase& log) {
    StringBuffer& t = text.getUtf8Sb();
    StringBuffer noClue;
    m_mimeHeader.loadMimeHeaderText(t.getString(), t.getSize(), nullptr, 65001, noClue, log);
}

void _lvHttpRequest::addRequestDataUtf8(const char* name, const char* value) {
    StringBuffer n, v(value);
    cleanParamName(name, n);
    m_reqData.addRequestParamUtf8(n, v, true, false);
}

void _lvHttpRequest::removeRequestDataUtf8(const char* name) {
    StringBuffer n;
    cleanParamName(name, n);
    m_reqData.removeRequestParamUtf8(n.getString());
}

bool _lvHttpRequest::getParamUtf8(const char* name, XString& out, LogBase& log) const {
    StringBuffer value;
    if (!m_reqData.getParamByNameUtf8(name, value, log)) return false;
    return out.setFromUtf8(value.getString());
}

bool _lvHttpRequest::getParam(XString& name, XString& out, LogBase& log) const {
    return getParamUtf8(name.getUtf8(), out, log);
}

bool _lvHttpRequest::getParamName(int index, XString& out) const {
    StringBuffer sb;
    const bool ok = m_reqData.getParamNameUtf8(index, sb);
    out.setFromUtf8(sb.getString());
    return ok;
}

bool _lvHttpRequest::getParamValue(int index, XString& out, LogBase& log) const {
    StringBuffer sb;
    if (!m_reqData.getParamValueUtf8(index, sb, log)) return false;
    return out.setFromUtf8(sb.getString());
}

bool _lvHttpRequest::getUrlEncodedParams(StringBuffer& out, LogBase& log) {
    out.clear();
    if (m_reqData.getNumParams() == 0) return true;
    return m_reqData.getEncodedData2(out, m_charset.getString(), log);
}

bool _lvHttpRequest::appendUpload(const char* name, const char* filename, const DataBuffer* bytes,
                                  const char* contentType, bool streamed) {
    HttpRequestItem* item = HttpRequestItem::createNewObject();
    if (!item) return false;
    item->m_name.setFromUtf8(name);
    item->m_filename.setFromUtf8(filename);
    item->m_streamFromFile = streamed;
    if (bytes && !item->m_data.append(*bytes)) {
        delete item;
        return false;
    }
    if (contentType) {
        item->m_contentType.setString(contentType);
        item->m_contentType.trim2();
    }
    return m_reqData.addRequestItem(item);
}

bool _lvHttpRequest::addUploadFile(const char* name, const char* localPath, const char* contentType, LogBase& log) {
    log.LogData("name", name);
    log.LogData("localFilePath", localPath);
    return appendUpload(name, localPath, nullptr, contentType, true);
}

bool _lvHttpRequest::addUploadBytes(const char* name, const char* filename, const DataBuffer& bytes,
                                    const char* contentType, LogBase&) {
    return appendUpload(name, filename, &bytes, contentType, false);
}

bool _lvHttpRequest::addUploadString(const char* name, const char* filename, const char* utf8Text, const char* charset,
                                     const char* contentType, LogBase& log) {
    DataBuffer bytes;
    const unsigned n = utf8Text ? (unsigned)strlen(utf8Text) : 0;
    if (!HttpFieldText::utf8ToCodePage((const unsigned char*)utf8Text, n, HttpFieldText::codePageOrUtf8(charset), bytes,
                                       log)) {
        log.LogError("Character encoding conversion failed.");
        return false;
    }
    return appendUpload(name, filename, &bytes, contentType, false);
}

bool _lvHttpRequest::setFromFullUrlUtf8(const char* url, bool keepQueryInPath, bool clearParams, LogBase& log) {
    if (keepQueryInPath) {
        UrlObject parsed;
        if (parsed.loadUrlUtf8(url, log)) setPathFromUrl(parsed);
        return true;
    }
    StringBuffer trimmed(url);
    trimmed.trim2();
    StringBuffer host, login, password, path, query, fragment;
    int port = 80;
    bool ipv6 = false;
    LumvekUrl::crackHttpUrl(trimmed.getString(), host, port, login, password, path, query, fragment, ipv6, &log);
    login.secureClear();
    password.secureClear();
    if (clearParams) m_reqData.removeAllParams();
    setPathUtf8(path.getString());
    ExtPtrArraySb pieces;
    pieces.setOwnsObjects(true);
    query.split(pieces, '&', true, true);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* piece = pieces.sbAt(i);
        if (!piece) continue;
        StringBuffer left, right;
        const bool hasValue = piece->containsChar('=');
        if (hasValue) {
            piece->separate('=', left, right);
        } else {
            left.append(*piece);
        }
        DataBuffer name, value;
        _lvUrlEncode::urlDecode(left.getString(), name);
        _lvUrlEncode::urlDecode(right.getString(), value);
        StringBuffer n, v;
        n.append(name);
        v.append(value);
        m_reqData.addRequestParamUtf8(n, v, true, !hasValue);
    }
    return true;
}

void _lvHttpRequest::setPathFromUrl(UrlObject& url) {
    StringBuffer path(url.m_path.getString());
    if (url.m_query.getSize()) {
        path.appendChar('?');
        path.append(url.m_query);
    }
    setPathUtf8(path.getString());
}

bool _lvHttpRequest::loadBodyFromString(XString& text, XString& charset, LogBase& log) {
    _lvCharset cs;
    cs.setByName(charset.getUtf8());
    DataBuffer bytes;
    if (!ClsBase::prepInputString(cs, text, bytes, false, false, false, log)) return false;
    m_reqData.m_altBody.clear();
    return m_reqData.m_altBody.append(bytes);
}
