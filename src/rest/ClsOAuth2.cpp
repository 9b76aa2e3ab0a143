/*
 * Starts, watches and cancels an OAuth 2.0 browser sign-in and holds its settings and results.
 * StartAuth retires any running flow, draws a fresh state value and PKCE verifier, binds a
 * listening socket, hands it to a detached thread and returns the URL to open in a browser. That
 * thread reports back through m_authFlowState and the append helpers, which check the flow number
 * under the component's lock, while Monitor polls the state without holding it. The lock must be
 * re-entrant, since methods holding it call others that take it again.
 */
#include "rest/ClsOAuth2.h"

#include <cstring>
#include <new>
#include <optional>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "crypto/LumvekRand.h"
#include "crypto/Sha2.h"
#include "frame/lvThread.h"
#include "net/ClsSocket.h"
#include "net/NetClock.h"
#include "platform/Psdk.h"
#include "platform/ProgressMonitor.h"
#include "text/lvUrlEncode.h"

namespace {

// How long StartAuth waits for a cancelled flow to end before going on regardless; the flow number
// keeps a thread that is still alive from writing afterwards.
constexpr unsigned kStartWaitMs = 2000;
constexpr size_t kListenerStack = 256 * 1024;

// Replaces the page with one that redirects the browser at once and shows text meanwhile. Nothing
// is escaped, so host, path and text must already be fit for HTML.
void setPage(XString& page, const char* host, const char* path, const char* text) {
    page.setFromUtf8("<html><head><meta http-equiv='refresh' content='0;url=https://");
    page.appendUtf8(host);
    page.appendUtf8(path);
    page.appendUtf8("'></head><body>");
    page.appendUtf8(text);
    page.appendUtf8("</body></html>");
}

// n random bytes as base64url without padding.
bool randomBase64Url(unsigned n, StringBuffer& out) {
    DataBuffer bytes;
    // Marked before it is filled, because the bytes become the state value or the PKCE verifier.
    bytes.setSecure(true);
    if (!LumvekRand::randomBytes(n, bytes)) return false;
    return bytes.encodeDB("base64url", out);
}

bool isIpv4Literal(const char* s) {
    int dots = 0, digits = 0;
    for (; *s; ++s) {
        if (*s == '.') {
            if (digits == 0) return false;
            ++dots;
            digits = 0;
        } else if (*s >= '0' && *s <= '9') {
            if (++digits > 3) return false;
        } else {
            return false;
        }
    }
    return dots == 3 && digits > 0;
}

}  // namespace

ClsOAuth2::ClsOAuth2() {
    setClassNumber(kClassNumber);
    // The secret fields are marked while still empty, so no secret is stored in them unmarked.
    m_clientSecret.setSecureX(true);
    m_accessToken.setSecureX(true);
    m_refreshToken.setSecureX(true);
    m_accessTokenResponse.setSecureX(true);
    m_codeVerifier.setSecureBuf(true);
    m_responseType.setFromUtf8("code");
    m_codeChallengeMethod.setFromUtf8("S256");
    m_localHost.setFromUtf8("localhost");
    setPage(m_redirectAllowHtml, kPagesHost, "/oauth2_allowed.html", "Thank you for allowing access.");
    setPage(m_redirectDenyHtml, kPagesHost, "/oauth2_denied.html", "The app will not have access.");
}

// Gives null when memory runs out; the constructor is private, so callers outside the class come
// through here.
ClsOAuth2* ClsOAuth2::createNewCls() { return new (std::nothrow) ClsOAuth2(); }

// The listener thread owns a reference while it runs, so the last release comes after the thread
// has let go. What remains is to drop the two sockets and wipe the values that outlive a flow.
ClsOAuth2::~ClsOAuth2() {
    CritSecExitor cs(this);
    clearListener();
    if (m_tokenEndpointConnection) m_tokenEndpointConnection->decRefCount();
    m_tokenEndpointConnection = nullptr;
    m_codeVerifier.secureClear();
    m_stateParam.secureClear();
}

// ---- Properties ----

namespace {

// The copy is made under the lock because the listener thread may be writing the same field, such
// as the failure text.
void getLocked(ClsBase& owner, XString& field, XString& out) {
    CritSecExitor cs(&owner);
    out.copyFromX(field);
}

// Trimming touches the stored copy, not the caller's string. The setters for the HTML pages,
// resource, response mode and response type pass false and keep the text exactly as given.
void putLocked(ClsBase& owner, XString& field, XString& v, bool trim) {
    CritSecExitor cs(&owner);
    field.copyFromX(v);
    if (trim) field.trim2();
}

void getSecret(ClsBase& owner, XString& field, XString& out) {
    // The caller's string is marked before the secret is copied into it.
    out.setSecureX(true);
    getLocked(owner, field, out);
}

}  // namespace

void ClsOAuth2::get_AccessToken(XString& out) { getSecret(*this, m_accessToken, out); }
void ClsOAuth2::put_AccessToken(XString& v) { putLocked(*this, m_accessToken, v, true); }
void ClsOAuth2::get_AccessTokenResponse(XString& out) { getSecret(*this, m_accessTokenResponse, out); }
void ClsOAuth2::get_AppCallbackUrl(XString& out) { getLocked(*this, m_appCallbackUrl, out); }
void ClsOAuth2::put_AppCallbackUrl(XString& v) { putLocked(*this, m_appCallbackUrl, v, true); }
void ClsOAuth2::get_AuthorizationEndpoint(XString& out) { getLocked(*this, m_authorizationEndpoint, out); }
void ClsOAuth2::put_AuthorizationEndpoint(XString& v) { putLocked(*this, m_authorizationEndpoint, v, true); }
void ClsOAuth2::get_ClientId(XString& out) { getLocked(*this, m_clientId, out); }
void ClsOAuth2::put_ClientId(XString& v) { putLocked(*this, m_clientId, v, true); }
void ClsOAuth2::get_ClientSecret(XString& out) { getSecret(*this, m_clientSecret, out); }
void ClsOAuth2::put_ClientSecret(XString& v) { putLocked(*this, m_clientSecret, v, true); }
void ClsOAuth2::get_CodeChallengeMethod(XString& out) { getLocked(*this, m_codeChallengeMethod, out); }
void ClsOAuth2::put_CodeChallengeMethod(XString& v) { putLocked(*this, m_codeChallengeMethod, v, true); }
void ClsOAuth2::get_FailureInfo(XString& out) { getLocked(*this, m_failureInfo, out); }
void ClsOAuth2::get_LocalHost(XString& out) { getLocked(*this, m_localHost, out); }
void ClsOAuth2::put_LocalHost(XString& v) { putLocked(*this, m_localHost, v, true); }
void ClsOAuth2::get_RedirectAllowHtml(XString& out) { getLocked(*this, m_redirectAllowHtml, out); }
void ClsOAuth2::put_RedirectAllowHtml(XString& v) { putLocked(*this, m_redirectAllowHtml, v, false); }
void ClsOAuth2::get_RedirectDenyHtml(XString& out) { getLocked(*this, m_redirectDenyHtml, out); }
void ClsOAuth2::put_RedirectDenyHtml(XString& v) { putLocked(*this, m_redirectDenyHtml, v, false); }
void ClsOAuth2::get_RedirectReqReceived(XString& out) { getLocked(*this, m_redirectReqReceived, out); }
void ClsOAuth2::get_RefreshToken(XString& out) { getSecret(*this, m_refreshToken, out); }
void ClsOAuth2::put_RefreshToken(XString& v) { putLocked(*this, m_refreshToken, v, true); }
void ClsOAuth2::get_Resource(XString& out) { getLocked(*this, m_resource, out); }
void ClsOAuth2::put_Resource(XString& v) { putLocked(*this, m_resource, v, false); }
void ClsOAuth2::get_ResponseMode(XString& out) { getLocked(*this, m_responseMode, out); }
void ClsOAuth2::put_ResponseMode(XString& v) { putLocked(*this, m_responseMode, v, false); }
void ClsOAuth2::get_ResponseType(XString& out) { getLocked(*this, m_responseType, out); }
void ClsOAuth2::put_ResponseType(XString& v) { putLocked(*this, m_responseType, v, false); }
void ClsOAuth2::get_Scope(XString& out) { getLocked(*this, m_scope, out); }
void ClsOAuth2::put_Scope(XString& v) { putLocked(*this, m_scope, v, true); }
void ClsOAuth2::get_TokenEndpoint(XString& out) { getLocked(*this, m_tokenEndpoint, out); }
void ClsOAuth2::put_TokenEndpoint(XString& v) { putLocked(*this, m_tokenEndpoint, v, true); }
void ClsOAuth2::get_TokenType(XString& out) { getLocked(*this, m_tokenType, out); }
void ClsOAuth2::put_TokenType(XString& v) { putLocked(*this, m_tokenType, v, true); }

// Counts random bytes, not characters: zero or less becomes 4, and 600 becomes 512. The URL shows
// them in hex, so 4 bytes make 8 digits.
void ClsOAuth2::put_NonceLength(int n) { m_nonceLength = n <= 0 ? 4 : (n > 512 ? 512 : n); }

// ---- Flow bookkeeping ----

bool ClsOAuth2::flowShouldStop(uint32_t flow) const {
    // Reads without taking the lock, so the thread can poll it cheaply. The cancel flag belongs to
    // the component and StartAuth resets it; the number comparison still stops an older thread
    // after that reset.
    return m_cancelRequested.load() || m_flowNumber.load() != flow || getRefCount() <= 1;
}

bool ClsOAuth2::setFlowState(uint32_t flow, int state) {
    // Check and write share one lock hold, and StartAuth changes the number under the same lock,
    // so no newer flow can begin between the two.
    CritSecExitor cs(this);
    if (m_flowNumber.load() != flow) return false;
    m_authFlowState = state;
    return true;
}

void ClsOAuth2::appendFailureInfo(uint32_t flow, const char* text) {
    CritSecExitor cs(this);
    if (m_flowNumber.load() == flow) m_failureInfo.appendUtf8(text);
}

void ClsOAuth2::appendFailureValue(uint32_t flow, const char* name, const char* value) {
    CritSecExitor cs(this);
    if (m_flowNumber.load() != flow) return;
    m_failureInfo.appendUtf8(name);
    m_failureInfo.appendUtf8(": ");
    m_failureInfo.appendUtf8(value);
    m_failureInfo.appendUtf8("\r\n");
}

// Adds one line per parameter: name "error" with value "access_denied" gives "query param: error:
// access_denied".
void ClsOAuth2::appendFailureParam(uint32_t flow, const char* name, const char* value) {
    CritSecExitor cs(this);
    if (m_flowNumber.load() != flow) return;
    m_failureInfo.appendUtf8("query param: ");
    m_failureInfo.appendUtf8(name);
    m_failureInfo.appendUtf8(": ");
    m_failureInfo.appendUtf8(value);
    m_failureInfo.appendUtf8("\r\n");
}

void ClsOAuth2::appendRedirectReceived(uint32_t flow, const char* text) {
    CritSecExitor cs(this);
    if (m_flowNumber.load() == flow) m_redirectReqReceived.appendUtf8(text);
}

// Gives up the component's own reference and nulls the pointer, so a second call does nothing. It
// is called both with and without the lock held.
void ClsOAuth2::clearListener() {
    CritSecExitor cs(this);
    if (m_listener) m_listener->decRefCount();
    m_listener = nullptr;
}

// ---- Methods ----

void ClsOAuth2::codeChallengeOf(const StringBuffer& verifier, bool s256, StringBuffer& out) {
    // Both branches append, so out must be empty on entry.
    if (!s256) {
        out.append(verifier);
        return;
    }
    unsigned char digest[32];
    // Hashes the verifier's characters as sent, not the random bytes they encode, because the
    // server repeats the hash on the text it receives. The 32-byte digest becomes 43 base64url
    // characters.
    _lvSha2::calcSha256_bytes(reinterpret_cast<const unsigned char*>(verifier.getString()), verifier.getSize(), digest);
    DataBuffer::encodeDB2("base64url", digest, sizeof digest, out);
}

bool ClsOAuth2::StartAuth(XString& url) {
    // Emptied first, so each failing return leaves the caller with no URL.
    url.clear();
    {
        // A short hold of its own: the wait below must run unlocked, since the old thread needs
        // the lock to record its final state.
        CritSecExitor cs(this);
        m_redirectReqReceived.clear();
    }
    const int initialState = m_authFlowState.load();
    // States 1 and 2 mean a flow is still under way; Monitor waits on the same two.
    const bool running = initialState == 1 || initialState == 2;
    if (running) {
        m_cancelRequested = true;
        const uint64_t start = lvMonotonicMs();
        for (int s = m_authFlowState.load(); (s == 1 || s == 2) && lvMonotonicMs() - start <= kStartWaitMs;
             s = m_authFlowState.load())
            Psdk::sleepMs(20);
    }

    // Held until the return, so the new thread's first locked write waits until the URL is
    // complete.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "StartAuth");
    m_log.LogDataLong("initialAuthFlowState", initialState);
    if (running) {
        m_log.LogInfo("A listener background thread was already running.  Canceled it..");
        m_log.LogDataLong("afterWaitAuthFlowState", m_authFlowState.load());
    }
    // From here on a listener thread of an earlier flow writes nothing.
    const uint32_t flow = m_flowNumber.load() + 1;
    // The number must move before the cancel flag is reset. An old thread reads the flag first and
    // the number second, so it finds either the flag still set or a number that is not its own; in
    // the reverse order it could miss both and run on.
    m_flowNumber = flow;
    m_cancelRequested = false;
    // Results of the previous flow go now, so they are gone even if this start fails further down.
    m_accessToken.secureClear();
    m_refreshToken.secureClear();
    m_tokenType.clear();
    m_accessTokenResponse.secureClear();

    m_stateParam.secureClear();
    m_codeVerifier.secureClear();
    StringBuffer challenge;
    // 32 bytes give 43 characters, the shortest verifier RFC 7636 allows. Without PKCE the
    // verifier stays empty.
    if (!randomBase64Url(32, m_stateParam) || (m_codeChallenge && !randomBase64Url(32, m_codeVerifier))) {
        m_log.LogError("Failed to generate random bytes.");
        return false;
    }
    // S256 in any letter case selects the digest; any other method name yields the verifier
    // itself.
    if (m_codeChallenge) codeChallengeOf(m_codeVerifier, m_codeChallengeMethod.equalsIgnoreCaseUtf8("S256"), challenge);

    // Released before binding, because a fixed port still held by the earlier listener could not
    // be bound again.
    clearListener();
    // State 0 stands until the thread is about to start, so after an earlier failure Monitor
    // returns at once instead of waiting.
    m_authFlowState = 0;
    m_failureInfo.clear();

    ClsSocket* listener = ClsSocket::createNewCls();
    if (!listener) return false;
    // The field takes over the reference that came with creation, which clearListener later
    // releases.
    m_listener = listener;
    // The browser is on this machine: listen on loopback (or the address
    // the application names), never on every interface.
    XString bindIp;
    // Only a dotted address is bound as given; "localhost", "none", other names and an empty value
    // all fall back to 127.0.0.1. The redirect URI below still uses the name as set.
    bindIp.setFromUtf8(isIpv4Literal(m_localHost.getUtf8()) ? m_localHost.getUtf8() : "127.0.0.1");
    listener->put_ClientIpAddress(bindIp);
    const int first = m_listenPort.load(), last = m_listenPortRangeEnd.load();
    bool bound;
    // A range needs a positive first port and a larger last one. With 5000 and 5000, or with no
    // end set, the single port is bound instead.
    if (first > 0 && first < last) {
        const int port = listener->BindAndListenPortRange(first, last, 5, nullptr);
        m_log.LogDataLong("boundPort", port);
        bound = port > 0;
        if (bound) m_log.LogInfo("Successfully bound to a port, continuing...");
    } else {
        bound = listener->BindAndListen(first, 5, nullptr);
    }
    if (!bound) {
        m_log.LogError("Failed.");
        clearListener();
        return false;
    }
    // Read back from the socket, since the bound port may be another than the configured one: one
    // out of the range, or the system's choice for port 0.
    const int port = listener->get_ListenPort();
    m_log.LogDataLong("listenPort", port);
    m_log.LogDataX("appCallbackUrl", m_appCallbackUrl);

    m_redirectUri.clear();
    if (!m_appCallbackUrl.isEmpty()) {
        m_redirectUri.append(m_appCallbackUrl.getUtf8());
    } else if (!m_localHost.isEmpty() && !m_localHost.equalsIgnoreCaseUtf8("none")) {
        m_redirectUri.append("http://");
        m_redirectUri.append(m_localHost.getUtf8());
        m_redirectUri.appendChar(':');
        m_redirectUri.appendInt64(port);
        m_redirectUri.appendChar('/');
    }
    m_log.LogDataSb("m_redirectUri", m_redirectUri);

    ListenerStart* start = new (std::nothrow) ListenerStart{this, flow};
    // The thread's reference and state 1 are set before the start, because the thread may run
    // before the call returns. A successful start hands the start record to the thread; the
    // failure branch undoes each step, and deleting a null record is harmless.
    incRefCount();
    m_authFlowState = 1;
    if (!start || !lvStartDetachedThread(OAuth2AcceptThreadProc, start, kListenerStack)) {
        delete start;
        decRefCount();
        m_authFlowState = 0;
        clearListener();
        m_log.LogError("Failed to start accept thread");
        return false;
    }

    StringBuffer built;
    // Comes after the redirect URI and state value are set, as both go into the URL. Nothing from
    // here on can fail, so the running thread never has to be called back.
    buildAuthorizationUrl(challenge, built);
    url.setFromUtf8(built.getString());
    m_log.LogDataSb("url", built);
    logSuccessFailure(true);
    return true;
}

void ClsOAuth2::buildAuthorizationUrl(const StringBuffer& challenge, StringBuffer& url) {
    // Percent-encodes text onto the end of the URL, so the scope "openid email" becomes
    // "openid%20email". Response type, response mode and the names of extra parameters are added
    // as they stand.
    const auto enc = [&url](const char* text) {
        _lvUrlEncode::urlEncodeRfc3986(reinterpret_cast<const unsigned char*>(text),
                                       static_cast<unsigned>(std::strlen(text)), url);
    };
    StringBuffer endpoint(m_authorizationEndpoint.getUtf8());
    // The leading dot makes only a subdomain of that host match, not the bare host after "//". The
    // comparison is case-sensitive, unlike the other two word tests here.
    StringBuffer dottedJsonHost(".");
    dottedJsonHost.append(kJsonExchangeHost);
    const bool jsonHost = endpoint.containsSubstring(dottedJsonHost.getString());

    url.append(endpoint);
    if (endpoint.containsSubstringNoCase(kOfflineWord)) {
        // Google issues a refresh token for offline access, and the consent prompt makes it do so
        // again for a user who agreed before. The ResponseType property is not consulted in this
        // branch.
        url.append("?response_type=code&access_type=offline&prompt=consent");
    } else {
        // Writes the default into the property itself, so get_ResponseType reports "code"
        // afterwards.
        if (m_responseType.isEmpty()) m_responseType.setFromUtf8("code");
        url.append("?response_type=");
        url.append(m_responseType.getUtf8());
    }
    if (!m_responseMode.isEmpty()) {
        url.append("&response_mode=");
        url.append(m_responseMode.getUtf8());
    }
    if (!m_scope.isEmpty()) {
        url.append("&scope=");
        enc(m_scope.getUtf8());
        m_log.LogDataX("scope", m_scope);
    }
    if (m_redirectUri.getSize() != 0) {
        url.append(jsonHost ? "&redirectUrl=" : "&redirect_uri=");
        enc(m_redirectUri.getString());
    }
    url.append(jsonHost ? "&appId=" : "&client_id=");
    enc(m_clientId.getUtf8());
    m_log.LogDataX("clientId", m_clientId);
    url.append("&state=");
    // Needs no encoding: the base64url alphabet holds only characters that are legal in a query.
    url.append(m_stateParam);
    if (m_includeNonce) {
        DataBuffer nonce;
        if (LumvekRand::randomBytes(static_cast<unsigned>(m_nonceLength.load()), nonce)) {
            url.append("&nonce=");
            url.appendHexDataNoWS(nonce.getData2(), nonce.getSize(), false);
        }
    }
    m_log.LogDataLong("codeChallenge", m_codeChallenge ? 1 : 0);
    // With S256 only the digest passes through the browser; the verifier stays in m_codeVerifier
    // to prove at the code exchange that the same client is asking.
    if (m_codeChallenge) {
        url.append("&code_challenge=");
        url.append(challenge);
        url.append("&code_challenge_method=");
        url.append(m_codeChallengeMethod.getUtf8());
        m_log.LogDataX("codeChallengeMethod", m_codeChallengeMethod);
    }
    StringBuffer name, value;
    // Runs until the index passes the last parameter; the buffers are emptied so each turn starts
    // afresh.
    for (int i = 0; m_authQueryParams.getParamByIndex(i, name, value); ++i) {
        url.appendChar('&');
        url.append(name);
        url.appendChar('=');
        enc(value.getString());
        name.clear();
        value.clear();
    }
    // The application's own prompt parameter, already added by the loop above, takes precedence.
    if (endpoint.containsSubstringNoCase(kLoginPromptWord) && m_authQueryParams.indexOfParam("prompt") < 0)
        url.append("&prompt=login");
}

bool ClsOAuth2::Monitor(ProgressEvent* progress) {
    // The lock only opens the context: the wait must leave the listener
    // and the property getters free.
    std::optional<LogContextExitor> ctx;
    {
        CritSecExitor cs(this);
        ctx.emplace(*this, "Monitor");
    }
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    m_log.LogDataLong("authFlowState", m_authFlowState.load());
    // Looks at the state every 50 ms. With no flow running the loop is skipped altogether.
    for (int s = m_authFlowState.load(); s == 1 || s == 2; s = m_authFlowState.load()) {
        // Without a progress callback there may be no monitor to ask. An abort ends this wait
        // only; the flow goes on until Cancel or a new StartAuth.
        if (pmp.getPm() && pmp.getPm()->abortCheck(m_log)) {
            CritSecExitor cs(this);
            m_log.LogError("Aborted by application callback.");
            return false;
        }
        Psdk::sleepMs(50);
    }
    CritSecExitor cs(this);
    m_log.LogDataLong("finalAuthFlowState", m_authFlowState.load());
    // True means the flow is over, not that it succeeded; the caller reads AuthFlowState for the
    // outcome.
    return true;
}

bool ClsOAuth2::Cancel() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Cancel");
    m_log.LogDataLong("authFlowState", m_authFlowState.load());
    // Only raises the flag and returns; the listener thread notices it through flowShouldStop, and
    // Monitor can wait for the end. The flag stays up until the next StartAuth.
    m_cancelRequested = true;
    return true;
}

bool ClsOAuth2::UseConnection(ClsSocket& socket) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseConnection");
    // Passing the same socket again changes nothing, so its reference is not counted twice. A
    // different one is referenced before the old one is released.
    if (&socket != m_tokenEndpointConnection) {
        socket.incRefCount();
        if (m_tokenEndpointConnection) m_tokenEndpointConnection->decRefCount();
        m_tokenEndpointConnection = &socket;
    }
    logSuccessFailure(true);
    return true;
}

bool ClsOAuth2::SetRefreshHeader(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetRefreshHeader");
    // An empty value means removal, and succeeds whether or not the header was set.
    if (value.isEmpty()) {
        m_refreshHeaders.removeParam(name.getUtf8(), true);
        return true;
    }
    return m_refreshHeaders.addParam(name.getUtf8(), value.getUtf8(), false);
}

bool ClsOAuth2::AddAuthQueryParam(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddAuthQueryParam");
    // Kept across flows: StartAuth does not empty this list, so the parameter appears in every
    // later URL too.
    return m_authQueryParams.addParam(name.getUtf8(), value.getUtf8(), false);
}

bool ClsOAuth2::AddTokenQueryParam(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddTokenQueryParam");
    return m_tokenQueryParams.addParam(name.getUtf8(), value.getUtf8(), false);
}

bool ClsOAuth2::GetRedirectRequestParam(XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRedirectRequestParam");
    out.clear();
    return m_redirectRequest.getParam(name, out, m_log);
}

void ClsOAuth2::SleepMs(int ms) {
    // Zero and negative values return at once; cast to unsigned, a negative one would become a
    // very long sleep. No lock is taken, so the listener carries on meanwhile.
    if (ms > 0) Psdk::sleepMs(static_cast<unsigned>(ms));
}
