// XAdES qualifying properties: the values of the application's skeleton
// that depend on the signing certificate, the clock and the revocation
// services, filled in before the first pass so that the SignedProperties
// digest covers them.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "crypto/LumvekRand.h"
#include "http/ClsHttp.h"
#include "json/ClsJsonObject.h"
#include "pkcs/CmsAttributes.h"
#include "pkcs/Timestamp.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"
#include "text/ContentCoding.h"
#include "pubkey/Asn1.h"
#include "util/HttpPostHook.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/LumvekX509.h"
#include "x509/LvCrl.h"
#include "x509/OcspCheck.h"
#include "xml/ClsXml.h"
#include "xmldsig/ClsXmlDSig.h"
#include "xmldsig/ClsXmlDSigGen.h"
#include "xmldsig/XmlDSigLocated.h"
#include "xmldsig/XmlSigGenRecords.h"

namespace {

// Stands in when a skeleton's reference list names no digest method. The three
// CompleteCertificateRefs and CompleteRevocationRefs fillers log an error and carry on with this
// one.
constexpr const char* kSha1Uri = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr const char* kDsigNs = "http://www.w3.org/2000/09/xmldsig#";
// Fifteen seconds, for the built-in GET and for both ways of posting an OCSP request. An
// application ClsHttp object used by httpGet keeps its own timeout instead.
constexpr unsigned kFetchTimeoutMs = 15000;
// 8u << 20 is 8388608 bytes. It caps downloads made through the built-in GET.
constexpr uint64_t kMaxCrlBytes = 8u << 20;
constexpr uint64_t kMaxOcspBytes = 1u << 20;

// The namespace prefix of an element's tag as written ("" for none).
void tagPrefixOf(ClsXml& node, StringBuffer& out) {
    // For "etsi:CertRefs" the colon is at index 4, so the first four characters, "etsi", are
    // copied. Without a colon out stays empty, which prefixed() reads as "no prefix".
    StringBuffer tag;
    node.get_Tag(tag);
    out.clear();
    const char* colon = strchr(tag.getString(), ':');
    if (colon) out.appendN(tag.getString(), static_cast<unsigned>(colon - tag.getString()));
}

// A path pattern whose "xades:" steps take the prefix of the list element.
void prefixed(const char* pattern, const StringBuffer& prefix, StringBuffer& out) {
    // With prefix "etsi", "xades:Cert[i]|xades:CertDigest|DigestMethod" becomes
    // "etsi:Cert[i]|etsi:CertDigest|DigestMethod"; with no prefix it becomes
    // "Cert[i]|CertDigest|DigestMethod". Steps written without "xades:" stay bare, and the callers
    // give those elements their own xmlns.
    out.setString(pattern);
    if (prefix.getSize() == 0) {
        out.replaceAllOccurances("xades:", "");
    } else {
        StringBuffer p(prefix);
        p.appendChar(':');
        out.replaceAllOccurances("xades:", p.getString());
    }
}

// The Algorithm attribute of the element at path; empty when either is missing.
void algorithmAt(ClsXml& root, const char* path, StringBuffer& out) {
    // Cleared first because fillCertDigests reuses one buffer over its loop: an entry that is
    // missing must give an empty text and not the algorithm of the entry before it.
    out.clear();
    DSigPtr<ClsXml> node(root.findChild(path));
    if (node) node->getAttrValue("Algorithm", out);
    out.trim2();
}

// Unprefixed signature-namespace elements we create declare their
// namespace: without it they would be in whatever default is in scope.
void setDsigContent(ClsXml& root, const char* path, const char* value) {
    root.updateChildContent(path, value);
    LogNull quiet;
    root.updateAttrAt(path, false, "xmlns", kDsigNs, quiet);
}

bool isHttpUrl(const StringBuffer& url) {
    return url.beginsWithIgnoreCase("http://") || url.beginsWithIgnoreCase("https://");
}

// The clock text of the seconds since 1970: local with its offset, or UTC
// ending in "Z" (the local clock's digits with localDigitsAsUtc);
// milliseconds are always 0.
void timeText(int64_t now, bool local, bool withMillis, bool localDigitsAsUtc, StringBuffer& out) {
    // The broken-down time is made in UTC and then shifted to the local zone if local digits are
    // wanted. The last two flags differ only in the ending: local appends a numeric offset, while
    // localDigitsAsUtc keeps the "Z".
    LumvekSysTime t;
    t.fromUnixTime64(false, now);
    if (local || localDigitsAsUtc) t.toLocalSysTime();
    char buf[48];
    snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u", t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute,
             t.m_second);
    out.setString(buf);
    if (withMillis) out.append(".000");
    if (!local) {
        out.appendChar('Z');
        return;
    }
    // The offset is found by reading the local digits as if they were GMT and subtracting the true
    // time. For now = 1700000000 (22:13:20 UTC) in a zone one hour ahead, the digits 23:13:20 give
    // 1700003600, so the offset is 3600 and the text ends in "+01:00".
    LumvekSysTime asGmt;
    asGmt.setGmtFields(t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second);
    const int64_t offset = asGmt.toUnixTime_gmt64() - now;
    // The sign is split off before dividing so that hours and minutes both come out positive:
    // -12600 gives mag 12600, 3 hours and 1800 / 60 = 30 minutes, written "-03:30".
    const int64_t mag = offset < 0 ? -offset : offset;
    snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', static_cast<int>(mag / 3600),
             static_cast<int>((mag % 3600) / 60));
    out.append(buf);
}

// The decimal number right after keyword in behaviors, 0 when none.
int adjustSeconds(const StringBuffer& behaviors, const char* keyword) {
    // Only the first occurrence of the keyword counts. "SigningTimeAdjust-30" with the keyword
    // "SigningTimeAdjust-" gives 30; text that is not a number, zero or a negative number gives 0,
    // which the caller treats as no adjustment.
    const char* at = strstr(behaviors.getString(), keyword);
    if (!at) return 0;
    const int n = atoi(at + strlen(keyword));
    return n > 0 ? n : 0;
}

}  // namespace

// Writes the base64 digest of the certificate's DER with the hash that methodUri names. Returns
// false with out empty when the method is not recognised, the certificate yields no DER or hashing
// fails; the callers then abandon the substitution. With a 32-byte hash the plain form is 44
// characters long, while the ZATCA form encodes 64 hex digits and is 88 long.
bool ClsXmlDSigGen::certDigest(Certificate& cert, const char* methodUri, StringBuffer& out, LogBase& log) {
    out.clear();
    XString method;
    method.appendUtf8(methodUri);
    const int hashId = referenceHashId(method, log);
    if (hashId < 0) return false;
    DataBuffer der;
    cert.getX509()->getCertDer(der);
    if (!der.getSize()) return false;
    unsigned char digest[_lvHash::kMaxDigestLen];
    if (!m_zatcaProfile) {
        if (!_lvHash::doHash(der.getData2(), der.getSize(), hashId, digest)) return false;
        ContentCoding::encodeBase64_noCrLf(digest, _lvHash::hashLen(hashId), out);
        return true;
    }
    // The ZATCA form: the base64 of the hexadecimal text of the digest of
    // the certificate's base64 text.
    LogContextExitor ctx(log, "computeZatcaCertDigest");
    StringBuffer certText;
    ContentCoding::encodeBase64_noCrLf(der.getData2(), der.getSize(), certText);
    if (!_lvHash::doHash(certText.getString(), certText.getSize(), hashId, digest)) return false;
    DataBuffer raw;
    raw.append(digest, _lvHash::hashLen(hashId));
    StringBuffer hex;
    raw.toHexString(hex);
    // The hex text is itself encoded next, so its letter case changes the result. Upper-case
    // digits would give a different value for the same certificate.
    hex.toLowerCase();
    ContentCoding::encodeBase64_noCrLf(hex.getString(), hex.getSize(), out);
    log.LogDataSb("certDigest", out);
    return true;
}

// Both name orders use m_dnFormat. The default is getDN_reverseOrder, and either flag switches to
// getDN, so m_dnReverseOrder means reversed relative to this default. The signing certificate's
// references and CompleteCertificateRefs share this choice.
void ClsXmlDSigGen::certIssuerName(Certificate& cert, XString& out, LogBase& log) {
    out.clear();
    if (m_plRegisterCompact || m_dnReverseOrder)
        cert.getX509()->getDN(false, true, out, log, m_dnFormat);
    else
        cert.getX509()->getDN_reverseOrder(false, true, m_dnFormat, out, log);
}

// Form 0 gives the decimal serial. The other forms take the text of getSerialNumber, and form 2
// also lowers its letters.
void ClsXmlDSigGen::certSerialText(Certificate& cert, XString& out, LogBase& log) {
    out.clear();
    if (m_issuerSerialForm == 0) {
        cert.getSerialDecimal(out, log);
        return;
    }
    cert.getSerialNumber(out, log);
    if (m_issuerSerialForm == 2) out.getUtf8Sb_rw().toLowerCase();
}

// Collects the certificates above the signer, nearest first. The signer itself is not in the list,
// so callers that number entries from the signer use issuers[i - 1] for entry i. The walk ends
// when no issuer is found or after max entries, which also bounds it if the lookup keeps returning
// a certificate. Without a signing certificate the list is empty.
void ClsXmlDSigGen::issuerChain(std::vector<Certificate*>& out, unsigned max, LogBase& log) {
    out.clear();
    Certificate* c = m_cert ? m_cert->getCertificateDoNotDelete() : nullptr;
    while (c && out.size() < max) {
        c = m_cert->findIssuerCertificate(c, log);
        if (c) out.push_back(c);
    }
}

// Stops at the first object that fails. Objects handled before it keep their new content, so a
// failed call can leave the set partly updated.
bool ClsXmlDSigGen::xadesSubstitutions(LogBase& log) {
    for (int i = 0; i < m_objects.getSize(); ++i) {
        _xmlSigObject* o = static_cast<_xmlSigObject*>(m_objects.elementAt(i));
        if (o && !xadesSubstitute(*o, log)) return false;
    }
    return true;
}

// Parses one Object's content, lets the xadesSub_ methods edit the tree in place, then serialises
// the tree back over the content. The content is replaced only at the very end, so a failure on
// the way leaves the object's text as it was. Objects that need no edit return early and keep
// their exact bytes.
bool ClsXmlDSigGen::xadesSubstitute(_xmlSigObject& object, LogBase& log) {
    LogContextExitor ctx(log, "xadesSubstitute");
    const bool compact = m_plRegisterCompact || behavior("CompactSignedXml");
    StringBuffer& content = object.m_content;
    // Plain substring tests, made before any parsing. QualifyingProperties wins if both names
    // occur, so the issuerCertificate step runs only for content without it.
    const bool qualifying = content.containsSubstring("QualifyingProperties");
    const bool properties = !qualifying && content.containsSubstring("SignatureProperties");
    const char* first = content.getString();
    while (*first == ' ' || *first == '\t' || *first == '\r' || *first == '\n') ++first;
    // In compact mode other XML objects pass through as well, just to be written out again in
    // compact form. Content that does not begin with '<' after leading blanks is left alone there,
    // but is an error if it names one of the two property elements.
    if (!qualifying && !properties && !(compact && *first == '<')) return true;

    DSigPtr<ClsXml> xml(ClsXml::createNewCls());
    if (!xml) return false;
    {
        LogNull quiet;
        if (*first != '<' || !xml->loadXml(content, !qualifying && !properties, quiet)) {
            // Replacing it by what a failed load leaves would sign other content.
            log.LogError("The Object content does not parse as XML.");
            return false;
        }
    }
    // The text ends up inside an Object element, and XML allows a declaration only at the start of
    // a document.
    xml->put_EmitXmlDecl(false);
    xml->put_EmitBom(false);
    xml->put_EmitCompact(compact);
    if (qualifying) {
        if (log.m_verboseLogging) log.LogDataSb("xadesQualifyingProperties", content);
        // With KeepSigningTime the skeleton's own time stands, and the time adjustments and
        // formats are not looked at.
        if (!behavior("KeepSigningTime")) xadesSub_signingTime(*xml, log);
        // The fillers run in this order and the first false ends the chain. Offline checks of the
        // signing certificate come before the CRL and OCSP steps, which may use the network.
        if (!xadesSub_signingCertV2(*xml, log) || !xadesSub_signingCert(*xml, log) ||
            !xadesSub_completeCertificateRefs(*xml, log) || !xadesSub_completeRevocationRefs_crls(*xml, log) ||
            !xadesSub_completeRevocationRefs_ocsp(*xml, log))
            return false;
        // Must run before getXml below, since it also removes the placeholder SignatureTimeStamp
        // from the tree that is about to be serialised.
        m_addEncapsulatedTimeStamp = xadesSub_hasEncapsulatedTimeStamp(*xml, log);
    } else if (properties) {
        if (log.m_verboseLogging) log.LogDataSb("xadesSignatureProperties", content);
        xadesSub_issuerCertificate(*xml, log);
    }
    StringBuffer text;
    if (!xml->getXml(compact, text, log)) return false;
    content.takeSb(text);
    return true;
}

// Writes the current time, shifted and formatted as the behaviors and profiles ask, into an
// existing SigningTime. If the element is missing nothing is added.
void ClsXmlDSigGen::xadesSub_signingTime(ClsXml& xml, LogBase& log) {
    DSigPtr<ClsXml> node(xml.findChild("*:SignedProperties|*:SignedSignatureProperties|*:SigningTime"));
    if (!node) return;
    LogContextExitor ctx(log, "xadesSub_signingTime");
    log.LogInfo("updating SigningTime...");
    const StringBuffer& behaviors = m_behaviors.getUtf8Sb();
    int64_t now = Psdk::getCurrentUnixTime();
    // The two adjustments are independent and both apply if both are given: "SigningTimeAdjust-30"
    // together with "SigningTimeAdjust+10" sets the time 20 seconds back.
    if (const int minus = adjustSeconds(behaviors, "SigningTimeAdjust-")) {
        log.LogDataLong("SigningTimeAdjustSeconds", minus);
        now -= minus;
    }
    if (const int plus = adjustSeconds(behaviors, "SigningTimeAdjust+")) {
        log.LogDataLong("SigningTimeAdjustSeconds", plus);
        now += plus;
    }
    if (log.m_verboseLogging) log.LogDataSb("behaviors", behaviors);
    bool local, fraction = false;
    // This pair selects local time with ".000" and an offset. The profiles in the other branch get
    // local time without the fraction, and with none of them set the text is in the "Z" form.
    if (m_colombianInvoice || behavior("FullLocalSigningTime")) {
        local = fraction = true;
    } else {
        local = m_facturae || m_plHealthProfile || behavior("LocalSigningTime");
    }
    if (log.m_verboseLogging) {
        log.LogDataBool("bLocal", local);
        log.LogDataBool("bSecFrac", fraction);
    }
    StringBuffer text;
    // The ZATCA form writes the local clock's digits in the UTC form.
    timeText(now, local, fraction, m_zatcaProfile && !local, text);

    StringBuffer current;
    node->getContentSb(current);
    // The skeleton's value is kept only if it looks like a real time, with both '-' and ':' in it.
    // A text that contains "gener" or "lumvek" in any letter case counts as a placeholder and is
    // replaced even under NoReplaceSigningTime.
    if (behavior("NoReplaceSigningTime") && !current.containsSubstringNoCase("gener") &&
        !current.containsSubstringNoCase("lumvek") && current.containsChar('-') && current.containsChar(':')) {
        log.LogInfo("Not updating the SigningTime because of the NoReplaceSigningTime behavior.");
        return;
    }
    if (log.m_verboseLogging) log.LogDataSb("timestamp", text);
    node->put_ContentUtf8(text.getString());
}

// Fills the digest of each Cert entry the skeleton has: entry 0 is the signer, entry i is
// issuers[i - 1]. The caller must have checked that m_cert holds a certificate, as it is used here
// without a test.
bool ClsXmlDSigGen::fillCertDigests(ClsXml& list, const std::vector<Certificate*>& issuers, LogBase& log) {
    StringBuffer alg;
    algorithmAt(list, "*:Cert|*:CertDigest|*:DigestMethod", alg);
    // No method on the first Cert means that no digests are filled at all, even if later entries
    // name one. This is not a failure, and the caller still fills the issuer and serial values.
    if (!alg.getSize()) return true;
    Certificate* signer = m_cert->getCertificateDoNotDelete();
    for (unsigned i = 0; i <= issuers.size(); ++i) {
        // Sets the index that the "[i]" steps in the paths below refer to. It has to be set before
        // each lookup that uses them.
        list.put_I(static_cast<int>(i));
        if (i > 0) algorithmAt(list, "*:Cert[i]|*:CertDigest|*:DigestMethod", alg);
        // Skips chain certificates for which the skeleton has no entry. With one Cert and three
        // issuers, entry 0 is filled and 1 to 3 come back with an empty algorithm.
        if (!alg.getSize()) continue;
        StringBuffer digest;
        if (!certDigest(i ? *issuers[i - 1] : *signer, alg.getString(), digest, log)) {
            log.LogError("Failed to compute cert digest");
            return false;
        }
        DSigPtr<ClsXml> value(list.findChild("*:Cert[i]|*:CertDigest|*:DigestValue"));
        if (value) {
            value->put_ContentUtf8(digest.getString());
            continue;
        }
        // A skeleton without DigestValue gets one beside its DigestMethod,
        // in the same namespace form.
        DSigPtr<ClsXml> method(list.findChild("*:Cert[i]|*:CertDigest|*:DigestMethod"));
        DSigPtr<ClsXml> parent(method ? method->GetParent() : nullptr);
        StringBuffer tag;
        if (method) method->get_Tag(tag);
        // Taking the tag from DigestMethod carries its prefix over: "ds:DigestMethod" gives
        // "ds:DigestValue", and a bare name stays bare.
        tag.replaceFirstOccurance("DigestMethod", "DigestValue", false);
        if (parent) DSigPtr<ClsXml>(parent->newChild(tag.getString(), digest.getString(), nullptr));
    }
    return true;
}

bool ClsXmlDSigGen::xadesSub_signingCertV2(ClsXml& xml, LogBase& log) {
    LogContextExitor ctx(log, "xadesSub_signingCertV2");
    return fillSigningCertificate(xml, true, log);
}

bool ClsXmlDSigGen::xadesSub_signingCert(ClsXml& xml, LogBase& log) {
    LogContextExitor ctx(log, "xadesSub_signingCert");
    return fillSigningCertificate(xml, false, log);
}

// Shared by both versions of the element, which differ in how they identify the issuer: V2 holds
// the base64 of a DER-encoded structure, the older form holds separate name and serial texts. Only
// elements already in the skeleton are filled, apart from a missing DigestValue. An absent list is
// a success, and so is a missing signing certificate, which is logged and leaves the skeleton's
// values in place.
bool ClsXmlDSigGen::fillSigningCertificate(ClsXml& xml, bool v2, LogBase& log) {
    const char* element = v2 ? "SigningCertificateV2" : "SigningCertificate";
    StringBuffer path("*:SignedProperties|*:SignedSignatureProperties|*:");
    path.append(element);
    DSigPtr<ClsXml> list(xml.findChild(path.getString()));
    if (!list) return true;
    StringBuffer text;
    if (!m_cert || !m_cert->getCertificateDoNotDelete()) {
        text.append3("Warning: No certificate for signing has been set.  Cannot update ", element, " XAdES values...");
        log.LogError(text.getString());
        return true;
    }
    text.append3("updating ", element, "...");
    log.LogInfo(text.getString());
    std::vector<Certificate*> issuers;
    // At most three issuers, so with the signer no more than four Cert entries are filled.
    issuerChain(issuers, 3, log);
    if (!fillCertDigests(*list, issuers, log)) return false;
    for (unsigned i = 0; i <= issuers.size(); ++i) {
        list->put_I(static_cast<int>(i));
        Certificate& c = i ? *issuers[i - 1] : *m_cert->getCertificateDoNotDelete();
        if (v2) {
            DSigPtr<ClsXml> node(list->findChild("*:Cert[i]|*:IssuerSerialV2"));
            Asn1Owner serial(node ? CmsAttributes::issuerSerial(c, log) : nullptr);
            DataBuffer der;
            // An absent IssuerSerialV2 is fine and leaves the entry without one. If the element is
            // there but cannot be encoded, signing has to stop, or the placeholder would be
            // covered by the signature.
            if (node && (!serial || !serial->EncodeToDer(der, false, log))) {
                log.LogError("Failed to encode IssuerSerialV2.");
                return false;
            }
            StringBuffer b64;
            ContentCoding::encodeBase64_noCrLf(der.getData2(), der.getSize(), b64);
            if (node) node->put_ContentUtf8(b64.getString());
            continue;
        }
        XString value;
        DSigPtr<ClsXml> name(list->findChild("*:Cert[i]|*:IssuerSerial|*:X509IssuerName"));
        if (name) {
            certIssuerName(c, value, log);
            name->put_ContentUtf8(value.getUtf8());
        }
        DSigPtr<ClsXml> serial(list->findChild("*:Cert[i]|*:IssuerSerial|*:X509SerialNumber"));
        if (serial) {
            certSerialText(c, value, log);
            serial->put_ContentUtf8(value.getUtf8());
        }
    }
    return true;
}

// Unlike the signing certificate lists, this one is rebuilt from nothing: the skeleton supplies
// just the prefix and the digest method, and one Cert is created for each issuer found. The signer
// itself is not listed. A missing CertRefs is a success, as is a missing signing certificate,
// though the list is then left empty.
bool ClsXmlDSigGen::xadesSub_completeCertificateRefs(ClsXml& xml, LogBase& log) {
    DSigPtr<ClsXml> list(
        xml.findChild("*:UnsignedProperties|*:UnsignedSignatureProperties|*:CompleteCertificateRefs|*:CertRefs"));
    if (!list) return true;
    LogContextExitor ctx(log, "xadesSub_completeCertificateRefs");
    StringBuffer prefix, method;
    // Prefix and method are read before removeAllChildren, because the method sits in a child that
    // is about to go.
    tagPrefixOf(*list, prefix);
    algorithmAt(*list, "*:Cert|*:CertDigest|*:DigestMethod", method);
    if (!method.getSize()) {
        log.LogError("Unable to get the digest algorithm for CompleteCertificateRefs. Using default sha1.");
        method.setString(kSha1Uri);
    }
    list->removeAllChildren();
    if (!m_cert || !m_cert->getCertificateDoNotDelete()) {
        log.LogError(
            "Warning: No certificate for signing has been set.  Cannot update CompleteCertificateRefs XAdES value...");
        return true;
    }
    log.LogInfo("updating CompleteCertificateRefs...");
    Certificate* c = m_cert->findIssuerCertificate(m_cert->getCertificateDoNotDelete(), log);
    StringBuffer path;
    // Indexes 0 to 6 allow seven issuers at most. The walk also ends when no further issuer is
    // found.
    for (int i = 0; c && i <= 6; ++i) {
        list->put_I(i);
        prefixed("xades:Cert[i]|xades:CertDigest|DigestMethod", prefix, path);
        list->updateAttrAt(path.getString(), true, "Algorithm", method.getString(), log);
        list->updateAttrAt(path.getString(), false, "xmlns", kDsigNs, log);
        StringBuffer digest;
        if (!certDigest(*c, method.getString(), digest, log)) {
            log.LogError("Failed to compute cert digest");
            return false;
        }
        prefixed("xades:Cert[i]|xades:CertDigest|DigestValue", prefix, path);
        setDsigContent(*list, path.getString(), digest.getString());
        XString text;
        certIssuerName(*c, text, log);
        // An empty name or serial is logged but still written, so the entry keeps its full set of
        // elements. Only a failed digest stops the method.
        if (text.isEmpty()) log.LogError("Failed to get issuer DN");
        prefixed("xades:Cert[i]|xades:IssuerSerial|X509IssuerName", prefix, path);
        setDsigContent(*list, path.getString(), text.getUtf8());
        certSerialText(*c, text, log);
        if (text.isEmpty()) log.LogError("Failed to get cert serial number");
        prefixed("xades:Cert[i]|xades:IssuerSerial|X509SerialNumber", prefix, path);
        setDsigContent(*list, path.getString(), text.getUtf8());
        // Tested after the entry is written, so a self-issued root is included once and the walk
        // does not go round on it.
        if (c->isIssuerSelf(log)) break;
        c = m_cert->findIssuerCertificate(c, log);
    }
    return true;
}

// Fetches url into body, which holds only this reply because it is cleared first. The
// application's HTTP object is used if it is a ClsHttp; if there is none, or it is of another
// type, the cast gives null and the built-in GET runs.
bool ClsXmlDSigGen::httpGet(const StringBuffer& url, DataBuffer& body, LogBase& log) {
    body.clear();
    ClsHttp* http = dynamic_cast<ClsHttp*>(tsaHttpObj());
    if (http) {
        // The application's component, with its own timeouts and limits.
        XString u;
        u.appendUtf8(url.getString());
        // On this path success is whatever QuickGet reports, and the status is just logged. The
        // built-in path below requires status 200 itself.
        const bool got = http->QuickGet(u, nullptr, body);
        log.LogDataLong("responseStatusCode", http->get_LastStatus());
        if (!got) {
            log.LogDataHexDb("responseData", body);
            return false;
        }
        return true;
    }
    HttpPostReply reply;
    if (!HttpPostHook::get(url.getString(), kFetchTimeoutMs, reply, log, kMaxCrlBytes)) return false;
    log.LogDataLong("responseStatusCode", reply.status);
    if (reply.status != 200) {
        log.LogDataHexDb("responseData", reply.body);
        return false;
    }
    body.append(reply.body);
    return true;
}

// Downloads one CRL and writes its CRLRef at the given index. The tree is not touched until
// download, parsing and hashing have all succeeded, so a failure adds no half-filled entry.
bool ClsXmlDSigGen::fetchCrlRevocationRef(ClsXml& list, int index, const StringBuffer& url, const StringBuffer& prefix,
                                          const char* method, LogBase& log) {
    LogContextExitor ctx(log, "fetchCrlRevocationRef");
    log.LogDataSb("crlDistributionPoint", url);
    DataBuffer body;
    if (!httpGet(url, body, log)) {
        log.LogError("Failed to download the CRL.");
        return false;
    }
    log.LogDataLong("responseSize", static_cast<int>(body.getSize()));
    _lvCrl crl;
    // Parsing comes before hashing so that a reply which is not a CRL, such as an HTML error page
    // sent with status 200, does not get referenced.
    if (!crl.loadCrlDer(body, log)) {
        log.LogError("The CRL does not parse.");
        return false;
    }
    XString m;
    m.appendUtf8(method);
    const int hashId = referenceHashId(m, log);
    unsigned char digest[_lvHash::kMaxDigestLen];
    // The digest covers the bytes as downloaded and not a re-encoded form, so it can be checked
    // against the CRL file itself.
    if (hashId < 0 || !_lvHash::doHash(body.getData2(), body.getSize(), hashId, digest)) return false;
    StringBuffer digestB64, path, number;
    ContentCoding::encodeBase64_noCrLf(digest, _lvHash::hashLen(hashId), digestB64);
    list.put_I(index);
    prefixed("xades:CRLRef[i]|xades:DigestAlgAndValue|DigestMethod", prefix, path);
    list.updateAttrAt(path.getString(), true, "Algorithm", method, log);
    list.updateAttrAt(path.getString(), false, "xmlns", kDsigNs, log);
    prefixed("xades:CRLRef[i]|xades:DigestAlgAndValue|DigestValue", prefix, path);
    setDsigContent(list, path.getString(), digestB64.getString());
    // The identifier elements take the prefix of the list, so they need no xmlns of their own,
    // unlike DigestMethod and DigestValue above.
    prefixed("xades:CRLRef[i]|xades:CRLIdentifier|xades:Issuer", prefix, path);
    list.updateChildContent(path.getString(), crl.m_issuerDn.getString());
    prefixed("xades:CRLRef[i]|xades:CRLIdentifier|xades:IssueTime", prefix, path);
    list.updateChildContent(path.getString(), crl.m_thisUpdate.getString());
    prefixed("xades:CRLRef[i]|xades:CRLIdentifier|xades:Number", prefix, path);
    number.append(static_cast<unsigned>(crl.m_crlNumber));
    list.updateChildContent(path.getString(), number.getString());
    return true;
}

// Replaces the skeleton's CRLRefs by one entry for each distribution point of the signing
// certificate; CRLs of its issuers are not fetched. The NoXmlDsigFetchCrls option returns before
// anything is removed, so the skeleton's content then stays as written.
bool ClsXmlDSigGen::xadesSub_completeRevocationRefs_crls(ClsXml& xml, LogBase& log) {
    if (log.m_uncommonOptions.containsSubstring("NoXmlDsigFetchCrls")) return true;
    DSigPtr<ClsXml> list(
        xml.findChild("*:UnsignedProperties|*:UnsignedSignatureProperties|*:CompleteRevocationRefs|*:CRLRefs"));
    if (!list) return true;
    LogContextExitor ctx(log, "xadesSub_completeRevocationRefs_crls");
    StringBuffer prefix, method;
    // Read before the children are removed, as in xadesSub_completeCertificateRefs.
    tagPrefixOf(*list, prefix);
    algorithmAt(*list, "*:CRLRef|*:DigestAlgAndValue|DigestMethod", method);
    if (!method.getSize()) {
        log.LogError("Unable to get the digest algorithm for CompleteCertificateRefs. Using default sha1.");
        method.setString(kSha1Uri);
    }
    list->removeAllChildren();
    Certificate* c = m_cert ? m_cert->getCertificateDoNotDelete() : nullptr;
    if (!c) {
        log.LogError(
            "Warning: No certificate for signing has been set.  Cannot update CompleteRevocationRefs XAdES value...");
        return true;
    }
    StringBuffer points;
    if (!c->getCrlDistPoint(points, log) || !points.getSize()) {
        // Nothing to reference; CRLRefs stays empty.
        log.LogError("The signing certificate names no CRL distribution point.");
        return false;
    }
    ExtPtrArraySb urls;
    urls.setOwnsObjects(true);
    // The points arrive as one comma-separated text. Blank pieces are passed over in the loop.
    points.splitAndTrim(urls, ',', false, false);
    for (int i = 0; i < urls.getSize(); ++i) {
        StringBuffer* url = urls.sbAt(i);
        if (!url || !url->getSize()) continue;
        log.LogDataSb("sbDistPoint", *url);
        // A single point with another scheme fails the whole step, as does a single failed
        // download, even if other points were fetched. The false goes up through xadesSubstitute
        // and stops the signing preparation.
        if (!isHttpUrl(*url)) {
            log.LogError("Warning: Non-HTTP CRL distribution point. Cannot update values.");
            return false;
        }
        if (!fetchCrlRevocationRef(*list, i, *url, prefix, method.getString(), log)) return false;
    }
    return true;
}

// Asks the responder named in the signing certificate about that certificate and keeps the raw
// reply in m_ocspResponses if the status is good. Any other status, or no usable reply, returns
// false. A skeleton without OCSPRefs makes no request.
bool ClsXmlDSigGen::xadesSub_completeRevocationRefs_ocsp(ClsXml& xml, LogBase& log) {
    if (log.m_uncommonOptions.containsSubstring("NoXmlDsigOcsp")) return true;
    // Done before looking for OCSPRefs, so that replies kept by an earlier call do not survive
    // when this content has no such list.
    m_ocspResponses.clear();
    DSigPtr<ClsXml> list(
        xml.findChild("*:UnsignedProperties|*:UnsignedSignatureProperties|*:CompleteRevocationRefs|*:OCSPRefs"));
    if (!list) return true;
    LogContextExitor ctx(log, "xadesSub_completeRevocationRefs_ocsp");
    StringBuffer method;
    algorithmAt(*list, "*:OCSPRef|*:DigestAlgAndValue|DigestMethod", method);
    if (!method.getSize()) {
        log.LogError("Unable to get the digest algorithm for CompleteCertificateRefs/OCSP. Using default sha1.");
        method.setString(kSha1Uri);
    }
    list->removeAllChildren();
    Certificate* c = m_cert ? m_cert->getCertificateDoNotDelete() : nullptr;
    if (!c) {
        log.LogError(
            "Warning: No certificate for signing has been set.  Cannot update CompleteRevocationRefs/OCSP XAdES "
            "value...");
        return true;
    }
    XString urls;
    m_cert->get_OcspUrl(urls);
    StringBuffer url(urls.getUtf8());
    const char* comma = strchr(url.getString(), ',');
    // Only the first of several URLs is asked. For "u1, u2" the size is 6 and the comma is at 2,
    // so 4 characters are cut and "u1" remains.
    if (comma) url.shorten(url.getSize() - static_cast<unsigned>(comma - url.getString()));
    url.trim2();
    if (!url.getSize()) {
        list->RemoveFromTree();
        log.LogError("Certificate has no OCSP URL.");
        return false;
    }
    if (m_cert->get_Expired()) {
        log.LogError("This certificate is expired. Skipping OCSP...");
        list->RemoveFromTree();
        return false;
    }
    log.LogDataSb("OcspUrl", url);
    log.LogInfo("Doing OCSP check...");
    if (!isHttpUrl(url)) {
        log.LogError("Only http and https OCSP responders are asked.");
        return false;
    }
    // An OCSP request identifies a certificate by hashes of its issuer's name and key along with
    // the serial, so none can be built without the issuer.
    Certificate* issuer = m_cert->findIssuerCertificate(c, log);
    if (!issuer) {
        log.LogError("Cert has no sys certs ref.");
        return false;
    }
    DataBuffer nonce, request;
    // The same 16 random bytes go into the request here and to judgeReply below, which lets the
    // reply be tied to this request.
    if (!LumvekRand::randomBytes2(16, nonce, log) || !OcspCheck::buildRequest(*c, *issuer, nonce, request, log))
        return false;
    HttpPostReply reply;
    bool posted;
    // Both routes send the same request with the same timeout and size limit. If an application
    // object is set but no poster function is registered, posted is false; there is no fallback to
    // the built-in route.
    if (ClsBase* http = tsaHttpObj()) {
        const TsaHttpObjectHook::PostFn post = TsaHttpObjectHook::poster();
        posted = post && post(*http, url.getString(), "application/ocsp-request", request, nullptr, kFetchTimeoutMs,
                              kMaxOcspBytes, reply, log);
    } else {
        posted = HttpPostHook::post(url.getString(), "application/ocsp-request", request, kFetchTimeoutMs, reply, log,
                                    kMaxOcspBytes);
    }
    if (!posted || reply.status != 200 || !reply.body.getSize()) {
        log.LogDataLong("responseStatusCode", reply.status);
        log.LogError("Failed to do OCSP check for this certificate.");
        return false;
    }
    const int verdict = OcspCheck::judgeReply(reply.body, *c, *issuer, nonce, Psdk::getCurrentUnixTime(), log);
    // Only kGood goes on to the code below. Each other verdict returns from inside the switch, so
    // a reply that is revoked, unknown or unreadable is not kept.
    switch (verdict) {
        case OcspCheck::kGood: log.LogInfo("OCSP reply indicates certificate status is Good."); break;
        case OcspCheck::kRevoked: log.LogError("OCSP reply indicates certificate status is Revoked."); return false;
        case OcspCheck::kUnknown: log.LogError("OCSP reply indicates certificate status is Unknown."); return false;
        default: log.LogError("OCSP request failed."); return false;
    }
    // The nothrow form makes a failed allocation a null pointer, and so an ordinary false return.
    std::unique_ptr<DataBuffer> kept(new (std::nothrow) DataBuffer());
    if (!kept) return false;
    kept->append(reply.body);
    m_ocspResponses.push_back(std::move(kept));
    return true;
}

// Tells whether the skeleton asks for a signature time stamp, and takes the request out of the
// tree. Such a stamp covers the SignatureValue, which does not exist yet at this point, so the
// placeholder is dropped now and the answer is kept in m_addEncapsulatedTimeStamp. A
// SignatureTimeStamp without an EncapsulatedTimeStamp child is logged and left where it is.
bool ClsXmlDSigGen::xadesSub_hasEncapsulatedTimeStamp(ClsXml& xml, LogBase& log) {
    DSigPtr<ClsXml> stamp(xml.findChild("*:UnsignedProperties|*:UnsignedSignatureProperties|*:SignatureTimeStamp"));
    if (!stamp) return false;
    LogContextExitor ctx(log, "xadesSub_hasEncapsulatedTimeStamp");
    DSigPtr<ClsXml> token(stamp->findChild("*:EncapsulatedTimeStamp"));
    if (!token) {
        log.LogError("No EncapsulatedTimeStamp found.");
        return false;
    }
    stamp->RemoveFromTree();
    return true;
}

// Puts the base64 DER of the signer's issuer, not of the signer, into the first issuerCertificate
// found. It returns nothing: if the signer or its issuer is missing, that is logged, the old text
// stays and the substitution goes on.
void ClsXmlDSigGen::xadesSub_issuerCertificate(ClsXml& xml, LogBase& log) {
    DSigPtr<ClsXml> node(xml.searchForTag(nullptr, "*:issuerCertificate"));
    if (!node) return;
    LogContextExitor ctx(log, "xadesSub_issuerCertificate");
    Certificate* c = m_cert ? m_cert->getCertificateDoNotDelete() : nullptr;
    if (!c) {
        log.LogError(
            "Warning: No certificate for signing has been set.  Cannot update issuerCertificate XAdES value...");
        return;
    }
    log.LogInfo("updating issuerCertificate...");
    Certificate* issuer = m_cert->findIssuerCertificate(c, log);
    if (!issuer) {
        log.LogError(
            "Warning: Unable to find the issuer of the signing certificate.  Cannot update issuerCertificate XAdES "
            "value...");
        return;
    }
    DataBuffer der;
    issuer->getX509()->getCertDer(der);
    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(der.getData2(), der.getSize(), b64);
    node->put_ContentUtf8(b64.getString());
}

// Works on the finished signature: loads the signed text into a verifier object, picks the
// signature, and has that object add the time stamp. signedText is overwritten only after every
// step has succeeded, so on false it still holds the signature without a stamp.
bool ClsXmlDSigGen::addTimeStampToResult(StringBuffer& signedText, LogBase& log) {
    LogContextExitor ctx(log, "addingEncapsulatedTimeStamp");
    DSigPtr<ClsXmlDSig> verifier(ClsXmlDSig::createNewCls());
    DSigPtr<ClsJsonObject> options(ClsJsonObject::createNewCls());
    if (!verifier || !options) return false;
    XString text;
    text.appendUtf8N(signedText.getString(), signedText.getSize());
    if (!verifier->LoadSignature(text)) {
        log.LogError("Failed to load the signature we just created to apply the EncapsulatedTimeStamp..");
        return false;
    }
    // The document may contain other signatures, so the one to stamp is chosen by the Id in
    // m_sigId and not by position.
    if (!verifier->selectBySignatureId(m_sigId.getUtf8(), log)) {
        log.LogError("Failed to select the signature by signature Id");
        log.LogDataX("signatureId", m_sigId);
        return false;
    }
    if (!options->load(m_tsaSettings.getString(), m_tsaSettings.getSize(), log)) {
        log.LogError("The time-stamp settings (SetTsa) are not JSON.");
        return false;
    }
    XString stamped;
    if (!verifier->addEncapsulatedTimeStamp(*options, stamped, log)) return false;
    signedText.setString(stamped.getUtf8Sb());
    return true;
}
