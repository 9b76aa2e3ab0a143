/*
 * Joins the library's Certificate to the copy Windows holds, through a MsCertLink stored as the
 * certificate's platform link. createFromMsCert goes from Windows to a Certificate and
 * buildMsCertContext the other way; the two key functions then work on whatever msCertOf finds.
 * Functions that take an existing certificate and use its link for long hold the certificate's
 * lock meanwhile. Key bytes are copied out only when Windows allows it; otherwise a key session is
 * linked.
 */
#include "windows/certstore/CertFromWindows.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "windows/certstore/MsCertKeySession.h"
#include "windows/certstore/SystemStoreSearch.h"
#include "x509/CertPool.h"

MsCertificate* msCertOf(Certificate& cert) {
    // The cast gives null both for a missing link and for a link of another kind.
    auto* link = dynamic_cast<MsCertLink*>(cert.platformLink());
    return link ? &link->msCert() : nullptr;
}

Certificate* createFromMsCert(std::unique_ptr<MsCertificate> msCert, bool avoidPkAccess, LogBase& log) {
    LogContextExitor ctx(log, "createFromMsCert");
    if (!msCert) return nullptr;
    Certificate* cert = Certificate::createNewCert();
    if (!cert) return nullptr;
    // This is the one reference the caller releases.
    cert->incRefCount();
    // Taken before the move below; the object itself stays where it is, so the reference remains
    // good while the link owns it.
    MsCertificate& ms = *msCert;
    cert->setPlatformLink(std::unique_ptr<PlatformCertLink>(new MsCertLink(std::move(msCert))));
    DataBuffer der;
    if (!ms.getCertDer(der, log) || !cert->getX509()->loadX509DerAlt(der.getData2(), der.getSize(), nullptr, log)) {
        // The release frees the Windows copy with the certificate.
        cert->decRefCount();
        return nullptr;
    }
    LogNull quiet(log);
    // When the key is to be left alone, failing to get at it is no news for the caller's log.
    LogBase& keyLog = avoidPkAccess ? static_cast<LogBase&>(quiet) : log;
    const bool hasKeyInfo = ms.getKeyProviderInfo(keyLog);
    // Keys on smart cards and in other makers' providers are used in place.
    if (!hasKeyInfo || !ms.providerIsNotMicrosoftSoftware()) {
        DataBuffer key;
        bool notExportable = false;
        if (ms.msCertGetPrivateKeyAsDER(avoidPkAccess, key, notExportable, keyLog) && key.getSize() != 0)
            cert->setPlatformPrivateKey(key, ms.keyInfo().providerName, ms.keyInfo().containerName, log);
        else if (notExportable)
            MsCertKeySession::linkKeptKey(*cert, ms, log);
        // Wipes the key bytes on every path, also when nothing usable was read.
        key.secureClear();
    }
    return cert;
}

bool buildMsCertContext(Certificate& cert, LogBase& log) {
    LogContextExitor ctx(log, "buildMsCertContext");
    // Made once and never replaced, so that a link handed out stays valid.
    CritSecExitor lock(&cert);
    // Checked under the lock, so of two threads arriving together the second finds the first one's
    // link.
    if (msCertOf(cert)) return true;
    LogNull quiet(log);
    DataBuffer der;
    cert.getX509()->getCertDer(der);
    XString serial, issuerCn;
    std::unique_ptr<MsCertificate> linked;
    // A search needs both the serial and a non-empty issuer CN; without them the certificate goes
    // straight to a context made from its DER.
    if (cert.getSerialNumber(serial, quiet) && cert.getIssuerPart("CN", issuerCn, quiet) && !issuerCn.isEmpty()) {
        // A set of its own: the stores are closed again after this link.
        SystemStoreSet stores;
        DataBuffer found;
        linked = stores.search(
            kEverySystemStore,
            [&](CertificateStore& s, SysStore, bool) {
                auto hit = s.findCertBySerialAndIssuerCN(serial.getUtf8(), issuerCn.getUtf8(), quiet);
                // Serial and issuer name alone could name another
                // certificate (and its key): the DER must be this one's.
                if (hit && !(hit->getCertDer(found, quiet) && found.equals(der))) hit.reset();
                return hit;
            },
            log);
    }
    // This context knows the certificate only, so it brings no key with it.
    if (!linked) linked = MsCertificate::createFromDer(der.getData2(), der.getSize(), log);
    if (!linked) return false;
    cert.setPlatformLink(std::unique_ptr<PlatformCertLink>(new MsCertLink(std::move(linked))));
    return true;
}

bool msCertHasPrivateKey(Certificate& cert, LogBase& log) {
    CritSecExitor lock(&cert);
    MsCertificate* ms = msCertOf(cert);
    return ms && ms->msHasPrivateKey(true, log);
}

bool msCertPrivateKeyDer(Certificate& cert, DataBuffer& out, bool& notExportable, StringBuffer& provider,
                         StringBuffer& container, LogBase& log) {
    CritSecExitor lock(&cert);
    notExportable = false;
    // Marked secure before anything is written, so the key only ever enters a buffer with that
    // mark.
    out.setSecure(true);
    out.secureClear();
    MsCertificate* ms = msCertOf(cert);
    if (!ms) return false;
    if (!ms->msCertGetPrivateKeyAsDER(false, out, notExportable, log)) {
        // Still a false return: no DER was delivered. The caller tells this case from a missing
        // key by notExportable.
        if (notExportable) MsCertKeySession::linkKeptKey(cert, *ms, log);
        return false;
    }
    LogNull quiet(log);
    // The key has been read by now, so missing provider details only leave provider and container
    // as they were.
    if (ms->getKeyProviderInfo(quiet)) {
        provider.setString(ms->keyInfo().providerName);
        container.setString(ms->keyInfo().containerName);
    }
    return true;
}
