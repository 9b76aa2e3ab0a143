// ASN.1 pieces the CMS reader and writers share: the content-type and
// attribute OIDs, IssuerAndSerialNumber both ways and the attribute SET.
#pragma once

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class Asn1;
class LogBase;
class LumvekX509;

namespace cmsasn {

constexpr const char* kOidData = "1.2.840.113549.1.7.1";
constexpr const char* kOidSignedData = "1.2.840.113549.1.7.2";
constexpr const char* kOidEnvelopedData = "1.2.840.113549.1.7.3";
constexpr const char* kOidDigestedData = "1.2.840.113549.1.7.5";
constexpr const char* kOidEncryptedData = "1.2.840.113549.1.7.6";
constexpr const char* kOidAuthEnvelopedData = "1.2.840.113549.1.9.16.1.23";
constexpr const char* kOidTstInfo = "1.2.840.113549.1.9.16.1.4";
constexpr const char* kOidContentType = "1.2.840.113549.1.9.3";
constexpr const char* kOidMessageDigest = "1.2.840.113549.1.9.4";
constexpr const char* kOidSigningTime = "1.2.840.113549.1.9.5";
constexpr const char* kOidSigningCertificate = "1.2.840.113549.1.9.16.2.12";
constexpr const char* kOidSigningCertificateV2 = "1.2.840.113549.1.9.16.2.47";
constexpr const char* kOidTimestampToken = "1.2.840.113549.1.9.16.2.14";
constexpr const char* kOidPolicyId = "1.2.840.113549.1.9.16.2.15";
constexpr const char* kOidRevocationInfoArchival = "1.2.840.113583.1.1.8";
constexpr const char* kOidRsaEncryption = "1.2.840.113549.1.1.1";
constexpr const char* kOidRsaOaep = "1.2.840.113549.1.1.7";
constexpr const char* kOidRsaPss = "1.2.840.113549.1.1.10";

// The OID of an AlgorithmIdentifier SEQUENCE.
bool algOid(const Asn1* seq, StringBuffer& out);
// IssuerAndSerialNumber: the issuer Name's DER, the serial as upper-case
// hex and the issuer's first common name.
bool readIssuerAndSerial(const Asn1* seq, DataBuffer& issuerNameDer, StringBuffer& serialHex, StringBuffer& issuerCn,
                         LogBase& log);
// A new IssuerAndSerialNumber of the certificate, or null.
Asn1* issuerAndSerial(LumvekX509& cert, LogBase& log);
// The DER of a [0] or [1] attribute block as the universal SET the
// signature covers.
bool attributesDer(const Asn1* block, DataBuffer& out, LogBase& log);
// Orders the parts of a SET OF by their encodings, as DER requires
// (X.690 section 11.6); signed attributes are hashed in this form.
bool sortSetOf(Asn1& set, LogBase& log);
// Upper-case hex of bytes, appended.
void appendHex(const DataBuffer& bytes, StringBuffer& out);
// Whether content octets are written in constructed form: the process-wide
// UsePkcsConstructedEncoding setting, or "UseConstructedOctets" among the
// log's options (any case).
bool constructedContent(LogBase& log);
// Appends bytes to node as primitive OCTET STRING chunks of the process-wide
// chunk size (clamped to 16 .. 1 MiB), the last holding the rest; no bytes
// give no chunks. False when memory runs out.
bool appendOctetChunks(Asn1& node, const DataBuffer& bytes);

}  // namespace cmsasn
