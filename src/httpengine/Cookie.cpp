#include "httpengine/Cookie.h"

#include <cctype>
#include <cstring>
#include <new>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "mime/MimeHeader.h"
#include "net/LumvekUrl.h"
#include "platform/LumvekSysTime.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "platform/lvDateParser.h"
#include "xml/ClsXml.h"

namespace {

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

// Reads 1 to maxDigits digits at p; the count read, 0 for none or too many.
int readDigits(const char* p, const char* end, int maxDigits, int& value) {
    int n = 0;
    value = 0;
    while (p + n < end && isdigit((unsigned char)p[n])) {
        if (++n > maxDigits) return 0;
        value = value * 10 + (p[n - 1] - '0');
    }
    return n;
}

// The cookie-date algorithm of RFC 6265 section 5.1.1: every date form
// servers send, always in UTC.
bool parseCookieDate(const char* text, int64_t& unixSeconds) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    int hour = -1, minute = 0, second = 0, day = -1, month = -1, year = -1;
    const char* p = text;
    while (*p) {
        while (*p && isDelimiter((unsigned char)*p)) ++p;
        const char* tok = p;
        while (*p && !isDelimiter((unsigned char)*p)) ++p;
        const char* end = p;
        if (tok == end) continue;
        int a = 0, b = 0, c = 0;
        int na = readDigits(tok, end, 2, a);
        if (hour < 0 && na && tok[na] == ':') {
            const char* q = tok + na + 1;
            const int nb = readDigits(q, end, 2, b);
            if (nb && q[nb] == ':') {
                const char* r = q + nb + 1;
                const int nc = readDigits(r, end, 2, c);
                if (nc && (r + nc == end || !isdigit((unsigned char)r[nc]))) {
                    hour = a, minute = b, second = c;
                    continue;
                }
            }
        }
        if (day < 0 && na && (tok + na == end || !isdigit((unsigned char)tok[na]))) {
            day = a;
            continue;
        }
        if (month < 0 && end - tok >= 3) {
            bool found = false;
            for (int i = 0; i < 12 && !found; ++i)
                if (strncasecmp(tok, kMonths[i], 3) == 0) month = i + 1, found = true;
            if (found) continue;
        }
        int y = 0;
        const int ny = readDigits(tok, end, 4, y);
        if (year < 0 && ny >= 2 && (tok + ny == end || !isdigit((unsigned char)tok[ny]))) {
            year = y;
            continue;
        }
    }
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    if (day < 1 || day > 31 || month < 1 || hour < 0 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return false;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > kDays[month - 1] || (month == 2 && day == 29 && (year % 4 || (year % 100 == 0 && year % 400))))
        return false;
    unixSeconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return true;
}

void appendRfc822Gmt(int64_t unixSeconds, StringBuffer& out) {
    LumvekSysTime t;
    t.fromUnixTime64(false, unixSeconds);
    _lvDateParser::generateDateRFC822(t, out);
}

// The responding host: canonical, without a leading dot.
void bareHost(const char* host, StringBuffer& out) {
    out.setString(host);
    _lvCookie::canonicalizeCookieDomain(out);
    while (out.charAt(0) == '.') out.removeChunk(0, 1);
}

// RFC 6265 section 5.1.3, with the public-suffix rule of section 5.3 step
// 5: a domain no shorter than the host's registrable base domain.
bool domainAttributeAllowed(const StringBuffer& domain, const StringBuffer& host) {
    if (host.equalsIgnoreCase(domain)) return true;
    if (LumvekUrl::IsDomainNumeric(host.getString()) || host.containsChar(':')) return false;
    StringBuffer dotted(".");
    dotted.append(domain);
    if (!host.endsWithIgnoreCase(dotted.getString())) return false;
    StringBuffer base;
    LumvekUrl::GetDomainBase(host, base);
    StringBuffer dottedBase(".");
    dottedBase.append(base);
    return domain.equalsIgnoreCase(base) || domain.endsWithIgnoreCase(dottedBase.getString());
}

bool withinDomain(const StringBuffer& domain, const StringBuffer& whole) {
    StringBuffer dotted(".");
    dotted.append(whole);
    return domain.equalsIgnoreCase(whole) || domain.endsWithIgnoreCase(dotted.getString());
}

// The request path alone: a query or fragment is not part of it.
void requestPathOnly(const char* path, StringBuffer& out) {
    out.append(path);
    out.chopAtFirstChar('?');
    out.chopAtFirstChar('#');
}

}  // namespace

_lvCookie::_lvCookie() { m_value.setSecureBuf(true); }

_lvCookie::~_lvCookie() { m_value.secureClear(); }

unsigned _lvCookie::heapUsage() const {
    return m_domain.heapUsage() + m_name.heapUsage() + m_value.heapUsage() + m_path.heapUsage() + m_expire.heapUsage() +
           m_priority.heapUsage() + m_sameSite.heapUsage();
}

_lvCookie* _lvCookie::createNewObject() { return new (std::nothrow) _lvCookie(); }

void _lvCookie::canonicalizeCookieDomain(StringBuffer& domain) {
    domain.trim2();
    domain.toLowerCase();
    if (domain.beginsWith("http://")) domain.removeChunk(0, 7);
    if (domain.beginsWith("https://")) domain.removeChunk(0, 8);
    domain.chopAtFirstChar(':');
}

void _lvCookie::put_CookieDomain(const char* domain) {
    m_domain.setString(domain);
    canonicalizeCookieDomain(m_domain);
}

void _lvCookie::setNameValueUtf8(const char* name, const char* value) {
    if (!name) return;
    m_name.setString(name);
    m_value.secureClear();
    m_value.append(value);
}

void _lvCookie::clear() {
    m_name.clear();
    m_value.secureClear();
    m_domain.clear();
    m_expire.clear();
    m_path.clear();
    m_priority.clear();
    m_sameSite.clear();
    m_version = 0;
    m_maxAge = 0;
    m_discard = false;
    m_secure = false;
    m_httpOnly = false;
}

void _lvCookie::copyCookie(const _lvCookie& other) {
    m_name.setString(other.m_name);
    m_value.secureClear();
    m_value.append(other.m_value);
    put_CookieDomain(other.m_domain.getString());
    m_expire.setString(other.m_expire);
    m_path.setString(other.m_path);
    m_priority.setString(other.m_priority);
    m_version = other.m_version;
    m_secure = other.m_secure;
    m_maxAge = other.m_maxAge;
    m_discard = other.m_discard;
}

void _lvCookie::setDomainAttribute(const StringBuffer& value) {
    StringBuffer d(value.getString());
    d.removeCharOccurances('"');
    canonicalizeCookieDomain(d);
    while (d.charAt(0) == '.') d.removeChunk(0, 1);
    // An empty Domain attribute is ignored (RFC 6265 section 5.2.3).
    if (d.getSize() == 0) return;
    m_domain.setString(".");
    m_domain.append(d);
}

bool _lvCookie::loadFromMimeField(MimeField& field, int version, LogBase& log) {
    loadFromFieldValue(field.m_value.getString(), version, log);
    return true;
}

void _lvCookie::loadFromFieldValue(const char* value, int version, LogBase& log) {
    LogContextExitor ctx(log, "loadCookieFromMimeField");
    clear();
    m_version = version;
    StringBuffer text(value);
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    text.split(parts, ';', true, true);
    bool hasMaxAge = false;
    for (int i = 0; i < parts.getSize(); ++i) {
        StringBuffer* part = parts.sbAt(i);
        if (!part) continue;
        part->trim2();
        if (part->getSize() == 0) continue;
        StringBuffer name, val;
        if (!part->separate('=', name, val)) {
            if (part->equalsIgnoreCase("secure"))
                m_secure = true;
            else if (part->equalsIgnoreCase("discard"))
                m_discard = true;
            else if (part->equalsIgnoreCase("httponly"))
                m_httpOnly = true;
            else
                setNameValueUtf8(part->getString(), "");
            continue;
        }
        name.trim2();
        val.trim2();
        if (name.getSize() == 0) continue;
        StringBuffer unquoted(val.getString());
        unquoted.removeCharOccurances('"');
        if (name.equalsIgnoreCase("domain")) {
            setDomainAttribute(val);
        } else if (name.equalsIgnoreCase("path")) {
            m_path.setString(unquoted);
        } else if (name.equalsIgnoreCase("samesite")) {
            m_sameSite.setString(unquoted);
        } else if (name.equalsIgnoreCase("expires")) {
            m_expire.setString(unquoted);
        } else if (name.equalsIgnoreCase("priority")) {
            m_priority.setString(unquoted);
        } else if (name.equalsIgnoreCase("port") || name.equalsIgnoreCase("comment") ||
                   name.equalsIgnoreCase("commentUrl")) {
        } else if (name.equalsIgnoreCase("version")) {
            const int v = unquoted.intValue();
            if (v == 0 || v == 1) m_version = v;
        } else if (name.equalsIgnoreCase("max-age")) {
            // RFC 6265 section 5.2.2: digits with an optional leading "-".
            const char* p = unquoted.getString();
            if (*p == '-') ++p;
            if (*p && strspn(p, "0123456789") == strlen(p)) {
                const long long v = unquoted.int64Value();
                m_maxAge = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int)v);
                hasMaxAge = true;
            }
        } else {
            setNameValueUtf8(name.getString(), val.getString());
        }
    }
    applyLifetime(hasMaxAge, log);
}

// Max-Age wins over Expires (RFC 6265 section 5.3 step 3) and becomes the
// absolute expiry the store keeps; an Expires that is no date is dropped.
void _lvCookie::applyLifetime(bool hasMaxAge, LogBase& log) {
    if (hasMaxAge) {
        m_expire.clear();
        appendRfc822Gmt(m_maxAge <= 0 ? 0 : Psdk::getCurrentUnixTime() + m_maxAge, m_expire);
        return;
    }
    int64_t seconds = 0;
    if (m_expire.getSize() && !parseCookieDate(m_expire.getString(), seconds)) {
        log.LogInfo("Ignoring a cookie expiry that is not a date.");
        log.LogDataSb("expires", m_expire);
        m_expire.clear();
    }
}

void _lvCookie::getCookies(MimeHeader& header, ExtPtrArray& out, const char* defaultDomain, LogBase& log) {
    LogContextExitor ctx(log, "getCookies");
    StringBuffer host;
    if (defaultDomain) bareHost(defaultDomain, host);
    // A default domain with a leading dot names a whole domain (a response
    // listing its cookies): a Domain attribute must lie inside it.
    const bool wholeDomain = defaultDomain && defaultDomain[strspn(defaultDomain, " \t")] == '.';
    for (int i = 0; i < header.getNumFields(); ++i) {
        MimeField* f = header.getMimeField(i);
        if (!f) continue;
        int version;
        if (f->nameEquals("Set-Cookie2"))
            version = 1;
        else if (f->nameEquals("Set-Cookie"))
            version = 0;
        else
            continue;
        _lvCookie* c = createNewObject();
        if (!c) return;
        c->loadFromMimeField(*f, version, log);
        StringBuffer domain(c->m_domain.getString());
        domain.trim2();
        if (domain.getSize()) {
            StringBuffer bare(domain.getString() + 1);
            if (host.getSize() && !(wholeDomain ? withinDomain(bare, host) : domainAttributeAllowed(bare, host))) {
                log.LogInfo("Dropping a cookie whose Domain does not match the responding host.");
                log.LogDataSb("cookieDomain", c->m_domain);
                log.LogDataSb("host", host);
                delete c;
                continue;
            }
        } else if (defaultDomain) {
            c->put_CookieDomain(defaultDomain);
        } else {
            delete c;
            continue;
        }
        if (!out.appendObject(c)) delete c;
    }
}

bool _lvCookie::cookieMatches(const StringBuffer& host, const char* path, LogBase&) const {
    StringBuffer h;
    bareHost(host.getString(), h);
    if (m_domain.charAt(0) == '.') {
        StringBuffer bare(m_domain.getString() + 1);
        if (!h.equalsIgnoreCase(bare) && !h.endsWithIgnoreCase(m_domain.getString())) return false;
    } else if (!h.equalsIgnoreCase(m_domain)) {
        return false;
    }
    if (!path || m_path.getSize() == 0 || m_path.equals("/")) return true;
    StringBuffer requestPath;
    requestPathOnly(path, requestPath);
    if (!requestPath.beginsWith(m_path.getString())) return false;
    const unsigned n = m_path.getSize();
    return requestPath.getSize() == n || m_path.lastChar() == '/' || requestPath.charAt(n) == '/';
}

bool _lvCookie::getExpiryUnixTime(int64_t& seconds, LogBase&) const {
    return m_expire.getSize() && parseCookieDate(m_expire.getString(), seconds);
}

bool _lvCookie::isExpired(LogBase& log) const {
    int64_t expiry = 0;
    if (!getExpiryUnixTime(expiry, log)) return false;
    return Psdk::getCurrentUnixTime() > expiry;
}

void _lvCookie::LogCookie(LogBase& log) const {
    LogContextExitor ctx(log, "Cookie");
    log.LogDataSb("Name", m_name);
    log.LogDataSb("Domain", m_domain);
    log.LogDataSb("Path", m_path);
    log.LogDataSb("Expire", m_expire);
    log.LogDataSb("Priority", m_priority);
}

bool _lvCookie::ProgressInfoLogging(const char* cookieDir, ProgressMonitor* pm, LogBase& log) const {
    if (!pm) return true;
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    xml->put_TagUtf8("SavingCookie");
    xml->appendNewChild2("CookieDir", cookieDir ? cookieDir : "");
    xml->appendNewChild2("Name", m_name.getString());
    xml->appendNewChild2("Value", m_value.getString());
    xml->appendNewChild2("Domain", m_domain.getString());
    xml->appendNewChild2("Path", m_path.getString());
    xml->appendNewChild2("Expire", m_expire.getString());
    xml->appendNewChild2("Priority", m_priority.getString());
    StringBuffer text;
    xml->getXml(false, text, log);
    xml->deleteSelf();
    pm->progressInfo("SavingCookie", text.getString());
    return true;
}
