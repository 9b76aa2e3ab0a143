// The OCSP response reader (RFC 6960 section 4.2.1).
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "json/ClsJsonObject.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "pubkey/Der.h"
#include "text/ContentCoding.h"

namespace {

// Reads an OCSP reply into JSON members and copies out the certificates, single responses or
// signature the caller wants. parseOcspCore decodes the outer sequence and checks the status; for
// status 0 it hands the second part to an OcspReader, which unwraps the inner OCTET STRING,
// decodes that as a second tree and walks it. The reader writes members as it goes, so a failure
// midway leaves the earlier ones in the JSON.
constexpr uint32_t kTagEnumerated = 10;

// Keeps references to the caller's JSON and log, so both must outlive the reader.
class OcspReader {
public:
    OcspReader(ClsJsonObject& json, LogBase& log) : m_json(json), m_log(log) {}

    // responseBytes [0] EXPLICIT SEQUENCE { responseType, response }.
    bool readResponseBytes(const Asn1& wrapper, ExtPtrArray* certs, ExtPtrArray* responses, DataBuffer* signature) {
        // The [0] tag is explicit, so the SEQUENCE itself is one level further down.
        const Asn1* rb = wrapper.getAsnPart(0);
        StringBuffer type;
        if (!rb || !rb->isSequence() || !rb->getAsnPart(0) || !rb->getAsnPart(0)->GetOid(type))
            return error("OCSP responseBytes without a response type.");
        set("responseTypeOid", type.getString());
        // The type is already in the JSON here, so a caller can see which one was refused.
        if (!type.equals(lvoid::kOcspBasic)) {
            m_log.LogDataSb("responseTypeOid", type);
            return error("Unsupported OCSP response type.");
        }
        set("responseTypeName", "ocspBasic");
        const Asn1* octets = rb->getAsnPart(1);
        DataBuffer basicDer;
        if (!octets || !octets->isUniversal(Asn1::kTagOctetString) || !octets->getAsnContent(basicDer))
            return error("OCSP responseBytes without a response.");
        uint32_t used = 0;
        // The OCTET STRING's content is itself DER, hence a second decoding with its own tree.
        Asn1Owner basic(Asn1::DecodeToAsn(basicDer.getData2(), basicDer.getSize(), used, m_log));
        if (!basic || !basic->isSequence()) return error("Failed to decode the BasicOCSPResponse.");
        return readBasic(*basic.get(), certs, responses, signature);
    }

private:
    // Returns false so that a caller can log and fail in one return statement.
    bool error(const char* why) {
        m_log.LogError(why);
        return false;
    }

    void set(const char* path, const char* value) { m_json.updateString(path, value, m_log); }

    // For i = 2 and member "status" the path is response.cert[2].status.
    void setAt(int i, const char* member, const char* value) {
        StringBuffer path("response.cert[");
        path.append(i);
        path.append("].");
        path.append(member);
        m_json.updateString(path.getString(), value, m_log);
    }

    void setIntAt(int i, const char* member, int value) {
        StringBuffer path("response.cert[");
        path.append(i);
        path.append("].");
        path.append(member);
        m_json.updateInt(path.getString(), value, m_log);
    }

    // A missing or constructed node leaves out as it was, so callers passing an empty buffer write
    // an empty string to the JSON.
    static void text(const Asn1* node, StringBuffer& out) {
        if (node && !node->isConstructed()) out.append(*node->contentBytes());
    }

    static void base64(const DataBuffer& bytes, StringBuffer& out) {
        ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), out);
    }

    // The parts go by position: 0 is the ResponseData, 2 the signature and 3 the optional
    // certificates. Part 1, the signature algorithm, is not read.
    bool readBasic(const Asn1& basic, ExtPtrArray* certs, ExtPtrArray* responses, DataBuffer* signature) {
        const Asn1* tbs = basic.getAsnPart(0);
        if (!tbs || !tbs->isSequence()) return error("BasicOCSPResponse without ResponseData.");
        // version [0] is optional: the responder ID comes after it.
        int at = 0;
        const Asn1* first = tbs->getAsnPart(0);
        // With a version, at becomes 1 and the responder, time and list are parts 1, 2 and 3;
        // without one they are 0, 1 and 2. The responder ID uses tags 1 and 2, so tag 0 cannot be
        // mistaken for it.
        if (first && first->getAsnClass() == Asn1::kContextSpecific && first->getAsnTag() == 0) ++at;
        const Asn1* responder = tbs->getAsnPart(at);
        if (!responder || responder->getAsnClass() != Asn1::kContextSpecific)
            return error("ResponseData without a responder ID.");
        set("response.responderIdChoice", responder->getAsnTag() == 1 ? "byName" : "byKey");
        StringBuffer producedAt;
        text(tbs->getAsnPart(at + 1), producedAt);
        set("response.dateTime", producedAt.getString());
        const Asn1* list = tbs->getAsnPart(at + 2);
        if (!list || !list->isSequence()) return error("ResponseData without responses.");
        // In the loops below the call stands before "&& ok", so it runs even after an earlier
        // failure: one bad entry does not keep the others, the signature or the certificates from
        // being read.
        bool ok = true;
        for (int i = 0; i < list->numAsnParts(); ++i) {
            const Asn1* single = list->getAsnPart(i);
            // The copy is made before the entry is read, so an entry that readSingle refuses still
            // has its DER in the list.
            if (responses) ok = keepDer(*single, *responses) && ok;
            ok = readSingle(i, *single) && ok;
        }
        if (signature && basic.getAsnPart(2)) basic.getAsnPart(2)->getBitString(*signature);
        // certs [0] EXPLICIT SEQUENCE OF Certificate
        const Asn1* certsTag = basic.getAsnPart(3);
        if (certs && certsTag && certsTag->getAsnClass() == Asn1::kContextSpecific && certsTag->getAsnPart(0)) {
            const Asn1* seq = certsTag->getAsnPart(0);
            for (int i = 0; i < seq->numAsnParts(); ++i) ok = keepDer(*seq->getAsnPart(i), *certs) && ok;
        }
        return ok;
    }

    // Appends a DER copy of the node. The list owns the buffer once appendObject succeeds; until
    // then it is deleted here, and deleting null does nothing.
    bool keepDer(const Asn1& node, ExtPtrArray& list) {
        DataBuffer* der = DataBuffer::createNewObject();
        if (!der || !node.EncodeToDer(*der, false, m_log) || !list.appendObject(der)) {
            delete der;
            return error("Out of memory.");
        }
        return true;
    }

    bool readSingle(int i, const Asn1& single) {
        const Asn1* certId = single.getAsnPart(0);
        // A CertID has four fields: hash algorithm, name hash, key hash and serial number. The
        // count is checked before parts 1 to 3 are fetched and before anything is written for
        // entry i.
        if (!single.isSequence() || !certId || !certId->isSequence() || certId->numAsnParts() < 4)
            return error("SingleResponse without a CertID.");
        StringBuffer hashOid;
        certId->digForOid("11", hashOid);
        setAt(i, "hashOid", hashOid.getString());
        StringBuffer hashName;
        _lvHash::hashName(_lvHash::oidToHashAlg(hashOid), hashName);
        setAt(i, "hashAlg", hashName.getString());
        DataBuffer nameHash, keyHash, serial;
        StringBuffer nameB64, keyB64, serialHex;
        certId->getAsnChildContent(1, nameHash);
        certId->getAsnChildContent(2, keyHash);
        certId->getAsnChildContent(3, serial);
        // The two hashes are written as base64, the serial number as hex.
        base64(nameHash, nameB64);
        base64(keyHash, keyB64);
        serial.toHexString(serialHex);
        setAt(i, "issuerNameHash", nameB64.getString());
        setAt(i, "issuerKeyHash", keyB64.getString());
        setAt(i, "serialNumber", serialHex.getString());

        const Asn1* status = single.getAsnPart(1);
        // The choice is carried by the tag alone, 0 to 2, and that tag becomes the JSON number. An
        // entry refused here keeps the CertID members written above.
        if (!status || status->getAsnClass() != Asn1::kContextSpecific || status->getAsnTag() > 2)
            return error("SingleResponse without a certificate status.");
        setIntAt(i, "status", static_cast<int>(status->getAsnTag()));
        // The tagging is implicit, so the fields of RevokedInfo are direct parts of the status
        // node.
        if (status->getAsnTag() == 1) {
            // revoked [1] IMPLICIT RevokedInfo { revocationTime, [0] reason }
            StringBuffer when;
            text(status->getAsnPart(0), when);
            setAt(i, "revocationTime", when.getString());
            const Asn1* reason = status->getAsnPart(1);
            // The reason's own tag is explicit, so the value lies one level further down. Without
            // a reason the member is left out; content of one byte 0x01 gives 1, and content of
            // any other length than one byte gives -1.
            if (reason && reason->getAsnPart(0) && reason->getAsnPart(0)->contentBytes()) {
                const DataBuffer& r = *reason->getAsnPart(0)->contentBytes();
                setIntAt(i, "revocationReason", r.getSize() == 1 ? r.byteAt(0) : -1);
            }
        }
        StringBuffer thisUpdate;
        text(single.getAsnPart(2), thisUpdate);
        setAt(i, "thisUpdate", thisUpdate.getString());
        // What follows thisUpdate is optional, so nextUpdate is found by its tag 0 and not by
        // position; other parts, such as extensions, are passed over.
        for (int k = 3; k < single.numAsnParts(); ++k) {
            const Asn1* opt = single.getAsnPart(k);
            if (opt->getAsnClass() == Asn1::kContextSpecific && opt->getAsnTag() == 0) {
                StringBuffer next;
                text(opt->getAsnPart(0), next);
                setAt(i, "nextUpdate", next.getString());
            }
        }
        return true;
    }

    ClsJsonObject& m_json;
    LogBase& m_log;
};

// Common to both public calls. Each of certs, responses and signature may be null, which turns
// that output off.
int parseOcspCore(const DataBuffer& reply, ClsJsonObject& json, ExtPtrArray* certs, ExtPtrArray* responses,
                  LogBase& log, DataBuffer* signature) {
    LogContextExitor ctx(log, "parseOcspReply");
    if (reply.getSize() == 0) {
        log.LogError("Empty OCSP reply.");
        return -1;
    }
    uint32_t used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(reply.getData2(), reply.getSize(), used, log));
    if (!root || !root->isSequence()) {
        log.LogError("The OCSP reply is not ASN.1.");
        return -1;
    }
    const Asn1* status = root->getAsnPart(0);
    // A constructed ENUMERATED has no content bytes of its own.
    if (!status || !status->isUniversal(kTagEnumerated) || status->isConstructed() ||
        status->contentBytes()->getSize() != 1 || status->contentBytes()->byteAt(0) > 6) {
        log.LogError("Unreadable OCSP response status.");
        return 255;
    }
    // The checks above leave exactly one byte in the range 0 to 6.
    const int value = status->contentBytes()->byteAt(0);
    json.updateInt("responseStatus", value, log);
    log.LogDataLong("responseStatus", value);
    const Asn1* wrapper = root->getAsnPart(1);
    // Only a successful reply, status 0, has its body read; for the others the JSON gets
    // responseStatus alone.
    if (value == 0 && wrapper && wrapper->getAsnClass() == Asn1::kContextSpecific) {
        OcspReader reader(json, log);
        // The reader's result does not change the return value: a reply with status 0 and an
        // unreadable body still returns 0, and the reason is in the log.
        reader.readResponseBytes(*wrapper, certs, responses, signature);
    }
    return value;
}

}  // namespace

int Der::parseOcspReply(const DataBuffer& reply, ClsJsonObject& json, ExtPtrArray* certs, LogBase& log,
                        DataBuffer* signature) {
    return parseOcspCore(reply, json, certs, nullptr, log, signature);
}

int Der::parseOcspReply(const DataBuffer& reply, ClsJsonObject& json, ExtPtrArray& responses, LogBase& log,
                        int /*unused*/) {
    // The nulls turn off the certificates and the signature.
    return parseOcspCore(reply, json, nullptr, &responses, log, nullptr);
}
