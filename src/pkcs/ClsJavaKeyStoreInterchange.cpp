// The keystore's content exchanged with the PEM and PFX components and with
// JSON Web Key sets.
#include <memory>
#include <new>

#include "json/ClsJsonArray.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "pkcs/ClsJavaKeyStore.h"
#include "pkcs/ClsPem.h"
#include "pkcs/ClsPfx.h"
#include "core/LogBase.h"
#include "util/ClsStringBuilder.h"
#include "x509/ClsCertChain.h"

namespace {

// s as the content of a JSON string.
void appendJsonEscaped(StringBuffer& out, const char* s) {
    // Escaping a copy keeps the text already in out from being escaped a second time. The caller
    // writes the surrounding quotes.
    StringBuffer text(s);
    text.jsonEscape();
    out.append(text);
}

// The pointers are borrowed from the chain, so the vector must not be used after the chain is
// released. A certificate that cannot be had is skipped, which can make the result shorter than
// get_NumCerts.
std::vector<Certificate*> certsOf(ClsCertChain& chain, LogBase& log) {
    std::vector<Certificate*> certs;
    for (int i = 0; i < chain.get_NumCerts(); ++i)
        if (Certificate* c = chain.getCert_doNotDelete(i, log)) certs.push_back(c);
    return certs;
}

}  // namespace

bool ClsJavaKeyStore::reportNotExported(int index, const StringBuffer& alias, LogBase& log) {
    // A key left out must not pass unnoticed: the caller would save a
    // container with fewer keys than the keystore holds.
    log.LogError("The password does not open this private key; it cannot be exported.");
    log.LogDataLong("index", index);
    log.LogDataSb("alias", alias);
    // The fixed false lets ToPem, ToPfx and ToJwkSet assign the call straight to their ok flag.
    return false;
}

ClsPem* ClsJavaKeyStore::ToPem(XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToPem");
    password.setSecureX(true);
    ClsPem* pem = ClsPem::createNewCls();
    bool ok = pem != nullptr;
    // The first failure ends the loop. Key and chain are made anew in each pass and released at
    // its end whatever the outcome, so they must not be kept beyond it.
    for (size_t i = 0; ok && i < m_privateKeys.size(); ++i) {
        JksPrivateKey& e = *m_privateKeys[i];
        ClsPrivateKey* key = getPrivateKey(e, password, m_log);
        ClsCertChain* chain = key ? chainOf(e, m_log) : nullptr;
        // Two failures are told apart: a null key means the entry did not open and is reported
        // with its index and alias, while a null chain stops the expression before it is
        // dereferenced.
        ok = key ? chain && pem->AddPrivateKey2(*key, *chain) : reportNotExported(int(i), e.alias, m_log);
        if (chain) chain->deleteSelf();
        if (key) key->deleteSelf();
    }
    for (size_t i = 0; ok && i < m_trustedCerts.size(); ++i) {
        CertificateHolder* h = m_trustedCerts[i]->cert.get();
        // A trusted entry without a certificate fails the whole export instead of being left out.
        ok = h && pem->addCert(h->getCertPtr(m_log), m_log);
    }
    // Wipes the caller's own string, after success and failure alike, so the password must be set
    // again before another call.
    password.secureClear();
    // A partly filled PEM is dropped: the caller gets all the keys and trusted certificates or
    // null.
    if (!ok && pem) {
        pem->deleteSelf();
        pem = nullptr;
    }
    logSuccessFailure(pem != nullptr);
    return pem;
}

ClsPfx* ClsJavaKeyStore::ToPfx(XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToPfx");
    password.setSecureX(true);
    ClsPfx* pfx = ClsPfx::createNewCls();
    bool ok = pfx != nullptr;
    // Follows the steps of ToPem: open the key, copy its chain, add both, release both, and stop
    // at the first entry that fails.
    for (size_t i = 0; ok && i < m_privateKeys.size(); ++i) {
        JksPrivateKey& e = *m_privateKeys[i];
        ClsPrivateKey* key = getPrivateKey(e, password, m_log);
        ClsCertChain* chain = key ? chainOf(e, m_log) : nullptr;
        ok = key ? chain && pfx->addPrivateKey(*key, *chain, m_log) : reportNotExported(int(i), e.alias, m_log);
        if (chain) chain->deleteSelf();
        if (key) key->deleteSelf();
    }
    // A PFX takes certificates together with their keys only.
    if (ok && !m_trustedCerts.empty()) m_log.LogInfo("Trusted certificates without a private key are not added.");
    password.secureClear();
    // As in ToPem, a container with only some of the keys is not handed out.
    if (!ok && pfx) {
        pfx->deleteSelf();
        pfx = nullptr;
    }
    logSuccessFailure(pfx != nullptr);
    return pfx;
}

bool ClsJavaKeyStore::addPrivateKey2(ClsPrivateKey& key, const std::vector<Certificate*>& chain, XString& alias,
                                     XString& password, LogBase& log) {
    LogContextExitor ctx(log, "addPrivateKey2");
    if (log.m_verboseLogging) log.LogDataX("xAlias0", alias);
    log.LogDataLong("numCertsInChain", int(chain.size()));
    // The first certificate is taken as the leaf, whose subject can become the alias, so it must
    // be present. This test also makes the later chain.back() valid.
    if (chain.empty() || !chain[0]) {
        log.LogError("The certificate chain is empty.");
        return false;
    }
    StringBuffer a(alias.getUtf8());
    // Only the derived alias is trimmed and lowered; one that was passed in keeps its case and
    // blanks. loadJwk lowers the kid itself before the call.
    if (a.getSize() == 0) {
        XString dn;
        chain[0]->getSubjectDN(dn, log);
        a.setString(dn.getUtf8());
        a.trim2();
        a.toLowerCase();
    }
    // Equals signs stay, unlike in addPrivateKey, so an alias made from a DN keeps its form, such
    // as cn=test.
    a.removeCharOccurances('\'');
    a.removeCharOccurances('"');
    log.LogDataSb("alias", a);
    std::unique_ptr<JksPrivateKey> entry(new (std::nothrow) JksPrivateKey());
    if (!entry || !key.toJksProtectedKey(password, entry->protectedKey, log)) {
        log.LogError("Failed to create JKS protected key.");
        return false;
    }
    // Looks at the last certificate only: being its own issuer, it counts as the root. A chain of
    // leaf and intermediate is refused when the flag is on and stored as it is when the flag is
    // off.
    if (m_requireCompleteChain && !chain.back()->isIssuerSelf(log)) {
        log.LogError("The certificate chain was not completed to a root.");
        return false;
    }
    for (Certificate* c : chain) {
        std::unique_ptr<CertificateHolder> h(CertificateHolder::createFromCert(c, log));
        if (!h) return false;
        entry->chain.push_back(std::move(h));
    }
    entry->alias.setString(a);
    entry->created = nowMs();
    // The entry joins the list only when it is complete, so the early returns above add nothing.
    m_privateKeys.push_back(std::move(entry));
    log.LogDataLong("privateKeyCertChainLen", int(chain.size()));
    log.LogInfo("success.");
    return true;
}

bool ClsJavaKeyStore::addClsPem(ClsPem& pem, XString& alias, XString& password, LogBase& log) {
    LogContextExitor ctx(log, "addClsPem");
    const int numKeys = pem.get_NumPrivateKeys();
    int added = 0;
    if (numKeys > 0) {
        log.LogDataLong("numPrivateKeys", numKeys);
        for (int i = 0; i < numKeys; ++i) {
            ClsPrivateKey* key = pem.getClsPrivateKey(i, log);
            if (!key) {
                log.LogDataLong("failedToGetPrivateKey", i);
                // A key that cannot be read is skipped, whereas a missing chain or a refused entry
                // ends the call with false. Entries added before that stay.
                continue;
            }
            std::vector<Certificate*> chain;
            bool ok = pem.getPrivateKeyChain(i, chain, log);
            if (!ok) log.LogDataLong("failedToGetCertChain", i);
            XString none;
            // The count of added keys, not i, picks the alias. If key 0 was skipped, key 1 takes
            // the alias; later keys pass an empty one, which addPrivateKey2 replaces with the
            // subject DN.
            ok = ok && addPrivateKey2(*key, chain, added == 0 ? alias : none, password, log);
            // getPrivateKeyChain leaves references for the caller to drop. This must wait until
            // addPrivateKey2 is done with the certificates, and it is needed after a failure too.
            for (Certificate* c : chain) c->decRefCount();
            key->deleteSelf();
            if (!ok) return false;
            ++added;
        }
        // False when every key was skipped; the PEM's certificates are not tried as trusted
        // entries in that case.
        return added > 0;
    }
    const int numCerts = pem.get_NumCerts();
    log.LogDataLong("numTrustedCerts", numCerts);
    for (int i = 0; i < numCerts; ++i) {
        Certificate* c = pem.getCert(i);
        if (!c) {
            log.LogDataLong("failedToGetTrustedCert", i);
            continue;
        }
        // Every certificate is added under the same alias, so a PEM with three of them passes it
        // three times.
        if (!addTrustedCertificate(c, alias.getUtf8(), log)) {
            log.LogDataLong("failedToAddTrustedCert", i);
            return false;
        }
        ++added;
    }
    // A PEM with neither keys nor certificates counts as a failure.
    return added > 0;
}

bool ClsJavaKeyStore::loadJwk(ClsJsonObject& jwk, int index, XString& password, LogBase& log) {
    StringBuffer kid, kty;
    jwk.sbOfPathUtf8("kid", kid, log);
    // The kid becomes the alias in lower case. When it is empty, an EC or RSA key gets its alias
    // from the leaf's subject in addPrivateKey2.
    kid.toLowerCase();
    jwk.sbOfPathUtf8("kty", kty, log);
    XString alias;
    alias.setFromUtf8(kid.getString());
    if (kty.equalsIgnoreCase("EC") || kty.equalsIgnoreCase("RSA")) {
        StringBuffer text;
        jwk.emitToSb(text, log);
        XString jwkText;
        jwkText.setFromUtf8(text.getString());
        jwkText.setSecureX(true);
        // The text holds the private key in the clear, so this copy is wiped as soon as jwkText
        // has it.
        text.secureClear();
        ClsPrivateKey* key = ClsPrivateKey::createNewCls();
        ClsCertChain* chain = ClsCertChain::createNewCls();
        bool ok = key && chain;
        // Each step sets ok inside its condition, so the first failure logs its own message and
        // the steps after it are skipped.
        if (ok && !(ok = key->loadJwk(jwkText, log))) log.LogError("Failed to load Nth JWK");
        // The x5c certificates are not optional for these types, as addPrivateKey2 refuses an
        // empty chain.
        if (ok && !(ok = chain->loadX5C(jwk, log))) log.LogError("Failed to load x5c cert chain");
        if (ok && !(ok = addPrivateKey2(*key, certsOf(*chain, log), alias, password, log)))
            log.LogError("Failed to load EC or RSA private key.");
        if (!ok) log.LogDataLong("index", index);
        // Released only after addPrivateKey2, because the vector from certsOf points into this
        // chain.
        if (chain) chain->deleteSelf();
        if (key) key->deleteSelf();
        return ok;
    }
    if (kty.equalsIgnoreCase("oct")) {
        StringBuffer k, alg;
        jwk.sbOfPathUtf8("k", k, log);
        jwk.sbOfPathUtf8("alg", alg, log);
        XString encoded;
        encoded.setFromUtf8(k.getString());
        encoded.setSecureX(true);
        k.secureClear();
        // The key text goes on still encoded; addSecretKey decodes it as base64url, the form a JWK
        // uses for k, and seals it with the password.
        if (addSecretKey(encoded, "base64url", alg.getString(), kid.getString(), password, log)) return true;
        log.LogError("Failed to load symmetric key.");
        log.LogDataLong("index", index);
        return false;
    }
    // Any other kty, or none, is a failure, which makes LoadJwkSet stop at this key.
    log.LogDataSb("unsupportedKeyType", kty);
    return false;
}

bool ClsJavaKeyStore::LoadJwkSet(XString& password, ClsJsonObject& jwkSet) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadJwkSet");
    password.setSecureX(true);
    // The old entries go before the set is read, so a failed load does not bring them back. Keys
    // loaded before the failure stay.
    removeAllEntries();
    const int n = jwkSet.sizeOfArray("keys", m_log);
    const int savedI = jwkSet.get_I();
    bool ok = true;
    for (int i = 0; ok && i < n; ++i) {
        jwkSet.put_I(i);
        ClsJsonObject* jwk = jwkSet.objectOf("keys[i]", m_log);
        if (!jwk) {
            m_log.LogError("Failed to get key at index.");
            m_log.LogDataLong("index", i);
            ok = false;
            break;
        }
        ok = loadJwk(*jwk, i, password, m_log);
        jwk->deleteSelf();
    }
    jwkSet.put_I(savedI);
    password.secureClear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::ToJwkSet(XString& password, ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToJwkSet");
    password.setSecureX(true);
    // Built apart and appended only whole, so a failure leaves no part of a
    // set (or of a key) in the builder.
    StringBuffer set;
    set.setSecureBuf(true);
    set.append("{\"keys\":[");
    bool ok = true;
    // Counts keys of both kinds, so the commas come out right across the two loops. With two
    // private keys and one secret key the tests see 0, 1 and 2, and the second and third key are
    // preceded by a comma.
    int written = 0;
    m_log.LogDataLong("numPrivateKeys", get_NumPrivateKeys());
    for (size_t i = 0; ok && i < m_privateKeys.size(); ++i) {
        JksPrivateKey& e = *m_privateKeys[i];
        ClsPrivateKey* key = getPrivateKey(e, password, m_log);
        if (!key) {
            ok = reportNotExported(int(i), e.alias, m_log);
            break;
        }
        XString jwkText;
        jwkText.setSecureX(true);
        ClsJsonObject* jwk = ClsJsonObject::createNewCls();
        // The key's own JWK text is parsed back into an object so that kid and x5c can be added as
        // members.
        ok = jwk && key->getJwk(jwkText, m_log) && jwk->load(jwkText.getUtf8(), jwkText.getSizeUtf8(), m_log);
        StringBuffer alias(e.alias.getString());
        // Trims a copy, leaving the entry's alias as it is. If nothing remains, the key is written
        // without a kid.
        alias.trim2();
        if (ok && alias.getSize()) ok = jwk->appendString("kid", alias.getString());
        if (ok) ok = addX5c(e, *jwk, m_log);
        StringBuffer text;
        text.setSecureBuf(true);
        if (ok) ok = jwk->emitToSb(text, m_log);
        // Only a finished key reaches the set. The releases below run in failed passes too, since
        // ok is tested again only by the loop condition.
        if (ok) {
            if (written++) set.appendChar(',');
            set.append(text);
        }
        if (jwk) jwk->deleteSelf();
        key->deleteSelf();
    }
    m_log.LogDataLong("numSecretKeys", get_NumSecretKeys());
    for (size_t i = 0; ok && i < m_secretKeys.size(); ++i) {
        const JksSecretKey& e = *m_secretKeys[i];
        DataBuffer keyBytes;
        StringBuffer alg;
        if (!e.unsealKey(password.getUtf8(), keyBytes, alg, m_log)) {
            m_log.LogError("The password does not unseal this secret key; it cannot be exported.");
            m_log.LogDataLong("index", int(i));
            m_log.LogDataSb("alias", e.alias);
            ok = false;
            break;
        }
        StringBuffer k;
        k.setSecureBuf(true);
        // base64url yields letters, digits, '-' and '_' only, so k can go between quotes without
        // escaping; the algorithm and the alias cannot.
        keyBytes.encodeDB("base64url", k);
        if (written++) set.appendChar(',');
        set.append("{\"kty\":\"oct\",\"alg\":\"");
        appendJsonEscaped(set, alg.getString());
        set.append("\",\"k\":\"");
        set.append(k);
        set.appendChar('"');
        if (e.alias.getSize()) {
            set.append(",\"kid\":\"");
            appendJsonEscaped(set, e.alias.getString());
            set.appendChar('"');
        }
        set.appendChar('}');
    }
    set.append("]}");
    if (ok) sb.m_str.appendUtf8(set.getString());
    password.secureClear();
    logSuccessFailure(ok);
    return ok;
}

bool ClsJavaKeyStore::addX5c(JksPrivateKey& entry, ClsJsonObject& jwk, LogBase& log) {
    LogContextExitor ctx(log, "addX5c");
    // Stores the chain in its held order, which loadJwk reads back through loadX5C. An entry
    // without certificates gets an empty array and still succeeds.
    ClsJsonArray* x5c = jwk.appendArray("x5c");
    if (!x5c) return false;
    bool ok = true;
    for (auto& h : entry.chain) {
        Certificate* c = h ? h->getCertPtr(log) : nullptr;
        DataBuffer der;
        StringBuffer b64;
        if (c) c->getX509()->getCertDer(der);
        // A missing holder or certificate, or an empty DER, fails the export rather than leaving a
        // gap in the chain. The items are plain base64, not the base64url used for k.
        ok = c && !der.empty() && b64.appendBase64(der.getData2(), der.getSize());
        XString item;
        item.setFromUtf8(b64.getString());
        if (!ok || !x5c->AddStringAt(-1, item)) {
            ok = false;
            break;
        }
    }
    x5c->deleteSelf();
    return ok;
}
