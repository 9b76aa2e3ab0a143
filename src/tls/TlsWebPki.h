// The certificate profile that publicly trusted TLS server certificates
// follow (the CA/Browser Forum baseline requirements), held against a
// server's built chain: a certificate that breaks it was not issued by a
// conforming CA, so a client does not rely on it.
#pragma once

class ExtPtrArray;
class LogBase;

class TlsWebPki {
public:
    // chain: the leaf first, its trust anchor last. False, logged, when the
    // leaf has no subjectAltName, a critical one beside a non-empty subject,
    // a dNSName outside the preferred host-name syntax or a wildcard
    // over a public suffix, a subject CN that is
    // not a copy of one of its dNSName entries (or the RFC 5952 text of an
    // iPAddress entry), or an extKeyUsage that is missing, critical or
    // anyExtendedKeyUsage; when the root has an extKeyUsage or, being
    // self-issued, an authority key identifier that does not name its own
    // key identifier; when any certificate has an RSA modulus not a whole
    // number of octets, an authorityInfoAccess without access descriptions,
    // or a non-critical policyConstraints.
    static bool checkServerChain(ExtPtrArray& chain, LogBase& log);
};
