// The signed attributes a new SignerInfo carries, chosen by the options'
// SigningAttributes: content type, message digest, signing time, the ESS
// signing-certificate attributes, the signature policy, content hints and
// the S/MIME ones.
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

private:
    static Asn1* buildSigningCertificateV2(_clsCades& opts, Certificate& cert, LogBase& log);
    static Asn1* buildSigningCertificate(Certificate& cert, LogBase& log);
    static Asn1* buildPolicyId(ClsJsonObject* json, bool& failed, LogBase& log);
    static Asn1* buildPolicyIdLegacy(_clsCades& opts, LogBase& log);
    static Asn1* buildContentHint(ClsJsonObject* json, LogBase& log);
    static Asn1* buildAlgorithmProtection(int hashAlg, const Asn1& signatureAlg, LogBase& log);
    static Asn1* buildSmimeCapabilities();
};
