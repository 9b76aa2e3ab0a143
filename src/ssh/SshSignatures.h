// SSH signatures (RFC 4253 section 6.6, RFC 5656, RFC 8332, RFC 8709): the
// check of the server's signature over the exchange hash, the signing of a
// user-authentication request with the client's key, and the SHA-256 key
// fingerprint.
#pragma once

class DataBuffer;
class LogBase;
class StringBuffer;
class _lvPublicKey;

namespace sshsig {
// True only when sigBlob is a valid signature of the negotiated algorithm
// (ssh-ed25519, ecdsa-sha2-nistp256/384/521, ssh-rsa, rsa-sha2-256,
// rsa-sha2-512 or ssh-dss) over data by the key of hostKeyBlob; the
// signature must name that algorithm. Every failure is logged.
bool verify(const char* algorithm, const DataBuffer& hostKeyBlob, const DataBuffer& sigBlob, const DataBuffer& data,
            LogBase& log);
// The algorithm a user-auth request with the key names: for RSA keys by
// rsaAlg (1 "ssh-rsa", 2 "rsa-sha2-256", 3 "rsa-sha2-512"), for ECDSA by
// the curve. Null (logged) for a key of another kind.
const char* userAuthAlgorithm(const _lvPublicKey& key, int rsaAlg, LogBase& log);
// Appends the signature blob (string algorithm, string signature) of data
// by the algorithm.
bool sign(_lvPublicKey& key, const char* algorithm, const DataBuffer& data, DataBuffer& sigBlob, LogBase& log);
// "SHA256:" and the unpadded base64 of the blob's SHA-256, as ssh-keygen
// prints it.
void fingerprintSha256(const DataBuffer& blob, StringBuffer& out);
}  // namespace sshsig
