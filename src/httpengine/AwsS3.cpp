/*
 * Builds the Authorization value of an AWS request from the access key, the secret key and, for
 * Version 4, the region and service. The Version 2 path collects the x-amz- fields, puts them into
 * a string to sign with the verb, date and resource, and signs that with HMAC-SHA1. The Version 4
 * path first writes its date and payload hash into the caller's header, then reduces path, query
 * and header to one canonical text, hashes it and signs the hash with a derived key. That order
 * matters: fields set after the header is collected are not covered by the signature, and signed
 * fields must be sent as they were signed.
 */
#include "httpengine/AwsS3.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "crypto/HashWords.h"
#include "crypto/Hmac.h"
#include "crypto/Md5.h"
#include "crypto/Sha2.h"
#include "mime/MimeHeader.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"
#include "text/lvUrlEncode.h"

namespace {

// The SHA-256 of zero bytes, which stands in for hashing when a Version 4 request has no body.
constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Explicit ASCII ranges keep the answer independent of the locale. The unsigned type puts UTF-8
// bytes from 0x80 up outside every range, so they get escaped.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Appends two digits per byte, high half first, so 0x0a gives "0a". The lower case is part of what
// is signed: a hash in upper case would give another signature.
void appendLowerHex(const unsigned char* p, unsigned n, StringBuffer& out) {
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned i = 0; i < n; ++i) {
        out.appendChar(kDigits[p[i] >> 4]);
        out.appendChar(kDigits[p[i] & 15]);
    }
}

// A field value as AWS canonicalises it: trimmed, inner runs of blanks one
// space.
void trimAll(const StringBuffer& value, StringBuffer& out) {
    // Works on a copy, so the header keeps the value as the application set it.
    StringBuffer v(value.getString());
    v.trimInsideSpaces();
    v.trim2();
    out.append(v);
}

// The fields of a header whose names pass keep, as lower-case name and the
// values of that name in order, sorted by name.
template <typename Keep>
std::vector<std::pair<std::string, std::vector<const MimeField*>>> groupFields(MimeHeader& header, Keep keep) {
    // The groups borrow the field pointers from the header, so no field may be removed while they
    // are in use.
    std::vector<std::pair<std::string, std::vector<const MimeField*>>> groups;
    for (int i = 0; i < header.getNumFields(); ++i) {
        MimeField* f = header.getMimeField(i);
        if (!f) continue;
        // Comparing lower-cased copies puts "X-Amz-Meta-A" and "x-amz-meta-a" into one group.
        StringBuffer lower(f->m_mfName.getString());
        lower.trim2();
        lower.toLowerCase();
        if (!keep(lower, *f)) continue;
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const std::pair<std::string, std::vector<const MimeField*>>& g) {
                                   return g.first == lower.getString();
                               });
        if (it == groups.end())
            groups.push_back({lower.getString(), {f}});
        else
            it->second.push_back(f);
    }
    // Only names are compared, and each occurs once by now, so the values of one name keep their
    // header order.
    std::sort(groups.begin(), groups.end(),
              [](const std::pair<std::string, std::vector<const MimeField*>>& a,
                 const std::pair<std::string, std::vector<const MimeField*>>& b) { return a.first < b.first; });
    return groups;
}

}  // namespace

// The secret's buffer is marked secure before any key is stored in it. The service name also
// decides how awsAuthHeaderV4At encodes the path.
_lvAwsS3::_lvAwsS3() : m_region("us-east-1"), m_service("s3") { m_secretKey.setSecureBuf(true); }

_lvAwsS3::~_lvAwsS3() { m_secretKey.secureClear(); }

// Meant for one side of a query pair, not a whole path, because "/" is escaped too: "a b/c"
// becomes "a%20b%2Fc". Keeping existing escapes means a second pass changes nothing: "%2f" becomes
// "%2F", not "%252F". Null text appends nothing.
bool _lvAwsS3::uriEncode(const char* text, StringBuffer& out, LogBase&) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const unsigned char* p = (const unsigned char*)text; p && *p; ++p) {
        if (isUnreserved(*p)) {
            out.appendChar((char)*p);
        } else if (*p == '%') {
            // An escape already made stays, in upper case.
            out.appendChar('%');
            // Copies up to two characters after the "%" and leaves p on the last one copied, since
            // the outer loop steps past it. Testing p[1] stops at the terminator, so a text ending
            // in "%4" is not read beyond its end.
            for (int i = 0; i < 2 && p[1]; ++i, ++p) {
                const char c = (char)p[1];
                out.appendChar(c >= 'a' && c <= 'f' ? (char)(c - 32) : c);
            }
        } else {
            out.appendChar('%');
            out.appendChar(kHex[*p >> 4]);
            out.appendChar(kHex[*p & 15]);
        }
    }
    return true;
}

// Replaces out with the sorted pairs: "b=2&a=1&c" gives "a=1&b=2&c=". Names are never decoded;
// decodeValues affects the values alone.
bool _lvAwsS3::canonicalQuery(const char* query, bool decodeValues, StringBuffer& out, LogBase& log) {
    out.clear();
    StringBuffer q(query);
    ExtPtrArraySb pieces;
    pieces.setOwnsObjects(true);
    q.split(pieces, '&', true, true);
    // Sorted by encoded name, then encoded value (the AWS canonical order).
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<bool> hasValue;
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* piece = pieces.sbAt(i);
        // Without this skip the empty piece in "a=1&&b=2" would be signed as a lone "=".
        if (!piece || piece->getSize() == 0) continue;
        StringBuffer name, value, encName, encValue;
        const bool withValue = piece->separate('=', name, value);
        if (!withValue) name.setString(*piece);
        uriEncode(name.getString(), encName, log);
        // Decoding first brings differently escaped values to one form: "%41" ends as "A" here,
        // but stays "%41" when decodeValues is false.
        if (withValue && decodeValues) {
            DataBuffer decoded;
            _lvUrlEncode::urlDecode(value.getString(), decoded);
            value.clear();
            value.append(decoded);
        }
        uriEncode(value.getString(), encValue, log);
        if (log.m_verboseLogging && decodeValues) {
            log.LogDataSb("name", name);
            log.LogData("value", withValue ? value.getString() : "<empty>");
        }
        // A bare name signs as name= (an empty value).
        pairs.push_back({encName.getString(), "=" + std::string(encValue.getString())});
    }
    // Name and value are compared separately, not as joined text. So "a" sorts before "a-b", while
    // the joined "a=" would sort after "a-b=", as "-" is less than "=". The "=" that starts every
    // second part does not affect the order.
    std::sort(pairs.begin(), pairs.end());
    for (size_t i = 0; i < pairs.size(); ++i) {
        if (i) out.appendChar('&');
        out.append(pairs[i].first.c_str());
        out.append(pairs[i].second.c_str());
    }
    return true;
}

// Goes through a local buffer because canonicalQuery clears its target, while this method adds to
// what out already holds.
bool _lvAwsS3::uriEncodeQueryStr(const char* query, StringBuffer& out, LogBase& log) {
    StringBuffer canonical;
    canonicalQuery(query, false, canonical, log);
    return out.append(canonical);
}

bool _lvAwsS3::buildAwsCanonicalQueryParams(const char* query, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "buildAwsCanonicalQueryParams");
    log.LogData("queryParams", query);
    // Unlike uriEncodeQueryStr, this discards the earlier content of out.
    canonicalQuery(query, true, out, log);
    log.LogDataSb("canonicalizedQueryParams", out);
    return true;
}

// Appends 64 digits without clearing out; awsAuthHeaderV4At relies on this to add the hash as the
// last line of its string to sign. Null hashes like an empty text.
bool _lvAwsS3::hexSha256(const char* text, StringBuffer& out, LogBase&) {
    unsigned char digest[32];
    _lvSha2::calcSha256_bytes((const unsigned char*)(text ? text : ""), text ? (unsigned)strlen(text) : 0, digest);
    appendLowerHex(digest, sizeof digest, out);
    return true;
}

// The key is binary and comes with its length, since a derived key may contain zero bytes. The
// data is measured with strlen, so it must be non-null text. out32 needs room for 32 bytes.
bool _lvAwsS3::awsHmac256_2(const unsigned char* key, unsigned keyLen, const char* data, unsigned char* out32,
                            LogBase& log) {
    return Hmac::sha256_hmac(key, (int)keyLen, (const unsigned char*)data, (int)strlen(data), out32, log);
}

void _lvAwsS3::constuctAmzHeaders(MimeHeader& header, StringBuffer& out, LogBase& log) {
    out.clear();
    auto groups = groupFields(header, [](const StringBuffer& lower, const MimeField&) {
        return lower.beginsWith("x-amz-") && !lower.equals("x-amz-date");
    });
    for (const auto& g : groups) {
        out.append(g.first.c_str());
        out.appendChar(':');
        for (size_t i = 0; i < g.second.size(); ++i) {
            if (i) out.appendChar(',');
            // Only the ends are trimmed here; inner runs of blanks stay, unlike in Version 4,
            // which uses trimAll.
            StringBuffer v(g.second[i]->m_value.getString());
            v.trim2();
            out.append(v);
        }
        out.appendChar('\n');
    }
    if (log.m_verboseLogging && out.getSize()) log.LogDataSb("sbAmzHeaders", out);
}

// The verb, MD5, content type and date each take one line, followed by the x-amz- lines and the
// resource. A missing MD5 still leaves its empty line, because the parts are known by position
// alone.
void _lvAwsS3::buildV2StringToSign(const char* verb, MimeHeader& header, const unsigned char* body, unsigned bodyLen,
                                   const char* contentMd5, const char* contentType, const char* date,
                                   const StringBuffer& amzHeaders, const char* resource, StringBuffer& outContentMd5,
                                   StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "s3_buildStringToSign");
    out.clear();
    // An x-amz-date field is the date that is signed.
    StringBuffer amzDate;
    if (header.getMimeFieldUtf8("x-amz-date", amzDate)) amzDate.trim2();
    out.append(verb);
    out.appendChar('\n');
    // A body takes precedence over contentMd5. The digest is also handed back in outContentMd5,
    // since the Content-MD5 field sent must equal the one signed.
    if (body && bodyLen) {
        unsigned char digest[16];
        _lvMd5 md5;
        md5.digestBytes(body, bodyLen, digest);
        outContentMd5.clear();
        outContentMd5.appendBase64(digest, sizeof digest);
        out.append(outContentMd5);
    } else if (contentMd5) {
        outContentMd5.setString(contentMd5);
        out.append(contentMd5);
    }
    out.appendChar('\n');
    out.append(contentType);
    out.appendChar('\n');
    out.append(amzDate.getSize() ? amzDate.getString() : date);
    out.appendChar('\n');
    const char* amz = amzHeaders.getString();
    while (*amz == ' ') ++amz;
    out.append(amz);
    // With no resource the string ends after the x-amz- lines.
    if (!resource) return;
    StringBuffer path(resource), query;
    // Path and query are normalised by different rules, so they are split first. The "?" stays
    // with the query: "/b/k?acl" gives "/b/k" and "?acl".
    if (const char* q = strchr(resource, '?')) {
        path.chopAt((unsigned)(q - resource));
        query.append(q);
        query.awsNormalizeQueryParams();
    }
    path.awsNormalizeUriUtf8();
    out.append(path);
    out.append(query);
}

void _lvAwsS3::computeSignature(const StringBuffer& stringToSign, StringBuffer& out, LogBase& log) {
    // HMAC-SHA1 yields 20 bytes, which become 28 base64 characters.
    unsigned char mac[20];
    Hmac::sha1_hmac((const unsigned char*)m_secretKey.getString(), (int)m_secretKey.getSize(),
                    (const unsigned char*)stringToSign.getString(), (int)stringToSign.getSize(), mac, log);
    out.clear();
    out.appendBase64(mac, sizeof mac);
}

// The result has the form "AWS accessKey:signature". Unlike Version 4, this sets no header fields;
// the caller has to send the date and the MD5 returned in outContentMd5 itself. That MD5 is empty
// when there is neither a body nor a contentMd5.
bool _lvAwsS3::awsAuthHeaderV2(const char* verb, MimeHeader& header, const char* resource, const unsigned char* body,
                               unsigned bodyLen, const char* contentMd5, const char* contentType, const char* date,
                               StringBuffer& outContentMd5, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "awsAuthHeaderV2");
    if (log.m_verboseLogging) {
        if (resource)
            log.LogData("resource", resource);
        else
            log.LogInfo("resource is NULL.");
    }
    outContentMd5.clear();
    out.clear();
    StringBuffer amz, stringToSign, signature;
    constuctAmzHeaders(header, amz, log);
    buildV2StringToSign(verb, header, body, bodyLen, contentMd5, contentType, date, amz, resource, outContentMd5,
                        stringToSign, log);
    if (log.m_verboseLogging) log.LogBracketed("stringToSign", stringToSign.getString());
    computeSignature(stringToSign, signature, log);
    out.append2("AWS ", m_accessKey.getString());
    out.append2(":", signature.getString());
    return true;
}

// Signs the x-amz- fields, Host, Content-Type and Content-MD5; other fields may change afterwards
// without breaking the signature. Both outputs come from the same sorted groups, so their order
// agrees: lines "host:h" and "x-amz-date:d" go with the list "host;x-amz-date".
bool _lvAwsS3::constuctAmzHeadersV4(MimeHeader& header, StringBuffer& lines, StringBuffer& signedHeaders,
                                    LogBase& log) {
    LogContextExitor ctx(log, "constructAmzHeadersV4");
    lines.clear();
    signedHeaders.clear();
    auto groups = groupFields(header, [](const StringBuffer& lower, const MimeField&) {
        return lower.beginsWith("x-amz-") || lower.equals("host") || lower.equals("content-type") ||
               lower.equals("content-md5");
    });
    bool hasHost = false;
    for (const auto& g : groups) {
        hasHost = hasHost || g.first == "host";
        // Folding a signed field when the header is written out would send a value other than the
        // one signed.
        for (const MimeField* f : g.second) const_cast<MimeField*>(f)->m_allowFolding = false;
    }
    if (!hasHost) {
        log.LogError("The AWS Signature Version 4 algorithm requires the HOST header to be present.");
        return false;
    }
    for (const auto& g : groups) {
        lines.append(g.first.c_str());
        lines.appendChar(':');
        // Values of one name join with "," (the canonical-headers rule).
        for (size_t i = 0; i < g.second.size(); ++i) {
            if (i) lines.appendChar(',');
            trimAll(g.second[i]->m_value, lines);
        }
        lines.appendChar('\n');
        if (signedHeaders.getSize()) signedHeaders.appendChar(';');
        signedHeaders.append(g.first.c_str());
    }
    if (log.m_verboseLogging) {
        log.LogDataSb("sbAmzHeaders", lines);
        log.LogDataSb("sbSignedHeaders", signedHeaders);
    }
    return true;
}

bool _lvAwsS3::awsAuthHeaderV4(const char* verb, const char* canonicalUri, const char* query, MimeHeader& header,
                               const unsigned char* body, unsigned bodyLen, StringBuffer& payloadHash,
                               StringBuffer& out, LogBase& log) {
    // The skew is how far the local clock runs ahead: with 120 seconds, a local 12:02:00 is signed
    // as 12:00:00.
    return awsAuthHeaderV4At(Psdk::getCurrentUnixTime() - log.m_clockSkewSeconds, verb, canonicalUri, query, header,
                             body, bodyLen, payloadHash, out, log);
}

// payloadHash is both input and output. If it is not empty it is used as given and the body is not
// hashed, so a caller reusing the buffer must clear it between requests; if empty, it receives the
// hash.
bool _lvAwsS3::awsAuthHeaderV4At(int64_t unixTime, const char* verb, const char* canonicalUri, const char* query,
                                 MimeHeader& header, const unsigned char* body, unsigned bodyLen,
                                 StringBuffer& payloadHash, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "awsAuthHeaderV4");
    out.clear();
    if (log.m_verboseLogging) {
        log.LogData("canonicalUri", canonicalUri);
        log.LogData("canonicalQueryString", query);
    }
    LumvekSysTime t;
    t.fromUnixTime64(false, unixTime);
    // This one timestamp feeds the x-amz-date field, the string to sign and the date in the scope,
    // so they cannot disagree around midnight.
    StringBuffer timestamp;
    t.getIso8601Timestamp(timestamp);
    header.replaceMimeFieldUtf8("x-amz-date", timestamp.getString(), log);
    if (payloadHash.getSize() == 0) {
        if (body && bodyLen) {
            LogContextExitor hctx(log, "sha256_hash");
            unsigned char digest[32];
            _lvSha2::calcSha256_bytes(body, bodyLen, digest);
            appendLowerHex(digest, sizeof digest, payloadHash);
        } else {
            payloadHash.setString(kEmptySha256);
        }
    }
    header.replaceMimeFieldUtf8("x-amz-content-sha256", payloadHash.getString(), log);
    StringBuffer headerLines, signedHeaders;
    // On this failure out is empty, but the header already carries the two new fields.
    if (!constuctAmzHeadersV4(header, headerLines, signedHeaders, log)) return false;

    // S3 encodes the path once; every other service signs it encoded twice.
    StringBuffer uri(canonicalUri);
    uri.awsNormalizeUriUtf8();
    // For another service "/a%20b" is therefore signed as "/a%2520b".
    if (!m_service.equals("s3")) uri.replaceAllOccurances("%", "%25");
    StringBuffer canonicalQueryText, request;
    uriEncodeQueryStr(query, canonicalQueryText, log);
    StringBuffer v(verb);
    v.trim2();
    v.toUpperCase();
    request.append2(v.getString(), "\n");
    request.append2(uri.getString(), "\n");
    request.append2(canonicalQueryText.getString(), "\n");
    // headerLines already ends with a newline, so this second one makes the blank line that the
    // canonical request needs before the list of signed names.
    request.append2(headerLines.getString(), "\n");
    request.append2(signedHeaders.getString(), "\n");
    request.append(payloadHash);
    if (log.m_verboseLogging) log.LogBracketed("canonicalRequest", request.getString());

    StringBuffer dateStamp(timestamp.getString());
    // Cutting at the "T" leaves the day: "20240131T235959Z" gives "20240131".
    dateStamp.chopAtFirstChar('T');
    StringBuffer scope;
    // Gives for example "20240131/us-east-1/s3/aws4_request". The same text goes into the string
    // to sign and the Credential part, and must match the values signV4 derives its key from.
    scope.append3(dateStamp.getString(), "/", m_region.getString());
    scope.append3("/", m_service.getString(), "/aws4_request");
    StringBuffer stringToSign("AWS4-HMAC-SHA256\n");
    stringToSign.append2(timestamp.getString(), "\n");
    stringToSign.append2(scope.getString(), "\n");
    hexSha256(request.getString(), stringToSign, log);
    if (log.m_verboseLogging) log.LogBracketed("stringToSign", stringToSign.getString());

    StringBuffer signature;
    if (!signV4(m_secretKey, dateStamp.getString(), m_region.getString(), m_service.getString(), stringToSign,
                signature, log))
        return false;
    // The signature authorises the request for minutes: logged masked.
    log.LogData("finalSignature", "***");
    out.append3("AWS4-HMAC-SHA256 Credential=", m_accessKey.getString(), "/");
    out.append3(scope.getString(), ",SignedHeaders=", signedHeaders.getString());
    out.append(",Signature=");
    // The copy for the log is taken before the signature is appended; moving the append up would
    // write the signature to the log.
    StringBuffer shown(out.getString());
    shown.append("***");
    log.LogDataSb("authHeaderValue", shown);
    out.append(signature);
    return true;
}

// The derived key depends on the day, region and service, so a signature made for one such scope
// does not fit another. On failure hexOut is left as it was.
bool _lvAwsS3::signV4(const StringBuffer& secretKey, const char* dateStamp, const char* region, const char* service,
                      const StringBuffer& stringToSign, StringBuffer& hexOut, LogBase& log) {
    StringBuffer firstKey("AWS4");
    firstKey.setSecureBuf(true);
    firstKey.append(secretKey);
    // Two buffers take turns, so no HMAC writes over the key it is reading.
    unsigned char key[32], next[32];
    // Each result is the key of the next step: the date goes into key, the region into next, the
    // service into key and "aws4_request" into next, which then signs. The chain stops at the
    // first failure.
    bool ok = awsHmac256_2((const unsigned char*)firstKey.getString(), firstKey.getSize(), dateStamp, key, log) &&
              awsHmac256_2(key, 32, region, next, log) && awsHmac256_2(next, 32, service, key, log) &&
              awsHmac256_2(key, 32, "aws4_request", next, log);
    unsigned char mac[32];
    ok = ok && Hmac::sha256_hmac(next, 32, (const unsigned char*)stringToSign.getString(), (int)stringToSign.getSize(),
                                 mac, log);
    // The result is carried in ok instead of returning early, so the key material is wiped after a
    // failure too.
    firstKey.secureClear();
    lvhash::secureZero(key, sizeof key);
    lvhash::secureZero(next, sizeof next);
    if (ok) appendLowerHex(mac, sizeof mac, hexOut);
    return ok;
}
