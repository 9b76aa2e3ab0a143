// The settings every component that fetches over HTTP shares: the pool of
// keep-alive connections, the engine's per-request settings, the outcome of
// the last request and its body text, URL variables and the two browser
// imitations. It also hands the engine its connections (one per URL) and
// runs the quick text request, with its one retry as a browser.
#pragma once

#include <cstdint>

#include "core/XString.h"
#include "core/lvHashMap.h"
#include "httpengine/HttpConnPool.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpResult.h"
#include "tls/_clsTls.h"

class ClsSecureString;
class LogBase;
class ProgressMonitor;
class UrlObject;

class _clsHttp : public _clsTls, public HttpConnectionSource {
public:
    // Bodies up to this many bytes are kept as LastResponseBody unless the
    // application asks to keep every body.
    static constexpr unsigned kKeptBodyLimit = 65536;

    ~_clsHttp() override;

    // ---- Limits and redirects ----
    int get_MaxUrlLen() const { return m_control.m_maxUrlLen; }
    void put_MaxUrlLen(int n) { m_control.m_maxUrlLen = n; }
    uint32_t get_MaxResponseSize() const { return static_cast<uint32_t>(m_control.m_maxResponseSize); }
    void put_MaxResponseSize(uint32_t n) { m_control.m_maxResponseSize = n; }
    int get_ReadTimeout() const { return m_control.m_readTimeoutMs / 1000; }
    void put_ReadTimeout(int seconds) { m_control.m_readTimeoutMs = seconds * 1000; }
    bool get_FollowRedirects() const { return m_control.m_followRedirects; }
    void put_FollowRedirects(bool on) { m_control.m_followRedirects = on; }
    void get_FinalRedirectUrl(XString& out);
    bool get_WasRedirected();
    bool get_LastFromCache();

    // ---- Browser imitation (at most one is on) ----
    bool get_MimicFireFox() const { return m_mimicFireFox; }
    void put_MimicFireFox(bool on);
    bool get_MimicIE() const { return m_mimicIE; }
    void put_MimicIE(bool on);

    // ---- Proxy ----
    void get_ProxyDomain(XString& out);
    void put_ProxyDomain(XString& host);
    int get_ProxyPort() const { return m_port; }
    void put_ProxyPort(int port) { m_port = port; }
    void get_ProxyLogin(XString& out);
    void put_ProxyLogin(XString& login);
    void get_ProxyPassword(XString& out);
    void put_ProxyPassword(XString& password);
    void get_ProxyLoginDomain(XString& out);
    void put_ProxyLoginDomain(XString& domain);
    void get_ProxyAuthMethod(XString& out);
    void put_ProxyAuthMethod(XString& method);
    bool get_ProxyDirectTls() const { return m_directTls; }
    void put_ProxyDirectTls(bool on) { m_directTls = on; }

    // ---- Server credentials ----
    void get_Login(XString& out);
    void put_Login(XString& login);
    void get_LoginDomain(XString& out);
    void put_LoginDomain(XString& domain);
    void get_Password(XString& out);
    void put_Password(XString& password);
    bool SetPassword(ClsSecureString& password);
    bool SetSecurePassword(ClsSecureString& password);
    void get_AuthToken(XString& out);
    // Stored without a leading "Authorization:" and "Bearer", trimmed.
    void put_AuthToken(XString& token);
    void get_AuthSignature(XString& out);
    void put_AuthSignature(XString& signature);
    void get_UserAgent(XString& out);
    virtual void put_UserAgent(XString& agent);

    // ---- Web cache ----
    bool get_FetchFromCache();
    void put_FetchFromCache(bool on);
    bool get_UpdateCache();
    void put_UpdateCache(bool on);
    int get_NumCacheLevels();
    void put_NumCacheLevels(int levels);
    int get_NumCacheRoots();
    bool GetCacheRoot(int index, XString& out);
    void AddCacheRoot(XString& dir);
    void SetCacheDir(XString& dir);

    // ---- For the components and the engine ----
    // An empty value removes every field of the name; CR, LF or NUL in the
    // name or value refuse the field (logged, false).
    bool setQuickHeader(const char* name, XString& value, LogBase& log);
    void clearLastResult();
    bool closeAllConnections(ProgressMonitor* pm, LogBase& log);
    // The response as UTF-8 text; false for no response or a status of 400
    // or more (the text still holds the error body).
    bool quickRequestStr(const char* verb, XString& url, XString& out, ProgressMonitor* pm, LogBase& log);
    // The same for GET, retried once as Firefox when the server refuses
    // clients that are not browsers.
    bool quickGetRequestStr(XString& url, XString& out, ProgressMonitor* pm, LogBase& log);
    // HttpConnectionSource. A login in the URL serves that request alone
    // (the engine applies it per hop); Login and Password stay as they are.
    HttpConnectionRc* getHttpConnectionRcByUrl(const char* urlText, UrlObject& url, bool forceNew,
                                               LogBase& log) override;
    // The warning about a "DOMAIN\user" login.
    void addNtlmAuthWarningIfNeeded(LogBase& log);
    // Each "{$name}" of the URL becomes the variable's URL-encoded value.
    void substituteUrlVars(XString& url);
    // Logs the URL with the password of its user information hidden.
    static void logUrl(LogBase& log, const char* name, const char* url);
    // Copies the connect failure reason and the certificate-request flag.
    void takeSocketOutcome(const SocketParams& sp);

    HttpControl& control() { return m_control; }
    HttpConnPool& pool() { return m_pool; }
    HttpResult& lastResult() { return m_lastResult; }

protected:
    _clsHttp();
    void keepResponseText(const XString& text);

    HttpResult m_lastResult;
    XString m_lastResponseBody;
    bool m_keepResponseBody = false;
    HttpControl m_control;
    HttpConnPool m_pool;
    _lvHashMap m_urlVars;
    bool m_mimicIE = false;
    bool m_mimicFireFox = false;

private:
    bool setPasswordFrom(const char* method, ClsSecureString& password);
    bool quickTextRequest(const char* verb, XString& url, XString& out, ProgressMonitor* pm, LogBase& log);
    // Whether the last answer is the kind a server gives clients that are
    // not browsers.
    bool refusedAsNonBrowser();
};
