/*
 * Judges one certificate of a path against RFC 5280 profile rules and refuses it at the first rule
 * broken. checkIssued and checkAnchor both run checkProfile and differ only in its anchor flag,
 * which relaxes some rules for a root and adds one on DNS name constraints. checkProfile walks the
 * extension list once, noting the OIDs seen and which of the watched ones are critical, and later
 * rules read those notes. Its refusals go through refuse, which logs the reason and subject.
 */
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
#include "x509/PathExtensions.h"

namespace {

// KeyUsage numbers keyCertSign as bit 5, so this mask, 0x20, fits only a usage word that holds
// named bit n at 1 << n. In the DER octet itself, where bit 0 is the top bit, the same flag is
// 0x04.
constexpr uint32_t kKeyCertSign = 1u << 5;
constexpr uint32_t kMaxSerialOctets = 20;

// The octets are read as a signed big-endian INTEGER, so a set top bit in the first one means a
// negative number. With 21 octets that begin with 00, significant is 20 and the serial passes; 21
// that begin with 01 fail. The lone octet 00 is zero, which passes only when zeroAllowed.
bool serialConforms(LumvekX509& cert, bool zeroAllowed) {
    DataBuffer octets;
    if (!cert.getSerialOctets(octets) || octets.empty()) return false;
    const unsigned char* p = octets.getData2();
    const uint32_t n = octets.getSize();
    // A leading 00 only keeps a positive number's top bit clear, so it does
    // not count towards the 20 octets.
    const uint32_t significant = n > 1 && p[0] == 0 ? n - 1 : n;
    return !(p[0] & 0x80) && (zeroAllowed || !(n == 1 && p[0] == 0)) && significant <= kMaxSerialOctets;
}

// Without the extension there is nothing to judge. One that cannot be read or parsed counts as a
// failure, so a broken constraint is not mistaken for an absent one.
bool dnsConstraintsArePlain(LumvekX509& cert, LogBase& log) {
    if (!cert.hasExtension(lvoid::kNameConstraints)) return true;
    DataBuffer der;
    NameSubtrees subtrees;
    if (!cert.getExtensionDerDataByOid(lvoid::kNameConstraints, der, log) ||
        !PathExtensions::parseNameConstraints(der, subtrees, log))
        return false;
    for (const std::vector<GeneralName>* list : {&subtrees.permitted, &subtrees.excluded})
        for (const GeneralName& name : *list)
            if (name.form == GeneralName::kDns && !name.value.empty() && name.value[0] == '.') return false;
    return true;
}

bool checkProfile(LumvekX509& cert, bool anchor, LogBase& log) {
    std::vector<std::pair<std::string, bool>> extensions;
    cert.getExtensionList(extensions);
    std::set<std::string> seen;
    bool akiCritical = false, skiCritical = false, aiaCritical = false, bcCritical = false, sanCritical = false;
    for (const auto& e : extensions) {
        // insert reports false for an OID already in the set, which is how a repeat is found; an
        // empty OID is refused with the same message.
        if (e.first.empty() || !seen.insert(e.first).second)
            return CertProfile::refuse(cert, "A certificate of the chain has a duplicate or unreadable extension.",
                                       log);
        akiCritical = akiCritical || (e.second && e.first == lvoid::kAuthorityKeyIdentifier);
        skiCritical = skiCritical || (e.second && e.first == lvoid::kSubjectKeyIdentifier);
        aiaCritical = aiaCritical || (e.second && e.first == lvoid::kAuthorityInfoAccess);
        bcCritical = bcCritical || (e.second && e.first == lvoid::kBasicConstraints);
        sanCritical = sanCritical || (e.second && e.first == lvoid::kSubjectAltName);
    }
    if (akiCritical || skiCritical)
        return CertProfile::refuse(cert, "A certificate of the chain marks a key identifier extension critical.", log);
    if (aiaCritical)
        return CertProfile::refuse(cert, "A certificate of the chain marks authorityInfoAccess critical.", log);
    LogNull quiet(log);
    if (!seen.count(lvoid::kAuthorityKeyIdentifier) && !(anchor && cert.isIssuerSelf(quiet)))
        return CertProfile::refuse(cert, "A certificate of the chain has no authority key identifier.", log);
    if (anchor && !dnsConstraintsArePlain(cert, quiet))
        return CertProfile::refuse(cert, "The trust anchor has a malformed name constraint.", log);
    bool isCa = false;
    int pathLen = -1;
    cert.getBasicConstraints(isCa, pathLen, quiet);
    // Roots that root programs still carry predate these two rules (the
    // 2004 Go Daddy and Starfield Class 2 roots mark basicConstraints
    // non-critical; Hongkong Post's has no subject key identifier), so an
    // anchor is not held to them.
    if (isCa && !anchor && !seen.count(lvoid::kSubjectKeyIdentifier))
        return CertProfile::refuse(cert, "A CA certificate of the chain has no subject key identifier.", log);
    if (isCa && !anchor && !bcCritical)
        return CertProfile::refuse(cert, "A CA certificate of the chain has a non-critical basicConstraints.", log);
    uint32_t usage = 0;
    if (!isCa && cert.getKeyUsage(usage, quiet) && (usage & kKeyCertSign))
        return CertProfile::refuse(cert, "A certificate that is not a CA has keyCertSign in its keyUsage.", log);
    if (!isCa && seen.count(lvoid::kNameConstraints))
        return CertProfile::refuse(cert, "A certificate that is not a CA has a nameConstraints extension.", log);
    DataBuffer subject;
    // The size test below also takes in 0, so a Name that yields no bytes is handled as an empty
    // one.
    cert.getNameDer(true, subject);
    // An empty Name is the SEQUENCE header alone.
    if (subject.getSize() <= 2) {
        if (isCa) return CertProfile::refuse(cert, "A CA certificate of the chain has an empty subject.", log);
        if (!sanCritical)
            return CertProfile::refuse(cert, "A certificate with an empty subject has no critical subjectAltName.",
                                       log);
    }
    // Roots with serial number zero are still trusted widely.
    if (!serialConforms(cert, anchor))
        return CertProfile::refuse(
            cert, "A certificate's serial number is empty, zero, negative or longer than 20 octets.", log);
    return true;
}

}  // namespace

// Returns false so that a rule can log and fail in one return statement. The DN is read with a
// quiet log, so trouble in reading it adds no error after the reason.
bool CertProfile::refuse(LumvekX509& cert, const char* why, LogBase& log) {
    log.LogError(why);
    XString dn;
    LogNull quiet(log);
    cert.getDN(true, true, dn, quiet, 0);
    log.LogDataX("certDN", dn);
    return false;
}

bool CertProfile::checkIssued(LumvekX509& cert, LogBase& log) { return checkProfile(cert, false, log); }

bool CertProfile::checkAnchor(LumvekX509& cert, LogBase& log) { return checkProfile(cert, true, log); }
