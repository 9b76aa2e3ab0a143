// The credentials and settings of AWS request signing (Signature Versions 2
// and 4): the REST component copies them into a signer for each request it
// sends. On its own it makes Version 4 pre-signed URLs.
#pragma once

#include <cstdint>

#include "core/XString.h"
#include "frame/ClsBase.h"

class StringBuffer;
class _lvAwsS3;

class ClsAuthAws : public ClsBase {
public:
    static constexpr int kClassNumber = 55;

    static ClsAuthAws* createNewCls();
    ~ClsAuthAws() override;

    void get_AccessKey(XString& out);
    void put_AccessKey(XString& v);
    void get_SecretKey(XString& out);
    void put_SecretKey(XString& v);
    void get_Region(XString& out);
    void put_Region(XString& v);
    void get_ServiceName(XString& out);
    void put_ServiceName(XString& v);
    int get_SignatureVersion() const { return m_signatureVersion; }
    // 2 for anything up to 2, else 4.
    void put_SignatureVersion(int v) { m_signatureVersion = v <= 2 ? 2 : 4; }
    void get_PrecomputedSha256(XString& out);
    void put_PrecomputedSha256(XString& v);
    void get_PrecomputedMd5(XString& out);
    void put_PrecomputedMd5(XString& v);
    void get_CanonicalizedResourceV2(XString& out);
    void put_CanonicalizedResourceV2(XString& v);

    // Always true: a Version 4 pre-signed URL in signedUrl.
    bool GenPresignedUrl(XString& httpVerb, bool useHttps, XString& domain, XString& path, int numSecondsValid,
                         XString& awsService, XString& signedUrl);
    // The same at a given time, "YYYYMMDDThhmmssZ".
    bool genPresignedUrlAt(const char* isoTimestamp, XString& httpVerb, bool useHttps, XString& domain, XString& path,
                           int numSecondsValid, XString& awsService, XString& signedUrl, LogBase& log);

    // ---- For the REST component ----
    void to_lvAwsS3(_lvAwsS3& signer);
    bool isS3();
    // The host belongs to the S3-compatible provider always signed with
    // Version 4.
    static bool isAlibaba(const StringBuffer& host);
    void setRegionUtf8(const char* region);
    void setServiceUtf8(const char* service);

private:
    ClsAuthAws();

    XString m_accessKey;
    XString m_secretKey;  // secure
    int m_signatureVersion = 4;
    XString m_region;
    XString m_serviceName;
    XString m_precomputedSha256;
    XString m_precomputedMd5;
    XString m_canonicalizedResourceV2;
};
