#include "httpengine/HttpSpecialAuth.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/LumvekUuid.h"
#include "crypto/Sha2.h"
#include "httpengine/AwsS3.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpDigestMd5.h"
#include "httpengine/HttpFieldText.h"
#include "httpengine/HttpRequest.h"
#include "httpengine/HttpRequestBuilder.h"
#include "mime/MimeHeader.h"
#include "platform/LumvekSysTime.h"
#include "pubkey/Rsa2.h"
#include "pubkey/RsaKey.h"

namespace {

void hexSha256(const unsigned char* data, unsigned n, StringBuffer& out) {
    unsigned char digest[32];
    _lvSha2::calcSha256_bytes(data, n, digest);
    HttpDigestMd5::CvtHex(digest, 32, out);
}

void canonicalQueryOf(const char* path, StringBuffer& canonicalUri, StringBuffer& query, LogBase& log) {
    StringBuffer p(path ? path : "");
    const char* q = p.findFirstChar('?');
    if (q) {
        canonicalUri.appendN(p.getString(), static_cast<unsigned>(q - p.getString()));
        query.append(q + 1);
        query.trim2();
    } else {
        canonicalUri.append(p);
    }
    log.LogDataSb("canonicalUri", canonicalUri);
    log.LogDataSb("queryParams", query);
}

}  // namespace

bool HttpSpecialAuth::isAmazonPayHost(const StringBuffer& lowerHost) {
    return lowerHost.containsSubstring(kAmazonPayHostPrefix);
}

bool HttpSpecialAuth::isDuoSecurityHost(const StringBuffer& lowerHost) {
    return lowerHost.containsSubstring(kDuoSecurityDomain);
}

bool HttpSpecialAuth::dropsOAuthVerifier(const StringBuffer& url) {
    return url.containsSubstringNoCase(kOAuthNoVerifierWord);
}

bool HttpSpecialAuth::checkAddSpecialAuth(_lvHttpRequest* request, MimeHeader& fields, const DataBuffer& body,
                                          const char* verb, const char* path, const StringBuffer& host, int port,
                                          bool tls, HttpControl& control, const StringBuffer& contentTypeLine,
                                          StringBuffer& header, LogBase& log) {
    (void)port;
    (void)tls;
    StringBuffer lower(host);
    lower.toLowerCase();
    if (isAmazonPayHost(lower))
        return addAmazonPayAuth(fields, body, verb, path, host, control, contentTypeLine, header, log);
    if (!isDuoSecurityHost(lower)) return false;
    StringBuffer p(path ? path : "");
    p.chopAtFirstChar('?');
    if (p.endsWith("/ping")) return true;
    StringBuffer encoded;
    if (request) {
        request->m_reqData.getEncodedData2(encoded, "utf-8", log);
        log.LogDataSb("sbEncodedData", encoded);
    }
    return addDuoSecurityAuth(encoded.getString(), request != nullptr, verb, path, host, control, header, log);
}

void HttpSpecialAuth::addAmzPayHeader(const char* name, const char* value, StringBuffer& canonicalHeaders,
                                      StringBuffer& signedHeaders, StringBuffer* out) {
    StringBuffer n(name), v(value);
    n.toLowerCase();
    n.trim2();
    v.trim2();
    v.trimInsideSpaces();
    if (signedHeaders.getSize()) signedHeaders.appendChar(';');
    signedHeaders.append(n);
    canonicalHeaders.append(n);
    canonicalHeaders.appendChar(':');
    canonicalHeaders.append(v);
    canonicalHeaders.appendChar('\n');
    if (out) {
        out->append2(n.getString(), ": ");
        out->append(v);
        out->append("\r\n");
    }
}

bool HttpSpecialAuth::addAmazonPayAuth(MimeHeader& fields, const DataBuffer& body, const char* verb, const char* path,
                                       const StringBuffer& host, HttpControl& control,
                                       const StringBuffer& contentTypeLine, StringBuffer& header, LogBase& log) {
    LogContextExitor ctx(log, "addAmazonPayAuth");
    if (control.m_authPrivateKey.getSize() == 0) {
        log.LogError("No private key set via SetAuthPrivateKey for the Amazon Pay authorization signature.");
        return false;
    }
    rsa_key key;
    if (!key.loadRsaDer(control.m_authPrivateKey, log) || !key.isPrivate()) {
        log.LogError("Failed to parse RSA key for Amazon Pay signature.");
        return false;
    }
    if (!HttpFieldText::isSafeFieldText(control.m_authKeyId.getUtf8())) {
        log.LogError("The public key id holds CR or LF.");
        return false;
    }
    StringBuffer canonicalHeaders, signedHeaders, lines;
    {
        LogContextExitor signedCtx(log, "amzPaySignedHeaders");
        StringBuffer value;
        if (fields.getMimeFieldUtf8("accept", value))
            addAmzPayHeader("accept", value.getString(), canonicalHeaders, signedHeaders, nullptr);
        if (contentTypeLine.getSize()) {
            StringBuffer type;
            const char* colon = contentTypeLine.findFirstChar(':');
            type.append(colon ? colon + 1 : contentTypeLine.getString());
            type.trim2();
            addAmzPayHeader("content-type", type.getString(), canonicalHeaders, signedHeaders, nullptr);
        }
        LumvekSysTime now;
        now.getCurrentGmt();
        StringBuffer date;
        date.appendInt64(now.m_year);
        for (int part : {now.m_month, now.m_day}) {
            if (part < 10) date.appendChar('0');
            date.append(part);
        }
        date.appendChar('T');
        for (int part : {now.m_hour, now.m_minute, now.m_second}) {
            if (part < 10) date.appendChar('0');
            date.append(part);
        }
        date.appendChar('Z');
        addAmzPayHeader("x-amz-pay-date", date.getString(), canonicalHeaders, signedHeaders, &lines);
        StringBuffer lowerHost(host);
        lowerHost.toLowerCase();
        addAmzPayHeader("x-amz-pay-host", lowerHost.getString(), canonicalHeaders, signedHeaders, &lines);
        StringBuffer v(verb);
        if (v.equalsIgnoreCase("POST")) {
            // A caller's key is already among the request's own lines; it
            // is signed but not sent a second time.
            StringBuffer idem;
            if (fields.getMimeFieldUtf8("x-amz-pay-idempotency-key", idem)) {
                addAmzPayHeader("x-amz-pay-idempotency-key", idem.getString(), canonicalHeaders, signedHeaders,
                                nullptr);
            } else {
                LumvekUuid::appendUuid(idem);
                idem.removeCharOccurances('-');
                idem.toLowerCase();
                addAmzPayHeader("x-amz-pay-idempotency-key", idem.getString(), canonicalHeaders, signedHeaders, &lines);
            }
        }
        const char* region = lowerHost.endsWith(".eu") ? "EU" : lowerHost.endsWith(".jp") ? "JP" : "US";
        addAmzPayHeader("x-amz-pay-region", region, canonicalHeaders, signedHeaders, &lines);
        if (log.m_verboseLogging) {
            log.LogDataSb("sbCanonHeaders", canonicalHeaders);
            log.LogDataSb("sbCanonHeaderList", signedHeaders);
        }
    }
    log.LogData("path", path);
    StringBuffer canonicalUri, query, canonicalQuery;
    canonicalQueryOf(path, canonicalUri, query, log);
    if (query.getSize()) _lvAwsS3::buildAwsCanonicalQueryParams(query.getString(), canonicalQuery, log);

    StringBuffer request(verb);
    request.toUpperCase();
    request.trim2();
    request.appendChar('\n');
    request.append(canonicalUri);
    request.appendChar('\n');
    request.append(canonicalQuery);
    request.appendChar('\n');
    request.append(canonicalHeaders);
    request.appendChar('\n');
    request.append(signedHeaders);
    request.appendChar('\n');
    {
        LogContextExitor hashCtx(log, "sha256_hash");
        hexSha256(body.getData2(), body.getSize(), request);
    }
    if (log.m_verboseLogging) log.LogDataSb("canonicalRequest", request);
    StringBuffer toSign("AMZN-PAY-RSASSA-PSS\n");
    hexSha256(reinterpret_cast<const unsigned char*>(request.getString()), request.getSize(), toSign);
    if (log.m_verboseLogging) log.LogDataSb("stringToSign", toSign);

    unsigned char hash[32];
    _lvSha2::calcSha256_bytes(reinterpret_cast<const unsigned char*>(toSign.getString()), toSign.getSize(), hash);
    DataBuffer signature;
    if (!Rsa2::padAndSignHash(hash, 32, 3, _lvHash::kSha256, 20, key, 1, false, signature, log)) {
        log.LogError("Failed to create the AMZN-PAY-RSASSA-PSS signature.");
        return false;
    }
    header.append(lines);
    header.append("Authorization: AMZN-PAY-RSASSA-PSS PublicKeyId=");
    header.append(control.m_authKeyId.getUtf8());
    header.append2(", SignedHeaders=", signedHeaders.getString());
    header.append(", Signature=");
    header.appendBase64(signature.getData2(), signature.getSize());
    header.append("\r\n");
    return true;
}

bool HttpSpecialAuth::addDuoSecurityAuth(const char* encodedParams, bool haveRequest, const char* verb,
                                         const char* path, const StringBuffer& host, HttpControl& control,
                                         StringBuffer& header, LogBase& log) {
    LogContextExitor ctx(log, "addDuoSecurityAuth");
    LumvekSysTime now;
    now.getCurrentGmt();
    StringBuffer date;
    now.getRfc822String(date);

    StringBuffer lowerHost(host);
    lowerHost.toLowerCase();
    log.LogData("path", path);
    StringBuffer canonicalUri, query, canonicalQuery;
    canonicalQueryOf(path, canonicalUri, query, log);
    if (haveRequest) query.setString(encodedParams ? encodedParams : "");
    if (query.getSize()) _lvAwsS3::buildAwsCanonicalQueryParams(query.getString(), canonicalQuery, log);

    StringBuffer text(date);
    text.appendChar('\n');
    text.append(verb);
    text.appendChar('\n');
    text.append(lowerHost);
    text.appendChar('\n');
    text.append(canonicalUri);
    text.appendChar('\n');
    text.append(canonicalQuery);
    log.LogDataSb("hmacData", text);

    XString password;
    control.getPasswordX(password, log);
    StringBuffer& key = password.getUtf8Sb();
    unsigned char mac[20];
    const bool ok = Hmac::sha1_hmac(
        reinterpret_cast<const unsigned char*>(key.getString()), static_cast<int>(key.getSize()),
        reinterpret_cast<const unsigned char*>(text.getString()), static_cast<int>(text.getSize()), mac, log);
    password.secureClear();
    if (!ok) return false;
    StringBuffer hex;
    hex.setSecureBuf(true);
    HttpDigestMd5::CvtHex(mac, 20, hex);
    if (log.m_verboseLogging) log.LogData("hexHash", "***");

    header.append3("Date: ", date.getString(), "\r\n");
    StringBuffer login(control.m_login.getUtf8());
    HttpRequestBuilder::appendBasicLine("Authorization", login, hex, header);
    hex.secureClear();
    return true;
}
