// Renders the text of HTTP/1.1 requests: the start line (absolute form
// toward a plain HTTP proxy), Host and Cookie lines, URLs for logs and
// redirects, the header block of a quick request (no body, built from a
// URL, the default header fields and the settings), and every
// Authorization and Proxy-Authorization value sent up front. No state:
// every operation is class-level. Text is UTF-8; lines end with CRLF.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class DataBuffer;
class HttpControl;
class HttpResult;
class LogBase;
class LumvekSysTime;
class MimeHeader;
class ProgressMonitor;
class _clsHttpProxyClient;
class _lvHttpRequest;

class HttpRequestBuilder {
public:
    virtual ~HttpRequestBuilder() {}

    // ---- Start line, Host, URLs ----
    // "VERB target HTTP/version" CRLF into lineOut and the target alone
    // into targetOut. False, nothing written, for a verb or extra
    // parameters holding CR, LF or NUL.
    static bool genStartLine(const char* verb, const char* httpVersion, const StringBuffer& host, int port, bool tls,
                             const char* path, const char* extraParams, HttpControl& control,
                             _clsHttpProxyClient& proxy, StringBuffer& lineOut, StringBuffer& targetOut, LogBase& log);
    // The scheme and authority of an absolute URI toward a plain HTTP
    // proxy; empty inside a CONNECT tunnel or without a proxy.
    static void buildStartLineExtraForProxy(const StringBuffer& host, int port, bool tls, HttpControl& control,
                                            _clsHttpProxyClient& proxy, StringBuffer& out, LogBase& log);
    // Appends "Host: value" CRLF; hostValueOut receives the value.
    static void addHostHeader(const StringBuffer& host, int port, StringBuffer& headerOut, StringBuffer& hostValueOut);
    // The authority of a Host value or URI: lower case, an IPv6 literal in
    // brackets, ":port" unless the port is 80 or 443 (or omitDefault is
    // false and the port is 443).
    static void appendAuthority(const StringBuffer& host, int port, bool omit443, StringBuffer& out);
    // "http[s]://host[:port]/path": composeUrl keeps port 443, buildFullUrl
    // drops it.
    static void composeUrl(const StringBuffer& host, int port, bool tls, const char* path, StringBuffer& out);
    static void buildFullUrl(const StringBuffer& host, bool tls, int port, const char* path, StringBuffer& out);

    // ---- Quick requests ----
    // The complete header block ending with the empty line; false only
    // when a signature or OAuth 1.0a value cannot be made (or a value to
    // insert holds a line break).
    static bool buildQuickRequest(const char* url, const StringBuffer& host, bool ipv6Literal, bool tls, int port,
                                  const char* verb, const char* path, const char* query, HttpControl& control,
                                  _clsHttpProxyClient& proxy, const char* authValue, HttpResult& result,
                                  bool revalidate, const char* etag, const LumvekSysTime* revalidateTime,
                                  StringBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // Parses the URL and renders its quick request without sending it.
    static bool buildRequestX(const char* url, const char* verb, HttpControl& control, _clsHttpProxyClient& proxy,
                              StringBuffer& out, LogBase& log, ProgressMonitor* monitor);
    // Appends "Cookie: value" CRLF when cookies apply to the request.
    static bool addCookies(HttpControl& control, const StringBuffer& host, bool secure, const char* path,
                           StringBuffer& out, LogBase& log, ProgressMonitor* monitor);

    // ---- Authorization sent up front (HttpRequestAuth.cpp) ----
    static void addBasicAuth2(HttpControl& control, bool secure, StringBuffer& out, LogBase& log,
                              ProgressMonitor* monitor);
    static void addBasicProxyAuth(_clsHttpProxyClient& proxy, HttpControl& control, StringBuffer& out, LogBase& log,
                                  ProgressMonitor* monitor);
    // Appends "OAuth " and the signed parameters; false on failure.
    static bool addOAuth1Header(HttpControl& control, const char* url, const char* verb, const DataBuffer& bodyHash,
                                StringBuffer& out, LogBase& log);
    // Appends the Signature value keyed by the HMAC secret of the
    // control's signature settings; false on failure.
    static bool addAuthSignatureHeader(HttpControl& control, const char* requestTarget, const char* verb,
                                       int64_t contentLength, const char* host, const char* contentType,
                                       const MimeHeader& headers, _lvHttpRequest* request, StringBuffer& out,
                                       LogBase& log);
    // Appends "Basic " and the base64 of user ":" password.
    static void appendBasicValue(const StringBuffer& user, const StringBuffer& password, StringBuffer& out);
    // Appends "name: Basic " and the base64 of user ":" password, CRLF.
    static void appendBasicLine(const char* name, const StringBuffer& user, const StringBuffer& password,
                                StringBuffer& out);
    // Appends "Authorization: value" CRLF; false, nothing appended, for a
    // value holding CR, LF or NUL.
    static bool appendAuthorizationLine(const char* value, StringBuffer& out, LogBase& log);
    // Whether the signature settings name a "date" member.
    static bool signatureWantsDate(HttpControl& control);
};
