// DKIM (RFC 6376) and DomainKeys (RFC 4870) over the raw bytes of one
// message with CRLF line ends: body and header hashes, RSA signing of a
// digest, and verification of one signature field with a pre-loaded key or
// one fetched from DNS. Stateless; every operation logs to the given log.
#pragma once

#include <map>
#include <memory>
#include <string>

class DataBuffer;
class LogBase;
class StringBuffer;
class _lvPublicKey;

// Verification keys by selector + "." + domain.
using DkimKeyMap = std::map<std::string, std::unique_ptr<_lvPublicKey>>;

class LumvekDkim {
public:
    virtual ~LumvekDkim() {}

    // The base64 body hash; limit 0 hashes the whole canonical body.
    // hashedLen and canonLen tell how much was hashed of how much.
    static bool computeBodyHash(const DataBuffer& mime, bool relaxed, const char* alg, unsigned limit,
                                StringBuffer& b64, unsigned& hashedLen, unsigned& canonLen, LogBase& log);
    // The digest of the signed header fields and the partial signature
    // field (ending in "b=").
    static bool computeDkimMessageHash(const DataBuffer& mime, bool relaxed, const char* alg, const char* headerList,
                                       const StringBuffer& partialSig, DataBuffer& digest, LogBase& log);
    // An RSA PKCS #1 v1.5 signature of the digest, in base64.
    static bool signCanonicalized(const DataBuffer& digest, _lvPublicKey& key, const char* alg, StringBuffer& b64,
                                  LogBase& log);

    // The configured names in the message's order, each once, lowercased.
    static void getDomainKeysHdrFieldOrder(const DataBuffer& mime, const char* headerList, StringBuffer& ordered);
    static void addDomainKeyHeaders(const DataBuffer& mime, bool nofws, const char* headerList, StringBuffer& out,
                                    LogBase& log);
    // Signing and verification both hash these bytes.
    static bool computeDomainKeyMessageHash(const DataBuffer& mime, bool nofws, const char* alg,
                                            const char* orderedHeaders, DataBuffer& digest, LogBase& log);

    static bool verifyBytes(const char* hashName, const unsigned char* data, unsigned n, const DataBuffer& sig,
                            _lvPublicKey& key, LogBase& log);
    static _lvPublicKey* checkPublicKeyHash(const char* selector, const char* domain, const DkimKeyMap& keys,
                                            LogBase& log);

    // Signature number index (from the top); the report gets JSON members.
    static bool verifyDkimSignedMime(int index, const DataBuffer& mime, StringBuffer& report, const DkimKeyMap& keys,
                                     LogBase& log);
    static bool verifyDomainKeySignedMime(int index, const DataBuffer& mime, StringBuffer& report,
                                          const DkimKeyMap& keys, LogBase& log);

    // RFC 8301: shorter RSA keys do not verify DKIM signatures.
    static constexpr int kMinRsaBits = 1024;
};
