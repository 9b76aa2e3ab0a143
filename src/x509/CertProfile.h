// The RFC 5280 profile that a certificate issued within a path must meet,
// beyond what path processing itself checks: rules a conforming CA always
// follows, so that breaking one marks a certificate not to rely on.
#pragma once

class LogBase;
class LumvekX509;

class CertProfile {
public:
    // False, logged, when cert breaks a rule: a duplicate extension; a
    // critical authority or subject key identifier or authority information
    // access (sections 4.2.1.1, 4.2.1.2, 4.2.2.1); no authority key
    // identifier; a CA without subject key identifier or with a
    // non-critical basicConstraints (4.2.1.9); keyCertSign or
    // nameConstraints outside a CA (4.2.1.3, 4.2.1.10); an empty subject
    // without a critical subjectAltName, or on a CA (4.1.2.6); a serial
    // number that is empty, zero, negative or longer than 20 octets
    // (4.1.2.2). A trust anchor is configured, not issued, and path
    // processing does not judge it by this.
    static bool checkIssued(LumvekX509& cert, LogBase& log);
    // The same rules for a trust anchor's own certificate, where a check
    // holds anchors to them (RFC 5280 leaves that to the relying party),
    // except that a self-issued anchor may leave out the authority key
    // identifier, and an anchor the subject key identifier, may mark
    // basicConstraints non-critical and may have serial number zero, as
    // roots that root programs carry do; and a dNSName constraint of the anchor must be a plain
    // host name, without the leading period that only URI constraints may
    // have.
    static bool checkAnchor(LumvekX509& cert, LogBase& log);
    // Logs why, with the certificate's subject DN; always false.
    static bool refuse(LumvekX509& cert, const char* why, LogBase& log);
};
