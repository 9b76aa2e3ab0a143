// The OAuth 1.0a component: the application sets the request and the
// credentials, calls Generate, and reads the signature, the base string, the
// Authorization header's parameters or a URL carrying them. A REST
// component it is attached to signs its requests through it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "frame/ClsBase.h"
#include "rest/OAuth1Params.h"

class ClsPrivateKey;
class XString;

class ClsOAuth1 : public ClsBase {
public:
    static constexpr int kClassNumber = 145;

    static ClsOAuth1* createNewCls();
    ~ClsOAuth1() override;

    // ---- Properties (the fields of the signing record) ----
    void get_AuthorizationHeader(XString& out);
    void get_BaseString(XString& out);
    void get_ConsumerKey(XString& out);
    void put_ConsumerKey(XString& v);
    void get_ConsumerSecret(XString& out);
    void put_ConsumerSecret(XString& v);
    void get_EncodedSignature(XString& out);
    void get_GeneratedUrl(XString& out);
    void get_HmacKey(XString& out);
    void get_Nonce(XString& out);
    void put_Nonce(XString& v);
    void get_OauthMethod(XString& out);
    void put_OauthMethod(XString& v);
    void get_OauthUrl(XString& out);
    void put_OauthUrl(XString& v);
    void get_OauthVersion(XString& out);
    void put_OauthVersion(XString& v);
    void get_QueryString(XString& out);
    void get_Realm(XString& out);
    void put_Realm(XString& v);
    void get_Signature(XString& out);
    void get_SignatureMethod(XString& out);
    void put_SignatureMethod(XString& v);
    void get_Timestamp(XString& out);
    void put_Timestamp(XString& v);
    void get_Token(XString& out);
    void put_Token(XString& v);
    void get_TokenSecret(XString& out);
    void put_TokenSecret(XString& v);

    // ---- Methods ----
    bool AddParam(XString& name, XString& value);
    bool RemoveParam(XString& name);
    bool Generate();
    bool GenNonce(int numBytes);
    bool GenTimestamp();
    bool SetRsaKey(ClsPrivateKey& key);

    // ---- For the REST component, each under the lock ----
    // A new nonce as long as the old one (32 bytes after none).
    bool regenNonce(LogBase& log);
    bool generateOauth1Signature(LogBase& log);
    void clearAllParams();
    bool addParam(const char* name, const char* value);

    OAuth1Params m_params;

private:
    ClsOAuth1();
    void get(const StringBuffer& field, XString& out);
    void put(StringBuffer& field, XString& v);

    // One value per name, in the order the names were first added.
    std::vector<std::pair<std::string, std::string>> m_paramMap;
};
