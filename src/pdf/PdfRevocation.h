// Revocation data for long-term validation: OCSP replies and CRLs fetched
// from the URLs a certificate names. Only http and https URLs are fetched,
// each answer is bounded in size and time, and an OCSP reply is kept only
// when it is a trustworthy answer for the certificate asked about.
#pragma once

#include <cstdint>

class Certificate;
class ClsBase;
class DataBuffer;
class LogBase;
class StringBuffer;
class SystemCerts;

class PdfRevocation {
public:
    // Idle time-out of one fetch.
    static constexpr unsigned kTimeoutMs = 15000;
    // Largest OCSP reply and largest CRL download read at all.
    static constexpr uint64_t kMaxOcspReply = 1u << 20;
    static constexpr uint64_t kMaxCrlDownload = 1u << 20;
    // Largest CRL embedded.
    static constexpr uint32_t kMaxCrl = 65536;

    // The first http or https URL of a comma-separated list; other schemes
    // are logged and passed over. False when there is none.
    static bool firstHttpUrl(const StringBuffer& list, StringBuffer& url, LogBase& log);

    // Asks the responder at url about cert (its issuer found in the pool)
    // through http when given (borrowed), else the library's HTTP client.
    // Returns the verdict of OcspCheck; reply holds the reply bytes only
    // when the reply was judged trustworthy (good, revoked or unknown).
    static int checkOcsp(Certificate& cert, const char* url, SystemCerts& pool, ClsBase* http, DataBuffer& reply,
                         LogBase& log);

    // Downloads a CRL (DER, or PEM made DER); false, logged, for a failed
    // download, an error status or a body that is not a DER SEQUENCE with
    // a two- or three-byte length. The HTTP exchange is logged only with
    // "LOG_CRL_HTTP".
    static bool downloadCrl(const char* url, DataBuffer& der, LogBase& log);
};
