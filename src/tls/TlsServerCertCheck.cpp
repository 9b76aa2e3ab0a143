/*
 * Decides whether a TLS peer's certificates and signature are acceptable, answering with a bool
 * and writing the reason for a refusal to the log. The chain check builds a path from the peer's
 * list to a trusted root in a temporary pool, then puts the built chain through a series of
 * further checks, where the first failure ends the matter. Host name, pin set, caller's
 * requirement and handshake signature are separate entry points: the chain check calls none of
 * them, so a caller that needs them must call them as well. No state is kept between calls; each
 * parses the DER it is given into its own certificate objects. The one outside input is a global
 * setting on self-signed server certificates.
 */
#include "core/RcRef.h"
#include "crypto/KnownOids.h"
#include "frame/LvSettings.h"
#include "tls/TlsServerCertCheck.h"

#include <cstring>
#include <ctime>
#include <string>

#include "platform/lvInetText.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "pubkey/Ed25519.h"
#include "tls/TlsSignatureScheme.h"
#include "tls/TlsWebPki.h"
#include "x509/CertPool.h"
#include "x509/CertProfile.h"
#include "platform/LumvekSysTime.h"
#include "x509/LumvekX509.h"
#include "x509/PathExtensions.h"
#include "x509/TrustedRoots.h"

namespace {

// Changes only the ASCII letters A to Z, whatever the locale, so bytes of a non-ASCII name compare
// exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Adds the subject CN to an error already logged. The lookup writes to a null log, so a
// certificate without a CN adds no line and no second error.
void logCertName(LumvekX509& cert, LogBase& log) {
    XString cn;
    LogNull quiet;
    if (cert.get_SubjectValue(lvoid::kCommonName, cn, quiet)) log.LogData("subjectCN", cn.getUtf8());
}

// Says which way a certificate of the peer's list is out of its validity
// period, with its dates and the time the check used.
void checkValidityPeriods(const std::vector<DataBuffer>& ders, int64_t now, LogBase& log) {
    // Diagnosis only: nothing is returned, and the caller has already refused the chain. A
    // certificate that cannot be parsed is passed over. Both ends of the period count as valid, so
    // a certificate whose notAfter equals now is not reported.
    for (const DataBuffer& der : ders) {
        RcRef<LumvekX509> cert = RcRef<LumvekX509>::share(LumvekX509::createNewX509());
        if (!cert) return;
        LogNull quiet;
        int64_t from = 0, to = 0;
        if (cert->loadX509Der(der, quiet) && cert->getValiditySeconds(true, from, quiet) &&
            cert->getValiditySeconds(false, to, quiet) && (now < from || now > to)) {
            LogContextExitor ctx(log, "certificateValidity");
            log.LogError(now < from ? "The certificate is not yet valid." : "The certificate has expired.");
            logCertName(*cert, log);
            LumvekSysTime t;
            if (cert->get_Valid_To_or_From_UTC(true, t, quiet)) log.LogSystemTimeAsGmt("notBefore", t);
            if (cert->get_Valid_To_or_From_UTC(false, t, quiet)) log.LogSystemTimeAsGmt("notAfter", t);
            LumvekSysTime used;
            used.fromUnixTime64(false, now);
            log.LogSystemTimeAsGmt("timeUsed", used);
        }
    }
}

// Signature algorithms too weak to trust (RFC 6194, RFC 9155): MD2, MD5
// and SHA-1, with RSA, DSA or ECDSA.
bool isWeakSignatureAlgorithm(const char* oid) {
    static const char* const kWeak[] = {lvoid::kMd2WithRsa,     lvoid::kMd5WithRsa,  lvoid::kSha1WithRsa,
                                        lvoid::kSha1WithRsaOiw, lvoid::kDsaWithSha1, lvoid::kEcdsaWithSha1};
    for (const char* w : kWeak)
        if (strcmp(oid, w) == 0) return true;
    return false;
}

// Every certificate of the chain below its anchor must be signed with a
// strong hash; the anchor's own signature is not relied on, so it is not
// judged.
bool checkSignatureHashes(ExtPtrArray& chain, bool endsAtAnchor, LogBase& log) {
    const unsigned n = unsigned(chain.getSize());
    // With three certificates ending at an anchor, indexes 0 and 1 are judged and 2 is left out. A
    // chain that is only its anchor has nothing to judge, and the test of n keeps an empty chain
    // from wrapping to a huge count.
    const unsigned checked = endsAtAnchor && n ? n - 1 : n;
    for (unsigned i = 0; i < checked; ++i) {
        CertificateHolder* holder = static_cast<CertificateHolder*>(chain.elementAt(int(i)));
        LogNull quiet;
        Certificate* c = holder ? holder->getCertPtr(quiet) : nullptr;
        LumvekX509* cert = c ? c->getX509() : nullptr;
        XString oid;
        if (!cert || !cert->get_SignatureAlgorithm(oid, quiet)) continue;
        if (!isWeakSignatureAlgorithm(oid.getUtf8())) continue;
        log.LogError("A certificate of the chain is signed with MD5 or SHA-1, which is not accepted.");
        logCertName(*cert, log);
        log.LogData("signatureAlgorithm", oid.getUtf8());
        return false;
    }
    return true;
}

// Keys too weak to trust in a server's chain (NIST SP 800-131A): RSA under
// 2048 bits, DSA at any size (TLS 1.3 has no DSA, and CAs stopped issuing
// it), and elliptic curves under 224 bits. The anchor counts as well: a
// weak root key lets anyone forge the whole chain.
constexpr int kMinChainRsaBits = 2048;

// Walks the whole chain, anchor included, and stops at the first key refused. RSA returns from
// inside its branch because it logs its own lines; the other cases only set the reason and share
// the logging below.
bool checkChainKeys(ExtPtrArray& chain, LogBase& log) {
    for (int i = 0; i < chain.getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(chain, i);
        if (!c) continue;
        LogNull quiet;
        int bits = 0;
        const int type = c->getCertKeyType(bits, quiet);
        const char* why = nullptr;
        // Tested before the sizes, since without a recognised type the bit count says nothing.
        if (type == _lvPublicKey::kNone)
            why =
                "A certificate of the server's chain has a key of a type or curve that is not accepted (a curve "
                "under 224 bits, or one this library does not know).";
        else if (type == _lvPublicKey::kRsa && bits < kMinChainRsaBits) {
            // The same lines as the handshake's own key check.
            log.LogError("RSA key size is too small.");
            logCertName(*c->getX509(), log);
            log.LogDataLong("minAcceptableRsaSize", kMinChainRsaBits);
            log.LogDataLong("tooSmallKeySize", bits);
            return false;
        } else if (type == _lvPublicKey::kDsa)
            why = "A certificate of the server's chain has a DSA key, which is not accepted.";
        else if (type == _lvPublicKey::kEcc && bits < 224)
            why = "A certificate of the server's chain has an elliptic curve key under 224 bits.";
        // No reason was set, so the key passes: RSA of 2048 bits or more, a curve of 224 bits or
        // more, or another recognised type, for which no size is asked.
        if (!why) continue;
        log.LogError(why);
        logCertName(*c->getX509(), log);
        log.LogDataLong("keyBits", bits);
        return false;
    }
    return true;
}

// Takes explicit lengths, so neither side needs a terminating zero. dnsNameMatches relies on this
// to compare the tail of a host and a pattern shortened by its trailing dot.
bool equalsNoCase(const char* a, unsigned an, const char* b, unsigned bn) {
    if (an != bn) return false;
    for (unsigned i = 0; i < an; ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The last certificate of a built chain is its root.
bool rootIsAccepted(ExtPtrArray& chain, const std::vector<StringBuffer>& accepted, LogBase& log) {
    const int n = chain.getSize();
    CertificateHolder* holder = n ? static_cast<CertificateHolder*>(chain.elementAt(n - 1)) : nullptr;
    Certificate* root = holder ? holder->getCertPtr(log) : nullptr;
    XString dn;
    // A root whose DN cannot be read counts as not accepted.
    if (!root || !root->getX509() || !root->getX509()->getDN(true, true, dn, log, 0)) return false;
    log.LogDataX("rootCaDn", dn);
    // This compares text, not encoded names: an accepted name matches only if it was rendered in
    // the form getDN gives with these same arguments.
    for (const StringBuffer& name : accepted)
        if (name.equals(dn.getUtf8())) return true;
    return false;
}

}  // namespace

bool TlsCertCheck::dnsNameMatches(const char* pattern, unsigned patternLen, const char* host) {
    unsigned hostLen = unsigned(strlen(host));
    // A trailing dot of an absolute name does not count.
    if (hostLen && host[hostLen - 1] == '.') --hostLen;
    // Stripped before the wildcard rules, so that "*.com." is seen as "*.com" and its final dot
    // does not pass for the one between two labels.
    if (patternLen && pattern[patternLen - 1] == '.') --patternLen;
    // An empty name on either side never matches, which includes a host of just ".". A zero byte
    // inside the certificate's name is refused here, because the host is a C string and cannot
    // hold one.
    if (!patternLen || !hostLen || memchr(pattern, 0, patternLen)) return false;
    if (patternLen > 2 && pattern[0] == '*' && pattern[1] == '.') {
        // "*.example.com" stands for exactly one more label, and never for
        // a name of the public suffix alone (the rest needs two labels).
        const char* rest = pattern + 1;  // ".example.com"
        const unsigned restLen = patternLen - 1;
        // The search starts after the leading dot: "*.example.com" finds the dot before "com",
        // while "*.com" finds none and is refused.
        if (!memchr(rest + 1, '.', restLen - 1)) return false;
        const char* dot = static_cast<const char*>(memchr(host, '.', hostLen));
        if (!dot || dot == host) return false;
        return equalsNoCase(dot, unsigned(host + hostLen - dot), rest, restLen);
    }
    // A star anywhere but as the whole first label, as in "w*.example.com", makes the pattern
    // useless rather than being compared as a literal character.
    if (memchr(pattern, '*', patternLen)) return false;
    return equalsNoCase(pattern, patternLen, host, hostLen);
}

// First settles whether the host is an address or a name, as that decides which kind of entry may
// match. An address is compared as bytes and only with iPAddress entries; a dNSName or CN that
// happens to spell the address does not count.
bool TlsCertCheck::matchesHostName(LumvekX509& cert, const char* host, LogBase& log) {
    LogContextExitor ctx(log, "checkHostName");
    if (!host || !*host) {
        log.LogError("No host name to check the server certificate against.");
        return false;
    }
    // An IP address in any of its text forms.
    unsigned char ip[16];
    // Stays 0 for a host that is not an address; otherwise it is the number of bytes of ip that
    // are filled, 4 or 16.
    unsigned ipLen = 0;
    StringBuffer bare(host);
    // An IPv6 address may come in the brackets of a URL: "[::1]" becomes "::1" before parsing.
    // Only the address test uses this copy; names are matched against the host as given.
    if (bare.beginsWith("[") && bare.endsWith("]")) {
        bare.shorten(1);
        bare.removeChunk(0, 1);
    }
    if (lvParseIpAddress(4, bare.getString(), ip))
        ipLen = 4;
    else if (lvParseIpAddress(6, bare.getString(), ip))
        ipLen = 16;

    // Once the extension is present the CN is out of play, even if no entry is a DNS name. An
    // extension that cannot be parsed fails the check instead of falling back to the CN.
    if (cert.hasExtension(lvoid::kSubjectAltName)) {
        DataBuffer san;
        std::vector<GeneralName> names;
        if (!cert.getExtensionDerDataByOid(lvoid::kSubjectAltName, san, log) ||
            !PathExtensions::parseSubjectAltNames(san, names, log)) {
            log.LogError("Invalid subjectAltName extension.");
            return false;
        }
        for (const GeneralName& name : names) {
            // The length is compared first, so memcmp reads only as many bytes as both sides have,
            // and a 4-byte entry cannot match the start of an IPv6 address.
            const bool match = ipLen ? name.form == GeneralName::kIpAddress && name.value.size() == ipLen &&
                                           memcmp(name.value.data(), ip, ipLen) == 0
                                     : name.form == GeneralName::kDns &&
                                           dnsNameMatches(name.value.data(), unsigned(name.value.size()), host);
            if (match) return true;
        }
    } else if (!ipLen) {
        XString cn;
        if (cert.get_SubjectCN(cn, log) && cn.getSizeUtf8() &&
            dnsNameMatches(cn.getUtf8(), unsigned(cn.getSizeUtf8()), host))
            return true;
    }
    log.LogError("The server certificate does not match the host name.");
    log.LogData("hostname", host);
    return false;
}

// For the log only: a certificate that fails to parse gets an error line, and the loop goes on
// with the next. Fields that are missing are left out without an error, since the getters write to
// a null log.
void TlsCertCheck::logCerts(const std::vector<DataBuffer>& ders, LogBase& log) {
    LogContextExitor ctx(log, "certificates");
    for (const DataBuffer& der : ders) {
        LogContextExitor one(log, "certificate");
        RcRef<LumvekX509> cert = RcRef<LumvekX509>::share(LumvekX509::createNewX509());
        if (!cert) return;
        LogNull quiet;
        XString text;
        StringBuffer id;
        if (cert->loadX509Der(der, quiet)) {
            if (cert->get_SubjectCN(text, quiet)) log.LogDataX("CN", text);
            text.clear();
            if (cert->get_SerialNumber(text, quiet)) log.LogDataX("SerialNumber", text);
            text.clear();
            if (cert->get_IssuerCN(text, quiet)) log.LogDataX("IssuerCN", text);
            if (cert->getAuthorityKeyIdentifier(id, quiet) && id.getSize()) log.LogDataSb("AuthorityKeyIdentifier", id);
            id.clear();
            if (cert->getSubjectKeyIdentifier(id, quiet) && id.getSize()) log.LogDataSb("SubjectKeyIdentifier", id);
        } else {
            log.LogError("Failed to parse the certificate.");
        }
    }
}

// The flag ok carries the verdict: after the chain is built, each check runs only while ok is
// still true and can only turn it to false. A new check must follow the same pattern, or it could
// accept what an earlier one refused.
bool TlsCertCheck::verifyChain(const std::vector<DataBuffer>& ders, bool clientCertificate, LogBase& log,
                               const std::vector<StringBuffer>* acceptedRoots, int64_t validationTime) {
    LogContextExitor ctx(log, "verifyCertChain");
    if (ders.empty()) {
        log.LogError("No certificates to verify.");
        return false;
    }
    SystemCerts* pool = SystemCerts::createNewRcObject();
    if (!pool) return false;
    RefCountedObjectOwner heldPool(pool);
    PathPolicyInputs inputs;
    // Read once, so that path building and the later report on expired certificates use the same
    // moment.
    inputs.validationTime = validationTime ? validationTime : int64_t(time(nullptr));
    // Must come before buildCertChain, which works through this pool.
    pool->setPathPolicyInputs(inputs);
    bool ok = false;
    {
        // Lives in an inner block so that the chain and the leaf are released before the pool they
        // were made with, which heldPool keeps until the function returns.
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        Certificate* leaf = Certificate::createFromDer2(ders[0].getData2(), ders[0].getSize(), pool, log);
        if (leaf) {
            RefCountedObjectOwner heldLeaf(leaf);
            // Applies only to a server that sent a single, self-issued certificate while the
            // setting is on. It holds even if that certificate is a trusted root, because the path
            // is then not built at all.
            const bool refused = !clientCertificate && ders.size() == 1 && LvSettings::m_rejectSelfSignedCerts &&
                                 leaf->getX509()->isIssuerSelf(log);
            if (refused)
                log.LogError(
                    "Rejecting self-signed TLS server certificate because TrustedRoots.RejectSelfSigned is true.");
            // The peer's other certificates may serve as intermediates; as
            // anchors only the trusted sets count.
            for (size_t i = 1; i < ders.size(); ++i) pool->addCertDer(ders[i], log);
            bool reachedRoot = false;
            // Both answers are needed: the build must succeed, and the path it found must end at a
            // trusted root.
            ok = !refused && pool->buildCertChain(*leaf, true, false, chain, reachedRoot, log) && reachedRoot;
            if (!ok && !refused) {
                // The commonest cause, said plainly.
                checkValidityPeriods(ders, inputs.validationTime, log);
                log.LogError("Unable to build certificate chain to a trusted root.");
            }
            // RFC 5280 leaves the anchor to the relying party: TLS holds a
            // certificate it trusts to the profile of those it relies on.
            Certificate* anchor = ok ? CertificateHolder::getNthCert(chain, chain.getSize() - 1) : nullptr;
            // Also refuses when the last certificate of the chain cannot be had, so the later
            // checks run only with an anchor present.
            if (ok && (!anchor || !CertProfile::checkAnchor(*anchor->getX509(), log))) ok = false;
            if (ok && !checkSignatureHashes(chain, reachedRoot, log)) ok = false;
            if (ok && !clientCertificate && !checkChainKeys(chain, log)) ok = false;
            bool leafIsCa = false;
            int pathLen = -1;
            LogNull quiet;
            // RFC 5280 4.2.1.9 and the CA/Browser Forum baseline: a CA
            // certificate does not name a server, unless the application
            // trusts that very certificate as its root.
            if (ok && !clientCertificate && chain.getSize() > 1 &&
                leaf->getX509()->getBasicConstraints(leafIsCa, pathLen, quiet) && leafIsCa) {
                log.LogError("The server presented a CA certificate as its own certificate.");
                ok = false;
            }
            if (ok && !clientCertificate && !TlsWebPki::checkServerChain(chain, log)) ok = false;
            if (ok && acceptedRoots && !acceptedRoots->empty() && !rootIsAccepted(chain, *acceptedRoots, log)) {
                log.LogError("The root CA's DN does not match any acceptable CA DN.");
                ok = false;
            }
            // A leaf without the extended key usage extension is not limited to any purpose and
            // passes.
            if (ok && leaf->getX509()->hasExtension(lvoid::kExtKeyUsage)) {
                const bool purpose =
                    clientCertificate ? leaf->forClientAuthentication(log) : leaf->forServerAuthentication(log);
                if (!purpose) {
                    log.LogError(clientCertificate ? "The certificate is not for client authentication."
                                                   : "The certificate is not for server authentication.");
                    ok = false;
                }
            }
        } else {
            log.LogError("Failed to parse the peer certificate.");
        }
    }
    if (ok) log.LogInfo("All certificate signatures verified.");
    return ok;
}

// Only the leaf is looked at, and only its pins: a match says nothing about the chain or the host
// name.
bool TlsCertCheck::matchesPinSet(const DataBuffer& leafDer, XString& pinSet, LogBase& log) {
    LumvekX509* cert = LumvekX509::createNewX509();
    if (!cert) return false;
    RefCountedObjectOwner held(cert);
    return cert->loadX509Der(leafDer, log) && cert->matchesPinSet(pinSet, log);
}

bool TlsCertCheck::keyLargeEnough(_lvPublicKey& key, int minRsaBits, LogBase& log) {
    // Other key types return before the size counts, so a 256-bit elliptic curve key is not
    // measured against an RSA minimum.
    if (!key.isRsa() || key.getBitLength() >= minRsaBits) return true;
    log.LogError("RSA key size is too small.");
    log.LogDataLong("minAcceptableRsaSize", minRsaBits);
    log.LogDataLong("tooSmallKeySize", key.getBitLength());
    return false;
}

// The scheme comes from the peer, so it is judged first, then its fit with the key, then the key's
// size; the signature itself is computed only after all three hold.
bool TlsCertCheck::verifyPeerSignature(_lvPublicKey& key, unsigned scheme, bool tls13, int minRsaBits,
                                       const DataBuffer& content, const DataBuffer& sig, LogBase& log) {
    const TlsSignatureScheme* s = TlsSignatureSchemes::find(uint16_t(scheme));
    // MD5 and DSA are never offered; TLS 1.3 also drops SHA-1 and PKCS #1
    // v1.5 (RFC 8446 section 4.4.3).
    if (!s || s->hashId == 5 || s->keyType == TlsSignatureScheme::kDsa ||
        (tls13 && (s->hashId == 1 || (s->keyType == TlsSignatureScheme::kRsa && !s->pss)))) {
        log.LogError("The peer signed with a scheme that was not offered.");
        log.LogHex("signatureScheme", scheme);
        return false;
    }
    // Without this test the peer could name a scheme of one key type while the certificate holds
    // another, and the branches below go by the key.
    if (s->keyType != key.getKeyType()) {
        log.LogError("The signature scheme does not fit the certificate's key.");
        return false;
    }
    if (!keyLargeEnough(key, minRsaBits, log)) return false;
    bool valid = false;
    if (key.isEd25519()) {
        const _lvEd25519* ed = key.getEd25519Key_careful();
        DataBuffer scratch;
        // The verifier gets bare pointers without lengths for the signature and the public key, so
        // the sizes of 64 and 32 bytes must be established first. A wrong size leaves valid false
        // and is reported as a bad signature.
        valid = sig.getSize() == 64 && ed && ed->m_pubKey.getSize() == 32 &&
                _lvSignEd25519::ed25519_verify_signature(sig.getData2(), content.getData2(), content.getSize(),
                                                         ed->m_pubKey.getData2(), scratch, false, log);
    } else if (!key.verifyTls13Signature(s->pss ? 3 : 1, s->hashId, content, sig, valid, log)) {
        // Reached when the check could not be carried out; a check that ran and found a mismatch
        // leaves valid false and is logged below.
        log.LogError("Unable to verify the signature.");
        return false;
    }
    if (!valid) log.LogError("The signature is not valid.");
    return valid;
}

bool TlsCertCheck::wildcardMatches(const char* text, const char* pattern) {
    if (!text || !pattern) return false;
    // Iterative glob with one backtrack point: no recursion, whatever the
    // pattern.
    const char *t = text, *p = pattern, *star = nullptr, *resume = nullptr;
    while (*t) {
        // Tested before equality, so that a star in the pattern is a wildcard even where the text
        // has a star too.
        if (*p == '*') {
            star = p++;
            resume = t;
        } else if (*p == *t) {
            ++p;
            ++t;
        } else if (star) {
            p = star + 1;
            t = ++resume;
        } else {
            break;
        }
    }
    while (*p == '*') ++p;
    // Stars left at the end stand for an empty run, so "ab*" matches "ab". After a break some text
    // remains, and this test fails.
    if (!*t && !*p) return true;
    return pattern[0] == '*' && pattern[1] == '.' && strcmp(text, pattern + 2) == 0;
}

bool TlsCertCheck::meetsRequirement(const DataBuffer& leafDer, const char* name, const char* value, LogBase& log) {
    LogContextExitor ctx(log, "checkServerCertRequirement");
    // An empty name or value means no requirement was set, and the certificate is not even parsed.
    if (!name || !*name || !value || !*value) return true;
    RcRef<LumvekX509> cert = RcRef<LumvekX509>::share(LumvekX509::createNewX509());
    if (!cert) return false;
    bool ok = cert->loadX509Der(leafDer, log);
    StringBuffer which(name);
    XString text;
    bool known = true;
    if (ok) {
        if (which.equalsIgnoreCase("SubjectDN"))
            ok = cert->getDN(true, true, text, log, 0);
        else if (which.equalsIgnoreCase("IssuerDN"))
            ok = cert->getDN(false, true, text, log, 0);
        else if (which.equalsIgnoreCase("SubjectCN"))
            ok = cert->get_SubjectCN(text, log);
        else if (which.equalsIgnoreCase("IssuerCN"))
            ok = cert->get_IssuerCN(text, log);
        else if (which.equalsIgnoreCase("SAN"))
            ok = cert->getRfc822Name(text, log) && text.getSizeUtf8();
        else
            known = false;
    }
    // An unknown name starts out as met and skips the matching, but a leaf that failed to parse is
    // still refused below because ok is false.
    bool met = !known;
    if (ok && known) {
        if (which.equalsIgnoreCase("SAN")) {
            // Comma-separated e-mail entries; any one may match.
            const std::string all(text.getUtf8());
            size_t start = 0;
            while (!met && start <= all.size()) {
                size_t comma = all.find(',', start);
                if (comma == std::string::npos) comma = all.size();
                StringBuffer entry(all.substr(start, comma - start).c_str());
                entry.trim2();
                met = wildcardMatches(entry.getString(), value);
                start = comma + 1;
            }
        } else {
            met = wildcardMatches(text.getUtf8(), value);
        }
    }
    if (!ok) {
        log.LogError("Failed to get the certificate text of the requirement.");
        return false;
    }
    if (!met) {
        log.LogError("SSL server requirement does not match.");
        log.LogData("reqName", name);
        log.LogData("reqValue", value);
        return false;
    }
    log.LogInfo("SSL server cert matches the requirement.");
    return true;
}
