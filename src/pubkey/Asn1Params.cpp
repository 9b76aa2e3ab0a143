// Readers of algorithm parameters, and the IA5 form of text.
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

namespace {

// The hash of an AlgorithmIdentifier SEQUENCE { OID, ... }; an OID the
// registry does not know is SHA-1, the default of RFC 8017 A.2.3.
bool readHashAlg(const Asn1* algId, int& hashId) {
    StringBuffer dotted;
    if (!algId || !algId->isSequence() || !algId->getAsnPart(0) || !algId->getAsnPart(0)->GetOid(dotted)) return false;
    hashId = _lvHash::oidToHashAlg(dotted);
    if (hashId == 0) hashId = _lvHash::kSha1;
    return true;
}

// The part [tag] of RSASSA-PSS-params, or null.
const Asn1* explicitPart(const Asn1* params, uint32_t tag) {
    for (int i = 0; i < params->numAsnParts(); ++i) {
        const Asn1* p = params->getAsnPart(i);
        if (p->getAsnClass() == Asn1::kContextSpecific && p->getAsnTag() == tag && p->isConstructed())
            return p->getAsnPart(0);
    }
    return nullptr;
}

}  // namespace

bool Asn1::parseRsaSsaPssParams(const Asn1* algId, int& hashId, int& mgfHashId, int& saltLen, LogBase& log) {
    LogContextExitor ctx(log, "parseRsaSsaPssParams");
    hashId = mgfHashId = saltLen = 0;
    if (!algId || !algId->isSequence()) {
        log.LogError("No RSASSA-PSS parameters.");
        return false;
    }
    // Given the AlgorithmIdentifier, the parameters are its second part.
    const Asn1* params = algId;
    if (algId->getAsnPart(0) && algId->getAsnPart(0)->isOid()) params = algId->getAsnPart(1);
    if (!params || !params->isSequence()) {
        log.LogError("No RSASSA-PSS parameters.");
        return false;
    }
    if (!readHashAlg(explicitPart(params, 0), hashId)) {
        log.LogError("No RSASSA-PSS hash algorithm.");
        return false;
    }
    // maskGenAlgorithm: SEQUENCE { id-mgf1, hash AlgorithmIdentifier }.
    const Asn1* mgf = explicitPart(params, 1);
    if (!mgf || !mgf->isSequence() || !readHashAlg(mgf->getAsnPart(1), mgfHashId)) {
        log.LogError("No RSASSA-PSS mask generation hash.");
        return false;
    }
    // saltLength is DEFAULT 20 (RFC 8017 A.2.3), so DER leaves 20 out.
    const Asn1* salt = explicitPart(params, 2);
    uint32_t value = 20;
    if (salt && (!salt->getUnsignedLong(value) || value > 0x7FFFFFFF)) {
        log.LogError("Invalid RSASSA-PSS salt length.");
        return false;
    }
    saltLen = static_cast<int>(value);
    return true;
}

void Asn1::utf8_to_ia5(const char* text, StringBuffer& out) {
    if (!text) return;
    bool sevenBit = true;
    for (const char* p = text; *p; ++p) {
        if (static_cast<unsigned char>(*p) & 0x80) {
            sevenBit = false;
            break;
        }
    }
    if (sevenBit) {
        out.append(text);
        return;
    }
    XString x;
    x.setFromUtf8(text);
    for (const char* p = x.getAnsi(); p && *p; ++p) {
        if (!(static_cast<unsigned char>(*p) & 0x80)) out.appendChar(*p);
    }
}
