/*
 * Builds the signed-attribute SET of a new CMS SignerInfo as an ASN.1 tree.
 * createAuthenticatedAttributes loads the SigningAttributes JSON, combines its switches with the
 * uncommon options held by the log, and calls one builder for each attribute it wants. Each
 * builder assembles the attribute's value and passes it to attribute(), which adds the OID and the
 * inner SET; a null result means that there is no such attribute. Partly built trees sit in
 * Asn1Owner objects, so an early return frees them, and release() passes a finished node to its
 * parent. The collected attributes are sorted last, because the order inside the SET is part of
 * the encoding.
 */
#include "pkcs/CmsAttributes.h"

#include <initializer_list>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "json/ClsJsonObject.h"
#include "pkcs/AlgorithmIdentifier.h"
#include "pkcs/CmsAsn.h"
#include "pkcs/CmsOptions.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "x509/CertPool.h"

using namespace cmsasn;

namespace {

// Attribute ::= SEQUENCE { attrType OID, attrValues SET OF value }
Asn1* attribute(const char* oid, Asn1* value) {
    // Takes ownership of value before anything can fail, so callers never free it afterwards. A
    // null value yields null, which lets callers pass the result of another builder straight in
    // without testing it first.
    Asn1Owner v(value);
    Asn1Owner attr(Asn1::newSequence());
    Asn1Owner set(Asn1::newSet());
    // The conditions run left to right, so each release() happens only after every owner has been
    // found non-null. The OID goes in before the SET because the SEQUENCE is positional.
    if (!v || !attr || !set || !attr->appendOid(oid) || !set->AppendPart(v.release()) ||
        !attr->AppendPart(set.release()))
        return nullptr;
    return attr.release();
}

// Clears out first, so a null json leaves it empty. buildPolicyId and buildContentHint ignore the
// return value and test the size of the text instead. The value is trimmed, so " 1 " reads as "1".
bool jsonText(ClsJsonObject* json, const char* path, StringBuffer& out) {
    out.clear();
    LogNull quiet;
    if (!json || !json->sbOfPathUtf8(path, out, quiet)) return false;
    out.trim2();
    return true;
}

// One row ties a profile name and its OID to the digest of the policy document. The hash is base64
// and must fit hashAlg, since buildPolicyId checks the decoded length: 28 characters with one "="
// give 20 bytes for sha1, and 44 characters with one "=" give 32 bytes for sha256.
struct IcpPolicy {
    // Matched without regard to case, and also used with exactly this spelling as the file name in
    // the policy URI.
    const char* profile;
    const char* oid;
    // Has to be a name that _lvHash::hashId recognizes, because buildPolicyId turns it into a hash
    // id after the row has been copied.
    const char* hashAlg;
    const char* hash;
};

// The published ICP-Brasil signature policies.
const IcpPolicy kIcpPolicies[] = {
    {"PA_AD_RA", "2.16.76.1.7.1.5.1", "sha1", "i7Kyyh3tiAudJxhmK+ZjcVIPmc8="},
    {"PA_AD_RA_v1_1", "2.16.76.1.7.1.5.1.1", "sha1", "ZKz9wqYT1ZqkmxnKk/uxeAhvH38="},
    {"PA_AD_RA_v1_2", "2.16.76.1.7.1.5.1.2", "sha1", "70JzkotjFOLE5zGbJv3w7/r+V6A="},
    {"PA_AD_RA_v2_0", "2.16.76.1.7.1.5.2", "sha256", "cW10hOaRaHooFvSPWhA5YdY9FFZEiQQwXyDrZk1pFZo="},
    {"PA_AD_RA_v2_1", "2.16.76.1.7.1.5.2.1", "sha256", "ckqFf5cZ2oOhb/HFmexZ74qxUozy1Ugx9HbhqTpt0/8="},
    {"PA_AD_RA_v2_2", "2.16.76.1.7.1.5.2.2", "sha256", "kHqxIIaVX3IB3V3JY25tEYAPCPt/zR5k237dCh5rG6k="},
    {"PA_AD_RA_v2_3", "2.16.76.1.7.1.5.2.3", "sha256", "OjOcfsHUfqwNBLTQY3fU/VtBezZ+V4kMPokEdZIvJmk="},
    {"PA_AD_RA_v2_4", "2.16.76.1.7.1.5.2.4", "sha256", "4hpHa2XrZHrUBWt949NROosU9qjeZ21oH6NiBm6wtig="},
    {"PA_AD_RB", "2.16.76.1.7.1.1.1", "sha1", "INZ4kyVRO7yMKWJOH0C2GBPsXOc="},
    {"PA_AD_RB_v1_1", "2.16.76.1.7.1.1.1.1", "sha1", "OX5uqFDHisROfzhy2zae3+y1DmM="},
    {"PA_AD_RB_v2_0", "2.16.76.1.7.1.1.2", "sha256", "UxHmzlVmXIf2CF7xHIL6P7E0HK3nmB7Z9R0+Vt5faq0="},
    {"PA_AD_RB_v2_1", "2.16.76.1.7.1.1.2.1", "sha256", "3VfJikMTvBOYzmVD04AkWJV89xauMpTsTYwmJRKR5sE="},
    {"PA_AD_RB_v2_2", "2.16.76.1.7.1.1.2.2", "sha256", "D2+ixigZgXFslceYmQOYRFI7HGHCyWIonNrHgR/u4p4="},
    {"PA_AD_RB_v2_3", "2.16.76.1.7.1.1.2.3", "sha256", "sW6Iu/dzIqZ5lbeQeHeO09DqfIhYe29tUYtxXo92o9U="},
    {"PA_AD_RC", "2.16.76.1.7.1.4.1", "sha1", "Lwet3DLHVqKuxeZXu55eY8CRzBM="},
    {"PA_AD_RC_v1_1", "2.16.76.1.7.1.4.1.1", "sha1", "sAuVBxDFr8ewNoBBiixBKO39DQI="},
    {"PA_AD_RC_v2_0", "2.16.76.1.7.1.4.2", "sha256", "3vvmOx72I0bFhwdMlSB6H7w2sagKZyRkv9ZkpZO9+Gs="},
    {"PA_AD_RC_v2_1", "2.16.76.1.7.1.4.2.1", "sha256", "DDGA3NxARBNBXbw+Opka5tBueb4r/IWz0cNOkMHykrw="},
    {"PA_AD_RC_v2_2", "2.16.76.1.7.1.4.2.2", "sha256", "k93iKIwCxNe2dEAocbQygnLUu8eR2/+1vWBh2BLP5gk="},
    {"PA_AD_RC_v2_3", "2.16.76.1.7.1.4.2.3", "sha256", "IQbqWczC0xTlt/HHVQagPzuQvV62NrSAdda2DnSJvxg="},
    {"PA_AD_RT", "2.16.76.1.7.1.2.1", "sha1", "rNyT8mjKHZW7BDAYqVu/YWZlTFE="},
    {"PA_AD_RT_v1_1", "2.16.76.1.7.1.2.1.1", "sha1", "ZM2zxzfWEhWIPNvI4f3TRxunRMc="},
    {"PA_AD_RT_v2_0", "2.16.76.1.7.1.2.2", "sha256", "1a2W1DEhdmnobYMlhfKuJS+ZgvjQs0sEuivJbAq8CeY="},
    {"PA_AD_RT_v2_1", "2.16.76.1.7.1.2.2.1", "sha256", "IX2OaLXa/Ka8cv5hDj7J+cuffXWwmQkcJBBvSKZSeg8="},
    {"PA_AD_RT_v2_2", "2.16.76.1.7.1.2.2.2", "sha256", "L8KMYVWgV0VY2SxnTUcVjNrbEUTqrq/aHNdtupZ6Z3Q="},
    {"PA_AD_RT_v2_3", "2.16.76.1.7.1.2.2.3", "sha256", "gN/oHiqK52LNNgJTcikiMy7hAWTZkhVthHxHyPuHnNI="},
    {"PA_AD_RV", "2.16.76.1.7.1.3.1", "sha1", "Z9dhA+5L64UDcT90rdRdQWk2J2U="},
    {"PA_AD_RV_v1_1", "2.16.76.1.7.1.3.1.1", "sha1", "ti+KHKYwJmWrrOngpQsO/yxuS38="},
    {"PA_AD_RV_v2_0", "2.16.76.1.7.1.3.2", "sha256", "LYoE7hts/wDJHP2yO5SsDL0Lx9k7IpYaDoeahDOuNrg="},
    {"PA_AD_RV_v2_1", "2.16.76.1.7.1.3.2.1", "sha256", "4eng0xjzzXyxuFO3GvGC3QLaIx/KB8aGjANKhVmjl6M="},
    {"PA_AD_RV_v2_2", "2.16.76.1.7.1.3.2.2", "sha256", "/ycnzqh4VpHGBnbOJAx7954VhrN1HS0wy+E2AbeWxps="},
    {"PA_AD_RV_v2_3", "2.16.76.1.7.1.3.2.3", "sha256", "CKuXmaUo4hFHjvUAPkzsnDN8qCg43h1qc3LIeJk0rUs="},
    {"PA_PAdES_AD_RA_v1_0", "2.16.76.1.7.1.14.1", "sha256", "bR3VUhF9HeQC9RX593750wshYplfk6IpDBNMnCQ4e98="},
    {"PA_PAdES_AD_RA_v1_1", "2.16.76.1.7.1.14.1.1", "sha256", "KsUMW+TM3eXCQKSjBPcCFkKEFkKqDti0A+bFGN2dgbY="},
    {"PA_PAdES_AD_RA_v1_2", "2.16.76.1.7.1.14.1.2", "sha256", "HxuOdL6WJrwXAtQM4cEm6xycr3ut5rH9d5yPYOcz3Xw="},
    {"PA_PAdES_AD_RB_v1_0", "2.16.76.1.7.1.11.1", "sha256", "UB1ptLcfxuVzI8LHQTGpyMYkCb43i6eI3CiFVWEbnlg="},
    {"PA_PAdES_AD_RB_v1_1", "2.16.76.1.7.1.11.1.1", "sha256", "RPxYFustcF2MjwIqf5Oz+0nt+uGnuRSe9vq4M+m7Y/g="},
    {"PA_PAdES_AD_RC_v1_0", "2.16.76.1.7.1.13.1", "sha256", "s9ip72tHWozWLwez7biwvZdN0VoWXusZe9mH11keD+4="},
    {"PA_PAdES_AD_RC_v1_1", "2.16.76.1.7.1.13.1.1", "sha256", "P+Xh7uqfZyNWjcniwxPA4ZyBf6qSOrKbUup20ftTAnw="},
    {"PA_PAdES_AD_RC_v1_2", "2.16.76.1.7.1.13.1.2", "sha256", "n3Q2lrgh5TUlLBffdUzZN5/S07aHAXkkjGSlyAYEOZ0="},
    {"PA_PAdES_AD_RT_v1_0", "2.16.76.1.7.1.12.1", "sha256", "zvu6AUcHe9IW6wTSslxWw9SsYNu+CM3Wl9Lc0AKbVug="},
    {"PA_PAdES_AD_RT_v1_1", "2.16.76.1.7.1.12.1.1", "sha256", "+h1E52rZHi9s1HG2mH6cDxxw1LcNoJVue+z03HksDB8="},
};

// Has no trailing slash; checkSetBrazilIcpPolicyValues adds it before the profile name.
constexpr const char* kIcpRepository = "http://politicas.icpbrasil.gov.br";

// SignaturePolicyId ::= SEQUENCE { sigPolicyId OID, sigPolicyHash OtherHashAlgAndValue,
//   sigPolicyQualifiers SEQUENCE OF SigPolicyQualifierInfo OPTIONAL }
Asn1* policyAttribute(const char* policyOid, int hashId, const DataBuffer& hash, const StringBuffer& uri) {
    // The hash algorithm SEQUENCE receives the OID alone, with no NULL parameter. The parts are
    // appended in the order of the definition above: policy OID, then algorithm and digest, then
    // the optional qualifiers.
    Asn1Owner spi(Asn1::newSequence());
    Asn1Owner hashSeq(Asn1::newSequence());
    Asn1Owner alg(Asn1::newSequence());
    if (!spi || !hashSeq || !alg || !spi->appendOid(policyOid) || !alg->appendOid(_lvHash::hashOidText(hashId)) ||
        !hashSeq->AppendPart(alg.release()) || !hashSeq->appendOctet(hash.getData2(), hash.getSize()) ||
        !spi->AppendPart(hashSeq.release()))
        return nullptr;
    // An empty URI leaves out the whole qualifier list rather than writing an empty one, since the
    // field is optional. The SPuri qualifier is an IA5String, hence the conversion from UTF-8.
    if (uri.getSize()) {
        StringBuffer ia5;
        Asn1::utf8_to_ia5(uri.getString(), ia5);
        Asn1Owner quals(Asn1::newSequence());
        Asn1Owner qual(Asn1::newSequence());
        if (!quals || !qual || !qual->appendOid(lvoid::kSpuri) ||
            !qual->AppendPart(Asn1::newAsnString(Asn1::kTagIa5String, ia5.getString())) ||
            !quals->AppendPart(qual.release()) || !spi->AppendPart(quals.release()))
            return nullptr;
    }
    return attribute(lvoid::kSigPolicyId, spi.release());
}

}  // namespace

// Rearranges the { issuer, serial } pair from issuerAndSerial into the form the ESS attributes
// need, with the issuer wrapped as a GeneralNames list of one entry. Returns null when the pair
// cannot be built or lacks a part.
Asn1* CmsAttributes::issuerSerial(Certificate& cert, LogBase& log) {
    Asn1Owner is(issuerAndSerial(*cert.getX509(), log));
    if (!is) return nullptr;
    Asn1Owner name(is->removeAsnPart(0));
    // Index 0 again is deliberate: removing the issuer has moved the serial number from position 1
    // to position 0.
    Asn1Owner serial(is->removeAsnPart(0));
    // Tag [4] is directoryName in GeneralName. Name is a CHOICE, so the tag is explicit: the
    // issuer's own SEQUENCE stays intact inside the [4] wrapper instead of being retagged.
    Asn1Owner dirName(Asn1::newContextSpecificContructed(4));
    Asn1Owner generalNames(Asn1::newSequence());
    Asn1Owner seq(Asn1::newSequence());
    if (!name || !serial || !dirName || !generalNames || !seq || !dirName->AppendPart(name.release()) ||
        !generalNames->AppendPart(dirName.release()) || !seq->AppendPart(generalNames.release()) ||
        !seq->AppendPart(serial.release()))
        return nullptr;
    return seq.release();
}

// The value is compared as text, so the JSON number 1, the string "1" and the literal true all
// switch an attribute on. Any other text, such as "yes", counts as off, as does a missing member.
bool CmsAttributes::authAttrEnabled(ClsJsonObject* json, const char* path, LogBase& log) {
    (void)log;
    StringBuffer v;
    return json && path && jsonText(json, path, v) && (v.equals("1") || v.equals("true"));
}

// Scans the table from the top and stops at the first row that matches by profile or by OID, so if
// the two name different rows the earlier row wins. A match overwrites the OID, algorithm, URI and
// hash, including values the caller supplied; no match leaves all of them untouched. The profile
// itself is not rewritten.
void CmsAttributes::checkSetBrazilIcpPolicyValues(StringBuffer& profile, StringBuffer& policyOid, StringBuffer& hashAlg,
                                                  StringBuffer& uri, StringBuffer& hash) {
    for (const IcpPolicy& p : kIcpPolicies) {
        if (!profile.equalsIgnoreCase(p.profile) && !policyOid.equals(p.oid)) continue;
        policyOid.clear();
        policyOid.append(p.oid);
        hashAlg.clear();
        hashAlg.append(p.hashAlg);
        hash.clear();
        hash.append(p.hash);
        // The URI is built from the row's spelling, not the caller's: the profile "pa_ad_rb_v2_3"
        // gives a path ending in "PA_AD_RB_v2_3.der".
        uri.clear();
        uri.append(kIcpRepository);
        uri.append("/");
        uri.append(p.profile);
        uri.append(".der");
        return;
    }
}

// Identifies the signer's certificate by the SHA-1 digest of its whole DER encoding plus its
// issuer and serial number. This older form has no field for a hash algorithm, so the digest
// cannot be changed to another one here; buildSigningCertificateV2 covers SHA-256.
Asn1* CmsAttributes::buildSigningCertificate(Certificate& cert, LogBase& log) {
    // SigningCertificate ::= SEQUENCE { certs SEQUENCE OF ESSCertID }
    // ESSCertID ::= SEQUENCE { certHash OCTET STRING (SHA-1), issuerSerial IssuerSerial }
    DataBuffer der, hash;
    cert.getX509()->getCertDer(der);
    _lvHash::doHash(der.getData2(), der.getSize(), _lvHash::kSha1, hash);
    Asn1Owner id(Asn1::newSequence());
    Asn1Owner certs(Asn1::newSequence());
    Asn1Owner sc(Asn1::newSequence());
    if (!id || !certs || !sc || !id->appendOctet(hash.getData2(), hash.getSize()) ||
        !id->AppendPart(issuerSerial(cert, log)) || !certs->AppendPart(id.release()) ||
        !sc->AppendPart(certs.release()))
        return nullptr;
    return attribute(lvoid::kSigningCertificate, sc.release());
}

// Same layout as the SHA-1 form, but with a SHA-256 digest and an optional algorithm field. The
// uncommon options can force that field in, drop the issuer and serial number, or add the
// certificate's policies.
Asn1* CmsAttributes::buildSigningCertificateV2(_clsCades& opts, Certificate& cert, LogBase& log) {
    LogContextExitor ctx(log, "signingCertificateV2");
    // ESSCertIDv2 ::= SEQUENCE { hashAlgorithm DEFAULT sha256, certHash, issuerSerial OPTIONAL }
    DataBuffer der, hash;
    cert.getX509()->getCertDer(der);
    _lvHash::doHash(der.getData2(), der.getSize(), _lvHash::kSha256, hash);
    Asn1Owner id(Asn1::newSequence());
    Asn1Owner certs(Asn1::newSequence());
    Asn1Owner sc(Asn1::newSequence());
    if (!id || !certs || !sc) return nullptr;
    const StringBuffer& uo = log.m_uncommonOptions;
    // When m_icpBrasil is set the algorithm is left out, and a reader then assumes the default,
    // SHA-256, which is the hash computed above. Changing that hash would therefore require
    // writing the algorithm in every case. It must be appended before the digest because the
    // fields are positional.
    if (!opts.m_icpBrasil || uo.containsSubstring("FORCE_ALGID_SIGCERTV2")) {
        AlgorithmIdentifier alg;
        alg.setHashAlgorithm(_lvHash::kSha256);
        if (!id->AppendPart(alg.generateDigestAsn(log, true))) return nullptr;
    }
    if (!id->appendOctet(hash.getData2(), hash.getSize())) return nullptr;
    if (!uo.containsSubstringNoCase("NoSigningCertV2IssuerSerial") && !id->AppendPart(issuerSerial(cert, log)))
        return nullptr;
    if (!certs->AppendPart(id.release()) || !sc->AppendPart(certs.release())) return nullptr;
    // The policies are the optional second field after the certificate list, copied from the
    // certificate's own extension. A certificate without the extension, or one whose extension
    // does not decode, still gets the attribute, just without this field.
    if (uo.containsSubstring("AddPolicyToSigningCertV2Attr")) {
        DataBuffer policies;
        if (cert.getX509()->getExtensionDerDataByOid(lvoid::kCertificatePolicies, policies, log) && !policies.empty()) {
            uint32_t consumed = 0;
            if (Asn1* p = Asn1::DecodeToAsn(policies.getData2(), policies.getSize(), consumed, log)) sc->AppendPart(p);
        }
    }
    return attribute(lvoid::kSigningCertificateV2, sc.release());
}

// Reads the policy from the JSON, lets the ICP-Brasil table replace the values where a row
// matches, then validates them before building. Each rejected value sets failed, which makes
// createAuthenticatedAttributes give up instead of leaving the policy out.
Asn1* CmsAttributes::buildPolicyId(ClsJsonObject* json, bool& failed, LogBase& log) {
    LogContextExitor ctx(log, "buildAa_policyId");
    StringBuffer id, hash, profile, uri, hashAlg;
    jsonText(json, "policyId.id", id);
    jsonText(json, "policyId.hash", hash);
    jsonText(json, "policyId.profile", profile);
    jsonText(json, "policyId.uri", uri);
    jsonText(json, "policyId.hashAlg", hashAlg);
    // The OID test is only a prefix test, so it also lets in OIDs that have no row in the table.
    // For those the lookup changes nothing and the values from the JSON must pass the checks below
    // by themselves.
    if (profile.beginsWithIgnoreCase("PA_") || id.beginsWith("2.16.76.1.7.1"))
        checkSetBrazilIcpPolicyValues(profile, id, hashAlg, uri, hash);
    if (id.getSize() == 0) {
        log.LogError("No policy id has been specified.");
        failed = true;
        return nullptr;
    }
    // A policy named without its hash cannot be checked by a verifier:
    // fail rather than sign under a policy identifier that proves nothing.
    const int hashId = hashAlg.getSize() ? _lvHash::hashId(hashAlg.getString()) : _lvHash::kUnknownHash;
    DataBuffer hashBytes;
    if (hash.getSize() == 0 || !hashBytes.appendEncoded(hash.getString(), "base64") || hashBytes.empty()) {
        log.LogError("The signature policy has no hash.");
        failed = true;
        return nullptr;
    }
    // Only these five algorithms are accepted. An absent hashAlg was mapped to kUnknownHash above,
    // so it is rejected here together with unrecognized names.
    if (hashId != _lvHash::kSha1 && hashId != _lvHash::kSha256 && hashId != _lvHash::kSha384 &&
        hashId != _lvHash::kSha512 && hashId != _lvHash::kMd5) {
        log.LogError("The signature policy's hash algorithm is missing or not recognized.");
        log.LogDataSb("hashAlg", hashAlg);
        failed = true;
        return nullptr;
    }
    // Catches a digest paired with the wrong algorithm. For example, a 20-byte SHA-1 value
    // declared as sha256 is refused, because 32 bytes are expected.
    if (hashBytes.getSize() != _lvHash::hashLen(hashId)) {
        log.LogError("The signature policy's hash does not fit its algorithm.");
        failed = true;
        return nullptr;
    }
    return policyAttribute(id.getString(), hashId, hashBytes, uri);
}

// Builds the policy from the option fields instead of the JSON. These fields carry no algorithm
// name, so it is derived from the length of the decoded hash.
Asn1* CmsAttributes::buildPolicyIdLegacy(_clsCades& opts, LogBase& log) {
    log.LogInfo("CAdES-EPES enabled -- adding Signature Policy Identifier authenticated attribute (legacy method)...");
    DataBuffer hash;
    if (opts.m_sigPolicyHash.getSize()) hash.appendEncoded(opts.m_sigPolicyHash.getString(), "base64");
    const uint32_t n = hash.getSize();
    // A 32-byte hash is taken as SHA-256, 48 as SHA-384, 64 as SHA-512 and 16 as MD5. Every other
    // length, 20 bytes among them, is labelled SHA-1.
    const int hashId = n == 32   ? _lvHash::kSha256
                       : n == 48 ? _lvHash::kSha384
                       : n == 64 ? _lvHash::kSha512
                       : n == 16 ? _lvHash::kMd5
                                 : _lvHash::kSha1;
    return policyAttribute(opts.m_sigPolicyId.getString(), hashId, hash, opts.m_sigPolicyUri);
}

// Needs both the text and the OID; if either is empty it returns null and the caller leaves the
// hint out without reporting a failure. The description precedes the content type, as the
// ContentHints SEQUENCE requires.
Asn1* CmsAttributes::buildContentHint(ClsJsonObject* json, LogBase& log) {
    (void)log;
    StringBuffer text, oid;
    jsonText(json, "contentHint.text", text);
    jsonText(json, "contentHint.oid", oid);
    if (!text.getSize() || !oid.getSize()) return nullptr;
    Asn1Owner hint(Asn1::newSequence());
    if (!hint || !hint->AppendPart(Asn1::newAsnString(Asn1::kTagUtf8String, text.getString())) ||
        !hint->appendOid(oid.getString()))
        return nullptr;
    return attribute(lvoid::kContentHint, hint.release());
}

Asn1* CmsAttributes::buildAlgorithmProtection(int hashAlg, const Asn1& signatureAlg, LogBase& log) {
    // CMSAlgorithmProtection ::= SEQUENCE { digestAlgorithm, signatureAlgorithm [1] IMPLICIT
    // AlgorithmIdentifier } (RFC 6211): the signature algorithm exactly as the SignerInfo has it.
    AlgorithmIdentifier digest;
    // The algorithm is encoded and decoded again to get an independent copy. It has to be retagged
    // below, and doing that on signatureAlg itself would alter the tree the caller passed in.
    DataBuffer der;
    uint32_t consumed = 0;
    if (!digest.setHashAlgorithm(hashAlg) || !signatureAlg.EncodeToDer(der, false, log)) return nullptr;
    Asn1Owner sig(Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log));
    Asn1Owner seq(Asn1::newSequence());
    if (!sig || !seq || !seq->AppendPart(digest.generateDigestAsn(log, true))) return nullptr;
    // With IMPLICIT tagging, [1] replaces the SEQUENCE tag of the copy instead of wrapping it, so
    // the OID and parameters sit directly under [1].
    sig->setClassAndTag(Asn1::kContextSpecific, 1);
    if (!seq->AppendPart(sig.release())) return nullptr;
    return attribute(lvoid::kCmsAlgorithmProtection, seq.release());
}

// Writes a fixed list in which each entry is a SEQUENCE of an OID and, for RC2 only, an INTEGER
// with the key size. S/MIME reads the list as an order of preference, so the position of the rows
// carries meaning.
Asn1* CmsAttributes::buildSmimeCapabilities() {
    struct Cap {
        const char* oid;
        int param;  // RC2 effective key bits; 0 for none
    };
    // RC2 appears three times, once for each key size, with the larger sizes first. The other rows
    // have 0, which makes the condition below skip the INTEGER altogether.
    static const Cap kCaps[] = {{lvoid::kAes128Cbc, 0}, {lvoid::kDesEde3Cbc, 0}, {lvoid::kRc2Cbc, 128},
                                {lvoid::kRc2Cbc, 64},   {lvoid::kDesCbc, 0},     {lvoid::kRc2Cbc, 40}};
    Asn1Owner caps(Asn1::newSequence());
    if (!caps) return nullptr;
    for (const Cap& c : kCaps) {
        Asn1Owner cap(Asn1::newSequence());
        if (!cap || !cap->appendOid(c.oid) || (c.param && !cap->AppendPart(Asn1::newInteger(c.param))) ||
            !caps->AppendPart(cap.release()))
            return nullptr;
    }
    return attribute(lvoid::kSmimeCapabilities, caps.release());
}

// Packs the DER CRLs and OCSP responses held in opts into one attribute for PDF signatures. Both
// lists go through the same loop, which differs only in the tag number and the log texts.
Asn1* CmsAttributes::buildRevocationInfoArchival(_clsCades& opts, LogBase& log) {
    LogContextExitor ctx(log, "pdfRevocationInfoArchival");
    // RevocationInfoArchival ::= SEQUENCE { crl [0] EXPLICIT SEQUENCE OF CertificateList OPTIONAL,
    //   ocsp [1] EXPLICIT SEQUENCE OF OCSPResponse OPTIONAL, otherRevInfo [2] ... OPTIONAL }
    Asn1Owner archival(Asn1::newSequence());
    if (!archival) return nullptr;
    // CRLs are embedded only if there are some, the Portuguese card profile is off and the
    // uncommon option does not forbid them. The OCSP list depends on nothing but having entries.
    const bool withCrls = !opts.m_crls.empty() && !opts.m_portugalCardProfile &&
                          !log.m_uncommonOptions.containsSubstring("NoAddCrl_RevocationInfoArchival");
    struct List {
        bool use;
        int tag;
        // A reference, so the loop reads the vectors in opts directly and does not copy them; they
        // hold unique_ptr elements and could not be copied.
        const std::vector<std::unique_ptr<DataBuffer>>& items;
        const char* what;
    } lists[] = {{withCrls, 0, opts.m_crls, "CRL"},
                 {!opts.m_ocspResponses.empty(), 1, opts.m_ocspResponses, "OCSP response"}};
    for (const List& l : lists) {
        if (!l.use) continue;
        Asn1Owner seq(Asn1::newSequence());
        for (const auto& der : l.items) {
            uint32_t consumed = 0;
            LogNull quiet;
            Asn1* node = Asn1::DecodeToAsn(der->getData2(), der->getSize(), consumed, quiet);
            // An entry must decode and use up its whole buffer: a 500-byte entry whose structure
            // ends at byte 480 is refused. Refused entries are logged and skipped, so one bad
            // response does not prevent the rest from being embedded. The node has no owner yet at
            // this point, hence the explicit decRefCount.
            if (!node || consumed != der->getSize()) {
                if (node) node->decRefCount();
                log.LogError(l.tag == 0 ? "Failed to decode CRL to ASN.1" : "Failed to decode OCSP response to ASN.1");
                continue;
            }
            if (!seq || !seq->AppendPart(node)) return nullptr;
        }
        if (log.m_verboseLogging)
            log.LogDataLong(l.tag == 0 ? "numCrlResponses" : "numOcspResponses", seq->numAsnParts());
        // The tag is explicit, so the SEQUENCE OF keeps its own tag inside the [0] or [1] wrapper.
        Asn1Owner tagged(Asn1::newContextSpecificContructed(l.tag));
        if (!tagged || !tagged->AppendPart(seq.release()) || !archival->AppendPart(tagged.release())) return nullptr;
    }
    return attribute(lvoid::kRevocationInfoArchival, archival.release());
}

// Runs in three stages: read the switches, build each wanted attribute into its own owner, then
// move them all into one SET. A null result with failed set means that a requested policy was
// rejected and signing must not go on as if no attributes had been wanted.
Asn1* CmsAttributes::createAuthenticatedAttributes(const DataBuffer& contentDigest, const Asn1& signatureAlg,
                                                   Certificate& signer, _clsCades& opts, bool& failed, LogBase& log) {
    LogContextExitor ctx(log, "createAuthenticatedAttributes");
    failed = false;
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    if (!json) return nullptr;
    // Drops the JSON object's reference on every later return path, including the early ones.
    struct Release {
        ClsJsonObject* j;
        ~Release() { j->decRefCount(); }
    } release{json};
    {
        LogNull quiet;
        const StringBuffer& text = opts.get_SigningAttributes();
        if (text.getSize()) json->load(text.getString(), text.getSize(), quiet);
    }
    const StringBuffer& uo = log.m_uncommonOptions;
    const bool tsEnabled = authAttrEnabled(json, "timestampToken.enabled", log);

    Asn1Owner signingTime;
    // ForceAddSigningTimeAuthAttr overrides everything else. Without it, the time is added only if
    // the JSON asks for it, no time-stamp token is enabled and NoSigningTimeAuthAttr is absent.
    if (uo.containsSubstring("ForceAddSigningTimeAuthAttr") ||
        (!tsEnabled && authAttrEnabled(json, "signingTime", log) && !uo.containsSubstring("NoSigningTimeAuthAttr")))
        signingTime.reset(attribute(lvoid::kSigningTime, Asn1::newUtcTime()));

    Asn1Owner sigCertV1;
    // The SHA-1 form is used only when the JSON asks for it without also asking for V2, and never
    // when m_icpBrasil is set.
    if (!opts.m_icpBrasil && !authAttrEnabled(json, "signingCertificateV2", log) &&
        authAttrEnabled(json, "signingCertificate", log) && !uo.containsSubstring("NoSigningCertificateV1"))
        sigCertV1.reset(buildSigningCertificate(signer, log));
    Asn1Owner sigCertV2;
    // The JSON is not consulted here: V2 is built unless the uncommon option turns it off.
    if (!uo.containsSubstring("NoSigningCertificateV2")) sigCertV2.reset(buildSigningCertificateV2(opts, signer, log));

    Asn1Owner policy;
    LogNull quiet;
    // A policyId member in the JSON takes precedence over the legacy fields, even when it turns
    // out to be invalid: the function then returns with failed set and does not fall back to them.
    if (json->hasMember("policyId", quiet)) {
        policy.reset(buildPolicyId(json, failed, log));
        if (failed) return nullptr;
    } else if (opts.get_CadesEpesEnabled()) {
        policy.reset(buildPolicyIdLegacy(opts, log));
    }
    Asn1Owner hint;
    if (json->hasMember("contentHint", quiet)) hint.reset(buildContentHint(json, log));

    Asn1Owner protection, smime, msRecipient, keyPref;
    if (authAttrEnabled(json, "cmsAlgorithmProtection", log))
        protection.reset(buildAlgorithmProtection(opts.m_signerHashAlg, signatureAlg, log));
    if (authAttrEnabled(json, "sMIMECapabilities", log)) smime.reset(buildSmimeCapabilities());
    if (authAttrEnabled(json, "microsoftRecipientInfo", log))
        msRecipient.reset(attribute(lvoid::kMsRecipientInfo, issuerAndSerial(*signer.getX509(), log)));
    if (authAttrEnabled(json, "encrypKeyPref", log)) {
        // SMIMEEncryptionKeyPreference ::= CHOICE { issuerAndSerialNumber [0] IMPLICIT ... }
        if (Asn1* is = issuerAndSerial(*signer.getX509(), log)) {
            // The [0] tag is implicit and replaces the SEQUENCE tag. Retagging in place does not
            // affect msRecipient, which was given the result of its own issuerAndSerial call.
            is->setClassAndTag(Asn1::kContextSpecific, 0);
            keyPref.reset(attribute(lvoid::kEncryptionKeyPreference, is));
        }
    }

    Asn1Owner revocation;
    // Needs both the PDF signer's flag and the ltvOcsp switch, so other CMS signatures do not get
    // this attribute even if their JSON asks for it.
    if (opts.m_pdfSigning && json->boolOf("ltvOcsp", quiet)) revocation.reset(buildRevocationInfoArchival(opts, log));

    // These two flags only help decide whether a SET is made at all. Once it is, both attributes
    // go in: a JSON text that enables contentType alone still yields a messageDigest.
    const bool wantContentType = authAttrEnabled(json, "contentType", log);
    const bool wantDigest = authAttrEnabled(json, "messageDigest", log);
    if (!wantContentType && !wantDigest && !signingTime && !sigCertV1 && !sigCertV2 && !revocation && !policy &&
        !hint && !protection && !smime && !msRecipient && !keyPref)
        return nullptr;

    // Signed attributes without a content type and a message digest would
    // not bind the content (RFC 5652 section 5.3), so both are always there.
    Asn1Owner set(Asn1::newSet());
    // The content type has to equal the type of the encapsulated content, so it follows the same
    // DigestData switch.
    if (!set ||
        !set->AppendPart(attribute(lvoid::kContentType,
                                   Asn1::newOid(opts.pkcs7DigestData() ? lvoid::kDigestedData : lvoid::kData))) ||
        !set->AppendPart(
            attribute(lvoid::kMessageDigest, Asn1::newOctetString(contentDigest.getData2(), contentDigest.getSize()))))
        return nullptr;
    // Pointers are listed because the loop moves each node out of its owner with release(). Empty
    // owners are passed over, and a node that cannot be appended abandons the whole SET.
    for (Asn1Owner* p : {&signingTime, &sigCertV1, &sigCertV2, &revocation, &protection, &policy, &hint, &smime,
                         &msRecipient, &keyPref})
        if (*p && !set->AppendPart(p->release())) return nullptr;
    // DER orders the elements of a SET OF by their encodings, and the signature is computed over
    // the DER form of this SET. The append order above therefore has no influence on the result.
    if (!sortSetOf(*set.get(), log)) return nullptr;
    return set.release();
}
