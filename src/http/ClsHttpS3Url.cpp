// Presigned S3 URLs: Signature Version 2 query authentication (an expiry
// instant, HMAC-SHA1) and Version 4 (a lifetime, HMAC-SHA256 over an
// unsigned payload). Nothing is sent.
#include <cstdio>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "http/ClsHttp.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"
#include "util/ClsDateTime.h"

namespace {

// A bucket name with a dot cannot be a TLS host label: such buckets are
// addressed in the path.
bool pathStyle(const StringBuffer& bucket) { return bucket.containsChar('.'); }

}  // namespace

bool ClsHttp::S3_GenerateUrl(XString& bucket, XString& path, ClsDateTime& expiry, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_GenerateUrl");
    out.clear();
    const bool ok = s3_GenerateUrlV2(bucket, path, expiry.GetAsUnixTime64(false), out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_GenerateUrlV4(bool https, XString& bucket, XString& path, int lifetimeSeconds, XString& service,
                               XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_GenerateUrlV4");
    out.clear();
    XString verb;
    verb.appendUtf8("GET");
    const bool ok =
        s3_GenerateUrlV4(Psdk::getCurrentUnixTime(), verb, https, bucket, path, lifetimeSeconds, service, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_GenPresignedUrl(XString& verb, bool https, XString& bucket, XString& path, int lifetimeSeconds,
                                 XString& service, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_GenPresignedUrl");
    out.clear();
    const bool ok =
        s3_GenerateUrlV4(Psdk::getCurrentUnixTime(), verb, https, bucket, path, lifetimeSeconds, service, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::s3_GenerateUrlV2(XString& bucketArg, XString& pathArg, int64_t expires, XString& out, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "s3_GenerateUrlV2");
    log.LogDataX("bucketName", bucketArg);
    log.LogDataX("path", pathArg);
    StringBuffer bucket(bucketArg.getUtf8()), path(pathArg.getUtf8());
    path.replaceAllOccurances(" ", "+");
    bucket.toLowerCase();
    if (m_awsS3.m_accessKey.getSize() == 0 || m_awsS3.m_secretKey.getSize() == 0) {
        log.LogError("AwsAccessKey and AwsSecretKey properties must be set.");
        return false;
    }
    char expiresText[24];
    std::snprintf(expiresText, sizeof expiresText, "%lld", static_cast<long long>(expires));
    // The string to sign names the bucket in the path whatever the URL's
    // form.
    StringBuffer toSign("GET\n\n\n");
    toSign.append(expiresText);
    toSign.append("\n/");
    toSign.append(bucket);
    toSign.append("/");
    toSign.append(path);
    StringBuffer signature, encoded;
    m_awsS3.computeSignature(toSign, signature, log);
    if (signature.getSize() == 0 || !_lvAwsS3::uriEncode(signature.getString(), encoded, log)) return false;

    StringBuffer url("https://");
    if (pathStyle(bucket)) {
        url.append(m_awsEndpoint);
        url.append("/");
        url.append(bucket);
    } else {
        url.append(bucket);
        url.append(".");
        url.append(m_awsEndpoint);
    }
    url.append("/");
    url.append(path);
    url.append("?AWSAccessKeyId=");
    url.append(m_awsS3.m_accessKey);
    url.append("&Expires=");
    url.append(expiresText);
    url.append("&Signature=");
    url.append(encoded);
    return out.setFromSbUtf8(url);
}

bool ClsHttp::s3_GenerateUrlV4(int64_t now, XString& verbArg, bool https, XString& bucketArg, XString& pathArg,
                               int lifetimeSeconds, XString& serviceArg, XString& out, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "s3_GenerateUrlV4");
    StringBuffer verb(verbArg.getUtf8());
    verb.trim2();
    log.LogDataX("bucketName", bucketArg);
    log.LogDataX("path", pathArg);
    const char* p = pathArg.getUtf8();
    while (*p == '/') ++p;
    StringBuffer bucket(bucketArg.getUtf8()), encodedPath;
    const bool pathForm = pathStyle(bucket);
    if (pathForm) {
        encodedPath.append(bucket);
        encodedPath.append("/");
    }
    encodedPath.append(p);
    encodedPath.awsNormalizeUriUtf8();
    bucket.toLowerCase();

    LumvekSysTime t;
    t.fromUnixTime64(false, now);
    StringBuffer timestamp;
    t.getIso8601Timestamp(timestamp);
    StringBuffer dateStamp;
    dateStamp.appendN(timestamp.getString(), 8);
    const char* service = serviceArg.getUtf8();

    StringBuffer host;
    if (!pathForm) {
        host.append(bucket);
        host.append(".");
    }
    host.append(m_awsEndpoint);
    StringBuffer scope(dateStamp);
    scope.append("%2F");
    scope.append(m_awsS3.m_region);
    scope.append("%2F");
    scope.append(service);
    scope.append("%2Faws4_request");
    char lifetime[16];
    std::snprintf(lifetime, sizeof lifetime, "%d", lifetimeSeconds);
    StringBuffer query("X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=");
    query.append(m_awsS3.m_accessKey);
    query.append("%2F");
    query.append(scope);
    query.append("&X-Amz-Date=");
    query.append(timestamp);
    query.append("&X-Amz-Expires=");
    query.append(lifetime);
    query.append("&X-Amz-SignedHeaders=host");

    StringBuffer canonical(verb);
    canonical.append("\n/");
    canonical.append(encodedPath);
    canonical.append("\n");
    canonical.append(query);
    canonical.append("\nhost:");
    canonical.append(host);
    canonical.append("\n\nhost\nUNSIGNED-PAYLOAD");
    if (log.m_verboseLogging) log.LogDataSb("canonicalRequest", canonical);
    StringBuffer toSign("AWS4-HMAC-SHA256\n"), canonicalHash, plainScope(scope);
    plainScope.replaceAllOccurances("%2F", "/");
    _lvAwsS3::hexSha256(canonical.getString(), canonicalHash, log);
    toSign.append(timestamp);
    toSign.append("\n");
    toSign.append(plainScope);
    toSign.append("\n");
    toSign.append(canonicalHash);
    if (log.m_verboseLogging) log.LogDataSb("stringToSign", toSign);
    StringBuffer signature;
    _lvAwsS3::signV4(m_awsS3.m_secretKey, dateStamp.getString(), m_awsS3.m_region.getString(), service, toSign,
                     signature, log);
    if (log.m_verboseLogging) log.LogDataSb("signature", signature);

    StringBuffer url(https ? "https://" : "http://");
    url.append(host);
    url.append("/");
    url.append(encodedPath);
    url.append("?");
    url.append(query);
    url.append("&X-Amz-Signature=");
    url.append(signature);
    if (log.m_verboseLogging) log.LogDataSb("signedUrl", url);
    return out.setFromSbUtf8(url);
}
