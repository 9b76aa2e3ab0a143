#include "rest/ClsAuthAws.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "httpengine/AwsS3.h"
#include "platform/LumvekSysTime.h"

namespace {

// The S3-compatible storage provider whose hosts are always signed with
// Version 4.
constexpr const char* kAlwaysV4HostSuffix = "aliyuncs.com";

void putTrimmed(XString& field, XString& v) {
    field.setFromUtf8(v.getUtf8());
    field.trim2();
}

void replaceFirst(StringBuffer& text, const char* placeholder, const char* value) {
    text.replaceFirstOccurance(placeholder, value, false);
}

}  // namespace

ClsAuthAws::ClsAuthAws() {
    setClassNumber(kClassNumber);
    m_secretKey.setSecureX(true);
    m_region.setFromUtf8("us-east-1");
}

ClsAuthAws* ClsAuthAws::createNewCls() { return new (std::nothrow) ClsAuthAws(); }

ClsAuthAws::~ClsAuthAws() {}

void ClsAuthAws::get_AccessKey(XString& out) { out.copyFromX(m_accessKey); }
void ClsAuthAws::put_AccessKey(XString& v) { putTrimmed(m_accessKey, v); }
void ClsAuthAws::get_SecretKey(XString& out) {
    out.setSecureX(true);
    out.copyFromX(m_secretKey);
}
void ClsAuthAws::put_SecretKey(XString& v) { putTrimmed(m_secretKey, v); }
void ClsAuthAws::get_Region(XString& out) { out.copyFromX(m_region); }
void ClsAuthAws::put_Region(XString& v) { putTrimmed(m_region, v); }
void ClsAuthAws::get_ServiceName(XString& out) { out.copyFromX(m_serviceName); }
void ClsAuthAws::put_ServiceName(XString& v) { putTrimmed(m_serviceName, v); }
void ClsAuthAws::get_PrecomputedSha256(XString& out) { out.copyFromX(m_precomputedSha256); }
void ClsAuthAws::put_PrecomputedSha256(XString& v) { m_precomputedSha256.copyFromX(v); }
void ClsAuthAws::get_PrecomputedMd5(XString& out) { out.copyFromX(m_precomputedMd5); }
void ClsAuthAws::put_PrecomputedMd5(XString& v) { m_precomputedMd5.copyFromX(v); }
void ClsAuthAws::get_CanonicalizedResourceV2(XString& out) { out.copyFromX(m_canonicalizedResourceV2); }
void ClsAuthAws::put_CanonicalizedResourceV2(XString& v) { m_canonicalizedResourceV2.copyFromX(v); }

bool ClsAuthAws::GenPresignedUrl(XString& httpVerb, bool useHttps, XString& domain, XString& path, int numSecondsValid,
                                 XString& awsService, XString& signedUrl) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenPresignedUrl");
    LumvekSysTime now;
    now.getCurrentGmt();
    StringBuffer timestamp;
    now.getIso8601Timestamp(timestamp);
    return genPresignedUrlAt(timestamp.getString(), httpVerb, useHttps, domain, path, numSecondsValid, awsService,
                             signedUrl, m_log);
}

bool ClsAuthAws::genPresignedUrlAt(const char* isoTimestamp, XString& httpVerb, bool useHttps, XString& domain,
                                   XString& path, int numSecondsValid, XString& awsService, XString& signedUrl,
                                   LogBase& log) {
    signedUrl.clear();
    StringBuffer verb(httpVerb.getUtf8());
    verb.trim2();
    log.LogDataX("domain", domain);
    log.LogDataX("path", path);
    log.LogDataX("awsService", awsService);

    StringBuffer canonicalPath(path.getUtf8());
    while (canonicalPath.beginsWith("/")) canonicalPath.removeChunk(0, 1);
    canonicalPath.awsNormalizeUriUtf8();
    StringBuffer dateStamp(isoTimestamp);
    dateStamp.chopAtFirstChar('T');

    StringBuffer scope("CURRENT_DATE%2FAWS_REGION%2FAWS_SERVICE%2Faws4_request");
    replaceFirst(scope, "AWS_SERVICE", awsService.getUtf8());
    replaceFirst(scope, "AWS_REGION", m_region.getUtf8());
    replaceFirst(scope, "CURRENT_DATE", dateStamp.getString());
    // The key id goes in escaped, so that no character of it can end the
    // parameter or fail the canonical query.
    StringBuffer accessKey;
    _lvAwsS3::uriEncode(m_accessKey.getUtf8(), accessKey, log);
    StringBuffer query(
        "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=MY_ACCESS_KEY_ID%2FCONSTRUCTED_SCOPE&"
        "X-Amz-Date=CUR_DATE_TIME&X-Amz-Expires=EXPIRE_NUM_SECONDS&X-Amz-SignedHeaders=host");
    StringBuffer expires;
    expires.append(numSecondsValid);
    replaceFirst(query, "MY_ACCESS_KEY_ID", accessKey.getString());
    replaceFirst(query, "CONSTRUCTED_SCOPE", scope.getString());
    replaceFirst(query, "CUR_DATE_TIME", isoTimestamp);
    replaceFirst(query, "EXPIRE_NUM_SECONDS", expires.getString());

    StringBuffer request;
    request.append2(verb.getString(), "\n/");
    request.append2(canonicalPath.getString(), "\n");
    request.append2(query.getString(), "\nhost:");
    request.append2(domain.getUtf8(), "\n\nhost\nUNSIGNED-PAYLOAD");
    StringBuffer plainScope(scope.getString());
    plainScope.replaceAllOccurances("%2F", "/");
    StringBuffer stringToSign("AWS4-HMAC-SHA256\n");
    stringToSign.append2(isoTimestamp, "\n");
    stringToSign.append2(plainScope.getString(), "\n");
    _lvAwsS3::hexSha256(request.getString(), stringToSign, log);
    if (log.m_verboseLogging) {
        log.LogBracketed("canonicalRequest", request.getString());
        log.LogBracketed("stringToSign", stringToSign.getString());
    }
    StringBuffer signature;
    StringBuffer secret(m_secretKey.getUtf8());
    secret.setSecureBuf(true);
    _lvAwsS3::signV4(secret, dateStamp.getString(), m_region.getUtf8(), awsService.getUtf8(), stringToSign, signature,
                     log);
    secret.secureClear();

    StringBuffer url(useHttps ? "https://" : "http://");
    url.append3(domain.getUtf8(), "/", canonicalPath.getString());
    url.append2("?", query.getString());
    url.append2("&X-Amz-Signature=", signature.getString());
    signedUrl.setFromUtf8(url.getString());
    return true;
}

void ClsAuthAws::to_lvAwsS3(_lvAwsS3& signer) {
    signer.m_accessKey.setString(m_accessKey.getUtf8());
    signer.m_secretKey.setString(m_secretKey.getUtf8());
    signer.m_signatureVersion = m_signatureVersion;
    signer.m_region.setString(m_region.getUtf8());
    signer.m_service.setString(m_serviceName.getUtf8());
}

bool ClsAuthAws::isS3() { return m_serviceName.getUtf8Sb().equalsIgnoreCase("s3"); }

bool ClsAuthAws::isAlibaba(const StringBuffer& host) { return host.containsSubstringNoCase(kAlwaysV4HostSuffix); }

void ClsAuthAws::setRegionUtf8(const char* region) { m_region.setFromUtf8(region); }

void ClsAuthAws::setServiceUtf8(const char* service) {
    m_serviceName.setFromUtf8(service);
    m_serviceName.trim2();
}
