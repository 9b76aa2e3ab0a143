// Checks of a peer's certificate list: a chain to a trusted root with the
// path rules of RFC 5280 (through the certificate engine), the extended key
// usage for the role, the host name of RFC 6125, and the SPKI pin set.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;
class LumvekX509;
class XString;
class _lvPublicKey;

class TlsCertCheck {
public:
    // The chain of ders (leaf first, the rest in any order) must reach a
    // root that the application or the system trusts, every signature and
    // validity period must hold, CA certificates must be allowed to sign,
    // and the leaf, when it names key purposes, must name the role's
    // (serverAuth, or clientAuth for a client certificate). A server's
    // chain also must hold no weak key (RSA under 2048 bits, DSA, a curve
    // under 224 bits), and its leaf must not be a CA certificate unless it
    // is itself the trusted root. The trust anchor must meet the RFC 5280
    // profile (CertProfile::checkAnchor), and a server's chain the Web PKI
    // one (TlsWebPki).
    // With acceptedRoots given and not empty, the root's subject DN text
    // must also be one of them (the CAs a server named to its clients).
    // Validity is judged at validationTime (Unix seconds), or now when 0.
    static bool verifyChain(const std::vector<DataBuffer>& ders, bool clientCertificate, LogBase& log,
                            const std::vector<StringBuffer>* acceptedRoots = nullptr, int64_t validationTime = 0);
    // Logs each certificate of a peer's list: CN, serial number, issuer CN
    // and the key identifiers it carries.
    static void logCerts(const std::vector<DataBuffer>& ders, LogBase& log);
    // RFC 6125: the subjectAltName dNSName entries (iPAddress for an IP
    // address), a wildcard only as the whole leftmost label; the subject CN
    // only when the certificate has no subjectAltName.
    static bool matchesHostName(LumvekX509& cert, const char* host, LogBase& log);
    // One dNSName against the host, ASCII case-insensitive.
    static bool dnsNameMatches(const char* pattern, unsigned patternLen, const char* host);
    // The caller's requirement on the leaf: name "SubjectDN", "IssuerDN",
    // "SubjectCN", "IssuerCN" or "SAN" (its e-mail entries), value a
    // pattern for wildcardMatches. Other names always pass.
    static bool meetsRequirement(const DataBuffer& leafDer, const char* name, const char* value, LogBase& log);
    // "*" stands for any run of characters, letter case counts, the whole
    // text must be covered; "*.D" also accepts D itself.
    static bool wildcardMatches(const char* text, const char* pattern);
    // The pin set "hash, encoding, pin, pin, ..." against the leaf's SPKI.
    static bool matchesPinSet(const DataBuffer& leafDer, XString& pinSet, LogBase& log);
    // An RSA key of at least minRsaBits (other keys pass); the refusal is
    // logged with both sizes.
    static bool keyLargeEnough(_lvPublicKey& key, int minRsaBits, LogBase& log);
    // A peer's signature over content with a scheme this engine offers
    // (never MD5 or DSA; in TLS 1.3 never SHA-1 or PKCS #1 v1.5), by a key
    // of the scheme's type and, for RSA, of at least minRsaBits.
    static bool verifyPeerSignature(_lvPublicKey& key, unsigned scheme, bool tls13, int minRsaBits,
                                    const DataBuffer& content, const DataBuffer& sig, LogBase& log);
};
