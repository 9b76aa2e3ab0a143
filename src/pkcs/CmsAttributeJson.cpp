// What a verification records of each signer's attributes in the log's JSON
// record: the attribute's name and its main values, keyed by its quoted OID.

#include "crypto/KnownOids.h"
#include "pkcs/CmsAttributes.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "pkcs/CmsAsn.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

using namespace cmsasn;

namespace {

struct AttrName {
    const char* oid;
    const char* name;
};

const AttrName kAttrNames[] = {
    {lvoid::kContentType, "contentType"},
    {lvoid::kMessageDigest, "messageDigest"},
    {lvoid::kSigningTime, "signingTime"},
    {lvoid::kSigPolicyId, "policyId"},
    {lvoid::kSigningCertificateV2, "signingCertificateV2"},
    {lvoid::kSigningCertificate, "signingCertificate"},
    {lvoid::kUnstructuredName, "unstructuredName"},
    {lvoid::kTimestampToken, "timestampToken"},
    {lvoid::kArchiveTimestampV2, "archiveTimestampV2"},
    {lvoid::kEtsiArchiveTimestampV3, "archiveTimestampV3"},
    {lvoid::kCertificateRefs, "certificateRefs"},
    {lvoid::kRevocationRefs, "revocationRefs"},
    {lvoid::kCertValues, "certValues"},
    {lvoid::kRevocationValues, "revocationValues"},
    {lvoid::kEscTimestamp, "escTimeStamp"},
    {lvoid::kCertCrlTimestamp, "certCRLTimestamp"},
    {lvoid::kArchiveTimestamp, "archiveTimeStamp"},
    {lvoid::kCapicomDocumentDescription, "capicomDocumentDescription"},
    {lvoid::kContentIdentifier, "contentIdentifier"},
    {lvoid::kCommitmentType, "commitmentType"},
    {lvoid::kSignerLocation, "signerLocation"},
    {lvoid::kSignerAttr, "signerAttr"},
    {lvoid::kOtherSigCert, "otherSigCert"},
    {lvoid::kContentTimestamp, "contentTimeStamp"},
    {lvoid::kCounterSignature, "counterSignature"},
    {lvoid::kContentHint, "contentHint"},
    {lvoid::kEtsiMimeType, "mimeType"},
    {lvoid::kFriendlyName, "friendlyName"},
    {lvoid::kUserCertificate, "userCertificate"},
    {lvoid::kSerialNumber, "serialNumber"},
    {lvoid::kContentReference, "contentReference"},
};

void putText(LogBase& log, StringBuffer& prefix, const char* key, const DataBuffer& bytes) {
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    log.updateLastJsonData(prefix, key, text.getString());
}

void putBase64(LogBase& log, StringBuffer& prefix, const char* key, const DataBuffer& bytes) {
    StringBuffer b64;
    b64.appendBase64(bytes.getData2(), bytes.getSize());
    log.updateLastJsonData(prefix, key, b64.getString());
}

bool isString(const Asn1* n) {
    return n->getAsnClass() == Asn1::kUniversal && !n->isConstructed() &&
           (n->getAsnTag() == Asn1::kTagUtf8String || n->getAsnTag() == Asn1::kTagIa5String ||
            n->getAsnTag() == Asn1::kTagPrintableString);
}

// The values of the signed attributes this library knows.
void putSignedValues(const StringBuffer& oid, const Asn1& v, StringBuffer& p, LogBase& log) {
    DataBuffer bytes;
    StringBuffer text;
    if (oid.equals(lvoid::kSigningTime) && v.isUniversal(Asn1::kTagUtcTime) && v.getAsnContent(bytes)) {
        putText(log, p, "utctime", bytes);
    } else if (oid.equals(lvoid::kContentType) && v.isOid() && v.GetOid(text)) {
        log.updateLastJsonData(p, "oid", text.getString());
    } else if (oid.equals(lvoid::kMessageDigest) && v.isUniversal(Asn1::kTagOctetString) && v.getAsnContent(bytes)) {
        putBase64(log, p, "digest", bytes);
    } else if (oid.equals(lvoid::kContentHint) && v.isSequence()) {
        // ContentHints ::= SEQUENCE { contentDescription UTF8String OPTIONAL, contentType OID }
        for (int i = 0; i < v.numAsnParts(); ++i) {
            const Asn1* part = v.getAsnPart(i);
            DataBuffer b;
            StringBuffer o;
            if (part->isUniversal(Asn1::kTagUtf8String) && part->getAsnContent(b)) putText(log, p, "text", b);
            if (part->isOid() && part->GetOid(o)) log.updateLastJsonData(p, "oid", o.getString());
        }
    } else if (oid.equals(lvoid::kSigPolicyId) && v.isSequence()) {
        // SignaturePolicyId ::= SEQUENCE { sigPolicyId OID, sigPolicyHash SEQUENCE { AlgorithmIdentifier,
        //   OCTET STRING }, sigPolicyQualifiers SEQUENCE OF SEQUENCE { OID, qualifier } OPTIONAL }
        const Asn1* id = v.getAsnPart(0);
        if (id && id->isOid() && id->GetOid(text)) log.updateLastJsonData(p, "id", text.getString());
        const Asn1* hash = v.getAsnPart(1);
        StringBuffer hashOid;
        if (hash && hash->isSequence() && algOid(hash->getAsnPart(0), hashOid)) {
            const int hashId = AlgorithmIdentifier::hashIdOfOid(hashOid.getString());
            StringBuffer name;
            if (hashId) {
                _lvHash::hashNameNoHyphen(hashId, name);
                name.toUpperCase();
            }
            log.updateLastJsonData(p, "hashAlg", name.getSize() ? name.getString() : hashOid.getString());
            const Asn1* value = hash->getAsnPart(1);
            if (value && value->isUniversal(Asn1::kTagOctetString) && value->getAsnContent(bytes))
                putBase64(log, p, "hash", bytes);
        }
        const Asn1* qualifiers = v.getAsnPart(2);
        const Asn1* first = qualifiers && qualifiers->isSequence() ? qualifiers->getAsnPart(0) : nullptr;
        StringBuffer qOid;
        const Asn1* q = first && first->isSequence() ? first->getAsnPart(1) : nullptr;
        DataBuffer uri;
        if (q && first->getAsnPart(0)->isOid() && first->getAsnPart(0)->GetOid(qOid) && qOid.equals(lvoid::kSpuri) &&
            isString(q) && q->getAsnContent(uri))
            putText(log, p, "uri", uri);
    }
}

// An unsigned value that is not a SEQUENCE goes under its type's name.
void putUnsignedValue(const Asn1& v, StringBuffer& p, LogBase& log) {
    DataBuffer bytes;
    if (v.isConstructed() || v.getAsnClass() != Asn1::kUniversal || !v.getAsnContent(bytes)) return;
    switch (v.getAsnTag()) {
        case Asn1::kTagIa5String: putText(log, p, "value", bytes); break;
        case Asn1::kTagUtf8String: putText(log, p, "utf8", bytes); break;
        case Asn1::kTagPrintableString: putText(log, p, "printable", bytes); break;
        case Asn1::kTagOctetString: putBase64(log, p, "octets", bytes); break;
        case Asn1::kTagOid: {
            StringBuffer o;
            if (v.GetOid(o)) log.updateLastJsonData(p, "oid", o.getString());
            break;
        }
        default: break;
    }
}

}  // namespace

const char* CmsAttributeJson::attributeName(const char* oid) {
    for (const AttrName& a : kAttrNames)
        if (std::strcmp(a.oid, oid) == 0) return a.name;
    return nullptr;
}

void CmsAttributeJson::recordAttributes(const DataBuffer& attrsDer, bool signedList, int signerIndex,
                                        const StringBuffer& prefix, LogBase& log) {
    if (attrsDer.empty()) return;
    LogNull quiet;
    uint32_t consumed = 0;
    Asn1Owner attrs(Asn1::DecodeToAsn(attrsDer.getData2(), attrsDer.getSize(), consumed, quiet));
    if (!attrs || !attrs->isSet()) return;
    log.setLastJsonI(signerIndex);
    for (int a = 0; a < attrs->numAsnParts(); ++a) {
        const Asn1* attr = attrs->getAsnPart(a);
        StringBuffer oid;
        if (!attr->isSequence() || !attr->getAsnPart(0) || !attr->getAsnPart(0)->isOid() ||
            !attr->getAsnPart(0)->GetOid(oid))
            continue;
        StringBuffer p;
        p.append(prefix);
        p.append(signedList ? "signerInfo[i].authAttr.\"" : "signerInfo[i].unauthAttr.\"");
        p.append(oid);
        p.append("\"");
        const char* name = attributeName(oid.getString());
        log.updateLastJsonData(p, "name", name ? name : oid.getString());
        const Asn1* values = attr->getAsnPart(1);
        const Asn1* first = values && values->isSet() ? values->getAsnPart(0) : nullptr;
        if (!first) continue;
        if (signedList)
            putSignedValues(oid, *first, p, log);
        else if (!first->isSequence())
            putUnsignedValue(*first, p, log);
        if (first->isSequence()) {
            DataBuffer der;
            if (first->EncodeToDer(der, false, quiet)) putBase64(log, p, "der", der);
        }
    }
}
