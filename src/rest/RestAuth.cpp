// Authorisation of REST requests: Basic credentials and the attached
// credential objects, read anew for every request head.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "httpengine/AwsS3.h"
#include "net/Socket2.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "keys/ClsSecureString.h"
#include "rest/ClsAuthAws.h"
#include "rest/ClsAuthAzureAD.h"
#include "rest/ClsAuthAzureSAS.h"
#include "rest/ClsAuthAzureStorage.h"
#include "rest/ClsAuthGoogle.h"
#include "rest/ClsOAuth1.h"
#include "rest/ClsOAuth2.h"
#include "rest/ClsRest.h"
#include "text/lvUrlEncode.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Takes a reference to the new object and drops the old one; false when it
// was already the attached one.
template <class T>
bool attach(T*& slot, T& provider) {
    if (slot == &provider) return false;
    provider.incRefCount();
    if (slot) slot->decRefCount();
    slot = &provider;
    return true;
}

template <class T>
void detach(T*& slot) {
    if (slot) slot->decRefCount();
    slot = nullptr;
}

bool isLocalHost(const StringBuffer& host) {
    return host.equalsIgnoreCase("localhost") || host.equalsIgnoreCase("127.0.0.1") || host.equalsIgnoreCase("::1");
}

// Query pairs for the Azure canonical resource: names decoded and
// lower-cased, values decoded, sorted by name.
void parseAzureQuery(const char* query, Pairs& out) {
    std::string q(query);
    size_t start = 0;
    while (start <= q.size()) {
        size_t end = q.find('&', start);
        if (end == std::string::npos) end = q.size();
        const std::string piece = q.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece[0] == '=') continue;
        const size_t eq = piece.find('=');
        DataBuffer name, value;
        _lvUrlEncode::urlDecode(piece.substr(0, eq).c_str(), name);
        if (eq != std::string::npos) _lvUrlEncode::urlDecode(piece.substr(eq + 1).c_str(), value);
        std::string n(reinterpret_cast<const char*>(name.getData2()), name.getSize());
        for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.emplace_back(n, std::string(reinterpret_cast<const char*>(value.getData2()), value.getSize()));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// "Bearer " and the provider's token as it stands; an empty token fails.
template <class T>
bool setBearer(MimeHeader& header, T& provider, const char* missing, LogBase& log) {
    XBurnAfterUsing token;
    provider.get_AccessToken(token);
    if (token.isEmpty()) {
        log.LogError(missing);
        return false;
    }
    StringBuffer value;
    value.setSecureBuf(true);
    value.append("Bearer ");
    value.append(token.getUtf8());
    header.replaceMimeFieldUtf8("Authorization", value.getString(), log);
    value.secureClear();
    return true;
}

void appendLine(StringBuffer& sb, const char* s) {
    sb.append(s);
    sb.appendChar('\n');
}

// A second S3-compatible storage host word: it speaks only Version 4.
constexpr const char* kForcedV4HostWord = "wasabisys.com";

// A host with this suffix is checked against the attached AWS settings.
constexpr const char* kAwsHostSuffix = "amazonaws.com";

// Host prefixes naming the service, tried in order; "streams." before
// "s3." matters as much as "appstream." before "appstream2.".
constexpr const char* kAwsServicePrefixes[] = {
    "apigateway.",
    "autoscaling.",
    "appstream.",
    "appstream2.",
    "athena.",
    "awis.",
    "batch.",
    "acm.",
    "clouddirectory.",
    "cloudformation.",
    "cloudhsmv2.",
    "cloudhsm.",
    "cloudsearch.",
    "cloudtrail.",
    "monitoring.",
    "events.",
    "logs.",
    "codebuild.",
    "codecommit.",
    "codedeploy.",
    "codepipeline.",
    "codestar.",
    "cognito-identity.",
    "cognito-sync.",
    "cognito.",
    "config.",
    "datapipeline.",
    "dms.",
    "devicefarm.",
    "directconnect.",
    "ds.",
    "dynamodb.",
    "streams.",
    "ecr.",
    "ecs.",
    "ssm.",
    "elasticbeanstalk-health.",
    "elasticbeanstalk.",
    "ec2.",
    "elasticfilesystem.",
    "elasticloadbalancing.",
    "elasticcloudbalancing.",
    "elastictranscoder.",
    "elasticcache.",
    "es.",
    "elasticmaproduce.",
    "gamelift.",
    "glacier.",
    "glue.",
    "greengrass.",
    "health.",
    "iam.",
    "importexport.",
    "inspector.",
    "iot.",
    "kms.",
    "kinesisanalytics.",
    "firehose.",
    "kinesis.",
    "lambda.",
    "lightsail.",
    "machinelearning.",
    "mturk.",
    "mgh.",
    "mobilityanalytics.",
    "opsworks-cm.",
    "opsworks.",
    "pinpoint.",
    "polly.",
    "quicksight.",
    "redshift.",
    "rekognition.",
    "rds.",
    "route53.",
    "route53domains.",
    "sts.",
    "secretsmanager.",
    "servicecatalog.",
    "sns.",
    "sqs.",
    "s3.",
    "swf.",
    "sdb.",
    "snowball.",
    "states.",
    "storagegateway.",
    "support.",
    "waf.",
    "workdocs.",
    "workspaces.",
    "xray.",
};

constexpr const char* kAwsRegions[] = {
    "us-east-1",      "us-east-2",      "us-west-1",     "us-west-2",      "ap-northeast-1",
    "ap-northeast-2", "ap-northeast-3", "ap-south-1",    "ap-southeast-1", "ap-southeast-2",
    "ca-central-1",   "eu-central-1",   "eu-west-1",     "eu-west-2",      "eu-west-3",
    "eu-north-1",     "sa-east-1",      "us-gov-west-1", "cn-north-1",     "cn-northwest-1",
};

bool serviceIsBlobQueueFile(const char* service) {
    return strcasecmp(service, "Blob") == 0 || strcasecmp(service, "Queue") == 0 || strcasecmp(service, "File") == 0;
}

}  // namespace

// ---- Properties and attaching ----

void ClsRest::get_Authorization(XString& out) {
    CritSecExitor cs(this);
    StringBuffer v;
    m_requestHeader.getMimeFieldUtf8("Authorization", v);
    out.setSecureX(true);
    out.setFromUtf8(v.getString());
}

void ClsRest::put_Authorization(XString& value) {
    CritSecExitor cs(this);
    LogNull quiet;
    setHeaderField("Authorization", value.getUtf8(), quiet);
}

bool ClsRest::SetAuthBasic(XString& username, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAuthBasic");
    m_secretKey.setSecure(true);
    m_basicLogin.setSecString(m_secretKey, username.getUtf8(), m_log);
    m_basicPassword.setSecString(m_secretKey, password.getUtf8(), m_log);
    return true;
}

bool ClsRest::SetAuthBasicSecure(ClsSecureString& username, ClsSecureString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAuthBasicSecure");
    XBurnAfterUsing login, secret;
    username.getSecStringX(login, m_log);
    password.getSecStringX(secret, m_log);
    m_secretKey.setSecure(true);
    m_basicLogin.setSecString(m_secretKey, login.getUtf8(), m_log);
    m_basicPassword.setSecString(m_secretKey, secret.getUtf8(), m_log);
    return true;
}

bool ClsRest::SetAuthAws(ClsAuthAws& provider) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAuthAws");
    if (attach(m_authAws, provider)) checkAwsHost(m_log);
    logSuccessFailure(true);
    return true;
}

void ClsRest::checkAwsHost(LogBase& log) {
    if (!m_authAws || !m_connectHost.containsSubstringNoCase(kAwsHostSuffix)) return;
    StringBuffer host(m_connectHost);
    host.toLowerCase();
    host.trim2();
    validateAwsService(host, log);
    validateAwsRegion(host, log);
}

void ClsRest::validateAwsService(const StringBuffer& host, LogBase& log) {
    LogContextExitor ctx(log, "validateAwsServiceConsistency");
    if (!m_authAws) return;
    if (host.beginsWith("email.")) {
        m_authAws->setServiceUtf8("ses");
        return;
    }
    for (const char* prefix : kAwsServicePrefixes) {
        if (!host.beginsWith(prefix)) continue;
        StringBuffer found(prefix);
        found.shorten(1);
        XString current;
        m_authAws->get_ServiceName(current);
        StringBuffer have(current.getUtf8());
        have.trim2();
        have.toLowerCase();
        if (have.equals(found)) return;
        log.LogError("The AwsAuth.ServiceName is inconsistent with the sub-domain of the host.");
        log.LogDataSb("AwsAuth.ServiceName", have);
        log.LogDataSb("domain", host);
        log.LogError("Auto-correcting AwsAuth.ServiceName to match domain.");
        m_authAws->setServiceUtf8(found.getString());
        return;
    }
}

void ClsRest::validateAwsRegion(const StringBuffer& host, LogBase& log) {
    LogContextExitor ctx(log, "validateAwsRegionConsistency");
    if (!m_authAws || host.containsSubstring("dualstack")) return;
    XString current;
    m_authAws->get_Region(current);
    StringBuffer have(current.getUtf8());
    have.trim2();
    have.toLowerCase();
    if (have.getSize() == 0) have.append("us-east-1");
    for (const char* region : kAwsRegions) {
        if (!host.containsSubstring(region)) continue;
        if (have.equals(region)) return;
        log.LogError("Inconsistency between AwsAuth.Region and region in domain.");
        log.LogDataSb("AwsAuth.Region", have);
        log.LogDataSb("domain", host);
        log.LogError("Auto-correcting AwsAuth.Region to match domain.");
        m_authAws->setRegionUtf8(region);
        return;
    }
}

bool ClsRest::SetAuthAzureStorage(ClsAuthAzureStorage& provider) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAuthAzureStorage");
    attach(m_authAzureStorage, provider);
    logSuccessFailure(true);
    return true;
}

bool ClsRest::SetAuthAzureAD(ClsAuthAzureAD& provider) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAuthAzureAD");
    attach(m_authAzureAD, provider);
    logSuccessFailure(true);
    return true;
}

bool ClsRest::SetAuthOAuth2(ClsOAuth2& provider) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAuthOAuth2");
    attach(m_authOAuth2, provider);
    logSuccessFailure(true);
    return true;
}

bool ClsRest::SetAuthGoogle(ClsAuthGoogle& provider) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAuthGoogle");
    attach(m_authGoogle, provider);
    logSuccessFailure(true);
    return true;
}

bool ClsRest::credentialsMayTravel() const {
    const bool tunnel = m_connection && m_connection->isSsh();
    return m_debugMode || isLocalHost(m_connectHost) ||
           m_log.m_uncommonOptions.containsSubstringNoCase("AllowInsecureBasicAuth") || m_connectTls || tunnel;
}

bool ClsRest::SetAuthAzureSas(ClsAuthAzureSAS& provider) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAuthAzureSas");
    attach(m_authAzureSas, provider);
    logSuccessFailure(true);
    return true;
}

bool ClsRest::SetAuthOAuth1(ClsOAuth1& provider, bool useQueryParams) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAuthOAuth1");
    m_oauth1UseQueryParams = useQueryParams;
    // The OAuth header is long; some servers refuse it folded.
    if (attach(m_authOAuth1, provider)) m_allowHeaderFolding = false;
    logSuccessFailure(true);
    return true;
}

bool ClsRest::ClearAuth() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearAuth");
    clearAuth();
    logSuccessFailure(true);
    return true;
}

void ClsRest::clearAuth() {
    detach(m_authAws);
    detach(m_authAzureStorage);
    detach(m_authAzureSas);
    detach(m_authOAuth1);
    detach(m_authAzureAD);
    detach(m_authGoogle);
    detach(m_authOAuth2);
    m_requestHeader.removeMimeField("Authorization", true);
    m_basicLogin.secureClear();
    m_basicPassword.secureClear();
}

bool ClsRest::AddMwsSignature(XString& httpVerb, XString& uriPath, XString& domain, XString& mwsSecretKey) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddMwsSignature");
    m_queryParams.removeParam("Signature", true);
    m_queryParams.removeParam("Timestamp", true);
    LumvekSysTime now;
    now.getCurrentGmt();
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned(now.m_year), unsigned(now.m_month),
                  unsigned(now.m_day), unsigned(now.m_hour), unsigned(now.m_minute), unsigned(now.m_second));
    m_log.LogData("timestamp", stamp);
    m_queryParams.addParam("Timestamp", stamp, false);
    m_queryParams.sortParams(true);

    StringBuffer toSign;
    appendLine(toSign, httpVerb.getUtf8());
    appendLine(toSign, domain.getUtf8());
    appendLine(toSign, uriPath.getUtf8());
    StringBuffer name, value;
    for (int i = 0; i < m_queryParams.getNumParams(); ++i) {
        name.clear();
        value.clear();
        m_queryParams.getParamByIndex(i, name, value);
        if (i) toSign.appendChar('&');
        _lvUrlEncode::urlEncodeOAuth1(reinterpret_cast<const unsigned char*>(name.getString()), name.getSize(), toSign);
        toSign.appendChar('=');
        _lvUrlEncode::urlEncodeOAuth1(reinterpret_cast<const unsigned char*>(value.getString()), value.getSize(),
                                      toSign);
    }
    m_log.LogBracketed("stringToSign", toSign.getString());
    unsigned char mac[32];
    StringBuffer& secret = mwsSecretKey.getUtf8Sb();
    const bool macOk = Hmac::sha256_hmac(
        reinterpret_cast<const unsigned char*>(secret.getString()), static_cast<int>(secret.getSize()),
        reinterpret_cast<const unsigned char*>(toSign.getString()), static_cast<int>(toSign.getSize()), mac, m_log);
    if (!macOk) {
        logSuccessFailure(false);
        return false;
    }
    StringBuffer signature;
    signature.appendBase64(mac, 32);
    m_log.LogData("signature", "***");  // it authorises the request
    const bool ok = m_queryParams.addParam("Signature", signature.getString(), false);
    logSuccessFailure(ok);
    return ok;
}

// ---- The authorisation steps of a request head ----

void ClsRest::awsBodyDigest(const unsigned char* body, unsigned n, StringBuffer& out) {
    out.clear();
    if (!m_authAws) return;
    XString precomputed;
    const bool v2 = m_authAws->get_SignatureVersion() == 2;
    if (v2)
        m_authAws->get_PrecomputedMd5(precomputed);
    else
        m_authAws->get_PrecomputedSha256(precomputed);
    if (!precomputed.isEmpty()) {
        // Signed as the field will carry it: the field writer trims.
        out.append(precomputed.getUtf8());
        out.trim2();
        return;
    }
    if (!body) return;  // a stream without a precomputed digest
    unsigned char digest[32];
    if (!_lvHash::doHash(body, n, v2 ? _lvHash::kMd5 : _lvHash::kSha256, digest)) return;
    if (v2) {
        out.appendBase64(digest, 16);
        return;
    }
    out.appendHexDataNoWS(digest, 32, false);
    out.toLowerCase();
}

bool ClsRest::applyAuthorization(const char* verb, const char* path, const StringBuffer& pathCopy,
                                 const char* bodyDigest, int64_t contentLength, LogBase& log) {
    if (m_authOAuth1 && !m_oauth1UseQueryParams) {
        m_requestHeader.removeMimeField("Authorization", true);
        if (!addOAuth1HeaderOrParams(verb, path, log)) {
            log.LogError("Unable to add OAuth1 header..");
            return false;
        }
    }
    const bool bearer = m_authAzureAD || m_authGoogle || m_authOAuth2;
    if (!m_authOAuth1 && !m_authAws && !m_authAzureStorage && !bearer && !m_basicLogin.isEmpty()) {
        if (!credentialsMayTravel()) {
            log.LogError("Lumvek disallows using Basic authentication over a non-secure connection.");
        } else {
            StringBuffer plain;
            plain.setSecureBuf(true);
            StringBuffer part;
            m_basicLogin.getSecString(m_secretKey, part, log);
            plain.append(part);
            plain.appendChar(':');
            part.secureClear();
            m_basicPassword.getSecString(m_secretKey, part, log);
            plain.append(part);
            part.secureClear();
            StringBuffer value;
            value.setSecureBuf(true);
            value.append("Basic ");
            value.appendBase64(reinterpret_cast<const unsigned char*>(plain.getString()), plain.getSize());
            plain.secureClear();
            m_requestHeader.replaceMimeFieldUtf8("Authorization", value.getString(), log);
            value.secureClear();
        }
    }
    if (m_authAzureSas && !addAzureSasAuthorization(log)) return false;
    if (m_authAws) {
        m_requestHeader.removeMimeField("Date", true);
        m_requestHeader.removeMimeField("Authorization", true);
        StringBuffer host;
        m_requestHeader.getMimeFieldUtf8("Host", host);
        if (ClsAuthAws::isAlibaba(host) || host.containsSubstringNoCase(kForcedV4HostWord))
            m_authAws->put_SignatureVersion(4);
        if (m_authAws->get_SignatureVersion() == 2) {
            if (bodyDigest && *bodyDigest) {
                m_requestHeader.removeMimeField("Content-MD5", true);
                m_requestHeader.addMimeField("Content-MD5", bodyDigest, false, log);
            }
        } else if (!m_log.m_uncommonOptions.containsSubstringNoCase("AllowAwsV4ContentMD5")) {
            m_requestHeader.removeMimeField("Content-MD5", true);
        }
        const char* s = pathCopy.getString();
        const char* q = std::strchr(s, '?');
        StringBuffer pathOnly;
        pathOnly.appendN(s, q ? static_cast<unsigned>(q - s) : pathCopy.getSize());
        XString resource;
        m_authAws->get_CanonicalizedResourceV2(resource);
        if (!addAuthAws(verb, pathOnly.getString(), q ? q + 1 : "", resource.getUtf8(), bodyDigest, log)) {
            log.LogError("Unable to add AWS authorization header.");
            logSuccessFailure2(false, log);
            return false;
        }
    }
    if (m_authGoogle && !setBearer(m_requestHeader, *m_authGoogle, "No Google API access token.", log)) return false;
    if (m_authOAuth2 && !addOAuth2Bearer(log)) return false;
    if (m_authAzureAD && !setBearer(m_requestHeader, *m_authAzureAD, "No Azure AD access token.", log)) return false;
    if (m_authAzureStorage) {
        m_requestHeader.removeMimeField("Date", true);
        m_requestHeader.removeMimeField("Authorization", true);
        StringBuffer digest;
        if (bodyDigest && *bodyDigest)
            digest.append(bodyDigest);
        else
            m_requestHeader.getMimeFieldUtf8("Content-MD5", digest);
        if (!addAuthAzureStorage(verb, pathCopy.getString(), contentLength, digest.getString(), log)) {
            log.LogError("Unable to add Azure authorization.");
            logSuccessFailure2(false, log);
            return false;
        }
    }
    return true;
}

bool ClsRest::addOAuth2Bearer(LogBase& log) {
    XString type;
    m_authOAuth2->get_TokenType(type);
    if (!type.isEmpty() && !type.equalsIgnoreCaseUtf8("Bearer")) {
        XBurnAfterUsing token;
        m_authOAuth2->get_AccessToken(token);
        if (token.isEmpty()) {
            log.LogError("No OAuth2 access token.");
            return false;
        }
        log.LogError("Unrecognized token type");
        log.LogDataX("token_type", type);
        return false;
    }
    return setBearer(m_requestHeader, *m_authOAuth2, "No OAuth2 access token.", log);
}

bool ClsRest::addAzureSasAuthorization(LogBase& log) {
    LogContextExitor ctx(log, "addAzureSasAuthorization");
    if (!m_authAzureSas) {
        log.LogError("No AuthAzureSAS object was set.");
        return false;
    }
    log.LogInfo("Using Azure SAS Authorization...");
    XString token;
    token.setSecureX(true);
    if (!m_authAzureSas->generateSasToken(token, log)) {
        log.LogError("Failed to generate SAS token.");
        return false;
    }
    StringBuffer value;
    value.setSecureBuf(true);
    value.append("SharedAccessSignature ");
    value.append(token.getUtf8());
    m_requestHeader.replaceMimeFieldUtf8("Authorization", value.getString(), log);
    value.secureClear();
    return true;
}

bool ClsRest::addAuthAws(const char* verb, const char* path, const char* query, const char* resource,
                         const char* bodyDigest, LogBase& log) {
    LogContextExitor ctx(log, "addAuthAws");
    if (!m_authAws) return true;
    StringBuffer date;
    _lvDateParser::generateCurrentGmtDateRFC822(date, log);
    _lvAwsS3 signer;
    m_authAws->to_lvAwsS3(signer);
    log.LogDataLong("AwsSignatureVersion", signer.m_signatureVersion);
    StringBuffer value;
    bool ok;
    if (signer.m_signatureVersion == 2) {
        StringBuffer digest(bodyDigest ? bodyDigest : "");
        digest.trim2();
        StringBuffer contentType, md5Out;
        m_requestHeader.getMimeFieldUtf8("Content-Type", contentType);
        ok = signer.awsAuthHeaderV2(verb, m_requestHeader, resource, nullptr, 0, digest.getString(),
                                    contentType.getString(), date.getString(), md5Out, value, log);
    } else {
        StringBuffer canonicalQuery;
        _lvAwsS3::buildAwsCanonicalQueryParams(query, canonicalQuery, log);
        StringBuffer payloadHash(bodyDigest ? bodyDigest : "");
        ok = signer.awsAuthHeaderV4(verb, path, canonicalQuery.getString(), m_requestHeader, nullptr, 0, payloadHash,
                                    value, log);
    }
    if (!ok) {
        log.LogError("Failed to add AWS authentication.");
        return false;
    }
    m_requestHeader.replaceMimeFieldUtf8("Date", date.getString(), log);
    m_requestHeader.replaceMimeFieldUtf8("Authorization", value.getString(), log);
    return true;
}

bool ClsRest::addAuthAzureStorage(const char* verb, const char* pathWithQuery, int64_t contentLength,
                                  const char* bodyDigest, LogBase& log) {
    LogContextExitor ctx(log, "addAuthAzureStorage");
    if (!m_authAzureStorage) return true;
    StringBuffer date;
    _lvDateParser::generateCurrentGmtDateRFC822(date, log);
    date.replaceAllOccurances("+0000", "GMT");
    m_requestHeader.replaceMimeFieldUtf8("x-ms-date", date.getString(), log);
    m_requestHeader.removeMimeField("Date", true);
    XString scheme, service, account, version, key;
    m_authAzureStorage->get_Scheme(scheme);
    m_authAzureStorage->get_Service(service);
    m_authAzureStorage->get_Account(account);
    m_authAzureStorage->get_XMsVersion(version);
    if (!version.isEmpty()) m_requestHeader.replaceMimeFieldUtf8("x-ms-version", version.getUtf8(), log);
    const bool lite = scheme.equalsIgnoreCaseUtf8("SharedKeyLite");

    // Canonicalized resource.
    const char* q = std::strchr(pathWithQuery, '?');
    StringBuffer resource;
    resource.appendChar('/');
    resource.append(account.getUtf8());
    resource.appendN(pathWithQuery,
                     q ? static_cast<unsigned>(q - pathWithQuery) : static_cast<unsigned>(std::strlen(pathWithQuery)));
    Pairs query;
    if (q) parseAzureQuery(q + 1, query);
    if (lite) {
        for (const auto& p : query) {
            if (p.first != "comp" || p.second.empty()) continue;
            resource.append("?comp=");
            resource.append(p.second.c_str());
            break;
        }
    } else {
        resource.appendChar('\n');
        for (const auto& p : query) {
            if (p.first.empty()) continue;
            resource.append(p.first.c_str());
            resource.appendChar(':');
            resource.append(p.second.c_str());
            resource.appendChar('\n');
        }
        if (resource.lastChar() == '\n') resource.shorten(1);
    }
    if (log.m_verboseLogging) log.LogDataSb("canonicalizedResourceString", resource);

    // Canonicalized headers.
    std::vector<std::string> names;
    StringBuffer name;
    for (int i = 0; i < m_requestHeader.getNumFields(); ++i) {
        name.clear();
        m_requestHeader.getFieldNameUtf8(i, name);
        if (!name.beginsWithIgnoreCase("x-ms-")) continue;
        name.toLowerCase();
        names.emplace_back(name.getString());
    }
    std::sort(names.begin(), names.end());
    StringBuffer headers;
    for (const auto& n : names) {
        StringBuffer v;
        m_requestHeader.getMimeFieldUtf8(n.c_str(), v);
        v.trim2();
        headers.append(n.c_str());
        headers.appendChar(':');
        headers.append(v);
        headers.appendChar('\n');
    }
    if (log.m_verboseLogging) log.LogDataSb("canonicalizedHeaders", headers);

    auto field = [&](const char* n) {
        StringBuffer v;
        m_requestHeader.getMimeFieldUtf8(n, v);
        return v;
    };
    StringBuffer verbUpper(verb);
    verbUpper.toUpperCase();
    verbUpper.trim2();
    StringBuffer toSign;
    const bool bqf = serviceIsBlobQueueFile(service.getUtf8());
    if (scheme.equalsIgnoreCaseUtf8("SharedKey") && bqf) {
        appendLine(toSign, verbUpper.getString());
        appendLine(toSign, field("Content-Encoding").getString());
        appendLine(toSign, field("Content-Language").getString());
        StringBuffer length;
        if (contentLength > 0) length.appendInt64(contentLength);
        appendLine(toSign, length.getString());
        appendLine(toSign, bodyDigest);
        for (const char* n :
             {"Content-Type", "Date", "If-Modified-Since", "If-Match", "If-None-Match", "If-Unmodified-Since", "Range"})
            appendLine(toSign, field(n).getString());
        toSign.append(headers);
    } else if (scheme.equalsIgnoreCaseUtf8("SharedKey")) {
        appendLine(toSign, verbUpper.getString());
        appendLine(toSign, bodyDigest);
        appendLine(toSign, field("Content-Type").getString());
        StringBuffer d = field("Date");
        d.trim2();
        appendLine(toSign, d.getSize() ? d.getString() : field("x-ms-date").getString());
    } else if (bqf) {
        appendLine(toSign, verbUpper.getString());
        appendLine(toSign, bodyDigest);
        appendLine(toSign, field("Content-Type").getString());
        appendLine(toSign, field("Date").getString());
        toSign.append(headers);
    } else {
        // The Date field was just removed; the service reads x-ms-date here.
        appendLine(toSign, field("x-ms-date").getString());
    }
    toSign.append(resource);
    if (log.m_verboseLogging) log.LogDataSb("stringToSign", toSign);

    key.setSecureX(true);
    m_authAzureStorage->get_AccessKey(key);
    DataBuffer keyBytes;
    keyBytes.setSecure(true);
    keyBytes.appendEncoded(key.getUtf8(), "base64");
    key.secureClear();
    if (keyBytes.getSize() == 0) {
        log.LogError("No Azure storage access key.");
        return false;
    }
    unsigned char mac[32];
    const bool ok = Hmac::sha256_hmac(keyBytes.getData2(), static_cast<int>(keyBytes.getSize()),
                                      reinterpret_cast<const unsigned char*>(toSign.getString()),
                                      static_cast<int>(toSign.getSize()), mac, log);
    keyBytes.secureClear();
    if (!ok) {
        log.LogError("HMAC-SHA256 failed.");
        return false;
    }
    StringBuffer value;
    value.append(scheme.getUtf8());
    value.appendChar(' ');
    value.append(account.getUtf8());
    value.appendChar(':');
    value.appendBase64(mac, 32);
    m_requestHeader.replaceMimeFieldUtf8("Authorization", value.getString(), log);
    return true;
}

bool ClsRest::addOAuth1HeaderOrParams(const char* verb, const char* path, LogBase& log) {
    if (!m_authOAuth1) return false;
    OAuth1Params& p = m_authOAuth1->m_params;
    CritSecExitor lock(m_authOAuth1);
    if (!m_authOAuth1->regenNonce(log)) return false;
    p.m_verb.setString(verb);
    p.genTimestamp();
    {
        LogContextExitor ctx(log, "addQueryParamsToOAuth1");
        m_authOAuth1->clearAllParams();
        StringBuffer name, value;
        for (int i = 0; i < m_queryParams.getNumParams(); ++i) {
            name.clear();
            value.clear();
            if (!m_queryParams.getParamByIndex(i, name, value) || name.getSize() == 0) continue;
            if (name.equals("realm") || name.beginsWith("oauth_")) continue;
            m_authOAuth1->addParam(name.getString(), value.getString());
        }
    }
    p.m_url.setString(m_connectTls ? "https://" : "http://");
    p.m_url.append(m_connectHost);
    // The base string URI carries a port other than the scheme's default
    // (RFC 5849 section 3.4.1.2).
    if (m_connectPort != (m_connectTls ? 443u : 80u)) {
        p.m_url.appendChar(':');
        p.m_url.append(m_connectPort);
    }
    p.m_url.append(path);
    if (log.m_verboseLogging) log.LogDataSb("oauth1_url", p.m_url);
    if (!m_authOAuth1->generateOauth1Signature(log)) return false;
    for (const char* n :
         {"realm", "oauth_callback", "oauth_consumer_key", "oauth_nonce", "oauth_signature", "oauth_signature_method",
          "oauth_timestamp", "oauth_token", "oauth_verifier", "oauth_version"})
        m_queryParams.removeParam(n, true);
    if (m_oauth1UseQueryParams) {
        auto put = [&](const char* n, const StringBuffer& v, bool always) {
            if (always || v.getSize()) m_queryParams.addParam(n, v.getString(), false);
        };
        put("realm", p.m_realm, false);
        if (p.m_verifier.getSize() == 0) put("oauth_callback", p.m_callback, false);
        put("oauth_consumer_key", p.m_consumerKey, false);
        put("oauth_nonce", p.m_nonce, true);
        put("oauth_signature", p.m_signature, true);
        put("oauth_signature_method", p.m_signatureMethod, true);
        put("oauth_timestamp", p.m_timestamp, true);
        put("oauth_token", p.m_token, false);
        put("oauth_verifier", p.m_verifier, false);
        put("oauth_version", p.m_oauthVersion, false);
        return true;
    }
    StringBuffer header("OAuth ");
    header.append(p.m_headerText);
    m_requestHeader.replaceMimeFieldUtf8("Authorization", header.getString(), log);
    return true;
}
