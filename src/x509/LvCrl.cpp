/*
 * Decodes a DER certificate revocation list into an ASN.1 tree and takes the issuer name, issue
 * time and CRL number out of it. loadCrlDer drops the former state, keeps a copy of the input and
 * walks the tree by position. A check that does not hold returns through fail, which logs a number
 * and empties the object again, so no half-filled result stays behind. The tree is
 * reference-counted and held by m_asn until clear or the destructor releases it.
 */
#include "x509/LvCrl.h"

#include <string>

#include "core/StringBuffer.h"
#include "core/LogBase.h"
#include "crypto/KnownOids.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "pubkey/Asn1.h"
#include "x509/DistinguishedName.h"

namespace {

// True for n == 0, so the caller has to test the length itself.
bool isDigits(const unsigned char* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    return true;
}

// Both bytes must already be known to be digits: '2','4' gives 24.
int twoDigits(const unsigned char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// YYMMDDhhmm[ss]Z as RFC 5280 section 4.1.2.5.1 writes it; the fields must
// be in range, since a list dated by garbage must not look current.
bool parseUtcTime(const DataBuffer& content, LumvekSysTime& out, LogBase& log) {
    const unsigned char* p = content.getData2();
    const uint32_t n = content.getSize();
    // The length test comes first so that the twelve digits and p[12] lie inside the buffer.
    if (n < 13 || !isDigits(p, 12) || p[12] != 'Z') return false;
    const int month = twoDigits(p + 2), day = twoDigits(p + 4);
    const int hour = twoDigits(p + 6), minute = twoDigits(p + 8), second = twoDigits(p + 10);
    // Two digits cannot be negative, so the time of day needs upper bounds only; second 60 admits
    // a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    // The content has no terminating NUL, so the twelve digits are copied, without the Z, to get a
    // C string.
    const std::string text(reinterpret_cast<const char*>(p), 12);
    return out.fromAsnUtcDateTime(text.c_str(), log);
}

}  // namespace

_lvCrl::_lvCrl() : m_asn(nullptr), m_crlNumber(0) {}

_lvCrl::~_lvCrl() { clear(); }

// Leaves m_crlDer alone; loadCrlDer and fail empty it themselves. The null test makes repeated
// calls harmless.
void _lvCrl::clear() {
    if (m_asn) m_asn->decRefCount();
    m_asn = nullptr;
    m_thisUpdate.clear();
    m_issuerDn.clear();
    m_crlNumber = 0;
}

// Returns false in every case, so a check can log, reset and leave in one statement. errorNum
// tells which check stopped the load.
bool _lvCrl::fail(int errorNum, LogBase& log) {
    log.LogError("Error decoding CRL ASN.1");
    log.LogDataLong("errorNum", errorNum);
    clear();
    m_crlDer.clearWithDeallocate();
    return false;
}

bool _lvCrl::loadCrlDer(const DataBuffer& der, LogBase& log) {
    LogContextExitor ctx(log, "loadCrlDer");
    // Releases the tree of an earlier load; the assignment to m_asn below would otherwise leak it.
    clear();
    m_crlDer.clear();
    m_crlDer.append(der);

    uint32_t consumed = 0;
    m_asn = Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log);
    if (!m_asn) return fail(1, log);
    if (!m_asn->isSequence() || !m_asn->isConstructed()) return fail(2, log);
    // The three parts are the list to be signed, the signature algorithm and the signature.
    if (m_asn->numAsnParts() != 3) return fail(3, log);
    const Asn1* tbs = m_asn->getAsnPart(0);
    if (!tbs || !tbs->isSequence()) return fail(4, log);

    // TBSCertList: [version] signature issuer thisUpdate [nextUpdate]
    // [revokedCertificates] [0] crlExtensions.
    const int n = tbs->numAsnParts();
    int i = 0;
    const Asn1* first = tbs->getAsnPart(0);
    // The signature field is a SEQUENCE, so a leading INTEGER can only be the optional version.
    // With it the issuer is part 2 and thisUpdate part 3, without it parts 1 and 2.
    if (first && first->isUniversal(Asn1::kTagInteger)) ++i;
    ++i;  // signature
    const Asn1* issuer = i < n ? tbs->getAsnPart(i++) : nullptr;
    const Asn1* thisUpdate = i < n ? tbs->getAsnPart(i++) : nullptr;
    const Asn1* extensions = nullptr;
    // nextUpdate and revokedCertificates may each be absent, so the extensions are found by their
    // tag and not by position.
    for (int k = i; k < n; ++k) {
        const Asn1* part = tbs->getAsnPart(k);
        if (part->getAsnClass() == Asn1::kContextSpecific && part->getAsnTag() == 0) extensions = part;
    }

    if (!thisUpdate) return fail(5, log);
    if (!thisUpdate->isUniversal(Asn1::kTagUtcTime)) return fail(6, log);
    const DataBuffer* timeBytes = thisUpdate->contentBytes();
    if (!timeBytes || timeBytes->getSize() == 0) return fail(7, log);
    LumvekSysTime t;
    if (!parseUtcTime(*timeBytes, t, log)) return fail(8, log);
    _lvDateParser::SysTimeToRfc3339(t, false, true, m_thisUpdate, true);

    if (!issuer || !issuer->isSequence()) return fail(9, log);
    std::string dn;
    if (!DistinguishedName::nameToText(issuer, true, true, 0, dn, log)) return fail(10, log);
    m_issuerDn.append(dn.c_str());
    log.LogDataSb("issuerName", m_issuerDn);

    // Extensions are optional; without them m_crlNumber keeps the 0 that clear gave it.
    if (!extensions) return true;
    const Asn1* list = extensions->getAsnPart(0);
    if (!list || !list->isSequence()) return fail(14, log);
    for (int k = 0; k < list->numAsnParts(); ++k) {
        const Asn1* ext = list->getAsnPart(k);
        const Asn1* oidNode = ext ? ext->getAsnPart(0) : nullptr;
        StringBuffer oid;
        if (!oidNode || !oidNode->isOid() || !oidNode->GetOid(oid) || !oid.equals(lvoid::kCrlNumber)) continue;
        // extnValue is the last part (a critical flag may stand before it).
        const Asn1* value = ext->getAsnPart(ext->numAsnParts() - 1);
        const DataBuffer* octets = value ? value->contentBytes() : nullptr;
        if (!octets || !value->isUniversal(Asn1::kTagOctetString)) return fail(18, log);
        uint32_t used = 0;
        // The octet string wraps a second DER value. It is a tree of its own, to be released on
        // each path from here on.
        Asn1* number = Asn1::DecodeToAsn(octets->getData2(), octets->getSize(), used, log);
        const DataBuffer* digits = number ? number->contentBytes() : nullptr;
        if (!digits || !number->isUniversal(Asn1::kTagInteger) || digits->getSize() == 0) {
            if (number) number->decRefCount();
            return fail(19, log);
        }
        // The low 32 bits of the big-endian content octets.
        uint32_t v = 0;
        const unsigned char* d = digits->getData2();
        const uint32_t len = digits->getSize();
        // Starts four octets before the end: 01 02 03 04 05 begins at j = 1 and gives 0x02030405.
        for (uint32_t j = len > 4 ? len - 4 : 0; j < len; ++j) v = (v << 8) | d[j];
        m_crlNumber = v;
        // digits points into this tree, so it is released only after the octets are read.
        number->decRefCount();
        break;
    }
    return true;
}
