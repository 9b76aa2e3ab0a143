// Certificate accessors that interpret extensions or encode the
// certificate: name parts, extended and intended key usage, the revocation
// endpoints, PEM and the one-certificate X509PKIPathv1.
#include <cctype>
#include <cstring>
#include <strings.h>
#include <string>

#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "crypto/KnownOids.h"
#include "pubkey/Asn1.h"
#include "pubkey/LumvekMp.h"
#include "text/ContentCoding.h"
#include "x509/CertPool.h"

namespace {

const char* partOid(const char* part) {
    static const struct {
        const char* name;
        const char* oid;
    } kParts[] = {{"CN", lvoid::kCommonName},
                  {"C", lvoid::kCountryName},
                  {"L", lvoid::kLocalityName},
                  {"O", lvoid::kOrganizationName},
                  {"OU", lvoid::kOrganizationalUnitName},
                  {"S", lvoid::kStateOrProvinceName},
                  {"ST", lvoid::kStateOrProvinceName},
                  {"E", lvoid::kEmailAddress},
                  {"SERIALNUMBER", lvoid::kSerialNumber}};
    for (const auto& p : kParts)
        if (strcmp(part, p.name) == 0) return p.oid;
    return nullptr;
}

// The decoded value of an extension; the caller releases it.
Asn1* extensionTree(LumvekX509& x, const char* oid) {
    DataBuffer der;
    LogNull log;
    if (!x.getExtensionDerDataByOid(oid, der, log) || der.empty()) return nullptr;
    uint32_t used = 0;
    return Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log);
}

bool hasEku(LumvekX509& x, const char* oid, bool& present) {
    Asn1Owner eku(extensionTree(x, lvoid::kExtKeyUsage));
    present = eku && eku->isSequence();
    for (int i = 0; present && i < eku->numAsnParts(); ++i) {
        StringBuffer sb;
        const Asn1* p = eku->getAsnPart(i);
        if (p->isOid() && p->GetOid(sb) && sb.equals(oid)) return true;
    }
    return false;
}

void appendJoined(std::string& joined, const DataBuffer* bytes) {
    if (!bytes || bytes->empty()) return;
    if (!joined.empty()) joined += ',';
    joined.append(reinterpret_cast<const char*>(bytes->getData2()), bytes->getSize());
}

// The URIs of the access descriptions of one method in the authority
// information access extension.
bool accessUrls(LumvekX509& x, const char* method, StringBuffer& out) {
    out.clear();
    Asn1Owner aia(extensionTree(x, lvoid::kAuthorityInfoAccess));
    std::string joined;
    for (int i = 0; aia && aia->isSequence() && i < aia->numAsnParts(); ++i) {
        const Asn1* ad = aia->getAsnPart(i);
        const Asn1* m = ad->getAsnPart(0);
        const Asn1* loc = ad->getAsnPart(1);
        StringBuffer oid;
        if (!m || !m->isOid() || !m->GetOid(oid) || !oid.equals(method) || !loc ||
            loc->getAsnClass() != Asn1::kContextSpecific || loc->getAsnTag() != 6 || loc->isConstructed())
            continue;
        appendJoined(joined, loc->contentBytes());
    }
    out.append(joined.c_str());
    return !joined.empty();
}

}  // namespace

bool Certificate::getSubjectPart(const char* part, XString& out, LogBase& log) {
    out.clear();
    if (!part) return false;
    const char* oid = partOid(part);
    if (getX509()->get_SubjectValue(oid ? oid : part, out, log)) return true;
    if (!oid) {
        log.LogError("Unrecognized certificate subject part");
        log.LogData("part", part);
    }
    return false;
}

bool Certificate::getIssuerPart(const char* part, XString& out, LogBase& log) {
    out.clear();
    if (!part) return false;
    const char* oid = partOid(part);
    if (getX509()->get_IssuerValue(oid ? oid : part, out, log)) return true;
    if (!oid) {
        log.LogError("Unrecognized certificate issuer part");
        log.LogData("part", part);
    }
    return false;
}

bool Certificate::getIssuerDN(XString& out, LogBase& log) { return getX509()->getDN(false, true, out, log, 0); }

int Certificate::getVersion(LogBase& log) {
    XString v;
    return getX509()->get_Version(v, log) ? atoi(v.getUtf8()) : 0;
}

bool Certificate::getValidFrom(LumvekSysTime& out, LogBase& log) {
    return getX509()->get_Valid_To_or_From_UTC(true, out, log);
}

bool Certificate::getValidTo(LumvekSysTime& out, LogBase& log) {
    return getX509()->get_Valid_To_or_From_UTC(false, out, log);
}

bool Certificate::getExtendedKeyUsage(StringBuffer& out, LogBase&) {
    out.clear();
    static const struct {
        const char* oid;
        const char* name;
    } kUsages[] = {{lvoid::kServerAuth, "serverAuth"},     {lvoid::kClientAuth, "clientAuth"},
                   {lvoid::kCodeSigning, "codeSigning"},   {lvoid::kEmailProtection, "emailProtection"},
                   {lvoid::kTimeStamping, "timeStamping"}, {lvoid::kOcspSigning, "OCSPSigning"}};
    bool present = false;
    for (const auto& u : kUsages) {
        if (!hasEku(*getX509(), u.oid, present)) continue;
        if (out.getSize()) out.append(",");
        out.append(u.name);
    }
    return present;
}

bool Certificate::forServerAuthentication(LogBase&) {
    bool present = false;
    return hasEku(*getX509(), lvoid::kServerAuth, present);
}

bool Certificate::forClientAuthentication(LogBase&) {
    bool present = false;
    return hasEku(*getX509(), lvoid::kClientAuth, present);
}

bool Certificate::forCodeSigning(LogBase&) {
    bool present = false;
    return hasEku(*getX509(), lvoid::kCodeSigning, present);
}

bool Certificate::forTimeStamping(LogBase&) {
    bool present = false;
    return hasEku(*getX509(), lvoid::kTimeStamping, present);
}

bool Certificate::forSecureEmail(LogBase&) {
    // Only emailProtection in the extended key usage grants it: an e-mail
    // address in the subject says nothing about what the key may do.
    bool present = false;
    return hasEku(*getX509(), lvoid::kEmailProtection, present);
}

int Certificate::getIntendedKeyUsage(LogBase& log) {
    Asn1Owner ku(extensionTree(*getX509(), lvoid::kKeyUsage));
    DataBuffer bits;
    if (!ku || !ku->isUniversal(Asn1::kTagBitString) || !ku->getBitString(bits) || bits.empty()) return 0;
    if (log.m_verboseLogging) log.LogHex("intendedKeyUsage", bits.firstByte());
    return bits.firstByte();
}

bool Certificate::is_country_eu(LogBase& log) {
    static const char* const kEu[] = {"AT", "BE", "BG", "CY", "CZ", "DE", "DK", "EE", "ES", "FI",
                                      "FR", "GR", "HR", "HU", "IE", "IS", "IT", "LI", "LT", "LU",
                                      "LV", "MT", "NL", "NO", "PL", "PT", "RO", "SE", "SI", "SK"};
    XString c;
    LogNull quiet(log);
    if (!getX509()->get_SubjectC(c, quiet) || c.isEmpty()) getX509()->get_IssuerC(c, quiet);
    if (c.isEmpty()) return false;
    for (const char* k : kEu)
        if (strcasecmp(c.getUtf8(), k) == 0) return true;
    return false;
}

bool Certificate::getPartDer(int which, DataBuffer& out, LogBase& log) {
    out.clear();
    if (which == 0 || which == 1) return getX509()->getNameDer(which == 1, out);
    return getX509()->get_PublicKey(out, log);
}

bool Certificate::getSerialDecimal(XString& out, LogBase& log) {
    out.clear();
    XString hex;
    DataBuffer bytes;
    if (!getSerialNumber(hex, log) || !bytes.appendEncoded(hex.getUtf8(), "hex")) return false;
    mp_int n;
    StringBuffer dec;
    if (!LumvekMp::mpint_from_bytes(n, bytes.getData2(), static_cast<int>(bytes.getSize())) ||
        !LumvekMp::mpint_to_radix(n, dec, 10))
        return false;
    out.appendSbUtf8(dec);
    return !out.isEmpty();
}

bool Certificate::getEncodedCertForPem(StringBuffer& out, LogBase&) {
    DataBuffer der;
    getX509()->getCertDer(der);
    if (der.empty()) return false;
    ContentCoding coding;
    coding.setLineLength(64);
    return coding.encodeBase64(der.getData2(), der.getSize(), out);
}

bool Certificate::getPem(StringBuffer& out, LogBase& log) {
    StringBuffer body;
    if (!getEncodedCertForPem(body, log)) return false;
    const char* s = out.getString();
    const unsigned n = out.getSize();
    if (n && !(n >= 2 && s[n - 2] == '\r' && s[n - 1] == '\n')) out.append("\r\n");
    out.append("-----BEGIN CERTIFICATE-----\r\n");
    out.append(body.getString());
    const unsigned b = body.getSize();
    if (!(b >= 2 && body.getString()[b - 2] == '\r' && body.getString()[b - 1] == '\n')) out.append("\r\n");
    out.append("-----END CERTIFICATE-----\r\n");
    return true;
}

bool Certificate::getX509PKIPathv1(StringBuffer& out, LogBase& log) {
    DataBuffer der;
    getX509()->getCertDer(der);
    if (der.empty()) return false;
    Asn1Owner seq(Asn1::newSequence());
    DataBuffer path;
    if (!seq || !seq->setEncodedContent(der.getData2(), der.getSize()) || !seq->EncodeToDer(path, false, log))
        return false;
    return path.encodeDB("base64", out);
}

bool Certificate::saveCert(const char* utf8Path, LogBase& log) {
    DataBuffer der;
    getX509()->getCertDer(der);
    if (der.empty()) {
        log.LogError("Empty certificate.");
        return false;
    }
    return utf8Path && DataBufferFile::saveToFileUtf8(der, utf8Path, log);
}

bool Certificate::getOcspUrl(StringBuffer& out, LogBase&) { return accessUrls(*getX509(), lvoid::kOcsp, out); }

bool Certificate::getCaIssuersUrl(StringBuffer& out, LogBase&) {
    return accessUrls(*getX509(), lvoid::kCaIssuers, out);
}

// The first HTTP URL of any distribution point; without one, the last URI
// of the first distribution point (an LDAP or file URL is still an answer).
bool Certificate::getCrlDistPoint(StringBuffer& out, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getCrlDistPoint");
    out.clear();
    // CRLDistributionPoints ::= SEQUENCE OF SEQUENCE { distributionPoint [0] { fullName [0] GeneralNames } ... }
    Asn1Owner cdp(extensionTree(*getX509(), lvoid::kCrlDistributionPoints));
    if (!cdp) {
        log.LogInfo("No CRL Distribution Points extension.");
        return false;
    }
    std::string fallback;
    for (int i = 0; cdp->isSequence() && i < cdp->numAsnParts(); ++i) {
        const Asn1* dp = cdp->getAsnPart(i);
        const Asn1* name = dp->getAsnPart(0);
        if (!name || name->getAsnClass() != Asn1::kContextSpecific || name->getAsnTag() != 0) continue;
        const Asn1* full = name->getAsnPart(0);
        if (!full || full->getAsnClass() != Asn1::kContextSpecific || full->getAsnTag() != 0) continue;
        for (int j = 0; j < full->numAsnParts(); ++j) {
            const Asn1* gn = full->getAsnPart(j);
            if (gn->getAsnClass() != Asn1::kContextSpecific || gn->getAsnTag() != 6 || gn->isConstructed()) continue;
            const DataBuffer* b = gn->contentBytes();
            std::string uri(reinterpret_cast<const char*>(b->getData2()), b->getSize());
            uri = uri.substr(0, uri.find('\0'));
            if (uri.empty()) continue;
            log.LogData("uri", uri.c_str());
            if (strncasecmp(uri.c_str(), "http", 4) == 0) {
                out.append(uri.c_str());
                log.LogData("returningCrlUrl", out.getString());
                return true;
            }
            if (i == 0) fallback = uri;
        }
    }
    if (fallback.empty()) return false;
    out.append(fallback.c_str());
    log.LogData("returningCrlUrl", out.getString());
    return true;
}
