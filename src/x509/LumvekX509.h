// One parsed X.509 certificate (RFC 5280): its DER exactly as loaded and the
// same bytes decoded once into an ASN.1 tree that every query reads. The
// certificate is shared by reference count; every member takes its lock.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/RefCountedObject.h"
#include "crypto/KnownOids.h"

class Asn1;
class ClsXml;
class ExtPtrArray;
class ExtPtrArrayRc;
class LogBase;
class LumvekSysTime;
class StringBuffer;
class SystemCerts;
class XString;

class LumvekX509 : public RefCountedObject {
public:
    // DN styles of getDN (see DistinguishedName.h).
    static constexpr int kDnStyleDefault = 0;

    // A new empty certificate, reference count 0; null when memory runs out.
    static LumvekX509* createNewX509();
    ~LumvekX509() override;

    // ---- Loading ----
    bool loadX509Der(const DataBuffer& der, LogBase& log);
    // A certificate, or the first certificate of a PKCS#7 SignedData
    // ("p7b"); with a pool every certificate of the bundle is added to it.
    bool loadX509DerAlt(const unsigned char* p, uint32_t n, SystemCerts* pool, LogBase& log);
    bool isLoaded() const { return m_root != nullptr; }
    // One new certificate per child of node, each child's first child
    // being a Certificate in ASN.1-as-XML form; appended to out with one
    // reference each. Certificates made before a failure stay in out.
    static bool loadX509_fromXml(ClsXml* node, ExtPtrArrayRc& out, LogBase& log);

    // ---- Raw forms and digests ----
    void getCertDer(DataBuffer& out);
    uint32_t getCertDerSize();
    // The ASN.1-as-XML text of the certificate.
    bool getXml(XString& out, LogBase& log);
    // Writes that text to a file, with an XML declaration.
    bool saveXml(XString& path, LogBase& log);
    bool get_Sha1Thumbprint(DataBuffer& out, LogBase& log);
    bool get_Sha1ThumbprintX(XString& out, LogBase& log);
    // The digest of the to-be-signed bytes by hash id; replaces out.
    bool getCertHash(int hashId, DataBuffer& out, LogBase& log);
    // The to-be-signed bytes exactly as loaded; replaces out.
    bool getTbsDer(DataBuffer& out);

    // ---- Fields ----
    bool get_Version(XString& out, LogBase& log);
    // Upper-case hex of the serial's content octets, padded to whole bytes
    // (a positive serial with its top bit set keeps its leading 00).
    bool get_SerialNumber(XString& out, LogBase& log);
    bool get_SubjectSerial(XString& out, LogBase& log);
    // The serial's INTEGER content octets exactly as encoded; replaces out.
    bool getSerialOctets(DataBuffer& out);
    bool get_Signature(XString& out, LogBase& log);           // inner algorithm OID
    bool get_SignatureAlgorithm(XString& out, LogBase& log);  // outer algorithm OID
    bool get_SignatureValue(DataBuffer& out, LogBase& log);
    bool get_Valid_To_or_From_UTC(bool from, LumvekSysTime& out, LogBase& log);
    // Whole seconds since 1970 of notBefore (from) or notAfter.
    bool getValiditySeconds(bool from, int64_t& out, LogBase& log);
    // True when now lies outside the validity period, and when a bound
    // cannot be read (an unreadable validity is never taken as valid).
    bool isCertExpired(LogBase& log);
    // The same at a given time.
    bool isExpiredAt(int64_t unixSeconds, LogBase& log);

    // ---- Names ----
    bool get_SubjectValue(const char* oid, XString& out, LogBase& log);
    bool get_IssuerValue(const char* oid, XString& out, LogBase& log);
    bool get_SubjectC(XString& out, LogBase& log) { return get_SubjectValue(lvoid::kCountryName, out, log); }
    bool get_SubjectS(XString& out, LogBase& log) { return get_SubjectValue(lvoid::kStateOrProvinceName, out, log); }
    bool get_SubjectL(XString& out, LogBase& log) { return get_SubjectValue(lvoid::kLocalityName, out, log); }
    bool get_SubjectO(XString& out, LogBase& log) { return get_SubjectValue(lvoid::kOrganizationName, out, log); }
    bool get_SubjectOU(XString& out, LogBase& log) {
        return get_SubjectValue(lvoid::kOrganizationalUnitName, out, log);
    }
    bool get_SubjectCN(XString& out, LogBase& log) { return get_SubjectValue(lvoid::kCommonName, out, log); }
    bool get_SubjectE(XString& out, LogBase& log) { return get_SubjectValue(lvoid::kEmailAddress, out, log); }
    bool get_IssuerC(XString& out, LogBase& log) { return get_IssuerValue(lvoid::kCountryName, out, log); }
    bool get_IssuerS(XString& out, LogBase& log) { return get_IssuerValue(lvoid::kStateOrProvinceName, out, log); }
    bool get_IssuerL(XString& out, LogBase& log) { return get_IssuerValue(lvoid::kLocalityName, out, log); }
    bool get_IssuerO(XString& out, LogBase& log) { return get_IssuerValue(lvoid::kOrganizationName, out, log); }
    bool get_IssuerOU(XString& out, LogBase& log) { return get_IssuerValue(lvoid::kOrganizationalUnitName, out, log); }
    bool get_IssuerCN(XString& out, LogBase& log) { return get_IssuerValue(lvoid::kCommonName, out, log); }
    bool get_IssuerE(XString& out, LogBase& log) { return get_IssuerValue(lvoid::kEmailAddress, out, log); }
    bool get_IssuerSerial(XString& out, LogBase& log) { return get_IssuerValue(lvoid::kSerialNumber, out, log); }
    // The DER of the subject or issuer Name; replaces out.
    bool getNameDer(bool subject, DataBuffer& out);
    // A new tree of the subject or issuer Name (the caller releases it), or
    // null.
    Asn1* getDnAsn(bool subject, LogBase& log);
    // The Name's comparison key (DistinguishedName::normalizedKey).
    bool getNameKey(bool subject, std::string& out);
    // DN text of the subject or issuer (RDNs in stored order, or last to
    // first); style and the log's UncommonOptions keywords as in
    // DistinguishedName.
    bool getDN(bool subject, bool withNames, XString& out, LogBase& log, int dnStyle);
    bool getDN_reverseOrder(bool subject, bool withNames, int dnStyle, XString& out, LogBase& log);
    // JSON members of the RDNs, last to first, without braces; appended.
    bool getDnJson(bool subject, StringBuffer& out, LogBase& log, int dnStyle);
    // Issuer Name equals subject Name (by their comparison keys).
    bool isIssuerSelf(LogBase& log);
    bool matchesIssuerCnAndSerial(const char* issuerCn, const char* serialHex, LogBase& log);
    // Whether candidate's subject is this certificate's issuer: by key
    // identifiers when both are present, else by the whole Name.
    bool isIssuedBy(LumvekX509& candidate, LogBase& log);

    // ---- Extensions ----
    // The extnValue bytes of the extension; replaces out.
    bool getExtensionDerDataByOid(const char* oid, DataBuffer& out, LogBase& log);
    // The extnValue decoded, when it is present and one whole DER value;
    // null otherwise. The caller releases it.
    Asn1* decodeExtension(const char* oid);
    bool getExtensionAsnXmlByOid(const char* oid, StringBuffer& out, LogBase& log);
    // Appends the extnValue bytes to the text unchanged.
    bool getExtensionTextByOid(const char* oid, StringBuffer& out, LogBase& log);
    bool hasExtension(const char* oid);
    // The OIDs of the critical extensions, each followed by a line feed.
    bool getCriticalExtensionOids(StringBuffer& out);
    // Every extension in order: its OID and whether it is marked critical.
    // An entry whose OID cannot be read gives an empty OID.
    void getExtensionList(std::vector<std::pair<std::string, bool>>& out);
    // Base64 of the key identifiers; replace out.
    bool getSubjectKeyIdentifier(StringBuffer& out, LogBase& log);
    bool getAuthorityKeyIdentifier(StringBuffer& out, LogBase& log);
    // basicConstraints: false when absent or unreadable; pathLen -1 when
    // not limited.
    bool getBasicConstraints(bool& isCa, int& pathLen, LogBase& log);
    // keyUsage bits (bit 0 digitalSignature ... bit 8 decipherOnly); false
    // when absent or unreadable.
    bool getKeyUsage(uint32_t& bits, LogBase& log);
    bool getRfc822Name(XString& out, LogBase& log);
    bool getEmailAddress(XString& out, LogBase& log);

    // ---- Public key ----
    bool get_PublicKeyAlgorithm(XString& out, LogBase& log);
    // RSA: the PKCS#1 RSAPublicKey; DSA and EC: the SubjectPublicKeyInfo;
    // Ed25519 and others: the subjectPublicKey bytes. Replaces out.
    bool get_PublicKey(DataBuffer& out, LogBase& log);
    // The DER of the SubjectPublicKeyInfo; replaces out.
    bool getSpkiDer(DataBuffer& out, LogBase& log);
    // The key-identity text of the public key (base64 of the RSA modulus,
    // EC point or Ed25519 key), equal to that of the matching private key.
    bool getLumvekKeyId64(StringBuffer& out, LogBase& log);
    bool getSpkiFingerprint(const StringBuffer& hashName, const StringBuffer& encoding, XString& out, LogBase& log);

    // ---- XML descriptions (X509Xml.cpp) ----
    // Appends the summary elements (subject, issuer, subjectKeyIdentifier,
    // publicKey, signature, validFromUTC, validToUTC, certVersion,
    // rfc822Name, compressedDer) to node.
    bool toXmlInfo(ClsXml& node, LogBase& log);
    // The SubjectAltName document: name (otherName), directoryName,
    // rfc822Name, dnsName and uniformResourceIdentifier children.
    bool getSubjectAlternativeNameXml(XString& out, LogBase& log);
    static bool generalNamesXml(const Asn1* names, XString& out, LogBase& log);

    // ---- Signature and pins (CertSignature.cpp) ----
    // The signature checked with the issuer's key (own key when null and
    // self-issued) and, for a self-issued certificate, that it is a
    // trusted root (matched by key and certificate).
    bool verifyCertSignature(LumvekX509* issuer, LogBase& log);
    // Only the signature. Signatures over MD2 or MD5 are refused unless
    // allowWeakHash.
    bool verifySignatureWith(LumvekX509& issuer, bool allowWeakHash, LogBase& log);
    // The same with the issuer's SubjectPublicKeyInfo given, for a key whose
    // parameters come from further up the path.
    bool verifySignatureWithKey(const DataBuffer& issuerSpki, bool allowWeakHash, LogBase& log);
    // A signature over bytes: the AlgorithmIdentifier's DER, the signature
    // value and the signer's SubjectPublicKeyInfo DER (CRLs, OCSP replies).
    static bool verifySignedBytes(const DataBuffer& tbsBytes, const DataBuffer& algIdDer, const DataBuffer& sig,
                                  const DataBuffer& spki, bool allowWeakHash, LogBase& log);
    bool matchesPinSet(XString& pinSet, LogBase& log);

private:
    // Roles of the TBSCertificate's fields.
    enum TbsRole { kVersion, kSerial, kInnerAlg, kIssuer, kValidity, kSubject, kSpki, kExtensions };

    LumvekX509();
    void reset();
    bool loadRoot(const unsigned char* p, uint32_t n, LogBase& log);
    // Parts of the TBSCertificate by role; null when absent.
    Asn1* tbs() const;
    Asn1* tbsField(int role) const;
    Asn1* extensionByOid(const char* oid, bool* critical) const;
    bool nameValue(bool subject, const char* oid, XString& out);
    bool timeSeconds(const Asn1* t, int64_t& out) const;

    DataBuffer m_certDer;
    DataBuffer m_tbsDer;
    DataBuffer m_publicKeyDer;
    DataBuffer m_spkiDer;
    Asn1* m_root;
};

// The owner of one reference on a LumvekX509.
class LumvekX509Holder : public NonRefCountedObj {
public:
    LumvekX509Holder();
    ~LumvekX509Holder() override;
    LumvekX509Holder(const LumvekX509Holder&) = delete;
    LumvekX509Holder& operator=(const LumvekX509Holder&) = delete;

    static LumvekX509Holder* createFromDer(const unsigned char* p, uint32_t n, LogBase& log);
    static LumvekX509Holder* createFromX509(LumvekX509* x, LogBase& log);
    static bool appendNewX509Holder(LumvekX509* x, ExtPtrArray& arr, LogBase& log);
    static LumvekX509* getNthX509(ExtPtrArray& arr, int i);
    static LumvekX509* getX509FromArray(ExtPtrArray& arr, unsigned i);

    LumvekX509* getX509Ptr() const { return m_x509; }
    void setX509(LumvekX509* x);

private:
    LumvekX509* m_x509;
};
