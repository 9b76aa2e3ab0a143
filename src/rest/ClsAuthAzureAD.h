// An access token of the directory's client-credentials grant, requested
// over a connection the application opened to the sign-in host; a REST
// component it is attached to sends it as a Bearer token.
#pragma once

#include <cstdint>

#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsSocket;
class ProgressEvent;

class ClsAuthAzureAD : public ClsBase {
public:
    static constexpr int kClassNumber = 54;
    // The host the token request names; the socket is connected to it.
    static constexpr const char* kSignInHost = "login.microsoftonline.com";

    static ClsAuthAzureAD* createNewCls();
    ~ClsAuthAzureAD() override;

    void get_TenantId(XString& out);
    void put_TenantId(XString& v);
    void get_ClientId(XString& out);
    void put_ClientId(XString& v);
    void get_ClientSecret(XString& out);
    void put_ClientSecret(XString& v);
    void get_Resource(XString& out);
    void put_Resource(XString& v);
    void get_AccessToken(XString& out);
    void put_AccessToken(XString& v);
    bool get_Valid() const { return m_valid; }
    int get_NumSecondsRemaining();

    bool ObtainAccessToken(ClsSocket& socket, ProgressEvent* progress);

private:
    ClsAuthAzureAD();

    XString m_tenantId;
    XString m_clientId;
    XString m_clientSecret;  // secure
    XString m_resource;
    XString m_accessToken;  // secure
    // The answer's "expires_in"; 0 when it gives none.
    int m_tokenLifetime = 0;
    bool m_valid = false;
    int64_t m_requestTime = 0;
};
