#include "net/LumvekUrl.h"

#include <cstring>
#include <initializer_list>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"

namespace {

struct Scheme {
    const char* prefix;
    int defaultPort;
};

// Only these prefixes are taken as a scheme; anything else is host text.
const Scheme kSchemes[] = {{"http://", 80}, {"https://", 443}, {"file:///", 80},
                           {"ftp://", 80},  {"ws://", 80},     {"wss://", 443}};

// Offset of the first of the given characters in text[0, n), or n.
unsigned findFirstOf(const char* text, unsigned n, const char* set) {
    for (unsigned i = 0; i < n; ++i)
        if (std::strchr(set, text[i])) return i;
    return n;
}

// Offset of the last c in text[0, n), or -1.
int findLast(const char* text, unsigned n, char c) {
    for (unsigned i = n; i > 0; --i)
        if (text[i - 1] == c) return (int)(i - 1);
    return -1;
}

// Cuts a host (or host-like text) at the characters that cannot belong to it.
void cutAtNonHostChars(StringBuffer& host) {
    for (char c : {'%', '&', '?', '=', ' '}) host.chopAtFirstChar(c);
}

int defaultPortOf(const StringBuffer& url) { return url.beginsWithIgnoreCase("https:") ? 443 : 80; }

// "http[s]://host[:port]path", the port left out when it is the scheme's.
void writeOrigin(const StringBuffer& url, const StringBuffer& host, int port, StringBuffer& out) {
    const int defaultPort = defaultPortOf(url);
    out.append(defaultPort == 443 ? "https://" : "http://");
    out.append(host);
    if (port != defaultPort) {
        out.appendChar(':');
        out.append(port);
    }
}

}  // namespace

bool LumvekUrl::crackHttpUrl(const char* url, StringBuffer& host, int& port, StringBuffer& login,
                             StringBuffer& password, StringBuffer& path, StringBuffer& query, StringBuffer& fragment,
                             bool& ipv6, LogBase* log) {
    host.clear();
    login.clear();
    password.clear();
    path.clear();
    query.clear();
    fragment.clear();
    port = 80;
    ipv6 = false;
    if (!url) return false;
    if (log) log->EnterContext("crackUrl", false);

    const char* rest = url;
    for (const Scheme& s : kSchemes) {
        const size_t n = std::strlen(s.prefix);
        if (strncasecmp(rest, s.prefix, n) == 0) {
            rest += n;
            port = s.defaultPort;
            break;
        }
    }
    if (log) log->LogData("url", rest);
    const unsigned restLen = (unsigned)std::strlen(rest);

    // The authority ends at the first '/', '?' or '#'; within it, the user
    // information is everything before the last '@' (RFC 3986 section 3.2).
    unsigned authorityLen = findFirstOf(rest, restLen, "/?#");
    const int at = findLast(rest, authorityLen, '@');
    const char* userInfo = nullptr;
    unsigned userInfoLen = 0;
    const char* hostPart = rest;
    if (at >= 0) {
        userInfo = rest;
        userInfoLen = (unsigned)at;
        hostPart = rest + at + 1;
        authorityLen -= (unsigned)at + 1;
    }

    // The port colon: after the closing bracket of an IPv6 literal.
    unsigned colonFrom = 0;
    if (hostPart[0] == '[') {
        ipv6 = true;
        const unsigned close = findFirstOf(hostPart, authorityLen, "]");
        if (close < authorityLen) colonFrom = close;
    }
    const unsigned colon = colonFrom + findFirstOf(hostPart + colonFrom, authorityLen - colonFrom, ":");
    const bool hasColon = colon < authorityLen;

    if (hasColon) {
        // A one-letter host before the colon is a drive letter of a file URL.
        if (colon != 1) {
            host.appendN(hostPart, colon);
            if (log) log->LogDataSb("sbHost4", host);
            StringBuffer portText;
            portText.appendN(hostPart + colon + 1, authorityLen - colon - 1);
            const int explicitPort = portText.intValue();
            if (explicitPort > 0) port = explicitPort;
        }
    } else {
        host.appendN(hostPart, authorityLen);
        if (log) log->LogDataSb("sbHost1", host);
    }

    if (userInfo) {
        const unsigned colonInUser = findFirstOf(userInfo, userInfoLen, ":");
        if (colonInUser < userInfoLen) {
            login.appendN(userInfo, colonInUser);
            password.appendN(userInfo + colonInUser + 1, userInfoLen - colonInUser - 1);
        }
    }

    // Path, query and fragment from the end of the authority.
    const char* tail = hostPart + authorityLen;
    const unsigned tailLen = (unsigned)std::strlen(tail);
    const unsigned question = findFirstOf(tail, tailLen, "?");
    const bool pathGiven = tail[0] == '/';
    if (question < tailLen) {
        if (pathGiven) path.appendN(tail, question);
        if (log) log->LogDataSb("sbPath2", path);
        query.appendN(tail + question + 1, tailLen - question - 1);
        if (log) log->LogDataSb("sbExtraInfo", query);
        // A '#' counts as the fragment mark only after the last '&'.
        const int hash = findLast(query.getString(), query.getSize(), '#');
        const int amp = findLast(query.getString(), query.getSize(), '&');
        if (hash >= 0 && hash > amp) {
            fragment.append(query.getString() + hash + 1);
            query.chopAt((unsigned)hash);
        }
    } else {
        const int hash = findLast(tail, tailLen, '#');
        if (hash >= 0) {
            fragment.append(tail + hash + 1);
            if (pathGiven) path.appendN(tail, (unsigned)hash);
        } else if (pathGiven) {
            path.appendN(tail, tailLen);
        }
        if (log) log->LogDataSb("sbPath3", path);
    }
    if (path.getSize() == 0) path.append("/");

    if (ipv6) {
        host.removeCharOccurances('[');
        host.removeCharOccurances(']');
    }
    host.toLowerCase();
    host.trim2();
    if (!ipv6) host.chopAtFirstChar(':');
    cutAtNonHostChars(host);
    host.trim2();
    path.trim2();
    if (log) log->LeaveContext();
    return true;
}

bool LumvekUrl::getHttpUrlHostname(const char* url, StringBuffer& host) {
    StringBuffer login, password, path, query, fragment;
    int port;
    bool ipv6;
    return crackHttpUrl(url, host, port, login, password, path, query, fragment, ipv6, nullptr);
}

bool LumvekUrl::getHttpUrlPath(const char* url, StringBuffer& path) {
    StringBuffer host, login, password, query, fragment;
    int port;
    bool ipv6;
    return crackHttpUrl(url, host, port, login, password, path, query, fragment, ipv6, nullptr);
}

void LumvekUrl::combineUrlPath(const char* basePath, const char* relative, StringBuffer& out) {
    out.setString(basePath ? basePath : "");
    if (!relative) return;
    out.chopAtLastChar('/');
    if (!out.endsWith("/")) out.appendChar('/');
    while (*relative == '/') ++relative;
    out.append(relative);
}

void LumvekUrl::removeUpDir(StringBuffer& url) {
    if (url.getSize() == 0) return;
    while (url.replaceAllOccurances("/./", "/") > 0) {}
    bool stoppedEarly = true;
    for (int round = 0; round < 100; ++round) {
        const char* text = url.getString();
        const char* up = std::strstr(text + 1, "/../");
        if (!up) {
            stoppedEarly = false;
            break;
        }
        // The segment before "/../": from the previous '/' (or the start).
        const char* prev = up;
        while (prev > text && prev[-1] != '/') --prev;
        if (prev > text) --prev;                    // onto that '/'
        if (prev > text && prev[-1] == '/') break;  // the "//" after a scheme
        const unsigned start = (*prev == '/') ? (unsigned)(prev - text) : 0;
        const unsigned end = (unsigned)(up - text) + 3;  // keeps the last '/'
        url.removeChunk(start, end - start);
    }
    // Repeated: one pass leaves a "/../" in every "/../../".
    if (stoppedEarly)
        while (url.replaceAllOccurances("/../", "/") > 0) {}
}

bool LumvekUrl::CombineUrl(const StringBuffer& base, const StringBuffer& relative, StringBuffer& out, LogBase&) {
    StringBuffer rel;
    rel.append(relative);
    rel.trim2();
    out.clear();
    if (base.getSize() == 0 || rel.beginsWithIgnoreCase("http:") || rel.beginsWithIgnoreCase("https:")) {
        out.append(rel);
        return true;
    }
    if (rel.getSize() == 0) {
        out.append(base);
        return true;
    }
    StringBuffer host, login, password, path, query, fragment;
    int port;
    bool ipv6;
    crackHttpUrl(base.getString(), host, port, login, password, path, query, fragment, ipv6, nullptr);
    StringBuffer newPath;
    if (rel.beginsWith("/"))
        newPath.append(rel);
    else
        combineUrlPath(path.getString(), rel.getString(), newPath);
    writeOrigin(base, host, port, out);
    out.append(newPath.getSize() ? newPath.getString() : "/");
    removeUpDir(out);
    return true;
}

bool LumvekUrl::normalizeUrl(const char* url, StringBuffer& out, LogBase&) {
    out.clear();
    StringBuffer host, login, password, path, query, fragment;
    int port;
    bool ipv6;
    crackHttpUrl(url, host, port, login, password, path, query, fragment, ipv6, nullptr);
    StringBuffer original;
    original.append(url);
    writeOrigin(original, host, port, out);
    out.append(path.getSize() ? path.getString() : "/");
    removeUpDir(out);
    if (query.getSize()) {
        out.appendChar('?');
        out.append(query);
    }
    return true;
}

bool LumvekUrl::IsDomainNumeric(const char* text) {
    if (!text) return true;
    for (; *text; ++text) {
        const char c = *text;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
    }
    return true;
}

bool LumvekUrl::IsTldValid(const char* text) {
    static const char* const kTlds[] = {
        "com",  "edu",  "gov",  "net",    "org",  "info", "it", "fr", "au", "jp", "uk", "nl", "us", "biz", "xxx", "de",
        "ad",   "ae",   "af",   "ag",     "ai",   "al",   "am", "an", "ao", "aq", "ar", "as", "at", "aw",  "az",  "ac",
        "ba",   "bb",   "bd",   "be",     "bf",   "bg",   "bh", "bi", "bj", "bm", "bn", "bo", "br", "bs",  "bt",  "bv",
        "bw",   "by",   "bz",   "ca",     "cc",   "cf",   "cg", "ch", "ci", "ck", "cd", "cl", "cm", "cn",  "co",  "cr",
        "cs",   "cu",   "cv",   "cx",     "cy",   "cz",   "dj", "dk", "dm", "do", "dz", "ec", "ee", "eg",  "eh",  "er",
        "es",   "et",   "fi",   "fj",     "fk",   "fm",   "fo", "fx", "ga", "gb", "gd", "ge", "gf", "gh",  "gi",  "gl",
        "gm",   "gn",   "gp",   "gq",     "gr",   "gs",   "gt", "gu", "gw", "gy", "hk", "hm", "hn", "hr",  "ht",  "hu",
        "id",   "ie",   "il",   "in",     "io",   "iq",   "ir", "is", "jm", "jo", "ke", "kg", "kh", "ki",  "km",  "kn",
        "kp",   "kr",   "kw",   "ky",     "kz",   "la",   "lb", "lc", "li", "lk", "lr", "ls", "lt", "lu",  "lv",  "ly",
        "ma",   "mc",   "md",   "mg",     "mh",   "mk",   "ml", "mm", "mn", "mo", "mp", "mq", "mr", "ms",  "mt",  "mu",
        "mv",   "mw",   "mx",   "my",     "mz",   "na",   "nc", "ne", "nf", "ng", "ni", "no", "np", "nr",  "nt",  "nu",
        "nz",   "om",   "pa",   "pe",     "pf",   "pg",   "ph", "pk", "pl", "pm", "pn", "pr", "pt", "pw",  "py",  "qa",
        "re",   "ro",   "ru",   "rw",     "sa",   "sb",   "sc", "sd", "se", "sg", "sh", "si", "sj", "sk",  "sl",  "sm",
        "sn",   "so",   "sr",   "st",     "su",   "sv",   "sx", "sy", "sz", "tc", "td", "tf", "tg", "th",  "tj",  "tk",
        "tm",   "tn",   "to",   "tp",     "tr",   "tt",   "tv", "tw", "tz", "ua", "ug", "um", "uy", "uz",  "va",  "vc",
        "ve",   "vg",   "vi",   "vn",     "vu",   "wf",   "ws", "ye", "yt", "yu", "za", "zm", "zr", "zw",  "int", "mil",
        "aero", "coop", "name", "museum", "arpa", "nato"};
    if (!text || !*text) return false;
    for (const char* tld : kTlds)
        if (std::strcmp(text, tld) == 0) return true;
    return false;
}

namespace {

bool isOneOf(const StringBuffer& label, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (label.equals(n)) return true;
    return false;
}

// Hosting services whose every subdomain is a separate site.
const std::initializer_list<const char*> kSharedHostLabels = {"blogspot",  "github", "gitlab", "herokuapp", "netlify",
                                                              "wordpress", "tumblr", "weebly", "wixsite"};

}  // namespace

void LumvekUrl::GetDomainBase(const StringBuffer& host, StringBuffer& out) {
    out.clear();
    StringBuffer copy;
    copy.append(host);
    copy.trim2();
    cutAtNonHostChars(copy);
    copy.trim2();
    ExtPtrArraySb labels;
    labels.setOwnsObjects(true);
    copy.split(labels, '.', false, false);
    const int n = labels.getSize();
    if (n < 2) {
        out.append(copy);
        return;
    }
    const StringBuffer& last = *labels.sbAt(n - 1);
    const StringBuffer& second = *labels.sbAt(n - 2);
    const StringBuffer* third = n >= 3 ? labels.sbAt(n - 3) : nullptr;
    auto lastTwo = [&] { out.append3(second.getString(), ".", last.getString()); };
    auto lastThree = [&] {
        out.append3(third->getString(), ".", second.getString());
        out.append2(".", last.getString());
    };
    if (n == 2) return lastTwo();
    if (isOneOf(last, {"com", "org", "edu", "net", "mil", "biz", "info", "coop", "name", "aero", "museum"})) {
        if (n == 3 && isOneOf(last, {"com", "net"}) && isOneOf(second, kSharedHostLabels)) return lastThree();
        return lastTwo();
    }
    if (last.equals("us")) {
        if (second.getSize() == 2 || isOneOf(second, {"dni", "fed"})) {
            out.append(copy);
            if (out.beginsWith("www.")) out.removeChunk(0, 4);
            return;
        }
        return lastTwo();
    }
    if (last.equals("cn") && second.getSize() == 2 &&
        isOneOf(second, {"ah", "bj", "cq", "fj", "gd", "gs", "gz", "gx", "ha", "hb", "he", "hi", "hl", "hn", "jl", "js",
                         "jx", "ln", "nm", "nx", "qh", "sc", "sd", "sh", "sn", "sx", "tj", "xj", "xz", "yn", "zj"}))
        return lastThree();
    if (isOneOf(second, {"co", "com", "edu", "org", "net"}) ||
        (second.equals("gov") && last.getSize() == 2 && third->getSize() > 0))
        return lastThree();
    lastTwo();
}

void LumvekUrl::BaseDomainFromUrl(const StringBuffer& url, StringBuffer& out) {
    StringBuffer host;
    getHttpUrlHostname(url.getString(), host);
    GetDomainBase(host, out);
}

UrlObject::UrlObject() : m_port(80), m_tls(false), m_ipv6(false), m_escapeSpaces(true), m_hideLogin(true) {
    m_password.setSecureBuf(true);
}

UrlObject::~UrlObject() { m_password.secureClear(); }

void UrlObject::clearUrlObj() {
    m_host.clear();
    m_login.clear();
    m_password.secureClear();
    m_path.clear();
    m_query.clear();
    m_fragment.clear();
    m_fullUrl.clear();
    m_port = 80;
    m_tls = false;
    m_ipv6 = false;
    m_escapeSpaces = true;
    m_hideLogin = true;
}

void UrlObject::getPathWithExtra(StringBuffer& out) const {
    out.append(m_path);
    if (m_query.getSize()) {
        out.appendChar('?');
        out.append(m_query);
    }
}

bool UrlObject::loadUrlUtf8(const char* url, LogBase& log) {
    LogContextExitor ctx(log, "urlObject_loadUrl");
    clearUrlObj();
    m_fullUrl.append(url);
    m_fullUrl.trim2();
    if (m_escapeSpaces) m_fullUrl.replaceAllOccurances(" ", "%20");
    if (!LumvekUrl::crackHttpUrl(m_fullUrl.getString(), m_host, m_port, m_login, m_password, m_path, m_query,
                                 m_fragment, m_ipv6, nullptr)) {
        log.LogError("Unable to parse URL");
        log.LogDataSb("url", m_fullUrl);
        return false;
    }
    m_host.removeCharOccurances('\\');
    if (m_hideLogin && m_login.getSize() && m_password.getSize()) {
        StringBuffer userInfo;
        userInfo.setSecureBuf(true);
        userInfo.append3("//", m_login.getString(), ":");
        userInfo.append2(m_password.getString(), "@");
        m_fullUrl.replaceFirstOccurance(userInfo.getString(), "//", false);
    }
    if (m_port == 0) m_port = 80;
    m_tls = m_fullUrl.beginsWithIgnoreCase("https");
    if (m_host.getSize() == 0) {
        log.LogError("No domain in URL");
        log.LogDataSb("url", m_fullUrl);
        return false;
    }
    if (m_path.getSize() == 0) m_path.append("/");
    return true;
}
