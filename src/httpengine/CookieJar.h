// The cookies loaded from one cookie file, in file order, and the Cookie
// request header value they give for a host and path.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"

class LogBase;
class StringBuffer;
class _lvCookie;

class _lvCookieJar : public LumvekObject {
public:
    _lvCookieJar();
    ~_lvCookieJar() override;
    _lvCookieJar(const _lvCookieJar&) = delete;
    _lvCookieJar& operator=(const _lvCookieJar&) = delete;
    unsigned heapUsage() const override;

    // The jar owns the cookie.
    bool TakeCookie(_lvCookie* cookie);
    // Same domain, path and name, ignoring case.
    _lvCookie* findMatching(const _lvCookie& cookie) const;
    void AddReplaceCookie(const _lvCookie& cookie);
    void AddReplaceCookies(ExtPtrArray& cookies);
    int get_NumCookies() const { return m_cookies.getSize(); }
    _lvCookie* GetCookie(int index) const;
    void Clear() { m_cookies.removeAllObjects(); }
    void LogCookies(LogBase& log) const;
    // "name=value" pairs joined by "; " of the cookies that match; the first
    // of a name wins, secure ones only on a secure channel.
    void GetCookieHeaderValue(const StringBuffer& host, bool secureChannel, const char* path, StringBuffer& out,
                              LogBase& log) const;

private:
    ExtPtrArray m_cookies;  // _lvCookie, owned
};
