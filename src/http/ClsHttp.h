// The HTTP component applications drive: properties over the settings base,
// the default request header fields it sends with every request, URL
// variables, the cookie store as XML, the outcome of the last request, and
// the requests that carry no body of their own.
//
// ClsHttp.cpp: the object, its properties, header fields, URL variables,
// cookies and small utilities. ClsHttpRequests.cpp: the quick road, the
// full road and the request methods over them. ClsHttpCert.cpp: a TLS
// server's certificate, OCSP and time stamps. ClsHttpS3.cpp: S3 bucket and
// object operations; ClsHttpS3Url.cpp: presigned S3 URLs. ClsHttpToken.cpp:
// service-account tokens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/lvParamSet.h"
#include "http/_clsBgTask.h"
#include "http/_clsHttp.h"
#include "httpengine/AwsS3.h"
#include "httpengine/HttpOAuth1.h"

class ClsBinData;
class ClsCert;
class ClsDateTime;
class ClsHashtable;
class ClsHttpRequest;
class ClsHttpResponse;
class ClsJsonObject;
class ClsPrivateKey;
class ClsSecureString;
class ClsStringArray;
class ClsStringBuilder;
class ProgressEvent;
class ProgressMonitor;
class UrlObject;
class _lvHttpRequest;

class ClsHttp : public _clsHttp, public _clsBgTask {
public:
    static constexpr int kClassNumber = 46;
    // The S3 endpoint until the application names another.
    static constexpr const char* kDefaultS3Endpoint = "s3.amazonaws.com";
    // Data above this many bytes makes percent done follow what is sent.
    static constexpr int64_t kProgressOnSendAbove = 8192;

    // Null when memory runs out.
    static ClsHttp* createNewCls();
    ~ClsHttp() override;

    void dotNetDispose() override;
    void afterInstallNewClientCert(LogBase& log) override;
    void put_BandwidthThrottleUp(int bytesPerSec) override;
    void put_BandwidthThrottleDown(int bytesPerSec) override;

    // ---- Default request header fields ----
    void get_Accept(XString& out) { getDefaultField("Accept", out); }
    void put_Accept(XString& v) { setQuickHeader("Accept", v, m_log); }
    void get_AcceptCharset(XString& out) { getDefaultField("Accept-Charset", out); }
    void put_AcceptCharset(XString& v) { setQuickHeader("Accept-Charset", v, m_log); }
    void get_AcceptLanguage(XString& out) { getDefaultField("Accept-Language", out); }
    void put_AcceptLanguage(XString& v) { setQuickHeader("Accept-Language", v, m_log); }
    void get_Connection(XString& out) { getDefaultField("Connection", out); }
    void put_Connection(XString& v) { setQuickHeader("Connection", v, m_log); }
    void get_Referer(XString& out) { getDefaultField("Referer", out); }
    void put_Referer(XString& v) { setQuickHeader("Referer", v, m_log); }

    // A field with CR, LF or NUL is refused (logged).
    bool SetRequestHeader(XString& name, XString& value);
    bool AddQuickHeader(XString& name, XString& value);
    bool RemoveRequestHeader(XString& name);
    bool RemoveQuickHeader(XString& name);
    bool HasRequestHeader(XString& name);
    bool GetRequestHeader(XString& name, XString& out);
    // Removes the fields set through SetRequestHeader and AddQuickHeader.
    bool ClearHeaders();

    // ---- Switches ----
    bool get_AllowGzip() const { return m_control.m_allowGzip; }
    void put_AllowGzip(bool on) { m_control.m_allowGzip = on; }
    bool get_AllowHeaderFolding() const { return m_control.m_allowHeaderFolding; }
    void put_AllowHeaderFolding(bool on) { m_control.m_allowHeaderFolding = on; }
    bool get_AutoAddHostHeader() const { return m_control.m_addHostHeader; }
    void put_AutoAddHostHeader(bool on);
    bool get_KeepResponseBody() const { return m_keepResponseBody; }
    void put_KeepResponseBody(bool on) { m_keepResponseBody = on; }
    bool get_SendCookies() const { return m_control.m_sendCookies; }
    void put_SendCookies(bool on) { m_control.m_sendCookies = on; }
    bool get_SaveCookies() const { return m_control.m_saveCookies; }
    void put_SaveCookies(bool on) { m_control.m_saveCookies = on; }
    void get_CookieDir(XString& out);
    void put_CookieDir(XString& dir);
    int get_MaxConnections() { return m_pool.getMaxConnections(); }
    void put_MaxConnections(int n) { m_pool.setMaxConnections(n); }
    void get_RedirectVerb(XString& out);
    void put_RedirectVerb(XString& verb);
    void get_RequiredContentType(XString& out);
    // Stored up to the first ";", trimmed.
    void put_RequiredContentType(XString& type);
    void get_SessionLogFilename(XString& out);
    void put_SessionLogFilename(XString& path);

    // ---- Authentication (one method at a time) ----
    bool get_BasicAuth() { return authMethodIs("basic"); }
    void put_BasicAuth(bool on) { setAuthMethod("basic", on); }
    bool get_DigestAuth() { return authMethodIs("digest"); }
    void put_DigestAuth(bool on) { setAuthMethod("digest", on); }
    bool get_NtlmAuth() { return authMethodIs("ntlm"); }
    void put_NtlmAuth(bool on) { setAuthMethod("ntlm", on); }
    bool get_NegotiateAuth() { return authMethodIs("negotiate"); }
    void put_NegotiateAuth(bool on) { setAuthMethod("negotiate", on); }
    bool get_OAuth1() { return authMethodIs("oauth1"); }
    void put_OAuth1(bool on) { setAuthMethod("oauth1", on); }

    // ---- OAuth 1.0a (signed by the registered signer) ----
    void get_OAuthConsumerKey(XString& out) { getOAuthText(&HttpOAuth1::m_consumerKey, out); }
    void put_OAuthConsumerKey(XString& v) { putOAuthText(&HttpOAuth1::m_consumerKey, v); }
    void get_OAuthConsumerSecret(XString& out) { getOAuthText(&HttpOAuth1::m_consumerSecret, out); }
    void put_OAuthConsumerSecret(XString& v) { putOAuthText(&HttpOAuth1::m_consumerSecret, v); }
    void get_OAuthToken(XString& out) { getOAuthText(&HttpOAuth1::m_token, out); }
    void put_OAuthToken(XString& v) { putOAuthText(&HttpOAuth1::m_token, v); }
    void get_OAuthTokenSecret(XString& out) { getOAuthText(&HttpOAuth1::m_tokenSecret, out); }
    void put_OAuthTokenSecret(XString& v) { putOAuthText(&HttpOAuth1::m_tokenSecret, v); }
    void get_OAuthSigMethod(XString& out) { getOAuthText(&HttpOAuth1::m_signatureMethod, out); }
    void put_OAuthSigMethod(XString& v) { putOAuthText(&HttpOAuth1::m_signatureMethod, v); }
    void get_OAuthVerifier(XString& out) { getOAuthText(&HttpOAuth1::m_verifier, out); }
    void put_OAuthVerifier(XString& v) { putOAuthText(&HttpOAuth1::m_verifier, v); }
    void get_OAuthCallback(XString& out) { getOAuthText(&HttpOAuth1::m_callback, out); }
    void put_OAuthCallback(XString& v) { putOAuthText(&HttpOAuth1::m_callback, v); }
    void get_OAuthRealm(XString& out) { getOAuthText(&HttpOAuth1::m_realm, out); }
    void put_OAuthRealm(XString& v) { putOAuthText(&HttpOAuth1::m_realm, v); }
    bool get_OAuthBodyHash();
    void put_OAuthBodyHash(bool on);
    // The RSA key of the RSA-SHA1 and RSA-SHA256 methods, kept as DER.
    bool SetOAuthRsaKey(ClsPrivateKey& key);

    // ---- S3 signing settings ----
    void get_AwsAccessKey(XString& out);
    void put_AwsAccessKey(XString& key);
    void get_AwsSecretKey(XString& out);
    void put_AwsSecretKey(XString& key);
    void get_AwsRegion(XString& out);
    void put_AwsRegion(XString& region);
    int get_AwsSignatureVersion() const { return m_awsS3.m_signatureVersion; }
    // Any version under 4 is 2.
    void put_AwsSignatureVersion(int version) { m_awsS3.m_signatureVersion = version < 4 ? 2 : 4; }
    void get_AwsEndpoint(XString& out);
    void put_AwsEndpoint(XString& host);
    void get_AwsSubResources(XString& out);
    // Stored without leading "?".
    void put_AwsSubResources(XString& text);
    bool get_S3Ssl() const { return m_s3Ssl; }
    void put_S3Ssl(bool on) { m_s3Ssl = on; }

    // ---- The last request ----
    int get_LastStatus();
    void get_LastStatusText(XString& out);
    void get_LastHeader(XString& out);
    void get_LastResponseHeader(XString& out);
    void get_LastContentType(XString& out);
    // "YYYY-MM-DD" of the Last-Modified field; empty when it does not parse.
    void get_LastModDate(XString& out);
    void get_LastResponseBody(XString& out);
    bool get_ReceivedCertReq() const { return m_receivedCertRequest; }

    // ---- URL variables ----
    bool SetUrlVar(XString& name, XString& value);
    void ClearUrlVars();

    // ---- Cookies ----
    bool GetCookieXml(XString& domain, XString& out);
    bool SetCookieXml(XString& domain, XString& xml);
    void ClearInMemoryCookies();

    // ---- Utilities ----
    void DnsCacheClear();
    bool CloseAllConnections(ProgressEvent* progress);
    bool GetDomain(XString& url, XString& out);
    bool GetUrlPath(XString& url, XString& out);
    // The URL of an HTML meta refresh; false when there is none.
    bool ExtractMetaRefreshUrl(XString& html, XString& out);
    bool UrlEncode(XString& in, XString& out);
    bool UrlDecode(XString& in, XString& out);
    void SleepMs(int ms);
    // The response a background call left: the caller takes it (null when
    // none); setting replaces (and frees) the one held.
    ClsHttpResponse* BgResponseObject();
    void setBgResponseObject(ClsHttpResponse* response);

    // ---- Requests without a body of their own (ClsHttpRequests.cpp) ----
    bool QuickGetStr(XString& url, ProgressEvent* progress, XString& out);
    bool QuickGetSb(XString& url, ClsStringBuilder& sb, ProgressEvent* progress);
    bool QuickPutStr(XString& url, ProgressEvent* progress, XString& out);
    bool QuickDeleteStr(XString& url, ProgressEvent* progress, XString& out);
    bool QuickGet(XString& url, ProgressEvent* progress, DataBuffer& out);
    bool QuickGetBd(XString& url, ClsBinData& bd, ProgressEvent* progress);
    ClsHttpResponse* QuickGetObj(XString& url, ProgressEvent* progress);
    ClsHttpResponse* QuickRequest(XString& verb, XString& url, ProgressEvent* progress);
    ClsHttpResponse* QuickRequestParams(XString& verb, XString& url, ClsJsonObject& params, ProgressEvent* progress);
    ClsHttpResponse* GetHead(XString& url, ProgressEvent* progress);
    ClsHttpResponse* SynchronousRequest(XString& domain, int port, bool tls, ClsHttpRequest& request,
                                        ProgressEvent* progress);
    bool RenderGet(XString& url, XString& out);

    // ---- Requests with a body (ClsHttpBodies.cpp) ----
    // The response for any status (null when none arrived); a status of
    // 400 or more logs "Failed.".
    ClsHttpResponse* PText(XString& verb, XString& url, XString& text, XString& charset, XString& contentType, bool md5,
                           bool gzip, ProgressEvent* progress);
    ClsHttpResponse* PTextSb(XString& verb, XString& url, ClsStringBuilder& sb, XString& charset, XString& contentType,
                             bool md5, bool gzip, ProgressEvent* progress);
    ClsHttpResponse* PBinary(XString& verb, XString& url, DataBuffer& bytes, XString& contentType, bool md5, bool gzip,
                             ProgressEvent* progress);
    ClsHttpResponse* PBinaryBd(XString& verb, XString& url, ClsBinData& bd, XString& contentType, bool md5, bool gzip,
                               ProgressEvent* progress);
    // The file is streamed as the body; MD5 and gzip do not apply to it.
    ClsHttpResponse* PFile(XString& verb, XString& url, XString& localPath, XString& contentType, bool md5, bool gzip,
                           ProgressEvent* progress);
    // False for a status of 400 or more; out holds the response text.
    bool PutText(XString& url, XString& text, XString& charset, XString& contentType, bool md5, bool gzip,
                 ProgressEvent* progress, XString& out);
    bool PostBinary(XString& url, DataBuffer& bytes, XString& contentType, bool md5, bool gzip, ProgressEvent* progress,
                    XString& out);
    bool PutBinary(XString& url, DataBuffer& bytes, XString& contentType, bool md5, bool gzip, ProgressEvent* progress,
                   XString& out);
    // The response for any status; null when none arrived.
    ClsHttpResponse* PostJson(XString& url, XString& json, ProgressEvent* progress);
    ClsHttpResponse* PostJson2(XString& url, XString& contentType, XString& json, ProgressEvent* progress);
    ClsHttpResponse* PostJson3(XString& url, XString& contentType, ClsJsonObject& json, ProgressEvent* progress);
    ClsHttpResponse* PostXml(XString& url, XString& xml, XString& charset, ProgressEvent* progress);
    bool XmlRpc(XString& url, XString& xml, ProgressEvent* progress, XString& out);
    bool XmlRpcPut(XString& url, XString& xml, ProgressEvent* progress, XString& out);
    // Changes the request object: path from the URL, POST, a form type.
    ClsHttpResponse* PostUrlEncoded(XString& url, ClsHttpRequest& request, ProgressEvent* progress);

    // True only when a response with a status under 400 arrived.
    bool binaryRequest(const char* verb, XString& url, const char* filePath, DataBuffer& bytes, XString& contentType,
                       bool md5, bool gzip, HttpResult& result, DataBuffer& out, ProgressEvent* progress, LogBase& log);
    bool binaryRequestX(const char* verb, XString& url, const char* filePath, DataBuffer& bytes, XString& contentType,
                        bool md5, bool gzip, HttpResult& result, XString& out, ProgressEvent* progress, LogBase& log);
    // A text body in a charset; out is the response text.
    bool fullRequestText(const char* verb, XString& url, XString& text, XString& charset, XString& contentType,
                         bool md5, bool gzip, XString& out, ProgressEvent* progress, LogBase& log);
    ClsHttpResponse* postBody(const char* url, const char* body, ProgressEvent* progress, LogBase& log);
    ClsHttpResponse* postUrlEncodedUtf8(const char* url, ClsHttpRequest& request, ProgressEvent* progress,
                                        LogBase& log);
    // Host fragments whose XML posts are sent as "text/xml".
    void addTextXmlHost(const char* fragment) { m_textXmlHosts.push_back(fragment); }

    // ---- Downloads (ClsHttpDownloads.cpp) ----
    bool Download(XString& url, XString& localPath, ProgressEvent* progress);
    bool DownloadAppend(XString& url, XString& localPath, ProgressEvent* progress);
    // A 206 from the file's size is appended, a 200 replaces the file.
    bool ResumeDownload(XString& url, XString& localPath, ProgressEvent* progress);
    bool DownloadBd(XString& url, ClsBinData& bd, ProgressEvent* progress);
    bool ResumeDownloadBd(XString& url, ClsBinData& bd, ProgressEvent* progress);
    bool DownloadSb(XString& url, XString& charset, ClsStringBuilder& sb, ProgressEvent* progress);
    bool DownloadHash(XString& url, XString& hashAlg, XString& encoding, ProgressEvent* progress, XString& out);
    // The file road; true only when a response with a status under 400
    // arrived. The body of an error answer lands in errorBody.
    bool downloadInner(XString& url, XString& localPath, bool append, DataBuffer& errorBody, ProgressEvent* progress,
                       LogBase& log);

    // ---- Certificates, OCSP and time stamps (ClsHttpCert.cpp) ----
    // The TLS server's certificate, whether or not it verifies; its
    // chain's other certificates are in its pool.
    ClsCert* GetServerSslCert(XString& domain, int port, ProgressEvent* progress);
    // 0 good, 1 revoked, 2 unknown, only for a reply that answers for the
    // server's certificate and is signed, fresh and echoes the nonce; -1
    // otherwise.
    int OcspCheck(XString& domain, int port, ProgressEvent* progress);
    bool CreateOcspRequest(ClsJsonObject& description, ClsBinData& out);
    // The OCSPResponseStatus (0 to 6), -1 for a reply that cannot be read.
    int ParseOcspReply(ClsBinData& reply, ClsJsonObject& json);
    bool CreateTimestampRequest(XString& hashAlg, XString& hashValue64, XString& policyOid, bool addNonce,
                                bool requestTsaCert, ClsBinData& out);
    // The PKIStatus (0 or 1 only for a token whose signature verified),
    // -2 for one that does not verify, -1 for an unreadable reply.
    int VerifyTimestampReply(ClsBinData& reply, ClsCert& tsaCert);
    // The current GMT date in RFC 822 form.
    bool GenTimeStamp(XString& out);
    // The OCSPRequest a JSON description asks for (DER).
    bool createOcspRequest(ClsJsonObject& description, DataBuffer& out, LogBase& log);
    static void logOcspStatus(int status, LogBase& log);

    // ---- S3 operations (ClsHttpS3.cpp) ----
    bool S3_ListBuckets(ProgressEvent* progress, XString& out);
    bool S3_CreateBucket(XString& bucket, ProgressEvent* progress);
    // True for status 204.
    bool S3_DeleteBucket(XString& bucket, ProgressEvent* progress);
    // The bucket may be followed by "?" and query parameters.
    bool S3_ListBucketObjects(XString& bucket, ProgressEvent* progress, XString& out);
    bool S3_DeleteObject(XString& bucket, XString& object, ProgressEvent* progress);
    // 1 for a status from 200 to 399, 0 for another status, -1 for none.
    int S3_FileExists(XString& bucket, XString& object, ProgressEvent* progress);
    bool S3_DownloadBytes(XString& bucket, XString& object, ProgressEvent* progress, DataBuffer& out);
    bool S3_DownloadBd(XString& bucket, XString& object, ClsBinData& bd, ProgressEvent* progress);
    bool S3_DownloadString(XString& bucket, XString& object, XString& charset, ProgressEvent* progress, XString& out);
    bool S3_UploadBytes(DataBuffer& bytes, XString& contentType, XString& bucket, XString& object,
                        ProgressEvent* progress);
    bool S3_UploadBd(ClsBinData& bd, XString& contentType, XString& bucket, XString& object, ProgressEvent* progress);
    bool S3_UploadString(XString& text, XString& charset, XString& contentType, XString& bucket, XString& object,
                         ProgressEvent* progress);
    // The file is digested, then streamed.
    bool S3_UploadFile(XString& localPath, XString& contentType, XString& bucket, XString& object,
                       ProgressEvent* progress);
    bool S3_DownloadFile(XString& bucket, XString& object, XString& localPath, ProgressEvent* progress);
    // The response for any status; null when none arrived.
    ClsHttpResponse* S3_DeleteMultipleObjects(XString& bucket, ClsStringArray& objects, ProgressEvent* progress);
    // An S3 error body reporting "RequestTimeTooSkewed" in its first 2000
    // bytes sets the log's clock correction: request time less server time.
    static void checkSetAwsTimeSkew(const unsigned char* body, unsigned size, LogBase& log);

    // ---- Service-account tokens (ClsHttpToken.cpp) ----
    // The host of the token endpoint an assertion names when the claims
    // give no "aud".
    static constexpr const char* kServiceTokenHost = "www.googleapis.com";
    bool G_SvcOauthAccessToken(XString& issuer, XString& scope, XString& subject, int lifetimeSeconds, ClsCert& cert,
                               ProgressEvent* progress, XString& out);
    // Claims "iss" and "scope" (required), "sub" and "aud"; the token of a
    // 2xx JSON answer.
    bool G_SvcOauthAccessToken2(ClsHashtable& claims, int lifetimeSeconds, ClsCert& cert, ProgressEvent* progress,
                                XString& out);
    bool g_SvcOauthAccessToken2(ClsHashtable& claims, int lifetimeSeconds, ClsCert& cert, XString& out,
                                ProgressEvent* progress, LogBase& log);
    // The signed assertion and the endpoint it is for.
    static bool serviceAssertion(ClsHashtable& claims, int64_t now, int lifetimeSeconds, ClsCert& cert,
                                 StringBuffer& aud, StringBuffer& assertion, LogBase& log);
    // The trimmed "access_token" of a JSON answer; false (logged) without one.
    static bool accessTokenOf(DataBuffer& body, StringBuffer& token, LogBase& log);
    // The key of the signed request signature and the identifier it names.
    bool SetAuthPrivateKey(XString& keyId, ClsPrivateKey& key);

    // ---- SharePoint Online sign-in (SharePointAuth.cpp) ----
    // On success the site's sign-in cookie is in this component's store.
    bool SharePointOnlineAuth(XString& siteUrl, XString& userName, ClsSecureString& password, ClsJsonObject& extraInfo,
                              ProgressEvent* progress);
    // The host of the sign-in realm and token services.
    void setSharePointSignInHost(const char* host) { m_signInHost.setString(host); }

    // ---- Presigned S3 URLs (ClsHttpS3Url.cpp) ----
    // Signature Version 2, valid until expiry; false without keys.
    bool S3_GenerateUrl(XString& bucket, XString& path, ClsDateTime& expiry, XString& out);
    // Signature Version 4 of a GET, or of any verb, valid for a lifetime.
    bool S3_GenerateUrlV4(bool https, XString& bucket, XString& path, int lifetimeSeconds, XString& service,
                          XString& out);
    bool S3_GenPresignedUrl(XString& verb, bool https, XString& bucket, XString& path, int lifetimeSeconds,
                            XString& service, XString& out);
    bool s3_GenerateUrlV2(XString& bucket, XString& path, int64_t expires, XString& out, LogBase& log);
    // now: the signing time in Unix seconds (GMT); no clock-skew correction.
    bool s3_GenerateUrlV4(int64_t now, XString& verb, bool https, XString& bucket, XString& path, int lifetimeSeconds,
                          XString& service, XString& out, LogBase& log);

    // The roads, for the request methods here and of other components.
    bool quickRequestDb(const char* verb, XString& url, HttpResult& result, DataBuffer& body, ProgressEvent* progress,
                        LogBase& log);
    ClsHttpResponse* quickRequestObj(const char* contextName, const char* verb, XString& url, ProgressEvent* progress,
                                     LogBase& log);
    // True when the exchange completed (any status); a truncated body or
    // a failed check fails it although a status arrived.
    bool fullRequest(const StringBuffer& host, int port, bool tls, bool ipv6Literal, _lvHttpRequest& request,
                     HttpResult& result, DataBuffer& body, ProgressEvent* progress, LogBase& log);
    ClsHttpResponse* fullRequestC(UrlObject& url, _lvHttpRequest& request, ProgressEvent* progress, LogBase& log);
    // The default header fields, a Host and an Accept-Encoding the engine
    // can undo.
    void finalizeRequestHeader(_lvHttpRequest& request, const StringBuffer& host, int port, LogBase& log);
    // "https:\\" and "http:\\" at the start become "https://" and "http://".
    static void autoFixUrl(XString& url);
    // The QuickRequestParams URL: each string, number or bool member of the
    // object appended as an encoded name=value pair.
    static void appendJsonParams(ClsJsonObject& params, StringBuffer& url);

private:
    ClsHttp();
    void getDefaultField(const char* name, XString& out);
    bool setRequestHeader(const char* method, XString& name, XString& value);
    void removeRequestHeader(const char* method, XString& name);
    bool authMethodIs(const char* method);
    void setAuthMethod(const char* method, bool on);
    void getOAuthText(StringBuffer HttpOAuth1::*field, XString& out);
    void putOAuthText(StringBuffer HttpOAuth1::*field, XString& value);
    // Logs the missing signer when there is none.
    HttpOAuth1* oauth1(LogBase& log);
    bool cookieFileName(XString& domain, StringBuffer& fileName, LogBase& log);
    // The text methods: GET with the browser retry, or the verb as it is.
    bool textRequest(const char* method, const char* verb, bool fixUrl, bool browserRetry, bool progressOnResponse,
                     XString& url, XString& out, ProgressEvent* progress);
    ClsHttpResponse* synchronousRequest(XString& domain, int port, bool tls, ClsHttpRequest& request,
                                        ProgressEvent* progress, LogBase& log);
    ClsHttpResponse* pText(const char* method, XString& verb, XString& url, XString& text, XString& charset,
                           XString& contentType, bool md5, bool gzip, ProgressEvent* progress);
    ClsHttpResponse* pBinary(const char* method, XString& verb, XString& url, DataBuffer& bytes, XString& contentType,
                             bool md5, bool gzip, ProgressEvent* progress);
    // Runs binaryRequest into a new response: null only when no status arrived.
    ClsHttpResponse* bodyResponse(const char* verb, XString& url, const char* filePath, DataBuffer& bytes,
                                  XString& contentType, bool md5, bool gzip, ProgressEvent* progress);
    bool binaryText(const char* method, const char* verb, bool fixUrl, XString& url, DataBuffer& bytes,
                    XString& contentType, bool md5, bool gzip, ProgressEvent* progress, XString& out);
    bool xmlRpc(const char* method, const char* verb, XString& url, XString& xml, ProgressEvent* progress,
                XString& out);
    ClsHttpResponse* postJson(const char* method, XString& url, XString& contentType, const StringBuffer& json,
                              ProgressEvent* progress);
    // The request object turned into the form post of url, then sent.
    ClsHttpResponse* sendUrlEncoded(UrlObject& parsed, const char* url, ClsHttpRequest& request,
                                    ProgressEvent* progress, LogBase& log);
    // Sets the progress rule of a body: percent done follows the upload
    // above 8192 bytes and always for PUT.
    void progressByBody(const char* verb, int64_t size);
    // A GET on the quick road into body; false for no answer or (logged)
    // a status above highest.
    bool downloadToMemory(XString& url, bool fixUrl, int highest, DataBuffer& body, ProgressEvent* progress);
    bool downloadFile(const char* method, XString& url, XString& localPath, bool append, ProgressEvent* progress);

    // One S3 request: the lower-cased bucket (empty for the bucket list),
    // the object without leading "/", the Version 4 query it signs and the
    // query its URL carries ("?..." or empty).
    struct S3Target {
        StringBuffer bucket, object, v4Query, urlQuery;
        StringBuffer v2Resource;  // set only where it is not bucket and object
    };
    // What a request sends: its bytes (none for a streamed file), their
    // content type, the file's digest, whether Content-MD5 goes with it and
    // whether Version 4 signs it.
    struct S3Body {
        const DataBuffer* bytes = nullptr;
        const char* contentType = nullptr;
        const char* digest = nullptr;
        bool sendsMd5 = false;
        bool md5SignedV4 = false;
    };
    void s3Target(XString& bucket, XString* object, S3Target& target, LogBase& log);
    void s3Host(const StringBuffer& bucket, StringBuffer& host);
    // Signs the request into the default header fields (inside an S3
    // scope) and gives its URL; false when Version 4 signing fails.
    bool s3Sign(const char* verb, const S3Target& target, const S3Body& body, StringBuffer& url, LogBase& log);
    // Create bucket, delete bucket and delete object: no body either way;
    // wantedStatus 0 takes any status under 400.
    bool s3BareRequest(const char* method, const char* verb, XString& bucket, XString* object, int wantedStatus,
                       ProgressEvent* progress);
    bool s3TextRequest(const char* verb, const S3Target& target, XString& out, ProgressEvent* progress, LogBase& log);
    bool s3DownloadData(const char* verb, XString& bucket, XString& object, DataBuffer& out, ProgressEvent* progress,
                        LogBase& log);
    bool s3UploadData(const char* filePath, const char* digest, DataBuffer& bytes, XString& contentType,
                      XString& bucket, XString& object, ProgressEvent* progress, LogBase& log);

    // A TLS connection's server certificate with the rest of its chain in
    // its pool; null (logged) when none arrived.
    ClsCert* serverCertificate(XString& domain, int port, ProgressMonitor* pm, LogBase& log);
    int ocspCheckServer(XString& domain, int port, ProgressEvent* progress, ProgressMonitor* pm, LogBase& log);

    // The fields set through SetRequestHeader and AddQuickHeader, in order.
    _lvParamSet m_setHeaders;
    _lvAwsS3 m_awsS3;
    StringBuffer m_awsSubResources;
    StringBuffer m_awsEndpoint;
    bool m_s3Ssl = true;
    ClsHttpResponse* m_bgResponse = nullptr;  // owned
    StringBuffer m_signInHost;
    std::vector<std::string> m_textXmlHosts;
};
