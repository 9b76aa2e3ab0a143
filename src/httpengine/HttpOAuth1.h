// The OAuth 1.0a parameter set as the engine's per-request settings own it.
// Signing lives in a higher folder, which registers its factory when the
// library loads; without one, OAuth 1.0a requests fail with a logged reason.
#pragma once

#include <memory>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;

class HttpOAuth1 {
public:
    using Factory = std::unique_ptr<HttpOAuth1> (*)();

    HttpOAuth1();
    virtual ~HttpOAuth1();
    HttpOAuth1(const HttpOAuth1&) = delete;
    HttpOAuth1& operator=(const HttpOAuth1&) = delete;

    // Signs m_verb and m_url with the other fields and fills m_signature and
    // m_headerText (without the "OAuth " scheme); false, logged, on failure.
    virtual bool oauth1_generate(LogBase& log) = 0;

    // Wipes the secrets: both secrets, the RSA key, and the derived texts.
    void wipeSecrets();

    static void registerFactory(Factory factory);
    // Null when no signer is registered or memory runs out.
    static std::unique_ptr<HttpOAuth1> create();

    // Every text is UTF-8.
    StringBuffer m_consumerKey;
    StringBuffer m_consumerSecret;  // secure
    StringBuffer m_token;
    StringBuffer m_tokenSecret;  // secure
    StringBuffer m_signatureMethod;
    StringBuffer m_verifier;
    StringBuffer m_callback;
    StringBuffer m_realm;
    StringBuffer m_nonce;
    // Unix seconds; "auto" signs the current time.
    StringBuffer m_timestamp;
    StringBuffer m_url;
    StringBuffer m_verb;
    // The request body's SHA-256, sent as oauth_body_hash when m_useBodyHash.
    DataBuffer m_bodyHash;
    bool m_useBodyHash = false;
    // DER of the RSA private key of the RSA-SHA1 and RSA-SHA256 methods.
    DataBuffer m_rsaKeyDer;  // secure
    StringBuffer m_signature;
    StringBuffer m_headerText;
};
