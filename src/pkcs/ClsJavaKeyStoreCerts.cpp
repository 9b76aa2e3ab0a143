// The keystore's members that take or give certificates and chains.
#include <memory>
#include <new>

#include "core/ExtPtrArray.h"
#include "keys/ClsPrivateKey.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "pkcs/ClsPfx.h"
#include "core/LogBase.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "x509/ClsXmlCertVault.h"

namespace {

// The first of the certificate's CN, e-mail address, friendly name and
// serial number that is not empty, trimmed.
void deriveAlias(ClsCert& cert, StringBuffer& out, LogBase& log) {
    // The certificate is borrowed from cert, so nothing here releases it. When it is null the loop
    // does not run and out stays as it came in.
    Certificate* c = cert.getCertificateDoNotDelete();
    // The size test ends the loop at the first source that yields text. A certificate without a CN
    // but with an e-mail address takes two passes: i = 0 leaves out empty, i = 1 fills it, and the
    // friendly name and serial number are not asked for.
    for (int i = 0; i < 4 && out.getSize() == 0 && c; ++i) {
        XString v;
        if (i == 0) c->getSubjectPart("CN", v, log);
        if (i == 1) c->getEmailAddress(v, log);
        if (i == 2) cert.getAlias(v, log);
        if (i == 3) c->getSerialNumber(v, log);
        out.setString(v.getUtf8());
        // Trimming inside the loop makes a value of blanks count as empty, so the next source is
        // tried.
        out.trim2();
    }
}

}  // namespace

// The entry is built in a local unique_ptr and moved into m_privateKeys as the last step, so a
// failure on the way adds nothing to the list. No lock is taken here; AddPrivateKey and AddPfx
// hold it around the call.
bool ClsJavaKeyStore::addPrivateKey(ClsCert& cert, bool useAlias, XString& alias, XString& password,
                                    SystemCertsHolder* pfxPool, LogBase& log) {
    LogContextExitor ctx(log, "addJksPrivateKey");
    StringBuffer a;
    if (useAlias) {
        a.setString(alias.getUtf8());
        a.trim2();
    }
    // Also reached with useAlias true when the given alias is empty or only blanks.
    if (a.getSize() == 0) deriveAlias(cert, a, log);
    // The characters are dropped after the fallback, so a derived alias loses them too: a CN of
    // O'Brien is stored as OBrien.
    a.removeCharOccurances('\'');
    a.removeCharOccurances('"');
    a.removeCharOccurances('=');
    log.LogDataSb("alias", a);

    ClsPrivateKey* key = cert.exportPrivateKey(log);
    if (!key) {
        log.LogError("Failed to export private key.");
        return false;
    }
    std::unique_ptr<JksPrivateKey> entry(new (std::nothrow) JksPrivateKey());
    // The result is kept in a flag rather than returned at once, because the exported key must be
    // released in either case.
    const bool protectedOk = entry && key->toJksProtectedKey(password, entry->protectedKey, log);
    key->deleteSelf();
    if (!protectedOk) {
        log.LogError("Failed to create JKS protected key.");
        return false;
    }
    // Both merges must come before getCertChain, so that issuers held only by the PFX or by this
    // keystore can take part in the chain.
    if (pfxPool) cert.mergeSysCerts(*pfxPool, log);
    cert.mergeSysCerts(*this, log);
    ClsCertChain* chain = cert.getCertChain(m_requireCompleteChain, log);
    if (!chain) {
        log.LogError("Failed to get cert chain.");
        return false;
    }
    // Without the flag a chain that stops short of a root is stored as far as it goes.
    bool ok = !m_requireCompleteChain || chain->get_ReachesRoot();
    if (!ok) log.LogError("The certificate chain was not completed to a root.");
    // Keeps the order of the chain. A certificate that cannot be wrapped ends the loop, and the
    // chain object is still released below before the return.
    for (int i = 0; ok && i < chain->get_NumCerts(); ++i) {
        std::unique_ptr<CertificateHolder> h(
            CertificateHolder::createFromCert(chain->getCert_doNotDelete(i, log), log));
        ok = h != nullptr;
        if (ok) entry->chain.push_back(std::move(h));
    }
    chain->deleteSelf();
    if (!ok) return false;
    entry->alias.setString(a);
    entry->created = nowMs();
    m_privateKeys.push_back(std::move(entry));
    log.LogInfo("success.");
    return true;
}

bool ClsJavaKeyStore::AddPrivateKey(ClsCert& cert, XString& alias, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPrivateKey");
    // The alias is lowered in a copy, so the caller's string keeps its case. An alias that
    // addPrivateKey derives from the certificate is not lowered.
    XString lower;
    lower.setFromUtf8(alias.getUtf8());
    lower.toLowerCase();
    XString dn;
    cert.getSubjectDn(0, false, dn, m_log);
    m_log.LogDataX("certSubjectDN", dn);
    bool ok = cert.hasPrivateKey(m_log);
    if (!ok) m_log.LogError("This cert has no private key.");
    if (ok) m_log.LogInfo("has private key...");
    // There is no PFX here, hence the null pool: the chain comes from the certificate's own pool
    // and the keystore's.
    ok = ok && addPrivateKey(cert, true, lower, password, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::AddTrustedCert(ClsCert& cert, XString& alias) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddTrustedCert");
    StringBuffer lower;
    lower.setString(alias.getUtf8());
    lower.toLowerCase();
    const bool ok = addTrustedCertificate(cert.getCertificateDoNotDelete(), lower.getString(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::addPfx(ClsPfx& pfx, XString& alias, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "addPfx");
    Pkcs12& p12 = pfx.getPkcs12_careful();
    log.LogDataLong("numPfxCerts", p12.get_NumCerts());
    log.LogDataLong("numPfxPrivateKeys", p12.get_NumPrivateKeys());
    // Counts key entries, not certificates, and so decides who gets the alias. If only the second
    // and third of three certificates have keys, the second takes the alias and the third a
    // derived one.
    int added = 0;
    for (int i = 0; i < p12.get_NumCerts(); ++i) {
        LogContextExitor certCtx(log, "certWithinPfx");
        ClsCert* cert = ClsCert::createFromCert(p12.getPkcs12Cert(i), log);
        if (!cert) return false;
        XString dn;
        cert->getSubjectDn(0, false, dn, log);
        log.LogDataX("certSubjectDN", dn);
        bool ok = true;
        if (cert->hasPrivateKey(log)) {
            log.LogInfo("has private key...");
            // The leaf stays a key entry only: as a trusted-certificate
            // entry it would become a trust anchor of the keystore.
            ok = addPrivateKey(*cert, added == 0, alias, password, &pfx, log);
            if (ok) ++added;
        }
        // Released before the result is looked at, so a refused key does not leak the certificate
        // object.
        cert->deleteSelf();
        // Entries added in earlier passes stay in the keystore.
        if (!ok) return false;
    }
    log.LogDataLong("numCertsWithPrivateKeys", added);
    return true;
}

bool ClsJavaKeyStore::AddPfx(ClsPfx& pfx, XString& alias, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPfx");
    const bool ok = addPfx(pfx, alias, password, m_log);
    logSuccessFailure(ok);
    return ok;
}

ClsCert* ClsJavaKeyStore::getTrustedCert(int index, LogBase& log) {
    // The range tests guard the vector access and must stay in front. An entry without a
    // certificate gives null, just as a bad index does.
    if (index < 0 || index >= get_NumTrustedCerts() || !m_trustedCerts[size_t(index)]->cert) return nullptr;
    Certificate* c = m_trustedCerts[size_t(index)]->cert->getCertPtr(log);
    ClsCert* out = ClsCert::createFromCert(c, log);
    // Gives the new object the keystore's certificates as well, as addPrivateKey does before it
    // builds a chain.
    if (out) out->mergeSysCerts(*this, log);
    return out;
}

ClsCert* ClsJavaKeyStore::GetTrustedCert(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetTrustedCert");
    ClsCert* c = getTrustedCert(index, m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

ClsCert* ClsJavaKeyStore::FindTrustedCert(XString& alias, bool caseSensitive) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindTrustedCert");
    ClsCert* c = nullptr;
    // When several aliases match, the lowest index wins, and the search ends there even if that
    // entry gives no certificate.
    for (size_t i = 0; i < m_trustedCerts.size(); ++i)
        if (aliasMatches(m_trustedCerts[i]->alias, alias.getUtf8Sb(), caseSensitive)) {
            c = getTrustedCert(int(i), m_log);
            break;
        }
    logSuccessFailure(c != nullptr);
    return c;
}

ClsCertChain* ClsJavaKeyStore::chainOf(JksPrivateKey& entry, LogBase& log) {
    ExtPtrArray holders;
    // The array only borrows the holders. They belong to the unique_ptrs of entry.chain and would
    // be deleted twice if the array owned them.
    holders.setOwnsObjects(false);
    for (auto& h : entry.chain) holders.appendObject(h.get());
    ClsCertChain* chain = ClsCertChain::createNewCls();
    // A chain that could not be copied is released and turned into null, so the caller gets a
    // usable object, to be released with deleteSelf, or nothing.
    if (chain && !chain->copyChain(holders, log)) {
        chain->deleteSelf();
        chain = nullptr;
    }
    return chain;
}

ClsCertChain* ClsJavaKeyStore::GetCertChain(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCertChain");
    // No password is needed, as the chain is held outside the protected key.
    ClsCertChain* chain =
        index >= 0 && index < get_NumPrivateKeys() ? chainOf(*m_privateKeys[size_t(index)], m_log) : nullptr;
    logSuccessFailure(chain != nullptr);
    return chain;
}

ClsCertChain* ClsJavaKeyStore::FindCertChain(XString& alias, bool caseSensitive) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindCertChain");
    ClsCertChain* chain = nullptr;
    for (auto& e : m_privateKeys)
        if (aliasMatches(e->alias, alias.getUtf8Sb(), caseSensitive)) {
            chain = chainOf(*e, m_log);
            break;
        }
    logSuccessFailure(chain != nullptr);
    return chain;
}

bool ClsJavaKeyStore::UseCertVault(ClsXmlCertVault& vault) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseCertVault");
    // The vault's certificates go to the keystore's pool and not to m_trustedCerts, so the entry
    // counts do not change. addPrivateKey draws on this pool for its chains.
    SystemCerts* pool = getSystemCertsPtr();
    CertMgr* mgr = vault.getCertMgr();
    const bool ok = pool && mgr && pool->addCertVault(*mgr, m_log);
    logSuccessFailure(ok);
    return ok;
}
