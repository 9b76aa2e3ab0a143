// The keys and certificates a signature's KeyInfo names: key values,
// embedded certificates, certificates in the pool named by issuer and
// serial, subject name or key identifier, and WS-Security tokens.
#include <new>

#include "core/StringBuffer.h"
#include "crypto/ConstTime.h"
#include "crypto/Hash.h"
#include "pubkey/Asn1.h"
#include "text/ContentCoding.h"
#include "util/ClsStringArray.h"
#include "x509/ClsCert.h"
#include "x509/ClsXmlCertVault.h"
#include "x509/DistinguishedName.h"
#include "xmldsig/XmlDSigLocated.h"

namespace {

// Turns a signature's KeyInfo into verification candidates, each a public key plus the certificate
// it came from, if any. keysFromKeyInfo reads bare key values first and then calls
// certsFromKeyInfo, which gathers embedded certificates, certificates looked up in the system pool
// and, through tokenCertificate, the one a WS-Security token reference names. Every certificate
// pointer passed along this path carries one counted reference that the receiver must release. The
// public members further down lock the object, take the selected signature and run these same
// helpers on its KeyInfo.
void childContent(ClsXml& parent, const char* tag, StringBuffer& out) {
    out.clear();
    ClsXml* c = parent.getChildWithTagUtf8(tag);
    if (!c) return;
    c->getContentSb(out);
    c->deleteSelf();
    out.trim2();
}

// "C=x, O=y, CN=z" from "CN=z, O=y, C=x".
void reverseSubjectNameDN(const StringBuffer& dn, StringBuffer& out) {
    ExtPtrArraySb parts;
    parts.setOwnsObjects(true);
    dn.split(parts, ',', true, true);
    // A name that splits into nothing is handed back as it came, so out is set on both paths.
    if (parts.getSize() == 0) {
        out.setString(dn);
        return;
    }
    // Splitting at the comma leaves the blank that followed it on the next part, so each part is
    // trimmed before ", " is put between them; otherwise the rebuilt name would carry doubled
    // blanks.
    for (int i = parts.getSize() - 1; i >= 0; --i) {
        StringBuffer item;
        parts.getStringSb(i, item);
        item.trim2();
        if (out.getSize()) out.append(", ");
        out.append(item);
    }
}

}  // namespace

// The returned node belongs to the caller, who must release it: GetPublicKey and GetCerts do so
// through a DSigPtr, while GetKeyInfo passes it on to its own caller. Null means the signature has
// no KeyInfo.
ClsXml* ClsXmlDSig::getKeyInfo(ClsXml& signature, LogBase& log) {
    ClsXml* ki = signature.getChildWithTagUtf8("*:KeyInfo");
    if (!ki) log.LogInfo("No KeyInfo child.");
    return ki;
}

// Returns the certificate with one reference for the caller, or null when the text is not base64,
// decodes to nothing or does not parse. The text is copied first because cleanBase64 edits in
// place.
Certificate* ClsXmlDSig::certFromBase64(const StringBuffer& text, LogBase& log) {
    StringBuffer b64(text);
    cleanBase64(b64);
    DataBuffer der;
    if (!ContentCoding::decodeBase64ToDb(b64.getString(), b64.getSize(), der) || der.getSize() == 0) {
        log.LogError("Failed to decode base64 cert.");
        return nullptr;
    }
    Certificate* cert = Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, log);
    if (!cert) {
        log.LogError("Failed to parse X.509 certificate.");
        return nullptr;
    }
    cert->incRefCount();
    return cert;
}

// A PkiPath (SEQUENCE OF Certificate, the end entity last) reduced in
// place to the base64 of its last certificate.
bool ClsXmlDSig::pkiPathV1_to_cert(StringBuffer& b64, LogBase& log) {
    LogContextExitor ctx(log, "pkiPathV1_to_cert");
    cleanBase64(b64);
    DataBuffer der;
    uint32_t consumed = 0;
    Asn1Owner path;
    if (ContentCoding::decodeBase64ToDb(b64.getString(), b64.getSize(), der) && der.getSize())
        path.reset(Asn1::DecodeToAsn(der.getData2(), der.getSize(), consumed, log));
    // The decoded bytes must be exactly one SEQUENCE. If 900 bytes were decoded and the sequence
    // ends after 880, the 20 left over make the token invalid. A failed or empty decode leaves
    // path null and is caught here too.
    if (!path || consumed != der.getSize() || !path->isSequence()) {
        log.LogError("Invalid binary security token content.");
        return false;
    }
    // With three certificates index 2 is taken; an empty path gives null, which the next test
    // refuses.
    const Asn1* last = path->numAsnParts() ? path->getAsnPart(path->numAsnParts() - 1) : nullptr;
    DataBuffer cert;
    if (!last || !last->isSequence() || !last->EncodeToDer(cert, false, log)) {
        log.LogError("Invalid binary security token content..");
        return false;
    }
    log.LogInfo("Getting last cert from X509PKIPathv1...");
    // The caller's text is replaced only after every check has passed, so on failure it still
    // holds the path, less what cleanBase64 took out.
    b64.clear();
    ContentCoding::encodeBase64_noCrLf(cert.getData2(), cert.getSize(), b64);
    return true;
}

// The certificate of the BinarySecurityToken a SecurityTokenReference
// names: by its Id, or by the SHA-1 thumbprint of its content. A name that
// no token answers to fails; another token is never taken in its place.
Certificate* ClsXmlDSig::tokenCertificate(ClsXml& str, LogBase& log) {
    LogContextExitor ctx(log, "securityTokenReference");
    if (!m_xmlDoc) return nullptr;
    // Tokens usually sit in the WS-Security header, outside the KeyInfo, so the searches below
    // start at the document's root and not at str.
    DSigPtr<ClsXml> root(m_xmlDoc->GetRoot());
    if (!root) return nullptr;
    DSigPtr<ClsXml> ref(str.getChildWithTagUtf8("*:Reference"));
    if (ref) {
        StringBuffer uri, valueType;
        ref->getAttrValue("URI", uri);
        ref->getAttrValue("ValueType", valueType);
        log.LogDataSb("URI", uri);
        // Only a reference into this document is followed. A missing ValueType is accepted, but
        // one that is present must mention X509, which the path type X509PKIPathv1 also does.
        if (!uri.beginsWith("#") || (valueType.getSize() && !valueType.containsSubstring("X509"))) {
            log.LogError("Unhandled security token reference.");
            log.LogDataSb("valueType", valueType);
            return nullptr;
        }
        // The + 1 steps over the '#', so "#tok-1" looks for the Id "tok-1". The prefixed
        // attribute, as in wsu:Id, is tried before a plain Id.
        DSigPtr<ClsXml> token(
            root->searchForAttribute(nullptr, "*:BinarySecurityToken", "*:Id", true, uri.getString() + 1));
        if (!token)
            token.reset(root->searchForAttribute(nullptr, "*:BinarySecurityToken", "Id", true, uri.getString() + 1));
        if (!token) {
            log.LogError("No BinarySecurityToken has the referenced Id.");
            return nullptr;
        }
        StringBuffer b64;
        token->getContentSb(b64);
        // A path token holds several certificates, so it is cut down to its last one before
        // certFromBase64 can read it. Tokens of other types skip the step.
        if (valueType.containsSubstring("X509PKIPathv1") && !pkiPathV1_to_cert(b64, log)) return nullptr;
        return certFromBase64(b64, log);
    }
    DSigPtr<ClsXml> kid(str.getChildWithTagUtf8("*:KeyIdentifier"));
    if (!kid) {
        log.LogError("Unhandled security token reference.");
        return nullptr;
    }
    StringBuffer valueType, ident;
    kid->getAttrValue("ValueType", valueType);
    kid->getContentSb(ident);
    ident.trim2();
    DataBuffer wanted;
    // Only the thumbprint branch uses the decoded bytes; the pool lookup further down takes the
    // base64 text itself.
    ContentCoding::decodeBase64ToDb(ident.getString(), ident.getSize(), wanted);
    if (valueType.containsSubstring("ThumbprintSHA1")) {
        log.LogDataSb("sbKeyIdentData", ident);
        // Each search continues from the token before it. The argument of reset is evaluated
        // before the old node is released, so that node is still alive while the search uses it.
        for (DSigPtr<ClsXml> token(root->searchForTag(nullptr, "*:BinarySecurityToken")); token;
             token.reset(root->searchForTag(token.get(), "*:BinarySecurityToken"))) {
            StringBuffer b64;
            token->getContentSb(b64);
            cleanBase64(b64);
            DataBuffer der, sha1;
            // A token that cannot be decoded or hashed is passed over, so that it does not hide a
            // matching one later in the document.
            if (!ContentCoding::decodeBase64ToDb(b64.getString(), b64.getSize(), der)) continue;
            if (!_lvHash::doHash(der.getData2(), der.getSize(), 1, sha1)) continue;
            // A SHA-1 digest has 20 bytes, so an identifier that decoded to nothing or to another
            // length matches no token. The lengths are compared before the contents.
            if (sha1.getSize() == wanted.getSize() && lvConstTimeEqualsDb(sha1, wanted))
                return certFromBase64(b64, log);
        }
        log.LogError("No BinarySecurityToken has the referenced SHA-1 thumbprint.");
        return nullptr;
    }
    // A subject key identifier: the pool answers.
    SystemCerts* pool = getSystemCertsPtr();
    Certificate* c = pool ? pool->findBySubjectKeyId(ident.getString(), log) : nullptr;
    if (!c) {
        log.LogError("No certificate has the referenced key identifier.");
        return nullptr;
    }
    // The reference added here makes this branch agree with the token branches: whichever way the
    // certificate was found, the caller owns one reference and releases it the same way.
    c->incRefCount();
    return c;
}

// Adds the certificates to out, each with one reference for the caller. The result is false only
// when a SecurityTokenReference is present and cannot be resolved. An embedded certificate that
// does not decode, or a pool lookup without a match, is just left out, so true with nothing added
// is a normal outcome.
bool ClsXmlDSig::certsFromKeyInfo(ClsXml& keyInfo, std::vector<Certificate*>& out, LogBase& log) {
    LogContextExitor ctx(log, "certsFromKeyInfo");
    bool ok = true;
    SystemCerts* pool = getSystemCertsPtr();
    // Keeps the reference counts balanced. With owned true the caller's reference moves into out,
    // or is dropped when that pointer is already there; with owned false a new one is taken.
    // Duplicates are recognized by pointer, so two objects with equal content both stay.
    auto add = [&](Certificate* c, bool owned) {
        if (!c) return;
        for (Certificate* have : out)
            if (have == c) {
                if (owned) c->decRefCount();
                return;
            }
        if (!owned) c->incRefCount();
        out.push_back(c);
    };
    DSigPtr<ClsXml> x509(keyInfo.getChildWithTagUtf8("*:X509Data"));
    if (x509) {
        const int n = x509->numChildrenHavingTagUtf8("*:X509Certificate", log);
        log.LogDataLong("numX509Certificates", n);
        for (int i = 0; i < n; ++i) {
            DSigPtr<ClsXml> c(x509->getNthChildWithTagUtf8("*:X509Certificate", i, log));
            StringBuffer b64;
            if (c) c->getContentSb(b64);
            b64.trim2();
            // An empty element is skipped here, before certFromBase64 would log it as a decoding
            // error.
            if (b64.getSize()) add(certFromBase64(b64, log), true);
        }
        // The elements read in this block only name a certificate, so they are of use only with a
        // pool to search. Embedded certificates were handled above without one.
        if (pool) {
            DSigPtr<ClsXml> is(x509->getChildWithTagUtf8("*:X509IssuerSerial"));
            if (is) {
                StringBuffer issuer, serial, cn;
                childContent(*is, "*:X509IssuerName", issuer);
                childContent(*is, "*:X509SerialNumber", serial);
                if (issuer.getSize() && serial.getSize()) {
                    XString hex;
                    hex.appendUtf8(serial.getString());
                    // XML Signature writes the serial number in decimal, while the pool is asked
                    // for it in hexadecimal: 255 has to become FF.
                    hex.reencode("decimal", "hex");
                    log.LogDataX("sbSerialNumber_hex", hex);
                    DistinguishedName::getDnPart(issuer.getString(), "CN", cn);
                    cn.trim2();
                    XString dn, noTags;
                    dn.appendUtf8(issuer.getString());
                    DistinguishedName::removeDnTags(dn, noTags);
                    // The lookup takes the serial number, the issuer's CN and the issuer name
                    // without its tags, so an issuer that has no CN is not looked up at all.
                    if (cn.getSize())
                        add(pool->findCertificate(hex.getUtf8(), cn.getString(), noTags.getUtf8(), log), false);
                }
            }
            StringBuffer subject;
            childContent(*x509, "*:X509SubjectName", subject);
            if (subject.getSize()) {
                // Signers differ in whether the country or the common name comes first, so a name
                // that is not found as written is tried once more in reverse order. If both fail,
                // add ignores the null.
                Certificate* c = pool->findBySubjectDN(subject.getString(), log);
                if (!c) {
                    StringBuffer reversed;
                    reverseSubjectNameDN(subject, reversed);
                    c = pool->findBySubjectDN(reversed.getString(), log);
                }
                add(c, false);
            }
            StringBuffer ski;
            childContent(*x509, "*:X509SKI", ski);
            if (ski.getSize()) add(pool->findBySubjectKeyId(ski.getString(), log), false);
        }
    }
    DSigPtr<ClsXml> str(keyInfo.getChildWithTagUtf8("*:SecurityTokenReference"));
    if (str) {
        // The token's certificate arrives with its reference already counted, hence owned is true.
        // When it cannot be resolved, the certificates found before it stay in out although the
        // result is false.
        Certificate* c = tokenCertificate(*str, log);
        if (c)
            add(c, true);
        else
            ok = false;
    }
    return ok;
}

// The order of out matters: key values come before certificates, and GetPublicKey returns entry 0.
// False can come with candidates already in out, so a caller has to look at both.
bool ClsXmlDSig::keysFromKeyInfo(ClsXml& keyInfo, std::vector<Candidate>& out, LogBase& log) {
    LogContextExitor ctx(log, "publicKeyFromKeyInfo");
    DSigPtr<ClsXml> kv(keyInfo.getChildWithTagUtf8("*:KeyValue"));
    if (kv) {
        for (const char* tag : {"*:RSAKeyValue", "*:DSAKeyValue", "*:ECKeyValue"}) {
            DSigPtr<ClsXml> v(kv->getChildWithTagUtf8(tag));
            if (!v) continue;
            StringBuffer xml;
            // The key element is handed to the loader as XML text of its own. The candidate's cert
            // stays null, which tells a bare key value from a key backed by a certificate.
            v->getXml(true, xml, log);
            Candidate c;
            c.key.reset(ClsPublicKey::createNewCls());
            if (!c.key || !c.key->key().loadAnyXml(xml, log)) {
                log.LogError("Failed to parse the key value in KeyInfo.");
                return false;
            }
            log.LogInfo("Loaded public key from XML in KeyInfo.");
            out.push_back(std::move(c));
        }
    }
    std::vector<Certificate*> certs;
    const bool ok = certsFromKeyInfo(keyInfo, certs, log);
    for (Certificate* cert : certs) {
        Candidate c;
        c.cert = cert;  // the reference moves into the candidate
        c.key.reset(ClsPublicKey::createNewCls());
        // On continue the candidate's destructor releases the certificate's reference, so a
        // certificate without a usable key disappears from the list and does not change the
        // result.
        if (!c.key || !cert->getCertPublicKey(c.key->key(), log)) {
            log.LogError("Failed to get public key from X.509 certificate.");
            continue;
        }
        log.LogInfo("Loaded public key from X.509 certificate in KeyInfo.");
        out.push_back(std::move(c));
    }
    if (log.m_verboseLogging) log.LogDataLong("numPublicKeys", (int)out.size());
    return ok;
}

// The chain from the signer to a trusted root, every signature and the path
// rules checked, and the signer within its validity.
bool ClsXmlDSig::signerIsTrusted(Certificate& cert, LogBase& log) {
    LogContextExitor ctx(log, "signerTrust");
    SystemCerts* pool = getSystemCertsPtr();
    ExtPtrArray chain;
    chain.setOwnsObjects(true);
    bool reachedRoot = false;
    // Building a chain can succeed without arriving at a root, so reachedRoot is tested besides
    // the return value. Without a pool no signer is trusted.
    if (!pool || !pool->buildCertChain(cert, true, false, chain, reachedRoot, log) || !reachedRoot) {
        log.LogError("The signer certificate does not chain to a trusted root.");
        return false;
    }
    if (cert.getX509()->isCertExpired(log)) {
        log.LogError("The signer certificate is expired or not yet valid.");
        return false;
    }
    return true;
}

// ---- Public members ----

ClsXml* ClsXmlDSig::GetKeyInfo() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetKeyInfo");
    // The selected signature is used as a borrowed pointer and not released here, unlike the
    // KeyInfo node, which has an owner.
    ClsXml* sig = selectedSignature();
    ClsXml* ki = sig ? getKeyInfo(*sig, m_log) : nullptr;
    logSuccessFailure(ki != nullptr);
    return ki;
}

ClsPublicKey* ClsXmlDSig::GetPublicKey() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPublicKey");
    ClsXml* sig = selectedSignature();
    DSigPtr<ClsXml> ki(sig ? getKeyInfo(*sig, m_log) : nullptr);
    std::vector<Candidate> keys;
    if (ki) keysFromKeyInfo(*ki, keys, m_log);
    // The key is taken out of its candidate and now belongs to the caller. The other keys and all
    // the certificate references go when the vector is destroyed.
    ClsPublicKey* first = keys.empty() ? nullptr : keys[0].key.release();
    logSuccessFailure(first != nullptr);
    return first;
}

bool ClsXmlDSig::GetCerts(ClsStringArray& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCerts");
    if (!checkClsArg(&out, m_log)) return false;
    ClsXml* sig = selectedSignature();
    DSigPtr<ClsXml> ki(sig ? getKeyInfo(*sig, m_log) : nullptr);
    if (!ki) {
        // A signature without KeyInfo counts as success with nothing added; having no signature at
        // all is the failure.
        logSuccessFailure(sig != nullptr);
        return sig != nullptr;
    }
    std::vector<Certificate*> certs;
    // Certificates found before a token reference failed are still delivered to out, even though
    // the method then returns false.
    bool ok = certsFromKeyInfo(*ki, certs, m_log);
    for (Certificate* c : certs) {
        StringBuffer b64;
        if (c->getEncodedCertForPem(b64, m_log)) {
            // Without the line breaks each certificate becomes one entry of plain single-line
            // base64.
            b64.removeCharOccurances('\r');
            b64.removeCharOccurances('\n');
            out.appendUtf8(b64.getString());
        }
        // Releases the reference certsFromKeyInfo handed over, whether or not the certificate
        // could be encoded.
        c->decRefCount();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsXmlDSig::SetPublicKey(ClsPublicKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPublicKey");
    if (!checkClsArg(&key, m_log)) return false;
    // The selector is the slot in m_appKeys, one key per signature, so it must be in range before
    // it is used as an index.
    if (m_selector < 0 || m_selector > kMaxSelector) {
        m_log.LogError("Selector index is not sane.");
        m_log.LogDataLong("m_selector", m_selector);
        return false;
    }
    // The new reference is taken before the old key is released. Setting the same key twice would
    // otherwise risk destroying it while it is being stored.
    key.incRefCount();
    RefCountedObject* old = m_appKeys.replaceRefCountedAt(m_selector, &key);
    if (old) static_cast<ClsPublicKey*>(old)->deleteSelf();
    return true;
}

bool ClsXmlDSig::UseCertVault(ClsXmlCertVault& vault) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseCertVault");
    if (!checkClsArg(&vault, m_log)) return false;
    CertMgr* mgr = vault.getCertMgr();
    SystemCerts* pool = getSystemCertsPtr();
    // The vault joins the same pool that certsFromKeyInfo and signerIsTrusted search, so it has to
    // be added before the calls that should find its certificates.
    const bool ok = mgr && pool && pool->addCertVault(*mgr, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsXmlDSig::SetHttpObj(ClsBase& http) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetHttpObj");
    if (checkClsArg(&http, m_log)) setTsaHttpObj(&http);
}

ClsCert* ClsXmlDSig::getSignerCert(LogBase& log) {
    CritSecExitor cs(this);
    return m_signerCert ? ClsCert::createFromCert(m_signerCert, log) : nullptr;
}
