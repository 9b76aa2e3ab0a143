#include "x509/CertProfile.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "x509/LumvekX509.h"

namespace {

constexpr uint32_t kKeyCertSign = 1u << 5;
constexpr uint32_t kMaxSerialOctets = 20;

bool refuse(LumvekX509& cert, const char* why, LogBase& log) {
    log.LogError(why);
    XString dn;
    LogNull quiet(log);
    cert.getDN(true, true, dn, quiet, 0);
    log.LogDataX("certDN", dn);
    return false;
}

bool serialConforms(LumvekX509& cert) {
    DataBuffer octets;
    if (!cert.getSerialOctets(octets) || octets.empty()) return false;
    const unsigned char* p = octets.getData2();
    const uint32_t n = octets.getSize();
    // A leading 00 only keeps a positive number's top bit clear, so it does
    // not count towards the 20 octets.
    const uint32_t significant = n > 1 && p[0] == 0 ? n - 1 : n;
    return !(p[0] & 0x80) && !(n == 1 && p[0] == 0) && significant <= kMaxSerialOctets;
}

}  // namespace

bool CertProfile::checkIssued(LumvekX509& cert, LogBase& log) {
    std::vector<std::pair<std::string, bool>> extensions;
    cert.getExtensionList(extensions);
    std::set<std::string> seen;
    bool akiCritical = false, skiCritical = false, aiaCritical = false, bcCritical = false, sanCritical = false;
    for (const auto& e : extensions) {
        if (e.first.empty() || !seen.insert(e.first).second)
            return refuse(cert, "A certificate of the chain has a duplicate or unreadable extension.", log);
        akiCritical = akiCritical || (e.second && e.first == lvoid::kAuthorityKeyIdentifier);
        skiCritical = skiCritical || (e.second && e.first == lvoid::kSubjectKeyIdentifier);
        aiaCritical = aiaCritical || (e.second && e.first == lvoid::kAuthorityInfoAccess);
        bcCritical = bcCritical || (e.second && e.first == lvoid::kBasicConstraints);
        sanCritical = sanCritical || (e.second && e.first == lvoid::kSubjectAltName);
    }
    if (akiCritical || skiCritical)
        return refuse(cert, "A certificate of the chain marks a key identifier extension critical.", log);
    if (aiaCritical) return refuse(cert, "A certificate of the chain marks authorityInfoAccess critical.", log);
    if (!seen.count(lvoid::kAuthorityKeyIdentifier))
        return refuse(cert, "A certificate of the chain has no authority key identifier.", log);
    LogNull quiet(log);
    bool isCa = false;
    int pathLen = -1;
    cert.getBasicConstraints(isCa, pathLen, quiet);
    if (isCa && !seen.count(lvoid::kSubjectKeyIdentifier))
        return refuse(cert, "A CA certificate of the chain has no subject key identifier.", log);
    if (isCa && !bcCritical)
        return refuse(cert, "A CA certificate of the chain has a non-critical basicConstraints.", log);
    uint32_t usage = 0;
    if (!isCa && cert.getKeyUsage(usage, quiet) && (usage & kKeyCertSign))
        return refuse(cert, "A certificate that is not a CA has keyCertSign in its keyUsage.", log);
    if (!isCa && seen.count(lvoid::kNameConstraints))
        return refuse(cert, "A certificate that is not a CA has a nameConstraints extension.", log);
    DataBuffer subject;
    cert.getNameDer(true, subject);
    // An empty Name is the SEQUENCE header alone.
    if (subject.getSize() <= 2) {
        if (isCa) return refuse(cert, "A CA certificate of the chain has an empty subject.", log);
        if (!sanCritical)
            return refuse(cert, "A certificate with an empty subject has no critical subjectAltName.", log);
    }
    if (!serialConforms(cert))
        return refuse(cert, "A certificate's serial number is empty, zero, negative or longer than 20 octets.", log);
    return true;
}
