// One cookie as a Set-Cookie or Set-Cookie2 field gives it (RFC 6265), and
// the matching and expiry rules of the store.
//
// The domain tells the two kinds apart: a Domain attribute is kept with a
// leading dot and matches that domain and the hosts below it; a cookie
// without one is host-only and keeps the bare host.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class ExtPtrArray;
class LogBase;
class MimeField;
class MimeHeader;
class ProgressMonitor;

class _lvCookie : public LumvekObject {
public:
    _lvCookie();
    ~_lvCookie() override;
    _lvCookie(const _lvCookie&) = delete;
    _lvCookie& operator=(const _lvCookie&) = delete;
    unsigned heapUsage() const override;

    // Null when memory runs out; the caller owns it.
    static _lvCookie* createNewObject();
    // Trimmed, lower case, without "http://" or "https://", and cut at a
    // port. A leading ".www." stays: dropping the label would widen the
    // cookie to hosts its Domain did not name.
    static void canonicalizeCookieDomain(StringBuffer& domain);

    const char* get_CookieDomain() const { return m_domain.getString(); }
    void put_CookieDomain(const char* domain);
    void setNameValueUtf8(const char* name, const char* value);
    void clear();
    // Copies every stored attribute of other.
    void copyCookie(const _lvCookie& other);

    bool loadFromMimeField(MimeField& field, int version, LogBase& log);
    // The field value itself: name=value, then the attributes.
    void loadFromFieldValue(const char* value, int version, LogBase& log);
    // The cookies of a header's cookie fields, appended to out (which owns
    // them). A Domain attribute that does not domain-match the responding
    // host (the default domain) drops its cookie; a cookie without one
    // takes the default domain. A default domain with a leading dot is a
    // whole domain: the attribute must then lie inside it.
    static void getCookies(MimeHeader& header, ExtPtrArray& out, const char* defaultDomain, LogBase& log);

    // Whether the cookie goes to this host and request path (a null path
    // matches); paths match on "/" boundaries.
    bool cookieMatches(const StringBuffer& host, const char* path, LogBase& log) const;
    // Past its expiry; a cookie without a parsable one never expires.
    bool isExpired(LogBase& log) const;
    // The expiry as Unix seconds; false when there is none that parses.
    bool getExpiryUnixTime(int64_t& seconds, LogBase& log) const;

    void LogCookie(LogBase& log) const;
    bool ProgressInfoLogging(const char* cookieDir, ProgressMonitor* pm, LogBase& log) const;

    StringBuffer m_domain;
    StringBuffer m_name;
    StringBuffer m_value;  // secure: wiped, never logged
    int m_version = 0;
    StringBuffer m_path;
    StringBuffer m_expire;
    StringBuffer m_priority;
    StringBuffer m_sameSite;
    bool m_discard = false;
    int m_maxAge = 0;
    bool m_secure = false;
    bool m_httpOnly = false;

private:
    void setDomainAttribute(const StringBuffer& value);
    void applyLifetime(bool hasMaxAge, LogBase& log);
};
