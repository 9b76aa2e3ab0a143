// The content key of an EnvelopedData recipient unwrapped by CNG with the
// recipient's key that Windows holds, for shared code that cannot read
// that key. The recipient's certificate is looked for in the personal
// stores of the current user and the local machine.
#include <memory>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "pkcs/Pkcs7.h"
#include "pkcs/Pkcs7KeyUnwrap.h"
#include "x509/CertPool.h"
#include "windows/certstore/CertificateStore.h"
#include "windows/certstore/MsCertCngKey.h"
#include "windows/certstore/MsCertificate.h"

namespace {

std::unique_ptr<MsCertificate> findRecipient(const RecipientInfo& ri, LogBase& log) {
    LogNull quiet;
    for (bool localMachine : {false, true}) {
        std::unique_ptr<CertificateStore> my = localMachine ? CertificateStore::openLocalMachineMy(true, quiet)
                                                            : CertificateStore::openCurrentUserMy(true, quiet);
        if (!my) continue;
        std::unique_ptr<MsCertificate> found =
            ri.m_subjectKeyIdentifier.getSize()
                ? my->findCertBySubjectKeyId(ri.m_subjectKeyIdentifier.getString(), false, quiet)
                : my->findCertBySerialAndIssuerCN(ri.m_serialNumber.getString(), ri.m_issuerCN.getString(), quiet);
        if (found) return found;
    }
    if (log.m_verboseLogging) log.LogInfo("The recipient's certificate is in no Windows store.");
    return nullptr;
}

bool unwrapWithCng(const RecipientInfo& ri, DataBuffer& cek, CertificateHolder** cert, LogBase& log) {
    cek.clear();
    std::unique_ptr<MsCertificate> recipient = findRecipient(ri, log);
    if (!recipient) return false;
    HCRYPTPROV_OR_NCRYPT_KEY_HANDLE key = 0;
    DWORD spec = 0;
    bool needsUi = false;
    if (!recipient->acquirePrivateKey(true, key, spec, needsUi, log) && !needsUi) {
        log.LogError("MS cert has no private key via CryptoAPI/CNG.");
        return false;
    }
    if (!needsUi && !recipient->isCngKey()) {
        log.LogInfo("MS cert has a private key, but the key handle is not CNG.");
        return false;
    }
    const StringBuffer& oid = ri.m_keyEncAlg.m_oid;
    int padding;
    if (oid.equals(lvoid::kRsaEncryption)) {
        padding = 1;
    } else if (oid.equals(lvoid::kRsaOaep)) {
        padding = 2;
    } else {
        log.LogError("Unsupported OID for decrypt.");
        log.LogDataSb("oid", oid);
        return false;
    }
    const DataBuffer& label = ri.m_keyEncAlg.m_oaepLabel;
    XString noPin;
    const bool ok = msCngDecryptWithMsCert(recipient.get(), ri.m_encryptedKey.getData2(), ri.m_encryptedKey.getSize(),
                                           padding == 2 && label.getSize() ? label.getData2() : nullptr,
                                           padding == 2 ? label.getSize() : 0, ri.m_keyEncAlg.m_rsaPaddingHashAlg,
                                           padding, MsCardPin{noPin, false}, cek, log);
    log.LogDataLong("keyDecrypted", ok);
    if (!ok || cek.getSize() == 0) return false;
    if (cert) {
        DataBuffer der;
        if (recipient->getCertDer(der, log))
            *cert = CertificateHolder::createFromDer(der.getData2(), der.getSize(), nullptr, log);
    }
    return true;
}

struct Registration {
    Registration() { Pkcs7KeyUnwrap::registerUnwrapper(&unwrapWithCng); }
};

const Registration g_registration;

}  // namespace
