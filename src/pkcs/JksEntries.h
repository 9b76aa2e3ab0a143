// The three kinds of entry of a Java keystore, and the sealing of secret
// keys in the Java-serialized objects that JCEKS stores them in.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "x509/CertPool.h"

class LogBase;

struct JksTrustedCert : public NonRefCountedObj {
    std::unique_ptr<CertificateHolder> cert;
    StringBuffer alias;
    // "X.509" when added here, as read from a version 2 keystore, empty
    // from version 1.
    StringBuffer certType;
    int64_t created = 0;  // milliseconds since 1970
};

struct JksPrivateKey : public NonRefCountedObj {
    StringBuffer alias;
    int64_t created = 0;
    std::vector<std::unique_ptr<CertificateHolder>> chain;  // leaf first
    // The EncryptedPrivateKeyInfo that protects the key, as read or made;
    // the key itself is never held in clear.
    DataBuffer protectedKey;
};

class JksSecretKey : public NonRefCountedObj {
public:
    JksSecretKey() { encryptedContent.setSecure(true); }

    // Serializes the key as a SecretKeySpec and encrypts it with
    // PBEWithMD5AndTripleDES (fresh 8-byte salt, 20 iterations).
    bool sealKey(const char* password, const DataBuffer& key, const char* algorithm, LogBase& log);
    // The key bytes (marked secure) and the algorithm name.
    bool unsealKey(const char* password, DataBuffer& key, StringBuffer& algorithm, LogBase& log) const;

    StringBuffer alias;
    int64_t created = 0;
    DataBuffer encodedParams;       // SEQUENCE { OCTET STRING salt, INTEGER count }
    StringBuffer encodedParamsXml;  // the same as ASN.1 XML
    DataBuffer encryptedContent;
    StringBuffer paramsAlg;
    StringBuffer sealAlg;
};

// Java serialization, as far as keystores use it: big-endian integers and
// "UTF" strings of a 16-bit byte count and the bytes.
namespace javaser {
void appendUtf(DataBuffer& out, const char* s);
bool readUtf(const DataBuffer& in, uint32_t& idx, StringBuffer& out);
// The class description of byte[] that follows 0x75 0x72 in a new array.
void appendByteArrayClass(DataBuffer& out);
}  // namespace javaser
