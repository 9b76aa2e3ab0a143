// An access token for a service account (RFC 7523 JWT bearer grant): the
// claims signed RS256 under the account's key, from its JSON key text or a
// PKCS #12 object, posted over a connection the application opened to the
// token host. A REST component it is attached to sends it as a Bearer token.
#pragma once

#include <cstdint>

#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsPfx;
class ClsPrivateKey;
class ClsSocket;
class ProgressEvent;

class ClsAuthGoogle : public ClsBase {
public:
    static constexpr int kClassNumber = 53;
    // The token host: the "aud" claim's URL and the Host of the request.
    static constexpr const char* kTokenHost = "www.googleapis.com";
    static constexpr const char* kTokenPath = "/oauth2/v4/token";

    static ClsAuthGoogle* createNewCls();
    ~ClsAuthGoogle() override;

    void get_EmailAddress(XString& out);
    void put_EmailAddress(XString& v);
    void get_SubEmailAddress(XString& out);
    void put_SubEmailAddress(XString& v);
    void get_Scope(XString& out);
    void put_Scope(XString& v);
    void get_AccessToken(XString& out);
    void put_AccessToken(XString& v);
    void get_JsonKey(XString& out);
    void put_JsonKey(XString& v);
    int get_ExpireNumSeconds();
    void put_ExpireNumSeconds(int seconds);
    int get_Iat();
    void put_Iat(int unixTime);
    bool get_Valid();
    int get_NumSecondsRemaining();

    bool SetP12(ClsPfx& pfx);
    // The PFX with a new reference for the caller, or null.
    ClsPfx* GetP12();
    bool ObtainAccessToken(ClsSocket& socket, ProgressEvent* progress);

    // The signed JWT of the current settings at Unix time now (when Iat is
    // 0).
    bool buildAssertion(int64_t now, StringBuffer& jwt, LogBase& log);

private:
    ClsAuthGoogle();
    // The key to sign with, and the issuer the JSON key names.
    ClsPrivateKey* getAuthPrivateKey(StringBuffer& issuer, LogBase& log);

    XString m_emailAddress;
    XString m_subEmailAddress;
    XString m_scope;
    XString m_accessToken;  // secure
    int32_t m_expireNumSeconds = 3600;
    int32_t m_iat = 0;
    ClsPfx* m_pfx = nullptr;  // one reference
    XString m_jsonKey;        // secure
    bool m_valid = false;
    int64_t m_requestTime = 0;
};
