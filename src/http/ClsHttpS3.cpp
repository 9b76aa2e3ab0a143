// S3 bucket and object operations: each builds its request, signs it with
// Signature Version 2 or 4 into the default header fields for that one
// request, sends it on one of the component's roads and judges the status.
// A "RequestTimeTooSkewed" answer sets the clock correction that later
// Version 4 signatures apply.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "http/ClsHttp.h"
#include "httpengine/HttpControl.h"
#include "httpengine/HttpResult.h"
#include "mime/MimeHeader.h"
#include "platform/LumvekSysTime.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvDateParser.h"
#include "crypto/Hash.h"
#include "http/ClsHttpResponse.h"
#include "platform/FileSys.h"
#include "platform/Psdk.h"
#include "util/ClsBinData.h"
#include "util/ClsStringArray.h"

namespace {

// The fields an S3 request sets for itself. They are put back as the
// application had them (or removed) when the operation ends, so that no
// later request, to this host or another, carries them.
const char* const kScopedFields[] = {"Host",        "Content-Type", "Authorization",       "Date",
                                     "Content-MD5", "x-amz-date",   "x-amz-content-sha256"};
constexpr int kNumScopedFields = sizeof kScopedFields / sizeof kScopedFields[0];
constexpr unsigned kSkewScanBytes = 2000;

class S3Scope {
public:
    S3Scope(HttpControl& control, const StringBuffer& host, LogBase& log)
        : m_control(control), m_log(log), m_addHost(control.m_addHostHeader) {
        for (int i = 0; i < kNumScopedFields; ++i)
            m_had[i] = control.m_defaultHeaders.getMimeFieldUtf8(kScopedFields[i], m_values[i]);
        control.m_addHostHeader = false;
        control.m_defaultHeaders.replaceMimeFieldUtf8("Host", host.getString(), log);
        control.m_defaultHeaders.removeMimeField("Content-Type", true);
    }
    ~S3Scope() {
        m_control.m_addHostHeader = m_addHost;
        m_control.m_awsNormalize = false;
        for (int i = 0; i < kNumScopedFields; ++i) {
            m_control.m_defaultHeaders.removeMimeField(kScopedFields[i], true);
            if (m_had[i])
                m_control.m_defaultHeaders.replaceMimeFieldUtf8(kScopedFields[i], m_values[i].getString(), m_log);
        }
    }
    S3Scope(const S3Scope&) = delete;
    S3Scope& operator=(const S3Scope&) = delete;

private:
    HttpControl& m_control;
    LogBase& m_log;
    bool m_addHost;
    bool m_had[kNumScopedFields] = {};
    StringBuffer m_values[kNumScopedFields];
};

// Turns the AWS path and query normalisation of the start line on for the
// one exchange.
class AwsNormalized {
public:
    explicit AwsNormalized(HttpControl& control) : m_control(control) { control.m_awsNormalize = true; }
    ~AwsNormalized() { m_control.m_awsNormalize = false; }
    AwsNormalized(const AwsNormalized&) = delete;
    AwsNormalized& operator=(const AwsNormalized&) = delete;

private:
    HttpControl& m_control;
};

// The text between open and close in [p, p + n); empty when absent.
void between(const char* p, unsigned n, const char* open, const char* close, StringBuffer& out) {
    out.clear();
    const std::string text(p, n);
    const size_t a = text.find(open);
    if (a == std::string::npos) return;
    const size_t start = a + std::strlen(open);
    const size_t b = text.find(close, start);
    if (b == std::string::npos) return;
    out.appendN(text.data() + start, static_cast<unsigned>(b - start));
    out.trim2();
}

// RFC 3339, or the basic ISO 8601 form S3 writes its request times in.
bool parseAwsTime(const StringBuffer& text, int64_t& out) {
    LumvekSysTime t;
    int y, mo, d, h, mi, s;
    char z;
    if (!_lvDateParser::AtomDateToSysTime(text, t, nullptr)) {
        if (text.getSize() != 16 ||
            std::sscanf(text.getString(), "%4d%2d%2dT%2d%2d%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 || z != 'Z')
            return false;
        StringBuffer rfc;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", y, mo, d, h, mi, s);
        rfc.setString(buf);
        if (!_lvDateParser::AtomDateToSysTime(rfc, t, nullptr)) return false;
    }
    out = t.toUnixTime_gmt64();
    return true;
}

bool isStatus(ClsHttp& http, int wanted) { return http.get_LastStatus() == wanted; }

}  // namespace

// ---- Clock skew ----

void ClsHttp::checkSetAwsTimeSkew(const unsigned char* body, unsigned size, LogBase& log) {
    const char* p = reinterpret_cast<const char*>(body);
    const unsigned scanned = size < kSkewScanBytes ? size : kSkewScanBytes;
    if (!p || std::string(p, scanned).find("RequestTimeTooSkewed") == std::string::npos) return;
    StringBuffer requestText, serverText;
    between(p, size, "<RequestTime>", "</RequestTime>", requestText);
    between(p, size, "<ServerTime>", "</ServerTime>", serverText);
    if (requestText.getSize() == 0 || serverText.getSize() == 0) return;
    int64_t requestTime = 0, serverTime = 0;
    if (!parseAwsTime(requestText, requestTime)) {
        log.LogError("Failed to parse AWS error response RequestTime.");
        log.LogDataSb("requestTime", requestText);
        return;
    }
    if (!parseAwsTime(serverText, serverTime)) {
        log.LogError("Failed to parse AWS error response ServerTime.");
        log.LogDataSb("serverTime", serverText);
        return;
    }
    const int64_t skew = requestTime - serverTime;
    if (skew > INT32_MAX || skew < INT32_MIN) {
        log.LogError("The reported clock difference does not fit the correction.");
        return;
    }
    log.m_clockSkewSeconds = static_cast<int32_t>(skew);
    log.LogDataLong("amzClockSkew", static_cast<int>(skew));
}

// ---- One signed request ----

void ClsHttp::s3Host(const StringBuffer& bucket, StringBuffer& host) {
    host.clear();
    if (bucket.getSize()) {
        host.append(bucket);
        host.append(".");
    }
    host.append(m_awsEndpoint);
}

bool ClsHttp::s3Sign(const char* verb, const S3Target& target, const S3Body& body, StringBuffer& url, LogBase& log) {
    StringBuffer date;
    _lvDateParser::generateCurrentGmtDateRFC822(date, log);
    StringBuffer auth;
    MimeHeader& fields = m_control.m_defaultHeaders;
    const unsigned char* bytes = body.bytes ? body.bytes->getData2() : nullptr;
    const unsigned size = body.bytes ? body.bytes->getSize() : 0;
    if (m_awsS3.m_signatureVersion == 2) {
        StringBuffer resource("/");
        if (target.v2Resource.getSize()) {
            resource.setString(target.v2Resource);
        } else if (target.bucket.getSize()) {
            resource.append(target.bucket);
            resource.append("/");
            resource.append(target.object);
            if (m_awsSubResources.getSize()) {
                resource.append("?");
                resource.append(m_awsSubResources);
            }
            while (resource.replaceAllOccurances("//", "/") > 0) {}
        }
        log.LogDataSb("resource", resource);
        StringBuffer md5;
        if (!m_awsS3.awsAuthHeaderV2(verb, fields, resource.getString(), size ? bytes : nullptr, size, body.digest,
                                     body.contentType, date.getString(), md5, auth, log))
            return false;
        if (body.sendsMd5) fields.replaceMimeFieldUtf8("Content-MD5", md5.getString(), log);
    } else {
        if (body.md5SignedV4) {
            // Set before signing, so that it is among the signed fields.
            DataBuffer digest;
            StringBuffer md5;
            _lvHash::doHash(bytes, size, _lvHash::hashId("md5"), digest);
            md5.appendBase64(digest.getData2(), digest.getSize());
            fields.replaceMimeFieldUtf8("Content-MD5", md5.getString(), log);
        }
        StringBuffer uri("/"), payloadHash(body.digest ? body.digest : "");
        payloadHash.toLowerCase();
        uri.append(target.object);
        if (!m_awsS3.awsAuthHeaderV4(verb, uri.getString(), target.v4Query.getString(), fields, bytes, size,
                                     payloadHash, auth, log))
            return false;
    }
    fields.replaceMimeFieldUtf8("Authorization", auth.getString(), log);
    fields.replaceMimeFieldUtf8("Date", date.getString(), log);
    if (!body.sendsMd5) fields.removeMimeField("Content-MD5", true);
    StringBuffer host;
    s3Host(target.bucket, host);
    url.setString(m_s3Ssl ? "https://" : "http://");
    url.append(host);
    url.append("/");
    url.append(target.object);
    url.append(target.urlQuery);
    return true;
}

void ClsHttp::s3Target(XString& bucketArg, XString* objectArg, S3Target& target, LogBase& log) {
    log.LogDataX("bucketName", bucketArg);
    bucketArg.toLowerCase();
    target.bucket.setString(bucketArg.getUtf8());
    target.bucket.trim2();
    if (objectArg) {
        log.LogDataX("objectName", *objectArg);
        const char* p = objectArg->getUtf8();
        while (*p == '/') ++p;
        target.object.setString(p);
    }
    target.v4Query.setString(m_awsSubResources);
}

// A request without a body, its answer as text; true for a status under 400.
bool ClsHttp::s3TextRequest(const char* verb, const S3Target& target, XString& out, ProgressEvent* progress,
                            LogBase& log) {
    out.clear();
    StringBuffer host, url;
    s3Host(target.bucket, host);
    S3Scope scope(m_control, host, log);
    if (!s3Sign(verb, target, S3Body(), url, log)) return false;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    m_control.m_progressOnResponse = true;
    XString u;
    u.appendSbUtf8(url);
    bool ok;
    {
        AwsNormalized normalized(m_control);
        ok = quickRequestStr(verb, u, out, pmp.getPm(), log);
    }
    if (!ok) checkSetAwsTimeSkew(reinterpret_cast<const unsigned char*>(out.getUtf8()), out.getSizeUtf8(), log);
    return ok;
}

// A GET or HEAD of an object into memory; true for status 200.
bool ClsHttp::s3DownloadData(const char* verb, XString& bucket, XString& object, DataBuffer& out,
                             ProgressEvent* progress, LogBase& log) {
    out.clear();
    S3Target target;
    s3Target(bucket, &object, target, log);
    if (m_awsSubResources.getSize()) {
        target.urlQuery.setString("?");
        target.urlQuery.append(m_awsSubResources);
    }
    StringBuffer host, url;
    s3Host(target.bucket, host);
    S3Scope scope(m_control, host, log);
    if (!s3Sign(verb, target, S3Body(), url, log)) return false;
    log.LogDataSb("sbUrl", url);
    m_control.m_progressOnResponse = true;
    XString u;
    u.appendSbUtf8(url);
    bool ok;
    {
        AwsNormalized normalized(m_control);
        ok = quickRequestDb(verb, u, m_lastResult, out, progress, log);
    }
    if (get_LastStatus() > 299) {
        log.LogDataLong("responseBodySize", static_cast<int>(out.getSize()));
        m_lastResponseBody.clear();
        m_lastResponseBody.appendUtf8N(reinterpret_cast<const char*>(out.getData2()), out.getSize());
        checkSetAwsTimeSkew(out.getData2(), out.getSize(), log);
    }
    return ok && isStatus(*this, 200);
}

// A PUT of bytes, or of a file streamed from disk with its digest (base64
// MD5 for Version 2, hex SHA-256 for Version 4); a 307 is followed once, to
// its location. True for 200.
bool ClsHttp::s3UploadData(const char* filePath, const char* digest, DataBuffer& bytes, XString& contentType,
                           XString& bucket, XString& object, ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "s3__uploadData");
    S3Target target;
    s3Target(bucket, &object, target, log);
    log.LogDataX("contentType", contentType);
    StringBuffer host, url;
    s3Host(target.bucket, host);
    S3Scope scope(m_control, host, log);
    S3Body body;
    body.bytes = &bytes;
    body.contentType = contentType.getUtf8();
    body.digest = digest;
    body.sendsMd5 = true;
    if (!s3Sign("PUT", target, body, url, log)) return false;
    m_control.m_progressOnResponse = false;
    const bool followed = m_control.m_followRedirects;
    m_control.m_followRedirects = false;
    XString u, response;
    u.appendSbUtf8(url);
    {
        AwsNormalized normalized(m_control);
        binaryRequestX("PUT", u, filePath, bytes, contentType, false, false, m_lastResult, response, progress, log);
    }
    if (isStatus(*this, 307)) {
        XString location;
        get_FinalRedirectUrl(location);
        if (location.isEmpty()) {
            StringBuffer field;
            m_lastResult.m_responseHeader.getHeaderFieldUtf8("Location", field);
            location.setFromSbUtf8(field);
        }
        if (!location.isEmpty()) {
            log.LogDataX("redirectUrl", location);
            AwsNormalized normalized(m_control);
            binaryRequestX("PUT", location, filePath, bytes, contentType, false, false, m_lastResult, response,
                           progress, log);
        }
    }
    m_control.m_followRedirects = followed;
    if (isStatus(*this, 200)) return true;
    checkSetAwsTimeSkew(reinterpret_cast<const unsigned char*>(response.getUtf8()), response.getSizeUtf8(), log);
    return false;
}

// ---- The operations ----

bool ClsHttp::S3_ListBuckets(ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_ListBuckets");
    S3Target target;
    const bool ok = s3TextRequest("GET", target, out, progress, m_log);
    if (ok && m_log.m_verboseLogging) m_log.LogDataX("responseBody", out);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::s3BareRequest(const char* method, const char* verb, XString& bucket, XString* object, int wantedStatus,
                            ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    S3Target target;
    s3Target(bucket, object, target, m_log);
    XString response;
    bool ok = s3TextRequest(verb, target, response, progress, m_log);
    if (wantedStatus) {
        ok = ok && isStatus(*this, wantedStatus);
        m_log.LogDataX("responseBody", response);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_CreateBucket(XString& bucket, ProgressEvent* progress) {
    return s3BareRequest("S3_CreateBucket", "PUT", bucket, nullptr, 0, progress);
}

bool ClsHttp::S3_DeleteBucket(XString& bucket, ProgressEvent* progress) {
    return s3BareRequest("S3_DeleteBucket", "DELETE", bucket, nullptr, 204, progress);
}

bool ClsHttp::S3_DeleteObject(XString& bucket, XString& object, ProgressEvent* progress) {
    return s3BareRequest("S3_DeleteObject", "DELETE", bucket, &object, 204, progress);
}

bool ClsHttp::S3_ListBucketObjects(XString& bucketArg, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_ListBucketObjects");
    out.clear();
    XString bucket;
    StringBuffer params;
    const char* text = bucketArg.getUtf8();
    if (const char* q = std::strchr(text, '?')) {
        m_log.LogInfo("Using params...");
        params.setString(q);
        m_log.LogDataSb("params", params);
        bucket.appendUtf8N(text, static_cast<unsigned>(q - text));
    } else {
        bucket.copyFromX(bucketArg);
    }
    S3Target target;
    s3Target(bucket, nullptr, target, m_log);
    if (params.getSize()) {
        target.urlQuery.setString(params);
        StringBuffer canonical;
        _lvAwsS3::buildAwsCanonicalQueryParams(params.getString() + 1, canonical, m_log);
        target.v4Query.setString(canonical);
    }
    const bool ok = s3TextRequest("GET", target, out, progress, m_log) && isStatus(*this, 200);
    logSuccessFailure(ok);
    return ok;
}

int ClsHttp::S3_FileExists(XString& bucket, XString& object, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_FileExists");
    DataBuffer body;
    s3DownloadData("HEAD", bucket, object, body, progress, m_log);
    const int status = get_LastStatus();
    const int exists = status == 0 ? -1 : (status >= 200 && status < 400 ? 1 : 0);
    m_log.LogDataLong("fileExists", exists);
    return exists;
}

bool ClsHttp::S3_DownloadBytes(XString& bucket, XString& object, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_DownloadBytes");
    const bool ok = s3DownloadData("GET", bucket, object, out, progress, m_log);
    if (!ok && get_LastStatus() != 200) m_log.LogError("Failed because response status code is not 200");
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_DownloadBd(XString& bucket, XString& object, ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_DownloadBd");
    DataBuffer body;
    const bool ok = s3DownloadData("GET", bucket, object, body, progress, m_log);
    if (ok) {
        bd.m_data.clear();
        bd.m_data.append(body);
    } else if (get_LastStatus() != 200) {
        m_log.LogError("Failed because response status code is not 200");
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_DownloadString(XString& bucket, XString& object, XString& charset, ProgressEvent* progress,
                                XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_DownloadString");
    out.clear();
    m_log.LogDataX("charset", charset);
    DataBuffer body;
    const bool ok = s3DownloadData("GET", bucket, object, body, progress, m_log);
    if (ok) {
        m_log.LogDataLong("numContentBytes", static_cast<int>(body.getSize()));
        dbToXString(charset.getUtf8(), body, out, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_UploadBytes(DataBuffer& bytes, XString& contentType, XString& bucket, XString& object,
                             ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_UploadBytes");
    m_log.LogDataLong("numBytes", static_cast<int>(bytes.getSize()));
    const bool ok = s3UploadData(nullptr, nullptr, bytes, contentType, bucket, object, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_UploadBd(ClsBinData& bd, XString& contentType, XString& bucket, XString& object,
                          ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_UploadBd");
    m_log.LogDataLong("numBytes", static_cast<int>(bd.m_data.getSize()));
    const bool ok = s3UploadData(nullptr, nullptr, bd.m_data, contentType, bucket, object, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_UploadString(XString& text, XString& charset, XString& contentType, XString& bucket, XString& object,
                              ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_UploadString");
    m_log.LogDataX("charset", charset);
    DataBuffer bytes;
    bool ok = text.toStringBytes(charset.getUtf8(), false, bytes);
    if (!ok) m_log.LogError("The text cannot be converted to the charset.");
    if (ok) {
        m_log.LogDataLong("numBytesToUpload", static_cast<int>(bytes.getSize()));
        ok = s3UploadData(nullptr, nullptr, bytes, contentType, bucket, object, progress, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_UploadFile(XString& localPath, XString& contentType, XString& bucket, XString& object,
                            ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_UploadFile");
    m_log.LogDataX("localFilePath", localPath);
    const uint32_t start = Psdk::getTickCount();
    bool sized = false;
    FileSys::fileSizeX_64(localPath, &m_log, sized);
    DataBuffer digest;
    const bool v2 = m_awsS3.m_signatureVersion == 2;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(get_HeartbeatMs()),
                           static_cast<uint32_t>(get_PercentDoneScale()), 0);
    bool ok = sized;
    if (ok) {
        LogContextExitor hctx(m_log, "hashFile");
        ok = FileSys::hashFile(_lvHash::hashId(v2 ? "md5" : "sha256"), localPath.getUtf8(), digest, pmp.getPm(), m_log);
    }
    if (!ok) m_log.LogError("The file cannot be read.");
    StringBuffer digestText;
    if (ok) {
        digest.encodeDB(v2 ? "base64" : "hex", digestText);
        m_log.LogDataSb(v2 ? "fileMd5" : "fileSha256", digestText);
        // A long digest may have outlived the idle connections to the host.
        if (Psdk::getTickCount() - start > 8000) {
            StringBuffer bucketHost, lower(bucket.getUtf8());
            lower.toLowerCase();
            s3Host(lower, bucketHost);
            m_pool.closeConnectionForDomain(bucketHost, *this, m_log);
        }
        DataBuffer none;
        ok = s3UploadData(localPath.getUtf8(), digestText.getString(), none, contentType, bucket, object, progress,
                          m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsHttp::S3_DownloadFile(XString& bucket, XString& object, XString& localPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_DownloadFile");
    m_log.LogDataX("localFilePath", localPath);
    S3Target target;
    s3Target(bucket, &object, target, m_log);
    if (m_awsSubResources.getSize()) {
        target.urlQuery.setString("?");
        target.urlQuery.append(m_awsSubResources);
    }
    StringBuffer host, url;
    s3Host(target.bucket, host);
    S3Scope scope(m_control, host, m_log);
    bool ok = s3Sign("GET", target, S3Body(), url, m_log);
    if (ok) {
        m_control.m_progressOnResponse = true;
        XString u;
        u.appendSbUtf8(url);
        DataBuffer errorBody;
        {
            AwsNormalized normalized(m_control);
            ok = downloadInner(u, localPath, false, errorBody, progress, m_log) && isStatus(*this, 200);
        }
        if (!ok) {
            m_lastResponseBody.clear();
            m_lastResponseBody.appendUtf8N(reinterpret_cast<const char*>(errorBody.getData2()), errorBody.getSize());
            m_log.LogError("S3 download directly to local file failed.");
            checkSetAwsTimeSkew(errorBody.getData2(), errorBody.getSize(), m_log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

ClsHttpResponse* ClsHttp::S3_DeleteMultipleObjects(XString& bucket, ClsStringArray& objects, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "S3_DeleteMultipleObjects");
    S3Target target;
    s3Target(bucket, nullptr, target, m_log);
    target.v2Resource.setString("/");
    target.v2Resource.append(target.bucket);
    target.v2Resource.append("/?delete");
    target.v4Query.setString("delete=");
    target.urlQuery.setString("?delete");
    // <Delete><Quiet>true</Quiet><Object><Key>k</Key>[<VersionId>v</VersionId>]</Object>...</Delete>
    StringBuffer xml("<?xml version=\"1.0\" encoding=\"utf-8\"?><Delete><Quiet>true</Quiet>");
    for (int i = 0; i < objects.get_Count(); ++i) {
        XString entry;
        objects.GetString(i, entry);
        StringBuffer key(entry.getUtf8()), version;
        const char* text = entry.getUtf8();
        const char* semicolon = std::strchr(text, ';');
        if (semicolon && std::strstr(text, "VersionId=")) {
            key.clear();
            key.appendN(text, static_cast<unsigned>(semicolon - text));
            const char* eq = std::strchr(semicolon + 1, '=');
            if (eq) version.setString(eq + 1);
        }
        key.encodePreDefinedXmlEntities(0);
        version.encodePreDefinedXmlEntities(0);
        xml.append("<Object><Key>");
        xml.append(key);
        xml.append("</Key>");
        if (version.getSize()) {
            xml.append("<VersionId>");
            xml.append(version);
            xml.append("</VersionId>");
        }
        xml.append("</Object>");
    }
    xml.append("</Delete>");
    m_log.LogDataSb("xmlBody", xml);
    DataBuffer bytes;
    bytes.append(xml.getString(), xml.getSize());
    StringBuffer host, url;
    s3Host(target.bucket, host);
    S3Scope scope(m_control, host, m_log);
    S3Body body;
    body.bytes = &bytes;
    body.contentType = "application/xml";
    body.sendsMd5 = true;
    body.md5SignedV4 = true;
    ClsHttpResponse* response = nullptr;
    if (s3Sign("POST", target, body, url, m_log)) {
        m_control.m_defaultHeaders.replaceMimeFieldUtf8("Content-Type", "application/xml", m_log);
        AwsNormalized normalized(m_control);
        response = postBody(url.getString(), xml.getString(), progress, m_log);
    }
    if (response && response->get_StatusCode() > 399) {
        DataBuffer errorBody;
        response->get_Body(errorBody);
        checkSetAwsTimeSkew(errorBody.getData2(), errorBody.getSize(), m_log);
    }
    logSuccessFailure(response != nullptr);
    return response;
}
