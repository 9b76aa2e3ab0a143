// The one loop that takes a request from pass to pass until its final
// answer: each pass runs an exchange on the pass's connection; a 401 is
// answered (Digest, Basic over TLS, the two legs of NTLM or Negotiate), a
// redirect is followed on a new connection within a limit, and a pooled
// connection the server had closed while it waited is reported, so the
// caller can try once more on a fresh one. The kinds of request differ in
// how they run an exchange and move to a redirect's target (the hooks) and
// in a few rules and texts of their own (the style).
#pragma once

#include "core/StringBuffer.h"
#include "httpengine/HttpOriginCredentials.h"

class HttpConnectionRc;
class HttpControl;
class HttpResult;
class LogBase;
class ProgressMonitor;
class _lvHttpRequest;

class HttpRequestLoop {
public:
    struct Style {
        int maxRedirects;
        // The 401 stays the answer when no value answers it; else the
        // request fails.
        bool authFailIsAnswer;
        // A challenge answered on a connection the server asked to close
        // goes on a new one.
        bool closeWhenAsked;
        // An answer of an unknown scheme is not kept for the next pass.
        bool dropUnknownAnswer;
        bool logRedirectUrl;
        const char* authFailText;
        const char* basicRefusedText;
        const char* basicHintText;
        const char* noTargetText;
        const char* tooManyText;
    };

    // Owns one reference of first (and of every connection it takes).
    // request may be null (quick requests).
    HttpRequestLoop(HttpConnectionRc* first, HttpControl& control, _lvHttpRequest* request, const StringBuffer& host,
                    bool tls, HttpResult& result, const Style& style, ProgressMonitor* pm, LogBase& log);
    virtual ~HttpRequestLoop();
    HttpRequestLoop(const HttpRequestLoop&) = delete;
    HttpRequestLoop& operator=(const HttpRequestLoop&) = delete;

    bool run(bool& lostConnection, LogBase& log);

protected:
    // One exchange on conn; authOnly: the body-less pass after the first
    // leg of NTLM or Negotiate.
    virtual bool exchange(HttpConnectionRc& conn, bool authOnly, LogBase& log) = 0;
    // The verb and URI the challenge's answer covers.
    virtual void challengeTarget(StringBuffer& verb, StringBuffer& uri, LogBase& log) = 0;
    virtual bool tlsNow() const = 0;
    // The URL a redirect's Location is resolved against.
    virtual void currentUrl(StringBuffer& url, LogBase& log) = 0;
    virtual bool headNeverRedirected() = 0;
    // Goes to newUrl: its URL, a new connection (replaceConnection) and the
    // credentials' next hop. False, logged, when it cannot.
    virtual bool moveTo(const StringBuffer& newUrl, int status, LogBase& log) = 0;

    HttpConnectionRc& conn() const { return *m_conn; }
    // Releases the current connection for next (may be null).
    void replaceConnection(HttpConnectionRc* next);
    // Between the legs of NTLM or Negotiate: the pending answer is sent once.
    bool inHandshake() const;
    // Marks the result failed; false, for returning.
    bool failRedirect(const char* text, LogBase& log);

    HttpControl& m_control;
    HttpResult& m_result;
    ProgressMonitor* m_pm;
    HttpOriginCredentials m_creds;
    int m_redirectCount = 0;

private:
    enum class Challenge { kRetry, kAnswered, kFailed, kNotAnswered };
    Challenge answerChallenge(LogBase& log);
    // False when the redirect cannot be followed; follow says whether there
    // is one to follow.
    bool checkRedirect(int status, StringBuffer& newUrl, bool& follow, LogBase& log);

    HttpConnectionRc* m_conn;
    const Style& m_style;
    bool m_handshakeStarted = false;
    bool m_handshakeDone = false;
    bool m_no401Handling = false;
    bool m_authOnly = false;
};
