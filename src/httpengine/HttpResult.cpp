#include "httpengine/HttpResult.h"

#include <cctype>
#include <cstring>

#include "core/LogBase.h"

namespace {

// The parts of a URI reference (RFC 3986 section 3); a part that is absent
// has its flag clear.
struct UriParts {
    StringBuffer scheme, authority, path, query, fragment;
    bool hasScheme = false, hasAuthority = false, hasQuery = false, hasFragment = false;
};

void splitUri(const char* s, UriParts& u) {
    const char* p = s;
    if (isalpha((unsigned char)*p)) {
        const char* q = p + 1;
        while (isalnum((unsigned char)*q) || *q == '+' || *q == '-' || *q == '.') ++q;
        if (*q == ':') {
            u.hasScheme = true;
            u.scheme.appendN(p, (unsigned)(q - p));
            p = q + 1;
        }
    }
    if (p[0] == '/' && p[1] == '/') {
        p += 2;
        const size_t n = strcspn(p, "/?#");
        u.hasAuthority = true;
        u.authority.appendN(p, (unsigned)n);
        p += n;
    }
    size_t n = strcspn(p, "?#");
    u.path.appendN(p, (unsigned)n);
    p += n;
    if (*p == '?') {
        ++p;
        n = strcspn(p, "#");
        u.hasQuery = true;
        u.query.appendN(p, (unsigned)n);
        p += n;
    }
    if (*p == '#') {
        u.hasFragment = true;
        u.fragment.append(p + 1);
    }
}

// RFC 3986 section 5.2.4.
void removeDotSegments(const char* in, StringBuffer& out) {
    StringBuffer input(in);
    out.clear();
    while (input.getSize()) {
        if (input.beginsWith("../")) {
            input.removeChunk(0, 3);
        } else if (input.beginsWith("./")) {
            input.removeChunk(0, 2);
        } else if (input.beginsWith("/./")) {
            input.removeChunk(0, 2);
        } else if (input.equals("/.")) {
            input.setString("/");
        } else if (input.beginsWith("/../") || input.equals("/..")) {
            if (input.equals("/.."))
                input.setString("/");
            else
                input.removeChunk(0, 3);
            const char* last = out.findLastChar('/');
            out.chopAt(last ? (unsigned)(last - out.getString()) : 0);
        } else if (input.equals(".") || input.equals("..")) {
            input.clear();
        } else {
            const char* s = input.getString();
            const char* next = strchr(s + 1, '/');
            const unsigned n = next ? (unsigned)(next - s) : input.getSize();
            out.appendN(s, n);
            input.removeChunk(0, n);
        }
    }
}

void joinUri(const UriParts& u, StringBuffer& out) {
    out.clear();
    if (u.hasScheme) out.append2(u.scheme.getString(), ":");
    if (u.hasAuthority) out.append2("//", u.authority.getString());
    out.append(u.path);
    if (u.hasQuery) out.append2("?", u.query.getString());
    if (u.hasFragment) out.append2("#", u.fragment.getString());
}

}  // namespace

HttpResult::HttpResult() {}

HttpResult::~HttpResult() {}

void HttpResult::clearHttpResult() {
    CritSecExitor lock(this);
    m_responseHeader.clearResponseHeader();
    m_failed = false;
    m_fromCache = false;
}

void HttpResult::clearHttpResultAll() {
    CritSecExitor lock(this);
    clearHttpResult();
    m_wasRedirected = false;
    m_finalRedirectUrl.clear();
}

void HttpResult::setLastRequestHeader(const StringBuffer& header) {
    CritSecExitor lock(this);
    m_lastRequestHeader.setString(header);
}

void HttpResult::getLastRequestHeader(StringBuffer& out) {
    CritSecExitor lock(this);
    out.append(m_lastRequestHeader);
}

void HttpResult::copyLastRequestHeader(HttpResult& other) {
    CritSecExitor lock(this);
    m_lastRequestHeader.setString(other.m_lastRequestHeader);
}

void HttpResult::copyHttpResultFrom(HttpResult& other) {
    CritSecExitor lock(this);
    m_lastRequestHeader.setString(other.m_lastRequestHeader);
    m_wasRedirected = other.m_wasRedirected;
    m_finalRedirectUrl.setString(other.m_finalRedirectUrl);
    m_failed = other.m_failed;
    m_fromCache = other.m_fromCache;
    CritSecExitor headerLock(&m_responseHeader);
    m_responseHeader.copyFrom(other.m_responseHeader);
}

bool HttpResult::hasConnectionClose() {
    CritSecExitor lock(this);
    StringBuffer value;
    if (!m_responseHeader.getHeaderFieldUtf8("Connection", value)) return false;
    value.trim2();
    return value.equalsIgnoreCase("close");
}

bool HttpResult::checkedLocation(StringBuffer& location, const char* pageNotFoundText, LogBase& log) {
    location.clear();
    if (!m_responseHeader.getHeaderFieldUtf8("Location", location)) {
        log.LogError("No Location response header field for redirect.");
        return false;
    }
    location.trim2();
    if (location.getSize() == 0) {
        log.LogError("Location response header is empty.");
        return false;
    }
    log.LogDataSb("Location", location);
    location.replaceAllOccurances(" ", "%20");
    if (location.containsSubstringNoCase("PageNotFound")) {
        log.LogError(pageNotFoundText);
        return false;
    }
    return true;
}

bool HttpResult::getRedirectUrl(const StringBuffer& currentUrl, StringBuffer& location, StringBuffer& newUrl,
                                LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getRedirectUrl");
    newUrl.clear();
    if (!checkedLocation(location, "Redirect is a page-not-found error.", log)) return false;
    newLocationUtf8(currentUrl, location, newUrl, log);
    if (newUrl.getSize() == 0) {
        log.LogError("Failed to construct new URL");
        log.LogDataSb("url", currentUrl);
        return false;
    }
    return true;
}

bool HttpResult::getRedirectLocation(StringBuffer& location, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getRedirectLocation");
    return checkedLocation(location, "Redirect location is a page-not-found error.", log);
}

bool HttpResult::newLocationUtf8(const StringBuffer& currentUrl, const StringBuffer& location, StringBuffer& newUrl,
                                 LogBase& log) {
    LogContextExitor ctx(log, "newLocation");
    log.LogDataSb("url", currentUrl);
    log.LogDataSb("location", location);
    newUrl.clear();
    UriParts base, ref, target;
    splitUri(currentUrl.getString(), base);
    splitUri(location.getString(), ref);
    if (ref.hasScheme) {
        splitUri(location.getString(), target);
        removeDotSegments(ref.path.getString(), target.path);
    } else if (!base.hasScheme || !base.hasAuthority) {
        return false;
    } else {
        target.hasScheme = true;
        target.scheme.setString(base.scheme);
        target.hasFragment = ref.hasFragment;
        target.fragment.setString(ref.fragment);
        if (ref.hasAuthority) {
            target.hasAuthority = true;
            target.authority.setString(ref.authority);
            removeDotSegments(ref.path.getString(), target.path);
            target.hasQuery = ref.hasQuery;
            target.query.setString(ref.query);
        } else {
            target.hasAuthority = true;
            target.authority.setString(base.authority);
            if (ref.path.getSize() == 0) {
                target.path.setString(base.path);
                target.hasQuery = ref.hasQuery || base.hasQuery;
                target.query.setString(ref.hasQuery ? ref.query : base.query);
            } else {
                StringBuffer merged;
                if (ref.path.charAt(0) == '/') {
                    merged.setString(ref.path);
                } else if (base.path.getSize() == 0) {
                    merged.append2("/", ref.path.getString());
                } else {
                    merged.setString(base.path);
                    const char* slash = merged.findLastChar('/');
                    merged.chopAt(slash ? (unsigned)(slash - merged.getString()) + 1 : 0);
                    merged.append(ref.path);
                }
                removeDotSegments(merged.getString(), target.path);
                target.hasQuery = ref.hasQuery;
                target.query.setString(ref.query);
            }
        }
    }
    // Schemes are case-insensitive; the lower-case form is canonical.
    target.scheme.toLowerCase();
    joinUri(target, newUrl);
    log.LogDataSb("newUrlFinal", newUrl);
    return true;
}
