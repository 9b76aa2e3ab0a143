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
    // (4.1.2.2). A trust anchor is configured, not issued, and is not
    // judged by this.
    static bool checkIssued(LumvekX509& cert, LogBase& log);
};
