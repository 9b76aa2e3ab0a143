// ASN.1 pieces the CMS reader and writers share: the content-type and
// attribute OIDs, IssuerAndSerialNumber both ways and the attribute SET.
#pragma once

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/KnownOids.h"

class Asn1;
class LogBase;
class LumvekX509;

namespace cmsasn {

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
