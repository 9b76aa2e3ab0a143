// PKCS#7 work handed to CryptoAPI where the key stays inside Windows or the
// caller asks for the system's own code: a ready hash signed with a
// certificate's legacy key, opaque and detached signatures verified, and
// data enveloped to certificates.
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <vector>

#include "windows/keys/CngKeyPin.h"

class DataBuffer;
class LogBase;
class MsCertificate;
class StringBuffer;

// The library's hash ids (1 SHA-1, 2 SHA-384, 3 SHA-512, 5 MD5, 7 SHA-256,
// 0 none) as CryptoAPI algorithm ids; any other id is SHA-1.
ALG_ID algIdFromHashId(int hashId);
// The hash OID of an algorithm id; false for one without.
bool hashOidFromAlgId(ALG_ID algId, StringBuffer& oid);

// The signature (big-endian) of a ready hash by the certificate's key in
// its legacy provider; the provider pads with PKCS#1 v1.5. A provider that
// lacks a SHA-2 hash is exchanged once for the RSA and AES provider. A
// smart-card PIN (null: none) goes to the provider when it differs from
// the one last set on the certificate's key context.
bool msPadAndSignHash(MsCertificate& cert, int hashId, const unsigned char* hash, unsigned hashLen,
                      bool preferSignatureKey, const CngCardPin* pin, DataBuffer& out, LogBase& log);
// The same with the key Windows hands out for the certificate, falling
// back to msPadAndSignHash.
bool msPadAndSignHashV2(MsCertificate& cert, int hashId, const unsigned char* hash, unsigned hashLen,
                        const CngCardPin* pin, DataBuffer& out, LogBase& log);

// The TLS 1.0/1.1 certificate-verify signature of a handshake hash (36
// bytes of MD5 and SHA-1 are always signed as that pair).
bool msCalcSslCertVerify(MsCertificate& cert, const unsigned char* hash, unsigned hashLen, int hashId,
                         const CngCardPin* pin, DataBuffer& out, LogBase& log);

// Verifies every signer of an opaque signed message and appends its
// content; the signers' certificates that Windows names are appended.
bool msLegacyVerifySignature(const DataBuffer& message, DataBuffer& content,
                             std::vector<std::unique_ptr<MsCertificate>>& signers, LogBase& log);
// The same for a detached signature over the content.
bool msLegacyVerifyDetachedSignature(const DataBuffer& signature, const unsigned char* content, unsigned contentLen,
                                     std::vector<std::unique_ptr<MsCertificate>>& signers, LogBase& log);

// Enveloped data to the recipients with the requested content cipher
// ("aes", "3des", "des" or "rc2") and key length, under a fresh random IV;
// a cipher or length CryptoAPI cannot give fails the call.
bool msLegacyEncrypt(const char* cipher, int keyBits, const unsigned char* data, unsigned dataLen, DataBuffer& out,
                     const std::vector<const MsCertificate*>& recipients, LogBase& log);

// Decrypts enveloped data with a key of the personal stores: first
// CryptDecryptMessage over the current user's and the local machine's
// "MY" stores, then the message functions with the first recipient's
// container. recipient (when given) receives the recipient's certificate
// the first route names.
bool msDecrypt(const DataBuffer& enveloped, DataBuffer& out, std::unique_ptr<MsCertificate>* recipient, LogBase& log);
bool msDecryptInner(const DataBuffer& enveloped, DataBuffer& out, std::unique_ptr<MsCertificate>* recipient,
                    LogBase& log);
// The message functions alone: the first recipient's certificate in the
// current user's "MY" store names the legacy container that decrypts.
bool msDecryptInnerAlt(const DataBuffer& enveloped, DataBuffer& out, LogBase& log);

#endif
