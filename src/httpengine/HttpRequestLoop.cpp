#include "httpengine/HttpRequestLoop.h"

#include "core/LogBase.h"
#include "httpengine/HttpConnectionRc.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpRedirectRules.h"
#include "httpengine/HttpResult.h"

using namespace HttpLoopRules;

namespace {

// More passes than any request needs: redirects and the legs of a
// handshake are limited on their own.
constexpr int kMaxPasses = 20;

}  // namespace

HttpRequestLoop::HttpRequestLoop(HttpConnectionRc* first, HttpControl& control, _lvHttpRequest* request,
                                 const StringBuffer& host, bool tls, HttpResult& result, const Style& style,
                                 ProgressMonitor* pm, LogBase& log)
    : m_control(control), m_result(result), m_pm(pm), m_creds(control, request, host, tls, log), m_conn(first),
      m_style(style) {}

HttpRequestLoop::~HttpRequestLoop() { replaceConnection(nullptr); }

void HttpRequestLoop::replaceConnection(HttpConnectionRc* next) {
    if (m_conn) m_conn->decRefCount();
    m_conn = next;
}

bool HttpRequestLoop::failRedirect(const char* text, LogBase& log) {
    log.LogError(text);
    m_result.m_failed = true;
    return false;
}

bool HttpRequestLoop::inHandshake() const { return m_handshakeStarted || m_handshakeDone; }

bool HttpRequestLoop::run(bool& lostConnection, LogBase& log) {
    lostConnection = false;
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        const bool ok = exchange(*m_conn, m_authOnly, log);
        m_authOnly = false;
        if (!ok) {
            if (m_conn->lostKeepAlive()) lostConnection = true;
            return false;
        }
        const int status = m_result.m_responseHeader.get_StatusCode();
        if (status == 401 && !m_no401Handling && m_creds.credentialsAllowed()) {
            const Challenge c = answerChallenge(log);
            if (c == Challenge::kRetry) continue;
            if (c == Challenge::kAnswered) return true;
            if (c == Challenge::kFailed) return false;
        }
        bool follow = false;
        StringBuffer newUrl;
        if (!checkRedirect(status, newUrl, follow, log)) return false;
        if (!follow) return true;
        if (!moveTo(newUrl, status, log)) return false;
        ++m_redirectCount;
    }
    return true;
}

HttpRequestLoop::Challenge HttpRequestLoop::answerChallenge(LogBase& log) {
    StringBuffer verb, uri;
    challengeTarget(verb, uri, log);
    HttpConnectionRc& c = *m_conn;
    if (!c.computeAuthorization(uri.getString(), verb.getString(), m_result, m_control, m_handshakeStarted,
                                c.m_pendingAuth, m_pm, log)) {
        log.LogError(m_style.authFailText);
        return m_style.authFailIsAnswer ? Challenge::kAnswered : Challenge::kFailed;
    }
    const bool closeFirst = m_style.closeWhenAsked && m_result.hasConnectionClose();
    const AnswerScheme scheme = schemeOf(c.m_pendingAuth);
    if (scheme == kDigest || (scheme == kBasic && tlsNow())) {
        m_no401Handling = true;
        if (closeFirst) c.quickCloseHttpConnection(m_pm, log, false);
        return Challenge::kRetry;
    }
    if (scheme == kNtlm || scheme == kNegotiate) {
        if (closeFirst) c.quickCloseHttpConnection(m_pm, log, false);
        // The first leg's answer goes without the body; the second leg's
        // 401 is the answer.
        m_authOnly = !m_handshakeStarted;
        m_no401Handling = m_handshakeStarted;
        if (m_handshakeStarted) m_handshakeDone = true;
        m_handshakeStarted = true;
        return Challenge::kRetry;
    }
    if (scheme == kBasic) {
        log.LogError(m_style.basicRefusedText);
        log.LogError(m_style.basicHintText);
        c.m_pendingAuth.secureClear();
    } else if (m_style.dropUnknownAnswer) {
        c.m_pendingAuth.secureClear();
    }
    return Challenge::kNotAnswered;
}

bool HttpRequestLoop::checkRedirect(int status, StringBuffer& newUrl, bool& follow, LogBase& log) {
    follow = false;
    StringBuffer curUrl;
    currentUrl(curUrl, log);
    const bool redirect = isRedirectStatus(status);
    StringBuffer location;
    const bool haveTarget = redirect && m_result.getRedirectUrl(curUrl, location, newUrl, log) && newUrl.getSize();
    if (haveTarget) m_result.m_finalRedirectUrl.setString(newUrl);
    if (!m_control.m_followRedirects || !redirect || headNeverRedirected()) return true;
    if (!haveTarget) return failRedirect(m_style.noTargetText, log);
    if (m_redirectCount >= m_style.maxRedirects) {
        // The last redirect answer stays the result.
        log.LogError(m_style.tooManyText);
        log.LogDataLong("redirectCount", m_redirectCount);
        m_result.m_failed = true;
        return false;
    }
    m_result.m_wasRedirected = true;
    if (m_style.logRedirectUrl && log.m_verboseLogging) log.LogDataSb("redirectUrl", newUrl);
    if (!HttpConnectionRc::fireHttpRedirect(m_pm, curUrl.getString(), location.getString(), newUrl.getString()))
        return failRedirect("Redirect aborted by application callback.", log);
    follow = true;
    return true;
}
