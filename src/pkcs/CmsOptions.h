// What a component configures about CMS signing and checking: the signed
// attributes to add (SigningAttributes, JSON), the CMS switches
// (CmsOptions, JSON), the legacy signature-policy texts and the time-stamp
// authority's transport. Owned by the component; no lock of its own.
#pragma once

#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class ClsBase;
class ClsJsonObject;
class HttpTsaTransport;
class LogBase;
class TsaTransport;

class _clsCades {
public:
    _clsCades();
    virtual ~_clsCades();
    _clsCades(const _clsCades&) = delete;
    _clsCades& operator=(const _clsCades&) = delete;

    // Replaces the switches; white space only clears them. A text that does
    // not parse leaves an empty set.
    void put_CmsOptions(const char* json);
    void get_CmsOptions(StringBuffer& out);
    void put_SigningAttributes(const char* json);
    const StringBuffer& get_SigningAttributes() const { return m_signingAttributes; }
    void put_CadesSigPolicyUri(const char* uri);

    // The signed attributes of one signer of a DER CMS message as JSON
    // text: { "signedAttributes": [ { "oid": ..., "name": ... }, ... ] },
    // lines ended by CRLF; "{}" for a signer without signed attributes.
    static bool getSignedAttributes(int signerIndex, const DataBuffer& der, StringBuffer& out, LogBase& log);

    // The HTTP component that carries time-stamp requests from now on; one
    // reference is held, the previous component's released. Null goes back
    // to the library's plain HTTP client.
    void setTsaHttpObj(ClsBase* http);
    // The component set by setTsaHttpObj (borrowed), or null.
    ClsBase* tsaHttpObj() const { return m_tsaHttp; }
    // m_tsa when set, else the HTTP component's transport, else plain HTTP.
    TsaTransport& tsaTransport();

    bool get_CadesEpesEnabled() const;
    bool emitAlgorithmIdNull(LogBase& log) const;
    bool validateTimestampTokens() const { return cmsSwitch("ValidateTimestampTokens"); }
    // Signer and time-stamp certificates must chain to a trusted root, be
    // valid and carry the key usage their role needs.
    bool verifyTrust() const { return m_verifyTrust || cmsSwitch("VerifyTrust"); }
    bool cmsConstructedOctets() const { return cmsSwitch("ConstructedOctets"); }
    // Detached JSON input is signed in its ITIDA canonical form.
    bool canonicalizeItida() const { return cmsSwitch("CanonicalizeITIDA"); }
    // The encapsulated content is typed id-digestedData (SignedData version 3).
    bool pkcs7DigestData() const { return cmsSwitch("DigestData"); }

    bool m_cadesEnabled;
    bool m_verifyTrust;
    StringBuffer m_sigPolicyId;
    StringBuffer m_sigPolicyUri;
    StringBuffer m_sigPolicyHash;  // base64
    bool m_icpBrasil;
    int m_signerHashAlg;
    // How time-stamp requests are sent; borrowed; null: HTTP (see
    // tsaTransport).
    TsaTransport* m_tsa;

    // Set by the PDF signer: the revocation-information attribute may be
    // added (SigningAttributes "ltvOcsp"), without CRLs for the Portuguese
    // citizen-card profile.
    bool m_pdfSigning;
    bool m_portugalCardProfile;
    // Embed only the signing certificate and its immediate issuer.
    bool m_onlyImmediateIssuer;
    // Embed the signing certificates after every chain certificate.
    bool m_addSigningCertsLast;
    // DER OCSP responses and CRLs for the revocation-information attribute,
    // and further certificates to embed (those found in OCSP responses).
    std::vector<std::unique_ptr<DataBuffer>> m_ocspResponses;
    std::vector<std::unique_ptr<DataBuffer>> m_crls;
    std::vector<std::unique_ptr<DataBuffer>> m_ocspResponderCerts;

private:
    bool cmsSwitch(const char* name) const;

    ClsJsonObject* m_cmsOptions;
    StringBuffer m_signingAttributes;
    ClsBase* m_tsaHttp;
    std::unique_ptr<HttpTsaTransport> m_tsaHttpTransport;
};
