#include "http/ClsHttpResponse.h"

#include <new>

#include "core/LogBase.h"
#include "core/XString.h"
#include "httpengine/Cookie.h"
#include "httpengine/HttpConnectionRc.h"
#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "net/LumvekUrl.h"
#include "platform/FileSys.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "text/ContentCoding.h"
#include "text/lvUrlEncode.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "xml/ClsXml.h"

namespace {

void toLocalRecord(LumvekSysTime& t, SYSTEMTIME& out) {
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}

bool parseDate(const char* text, LumvekSysTime& out, LogBase& log) {
    if (!_lvDateParser::parseRFC822Date(text, out, log)) return false;
    _lvDateParser::checkFixSystemTime(out);
    return true;
}

}  // namespace

ClsHttpResponse::ClsHttpResponse() {
    setClassNumber(kClassNumber);
    m_cookies.setOwnsObjects(true);
}

ClsHttpResponse::~ClsHttpResponse() {
    if (!checkObjectValidity()) return;
    CritSecExitor cs(this);
    m_cookies.removeAllObjects();
}

ClsHttpResponse* ClsHttpResponse::createNewCls() { return new (std::nothrow) ClsHttpResponse(); }

// ---- Status and header ----

int ClsHttpResponse::get_StatusCode() {
    CritSecExitor cs(this);
    return m_result.m_responseHeader.get_StatusCode();
}

void ClsHttpResponse::get_StatusText(XString& out) {
    CritSecExitor cs(this);
    StringBuffer text;
    m_result.m_responseHeader.getStatusText(text);
    out.setFromUtf8(text.getString());
}

void ClsHttpResponse::get_StatusLine(XString& out) {
    CritSecExitor cs(this);
    StringBuffer line;
    m_result.m_responseHeader.getFirstFullLine(line);
    line.trimTrailingCRLFs();
    out.setFromUtf8(line.getString());
}

void ClsHttpResponse::get_FinalRedirectUrl(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_result.m_finalRedirectUrl.getString());
}

uint32_t ClsHttpResponse::get_ContentLength() { return (uint32_t)get_ContentLength64(); }

int64_t ClsHttpResponse::get_ContentLength64() {
    CritSecExitor cs(this);
    return m_result.m_responseHeader.get_ContentLength();
}

int ClsHttpResponse::get_NumHeaderFields() {
    CritSecExitor cs(this);
    return m_result.m_responseHeader.get_NumHeaderFields();
}

void ClsHttpResponse::get_Header(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Header");
    StringBuffer header;
    m_result.m_responseHeader.getHeaderUtf8(header, m_log);
    header.toCRLF();
    if (header.getSize() && !header.endsWith("\r\n")) header.append("\r\n");
    out.setFromUtf8(header.getString());
}

void ClsHttpResponse::get_Charset(XString& out) {
    CritSecExitor cs(this);
    StringBuffer charset;
    m_result.m_responseHeader.getCharset(charset);
    out.setFromUtf8(charset.getSize() ? charset.getString() : "us-ascii");
}

bool ClsHttpResponse::GetHeaderField(XString& name, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer value;
    if (!m_result.m_responseHeader.getHeaderFieldUtf8(name.getUtf8(), value)) return false;
    return out.setFromUtf8(value.getString());
}

bool ClsHttpResponse::GetHeaderFieldAttr(XString& name, XString& attr, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer value;
    if (!m_result.m_responseHeader.getHeaderSubFieldUtf8(name.getUtf8(), attr.getUtf8(), value)) return false;
    return out.setFromUtf8(value.getString());
}

bool ClsHttpResponse::GetHeaderName(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer name;
    if (!m_result.m_responseHeader.GetHeaderName(index, name)) return false;
    return out.setFromUtf8(name.getString());
}

bool ClsHttpResponse::GetHeaderValue(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer value;
    if (!m_result.m_responseHeader.GetHeaderValue(index, value)) return false;
    return out.setFromUtf8(value.getString());
}

void ClsHttpResponse::get_Domain(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_domain.getString());
}

void ClsHttpResponse::put_Domain(const char* domain) {
    CritSecExitor cs(this);
    m_domain.setString(domain);
}

bool ClsHttpResponse::setDomainFromUrl(const char* url, LogBase& log) {
    CritSecExitor cs(this);
    UrlObject parsed;
    if (!parsed.loadUrlUtf8(url, log)) return false;
    m_domain.setString(parsed.m_host);
    return true;
}

// ---- Date ----

bool ClsHttpResponse::getDate(LumvekSysTime& out) {
    CritSecExitor cs(this);
    StringBuffer date;
    if (m_result.m_responseHeader.getHeaderFieldUtf8("Date", date) && parseDate(date.getString(), out, m_log))
        return true;
    out.getCurrentGmt();
    return false;
}

void ClsHttpResponse::get_Date(SYSTEMTIME& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Date");
    LumvekSysTime t;
    getDate(t);
    toLocalRecord(t, out);
}

void ClsHttpResponse::get_DateStr(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DateStr");
    LumvekSysTime t;
    getDate(t);
    StringBuffer text;
    _lvDateParser::generateDateRFC822(t, text);
    out.setFromUtf8(text.getString());
}

// ---- Cookies ----

// A cookie without a Domain attribute belongs to the responding host alone:
// the default domain is the bare host, never its base domain, so that a
// sibling host of the same domain is not sent it.
void ClsHttpResponse::gatherCookies(LogBase& log) {
    if (m_cookiesGathered) {
        if (log.m_verboseLogging) log.LogInfo("Cookies were already gathered.");
        return;
    }
    LogContextExitor ctx(log, "checkFetchCookies");
    m_cookiesGathered = true;
    if (log.m_verboseLogging) log.LogDataSb("domain", m_domain);
    m_result.m_responseHeader.getCookies(m_cookies, m_domain.getSize() ? m_domain.getString() : nullptr, log);
}

_lvCookie* ClsHttpResponse::cookieAt(int index) {
    gatherCookies(m_log);
    return static_cast<_lvCookie*>(m_cookies.elementAt(index));
}

int ClsHttpResponse::get_NumCookies() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NumCookies");
    gatherCookies(m_log);
    return m_cookies.getSize();
}

bool ClsHttpResponse::GetCookieName(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCookieName");
    out.clear();
    _lvCookie* c = cookieAt(index);
    return c && c->m_name.getSize() && out.setFromUtf8(c->m_name.getString());
}

bool ClsHttpResponse::GetCookieValue(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCookieValue");
    out.clear();
    _lvCookie* c = cookieAt(index);
    return c && c->m_value.getSize() && out.setFromUtf8(c->m_value.getString());
}

bool ClsHttpResponse::GetCookieDomain(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    _lvCookie* c = cookieAt(index);
    return c && out.setFromUtf8(c->m_domain.getString());
}

bool ClsHttpResponse::GetCookiePath(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    _lvCookie* c = cookieAt(index);
    return c && out.setFromUtf8(c->m_path.getString());
}

bool ClsHttpResponse::GetCookieExpiresStr(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    _lvCookie* c = cookieAt(index);
    return c && out.setFromUtf8(c->m_expire.getString());
}

bool ClsHttpResponse::getCookieExpires(int index, LumvekSysTime& out) {
    CritSecExitor cs(this);
    _lvCookie* c = cookieAt(index);
    if (!c) return false;
    parseDate(c->m_expire.getString(), out, m_log);
    return true;
}

bool ClsHttpResponse::GetCookieExpires(int index, SYSTEMTIME& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCookieExpires");
    LumvekSysTime t;
    if (!getCookieExpires(index, t)) return false;
    toLocalRecord(t, out);
    return true;
}

bool ClsHttpResponse::GetCookieValueByName(const char* name, StringBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCookieValueByName");
    gatherCookies(m_log);
    for (int i = 0; name && i < m_cookies.getSize(); ++i) {
        _lvCookie* c = static_cast<_lvCookie*>(m_cookies.elementAt(i));
        if (c && c->m_name.getSize() && c->m_name.equalsIgnoreCase(name)) return out.append(c->m_value);
    }
    return false;
}

// ---- Body ----

void ClsHttpResponse::get_Body(DataBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    out.append(m_body);
}

void ClsHttpResponse::getBodyStr(StringBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    // The conversion consumes its buffer.
    DataBuffer copy;
    copy.append(m_body);
    StringBuffer text;
    HttpConnectionRc::cvRespBodyToUf8_careful(copy, m_result, text, log);
    out.append(text);
}

void ClsHttpResponse::get_BodyStr(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BodyStr");
    StringBuffer text;
    getBodyStr(text, m_log);
    out.setFromUtf8(text.getString());
}

void ClsHttpResponse::get_BodyQP(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "BodyQP");
    StringBuffer qp;
    ContentCoding().encodeQuotedPrintable(m_body.getData2(), m_body.getSize(), qp);
    out.setFromUtf8(qp.getString());
}

void ClsHttpResponse::get_FullMime(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "get_FullMime");
    StringBuffer header, text;
    m_result.m_responseHeader.getHeaderUtf8(header, m_log);
    header.toCRLF();
    if (header.getSize() && !header.endsWith("\r\n")) header.append("\r\n");
    header.append("\r\n");
    getBodyStr(text, m_log);
    header.append(text);
    out.setFromUtf8(header.getString());
}

bool ClsHttpResponse::SaveBodyBinary(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveBodyBinary");
    const bool ok = FileSys::writeFileUtf8(path.getUtf8(), m_body, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpResponse::SaveBodyText(bool crlf, XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveBodyText");
    StringBuffer text;
    if (!text.appendN((const char*)m_body.getData2(), m_body.getSize())) {
        m_log.LogError("Out of memory");
        logSuccessFailure(false);
        return false;
    }
    if (crlf)
        text.toCRLF();
    else
        text.toLF();
    const bool ok = FileSys::writeFileUtf8(path.getUtf8(), text.getString(), text.getSize(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpResponse::takeBody() {
    XString options;
    get_UncommonOptions(options);
    return options.getUtf8Sb().containsSubstringNoCase("TakeResponseBody");
}

bool ClsHttpResponse::GetBodyXml(ClsXml& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyXml");
    const bool ok = xml.loadXmlEncoded(m_body, true, m_log);
    if (ok && takeBody()) m_body.clearWithDeallocate();
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpResponse::GetBodyJson(ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyJson");
    bool ok;
    if (takeBody()) {
        ok = json.loadJson(m_body, m_log);
        m_body.clearWithDeallocate();
    } else {
        DataBuffer copy;
        copy.append(m_body);
        ok = json.loadJson(copy, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpResponse::GetBodyJarr(ClsJsonArray& jarr) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyJarr");
    XString text;
    text.appendUtf8N((const char*)m_body.getData2(), m_body.getSize());
    if (takeBody()) m_body.clearWithDeallocate();
    const bool ok = jarr.loadJsonArray(text, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttpResponse::GetBodyBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodyBd");
    CritSecExitor other(&bd);
    bd.m_data.clear();
    if (takeBody()) return bd.m_data.takeData(m_body);
    return bd.m_data.append(m_body);
}

bool ClsHttpResponse::GetBodySb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBodySb");
    StringBuffer text;
    if (takeBody()) {
        HttpConnectionRc::cvRespBodyToUf8_careful(m_body, m_result, text, m_log);
        m_body.clearWithDeallocate();
        CritSecExitor other(&sb);
        sb.m_str.clear();
        return sb.m_str.appendUtf8(text.getString());
    }
    getBodyStr(text, m_log);
    CritSecExitor other(&sb);
    return sb.m_str.appendUtf8(text.getString());
}

bool ClsHttpResponse::UrlEncParamValue(XString& encoded, XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UrlEncParamValue");
    out.clear();
    ExtPtrArraySb pieces;
    pieces.setOwnsObjects(true);
    encoded.getUtf8Sb().split(pieces, '&', false, false);
    const char* wanted = name.getUtf8();
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* piece = pieces.sbAt(i);
        if (!piece) continue;
        StringBuffer left, right;
        const bool hasValue = piece->containsChar('=');
        if (hasValue)
            piece->separate('=', left, right);
        else
            left.append(*piece);
        DataBuffer decodedName, decodedValue;
        _lvUrlEncode::urlDecode(left.getString(), decodedName);
        StringBuffer n;
        n.append(decodedName);
        if (!n.equals(wanted)) continue;
        _lvUrlEncode::urlDecode(right.getString(), decodedValue);
        StringBuffer v;
        v.append(decodedValue);
        return out.setFromUtf8(v.getString());
    }
    return false;
}
