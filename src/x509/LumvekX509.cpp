/*
 * Decodes an X.509 certificate, given as plain DER or inside PKCS #7 SignedData, and answers
 * queries about its fields, names, extensions and public key. Loading resets the object, picks the
 * certificate and lets loadRoot check its shape; the getters then reach the signed fields through
 * tbsField and extension values through extensionByOid or decodeExtension. Without a certificate
 * the root is null and tbsField returns null, which the getters report as failure. Methods lock
 * the object and call one another while holding the lock, so it must allow re-entry by the same
 * thread. The holder class keeps one counted reference, so certificates can sit in pointer arrays.
 */
#include "x509/LumvekX509.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "core/LogBase.h"
#include "crypto/KnownOids.h"
#include "platform/LumvekSysTime.h"
#include "platform/Psdk.h"
#include "pubkey/Asn1.h"
#include "pubkey/Der.h"
#include "x509/CertPool.h"
#include "x509/DistinguishedName.h"

namespace {

// out is written only on success; a null node or one that is not an OID gives false.
bool oidOf(const Asn1* node, std::string& out) {
    StringBuffer sb;
    if (!node || !node->isOid() || !node->GetOid(sb)) return false;
    out = sb.getString();
    return true;
}

// The OID that begins an AlgorithmIdentifier.
bool algOid(const Asn1* algId, XString& out) {
    out.clear();
    std::string oid;
    // Only the first part is read, so algorithm parameters have no effect on the result. Since out
    // was cleared, a failure leaves it empty.
    if (!algId || !algId->isSequence() || !oidOf(algId->getAsnPart(0), oid)) return false;
    return out.appendUtf8(oid.c_str());
}

// Reads two bytes without a length test, so the caller must know they exist. "07" gives 7;
// anything but two ASCII digits gives false and leaves v alone.
bool twoDigits(const char* p, int& v) {
    if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
    v = (p[0] - '0') * 10 + (p[1] - '0');
    return true;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // The year is counted from March, which puts a leap day at its very end. January and February
    // therefore belong to the year before.
    y -= m <= 2;
    // An era is 400 years. The adjustment for negative years makes the division round down, so
    // that yoe stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March: for 1 March the month term is 0 and the result 0; for 1 January it is
    // (153 * 10 + 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01, era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// 2000 is a leap year by the 400 rule, while 1900 is not.
bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

LumvekX509::LumvekX509() : m_root(nullptr) {}

LumvekX509::~LumvekX509() {
    if (m_root) m_root->decRefCount();
}

// Returns null when memory runs out. No reference is taken here; LumvekX509Holder, for one, adds
// its own after the call.
LumvekX509* LumvekX509::createNewX509() { return new (std::nothrow) LumvekX509(); }

// The cached key encodings have to go together with the certificate, or get_PublicKey and
// getSpkiDer would answer for the one loaded before.
void LumvekX509::reset() {
    m_certDer.clear();
    m_tbsDer.clear();
    m_publicKeyDer.clear();
    m_spkiDer.clear();
    if (m_root) m_root->decRefCount();
    m_root = nullptr;
}

// Decodes a Certificate: SEQUENCE { tbs SEQUENCE, AlgorithmIdentifier, BIT
// STRING }. The to-be-signed bytes are kept as they stand in the input, so
// that a certificate that is not strict DER still verifies over what its
// issuer signed.
bool LumvekX509::loadRoot(const unsigned char* p, uint32_t n, LogBase& log) {
    // The object must be reset before this runs, because the certificate bytes are appended to
    // m_certDer.
    uint32_t used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(p, n, used, log));
    if (!root) {
        log.LogError("Failed to convert DER to XML.");
        return false;
    }
    const Asn1* tbsNode = root->getAsnPart(0);
    const Asn1* sigAlg = root->getAsnPart(1);
    const Asn1* sig = root->getAsnPart(2);
    if (!root->isSequence() || root->numAsnParts() != 3 || !tbsNode || !tbsNode->isSequence() || !sigAlg ||
        !sigAlg->isSequence() || !sig || !sig->isUniversal(Asn1::kTagBitString)) {
        log.LogError("Not an X.509 certificate.");
        return false;
    }
    // This second decode serves only to produce m_tbsDer; the getters read the fully decoded root.
    Asn1Owner shallow(Asn1::DecodeToAsn_1Step(p, used, log));
    if (!shallow || !shallow->DecodeInner(false, log) || !shallow->getAsnPart(0)) {
        log.LogError("Failed to ASN decode certificate DER.");
        return false;
    }
    // Only the bytes that the decoder consumed are kept, so data after the certificate does not
    // enter its size or thumbprint.
    m_certDer.append(p, used);
    if (!shallow->getAsnPart(0)->EncodeToDer(m_tbsDer, false, log)) return false;
    m_root = root.release();
    // m_root has to be set first, as tbsField reads through it. The fields tested are those that a
    // certificate must have; a version or extensions may be absent. If one is missing, reset drops
    // what has been stored so far.
    if (!tbsField(kSerial) || !tbsField(kIssuer) || !tbsField(kValidity) || !tbsField(kSubject) || !tbsField(kSpki)) {
        log.LogError("Not an X.509 certificate.");
        reset();
        return false;
    }
    return true;
}

bool LumvekX509::loadX509Der(const DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "loadX509Der");
    return loadX509DerAlt(der.getData2(), der.getSize(), nullptr, log);
}

bool LumvekX509::loadX509DerAlt(const unsigned char* p, uint32_t n, SystemCerts* pool, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "loadX509DerAlt");
    // The earlier certificate is dropped before the input is looked at, so a failed load does not
    // leave it in place.
    reset();
    if (!p || n == 0) {
        log.LogError("Failed to convert DER to XML.");
        return false;
    }
    uint32_t used = 0;
    Asn1Owner top(Asn1::DecodeToAsn(p, n, used, log));
    if (!top) {
        log.LogError("Failed to convert DER to XML.");
        return false;
    }
    std::string contentType;
    // The first part tells the two formats apart: a Certificate begins with a SEQUENCE, a
    // ContentInfo with an OID.
    if (!top->isSequence() || !oidOf(top->getAsnPart(0), contentType)) return loadRoot(p, n, log);

    // ContentInfo { signedData, [0] SignedData { ..., [0] certificates } }.
    const Asn1* explicit0 = top->getAsnPart(1);
    const Asn1* signedData = explicit0 ? explicit0->getAsnPart(0) : nullptr;
    const Asn1* certs = nullptr;
    // Finds the certificates by tag rather than by index. The fields before them in SignedData
    // have universal tags, and revocation lists carry [1], so neither can be mistaken for the
    // constructed [0].
    for (int i = 0; signedData && i < signedData->numAsnParts(); ++i) {
        const Asn1* part = signedData->getAsnPart(i);
        if (part->getAsnClass() == Asn1::kContextSpecific && part->getAsnTag() == 0 && part->isConstructed()) {
            certs = part;
            break;
        }
    }
    if (contentType != lvoid::kSignedData || !signedData || !signedData->isSequence() || !certs) {
        log.LogError("Unrecognized PKCS7 cert format.");
        return false;
    }
    DataBuffer first;
    // The pool, when there is one, receives each certificate that encodes, while only the first of
    // them is kept for this object. One that fails to encode is passed over without ending the
    // load.
    for (int i = 0; i < certs->numAsnParts(); ++i) {
        DataBuffer der;
        if (!certs->getAsnPart(i)->EncodeToDer(der, false, log)) continue;
        if (pool) pool->addCertDer(der, log);
        if (first.empty()) first.append(der);
    }
    if (first.empty()) {
        log.LogError("PKCS7 holds no certificates.");
        return false;
    }
    // The certificate loaded is the first in stored order, which need not be the signer's.
    return loadRoot(first.getData2(), first.getSize(), log);
}

// The node belongs to m_root, so it is valid only until the next load or reset.
Asn1* LumvekX509::tbs() const { return m_root ? m_root->getAsnPart(0) : nullptr; }

// Finds a field of the to-be-signed part by role and checks its type; null stands for absent,
// mistyped or no certificate loaded. The node is borrowed from m_root. The role constants from
// kSerial on must follow the order of the fields in the certificate, since the index is computed
// from them.
Asn1* LumvekX509::tbsField(int role) const {
    const Asn1* t = tbs();
    if (!t) return nullptr;
    const Asn1* first = t->getAsnPart(0);
    const bool hasVersion = first && first->getAsnClass() == Asn1::kContextSpecific && first->getAsnTag() == 0;
    // The version has an explicit [0] tag, so the integer is one level further down.
    if (role == kVersion) return hasVersion ? first->getAsnPart(0) : nullptr;
    if (role == kExtensions) {
        // Without a version, the six mandatory fields take indexes 0 to 5, so extensions cannot
        // come before index 6. The tag test passes over the optional unique identifiers, [1] and
        // [2].
        for (int i = t->numAsnParts() - 1; i >= 6; --i) {
            const Asn1* p = t->getAsnPart(i);
            if (p->getAsnClass() == Asn1::kContextSpecific && p->getAsnTag() == 3 && p->isConstructed()) {
                Asn1* exts = p->getAsnPart(0);
                return exts && exts->isSequence() ? exts : nullptr;
            }
        }
        return nullptr;
    }
    // An absent version moves each field down by one: the serial number is at index 1 when a
    // version is present and at 0 when it is not.
    Asn1* node = t->getAsnPart((hasVersion ? 1 : 0) + role - kSerial);
    if (!node) return nullptr;
    // The serial number must be a primitive INTEGER and the other roles a SEQUENCE; callers rely
    // on this and do not check again.
    const bool ok =
        role == kSerial ? node->isUniversal(Asn1::kTagInteger) && !node->isConstructed() : node->isSequence();
    return ok ? node : nullptr;
}

// ---- Raw forms and digests ----

void LumvekX509::getCertDer(DataBuffer& out) {
    CritSecExitor lock(this);
    // Adds to what out already holds, whereas getTbsDer clears it first.
    out.append(m_certDer);
}

uint32_t LumvekX509::getCertDerSize() {
    CritSecExitor lock(this);
    return m_certDer.getSize();
}

bool LumvekX509::getXml(XString& out, LogBase& log) {
    CritSecExitor lock(this);
    out.clear();
    StringBuffer xml;
    if (m_certDer.empty() || !Der::der_to_xml(m_certDer, false, true, xml, nullptr, log)) return false;
    return out.appendSbUtf8(xml);
}

bool LumvekX509::get_Sha1Thumbprint(DataBuffer& out, LogBase&) {
    CritSecExitor lock(this);
    if (m_certDer.empty()) return false;
    // Hashes the complete certificate, signature included. getCertHash covers only the
    // to-be-signed part, so the two differ even for the same algorithm.
    return _lvHash::doHash(m_certDer.getData2(), m_certDer.getSize(), _lvHash::kSha1, out);
}

bool LumvekX509::get_Sha1ThumbprintX(XString& out, LogBase& log) {
    DataBuffer d;
    if (!get_Sha1Thumbprint(d, log)) return false;
    StringBuffer h;
    if (!d.encodeDB("hex", h)) {
        log.LogError("No hex encoder for the thumbprint.");
        return false;
    }
    return out.appendSbUtf8(h);
}

bool LumvekX509::getTbsDer(DataBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    // False when no certificate is loaded, so an empty result does not pass for signed data.
    return out.append(m_tbsDer) && !out.empty();
}

// Hashes the bytes that the issuer's signature covers, which makes this the digest for checking a
// signature and not a thumbprint.
bool LumvekX509::getCertHash(int hashId, DataBuffer& out, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getCertHash");
    out.clear();
    if (m_tbsDer.empty()) {
        log.LogError("Failed to get certificate DER.");
        return false;
    }
    return _lvHash::doHash(m_tbsDer.getData2(), m_tbsDer.getSize(), hashId, out) && !out.empty();
}

// ---- Fields ----

bool LumvekX509::get_Version(XString& out, LogBase&) {
    CritSecExitor lock(this);
    out.clear();
    uint32_t v = 0;
    const Asn1* node = tbsField(kVersion);
    // The stored number is one less than the usual name: 2 gives "3". A certificate that leaves
    // the version out gives false and an empty string, not "1".
    if (!node || !node->getUnsignedLong(v) || v > 100) return false;
    return out.appendUtf8(std::to_string(v + 1).c_str());
}

bool LumvekX509::get_SubjectSerial(XString& out, LogBase& log) {
    CritSecExitor lock(this);
    out.clear();
    const Asn1* serial = tbsField(kSerial);
    if (!serial) return false;
    const DataBuffer* c = serial->contentBytes();
    // Empty content gives "00", so a successful result has at least two digits. Otherwise each
    // content octet gives two digits, including a leading zero octet that keeps the number
    // positive: 00 81 becomes 0081.
    if (c->empty()) return out.appendUtf8("00");
    StringBuffer h;
    if (!c->encodeDB("hex", h)) {
        log.LogError("No hex encoder for the serial number.");
        return false;
    }
    return out.appendSbUtf8(h);
}

bool LumvekX509::getSerialOctets(DataBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    const Asn1* serial = tbsField(kSerial);
    // The octets come as stored, sign octet included, so they can be compared with another
    // certificate's only in that same form.
    return serial && serial->isUniversal(Asn1::kTagInteger) && out.append(*serial->contentBytes());
}

bool LumvekX509::get_SerialNumber(XString& out, LogBase& log) {
    XString s;
    if (!get_SubjectSerial(s, log)) return false;
    // Content octets always give an even number of digits.
    return out.appendUtf8(s.getUtf8());
}

bool LumvekX509::get_Signature(XString& out, LogBase&) {
    CritSecExitor lock(this);
    // This is the algorithm named within the signed part; get_SignatureAlgorithm reads the one
    // that stands beside the signature.
    return algOid(tbsField(kInnerAlg), out);
}

bool LumvekX509::get_SignatureAlgorithm(XString& out, LogBase&) {
    CritSecExitor lock(this);
    return algOid(m_root ? m_root->getAsnPart(1) : nullptr, out);
}

bool LumvekX509::get_SignatureValue(DataBuffer& out, LogBase&) {
    CritSecExitor lock(this);
    out.clear();
    const Asn1* bits = m_root ? m_root->getAsnPart(2) : nullptr;
    return bits && bits->getBitString(out);
}

// UTCTime YYMMDDhhmmss (years 50 to 99 are 19YY, RFC 5280 4.1.2.5.1) or
// GeneralizedTime YYYYMMDDhhmmss, read as GMT; what follows the seconds is
// ignored. A field out of range makes the time unreadable.
bool LumvekX509::timeSeconds(const Asn1* t, int64_t& out) const {
    if (!t || t->isConstructed() || t->getAsnClass() != Asn1::kUniversal) return false;
    const bool generalized = t->getAsnTag() == Asn1::kTagGeneralizedTime;
    if (!generalized && t->getAsnTag() != Asn1::kTagUtcTime) return false;
    const DataBuffer* c = t->contentBytes();
    // Checking the length here is what allows the twoDigits calls below to read without a bound:
    // 14 digits for GeneralizedTime, 12 for UTCTime.
    const uint32_t need = generalized ? 14 : 12;
    if (c->getSize() < need) return false;
    const char* p = reinterpret_cast<const char*>(c->getData2());
    int year = 0, hi = 0, mo, d, h, mi, s;
    if (generalized) {
        // The four-digit year is read as two pairs: for 2051, hi is 20 and year is 51, which the
        // next step joins. p then moves past the year, so both formats continue with the month at
        // p.
        if (!twoDigits(p, hi) || !twoDigits(p + 2, year)) return false;
        year += hi * 100;
        p += 4;
    } else {
        if (!twoDigits(p, year)) return false;
        year += year >= 50 ? 1900 : 2000;
        p += 2;
    }
    if (!twoDigits(p, mo) || !twoDigits(p + 2, d) || !twoDigits(p + 4, h) || !twoDigits(p + 6, mi) ||
        !twoDigits(p + 8, s))
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it indexes kDays. The leap-year test adds 1 to February's 28
    // days. A second of 60 is accepted and counts as the first second of the next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] + (mo == 2 && isLeap(year)) || h > 23 || mi > 59 || s > 60)
        return false;
    // daysFromCivil returns a 64-bit number, so the product is 64-bit too and dates after 2038
    // fit. One second past midnight on 1970-01-02 gives 86401.
    out = daysFromCivil(year, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

bool LumvekX509::getValiditySeconds(bool from, int64_t& out, LogBase& log) {
    CritSecExitor lock(this);
    const Asn1* validity = tbsField(kValidity);
    // Part 0 is the start of the validity period and part 1 its end.
    const Asn1* t = validity ? validity->getAsnPart(from ? 0 : 1) : nullptr;
    if (!t) {
        log.LogError("Failed to get X509 certificate Valid-From date/timme");
        return false;
    }
    if (!timeSeconds(t, out)) {
        log.LogError("Unexpected date/time content.");
        return false;
    }
    return true;
}

bool LumvekX509::get_Valid_To_or_From_UTC(bool from, LumvekSysTime& out, LogBase& log) {
    int64_t secs = 0;
    if (!getValiditySeconds(from, secs, log)) return false;
    out.fromUnixTime64(false, secs);
    return true;
}

bool LumvekX509::isExpiredAt(int64_t now, LogBase& log) {
    int64_t notBefore = 0, notAfter = 0;
    // A certificate whose period cannot be read counts as expired, so callers need no separate
    // error path to turn it down.
    if (!getValiditySeconds(true, notBefore, log) || !getValiditySeconds(false, notAfter, log)) {
        log.LogError("The certificate's validity period cannot be read; it is taken as invalid.");
        return true;
    }
    // Both ends belong to the period: at exactly notAfter the certificate is still valid. One that
    // is not valid yet also counts as expired.
    return now > notAfter || now < notBefore;
}

bool LumvekX509::isCertExpired(LogBase& log) { return isExpiredAt(Psdk::getCurrentUnixTime(), log); }

// ---- Names ----

bool LumvekX509::nameValue(bool subject, const char* oid, XString& out) {
    // Takes no lock itself; get_SubjectValue and get_IssuerValue hold it during the call. Each
    // attribute of a multi-valued RDN is looked at, unlike in the DN text, which shows only the
    // first.
    out.clear();
    const Asn1* name = tbsField(subject ? kSubject : kIssuer);
    if (!name || !oid) return false;
    for (int i = 0; i < name->numAsnParts(); ++i) {
        const Asn1* rdn = name->getAsnPart(i);
        for (int j = 0; rdn->isSet() && j < rdn->numAsnParts(); ++j) {
            const Asn1* atv = rdn->getAsnPart(j);
            std::string type, value;
            if (!atv->isSequence() || !oidOf(atv->getAsnPart(0), type) || type != oid) continue;
            // A value that cannot be read as text does not end the search, so a later attribute of
            // the same type can still answer.
            if (!DistinguishedName::valueToUtf8(atv->getAsnPart(1), value)) continue;
            return out.appendUtf8(value.c_str());
        }
    }
    return false;
}

bool LumvekX509::get_SubjectValue(const char* oid, XString& out, LogBase& log) {
    CritSecExitor lock(this);
    // Tested here to log a missing subject; an attribute that is merely absent gives false without
    // a message.
    if (!tbsField(kSubject)) {
        log.LogError("Navigation to the certificate subject failed.");
        return false;
    }
    return nameValue(true, oid, out);
}

bool LumvekX509::get_IssuerValue(const char* oid, XString& out, LogBase& log) {
    CritSecExitor lock(this);
    if (!tbsField(kIssuer)) {
        log.LogError("Cannot get certificate issuer value (1)");
        return false;
    }
    return nameValue(false, oid, out);
}

bool LumvekX509::getNameDer(bool subject, DataBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    const Asn1* name = tbsField(subject ? kSubject : kIssuer);
    LogNull quiet;
    return name && name->EncodeToDer(out, false, quiet);
}

// Decodes a fresh copy from DER, which the caller must release. It does not depend on m_root and
// so stays valid after the certificate is reset.
Asn1* LumvekX509::getDnAsn(bool subject, LogBase& log) {
    DataBuffer der;
    if (!getNameDer(subject, der)) return nullptr;
    uint32_t used = 0;
    return Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log);
}

bool LumvekX509::getNameKey(bool subject, std::string& out) {
    CritSecExitor lock(this);
    return DistinguishedName::normalizedKey(tbsField(subject ? kSubject : kIssuer), out);
}

bool LumvekX509::getDN(bool subject, bool withNames, XString& out, LogBase& log, int dnStyle) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "dn_getDN");
    out.clear();
    std::string text;
    // With no certificate loaded the node is null, which nameToText turns down, so no test is
    // needed here.
    if (!DistinguishedName::nameToText(tbsField(subject ? kSubject : kIssuer), withNames, false, dnStyle, text, log))
        return false;
    return out.appendUtf8(text.c_str());
}

bool LumvekX509::getDN_reverseOrder(bool subject, bool withNames, int dnStyle, XString& out, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "dn_getDN_reverseOrder");
    out.clear();
    std::string text;
    if (!DistinguishedName::nameToText(tbsField(subject ? kSubject : kIssuer), withNames, true, dnStyle, text, log))
        return false;
    return out.appendUtf8(text.c_str());
}

bool LumvekX509::getDnJson(bool subject, StringBuffer& out, LogBase& log, int dnStyle) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getDnJson");
    const Asn1* name = tbsField(subject ? kSubject : kIssuer);
    if (!name) return false;
    const int n = name->numAsnParts();
    // Members are written last RDN first. i counts positions in the output, which puts the comma
    // before each member but the first. No braces are written, so the caller has to supply them
    // around the members.
    for (int i = 0; i < n; ++i) DistinguishedName::appendToDnJson(name->getAsnPart(n - 1 - i), i, dnStyle, out, log);
    return true;
}

// Compares normalized names, so differences in ASCII case or spacing do not matter. It does not
// check a signature: true means that subject and issuer have the same name, not that the
// certificate signed itself.
bool LumvekX509::isIssuerSelf(LogBase&) {
    std::string issuer, subject;
    return getNameKey(false, issuer) && getNameKey(true, subject) && issuer == subject;
}

bool LumvekX509::matchesIssuerCnAndSerial(const char* issuerCn, const char* serialHex, LogBase& log) {
    if (!issuerCn || !serialHex) return false;
    std::string want = serialHex;
    // get_SerialNumber gives two digits per octet, so an odd-length argument needs a leading zero:
    // "1A3" is compared as "01A3".
    if (want.size() % 2) want.insert(want.begin(), '0');
    XString serial, cn;
    if (!get_SerialNumber(serial, log) || !serial.getUtf8Sb().equalsIgnoreCase(want.c_str())) return false;
    // The common name must match byte for byte, while the serial number above is compared without
    // regard to case.
    return get_IssuerCN(cn, log) && strcmp(cn.getUtf8(), issuerCn) == 0;
}

bool LumvekX509::isIssuedBy(LumvekX509& candidate, LogBase& log) {
    StringBuffer aki, ski;
    LogNull quiet(log);
    // When both key identifiers are present they alone decide, so a mismatch gives false even if
    // the names agree. This tells apart issuers that share a name but have different keys.
    if (getAuthorityKeyIdentifier(aki, quiet) && candidate.getSubjectKeyIdentifier(ski, quiet)) return aki.equals(ski);
    std::string issuer, subject;
    // Reached when either identifier is missing. A match by name or identifier makes the candidate
    // a possible issuer; the signature still has to be verified with its key.
    return getNameKey(false, issuer) && candidate.getNameKey(true, subject) && issuer == subject;
}

// ---- Extensions ----

Asn1* LumvekX509::extensionByOid(const char* oid, bool* critical) const {
    const Asn1* exts = tbsField(kExtensions);
    if (!exts || !oid) return nullptr;
    for (int i = 0; i < exts->numAsnParts(); ++i) {
        const Asn1* ext = exts->getAsnPart(i);
        std::string type;
        if (!ext->isSequence() || !oidOf(ext->getAsnPart(0), type) || type != oid) continue;
        const Asn1* second = ext->getAsnPart(1);
        // The critical flag defaults to false and is normally left out then, so the value is at
        // index 1 or, after a flag, at index 2.
        const bool hasFlag = second && second->isUniversal(Asn1::kTagBoolean);
        Asn1* value = ext->getAsnPart(hasFlag ? 2 : 1);
        // The first extension with this OID decides: if its value is not an OCTET STRING the
        // search ends with null, and critical is not written.
        if (!value || !value->isUniversal(Asn1::kTagOctetString)) return nullptr;
        if (critical) {
            const DataBuffer* f = hasFlag ? second->contentBytes() : nullptr;
            *critical = f && f->getSize() == 1 && f->firstByte() != 0;
        }
        return value;
    }
    return nullptr;
}

bool LumvekX509::getExtensionDerDataByOid(const char* oid, DataBuffer& out, LogBase&) {
    CritSecExitor lock(this);
    out.clear();
    const Asn1* value = extensionByOid(oid, nullptr);
    // Gives the content of the OCTET STRING, which is the encoded extension value without its
    // wrapper.
    return value && value->getAsnContent(out);
}

// Works on a copy of the bytes, so the tree returned is independent of m_root and the caller must
// release it. Null covers a missing, empty or undecodable extension alike.
Asn1* LumvekX509::decodeExtension(const char* oid) {
    DataBuffer der;
    LogNull quiet;
    if (!getExtensionDerDataByOid(oid, der, quiet) || der.empty()) return nullptr;
    uint32_t used = 0;
    Asn1* value = Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, quiet);
    // Bytes left over after the value make the extension unreadable, so its readers see one
    // complete value or none.
    if (value && used != der.getSize()) {
        value->decRefCount();
        return nullptr;
    }
    return value;
}

bool LumvekX509::getExtensionAsnXmlByOid(const char* oid, StringBuffer& out, LogBase& log) {
    out.clear();
    DataBuffer der;
    if (!getExtensionDerDataByOid(oid, der, log) || der.empty()) return false;
    LogNull quiet;
    return Der::der_to_xml(der, false, true, out, nullptr, quiet);
}

bool LumvekX509::getExtensionTextByOid(const char* oid, StringBuffer& out, LogBase& log) {
    DataBuffer der;
    // The bytes are appended undecoded, any DER header included, and out is not cleared first.
    return getExtensionDerDataByOid(oid, der, log) &&
           out.appendN(reinterpret_cast<const char*>(der.getData2()), der.getSize());
}

bool LumvekX509::hasExtension(const char* oid) {
    CritSecExitor lock(this);
    return extensionByOid(oid, nullptr) != nullptr;
}

bool LumvekX509::getCriticalExtensionOids(StringBuffer& out) {
    CritSecExitor lock(this);
    out.clear();
    const Asn1* exts = tbsField(kExtensions);
    for (int i = 0; exts && i < exts->numAsnParts(); ++i) {
        const Asn1* ext = exts->getAsnPart(i);
        const Asn1* flag = ext->getAsnPart(1);
        std::string type;
        const DataBuffer* value = flag && flag->isUniversal(Asn1::kTagBoolean) ? flag->contentBytes() : nullptr;
        if (!ext->isSequence() || !oidOf(ext->getAsnPart(0), type) || !value || value->firstByte() == 0) continue;
        out.append(type.c_str());
        out.appendChar('\n');
    }
    // True even when there are no extensions, so an empty list means that none is marked critical.
    return true;
}

void LumvekX509::getExtensionList(std::vector<std::pair<std::string, bool>>& out) {
    CritSecExitor lock(this);
    out.clear();
    const Asn1* exts = tbsField(kExtensions);
    for (int i = 0; exts && i < exts->numAsnParts(); ++i) {
        const Asn1* ext = exts->getAsnPart(i);
        const Asn1* flag = ext->getAsnPart(1);
        std::string type;
        // An extension that cannot be read still gets an entry, with an empty OID. The list thus
        // has one entry per extension in stored order, repeats included, and a caller can notice
        // both cases.
        if (!ext->isSequence() || !oidOf(ext->getAsnPart(0), type)) type.clear();
        const DataBuffer* value = flag && flag->isUniversal(Asn1::kTagBoolean) ? flag->contentBytes() : nullptr;
        const bool critical = value && value->getSize() == 1 && value->firstByte() != 0;
        out.emplace_back(type, critical);
    }
}

namespace {

bool base64Of(const DataBuffer& bytes, StringBuffer& out) {
    out.clear();
    // An empty identifier counts as missing; otherwise two empty ones would compare as equal.
    if (bytes.empty()) return false;
    return bytes.encodeDB("base64", out) && out.getSize() != 0;
}

}  // namespace

bool LumvekX509::getSubjectKeyIdentifier(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getSubjectKeyIdentifier", log.m_verboseLogging);
    out.clear();
    Asn1Owner ski(decodeExtension(lvoid::kSubjectKeyIdentifier));
    // The identifier is an OCTET STRING within the extension's own OCTET STRING. extensionByOid
    // has opened the outer one, and this opens the inner one.
    if (!ski || !ski->isUniversal(Asn1::kTagOctetString) || ski->isConstructed()) return false;
    return base64Of(*ski->contentBytes(), out);
}

bool LumvekX509::getAuthorityKeyIdentifier(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "getAuthorityKeyIdentifier", log.m_verboseLogging);
    out.clear();
    // AuthorityKeyIdentifier ::= SEQUENCE { keyIdentifier [0] IMPLICIT OCTET STRING OPTIONAL, ... }
    Asn1Owner aki(decodeExtension(lvoid::kAuthorityKeyIdentifier));
    if (!aki || !aki->isSequence()) return false;
    const Asn1* id = aki->getAsnPart(0);
    // The identifier is optional, so part 0 may instead be the issuer name [1] or serial number
    // [2]; the tag test keeps those from being taken for it. As the tag is implicit, the content
    // is the identifier itself, and it gets the same base64 form as the subject's so that
    // isIssuedBy can compare them.
    if (!id || id->getAsnClass() != Asn1::kContextSpecific || id->getAsnTag() != 0 || id->isConstructed()) return false;
    return base64Of(*id->contentBytes(), out);
}

bool LumvekX509::getBasicConstraints(bool& isCa, int& pathLen, LogBase& log) {
    isCa = false;
    // -1 stands for no path length limit, which differs from a limit of 0.
    pathLen = -1;
    // BasicConstraints ::= SEQUENCE { cA BOOLEAN DEFAULT FALSE, pathLenConstraint INTEGER OPTIONAL }
    Asn1Owner bc(decodeExtension(lvoid::kBasicConstraints));
    if (!bc || !bc->isSequence()) return false;
    int i = 0;
    const Asn1* p = bc->getAsnPart(0);
    if (p && p->isUniversal(Asn1::kTagBoolean)) {
        const DataBuffer* value = p->contentBytes();
        isCa = value && value->firstByte() != 0;
        // Steps on only when the flag was present, so a path length that comes first is still
        // found at part 0.
        p = bc->getAsnPart(++i);
    }
    if (p) {
        uint32_t v = 0;
        // The upper bound keeps the cast to int from turning negative, which could read as no
        // limit. isCa may already be set when this returns false, so callers must look at the
        // result before using it.
        if (!p->isUniversal(Asn1::kTagInteger) || !p->getUnsignedLong(v) || v > 0x7FFFFFFF) return false;
        pathLen = static_cast<int>(v);
    }
    return true;
}

bool LumvekX509::getKeyUsage(uint32_t& bits, LogBase& log) {
    bits = 0;
    Asn1Owner ku(decodeExtension(lvoid::kKeyUsage));
    if (!ku || !ku->isUniversal(Asn1::kTagBitString)) return false;
    DataBuffer b;
    // Bit numbers in the result match those of the standard: a first octet of 0x06 has bits 5 and
    // 6 set and gives 0x60. Two octets are enough, as bit 8 is the highest defined. False means
    // that the extension is missing or unreadable, as opposed to present with no bit set.
    if (!ku->getBitString(b)) return false;
    // Bit 0 is the most significant bit of the first octet.
    for (uint32_t i = 0; i < 2 && i < b.getSize(); ++i)
        for (int j = 0; j < 8; ++j)
            if (b.byteAt(i) & (0x80 >> j)) bits |= 1u << (i * 8 + j);
    return true;
}

bool LumvekX509::getRfc822Name(XString& out, LogBase& log) {
    LogContextExitor ctx(log, "getRfc822Name", log.m_verboseLogging);
    out.clear();
    Asn1Owner san(decodeExtension(lvoid::kSubjectAltName));
    if (!san) return false;
    std::string joined;
    for (int i = 0; san->isSequence() && i < san->numAsnParts(); ++i) {
        const Asn1* gn = san->getAsnPart(i);
        // Only e-mail entries, tagged [1], are taken; DNS names and other kinds are passed over.
        // Several addresses are joined by commas without blanks, and empty ones add nothing.
        if (gn->getAsnClass() != Asn1::kContextSpecific || gn->getAsnTag() != 1 || gn->isConstructed()) continue;
        const DataBuffer* c = gn->contentBytes();
        if (c->empty()) continue;
        if (!joined.empty()) joined += ',';
        joined.append(reinterpret_cast<const char*>(c->getData2()), c->getSize());
    }
    if (joined.empty()) {
        log.LogError("Unexpected SubjectAltName");
        return false;
    }
    return out.appendUtf8(joined.c_str());
}

bool LumvekX509::getEmailAddress(XString& out, LogBase& log) {
    out.clear();
    // An address in the subject wins over the alternative names. The result is true even if
    // neither has one, so callers must test out for being empty.
    if (get_SubjectE(out, log) && !out.isEmpty()) return true;
    LogNull quiet(log);
    getRfc822Name(out, quiet);
    return true;
}

// ---- Public key ----

bool LumvekX509::get_PublicKeyAlgorithm(XString& out, LogBase&) {
    CritSecExitor lock(this);
    const Asn1* spki = tbsField(kSpki);
    return algOid(spki ? spki->getAsnPart(0) : nullptr, out);
}

bool LumvekX509::getSpkiDer(DataBuffer& out, LogBase& log) {
    CritSecExitor lock(this);
    out.clear();
    // The encoding is made at the first request and then kept until reset.
    if (m_spkiDer.empty()) {
        const Asn1* spki = tbsField(kSpki);
        if (!spki) {
            log.LogError("No SubjectPublicKeyInfo found in ASN.1");
            return false;
        }
        if (!spki->EncodeToDer(m_spkiDer, false, log)) {
            log.LogError("Error encoding SubjectPublicKeyInfo to DER.");
            // A partly written encoding has to go, because the next call would take a buffer that
            // is not empty for a finished one.
            m_spkiDer.clear();
            return false;
        }
    }
    return out.append(m_spkiDer);
}

bool LumvekX509::get_PublicKey(DataBuffer& out, LogBase& log) {
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "x509_getPublicKey", log.m_verboseLogging);
    out.clear();
    if (!m_publicKeyDer.empty()) return out.append(m_publicKeyDer);
    XString alg;
    get_PublicKeyAlgorithm(alg, log);
    const std::string oid = alg.getUtf8();
    // DSA and elliptic-curve keys cannot be used without the domain parameters or curve, which
    // stand in the AlgorithmIdentifier, so the whole SubjectPublicKeyInfo is returned. For other
    // supported algorithms, such as RSA, the result is only the content of the BIT STRING.
    if (oid == lvoid::kDsa || oid == lvoid::kEcPublicKey) return getSpkiDer(out, log);
    if (oid == lvoid::kDstu4145) {
        LogContextExitor unsupported(log, "unsupportedAlgorithm");
        log.LogData("oid", oid.c_str());
        log.LogData("algorithmName", "Gost34310WithGost34311");
        log.LogError("Lumvek does not support Gost34310WithGost34311");
        return false;
    }
    const Asn1* spki = tbsField(kSpki);
    const Asn1* bits = spki ? spki->getAsnPart(1) : nullptr;
    if (!bits || !bits->isUniversal(Asn1::kTagBitString) || !bits->getBitString(out) || out.empty()) return false;
    // Only the BIT STRING form is kept in m_publicKeyDer; the whole-structure form has its own
    // store in getSpkiDer. Caching it there too would not change what is returned.
    return m_publicKeyDer.append(out);
}

bool LumvekX509::getSpkiFingerprint(const StringBuffer& hashName, const StringBuffer& encoding, XString& out,
                                    LogBase& log) {
    LogContextExitor ctx(log, "getSpkiFingerprint", log.m_verboseLogging);
    DataBuffer spki, digest;
    if (!getSpkiDer(spki, log)) return false;
    int id = _lvHash::hashId(hashName.getString());
    // A hash name that is not recognized falls back to SHA-1 instead of failing. As the digest
    // covers only the key and its algorithm, a renewed certificate with the same key keeps its
    // fingerprint.
    if (id <= 0) id = _lvHash::kSha1;
    if (!_lvHash::doHash(spki.getData2(), spki.getSize(), id, digest)) return false;
    StringBuffer enc;
    if (!digest.encodeDB(encoding.getString(), enc)) return false;
    return out.appendSbUtf8(enc);
}

// ---- Holder ----

LumvekX509Holder::LumvekX509Holder() : m_x509(LumvekX509::createNewX509()) {
    // The holder owns one reference, given back by its destructor or by setX509. m_x509 is null if
    // the certificate could not be allocated.
    if (m_x509) m_x509->incRefCount();
}

LumvekX509Holder::~LumvekX509Holder() {
    if (m_x509) m_x509->decRefCount();
}

LumvekX509Holder* LumvekX509Holder::createFromDer(const unsigned char* p, uint32_t n, LogBase& log) {
    std::unique_ptr<LumvekX509Holder> h(new (std::nothrow) LumvekX509Holder());
    // On failure the unique_ptr deletes the holder, and the holder's destructor gives up its
    // reference to the certificate.
    if (!h || !h->m_x509 || !h->m_x509->loadX509DerAlt(p, n, nullptr, log)) return nullptr;
    return h.release();
}

LumvekX509Holder* LumvekX509Holder::createFromX509(LumvekX509* x, LogBase&) {
    if (!x) return nullptr;
    LumvekX509Holder* h = new (std::nothrow) LumvekX509Holder();
    if (!h) return nullptr;
    // The empty certificate made by the constructor is replaced by x. setX509 adds a reference, so
    // the caller keeps its own.
    h->setX509(x);
    return h;
}

bool LumvekX509Holder::appendNewX509Holder(LumvekX509* x, ExtPtrArray& arr, LogBase& log) {
    LumvekX509Holder* h = createFromX509(x, log);
    if (!h) return false;
    if (!arr.appendObject(h)) {
        // The array did not take the holder, so it is deleted here; only the holder's reference to
        // x goes with it. After a successful append the array is responsible for the holder.
        delete h;
        return false;
    }
    return true;
}

LumvekX509* LumvekX509Holder::getNthX509(ExtPtrArray& arr, int i) {
    // The cast is unchecked, so the array must contain nothing but holders. The certificate
    // returned is borrowed: no reference is added, and it may go away with its holder.
    LumvekX509Holder* h = static_cast<LumvekX509Holder*>(arr.elementAt(i));
    return h ? h->m_x509 : nullptr;
}

LumvekX509* LumvekX509Holder::getX509FromArray(ExtPtrArray& arr, unsigned i) {
    // A larger index would become negative when converted to int.
    return i > 0x7FFFFFFF ? nullptr : getNthX509(arr, static_cast<int>(i));
}

void LumvekX509Holder::setX509(LumvekX509* x) {
    if (!x || x == m_x509) return;
    // The new reference is taken before the old one is dropped, so x stays alive even if the old
    // certificate was what kept it so. Setting the same certificate again has already returned
    // above.
    x->incRefCount();
    if (m_x509) m_x509->decRefCount();
    m_x509 = x;
}
