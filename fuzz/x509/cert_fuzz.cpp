// Hostile bytes through certificate loading (PEM, base64, UTF-16LE base64,
// DER, PKCS#7 bundles into a pool) and every query of the parsed
// certificate, including its own signature check, the profile rules, name
// constraints and chain builds with and without checks.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "frame/LvSettings.h"
#include "platform/LumvekSysTime.h"
#include "x509/CertPool.h"
#include "x509/CertProfile.h"
#include "x509/NameConstraints.h"
#include "x509/TrustedRoots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    // Issuer search stays in memory: no reading of the system bundle.
    LvSettings::m_trustSystemCaRoots = false;
    LogNull log;
    SystemCerts* pool = SystemCerts::createNewRcObject();
    pool->incRefCount();
    Certificate* cert = Certificate::createFromBinary2(data, static_cast<uint32_t>(size), pool, log);
    if (cert) {
        cert->incRefCount();
        LumvekX509* x = cert->getX509();
        XString s;
        StringBuffer sb;
        DataBuffer db;
        LumvekSysTime t;
        x->get_Version(s, log);
        x->get_SerialNumber(s, log);
        x->get_Signature(s, log);
        x->get_SignatureAlgorithm(s, log);
        x->get_SignatureValue(db, log);
        x->get_Valid_To_or_From_UTC(true, t, log);
        x->isCertExpired(log);
        x->get_SubjectCN(s, log);
        x->get_IssuerE(s, log);
        for (int style : {0, 1, 2, 3, 4, 5, 22}) {
            x->getDN(true, true, s, log, style);
            x->getDN_reverseOrder(false, true, style, s, log);
            x->getDnJson(true, sb, log, style);
        }
        x->isIssuerSelf(log);
        x->getSubjectKeyIdentifier(sb, log);
        x->getAuthorityKeyIdentifier(sb, log);
        bool ca = false;
        int pathLen = 0;
        uint32_t usage = 0;
        x->getBasicConstraints(ca, pathLen, log);
        x->getKeyUsage(usage, log);
        x->getCriticalExtensionOids(sb);
        x->getRfc822Name(s, log);
        x->getEmailAddress(s, log);
        x->get_PublicKey(db, log);
        StringBuffer hash("sha256"), enc("base64");
        x->getSpkiFingerprint(hash, enc, s, log);
        x->getXml(s, log);
        x->verifySignatureWith(*x, true, log);
        x->getSubjectAlternativeNameXml(s, log);
        cert->getExtendedKeyUsage(sb, log);
        cert->forSecureEmail(log);
        cert->getIntendedKeyUsage(log);
        cert->getOcspUrl(sb, log);
        cert->getCaIssuersUrl(sb, log);
        cert->getCrlDistPoint(sb, log);
        cert->getSerialDecimal(s, log);
        cert->getPem(sb, log);
        cert->getX509PKIPathv1(sb, log);
        cert->is_country_eu(log);
        ExtPtrArray chain;
        chain.setOwnsObjects(true);
        bool reached = false;
        pool->buildCertChain(*cert, true, true, chain, reached, log);
        // The checked path search, the profile rules and the certificate
        // as both constraining CA and constrained subject.
        ExtPtrArray checked;
        checked.setOwnsObjects(true);
        pool->buildCertChain(*cert, true, false, checked, reached, log);
        CertProfile::checkIssued(*x, log);
        CertProfile::checkAnchor(*x, log);
        std::vector<std::pair<std::string, bool>> extensions;
        x->getExtensionList(extensions);
        x->getSerialOctets(db);
        NameConstraints names;
        if (names.addConstraints(*x, log)) names.checkCertificate(*x, log);
        cert->decRefCount();
    }
    pool->decRefCount();
    return 0;
}
