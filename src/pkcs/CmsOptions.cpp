/*
 * Holds the CMS settings of a component and lists the signed attributes of an existing message.
 * The CmsOptions text is parsed once and kept as a JSON object that cmsSwitch queries by name,
 * whereas SigningAttributes stays plain text until a signature is made. The time-stamp transport
 * is chosen on each call from the objects set so far. getSignedAttributes is static and uses none
 * of this state: it walks a decoded message and writes JSON text by hand.
 */
#include "pkcs/CmsOptions.h"

#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "frame/ClsBase.h"
#include "pkcs/Timestamp.h"
#include "json/ClsJsonObject.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"

#include <cstring>

_clsCades::_clsCades()
    : m_cadesEnabled(false), m_verifyTrust(false), m_icpBrasil(false), m_signerHashAlg(_lvHash::kSha256),
      m_tsa(nullptr), m_pdfSigning(false), m_portugalCardProfile(false), m_onlyImmediateIssuer(false),
      m_addSigningCertsLast(true), m_cmsOptions(nullptr), m_tsaHttp(nullptr) {
    // Applies until put_SigningAttributes replaces the whole text; a new text is not merged with
    // these defaults.
    m_signingAttributes.append("{\"contentType\":1,\"signingTime\":1,\"messageDigest\":1}");
}

_clsCades::~_clsCades() {
    if (m_cmsOptions) m_cmsOptions->decRefCount();
    // Goes through the setter so that the transport is destroyed before the reference to its HTTP
    // component is given up.
    setTsaHttpObj(nullptr);
}

void _clsCades::setTsaHttpObj(ClsBase* http) {
    // Setting the same component again changes nothing, so its reference is not counted twice and
    // the existing transport stays in use.
    if (http == m_tsaHttp) return;
    if (http) http->incRefCount();
    // The transport was built on the old component, so it has to go before that component's
    // reference is released.
    m_tsaHttpTransport.reset();
    if (m_tsaHttp) m_tsaHttp->decRefCount();
    m_tsaHttp = http;
    if (http) m_tsaHttpTransport.reset(new HttpTsaTransport(http));
}

// The reference returned may belong to m_tsaHttpTransport, so it must not be kept across a call to
// setTsaHttpObj, which destroys that object.
TsaTransport& _clsCades::tsaTransport() {
    if (m_tsa) return *m_tsa;
    if (m_tsaHttpTransport) return *m_tsaHttpTransport;
    return HttpTsaTransport::instance();
}

void _clsCades::put_CmsOptions(const char* json) {
    if (m_cmsOptions) m_cmsOptions->decRefCount();
    m_cmsOptions = nullptr;
    StringBuffer text;
    text.append(json);
    text.trim2();
    // Blank text leaves m_cmsOptions null, which makes every switch read as off and get_CmsOptions
    // return an empty text.
    if (text.getSize() == 0) return;
    m_cmsOptions = ClsJsonObject::createNewCls();
    if (!m_cmsOptions) return;
    LogNull quiet;
    m_cmsOptions->load(text.getString(), text.getSize(), quiet);
}

void _clsCades::get_CmsOptions(StringBuffer& out) {
    out.clear();
    if (!m_cmsOptions) return;
    LogNull quiet;
    m_cmsOptions->put_EmitCompact(false);
    m_cmsOptions->emitToSb(out, quiet);
}

void _clsCades::put_SigningAttributes(const char* json) {
    m_signingAttributes.clear();
    m_signingAttributes.append(json);
}

void _clsCades::put_CadesSigPolicyUri(const char* uri) {
    m_sigPolicyUri.clear();
    m_sigPolicyUri.append(uri);
    // m_icpBrasil is derived again on each call, so a later URI without this lower-case text turns
    // it off. The flag changes which signing-certificate attributes are made and what they
    // contain; assigning m_sigPolicyUri directly would leave it stale.
    m_icpBrasil = m_sigPolicyUri.containsSubstring("icpbrasil");
}

bool _clsCades::get_CadesEpesEnabled() const {
    return m_cadesEnabled && m_sigPolicyUri.getSize() != 0 && m_sigPolicyId.getSize() != 0;
}

// The NULL is written by default; either the log's uncommon options or the CmsOptions switch is
// enough to suppress it.
bool _clsCades::emitAlgorithmIdNull(LogBase& log) const {
    if (log.m_uncommonOptions.containsSubstringNoCase("OmitAlgorithmIdNull")) return false;
    return !cmsSwitch("OmitAlgorithmIdNull");
}

// Only the text "true", in any case, turns a switch on. Unlike CmsAttributes::authAttrEnabled, the
// value 1 does not count.
bool _clsCades::cmsSwitch(const char* name) const {
    if (!m_cmsOptions) return false;
    StringBuffer v;
    LogNull quiet;
    return m_cmsOptions->sbOfPathUtf8(name, v, quiet) && v.equalsIgnoreCase("true");
}

namespace {

const char* signedAttrName(const StringBuffer& oid) {
    static const struct {
        const char* arc;  // under 1.2.840.113549.1
        const char* name;
    } kNames[] = {{".9.1", "Email Address"},
                  {".9.2", "PKCS8 Unstructured Name"},
                  {".9.3", "Content Type"},
                  {".9.4", "Message Digest"},
                  {".9.5", "Signing Time"},
                  {".9.6", "Counter Signature"},
                  {".9.7", "Challenge Password"},
                  {".9.8", "PKCS9 Unstructured Address"},
                  {".9.9", "Extended Certificate Attributes"},
                  {".9.13", "Signing Description"},
                  {".9.14", "PKCS9 Extension Request"},
                  {".9.15", "S/MIME Capabilities"},
                  {".9.16", "S/MIME Object Identifier Registry"},
                  {".9.20", "Friendly Name"},
                  {".9.21", "Local Key ID"},
                  {".9.22", "Cert Types"},
                  {".9.23", "CRL Types"},
                  {".9.16.2.1", "Receipt Request"},
                  {".9.16.2.2", "Security Label"},
                  {".9.16.2.3", "ML Expansion History"},
                  {".9.16.2.12", "Signing Certificate"},
                  {".9.16.2.14", "id-aa-timeStampToken"},
                  {".9.16.2.47", "Signing Certificate V2"}};
    if (!oid.beginsWith(lvoid::kPkcs)) return nullptr;
    // The size of kPkcs includes its terminating zero, hence the minus one. For
    // 1.2.840.113549.1.9.4 the rest is ".9.4", giving "Message Digest". The whole rest is
    // compared, so ".9.16" does not catch ".9.16.2.47".
    const char* rest = oid.getString() + sizeof lvoid::kPkcs - 1;
    for (const auto& n : kNames)
        if (std::strcmp(rest, n.arc) == 0) return n.name;
    return nullptr;
}

}  // namespace

// Appends to out without clearing it, so the caller should pass an empty buffer to get well-formed
// JSON.
bool _clsCades::getSignedAttributes(int signerIndex, const DataBuffer& der, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getSignedAttributes");
    uint32_t consumed = 0;
    Asn1Owner ci(Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log));
    if (!ci || !ci->isSequence()) {
        log.LogError("Expected PKCS7 to begin with a sequence tag.");
        return false;
    }
    // ContentInfo is a type OID followed by [0] EXPLICIT content, so part 1 is the wrapper and its
    // part 0 the SignedData.
    const Asn1* explicit0 = ci->getAsnPart(1);
    const Asn1* sd = explicit0 ? explicit0->getAsnPart(0) : nullptr;
    if (!sd || !sd->isSequence() || sd->numAsnParts() < 1) {
        log.LogError("Failed to find XML path to SignedData");
        return false;
    }
    // The signer SET is always last in SignedData, while the certificates and CRLs before it are
    // optional, so counting from the end finds it in every case.
    const Asn1* signers = sd->getAsnPart(sd->numAsnParts() - 1);
    const int numSigners = signers->isSet() ? signers->numAsnParts() : 0;
    log.LogDataLong("numSigners", numSigners);
    if (signerIndex < 0 || signerIndex >= numSigners) {
        log.LogError("signerIndex out of range");
        log.LogDataLong("signerIndex", signerIndex);
        return false;
    }
    const Asn1* si = signers->getAsnPart(signerIndex);
    // Version, signer identifier and digest algorithm come first, so signed attributes can only be
    // at index 3. Without them that position holds the signature algorithm, which the [0] tag test
    // below rules out.
    const Asn1* attrs = si->getAsnPart(3);
    if (!attrs || attrs->getAsnClass() != Asn1::kContextSpecific || attrs->getAsnTag() != 0) {
        log.LogInfo("No authenticated attributes");
        return out.append("{}");
    }
    out.append("{\r\n  \"signedAttributes\": [");
    bool first = true;
    for (int i = 0; i < attrs->numAsnParts(); ++i) {
        const Asn1* a = attrs->getAsnPart(i);
        StringBuffer oid;
        // Entries without a readable OID are skipped before the separator is written, so they
        // leave no stray comma.
        if (!a->getAsnPart(0) || !a->getAsnPart(0)->GetOid(oid) || oid.getSize() == 0) continue;
        out.append(first ? "\r\n" : ",\r\n");
        first = false;
        out.append("    {\r\n      \"oid\": \"");
        out.append(oid);
        out.append("\"");
        if (const char* name = signedAttrName(oid)) {
            out.append(",\r\n      \"name\": \"");
            out.append(name);
            out.append("\"");
        }
        out.append("\r\n    }");
    }
    // If nothing was listed, the bracket closes at once and the array reads "[]".
    out.append(first ? "]\r\n}" : "\r\n  ]\r\n}");
    return true;
}
