#include "httpengine/CookieJar.h"

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "httpengine/Cookie.h"

_lvCookieJar::_lvCookieJar() { m_cookies.setOwnsObjects(true); }

_lvCookieJar::~_lvCookieJar() { m_cookies.removeAllObjects(); }

unsigned _lvCookieJar::heapUsage() const {
    unsigned n = 0;
    for (int i = 0; i < m_cookies.getSize(); ++i)
        if (_lvCookie* c = GetCookie(i)) n += c->heapUsage() + (unsigned)sizeof(_lvCookie);
    return n;
}

bool _lvCookieJar::TakeCookie(_lvCookie* cookie) {
    if (!cookie) return false;
    if (m_cookies.appendObject(cookie)) return true;
    delete cookie;
    return false;
}

_lvCookie* _lvCookieJar::GetCookie(int index) const { return static_cast<_lvCookie*>(m_cookies.elementAt(index)); }

_lvCookie* _lvCookieJar::findMatching(const _lvCookie& cookie) const {
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        _lvCookie* c = GetCookie(i);
        if (c && c->m_domain.equalsIgnoreCase(cookie.m_domain) && c->m_path.equalsIgnoreCase(cookie.m_path) &&
            c->m_name.equalsIgnoreCase(cookie.m_name))
            return c;
    }
    return nullptr;
}

void _lvCookieJar::AddReplaceCookie(const _lvCookie& cookie) {
    _lvCookie* target = findMatching(cookie);
    if (!target) {
        target = _lvCookie::createNewObject();
        if (!target || !TakeCookie(target)) return;
    }
    target->copyCookie(cookie);
}

void _lvCookieJar::AddReplaceCookies(ExtPtrArray& cookies) {
    for (int i = 0; i < cookies.getSize(); ++i)
        if (_lvCookie* c = static_cast<_lvCookie*>(cookies.elementAt(i))) AddReplaceCookie(*c);
}

void _lvCookieJar::LogCookies(LogBase& log) const {
    LogContextExitor ctx(log, "_lvCookieJar");
    for (int i = 0; i < m_cookies.getSize(); ++i)
        if (_lvCookie* c = GetCookie(i)) c->LogCookie(log);
}

void _lvCookieJar::GetCookieHeaderValue(const StringBuffer& host, bool secureChannel, const char* path,
                                        StringBuffer& out, LogBase& log) const {
    out.clear();
    ExtPtrArraySb sent;
    sent.setOwnsObjects(true);
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        _lvCookie* c = GetCookie(i);
        if (!c || !c->cookieMatches(host, path, log) || (c->m_secure && !secureChannel)) continue;
        bool seen = false;
        for (int j = 0; j < sent.getSize() && !seen; ++j) seen = sent.sbAt(j)->equals(c->m_name);
        if (seen) continue;
        sent.appendSb(StringBuffer::createNewSB(c->m_name));
        if (out.getSize()) out.append("; ");
        out.append(c->m_name);
        out.appendChar('=');
        out.append(c->m_value);
    }
}
