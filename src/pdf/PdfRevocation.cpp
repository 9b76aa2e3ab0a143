/*
 * Obtains revocation evidence for a certificate over HTTP and checks each answer before reporting
 * success. A caller with a URL list first picks one entry through firstHttpUrl, then passes it to
 * checkOcsp or downloadCrl. Both run the scheme filter again, so a URL from elsewhere is held to
 * the same rule. Output arguments are cleared on entry, and no state is kept between calls.
 */
#include "pdf/PdfRevocation.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "crypto/LumvekRand.h"
#include "pkcs/Timestamp.h"
#include "platform/Psdk.h"
#include "util/HttpPostHook.h"
#include "x509/CertPool.h"
#include "x509/OcspCheck.h"

namespace {

bool isHttpUrl(const StringBuffer& url) {
    return url.beginsWithIgnoreCase("http://") || url.beginsWithIgnoreCase("https://");
}

// False, logged, for a URL of another scheme: a certificate must not make
// the library open files or other services.
bool fetchable(const char* url, LogBase& log) {
    const StringBuffer target(url);
    if (isHttpUrl(target)) return true;
    log.LogError("Only http and https URLs are fetched.");
    log.LogDataSb("refusedUrl", target);
    return false;
}

// The base64 between the first "---...\n" and the next "\n---" of a PEM
// text, decoded; false when the markers are missing.
bool pemToDer(const DataBuffer& body, DataBuffer& der) {
    StringBuffer text;
    text.append(body);
    // CRLF must go first: replacing lone CRs first would turn each CRLF into two line ends.
    text.replaceAllOccurances("\r\n", "\n");
    text.replaceAllOccurances("\r", "\n");
    const char* s = text.getString();
    const char* begin = strstr(s, "---\n");
    if (!begin) return false;
    // Steps over the four characters of the marker's end: "-----BEGIN X509
    // CRL-----\nMIIB\n-----END" leaves "MIIB".
    begin += 4;
    const char* end = strstr(begin, "\n---");
    if (!end) return false;
    der.clear();
    StringBuffer b64;
    b64.appendN(begin, unsigned(end - begin));
    return der.appendEncoded(b64.getString(), "base64") && der.getSize() > 0;
}

}  // namespace

bool PdfRevocation::firstHttpUrl(const StringBuffer& list, StringBuffer& url, LogBase& log) {
    url.clear();
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    list.splitAndTrim(parts, ',', false, false);
    for (int i = 0; i < parts.getSize(); ++i) {
        StringBuffer* part = parts.sbAt(i);
        if (!part || !part->getSize()) continue;
        if (fetchable(part->getString(), log)) {
            url.setString(*part);
            return true;
        }
    }
    return false;
}

int PdfRevocation::checkOcsp(Certificate& cert, const char* url, SystemCerts& pool, ClsBase* http, DataBuffer& reply,
                             LogBase& log) {
    LogContextExitor ctx(log, "ocspCheck");
    reply.clear();
    if (!fetchable(url, log)) return OcspCheck::kUndetermined;
    Certificate* issuer = cert.findIssuerCertificate(pool, log);
    if (!issuer) {
        log.LogError("Failed to find issuer.");
        return OcspCheck::kUndetermined;
    }
    DataBuffer nonce, request;
    // The same 16 random bytes go into the request and later to judgeReply, which ties the answer
    // to this request.
    if (!LumvekRand::randomBytes2(16, nonce, log) || !OcspCheck::buildRequest(cert, *issuer, nonce, request, log)) {
        log.LogError("Failed to create OCSP request.");
        return OcspCheck::kUndetermined;
    }
    HttpPostReply answer;
    bool posted;
    if (http) {
        // The application chose this component for its settings: no plain
        // connection that would ignore them.
        const TsaHttpObjectHook::PostFn post = TsaHttpObjectHook::poster();
        // Without a poster, posted stays false and the call ends in the common failure branch
        // below.
        if (!post) log.LogError("The HTTP object set cannot send requests in this build.");
        posted = post &&
                 post(*http, url, "application/ocsp-request", request, nullptr, kTimeoutMs, kMaxOcspReply, answer, log);
    } else {
        posted = HttpPostHook::post(url, "application/ocsp-request", request, kTimeoutMs, answer, log, kMaxOcspReply);
    }
    // Only statuses from 400 up fail here; the body of any lower one is left to judgeReply.
    if (!posted || answer.status >= 400) {
        log.LogDataLong("responseStatus", answer.status);
        log.LogError("OCSP POST failed.");
        return OcspCheck::kUndetermined;
    }
    // A revoked verdict also keeps the reply, since it is evidence as much as a good one.
    const int verdict = OcspCheck::judgeReply(answer.body, cert, *issuer, nonce, Psdk::getCurrentUnixTime(), log);
    if (verdict != OcspCheck::kUndetermined)
        reply.append(answer.body);
    else
        log.LogError("The OCSP reply is not trustworthy for this certificate: it is not kept.");
    return verdict;
}

bool PdfRevocation::downloadCrl(const char* url, DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "crlDownload");
    der.clear();
    if (!fetchable(url, log)) return false;
    HttpPostReply answer;
    bool got;
    if (log.m_uncommonOptions.containsSubstring("LOG_CRL_HTTP")) {
        got = HttpPostHook::get(url, kTimeoutMs, answer, log, kMaxCrlDownload);
    } else {
        // The exchange stays out of the log; its outcome does not.
        LogNull quiet(log);
        got = HttpPostHook::get(url, kTimeoutMs, answer, quiet, kMaxCrlDownload);
    }
    if (!got || answer.status >= 400) {
        log.LogDataLong("responseStatus", answer.status);
        log.LogError("Failed to download the CRL.");
        return false;
    }
    const DataBuffer& body = answer.body;
    // The size test guards the two reads. DER cannot be mistaken for PEM here, as a SEQUENCE
    // starts with 0x30 and not with a dash.
    if (body.getSize() >= 2 && body.getData2()[0] == '-' && body.getData2()[1] == '-') {
        if (!pemToDer(body, der)) {
            log.LogError("Unexpected CRL contents");
            return false;
        }
    } else {
        der.append(body);
    }
    const unsigned char* p = der.getData2();
    // Only the two leading bytes are examined: 30 82 01 F4 opens a SEQUENCE of 500 content bytes.
    // Content under 256 bytes has a shorter DER length form and is refused.
    if (der.getSize() < 2 || p[0] != 0x30 || (p[1] != 0x82 && p[1] != 0x83)) {
        log.LogError("Unexpected CRL contents");
        StringBuffer b64;
        // Logs the body as received, so a PEM answer appears here before its decoding.
        body.encodeDB("base64", b64);
        log.LogDataSb("crlBase64", b64);
        der.clear();
        return false;
    }
    return true;
}
