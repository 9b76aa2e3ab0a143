// Issuer search and chain building over a pool, with the trusted and
// system roots as the last places to look.
#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "crypto/KnownOids.h"
#include "platform/Psdk.h"
#include "pubkey/Asn1.h"
#include "x509/CertPool.h"
#include "x509/CertProfile.h"
#include "x509/NameConstraints.h"
#include "x509/PolicyTree.h"
#include "x509/TrustedRoots.h"

namespace {

constexpr int kMaxChainLength = 32;

// Extensions whose meaning this code knows (RFC 5280 section 4.2); a
// critical extension outside this list makes a path invalid.
const char* const kKnownExtensions[] = {
    lvoid::kSubjectKeyIdentifier,    // subjectKeyIdentifier
    lvoid::kAuthorityKeyIdentifier,  // authorityKeyIdentifier
    lvoid::kKeyUsage,                // keyUsage
    lvoid::kBasicConstraints,        // basicConstraints
    lvoid::kSubjectAltName,          // subjectAltName
    lvoid::kIssuerAltName,           // issuerAltName
    lvoid::kExtKeyUsage,             // extKeyUsage
    lvoid::kCertificatePolicies,     // certificatePolicies
    lvoid::kPolicyMappings,          // policyMappings
    lvoid::kNameConstraints,         // nameConstraints
    lvoid::kPolicyConstraints,       // policyConstraints
    lvoid::kInhibitAnyPolicy,        // inhibitAnyPolicy
    lvoid::kCrlDistributionPoints,   // cRLDistributionPoints
    lvoid::kAuthorityInfoAccess,     // authorityInfoAccess
};

constexpr uint32_t kKeyCertSign = 1u << 5;

bool hasUnknownCritical(LumvekX509& x, std::string& which) {
    StringBuffer crit;
    x.getCriticalExtensionOids(crit);
    std::istringstream in(crit.getString());
    std::string oid;
    while (std::getline(in, oid)) {
        bool known = false;
        for (const char* k : kKnownExtensions) known = known || oid == k;
        if (!known) {
            which = oid;
            return true;
        }
    }
    return false;
}

bool addRootDers(SystemCerts& pool, const std::vector<std::string>& ders, LogBase& log) {
    bool added = false;
    for (const std::string& d : ders) {
        DataBuffer der;
        der.append(d.data(), static_cast<uint32_t>(d.size()));
        added = pool.addCertDer(der, log) || added;
    }
    return added;
}

// Policies and name constraints (RFC 5280 6.1.3 to 6.1.5), from the
// certificate the anchor issued down to the leaf. The anchor's own name and
// policy constraints apply to everything below it.
bool checkPolicyAndNames(const std::vector<LumvekX509*>& path, const PathPolicyInputs& inputs, LogBase& log) {
    const int n = static_cast<int>(path.size()) - 1;
    if (n < 1) return true;
    PolicyTree policies(inputs, n);
    NameConstraints names;
    LumvekX509* anchor = path[n];
    if (!names.addConstraints(*anchor, log) || !policies.applyConstraintsOf(*anchor, log)) {
        log.LogError("The trust anchor's constraints cannot be read.");
        return false;
    }
    for (int k = n - 1; k >= 0; --k) {
        LumvekX509* x = path[k];
        LogNull quiet(log);
        const bool selfIssued = x->isIssuerSelf(quiet);
        const int i = n - k;
        // A self-issued intermediate is a CA's own rollover or
        // reissue, not a name the CAs above vouch for.
        bool ok = (selfIssued && k > 0) || names.checkCertificate(*x, log);
        ok = ok && policies.processCertificate(*x, i, selfIssued, log);
        ok = ok && (k == 0 || names.addConstraints(*x, log));
        if (!ok) {
            XString dn;
            x->getDN(true, true, dn, quiet, 0);
            log.LogDataX("certDN", dn);
            return false;
        }
    }
    return policies.finish(*path[0], log);
}

// RFC 5280 section 6.1 checks of a path, leaf first, whose last certificate
// is the trust anchor; a version 1 anchor without extensions is accepted as
// a CA, as anchors are configured, not issued.
bool checkPath(const std::vector<LumvekX509*>& path, const PathPolicyInputs& inputs, LogBase& log) {
    const int64_t now = inputs.validationTime ? inputs.validationTime : Psdk::getCurrentUnixTime();
    const int n = static_cast<int>(path.size());
    int nonSelfIssuedBelow = 0;
    for (int i = 0; i < n; ++i) {
        LumvekX509* x = path[i];
        LogNull quiet(log);
        XString dn;
        x->getDN(true, true, dn, quiet, 0);
        if (x->isExpiredAt(now, log)) {
            log.LogError("A certificate of the chain is outside its validity period.");
            log.LogDataX("certDN", dn);
            return false;
        }
        // RFC 5280 6.1.3 (a)(4): each issuer Name is the next subject Name;
        // a match by key identifier alone does not make a valid path.
        if (i + 1 < n) {
            std::string issuerKey, nextSubject;
            x->getNameKey(false, issuerKey);
            path[i + 1]->getNameKey(true, nextSubject);
            if (issuerKey != nextSubject) {
                log.LogError("A certificate's issuer Name is not its issuer's subject Name.");
                log.LogDataX("certDN", dn);
                return false;
            }
        }
        std::string unknown;
        if (hasUnknownCritical(*x, unknown)) {
            log.LogError("A certificate of the chain has an unrecognized critical extension.");
            log.LogDataX("certDN", dn);
            log.LogData("oid", unknown.c_str());
            return false;
        }
        if (i + 1 < n && !CertProfile::checkIssued(*x, log)) return false;
        if (i > 0) {
            const bool anchor = i == n - 1;
            bool isCa = false;
            int pathLen = -1;
            const bool hasBc = x->getBasicConstraints(isCa, pathLen, quiet);
            XString version;
            x->get_Version(version, quiet);
            const bool v1Anchor = anchor && !hasBc && version.isEmpty();
            if (!v1Anchor && !isCa) {
                log.LogError("An issuing certificate is not a CA certificate (basicConstraints cA).");
                log.LogDataX("certDN", dn);
                return false;
            }
            if (pathLen >= 0 && nonSelfIssuedBelow > pathLen) {
                log.LogError("The chain is longer than an issuer's pathLenConstraint allows.");
                log.LogDataX("certDN", dn);
                return false;
            }
            uint32_t usage = 0;
            if (x->getKeyUsage(usage, quiet) && !(usage & kKeyCertSign)) {
                log.LogError("An issuing certificate's keyUsage does not allow keyCertSign.");
                log.LogDataX("certDN", dn);
                return false;
            }
            if (!x->isIssuerSelf(quiet)) ++nonSelfIssuedBelow;
        }
    }
    return true;
}

Asn1* decodeSpki(const DataBuffer& der, std::string& keyOid) {
    uint32_t used = 0;
    LogNull quiet;
    Asn1Owner spki(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, quiet));
    const Asn1* alg = spki && used == der.getSize() && spki->isSequence() ? spki->getAsnPart(0) : nullptr;
    StringBuffer oid;
    if (!alg || !alg->isSequence() || !alg->getAsnPart(0) || !alg->getAsnPart(0)->GetOid(oid)) return nullptr;
    keyOid = oid.getString();
    return spki.release();
}

// Self-issued and verified by its own key. A self-issued certificate that
// its own key does not verify is a CA's key rollover (RFC 5280 section 6.1),
// whose issuer is searched like any other.
bool isSelfSigned(Certificate& c, LogBase& log) {
    LogNull quiet(log);
    return c.isIssuerSelf(quiet) && c.getX509()->verifySignatureWith(*c.getX509(), true, quiet);
}

// The key that verifies what issuer signed. A DSA key without parameters
// takes those of the DSA key above it that has them (RFC 5280 6.1.4 (d) to
// (f)); a key of another type in between leaves it without, and the
// signature check then fails.
bool signingKeyOf(SystemCerts& pool, Certificate& issuer, DataBuffer& spkiOut, LogBase& log) {
    if (!issuer.getX509()->getSpkiDer(spkiOut, log)) return false;
    std::string oid;
    Asn1Owner spki(decodeSpki(spkiOut, oid));
    if (!spki || oid != lvoid::kDsa || spki->getAsnPart(0)->getAsnPart(1)) return true;
    LogNull quiet(log);
    Certificate* c = &issuer;
    for (int budget = kMaxChainLength; budget > 0 && !c->isIssuerSelf(quiet); --budget) {
        c = pool.sysCertsFindIssuer(*c, true, quiet);
        DataBuffer der;
        std::string upOid;
        if (!c || !c->getX509()->getSpkiDer(der, quiet)) break;
        Asn1Owner up(decodeSpki(der, upOid));
        if (!up || upOid != lvoid::kDsa) break;
        if (Asn1* params = up->getAsnPart(0)->removeAsnPart(1)) {
            spkiOut.clear();
            return spki->getAsnPart(0)->AppendPart(params) && spki->EncodeToDer(spkiOut, false, log);
        }
    }
    return true;
}

std::string thumbprint(Certificate& c, LogBase& log) {
    DataBuffer d;
    c.getX509()->get_Sha1Thumbprint(d, log);
    return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize());
}

}  // namespace

void SystemCerts::setPathPolicyInputs(const PathPolicyInputs& inputs) {
    CritSecExitor lock(this);
    m_pathPolicy = inputs;
}

void SystemCerts::checkLoadSystemCaCerts(LogBase& log) { SysTrustedRoots::checkLoadSystemCaCerts(log); }

bool SystemCerts::addFromTrustedRootsBySubjectName(const std::string& nameKey, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "addFromTrustedRootsBySubjectDN", log.m_verboseLogging);
    std::vector<std::string> ders;
    TrustedRoots::getRootsBySubjectName(nameKey, ders);
    if (addRootDers(*this, ders, log)) return true;
    checkLoadSystemCaCerts(log);
    ders.clear();
    SysTrustedRoots::getRootsBySubjectName(nameKey, ders);
    return addRootDers(*this, ders, log);
}

void SystemCerts::repoIssuerCandidates(Certificate& cert, const std::string& issuerKey,
                                       std::vector<Certificate*>& out) {
    out.clear();
    std::vector<Certificate*> byName;
    m_repo.crpFindBySubjectName(issuerKey, byName);
    StringBuffer aki;
    LogNull quiet;
    std::vector<Certificate*> byKeyId;
    if (cert.getX509()->getAuthorityKeyIdentifier(aki, quiet)) m_repo.crpFindBySubjectKeyId(aki.getString(), byKeyId);
    // Key-identifier matches that also match by Name come first; one that
    // matches only by key identifier is taken when no Name matches.
    for (Certificate* c : byKeyId)
        for (Certificate* n : byName)
            if (c == n) out.push_back(c);
    for (Certificate* n : byName)
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    if (byName.empty()) out = byKeyId;
}

void SystemCerts::findIssuerCandidates(Certificate& cert, std::vector<Certificate*>& out, LogBase& log) {
    CritSecExitor lock(this);
    out.clear();
    std::string issuerKey;
    if (!cert.getX509()->getNameKey(false, issuerKey)) return;
    // The roots of that Name join the pool even when the pool has a
    // certificate of it already: a CA's rollover certificate carries the
    // root's Name and leads to the root.
    if (addFromTrustedRootsBySubjectName(issuerKey, log) && log.m_verboseLogging)
        log.LogInfo("Found trusted root issuer after adding root to in-memory cert repository.");
    repoIssuerCandidates(cert, issuerKey, out);
    // The system stores are asked last, whatever the automatic-search
    // setting: an issuer there is needed to verify at all.
    PlatformCertStores* stores = PlatformCertStores::get();
    LogNull quiet(log);
    if (!out.empty() || !stores || isSelfSigned(cert, quiet)) return;
    if (!stores->addIssuer(*this, cert, true, log)) {
        if (log.m_verboseLogging) log.LogInfo("Did not find issuer in Windows certificate stores.");
        return;
    }
    if (log.m_verboseLogging) log.LogInfo("Found issuer in Windows cert stores");
    repoIssuerCandidates(cert, issuerKey, out);
}

Certificate* SystemCerts::sysCertsFindIssuer(Certificate& cert, bool, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sysCertsFindIssuer", log.m_verboseLogging);
    if (isSelfSigned(cert, log)) {
        if (log.m_verboseLogging) log.LogInfo("This is a self-signed cert.");
        return nullptr;
    }
    std::vector<Certificate*> candidates;
    findIssuerCandidates(cert, candidates, log);
    candidates.erase(std::remove(candidates.begin(), candidates.end(), &cert), candidates.end());
    if (candidates.empty()) return nullptr;
    // Of several candidates (the same Name under different keys), the one
    // whose key verifies the signature.
    if (candidates.size() > 1) {
        LogNull quiet(log);
        for (Certificate* c : candidates)
            if (cert.getX509()->verifySignatureWith(*c->getX509(), true, quiet)) return c;
    }
    return candidates.front();
}

namespace {

// Depth-first search for a path from a certificate up to a trust anchor
// that passes every check: each candidate issuer (same Name; those whose key
// identifier matches first) is tried in turn, and a path that fails sends
// the search back to the next candidate. Signature checks and path checks
// share one budget, so a pool built to make the search explode only makes
// it give up.
class PathSearch {
public:
    static constexpr int kMaxWork = 256;

    PathSearch(SystemCerts& pool, const PathPolicyInputs& inputs, LogBase& log)
        : m_pool(pool), m_inputs(inputs), m_quiet(log) {}

    bool run(Certificate& start) { return visit(&start); }

    // The path found, leaf first, its anchor last.
    std::vector<Certificate*> m_path;
    // What stopped the paths that were not found, for the report.
    std::vector<Certificate*> m_failedAtAnchor;  // the first that reached an anchor
    std::vector<Certificate*> m_deadEnd;         // the first whose top has no issuer
    bool m_exhausted = false, m_badSignature = false, m_tooLong = false, m_loop = false, m_untrustedRoot = false;

    bool checksPass(const std::vector<Certificate*>& path, LogBase& log) const {
        std::vector<LumvekX509*> x;
        for (Certificate* c : path) x.push_back(c->getX509());
        return checkPath(x, m_inputs, log) && checkPolicyAndNames(x, m_inputs, log);
    }

private:
    bool spend() {
        if (++m_work <= kMaxWork) return true;
        m_exhausted = true;
        return false;
    }

    bool isAnchor(Certificate* c) {
        auto it = m_anchors.find(c);
        if (it != m_anchors.end()) return it->second;
        LumvekX509* x = c->getX509();
        const bool anchor =
            TrustedRoots::isTrustedRootCert(*x, m_quiet) || SysTrustedRoots::isSystemRootCert(*x, m_quiet);
        m_anchors[c] = anchor;
        return anchor;
    }

    bool signedBy(Certificate* c, Certificate* issuer) {
        DataBuffer signer;
        return signingKeyOf(m_pool, *issuer, signer, m_quiet) &&
               c->getX509()->verifySignatureWithKey(signer, false, m_quiet);
    }

    bool onPath(Certificate* c) const { return std::find(m_path.begin(), m_path.end(), c) != m_path.end(); }

    bool visit(Certificate* current) {
        m_path.push_back(current);
        if (isAnchor(current)) {
            // A configured anchor ends the path, self-signed or not.
            if (spend() && checksPass(m_path, m_quiet)) return true;
            if (m_failedAtAnchor.empty()) m_failedAtAnchor = m_path;
            m_path.pop_back();
            return false;
        }
        std::vector<Certificate*> candidates;
        m_pool.findIssuerCandidates(*current, candidates, m_quiet);
        bool tried = false;
        for (Certificate* issuer : candidates) {
            if (issuer == current) continue;
            if (onPath(issuer)) {
                m_loop = true;
                continue;
            }
            if (m_path.size() >= static_cast<size_t>(kMaxChainLength)) {
                m_tooLong = true;
                break;
            }
            if (!spend()) break;
            tried = true;
            if (!signedBy(current, issuer)) {
                m_badSignature = true;
                continue;
            }
            if (visit(issuer)) return true;
            if (m_exhausted) break;
        }
        if (!tried && !m_exhausted) {
            if (isSelfSigned(*current, m_quiet))
                m_untrustedRoot = true;
            else if (m_deadEnd.empty() && candidates.empty())
                m_deadEnd = m_path;
        }
        m_path.pop_back();
        return false;
    }

    SystemCerts& m_pool;
    const PathPolicyInputs& m_inputs;
    LogNull m_quiet;
    int m_work = 0;
    std::map<Certificate*, bool> m_anchors;
};

void appendAll(const std::vector<Certificate*>& certs, size_t count, ExtPtrArray& chain, LogBase& log) {
    for (size_t i = 0; i < count && i < certs.size(); ++i) CertificateHolder::appendNewHolder(certs[i], chain, log);
}

}  // namespace

bool SystemCerts::buildCertChain(Certificate& start, bool includeRoot, bool skipSignatureChecks, ExtPtrArray& chain,
                                 bool& reachedRoot, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "buildCertChain");
    reachedRoot = false;
    XString dn;
    start.getSubjectDN(dn, log);
    log.LogDataX("startCertDN", dn);
    if (skipSignatureChecks) return walkCertChain(start, includeRoot, chain, reachedRoot, log);

    PathSearch search(*this, m_pathPolicy, log);
    if (search.run(start)) {
        const std::vector<Certificate*>& path = search.m_path;
        for (size_t i = 1; i < path.size(); ++i) {
            XString next;
            path[i]->getSubjectDN(next, log);
            log.LogDataX("nextCertDN", next);
        }
        appendAll(path, includeRoot ? path.size() : path.size() - 1, chain, log);
        log.LogInfo("Certificate chain completed to root.");
        reachedRoot = true;
        return true;
    }
    // The likeliest reason first: a path to an anchor that failed a check
    // says which check, by running it again into the log.
    if (search.m_exhausted) {
        log.LogError("Gave up building the chain: too many candidate issuers were tried.");
        log.LogDataLong("maxWork", PathSearch::kMaxWork);
    } else if (!search.m_failedAtAnchor.empty()) {
        search.checksPass(search.m_failedAtAnchor, log);
        log.LogError("No path to a trusted root passed the checks.");
    } else if (search.m_badSignature) {
        log.LogError("Certificate signature verification failed.");
    } else if (search.m_tooLong) {
        log.LogError("Aborting because cert chain is too long.");
    } else if (search.m_loop) {
        log.LogError("Detected an infinite certificate issuer loop.");
    } else if (search.m_untrustedRoot) {
        log.LogError("This is not a trusted root certificate.");
    } else {
        // No issuer anywhere: the chain as far as it goes, short of the root.
        appendAll(search.m_deadEnd, search.m_deadEnd.size(), chain, log);
        log.LogInfo("Unable to build certificate chain to root.");
        return true;
    }
    return false;
}

bool SystemCerts::walkCertChain(Certificate& start, bool includeRoot, ExtPtrArray& chain, bool& reachedRoot,
                                LogBase& log) {
    // Loops are told by certificate, not by Name: a CA's rollover
    // certificates share one Name.
    std::set<std::string> seen;
    seen.insert(thumbprint(start, log));
    Certificate* current = &start;
    for (int budget = kMaxChainLength;;) {
        LogNull quiet(log);
        LogBase& searchLog = log.m_verboseLogging ? log : static_cast<LogBase&>(quiet);
        const bool self = isSelfSigned(*current, log);
        Certificate* issuer = self ? current : sysCertsFindIssuer(*current, true, searchLog);
        if (!issuer) {
            if (log.m_verboseLogging) log.LogInfo("Did not find the issuer.");
            if (!CertificateHolder::appendNewHolder(current, chain, log)) return false;
            log.LogInfo("Unable to build certificate chain to root.");
            return true;
        }
        if (self) {
            if (includeRoot && !CertificateHolder::appendNewHolder(current, chain, log)) return false;
            break;
        }
        if (!CertificateHolder::appendNewHolder(current, chain, log)) return false;
        XString next;
        issuer->getSubjectDN(next, log);
        log.LogDataX("nextCertDN", next);
        if (!seen.insert(thumbprint(*issuer, log)).second) {
            log.LogError("Detected an infinite certificate issuer loop.");
            return false;
        }
        if (--budget == 0) {
            log.LogError("Aborting because cert chain is too long.");
            return false;
        }
        current = issuer;
    }
    log.LogInfo("Certificate chain completed to root.");
    reachedRoot = true;
    return true;
}
