// One set of AWS credentials and signing settings, and the Authorization
// values of AWS Signature Version 2 (HMAC-SHA1 over the S3 string to sign)
// and Version 4 (AWS4-HMAC-SHA256 over the canonical request).
//
// Version 4 signs the current GMT time less the log's clock-skew
// correction (LogBase::m_clockSkewSeconds).
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class LogBase;
class MimeHeader;

class _lvAwsS3 {
public:
    _lvAwsS3();
    virtual ~_lvAwsS3();
    _lvAwsS3(const _lvAwsS3&) = delete;
    _lvAwsS3& operator=(const _lvAwsS3&) = delete;

    // ---- Signature Version 2 ----
    bool awsAuthHeaderV2(const char* verb, MimeHeader& header, const char* resource, const unsigned char* body,
                         unsigned bodyLen, const char* contentMd5, const char* contentType, const char* date,
                         StringBuffer& outContentMd5, StringBuffer& out, LogBase& log);
    void buildV2StringToSign(const char* verb, MimeHeader& header, const unsigned char* body, unsigned bodyLen,
                             const char* contentMd5, const char* contentType, const char* date,
                             const StringBuffer& amzHeaders, const char* resource, StringBuffer& outContentMd5,
                             StringBuffer& out, LogBase& log);
    // The x-amz- fields but x-amz-date: lower-case names sorted, the values
    // of one name joined by ",", one "name:value\n" line each.
    void constuctAmzHeaders(MimeHeader& header, StringBuffer& out, LogBase& log);
    // Base64 of HMAC-SHA1 under the secret key.
    void computeSignature(const StringBuffer& stringToSign, StringBuffer& out, LogBase& log);

    // ---- Signature Version 4 ----
    // Sets x-amz-date and x-amz-content-sha256 in the header; false when
    // the header has no Host field.
    bool awsAuthHeaderV4(const char* verb, const char* canonicalUri, const char* query, MimeHeader& header,
                         const unsigned char* body, unsigned bodyLen, StringBuffer& payloadHash, StringBuffer& out,
                         LogBase& log);
    // The same at a given time (Unix seconds, GMT), skew not applied.
    bool awsAuthHeaderV4At(int64_t unixTime, const char* verb, const char* canonicalUri, const char* query,
                           MimeHeader& header, const unsigned char* body, unsigned bodyLen, StringBuffer& payloadHash,
                           StringBuffer& out, LogBase& log);
    bool constuctAmzHeadersV4(MimeHeader& header, StringBuffer& lines, StringBuffer& signedHeaders, LogBase& log);

    // ---- Canonical forms ----
    // Query pieces as given (escapes kept), each side uriEncode'd, sorted by
    // encoded name and value; a bare name becomes "name=".
    static bool uriEncodeQueryStr(const char* query, StringBuffer& out, LogBase& log);
    // The same after URL-decoding each value.
    static bool buildAwsCanonicalQueryParams(const char* query, StringBuffer& out, LogBase& log);
    // RFC 3986 unreserved characters kept, an existing %XX escape kept
    // (upper-cased), everything else %XX per UTF-8 byte; appended.
    static bool uriEncode(const char* text, StringBuffer& out, LogBase& log);
    static bool hexSha256(const char* text, StringBuffer& out, LogBase& log);
    static bool awsHmac256_2(const unsigned char* key, unsigned keyLen, const char* data, unsigned char* out32,
                             LogBase& log);
    // The Version 4 signature of stringToSign: the key derived from the
    // secret over date, region, service and "aws4_request", the HMAC as 64
    // lower-case hex digits appended to hexOut.
    static bool signV4(const StringBuffer& secretKey, const char* dateStamp, const char* region, const char* service,
                       const StringBuffer& stringToSign, StringBuffer& hexOut, LogBase& log);

    int m_signatureVersion = 4;
    StringBuffer m_accessKey;
    StringBuffer m_secretKey;  // secure: wiped
    StringBuffer m_region;
    StringBuffer m_service;

private:
    static bool canonicalQuery(const char* query, bool decodeValues, StringBuffer& out, LogBase& log);
};
