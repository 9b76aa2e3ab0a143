// The OAuth 2.0 authorisation-code flow of a desktop application: the
// authorisation URL (with state, nonce and PKCE), a listener on a loopback
// port that takes the browser's redirect, the code exchange and the refresh
// at the token endpoint through a private REST component.
//
// ClsOAuth2.cpp: properties, StartAuth and the URL, Monitor, Cancel.
// OAuth2Listener.cpp: the listener thread. OAuth2Token.cpp: the token
// requests. OAuth2Parse.cpp: the parsers of what the browser and the token
// endpoint send.
//
// Each flow has a number; the listener thread of a flow writes the
// component only while its number is the current one, so the thread of an
// older flow can never change a newer one.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvParamSet.h"
#include "frame/ClsBase.h"
#include "httpengine/HttpRequest.h"

class ClsRest;
class ClsSocket;
class ProgressEvent;

class ClsOAuth2 : public ClsBase {
public:
    static constexpr int kClassNumber = 42;

    // Provider words that switch request forms, each compared with an
    // endpoint URL as a substring.
    // A: a JSON code exchange and "redirectUrl"/"appId" in the URL.
    static constexpr const char* kJsonExchangeHost = "api.sandbox-json-oauth.com";
    // B: token requests by GET.
    static constexpr const char* kGetTokenHost = "graph.facebook.com";
    // C, D, E: client credentials as Basic in the exchange.
    static constexpr const char* kBasicExchangeHosts[3] = {"api.twitter.com", "api.x.com", "www.reddit.com"};
    // F: Basic in both requests, and the scope sent with a refresh.
    static constexpr const char* kBasicScopeRefreshHost = "api.ebay.com";
    // G: Basic in both requests.
    static constexpr const char* kBasicBothHost = "api.fitbit.com";
    // H: Basic exchange without a scope.
    static constexpr const char* kBasicNoScopeHost = "api.dropboxapi.com";
    // I: the exchange carries the provider's version header.
    static constexpr const char* kVersionHeaderHost = "squareup.com";
    // J: Basic in the refresh.
    static constexpr const char* kBasicRefreshHost = "zoom.us";
    // K: offline access (any case, in the authorisation endpoint).
    static constexpr const char* kOfflineWord = "google";
    // L: a login prompt (any case, in the authorisation endpoint).
    static constexpr const char* kLoginPromptWord = "microsoftonline";
    // M, N: no scope in the exchange (any case, in the token endpoint).
    static constexpr const char* kNoScopeWords[2] = {"intuit.com", "salesforce.com"};
    // The host of the default allow and deny pages.
    static constexpr const char* kPagesHost = "www.lumvek.com";
    // What the listener reads of one request at most.
    static constexpr unsigned kMaxStartLine = 8192;
    static constexpr unsigned kMaxRequestHeader = 65536;

    static ClsOAuth2* createNewCls();
    ~ClsOAuth2() override;

    // ---- Properties ----
    void get_AccessToken(XString& out);
    void put_AccessToken(XString& v);
    void get_AccessTokenResponse(XString& out);
    void get_AppCallbackUrl(XString& out);
    void put_AppCallbackUrl(XString& v);
    int get_AuthFlowState() const { return m_authFlowState.load(); }
    void get_AuthorizationEndpoint(XString& out);
    void put_AuthorizationEndpoint(XString& v);
    void get_ClientId(XString& out);
    void put_ClientId(XString& v);
    void get_ClientSecret(XString& out);
    void put_ClientSecret(XString& v);
    bool get_CodeChallenge() const { return m_codeChallenge.load(); }
    void put_CodeChallenge(bool on) { m_codeChallenge = on; }
    void get_CodeChallengeMethod(XString& out);
    void put_CodeChallengeMethod(XString& v);
    void get_FailureInfo(XString& out);
    bool get_IncludeNonce() const { return m_includeNonce.load(); }
    void put_IncludeNonce(bool on) { m_includeNonce = on; }
    int get_ListenPort() const { return m_listenPort.load(); }
    void put_ListenPort(int port) { m_listenPort = port; }
    int get_ListenPortRangeEnd() const { return m_listenPortRangeEnd.load(); }
    void put_ListenPortRangeEnd(int port) { m_listenPortRangeEnd = port; }
    void get_LocalHost(XString& out);
    void put_LocalHost(XString& v);
    int get_NonceLength() const { return m_nonceLength.load(); }
    void put_NonceLength(int n);
    void get_RedirectAllowHtml(XString& out);
    void put_RedirectAllowHtml(XString& v);
    void get_RedirectDenyHtml(XString& out);
    void put_RedirectDenyHtml(XString& v);
    void get_RedirectReqReceived(XString& out);
    void get_RefreshToken(XString& out);
    void put_RefreshToken(XString& v);
    void get_Resource(XString& out);
    void put_Resource(XString& v);
    void get_ResponseMode(XString& out);
    void put_ResponseMode(XString& v);
    void get_ResponseType(XString& out);
    void put_ResponseType(XString& v);
    void get_Scope(XString& out);
    void put_Scope(XString& v);
    void get_TokenEndpoint(XString& out);
    void put_TokenEndpoint(XString& v);
    void get_TokenType(XString& out);
    void put_TokenType(XString& v);
    bool get_UseBasicAuth() const { return m_useBasicAuth.load(); }
    void put_UseBasicAuth(bool on) { m_useBasicAuth = on; }

    // ---- Methods ----
    bool StartAuth(XString& url);
    bool Monitor(ProgressEvent* progress);
    bool Cancel();
    bool RefreshAccessToken(ProgressEvent* progress);
    bool SetRefreshHeader(XString& name, XString& value);
    bool AddAuthQueryParam(XString& name, XString& value);
    bool AddTokenQueryParam(XString& name, XString& value);
    bool GetRedirectRequestParam(XString& name, XString& out);
    bool UseConnection(ClsSocket& socket);
    void SleepMs(int ms);

    // The PKCE challenge of a verifier (RFC 7636 section 4.2): base64url of
    // its SHA-256 digest for S256, the verifier itself for plain.
    static void codeChallengeOf(const StringBuffer& verifier, bool s256, StringBuffer& out);

    // ---- Used by the REST component and the listener ----
    // The listener thread's procedure; arg is the component, whose thread
    // reference it releases at the end.
    static void* OAuth2AcceptThreadProc(void* arg);
    void clearListener();
    // Whether the flow numbered flow should stop: cancelled, replaced by a
    // newer flow, or left with only the thread's reference.
    bool flowShouldStop(uint32_t flow) const;

private:
    // What StartAuth hands the listener thread.
    struct ListenerStart {
        ClsOAuth2* owner;
        uint32_t flow;
    };

    ClsOAuth2();

    // Lock-taking helpers of the listener; each does nothing once the flow
    // is not the current one.
    bool setFlowState(uint32_t flow, int state);
    void appendFailureInfo(uint32_t flow, const char* text);
    void appendFailureValue(uint32_t flow, const char* name, const char* value);
    void appendFailureParam(uint32_t flow, const char* name, const char* value);
    void appendRedirectReceived(uint32_t flow, const char* text);

    void buildAuthorizationUrl(const StringBuffer& challenge, StringBuffer& url);
    void acceptAndContinue(uint32_t flow);
    // Serves one accepted browser connection; false ends the flow with
    // failure, true leaves it decided (4, or the exchange's 3 or 5).
    bool serveBrowser(uint32_t flow, ClsSocket& conn, ProgressEvent& progress);
    // The thread's end: the listening socket closed and released, the
    // state 5 when failed.
    void endListener(uint32_t flow, ClsSocket* listener, bool failed);
    // A failed socket step of the listener: its debug notes and its
    // FailureInfo text, followed by reason unless that is negative.
    void noteSocketFailure(uint32_t flow, const char* note, const char* text, int reason, int receiveReason);
    void noteSendFailure(uint32_t flow, ClsSocket& conn);

    // Token requests (OAuth2Token.cpp).
    void exchangeCodeForToken(uint32_t flow, ProgressEvent& progress, LogBase& log);
    // The token endpoint's answer to the exchange: the tokens and the flow's
    // state, or the answer's status, header and body in FailureInfo.
    void takeExchangeAnswer(uint32_t flow, ClsRest& rest, XString& response, LogBase& log);
    bool restConnect(XString& tokenEndpoint, ClsRest& rest, ProgressEvent* progress, LogBase& log);
    // The tokens of a token answer; false (the tokens untouched) when it
    // carries no access token.
    bool takeTokens(const char* responseHeader, bool refreshing, LogBase& log);

    _lvParamSet m_refreshHeaders;
    std::atomic<int> m_authFlowState{0};
    std::atomic<bool> m_includeNonce{false};
    XString m_responseType;
    XString m_responseMode;
    std::atomic<bool> m_codeChallenge{false};
    XString m_scope;
    XString m_clientId;
    XString m_clientSecret;  // secure
    XString m_authorizationEndpoint;
    XString m_tokenEndpoint;
    XString m_failureInfo;
    XString m_accessTokenResponse;  // secure
    XString m_codeChallengeMethod;
    XString m_redirectAllowHtml;
    XString m_redirectDenyHtml;
    XString m_accessToken;  // secure
    XString m_tokenType;
    XString m_refreshToken;  // secure
    XString m_resource;
    XString m_redirectReqReceived;
    _lvParamSet m_authQueryParams;
    _lvParamSet m_tokenQueryParams;
    XString m_appCallbackUrl;
    std::atomic<bool> m_useBasicAuth{false};
    _lvHttpRequest m_redirectRequest;
    std::atomic<int> m_listenPort{0};
    std::atomic<int> m_listenPortRangeEnd{0};
    std::atomic<int> m_nonceLength{4};
    XString m_localHost;
    std::atomic<bool> m_cancelRequested{false};
    ClsSocket* m_tokenEndpointConnection = nullptr;  // one reference held
    ClsSocket* m_listener = nullptr;                 // one reference held
    StringBuffer m_codeVerifier;                     // secure
    StringBuffer m_redirectUri;
    StringBuffer m_stateParam;
    // The number of the current flow; StartAuth moves it on.
    std::atomic<uint32_t> m_flowNumber{0};
};
