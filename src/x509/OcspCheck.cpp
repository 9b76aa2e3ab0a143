/*
 * Asks an OCSP responder whether a certificate is revoked and judges the answer. checkCertificate
 * finds the issuer, draws a random nonce, posts what buildRequest encodes and gives the body to
 * judgeReply with the same nonce. certIdOf serves both sides, so the identifier sought in the
 * reply is computed just as the one sent. judgeReply returns the status of the matching entry only
 * after the nonce, the dates and the signature have passed; any other outcome is kUndetermined,
 * which callers must keep apart from a real status.
 */
#include "x509/OcspCheck.h"

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "crypto/KnownOids.h"
#include "crypto/LumvekRand.h"
#include "core/LogBase.h"
#include "platform/Psdk.h"
#include "pubkey/Asn1.h"
#include "util/HttpPostHook.h"
#include "x509/CertPool.h"
#include "x509/LumvekX509.h"

namespace {

// In milliseconds, thus 30 seconds.
constexpr unsigned kPostTimeoutMs = 30000;
// One mebibyte, passed to the POST as the limit for the reply.
constexpr uint64_t kMaxReplyBytes = 1u << 20;

// Accepts null, so an optional part can be passed straight from getAsnPart.
bool isContext(const Asn1* n, uint32_t tag) {
    return n && n->getAsnClass() == Asn1::kContextSpecific && n->getAsnTag() == tag;
}

bool oidIs(const Asn1* n, const char* oid) {
    StringBuffer sb;
    return n && n->isOid() && n->GetOid(sb) && sb.equals(oid);
}

// Copies the content octets of a node with the given universal tag. out is emptied first, so after
// a failure it holds nothing from an earlier use.
bool primitive(const Asn1* n, uint32_t tag, DataBuffer& out) {
    out.clear();
    const DataBuffer* c = n && n->isUniversal(tag) ? n->contentBytes() : nullptr;
    return c && out.append(*c);
}

// The three parts of a CertID that name a certificate.
struct CertId {
    DataBuffer nameHash, keyHash, serial;
};

// The issuer's name is read from cert and the key from the issuer's own certificate. id must be
// newly made, since the serial number is appended to it.
bool certIdOf(Certificate& cert, Certificate& issuer, CertId& id, LogBase& log) {
    DataBuffer issuerName, spki, keyBits;
    if (!cert.getPartDer(0, issuerName, log)) {
        log.LogError("Failed to get cert issuer DER.");
        return false;
    }
    if (!issuer.getX509()->getSpkiDer(spki, log)) {
        log.LogError("Failed to get cert public key DER.");
        return false;
    }
    uint32_t used = 0;
    Asn1Owner tree(Asn1::DecodeToAsn(spki.getData2(), spki.getSize(), used, log));
    // A SubjectPublicKeyInfo is an algorithm followed by a BIT STRING. The key hash covers the key
    // bits alone, so the wrapping has to come off first.
    const Asn1* bits = tree ? tree->getAsnPart(1) : nullptr;
    if (!bits || !bits->getBitString(keyBits)) {
        log.LogError("Failed to get cert public key DER.");
        return false;
    }
    XString serialHex;
    // The serial number arrives as hex text and is turned into bytes, the form an INTEGER's
    // content has in a reply.
    if (!cert.getSerialNumber(serialHex, log) || !id.serial.appendEncoded(serialHex.getUtf8(), "hex") ||
        id.serial.empty()) {
        log.LogError("Failed to get cert serial number.");
        return false;
    }
    // judgeReply accepts only entries whose algorithm is SHA-1, and buildRequest names it too, so
    // a change of hash must be made in all three places.
    const int sha1 = _lvHash::hashId("sha1");
    return _lvHash::doHash(issuerName.getData2(), issuerName.getSize(), sha1, id.nameHash) &&
           _lvHash::doHash(keyBits.getData2(), keyBits.getSize(), sha1, id.keyHash);
}

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. The subtraction of 399 makes the division round down
    // for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count of 1970-01-01 from the start of era 0. That date becomes year 1969:
    // era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// GeneralizedTime YYYYMMDDHHMMSS[.fff]Z (RFC 5280 4.1.2.5.2).
bool generalizedTime(const Asn1* n, int64_t& out) {
    DataBuffer t;
    // Fourteen digits and the Z make 15 bytes, which also keeps the reads below inside the buffer.
    if (!primitive(n, Asn1::kTagGeneralizedTime, t) || t.getSize() < 15) return false;
    const unsigned char* p = t.getData2();
    for (int i = 0; i < 14; ++i)
        if (p[i] < '0' || p[i] > '9') return false;
    if (p[t.getSize() - 1] != 'Z') return false;
    auto num = [&](int at, int len) {
        int v = 0;
        for (int i = 0; i < len; ++i) v = v * 10 + (p[at + i] - '0');
        return v;
    };
    const int mo = num(4, 2), d = num(6, 2), h = num(8, 2), mi = num(10, 2), s = num(12, 2);
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
    // Seconds since 1970-01-01 UTC, with any fraction dropped: 19700102000001Z is day 1, so 86400
    // + 1 = 86401. The day count is 64-bit, so the product does not overflow after 2038.
    out =
        daysFromCivil(num(0, 4), static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

bool hasOcspSigningEku(LumvekX509& x, LogBase& log) {
    DataBuffer ext;
    // A certificate without the extension does not qualify; the OCSP signing purpose has to be
    // stated outright.
    if (!x.getExtensionDerDataByOid(lvoid::kExtKeyUsage, ext, log)) return false;
    uint32_t used = 0;
    Asn1Owner eku(Asn1::DecodeToAsn(ext.getData2(), ext.getSize(), used, log));
    for (int i = 0; eku && i < eku->numAsnParts(); ++i)
        if (oidIs(eku->getAsnPart(i), lvoid::kOcspSigning)) return true;
    return false;
}

// Whether the issuer signed the response data, or a certificate of the
// reply that the issuer signed for OCSP signing (RFC 6960 4.2.2.2).
bool signedByIssuerOrResponder(const DataBuffer& tbsDer, const DataBuffer& sigAlgDer, const DataBuffer& sig,
                               const Asn1* basic, Certificate& issuer, int64_t now, LogBase& log) {
    DataBuffer issuerSpki;
    // The issuer's own key is tried first; if it fits, the certificates in the reply are not
    // looked at.
    if (issuer.getX509()->getSpkiDer(issuerSpki, log) &&
        LumvekX509::verifySignedBytes(tbsDer, sigAlgDer, sig, issuerSpki, false, log))
        return true;
    const Asn1* certsWrap = basic->getAsnPart(3);
    const Asn1* certs = isContext(certsWrap, 0) ? certsWrap->getAsnPart(0) : nullptr;
    // The sender of the reply decides how many certificates it holds, so at most eight are tried,
    // each costing up to two signature checks.
    for (int i = 0; certs && i < certs->numAsnParts() && i < 8; ++i) {
        DataBuffer der;
        if (!certs->getAsnPart(i)->EncodeToDer(der, false, log)) continue;
        LumvekX509Holder* h = LumvekX509Holder::createFromDer(der.getData2(), der.getSize(), log);
        if (!h) continue;
        LumvekX509& responder = *h->getX509Ptr();
        DataBuffer spki;
        // All conditions must hold for the same certificate: signed by the issuer, marked for OCSP
        // signing, not expired at now, and its key verifies the response. Without the first,
        // anyone could enclose a certificate of their own making.
        const bool ok = responder.verifySignatureWith(*issuer.getX509(), false, log) &&
                        hasOcspSigningEku(responder, log) && !responder.isExpiredAt(now, log) &&
                        responder.getSpkiDer(spki, log) &&
                        LumvekX509::verifySignedBytes(tbsDer, sigAlgDer, sig, spki, false, log);
        // responder refers into the holder, so it must not be used after this; ok already has the
        // result.
        delete h;
        if (ok) return true;
    }
    return false;
}

}  // namespace

// Builds the tree from the inside out: the CertID goes into a request, that into the request list,
// and that into the part that could be signed, here left unsigned. On failure the result is false
// and der must not be used.
bool OcspCheck::buildRequest(Certificate& cert, Certificate& issuer, const DataBuffer& nonce, DataBuffer& der,
                             LogBase& log) {
    LogContextExitor ctx(log, "buildOcspRequest");
    der.clear();
    CertId id;
    if (!certIdOf(cert, issuer, id, log)) return false;

    Asn1Owner certId(Asn1::newSequence());
    Asn1* alg = Asn1::newSequence();
    alg->appendOid(lvoid::kSha1);
    alg->appendNull();
    certId->AppendPart(alg);
    certId->appendOctet(id.nameHash.getData2(), id.nameHash.getSize());
    certId->appendOctet(id.keyHash.getData2(), id.keyHash.getSize());
    certId->AppendPart(Asn1::newSignedInteger3(id.serial.getData2(), id.serial.getSize()));
    // An appended part passes to its parent, as alg does above without being released. certId is
    // also held by an Asn1Owner, so it needs a second reference or it would be released twice.
    certId->incRefCount();
    Asn1* request = Asn1::newSequence();
    request->AppendPart(certId.get());
    Asn1* list = Asn1::newSequence();
    list->AppendPart(request);
    Asn1Owner tbs(Asn1::newSequence());
    tbs->AppendPart(list);
    if (!nonce.empty()) {
        // requestExtensions [2]: the nonce extension, whose value is an
        // OCTET STRING of the nonce (RFC 8954).
        DataBuffer inner;
        Asn1Owner octets(Asn1::newOctetString(nonce.getData2(), nonce.getSize()));
        // The extension value is itself DER, so the nonce is wrapped twice: 16 bytes become 04 10
        // and the nonce, 18 bytes, and appendOctet then wraps those in another OCTET STRING.
        octets->EncodeToDer(inner, false, log);
        Asn1* ext = Asn1::newSequence();
        ext->appendOid(lvoid::kOcspNonce);
        ext->appendOctet(inner.getData2(), inner.getSize());
        Asn1* exts = Asn1::newSequence();
        exts->AppendPart(ext);
        Asn1* tagged = Asn1::newContextSpecificContructed(2);
        tagged->AppendPart(exts);
        tbs->AppendPart(tagged);
    }
    // As with certId, one reference for the owner and one for the parent.
    tbs->incRefCount();
    Asn1Owner top(Asn1::newSequence());
    top->AppendPart(tbs.get());
    return top->EncodeToDer(der, false, log) && !der.empty();
}

int OcspCheck::judgeReply(const DataBuffer& reply, Certificate& cert, Certificate& issuer, const DataBuffer& nonce,
                          int64_t now, LogBase& log) {
    LogContextExitor ctx(log, "judgeOcspReply");
    uint32_t used = 0;
    Asn1Owner top(Asn1::DecodeToAsnStrict(reply.getData2(), reply.getSize(), used, log));
    // The decoder must have used up the whole reply; bytes after the outer SEQUENCE make it
    // unacceptable.
    if (!top || !top->isSequence() || used != reply.getSize()) {
        log.LogError("The OCSP reply is not DER.");
        return kUndetermined;
    }
    const Asn1* statusNode = top->getAsnPart(0);
    // Universal tag 10 is ENUMERATED. Value 0 means the responder answered; others are errors such
    // as a malformed request or one it will not serve, and come without a certificate status.
    const DataBuffer* status = statusNode && statusNode->isUniversal(10) ? statusNode->contentBytes() : nullptr;
    if (!status || status->getSize() != 1) {
        log.LogError("Unreadable OCSP response status.");
        return kUndetermined;
    }
    log.LogDataLong("responseStatus", status->byteAt(0));
    if (status->byteAt(0) != 0) {
        log.LogError("The OCSP responder did not answer successfully.");
        return kUndetermined;
    }
    const Asn1* bytesWrap = top->getAsnPart(1);
    const Asn1* responseBytes = isContext(bytesWrap, 0) ? bytesWrap->getAsnPart(0) : nullptr;
    DataBuffer basicDer;
    if (!responseBytes || !oidIs(responseBytes->getAsnPart(0), lvoid::kOcspBasic) ||
        !primitive(responseBytes->getAsnPart(1), Asn1::kTagOctetString, basicDer)) {
        log.LogError("The OCSP reply holds no basic response.");
        return kUndetermined;
    }
    // The basic response travels as DER inside an OCTET STRING, so it takes a second decoding and
    // a tree of its own. The pointers below lead into basic, which must outlive them.
    Asn1Owner basic(Asn1::DecodeToAsnStrict(basicDer.getData2(), basicDer.getSize(), used, log));
    const Asn1* tbs = basic && basic->isSequence() ? basic->getAsnPart(0) : nullptr;
    const Asn1* sigAlg = basic ? basic->getAsnPart(1) : nullptr;
    const Asn1* sigNode = basic ? basic->getAsnPart(2) : nullptr;
    DataBuffer tbsDer, sigAlgDer, sig;
    if (!tbs || !tbs->isSequence() || !sigAlg || !sigAlg->isSequence() || !sigNode ||
        !sigNode->isUniversal(Asn1::kTagBitString) || !sigNode->getBitString(sig) ||
        !tbs->EncodeToDer(tbsDer, false, log) || !sigAlg->EncodeToDer(sigAlgDer, false, log)) {
        log.LogError("Malformed basic OCSP response.");
        return kUndetermined;
    }

    // ResponseData: [0] version, responderID, producedAt, responses, [1] extensions.
    int at = isContext(tbs->getAsnPart(0), 0) ? 1 : 0;
    at += 2;  // responderID, producedAt
    const Asn1* responses = tbs->getAsnPart(at);
    const Asn1* extWrap = tbs->getAsnPart(at + 1);
    if (!responses || !responses->isSequence()) {
        log.LogError("Malformed OCSP response data.");
        return kUndetermined;
    }
    if (!nonce.empty()) {
        // A nonce sent must come back; a reply without one may be replayed.
        bool echoed = false;
        const Asn1* exts = isContext(extWrap, 1) ? extWrap->getAsnPart(0) : nullptr;
        for (int i = 0; exts && i < exts->numAsnParts(); ++i) {
            const Asn1* ext = exts->getAsnPart(i);
            if (!ext || !oidIs(ext->getAsnPart(0), lvoid::kOcspNonce)) continue;
            DataBuffer value, inner;
            // The value is taken from the last part because an optional critical flag may stand
            // between it and the OID.
            primitive(ext->getAsnPart(ext->numAsnParts() - 1), Asn1::kTagOctetString, value);
            Asn1Owner octets(Asn1::DecodeToAsn(value.getData2(), value.getSize(), used, log));
            // Both forms are accepted: the nonce inside its own OCTET STRING, as buildRequest
            // sends it, or the bare nonce directly as the extension value.
            echoed =
                (primitive(octets.get(), Asn1::kTagOctetString, inner) && inner.equals(nonce)) || value.equals(nonce);
        }
        if (!echoed) {
            log.LogError("The OCSP reply does not carry the request's nonce.");
            return kUndetermined;
        }
    }

    // A reply may hold entries for several certificates. Both hashes and the serial number must
    // agree, as a serial number is unique only within one issuer; entries that differ are passed
    // over.
    CertId want;
    if (!certIdOf(cert, issuer, want, log)) return kUndetermined;
    for (int i = 0; i < responses->numAsnParts(); ++i) {
        const Asn1* single = responses->getAsnPart(i);
        const Asn1* id = single ? single->getAsnPart(0) : nullptr;
        const Asn1* idAlg = id ? id->getAsnPart(0) : nullptr;
        DataBuffer nameHash, keyHash, serial;
        if (!id || !idAlg || !oidIs(idAlg->getAsnPart(0), lvoid::kSha1) ||
            !primitive(id->getAsnPart(1), Asn1::kTagOctetString, nameHash) ||
            !primitive(id->getAsnPart(2), Asn1::kTagOctetString, keyHash) ||
            !primitive(id->getAsnPart(3), Asn1::kTagInteger, serial) || !nameHash.equals(want.nameHash) ||
            !keyHash.equals(want.keyHash) || !serial.equals(want.serial))
            continue;
        const Asn1* certStatus = single->getAsnPart(1);
        int64_t thisUpdate = 0, nextUpdate = 0;
        // The status is a choice of three tagged values, so a tag above 2 is malformed. The first
        // entry that matches decides, even if it turns out unusable; later ones are not tried.
        if (!certStatus || certStatus->getAsnClass() != Asn1::kContextSpecific || certStatus->getAsnTag() > 2 ||
            !generalizedTime(single->getAsnPart(2), thisUpdate)) {
            log.LogError("Malformed single OCSP response.");
            return kUndetermined;
        }
        const Asn1* next = single->getAsnPart(3);
        const bool haveNext = isContext(next, 0) && generalizedTime(next->getAsnPart(0), nextUpdate);
        // Both limits are relaxed by kClockSkewSeconds, since the responder's clock and the local
        // one may differ. nextUpdate is optional, so the second limit applies only when one was
        // read.
        if (thisUpdate > now + kClockSkewSeconds || (haveNext && nextUpdate < now - kClockSkewSeconds)) {
            log.LogError("The OCSP reply is not current.");
            return kUndetermined;
        }
        // Until this succeeds, everything read from the reply is only a claim by its sender, so no
        // status may be returned above this point.
        if (!signedByIssuerOrResponder(tbsDer, sigAlgDer, sig, basic.get(), issuer, now, log)) {
            log.LogError("The OCSP reply is not signed by the issuer or a responder it authorized.");
            return kUndetermined;
        }
        // The tag itself is the verdict: 0 good, 1 revoked, 2 unknown to the responder.
        const int verdict = static_cast<int>(certStatus->getAsnTag());
        log.LogDataLong("certStatus", verdict);
        return verdict;
    }
    log.LogError("The OCSP reply does not answer for this certificate.");
    return kUndetermined;
}

int OcspCheck::checkCertificate(Certificate& cert, const char* responderUrl, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "doOcspCheck");
    log.LogData("ocspUrl", responderUrl ? responderUrl : "");
    // Needed twice, to form the CertID and to check the signature, so without an issuer no request
    // is sent.
    Certificate* issuer = cert.findIssuerCertificate(pool, log);
    if (!issuer) {
        log.LogError("Failed to find issuer.");
        return kUndetermined;
    }
    // Only a note in the log; the request is still made, and the responder decides whether to
    // answer.
    if (cert.getX509()->isCertExpired(log))
        log.LogError("This certificate is expired. OCSP responder may give \"Request unauthorized\" response.");
    DataBuffer nonce, request;
    // Sixteen fresh random bytes tie the reply to this request. If none can be had the check
    // stops, because an empty nonce would make judgeReply skip the comparison.
    if (!LumvekRand::randomBytes2(16, nonce, log)) return kUndetermined;
    if (!buildRequest(cert, *issuer, nonce, request, log)) {
        log.LogError("Failed to create OCSP request.");
        return kUndetermined;
    }
    HttpPostReply reply;
    // A failed transfer and an HTTP status of 400 or above end alike. Anything lower goes on to
    // judgeReply, which judges the body on its content alone.
    if (!HttpPostHook::post(responderUrl, "application/ocsp-request", request, kPostTimeoutMs, reply, log,
                            kMaxReplyBytes) ||
        reply.status >= 400) {
        log.LogDataLong("responseStatus", reply.status);
        log.LogError("OCSP POST failed.");
        return kUndetermined;
    }
    log.LogDataLong("ocspResponseStatusCode", reply.status);
    return judgeReply(reply.body, cert, *issuer, nonce, Psdk::getCurrentUnixTime(), log);
}
