// OCSP (RFC 6960) for one certificate: the request, its POST, and the
// verdict on the reply. A reply counts only when it is successful, answers
// for this certificate's CertID, echoes the request's nonce when it carries
// one, is signed by the issuer or by a responder the issuer delegated
// (id-kp-OCSPSigning), and is current.
#pragma once

#include <cstdint>

class Certificate;
class DataBuffer;
class LogBase;
class SystemCerts;

class OcspCheck {
public:
    // Verdicts; kUndetermined whenever the reply cannot be trusted.
    static constexpr int kGood = 0;
    static constexpr int kRevoked = 1;
    static constexpr int kUnknown = 2;
    static constexpr int kUndetermined = -1;

    // Slack for clocks that differ between responder and client.
    static constexpr int64_t kClockSkewSeconds = 300;

    // The DER OCSPRequest: one SHA-1 CertID and, when nonce is not empty,
    // the nonce extension.
    static bool buildRequest(Certificate& cert, Certificate& issuer, const DataBuffer& nonce, DataBuffer& der,
                             LogBase& log);
    // The verdict for cert on a reply; nonce is the one the request sent
    // (empty: none sent); now in seconds since 1970.
    static int judgeReply(const DataBuffer& reply, Certificate& cert, Certificate& issuer, const DataBuffer& nonce,
                          int64_t now, LogBase& log);
    // Builds the request for cert (its issuer found in the pool or the
    // roots), posts it to the responder and judges the reply.
    static int checkCertificate(Certificate& cert, const char* responderUrl, SystemCerts& pool, LogBase& log);
};
