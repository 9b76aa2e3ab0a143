// RFC 3161 time stamps: the TSTInfo of a token, the TimeStampReq a signer
// sends, the TimeStampResp it gets back, the transport that carries them,
// and the check of signature time-stamp tokens during verification.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class ClsBase;
class ClsJsonObject;
class LogBase;
struct HttpPostLogin;
struct HttpPostReply;
class Pkcs7_SignedData;
class SignerInfo;
class SystemCerts;
class _clsCades;

// Sends a DER TimeStampReq to a time-stamp authority and returns the DER
// TimeStampResp ("application/timestamp-query" / "-reply"); login, when
// given, are the authority's HTTP credentials.
class TsaTransport {
public:
    virtual ~TsaTransport() {}
    virtual bool postTimestampQuery(const char* url, const DataBuffer& query, const HttpPostLogin* login,
                                    DataBuffer& reply, LogBase& log) = 0;
};

// Posting through an HTTP component that the application configured
// (proxy, TLS settings, headers). That component lives in a higher folder,
// which registers the poster when the library loads.
class TsaHttpObjectHook {
public:
    using PostFn = bool (*)(ClsBase& http, const char* url, const char* contentType, const DataBuffer& body,
                            const HttpPostLogin* login, unsigned timeoutMs, uint64_t maxReplyBytes,
                            HttpPostReply& reply, LogBase& log);
    static void registerPoster(PostFn fn);
    static PostFn poster();
};

// An HTTP POST, 200 and the reply content type required: through the HTTP
// component given (borrowed), or, without one, through the library's plain
// HTTP client (util/HttpPostHook), the transport of every signer that sets
// none.
class HttpTsaTransport : public TsaTransport {
public:
    static constexpr unsigned kTimeoutMs = 30000;
    static constexpr uint64_t kMaxReply = 1024 * 1024;
    static HttpTsaTransport& instance();
    explicit HttpTsaTransport(ClsBase* http = nullptr) : m_http(http) {}
    bool postTimestampQuery(const char* url, const DataBuffer& query, const HttpPostLogin* login, DataBuffer& reply,
                            LogBase& log) override;

private:
    ClsBase* m_http;
};

class TstInfo {
public:
    bool load(const DataBuffer& der, LogBase& log);

    StringBuffer m_policyOid;
    int m_imprintHashId = 0;
    DataBuffer m_imprint;
    StringBuffer m_serialHex;
    StringBuffer m_genTime;  // GeneralizedTime text
    DataBuffer m_nonce;      // content octets of the INTEGER; empty when absent
};

class TimestampCheck {
public:
    // Loads and verifies each signature time-stamp token among the unsigned
    // attributes of signer signerIndex, one level deeper; failed tells
    // whether one did not verify or its imprint is not over the signer's
    // signature value. The facts go under the token attribute of that
    // signer in the JSON record, below jsonPrefix.
    static bool checkSignerTokens(Pkcs7_SignedData& sd, const SignerInfo& si, int signerIndex, const _clsCades& opts,
                                  SystemCerts& pool, int depth, const char* jsonPrefix, bool& failed, LogBase& log);

    // A token over data from the authority that the "timestampToken" members
    // of options name (tsaUrl, policyOid, hashAlg, addNonce, requestTsaCert,
    // tsaUsername, tsaPassword), its reply checked as verifyTimestampReply.
    static bool requestToken(ClsJsonObject& options, const DataBuffer& data, TsaTransport& tsa, SystemCerts& pool,
                             DataBuffer& token, LogBase& log);
    // TimeStampReq { version 1, messageImprint, [reqPolicy], [nonce], certReq }.
    // The nonce (8 random bytes, top bit clear) is written to nonceOut.
    static bool createTimestampRequest(int hashId, const DataBuffer& digest, const char* policyOid, bool addNonce,
                                       bool requestTsaCert, DataBuffer& nonceOut, DataBuffer& out, LogBase& log);
    // Reads a TimeStampResp and verifies a granted reply's token: its
    // PKIStatus (0 or 1 only when the token's signature verified, 2 and
    // above as received), -2 for a token whose signature does not verify,
    // -1 when the reply cannot be read. A verified token goes to token, its
    // TSTInfo DER to tstInfo.
    static int checkTimestampReply(const DataBuffer& reply, SystemCerts& pool, DataBuffer& token, DataBuffer& tstInfo,
                                   LogBase& log);
    // Verifies a token (a ContentInfo of SignedData over a TSTInfo) under
    // opts: 0 with the TSTInfo DER in tstInfo, -1 when it is not a signed
    // TSTInfo, -2 when its signature does not verify.
    static int verifyToken(const DataBuffer& token, const _clsCades& opts, SystemCerts& pool, DataBuffer& tstInfo,
                           LogBase& log);
    // Reads a TimeStampResp: returns its PKIStatus (0 granted, 1 with
    // modifications, 2 and above refusals), -1 when it cannot be read. A
    // granted reply's token (a ContentInfo) goes to token; its TSTInfo must
    // carry the expected imprint and, when one was sent, the nonce.
    static int verifyTimestampReply(const DataBuffer& reply, int hashId, const DataBuffer& digest,
                                    const DataBuffer& nonce, SystemCerts& pool, DataBuffer& token, LogBase& log);
};
