// The signed attributes a new SignerInfo carries, chosen by the options'
// SigningAttributes: content type, message digest, signing time, the ESS
// signing-certificate attributes, the PDF revocation information, the
// signature policy, content hints and the S/MIME ones.
#pragma once

class Asn1;
class Certificate;
class ClsJsonObject;
class DataBuffer;
class LogBase;
class StringBuffer;
class _clsCades;

class CmsAttributes {
public:
    // The SET of signed attributes, or null when none are asked for.
    // failed is set when an attribute that was asked for cannot be made in
    // a sound form (a signature policy without its hash algorithm).
    static Asn1* createAuthenticatedAttributes(const DataBuffer& contentDigest, const Asn1& signatureAlg,
                                               Certificate& signer, _clsCades& opts, bool& failed, LogBase& log);

    // The member exists and its value text is "1" or "true".
    static bool authAttrEnabled(ClsJsonObject* json, const char* path, LogBase& log);

    // Fills the policy values from the ICP-Brasil table when the profile or
    // the policy OID names one of its rows.
    static void checkSetBrazilIcpPolicyValues(StringBuffer& profile, StringBuffer& policyOid, StringBuffer& hashAlg,
                                              StringBuffer& uri, StringBuffer& hash);

    // IssuerSerial (RFC 5035): the issuer as GeneralNames { directoryName }
    // and the serial number.
    static Asn1* issuerSerial(Certificate& cert, LogBase& log);

private:
    static Asn1* buildSigningCertificateV2(_clsCades& opts, Certificate& cert, LogBase& log);
    static Asn1* buildSigningCertificate(Certificate& cert, LogBase& log);
    static Asn1* buildPolicyId(ClsJsonObject* json, bool& failed, LogBase& log);
    static Asn1* buildPolicyIdLegacy(_clsCades& opts, LogBase& log);
    static Asn1* buildContentHint(ClsJsonObject* json, LogBase& log);
    static Asn1* buildAlgorithmProtection(int hashAlg, const Asn1& signatureAlg, LogBase& log);
    static Asn1* buildSmimeCapabilities();
    static Asn1* buildRevocationInfoArchival(_clsCades& opts, LogBase& log);
};

// Records the attributes a verified message carries in the log's JSON
// record: under prefix + "signerInfo[i].authAttr." (or ".unauthAttr.") and
// the quoted OID, the attribute's "name" and its values ("utctime", "oid",
// "digest", "text", "id", "hashAlg", "hash", "uri", and "der" for a
// SEQUENCE value).
class CmsAttributeJson {
public:
    static void recordAttributes(const DataBuffer& attrsDer, bool signedList, int signerIndex,
                                 const StringBuffer& prefix, LogBase& log);
    // The attribute's short name; null for an OID without one.
    static const char* attributeName(const char* oid);
};
