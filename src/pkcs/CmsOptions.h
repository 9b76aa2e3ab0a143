// What a component configures about CMS signing and checking: the signed
// attributes to add (SigningAttributes, JSON), the CMS switches
// (CmsOptions, JSON), the legacy signature-policy texts and the time-stamp
// authority's transport. Owned by the component; no lock of its own.
#pragma once

#include "core/StringBuffer.h"

class ClsJsonObject;
class DataBuffer;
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

    bool get_CadesEpesEnabled() const;
    bool emitAlgorithmIdNull(LogBase& log) const;
    bool validateTimestampTokens() const { return cmsSwitch("ValidateTimestampTokens"); }
    // Signer and time-stamp certificates must chain to a trusted root, be
    // valid and carry the key usage their role needs.
    bool verifyTrust() const { return m_verifyTrust || cmsSwitch("VerifyTrust"); }
    bool cmsConstructedOctets() const { return cmsSwitch("ConstructedOctets"); }
    // Detached JSON input is signed in its ITIDA canonical form.
    bool canonicalizeItida() const { return cmsSwitch("CanonicalizeITIDA"); }

    bool m_cadesEnabled;
    bool m_verifyTrust;
    StringBuffer m_sigPolicyId;
    StringBuffer m_sigPolicyUri;
    StringBuffer m_sigPolicyHash;  // base64
    bool m_icpBrasil;
    int m_signerHashAlg;
    // How time-stamp requests are sent; borrowed; null: HTTP.
    TsaTransport* m_tsa;

private:
    bool cmsSwitch(const char* name) const;

    ClsJsonObject* m_cmsOptions;
    StringBuffer m_signingAttributes;
};
