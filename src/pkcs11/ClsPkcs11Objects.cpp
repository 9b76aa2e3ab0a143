// The token's certificates, its private keys, and the link between them.
#include <new>

#include "crypto/KnownOids.h"
#include "pkcs11/ClsPkcs11.h"
#include "pkcs11/Pkcs11SessionLink.h"
#include "core/LogBase.h"
#include "pubkey/LumvekMp.h"
#include "pubkey/RsaKey.h"
#include "x509/ClsCert.h"

using namespace p11;

namespace {

// One search returns at most this many objects; further ones are not read.
constexpr CK_ULONG kMaxObjects = 512;

// Key-usage names and the bit of the first key-usage byte each names.
struct KeyUsageName {
    const char* name;
    int bit;
};
constexpr KeyUsageName kKeyUsages[] = {
    {"digitalsignature", 0x80}, {"nonrepudiation", 0x40}, {"keyencipherment", 0x20},
    {"dataencipherment", 0x10}, {"keyagreement", 0x08},   {"certificatesigning", 0x04},
    {"crlsigning", 0x02},       {"offlinecrlsign", 0x02}, {"encipheronly", 0x01},
};

bool textEquals(XString& x, const StringBuffer& value) { return value.equals(x.getUtf8()); }

// Serials are numbers: "008C1F", "8c1f" and "08C1F" name one certificate,
// whatever sign octet or padding the caller or the encoder wrote.
bool serialEquals(XString& x, const StringBuffer& value) {
    const char* a = x.getUtf8();
    const char* b = value.getString();
    while (*a == '0') ++a;
    while (*b == '0') ++b;
    StringBuffer digits;
    digits.append(a);
    return digits.equalsIgnoreCase(b);
}

}  // namespace

// ---- Object search ----

bool ClsPkcs11::findObjects(CK_ULONG objectClass, CK_ATTRIBUTE_TYPE attr, CK_ULONG value,
                            std::vector<CK_OBJECT_HANDLE>& out, LogBase& log) {
    out.clear();
    auto init = moduleFunction<C_FindObjectsInit_t>("C_FindObjectsInit", log);
    auto find = moduleFunction<C_FindObjects_t>("C_FindObjects", log);
    auto final_ = moduleFunction<C_FindObjectsFinal_t>("C_FindObjectsFinal", log);
    if (!init || !find || !final_) return false;
    CK_ULONG cls = objectClass;
    CK_ULONG second = value;
    CK_BBOOL onToken = 1;
    CK_ATTRIBUTE tmpl[3] = {
        {CKA_CLASS, &cls, sizeof cls}, {attr, &second, sizeof second}, {CKA_TOKEN, &onToken, sizeof onToken}};
    if (!record(init(m_session, tmpl, 3))) {
        log.LogError("C_FindObjectsInit failed.");
        log_pkcs11_error(m_lastRv, log);
        return false;
    }
    std::vector<CK_OBJECT_HANDLE> handles(kMaxObjects);
    CK_ULONG found = 0;
    const CK_RV rv = find(m_session, handles.data(), kMaxObjects, &found);
    if (!record(rv)) {
        log.LogError("C_FindObjects failed.");
        log_pkcs11_error(rv, log);
        final_(m_session);
        return false;
    }
    handles.resize(found < kMaxObjects ? found : kMaxObjects);
    if (!record(final_(m_session))) {
        log.LogError("C_FindObjectsFinal failed.");
        log_pkcs11_error(m_lastRv, log);
        return false;
    }
    out.swap(handles);
    return true;
}

CK_RV ClsPkcs11::readAttribute(CK_OBJECT_HANDLE obj, CK_ATTRIBUTE_TYPE type, DataBuffer& out) {
    out.clear();
    auto getAttr = reinterpret_cast<C_GetAttributeValue_t>(lookupSymbol("C_GetAttributeValue"));
    if (!getAttr) return CKR_FUNCTION_FAILED;
    CK_ATTRIBUTE a = {type, nullptr, 0};
    CK_RV rv = getAttr(m_session, obj, &a, 1);
    record(rv);
    if (rv != CKR_OK) return rv;
    // The module's length is trusted only as far as the buffer it fills.
    if (a.ulValueLen == 0) return CKR_OK;
    if (a.ulValueLen > 0x1000000 || !out.ensureBuffer(static_cast<uint32_t>(a.ulValueLen))) return CKR_FUNCTION_FAILED;
    const CK_ULONG capacity = a.ulValueLen;
    a.pValue = out.getData2();
    rv = getAttr(m_session, obj, &a, 1);
    record(rv);
    if (rv != CKR_OK) return rv;
    out.setDataSize_CAUTION(static_cast<uint32_t>(a.ulValueLen <= capacity ? a.ulValueLen : capacity));
    return CKR_OK;
}

// ---- Certificates ----

bool ClsPkcs11::findAllCerts(LogBase& log) {
    LogContextExitor ctx(log, "findAllCerts");
    // Certificates of an earlier read are unlinked, not just dropped: one
    // handed out would keep a key handle of a session it no longer follows.
    clearCertCache(log);
    // Written only when it changes: certificates handed out on other threads
    // log through this log outside the component's lock.
    if (!log.m_verboseLogging) log.m_verboseLogging = true;
    if (!loadPkcs11Dll_2(log)) return false;
    if (!sessionOpen(log)) return false;
    if (!moduleFunction<C_GetAttributeValue_t>("C_GetAttributeValue", log)) return false;
    std::vector<CK_OBJECT_HANDLE> handles;
    if (!findObjects(CKO_CERTIFICATE, CKA_CERTIFICATE_TYPE, CKC_X_509, handles, log)) return false;
    log.LogDataUint32("numCerts", static_cast<uint32_t>(handles.size()));
    for (CK_OBJECT_HANDLE h : handles) {
        LogContextExitor certCtx(log, "getCert");
        DataBuffer der;
        const CK_RV rv = readAttribute(h, CKA_VALUE, der);
        if (rv != CKR_OK) {
            log.LogError("C_GetAttributeValue failed.");
            log_pkcs11_error(rv, log);
            return false;
        }
        log.LogDataUint32("certDerSize", der.getSize());
        std::unique_ptr<CertificateHolder> holder(
            CertificateHolder::createFromDer(der.getData2(), der.getSize(), getSystemCertsPtr(), log));
        if (!holder) {
            log.LogError("Error loading certificate object from DER.");
            return false;
        }
        Certificate* cert = holder->getCertPtr(log);
        if (!cert) {
            log.LogError("Internal error getting cert.");
            return false;
        }
        if (getSystemCertsPtr()) getSystemCertsPtr()->addCertificate(cert, log);
        // The identifier pairs the certificate with its key object; not
        // every token gives one.
        DataBuffer id;
        readAttribute(h, CKA_ID, id);
        m_certs.push_back(std::move(holder));
        m_certIds.push_back(id);
    }
    log.LogDataBool("userLoggedIn", m_userLoggedIn);
    if (m_userLoggedIn) {
        LogContextExitor linkCtx(log, "linkCertsToPkcs11Session");
        for (auto& h : m_certs) linkCertToPkcs11Session(*h->getCertPtr(), log);
    }
    m_certsLoaded = true;
    return true;
}

void ClsPkcs11::clearCertCache(LogBase& log) {
    LogContextExitor ctx(log, "clearPkcs11CertCache");
    for (auto& h : m_certs)
        if (Certificate* c = h->getCertPtr()) c->unlinkFromPkcs11Session();
    m_certs.clear();
    m_certIds.clear();
    m_certsLoaded = false;
}

void ClsPkcs11::refreshCertLinks(LogBase& log) {
    clearPrivateKeyCaches();
    if (!m_certsLoaded) return;
    LogContextExitor ctx(log, "refreshCertLinks");
    for (auto& h : m_certs) {
        Certificate* c = h->getCertPtr();
        if (!c) continue;
        if (m_userLoggedIn)
            linkCertToPkcs11Session(*c, log);
        else if (c->tokenSession())
            c->linkToPkcs11Session(m_link, 0, c->tokenSignatureSize(), 0, log);
    }
}

const DataBuffer* ClsPkcs11::cachedCertId(const Certificate& cert) const {
    for (size_t i = 0; i < m_certs.size(); ++i)
        if (m_certs[i]->getCertPtr() == &cert) return &m_certIds[i];
    return nullptr;
}

int ClsPkcs11::get_NumCerts() {
    CritSecExitor cs(this);
    return static_cast<int>(m_certs.size());
}

// ---- Private keys ----

bool ClsPkcs11::cacheRsaPrivateKeys(LogBase& log) {
    if (m_keysCached) return true;
    LogContextExitor ctx(log, "cacheRsaPrivateKeys");
    if (!loadPkcs11Dll_2(log)) return false;
    if (!sessionOpen(log)) return false;
    if (!moduleFunction<C_GetAttributeValue_t>("C_GetAttributeValue", log)) return false;
    std::vector<CK_OBJECT_HANDLE> handles;
    if (!findObjects(CKO_PRIVATE_KEY, CKA_KEY_TYPE, CKK_RSA, handles, log)) return false;
    log.LogDataUint32("numKeys", static_cast<uint32_t>(handles.size()));
    for (CK_OBJECT_HANDLE h : handles) {
        LogContextExitor keyCtx(log, "getKey");
        Pkcs11_PrivateKey key;
        key.handle = h;
        CK_RV rv = readAttribute(h, CKA_SUBJECT, key.subject);
        if (rv == CKR_ATTRIBUTE_TYPE_INVALID) {
            log.LogError("No CKA_SUBJECT attribute is available.");
        } else if (rv != CKR_OK) {
            log.LogError("C_GetAttributeValue failed.");
            log_pkcs11_error(rv, log);
            continue;
        } else {
            log.LogDataUint32("pubkeySubjectDerSize", key.subject.getSize());
        }
        rv = readAttribute(h, CKA_MODULUS, key.modulus);
        if (rv == CKR_ATTRIBUTE_TYPE_INVALID) {
            log.LogError("No CKA_MODULUS attribute is available.");
        } else if (rv != CKR_OK) {
            log.LogError("C_GetAttributeValue failed for CKA_MODULUS");
            log_pkcs11_error(rv, log);
        } else {
            log.LogDataUint32("rsa_modulus_len_in_bits", key.modulus.getSize() * 8);
        }
        m_keys.push_back(std::move(key));
    }
    m_keysCached = true;
    return true;
}

CK_OBJECT_HANDLE ClsPkcs11::findRsaKey(Certificate& cert, int numCertsOnToken, LogBase& log) {
    if (!cacheRsaPrivateKeys(log)) return 0;
    DataBuffer subject;
    if (!cert.getPartDer(1, subject, log)) {
        log.LogError("Unable to get cert SubjectDN DER.");
        return 0;
    }
    log.LogDataUint32("numRsaKeys", static_cast<uint32_t>(m_keys.size()));
    for (const Pkcs11_PrivateKey& k : m_keys) {
        if (!k.subject.empty() && k.subject.equals(subject)) {
            log.LogInfo("Found it by Subject DER");
            return k.handle;
        }
    }
    _lvPublicKey pub;
    LogNull quiet(log);
    const rsa_key* rsa = cert.getCertPublicKey(pub, quiet) ? pub.getRsaKey_careful() : nullptr;
    if (rsa) {
        // Tokens store the modulus minimal or with a leading zero byte.
        DataBuffer minimal, signedForm;
        LumvekMp::mpint_to_db(rsa->n, minimal);
        LumvekMp::unsigned_mpint_to_db(rsa->n, signedForm);
        for (const Pkcs11_PrivateKey& k : m_keys) {
            if (!k.modulus.empty() && (k.modulus.equals(minimal) || k.modulus.equals(signedForm))) {
                log.LogInfo("Found it by RSA modulus");
                return k.handle;
            }
        }
    }
    if (m_keys.size() == 1 && numCertsOnToken == 1) {
        log.LogInfo("Using only possible private key");
        return m_keys[0].handle;
    }
    log.LogInfo("No matching RSA private key found.");
    return 0;
}

CK_OBJECT_HANDLE ClsPkcs11::findEcKey(Certificate& cert, LogBase& log) {
    // EC key objects carry no public point to compare: the token's object
    // identifier pairs them with their certificate, or else the subject.
    if (!moduleFunction<C_GetAttributeValue_t>("C_GetAttributeValue", log)) return 0;
    std::vector<CK_OBJECT_HANDLE> handles;
    if (!findObjects(CKO_PRIVATE_KEY, CKA_KEY_TYPE, CKK_EC, handles, log)) return 0;
    log.LogDataUint32("numEcKeys", static_cast<uint32_t>(handles.size()));
    const DataBuffer* certId = cachedCertId(cert);
    DataBuffer subject;
    cert.getPartDer(1, subject, log);
    for (CK_OBJECT_HANDLE h : handles) {
        DataBuffer id;
        if (certId && !certId->empty() && readAttribute(h, CKA_ID, id) == CKR_OK && id.equals(*certId)) {
            log.LogInfo("Found it by CKA_ID");
            return h;
        }
    }
    for (CK_OBJECT_HANDLE h : handles) {
        DataBuffer keySubject;
        if (!subject.empty() && readAttribute(h, CKA_SUBJECT, keySubject) == CKR_OK && keySubject.equals(subject)) {
            log.LogInfo("Found it by Subject DER");
            return h;
        }
    }
    log.LogInfo("No matching EC private key found.");
    return 0;
}

CK_OBJECT_HANDLE ClsPkcs11::findPrivKeyHandle(Certificate& cert, int numCertsOnToken, int& keyType,
                                              int& expectedSignatureSize, LogBase& log) {
    LogContextExitor ctx(log, "findPrivKeyHandle");
    log.LogDataLong("totalNumCerts", numCertsOnToken);
    log.LogDataBool("userLoggedIn", m_userLoggedIn);
    expectedSignatureSize = 0;
    int bits = 0;
    keyType = cert.getCertKeyType(bits, log);
    const int byteLen = (bits + 7) / 8;
    if (keyType == TokenKeySession::kKeyEc) {
        expectedSignatureSize = 2 * byteLen;
        return findEcKey(cert, log);
    }
    if (keyType != TokenKeySession::kKeyRsa) {
        log.LogError("Only EC and RSA keys are supported on PKCS11.");
        log.LogDataLong("certKeyType", keyType);
        return 0;
    }
    expectedSignatureSize = byteLen;
    return findRsaKey(cert, numCertsOnToken, log);
}

bool ClsPkcs11::linkCertToPkcs11Session(Certificate& cert, LogBase& log) {
    LogContextExitor ctx(log, "linkCertToPkcs11Session");
    int keyType = 0, size = 0;
    const CK_OBJECT_HANDLE h = findPrivKeyHandle(cert, static_cast<int>(m_certs.size()), keyType, size, log);
    log.LogDataBool("hasPrivateKey", h != 0);
    log.LogDataLong("expectedSignatureSize", size);
    if (!m_link) {
        log.LogError("Out of memory error.");
        return false;
    }
    // Linked also without a key, so that signing code sees the token has none.
    cert.linkToPkcs11Session(m_link, keyType, size, h, log);
    return true;
}

// ---- Selecting a certificate ----

bool ClsPkcs11::handOut(Certificate* cert, SystemCerts* pool, ClsCert& out, LogBase& log) {
    out.setSystemCerts(pool);
    return out.injectCert(cert, log);
}

bool ClsPkcs11::certMatches(Certificate& cert, const StringBuffer& name, const StringBuffer& value, LogBase& log) {
    XString text;
    auto checking = [&]() { log.LogDataX("checking", text); };
    if (name.containsSubstring("subjectdn_withtags")) {
        cert.getSubjectDN(text, log);
        checking();
        return textEquals(text, value);
    }
    if (name.containsSubstring("subjectdn")) {
        cert.getSubjectDN_noTags(text, log);
        checking();
        return textEquals(text, value);
    }
    if (name.containsSubstring("issuercn")) {
        XString cn;
        cert.getSerialNumber(text, log);
        cert.getIssuerPart("CN", cn, log);
        text.appendUtf8(":");
        text.appendUtf8(cn.getUtf8());
        checking();
        return textEquals(text, value);
    }
    if (name.containsSubstring("serial")) {
        cert.getSerialNumber(text, log);
        checking();
        return serialEquals(text, value);
    }
    if (name.containsSubstring("thumbprint")) {
        cert.getX509()->get_Sha1ThumbprintX(text, log);
        checking();
        return value.equalsIgnoreCase(text.getUtf8());
    }
    if (name.containsSubstring("policyoid")) {
        StringBuffer xml, want, trimmed;
        trimmed.append(value.getString());
        trimmed.trim2();
        want.append("<oid>");
        want.append(trimmed.getString());
        want.append("</oid>");
        return cert.getX509()->getExtensionAsnXmlByOid(lvoid::kCertificatePolicies, xml, log) &&
               xml.containsSubstring(want.getString());
    }
    if (name.containsSubstring("keyusage")) {
        const int usage = cert.getIntendedKeyUsage(log);
        for (const KeyUsageName& k : kKeyUsages)
            if (value.containsSubstring(k.name) && (usage & k.bit)) return true;
        return false;
    }
    static const char* const kParts[] = {"o", "c", "l", "ou", "s", "st", "e"};
    for (const char* part : kParts) {
        if (!name.equals(part)) continue;
        StringBuffer upper;
        upper.append(part);
        upper.toUpperCase();
        cert.getSubjectPart(upper.getString(), text, log);
        checking();
        return textEquals(text, value);
    }
    cert.getSubjectPart("CN", text, log);
    checking();
    return textEquals(text, value);
}

Certificate* ClsPkcs11::findPkcs11Cert(const char* criterion, const char* value, LogBase& log) {
    LogContextExitor ctx(log, "findPkcs11Cert");
    log.LogDataBool("userLoggedIn", m_userLoggedIn);
    if (!m_certsLoaded && !findAllCerts(log)) return nullptr;
    log.LogData("certPart", criterion);
    log.LogData("certPartValue", value);
    StringBuffer name, val;
    name.append(criterion);
    name.trim2();
    name.toLowerCase();
    if (name.equals("organization")) {
        name.clear();
        name.append("o");
    } else if (name.equals("email")) {
        name.clear();
        name.append("e");
    }
    val.append(value);
    if (name.equals("keyusage")) val.toLowerCase();

    if (name.getSize() == 0 || name.containsSubstring("privatekey")) {
        Certificate* candidate = nullptr;
        for (auto& h : m_certs) {
            Certificate* c = h->getCertPtr();
            if (!c) continue;
            linkCertToPkcs11Session(*c, log);
            if (!c->hasPrivateKey(log)) continue;
            XString issuerCnText;
            c->getIssuerPart("CN", issuerCnText, log);
            StringBuffer issuerCn;
            issuerCn.append(issuerCnText.getUtf8());
            // Such cards carry an authentication key beside the signing
            // one: it is used only when nothing else has a key.
            if (candidate || !issuerCn.beginsWith("EC de Autentica")) {
                XString dn;
                c->getSubjectDN(dn, log);
                log.LogDataX("chosenCertDN", dn);
                return c;
            }
            candidate = c;
            XString dn;
            c->getSubjectDN(dn, log);
            log.LogDataX("candidateCert", dn);
        }
        if (candidate) {
            log.LogInfo("The candidate certificate was chosen.");
            return candidate;
        }
    } else {
        for (auto& h : m_certs) {
            Certificate* c = h->getCertPtr();
            if (c && certMatches(*c, name, val, log)) return c;
        }
    }
    log.LogError("Not found.");
    return nullptr;
}

// ---- Public members ----

bool ClsPkcs11::FindAllCerts() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindAllCerts");
    const bool ok = findAllCerts(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPkcs11::GetCert(int index, ClsCert& cert) {
    LogContextExitor ctx(*this, "GetCert_pkcs11");
    RefCountedObjectOwner found, pool;
    {
        CritSecExitor cs(this);
        if (index < 0 || index >= static_cast<int>(m_certs.size())) {
            m_log.LogError("Error loading certificate object from DER.");
        } else if (Certificate* c = m_certs[index]->getCertPtr(m_log)) {
            found.m_held = c->incRefCount();
            pool.m_held = getSystemCertsPtr() ? getSystemCertsPtr()->incRefCount() : nullptr;
        } else {
            m_log.LogError("Internal error getting cert.");
        }
    }
    const bool ok = found.m_held && handOut(static_cast<Certificate*>(found.m_held),
                                            static_cast<SystemCerts*>(pool.m_held), cert, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPkcs11::FindCert(XString& criterion, XString& value, ClsCert& cert) {
    LogContextExitor ctx(*this, "FindCert_pkcs11");
    RefCountedObjectOwner found, pool;
    {
        CritSecExitor cs(this);
        if (Certificate* c = findPkcs11Cert(criterion.getUtf8(), value.getUtf8(), m_log)) {
            found.m_held = c->incRefCount();
            pool.m_held = getSystemCertsPtr() ? getSystemCertsPtr()->incRefCount() : nullptr;
        }
    }
    const bool ok = found.m_held && handOut(static_cast<Certificate*>(found.m_held),
                                            static_cast<SystemCerts*>(pool.m_held), cert, m_log);
    logSuccessFailure(ok);
    return ok;
}
