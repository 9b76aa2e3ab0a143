#include "net/ClsUrl.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "core/LogBase.h"

ClsUrl::ClsUrl() { setClassNumber(kClassNumber); }

ClsUrl* ClsUrl::createNewCls() { return new (std::nothrow) ClsUrl(); }

ClsUrl::~ClsUrl() {}

bool ClsUrl::_toString(XString& out) {
    CritSecExitor cs(this);
    return out.setFromSbUtf8(m_url.m_fullUrl);
}

bool ClsUrl::ParseUrl(XString& url) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ParseUrl");
    return m_url.loadUrlUtf8(url.getUtf8(), m_log);
}

void ClsUrl::get_Host(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_url.m_host);
}

int ClsUrl::get_Port() {
    CritSecExitor cs(this);
    return m_url.m_port;
}

bool ClsUrl::get_Ssl() {
    CritSecExitor cs(this);
    return m_url.m_tls;
}

void ClsUrl::get_HostType(XString& out) {
    CritSecExitor cs(this);
    if (m_url.m_ipv6)
        out.setFromUtf8("ipv6");
    else
        out.setFromUtf8(LumvekUrl::IsDomainNumeric(m_url.m_host.getString()) ? "ipv4" : "dns");
}

void ClsUrl::get_Login(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_url.m_login);
}

void ClsUrl::get_Password(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.setFromSbUtf8(m_url.m_password);
}

void ClsUrl::get_Path(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_url.m_path);
}

void ClsUrl::get_PathWithQueryParams(XString& out) {
    CritSecExitor cs(this);
    StringBuffer path;
    m_url.getPathWithExtra(path);
    out.setFromSbUtf8(path);
}

void ClsUrl::get_Query(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_url.m_query);
}

void ClsUrl::get_Frag(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_url.m_fragment);
}
