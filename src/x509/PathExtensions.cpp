// Strict parsers of the path-constraining extensions.
#include "x509/PathExtensions.h"

#include <algorithm>
#include <climits>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "x509/DistinguishedName.h"

namespace {

// The one DER element of an extnValue, using every byte.
Asn1* decodeValue(const DataBuffer& der, const char* what, LogBase& log) {
    uint32_t used = 0;
    LogNull quiet(log);
    Asn1* node = der.empty() ? nullptr : Asn1::DecodeToAsnStrict(der.getData2(), der.getSize(), used, quiet);
    if (node && used == der.getSize()) return node;
    if (node) node->decRefCount();
    log.LogError("A path-constraining extension is not valid DER.");
    log.LogData("extension", what);
    return nullptr;
}

bool isContext(const Asn1* n, uint32_t tag, bool constructed) {
    return n && n->getAsnClass() == Asn1::kContextSpecific && n->getAsnTag() == tag &&
           n->isConstructed() == constructed;
}

bool oidOf(const Asn1* n, std::string& out) {
    StringBuffer sb;
    if (!n || !n->isOid() || !n->GetOid(sb)) return false;
    out = sb.getString();
    return true;
}

// A non-negative INTEGER's content octets as a count, capped at INT_MAX.
bool skipCount(const Asn1* n, int& out) {
    const DataBuffer* c = n ? n->contentBytes() : nullptr;
    if (!c || c->empty() || (c->firstByte() & 0x80)) return false;
    int64_t v = 0;
    for (uint32_t i = 0; i < c->getSize(); ++i) {
        v = (v << 8) | c->byteAt(i);
        if (v > INT_MAX) {
            out = INT_MAX;
            return true;
        }
    }
    out = static_cast<int>(v);
    return true;
}

bool isSequenceOfAtLeastOne(const Asn1* n) { return n && n->isSequence() && n->numAsnParts() > 0; }

// GeneralSubtrees ::= SEQUENCE SIZE (1..MAX) OF GeneralSubtree, here the
// content of an IMPLICIT [0] or [1]. RFC 5280 4.2.1.10 fixes minimum at 0 and
// leaves maximum out; a subtree that uses either is refused, not narrowed.
bool subtrees(const Asn1* list, std::vector<GeneralName>& out) {
    if (list->numAsnParts() == 0) return false;
    for (int i = 0; i < list->numAsnParts(); ++i) {
        const Asn1* st = list->getAsnPart(i);
        if (!st->isSequence() || st->numAsnParts() < 1 || st->numAsnParts() > 2) return false;
        GeneralName base;
        if (!PathExtensions::generalName(st->getAsnPart(0), base)) return false;
        // An address and its mask: 8 octets for IPv4, 32 for IPv6.
        if (base.form == GeneralName::kIpAddress && base.value.size() != 8 && base.value.size() != 32) return false;
        if (st->numAsnParts() == 2) {
            const Asn1* minimum = st->getAsnPart(1);
            int v = -1;
            if (!isContext(minimum, 0, false) || !skipCount(minimum, v) || v != 0) return false;
        }
        out.push_back(base);
    }
    return true;
}

}  // namespace

bool PathExtensions::generalName(const Asn1* node, GeneralName& out) {
    if (!node || node->getAsnClass() != Asn1::kContextSpecific || node->getAsnTag() > 8) return false;
    out.form = static_cast<int>(node->getAsnTag());
    out.value.clear();
    switch (out.form) {
        case GeneralName::kRfc822:
        case GeneralName::kDns:
        case GeneralName::kUri:
        case GeneralName::kIpAddress:
        case GeneralName::kRegisteredId: {
            const DataBuffer* c = node->contentBytes();
            if (!c) return false;
            out.value.assign(reinterpret_cast<const char*>(c->getData2()), c->getSize());
            if (out.form == GeneralName::kIpAddress) return true;
            // IA5String: 7-bit, and no NUL that could cut a later comparison.
            return std::all_of(out.value.begin(), out.value.end(),
                               [](char ch) { return ch > 0 && static_cast<unsigned char>(ch) < 0x80; });
        }
        case GeneralName::kDirectory: {
            // Name is a CHOICE, so the [4] tag is explicit.
            if (!node->isConstructed() || node->numAsnParts() != 1) return false;
            return DistinguishedName::normalizedKey(node->getAsnPart(0), out.value);
        }
        default: {
            if (!node->isConstructed()) return false;
            DataBuffer content;
            if (!node->getAsnContent(content)) return false;
            out.value.assign(reinterpret_cast<const char*>(content.getData2()), content.getSize());
            return true;
        }
    }
}

bool PathExtensions::parseSubjectAltNames(const DataBuffer& der, std::vector<GeneralName>& out, LogBase& log) {
    out.clear();
    Asn1Owner names(decodeValue(der, "subjectAltName", log));
    if (!names) return false;
    if (!isSequenceOfAtLeastOne(names.get())) {
        log.LogError("The subjectAltName extension is malformed.");
        return false;
    }
    for (int i = 0; i < names->numAsnParts(); ++i) {
        GeneralName g;
        const bool ok = generalName(names->getAsnPart(i), g) &&
                        (g.form != GeneralName::kIpAddress || g.value.size() == 4 || g.value.size() == 16);
        if (!ok) {
            log.LogError("The subjectAltName extension holds a malformed name.");
            return false;
        }
        out.push_back(g);
    }
    return true;
}

bool PathExtensions::parseNameConstraints(const DataBuffer& der, NameSubtrees& out, LogBase& log) {
    out = NameSubtrees();
    Asn1Owner nc(decodeValue(der, "nameConstraints", log));
    if (!nc) return false;
    // NameConstraints ::= SEQUENCE { permittedSubtrees [0] OPTIONAL, excludedSubtrees [1] OPTIONAL },
    // and RFC 5280 4.2.1.10 forbids the empty sequence.
    bool ok = nc->isSequence() && nc->numAsnParts() >= 1 && nc->numAsnParts() <= 2;
    int lastTag = -1;
    for (int i = 0; ok && i < nc->numAsnParts(); ++i) {
        const Asn1* part = nc->getAsnPart(i);
        const int tag = static_cast<int>(part->getAsnTag());
        ok = part->getAsnClass() == Asn1::kContextSpecific && part->isConstructed() && tag <= 1 && tag > lastTag &&
             subtrees(part, tag == 0 ? out.permitted : out.excluded);
        lastTag = tag;
    }
    if (!ok) log.LogError("The nameConstraints extension is malformed.");
    return ok;
}

bool PathExtensions::parseCertificatePolicies(const DataBuffer& der, std::vector<std::string>& out, LogBase& log) {
    out.clear();
    Asn1Owner policies(decodeValue(der, "certificatePolicies", log));
    if (!policies) return false;
    bool ok = isSequenceOfAtLeastOne(policies.get());
    // PolicyInformation ::= SEQUENCE { policyIdentifier OID, policyQualifiers SEQUENCE OF ... OPTIONAL }
    for (int i = 0; ok && i < policies->numAsnParts(); ++i) {
        const Asn1* info = policies->getAsnPart(i);
        std::string oid;
        ok = info->isSequence() && info->numAsnParts() >= 1 && info->numAsnParts() <= 2 &&
             oidOf(info->getAsnPart(0), oid) && (info->numAsnParts() == 1 || info->getAsnPart(1)->isSequence()) &&
             std::find(out.begin(), out.end(), oid) == out.end();
        out.push_back(oid);
    }
    if (!ok) log.LogError("The certificatePolicies extension is malformed.");
    return ok;
}

bool PathExtensions::parsePolicyMappings(const DataBuffer& der, std::vector<std::pair<std::string, std::string>>& out,
                                         LogBase& log) {
    out.clear();
    Asn1Owner maps(decodeValue(der, "policyMappings", log));
    if (!maps) return false;
    bool ok = isSequenceOfAtLeastOne(maps.get());
    for (int i = 0; ok && i < maps->numAsnParts(); ++i) {
        const Asn1* m = maps->getAsnPart(i);
        std::pair<std::string, std::string> p;
        ok = m->isSequence() && m->numAsnParts() == 2 && oidOf(m->getAsnPart(0), p.first) &&
             oidOf(m->getAsnPart(1), p.second);
        out.push_back(p);
    }
    if (!ok) log.LogError("The policyMappings extension is malformed.");
    return ok;
}

bool PathExtensions::parsePolicyConstraints(const DataBuffer& der, PolicyConstraints& out, LogBase& log) {
    out = PolicyConstraints();
    Asn1Owner pc(decodeValue(der, "policyConstraints", log));
    if (!pc) return false;
    // PolicyConstraints ::= SEQUENCE { requireExplicitPolicy [0] SkipCerts OPTIONAL,
    //                                  inhibitPolicyMapping [1] SkipCerts OPTIONAL }
    bool ok = pc->isSequence() && pc->numAsnParts() >= 1 && pc->numAsnParts() <= 2;
    int lastTag = -1;
    for (int i = 0; ok && i < pc->numAsnParts(); ++i) {
        const Asn1* f = pc->getAsnPart(i);
        const int tag = static_cast<int>(f->getAsnTag());
        ok = f->getAsnClass() == Asn1::kContextSpecific && !f->isConstructed() && tag <= 1 && tag > lastTag &&
             skipCount(f, tag == 0 ? out.requireExplicitPolicy : out.inhibitPolicyMapping);
        lastTag = tag;
    }
    if (!ok) log.LogError("The policyConstraints extension is malformed.");
    return ok;
}

bool PathExtensions::parseInhibitAnyPolicy(const DataBuffer& der, int& skipCerts, LogBase& log) {
    skipCerts = PolicyConstraints::kAbsent;
    Asn1Owner n(decodeValue(der, "inhibitAnyPolicy", log));
    if (!n) return false;
    if (n->isUniversal(Asn1::kTagInteger) && !n->isConstructed() && skipCount(n.get(), skipCerts)) return true;
    log.LogError("The inhibitAnyPolicy extension is malformed.");
    return false;
}
