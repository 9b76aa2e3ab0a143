// DER and its ASN.1-as-XML form, and the OCSP response reader.
//
// The XML vocabulary: sequence, set, int (upper-case hex of the content
// octets, "00" for none), oid (dotted), bits (attribute n: the number of
// bits; content: hex of the bytes), octets (base64), bool (hex), null, utf8,
// printable, ia5, t61 and utctime (text); every other element is
// contextSpecific, application, private or universal, with the attributes
// tag and constructed, and base64 content when primitive. On the way back,
// asnOctets is an OCTET STRING holding the DER of its first child.
#pragma once

#include <cstdint>

#include "pubkey/AsnItem.h"

class ClsJsonObject;
class ClsXml;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;

class Der {
public:
    // Octet strings longer than this go to the side list, when one is given.
    static constexpr uint32_t kSideListThreshold = 256;

    // Appends the XML of the DER's elements (only the first when
    // firstElementOnly). With a side list, octet strings longer than 256
    // bytes become entries of the list (DataBuffer objects the list then
    // holds), written <octets src="ext">index</octets>, with
    // fromConstructed="1" for a constructed one. Strict: DER rules, and any
    // damage fails; lenient: BER is read and what decoded before damage is
    // kept.
    static bool der_to_xml(const DataBuffer& der, bool strict, bool firstElementOnly, StringBuffer& xmlOut,
                           ExtPtrArray* sideList, LogBase& log);
    // Appends the DER of the handle's current node and its subtree.
    static bool xml_to_der(ClsXml& xml, DataBuffer& out, LogBase& log);
    // Appends the DER of an XML text of that form.
    static bool xmlStrToDer(const StringBuffer& xmlText, DataBuffer& out, LogBase& log);
    // Turns every asnOctets element of the tree into an octets element
    // holding the base64 of the DER of its first child; true unless that
    // DER cannot be made.
    static bool encodeXmlAsnOctets(ClsXml& xml, LogBase& log);
    // The UTF-8 text of a BMPString element (universal tag 30, base64).
    static bool getBmpString(ClsXml& node, StringBuffer& out, LogBase& log);

    // The item tree of one element; consumed tells how many bytes it used.
    static AsnItem* DecodeAsn(const unsigned char* data, uint32_t n, uint32_t& consumed, LogBase& log);
    static bool EncodeAsn(const AsnItem* item, DataBuffer& out);
    // Logs the lenient XML form under "der_xml".
    static void logDerAsXml(const DataBuffer& der, LogBase& log);

    // Reads an OCSPResponse (RFC 6960) into json: "responseStatus",
    // "responseTypeOid", "responseTypeName", "response.responderIdChoice",
    // "response.dateTime", and per SingleResponse "response.cert[i]" with
    // "hashOid", "hashAlg", "issuerNameHash", "issuerKeyHash",
    // "serialNumber", "status" (0 good, 1 revoked, 2 unknown),
    // "revocationTime", "revocationReason", "thisUpdate", "nextUpdate".
    // certs (DataBuffer DER entries) receives the certificates the reply
    // carries; signature the signature BIT STRING's bytes. Returns the
    // OCSPResponseStatus (0 to 6), -1 for an empty or undecodable reply,
    // 255 when the status cannot be read.
    static int parseOcspReply(const DataBuffer& reply, ClsJsonObject& json, ExtPtrArray* certs, LogBase& log,
                              DataBuffer* signature);
    // The same reading; responses receives the DER of each SingleResponse.
    // The last argument is accepted for the callers that pass one and has
    // no effect.
    static int parseOcspReply(const DataBuffer& reply, ClsJsonObject& json, ExtPtrArray& responses, LogBase& log,
                              int unused);
};
