// A loaded CMS (PKCS#7) object: one ContentInfo holding Data, SignedData or
// EnvelopedData, its signer and recipient records, the DER of each signer's
// attributes and the certificates a SignedData carries. Verification
// (Pkcs7Verify.cpp) and decryption (Pkcs7Envelope.cpp) work on it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "pkcs/Pkcs7EncryptedData.h"

class Asn1;
class CertMgr;
class Certificate;
class CertificateHolder;
class ExtPtrArray;
class _clsCades;
class LogBase;
class LumvekX509;
class ProgressMonitor;
class SystemCerts;
class _lvDataSource;

// One SignerInfo as read; the signed and unsigned attributes are kept as the
// DER of their SET (the [0] or [1] tag replaced by the universal SET tag),
// which is exactly what the signature covers.
class SignerInfo : public LumvekObject {
public:
    SignerInfo();
    ~SignerInfo() override;

    bool loadSignerInfo(const Asn1* seq, LogBase& log);

    // The texts are held at their size: a message may carry thousands of
    // signers.
    std::string m_serialNumber;  // upper-case hex, issuer-and-serial form only
    std::string m_issuerCN;
    DataBuffer m_issuerNameDer;          // the issuer Name, issuer-and-serial form only
    std::string m_subjectKeyIdentifier;  // base64, key-identifier form only
    std::string m_digestAlgOid;
    std::string m_contentType;  // the content-type attribute's OID
    std::string m_signingTime;  // UTCTime or GeneralizedTime text
    DataBuffer m_messageDigest;
    int m_numMessageDigests;  // messageDigest values among the signed attributes
    int m_numContentTypes;
    AlgorithmIdentifier m_signingAlg;
    DataBuffer m_signature;
    bool m_hasSignedAttrs;
    DataBuffer m_authAttrsDer;
    DataBuffer m_unauthAttrsDer;

private:
    void readSignedAttrValues(const Asn1* attrs, LogBase& log);
};

class Pkcs7_SignedData {
public:
    Pkcs7_SignedData();
    virtual ~Pkcs7_SignedData();

    bool loadSignedData(const Asn1* sd, LogBase& log);

    DataBuffer m_content;           // empty for a detached signature
    StringBuffer m_contentTypeOid;  // eContentType
    bool m_hasContent;
    bool m_contentFromConstructed;
    std::vector<std::unique_ptr<SignerInfo>> m_signerInfos;
    std::vector<std::unique_ptr<AlgorithmIdentifier>> m_digestAlgs;
    std::vector<std::unique_ptr<DataBuffer>> m_storedCertsDer;
    // Filled by a verification: the certificate of every signer that
    // verified, with its signing-time text.
    std::vector<LumvekX509*> m_signerCerts;
    std::vector<std::string> m_signingTimes;
    // The time-stamp tokens found by the last verification, one per signer
    // that carried one.
    std::vector<std::unique_ptr<class Pkcs7>> m_timestampTokens;

    void clearSignerCerts();
};

class RecipientInfo : public LumvekObject {
public:
    bool loadRecipientInfo(const Asn1* seq, LogBase& log);

    StringBuffer m_serialNumber;  // upper-case hex; empty in the key-identifier form
    StringBuffer m_issuerCN;
    DataBuffer m_issuerNameDer;
    StringBuffer m_subjectKeyIdentifier;  // base64
    AlgorithmIdentifier m_keyEncAlg;
    DataBuffer m_encryptedKey;
};

// An EnvelopedData, or an AuthEnvelopedData (RFC 5083) whose content is
// encrypted with an AEAD cipher under a MAC over the content and the
// authenticated attributes. Only key-transport recipients are kept.
class Pkcs7_EnvelopedData {
public:
    bool loadEnvelopedData(const Asn1* ed, bool authenticated, LogBase& log);

    std::vector<std::unique_ptr<RecipientInfo>> m_recipients;
    AlgorithmIdentifier m_contentEncAlg;
    DataBuffer m_encryptedContent;
    bool m_authenticated = false;
    DataBuffer m_authAttrsDer;  // the authAttrs as a universal SET; empty when absent
    DataBuffer m_mac;
};

class Pkcs7 : public LumvekObject {
public:
    enum Type {
        kNothing = 0,
        kData = 1,
        kSignedData = 2,
        kEnvelopedData = 3,
        kSignedAndEnvelopedData = 4,
        kDigestedData = 5,
        kEncryptedData = 6
    };
    // Nested time-stamp tokens are verified to this depth and no further.
    static constexpr int kMaxTimestampDepth = 2;

    Pkcs7();
    ~Pkcs7() override;
    Pkcs7(const Pkcs7&) = delete;
    Pkcs7& operator=(const Pkcs7&) = delete;

    // Loads a DER (or BER) ContentInfo. A bare content of version 0 without
    // its ContentInfo is taken as defaultType (2 or 3). platformFallback is
    // set when a GOST digest stopped the load. The certificates a SignedData
    // carries go to the pool when one is given. An EncryptedData is
    // decrypted with the password (null: the null password).
    bool loadPkcs7Der(const DataBuffer& der, const char* password, int defaultType, bool& platformFallback,
                      SystemCerts* pool, LogBase& log);
    void clear();
    void log_pkcs7_type(LogBase& log) const;
    // The Data content; empty (and an error logged) for the other types.
    void getData(DataBuffer& out, LogBase& log);

    int m_type;
    Pkcs7_SignedData* signedData() const { return m_signedData.get(); }
    Pkcs7_EnvelopedData* envelopedData() const { return m_envelopedData.get(); }
    Pkcs7_EncryptedData* encryptedData() const { return m_encryptedData.get(); }

    // ---- Signer queries (the certificate and time lists are filled by a
    // verification) ----
    int numSignerCerts() const;
    LumvekX509* getSignerCert_DoNotDelete(int i) const;
    bool getSignerTime(int i, StringBuffer& out) const;
    bool getSignerSignature(int i, DataBuffer& out) const;

    // ---- Verification (Pkcs7Verify.cpp) ----
    // Over the encapsulated content, which out receives whatever the result.
    bool verifyOpaqueSignature(DataBuffer& out, const _clsCades& opts, SystemCerts& pool, LogBase& log);
    // Over the bytes of a source, read once in blocks.
    bool verifyDetachedSignature(_lvDataSource& source, const _clsCades& opts, SystemCerts& pool, LogBase& log);

    // ---- Decryption (Pkcs7Envelope.cpp) ----
    // With a private key found in the pool; certDer receives the DER of the
    // certificate whose key was used.
    bool unEnvelopeEncrypted(SystemCerts& pool, DataBuffer& out, DataBuffer& certDer, bool& useTokenSession,
                             LogBase& log);
    // With the given private key DER, for the recipient of that serial and
    // issuer CN (the last recipient when none matches).
    bool unEnvelope2(const char* serialHex, const char* issuerCN, const DataBuffer& keyDer, DataBuffer& out,
                     LogBase& log);
    // With a private key from a certificate vault.
    bool unEnvelope1(CertMgr& vault, DataBuffer& out, DataBuffer& certDer, LogBase& log);
    // For keys that cannot leave their token: no token session is reachable
    // here, so the recipients are logged and the call fails; cert is set to
    // null.
    bool decryptNonExportable(SystemCerts& pool, DataBuffer& out, CertificateHolder** cert, LogBase& log);

    // ---- Creation (Pkcs7Sign.cpp) ----
    // A SignedData ContentInfo over the source's bytes, one SignerInfo per
    // certificate of signingCerts (CertificateHolder items, each with its
    // private key). A precomputed digest makes the signature detached. pm
    // (may be null) is told the bytes read from content and may abort.
    static bool createPkcs7Signature(_lvDataSource& content, const DataBuffer& precomputedDigest, bool detached,
                                     bool usePss, int hashAlg, bool includeChain, bool includeRoot, _clsCades& opts,
                                     ExtPtrArray& signingCerts, SystemCerts& pool, ProgressMonitor* pm, DataBuffer& out,
                                     LogBase& log);
    // The existing SignedData with one more SignerInfo, over the same
    // digest as its first signer.
    static bool coSign(const DataBuffer& existingCms, bool usePss, bool includeChain, bool includeRoot, _clsCades& opts,
                       Certificate& signer, SystemCerts& pool, DataBuffer& out, LogBase& log);
    // An EnvelopedData ContentInfo for the recipients (Certificate items,
    // RSA keys) with a fresh content key (Pkcs7Envelope.cpp).
    static bool createPkcs7Enveloped(const DataBuffer& content, std::vector<Certificate*>& recipients, int cipherId,
                                     int keyLengthBits, bool useOaep, int oaepHashId, int oaepMgfHashId,
                                     bool useSubjectKeyId, DataBuffer& out, LogBase& log);

    // Used by the verifier for nested tokens; jsonPrefix leads every key
    // the verification writes to the log's JSON record.
    bool verifyAtDepth(_lvDataSource* source, DataBuffer* opaqueOut, const _clsCades& opts, SystemCerts& pool,
                       int depth, const char* jsonPrefix, LogBase& log);

private:
    bool loadContentInfo(const Asn1* root, const char* password, int defaultType, bool& platformFallback,
                         SystemCerts* pool, LogBase& log);

    std::unique_ptr<DataBuffer> m_data;
    std::unique_ptr<Pkcs7_SignedData> m_signedData;
    std::unique_ptr<Pkcs7_EnvelopedData> m_envelopedData;
    std::unique_ptr<Pkcs7_EncryptedData> m_encryptedData;
};
