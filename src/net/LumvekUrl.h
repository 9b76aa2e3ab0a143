// URL handling: splitting a URL into host, port, user information, path,
// query and fragment; resolving a relative reference; normalising; and
// reducing a host to its registrable base domain. Splitting is lenient: it
// never rejects a text, it only finds what parts it can.
#pragma once

#include "core/StringBuffer.h"

class LogBase;

class LumvekUrl {
public:
    virtual ~LumvekUrl() {}

    // False only for a null URL. The authority ends at the first '/', '?'
    // or '#'; user information is what stands before its last '@'.
    static bool crackHttpUrl(const char* url, StringBuffer& host, int& port, StringBuffer& login,
                             StringBuffer& password, StringBuffer& path, StringBuffer& query, StringBuffer& fragment,
                             bool& ipv6, LogBase* log);
    static bool getHttpUrlHostname(const char* url, StringBuffer& host);
    static bool getDomainFromUrl(const char* url, StringBuffer& host) { return getHttpUrlHostname(url, host); }
    static bool getHttpUrlPath(const char* url, StringBuffer& path);

    // The base path's last segment replaced by the relative text.
    static void combineUrlPath(const char* basePath, const char* relative, StringBuffer& out);
    static bool CombineUrl(const StringBuffer& base, const StringBuffer& relative, StringBuffer& out, LogBase& log);
    // Resolves "./" and "../" segments in place, never past the host.
    static void removeUpDir(StringBuffer& url);
    static bool normalizeUrl(const char* url, StringBuffer& out, LogBase& log);

    // True when the text holds no ASCII letter (null too).
    static bool IsDomainNumeric(const char* text);
    static bool IsTldValid(const char* text);
    static void GetDomainBase(const StringBuffer& host, StringBuffer& out);
    static void BaseDomainFromUrl(const StringBuffer& url, StringBuffer& out);
};

// One parsed URL.
class UrlObject {
public:
    UrlObject();
    virtual ~UrlObject();
    UrlObject(const UrlObject&) = delete;
    UrlObject& operator=(const UrlObject&) = delete;

    bool loadUrlUtf8(const char* url, LogBase& log);
    // The path, then "?" and the query when there is one.
    void getPathWithExtra(StringBuffer& out) const;
    void clearUrlObj();

    StringBuffer m_host;  // lower case; an IPv6 literal without brackets
    int m_port;
    bool m_tls;
    bool m_ipv6;
    StringBuffer m_login;
    StringBuffer m_password;  // wiped on destruction
    StringBuffer m_path;
    StringBuffer m_query;
    StringBuffer m_fragment;
    StringBuffer m_fullUrl;  // trimmed, spaces escaped, login hidden as set
    bool m_escapeSpaces;
    bool m_hideLogin;
};
