// The signature and MAC primitives of JWS and JWT over a signing input:
// HMAC, RSASSA-PKCS1-v1_5 and PSS, ECDSA with the raw r and s form of
// RFC 7518 section 3.4, and Ed25519 (RFC 8037). Verifications answer 1
// (valid), 0 (checked and wrong) or -1 (no check could be made).
#pragma once

#include <string>

class DataBuffer;
class LogBase;
class _lvEccKey;
class _lvEd25519;
class _lvPublicKey;
class rsa_key;

namespace jose {

// SHA-384 for names ending in "384", SHA-512 for "512", else SHA-256.
int hashIdForAlg(const std::string& algLower);

// An empty key is refused: a MAC under no secret proves nothing.
bool hmacSign(int hashId, const DataBuffer& key, const std::string& input, DataBuffer& mac, LogBase& log);
int hmacVerify(int hashId, const DataBuffer& key, const std::string& input, const DataBuffer& mac, LogBase& log);

bool rsaSign(rsa_key& key, int hashId, bool pss, const std::string& input, DataBuffer& sig, LogBase& log);
int rsaVerify(rsa_key& key, int hashId, bool pss, const std::string& input, const DataBuffer& sig, LogBase& log);

bool ecSign(const _lvEccKey& key, int hashId, const std::string& input, DataBuffer& sig, LogBase& log);
int ecVerify(const _lvEccKey& key, int hashId, const std::string& input, const DataBuffer& sig, LogBase& log);

bool edSign(const _lvEd25519& key, const std::string& input, DataBuffer& sig, LogBase& log);
int edVerify(const _lvEd25519& key, const std::string& input, const DataBuffer& sig, LogBase& log);

// The JWK curve name of an EC key ("P-256", ...); empty for other keys.
std::string curveOf(const _lvPublicKey& key, LogBase& log);
// The curve an ES algorithm requires: "P-256" for "es256", "P-384" for
// "es384", "P-521" for "es512", empty for other names.
std::string curveForEs(const std::string& algLower);

}  // namespace jose
