// Issuer search and chain building over a pool, with the trusted and
// system roots as the last places to look.
#include <algorithm>
#include <set>
#include <sstream>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"
#include "pubkey/Asn1.h"
#include "x509/CertPool.h"
#include "x509/NameConstraints.h"
#include "x509/PolicyTree.h"
#include "x509/TrustedRoots.h"

namespace {

constexpr int kMaxChainLength = 32;

// Extensions whose meaning this code knows (RFC 5280 section 4.2); a
// critical extension outside this list makes a path invalid.
const char* const kKnownExtensions[] = {
    "2.5.29.14",          // subjectKeyIdentifier
    "2.5.29.35",          // authorityKeyIdentifier
    "2.5.29.15",          // keyUsage
    "2.5.29.19",          // basicConstraints
    "2.5.29.17",          // subjectAltName
    "2.5.29.18",          // issuerAltName
    "2.5.29.37",          // extKeyUsage
    "2.5.29.32",          // certificatePolicies
    "2.5.29.33",          // policyMappings
    "2.5.29.30",          // nameConstraints
    "2.5.29.36",          // policyConstraints
    "2.5.29.54",          // inhibitAnyPolicy
    "2.5.29.31",          // cRLDistributionPoints
    "1.3.6.1.5.5.7.1.1",  // authorityInfoAccess
};

constexpr uint32_t kKeyCertSign = 1u << 5;
constexpr const char* kDsaOid = "1.2.840.10040.4.1";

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
// certificate the anchor issued down to the leaf. The anchor's own
// extensions are not inputs: it is trusted as configured.
bool checkPolicyAndNames(ExtPtrArray& path, const PathPolicyInputs& inputs, LogBase& log) {
    const int n = path.getSize() - 1;
    if (n < 1) return true;
    PolicyTree policies(inputs, n);
    NameConstraints names;
    for (int k = n - 1; k >= 0; --k) {
        LumvekX509* x = CertificateHolder::getNthCert(path, k)->getX509();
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
    return policies.finish(*CertificateHolder::getNthCert(path, 0)->getX509(), log);
}

// RFC 5280 section 6.1 checks of a path, leaf first. The last certificate is
// the trust anchor when reachedRoot; a version 1 anchor without extensions
// is accepted as a CA, as anchors are configured, not issued.
bool checkPath(ExtPtrArray& chain, int first, bool reachedRoot, LogBase& log) {
    const int64_t now = Psdk::getCurrentUnixTime();
    const int n = chain.getSize();
    int nonSelfIssuedBelow = 0;
    for (int i = first; i < n; ++i) {
        LumvekX509* x = CertificateHolder::getNthCert(chain, i)->getX509();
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
            CertificateHolder::getNthCert(chain, i + 1)->getX509()->getNameKey(true, nextSubject);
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
        if (i > first) {
            const bool anchor = reachedRoot && i == n - 1;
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
    if (!spki || oid != kDsaOid || spki->getAsnPart(0)->getAsnPart(1)) return true;
    LogNull quiet(log);
    Certificate* c = &issuer;
    for (int budget = kMaxChainLength; budget > 0 && !c->isIssuerSelf(quiet); --budget) {
        c = pool.sysCertsFindIssuer(*c, true, quiet);
        DataBuffer der;
        std::string upOid;
        if (!c || !c->getX509()->getSpkiDer(der, quiet)) break;
        Asn1Owner up(decodeSpki(der, upOid));
        if (!up || upOid != kDsaOid) break;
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

void SystemCerts::findIssuerCandidates(Certificate& cert, std::vector<Certificate*>& out, LogBase& log) {
    out.clear();
    LumvekX509* x = cert.getX509();
    std::string issuerKey;
    if (!x->getNameKey(false, issuerKey)) return;
    std::vector<Certificate*> byName;
    m_repo.crpFindBySubjectName(issuerKey, byName);
    if (byName.empty() && addFromTrustedRootsBySubjectName(issuerKey, log)) {
        if (log.m_verboseLogging)
            log.LogInfo("Found trusted root issuer after adding root to in-memory cert repository.");
        m_repo.crpFindBySubjectName(issuerKey, byName);
    }
    StringBuffer aki;
    LogNull quiet(log);
    std::vector<Certificate*> byKeyId;
    if (x->getAuthorityKeyIdentifier(aki, quiet)) m_repo.crpFindBySubjectKeyId(aki.getString(), byKeyId);
    // Key-identifier matches that also match by Name come first; one that
    // matches only by key identifier is taken when no Name matches.
    for (Certificate* c : byKeyId)
        for (Certificate* n : byName)
            if (c == n) out.push_back(c);
    for (Certificate* n : byName)
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    if (byName.empty()) out = byKeyId;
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

bool SystemCerts::buildCertChain(Certificate& start, bool includeRoot, bool skipSignatureChecks, ExtPtrArray& chain,
                                 bool& reachedRoot, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "buildCertChain");
    reachedRoot = false;
    const int first = chain.getSize();
    XString dn;
    start.getSubjectDN(dn, log);
    log.LogDataX("startCertDN", dn);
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
        if (!skipSignatureChecks) {
            // With self-issued certificates the trust decision is the path
            // check's; here only the signature.
            // A root's own signature may use an old hash: its trust comes from
            // the root sets, not from that signature.
            DataBuffer signer;
            const bool ok = signingKeyOf(*this, *issuer, signer, log) &&
                            (current->getX509()->verifySignatureWithKey(signer, self, quiet) ||
                             current->getX509()->verifySignatureWithKey(signer, self, log));
            if (!ok) {
                log.LogError("Certificate signature verification failed.");
                return false;
            }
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
    if (!skipSignatureChecks) {
        // The anchor must be one the application or the system trusts, and
        // the whole path must satisfy the RFC 5280 checks.
        LumvekX509* root = current->getX509();
        if (!TrustedRoots::isTrustedRootCert(*root, log) && !SysTrustedRoots::isSystemRootCert(*root, log)) {
            log.LogError("This is not a trusted root certificate.");
            return false;
        }
        ExtPtrArray path;
        path.setOwnsObjects(true);
        for (int i = first; i < chain.getSize(); ++i)
            CertificateHolder::appendNewHolder(CertificateHolder::getNthCert(chain, i), path, log);
        if (!includeRoot) CertificateHolder::appendNewHolder(current, path, log);
        if (!checkPath(path, 0, true, log) || !checkPolicyAndNames(path, m_pathPolicy, log)) return false;
    }
    log.LogInfo("Certificate chain completed to root.");
    reachedRoot = true;
    return true;
}
