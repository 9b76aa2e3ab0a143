// The private key a certificate carries, and its public key as a key object.
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "pubkey/EccKey.h"
#include "x509/CertPool.h"
#include "x509/PlatformCertStores.h"

bool LumvekX509::getLumvekKeyId64(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "x509GetKeyModulus", log.m_verboseLogging);
    out.clear();
    DataBuffer spki;
    _lvPublicKey key;
    return getSpkiDer(spki, log) && key.loadAnyDer(spki, log) && key.getLumvekKeyId64(out, log);
}

bool Certificate::setPrivateKeyPem(XString& pem, LogBase& log) {
    CritSecExitor lock(this);
    pem.setSecureX(true);
    m_privateKey.clearPublicKey();
    return !pem.isEmpty() && m_privateKey.loadPem(true, pem, log) && m_privateKey.isPrivateKey();
}

bool Certificate::setPrivateKeyDer2(DataBuffer& der, LogBase& log) {
    CritSecExitor lock(this);
    der.setSecure(true);
    m_privateKey.clearPublicKey();
    return !der.empty() && m_privateKey.loadAnyDer(der, log) && m_privateKey.isPrivateKey();
}

bool Certificate::setPrivateKeyFromObj(const _lvPublicKey& key, LogBase& log) {
    CritSecExitor lock(this);
    m_privateKey.clearPublicKey();
    return m_privateKey.copyFromPubKey(key, log);
}

bool Certificate::adoptPrivateKeyOf(Certificate& other, LogBase& log) {
    if (&other == this || hasPrivateKey(log) || !other.hasPrivateKey(log)) return false;
    DataBuffer mine, theirs;
    getX509()->getCertDer(mine);
    other.getX509()->getCertDer(theirs);
    if (!mine.equals(theirs)) return false;
    CritSecExitor theirLock(&other);
    return setPrivateKeyFromObj(other.m_privateKey, log);
}

bool Certificate::hasPrivateKey(bool askPlatform, LogBase& log) {
    CritSecExitor lock(this);
    if (!m_privateKey.isEmpty() && m_privateKey.isPrivateKey()) return true;
    if (m_tokenSession) {
        if (log.m_verboseLogging)
            log.LogInfo("This certificate is on a smart card or USB token and accessed via PKCS11.");
        if (m_tokenKeyHandle == 0) return false;
        if (log.m_verboseLogging) log.LogInfo("Private key is available on smart card or USB token via PKCS11.");
        return true;
    }
    PlatformCertStores* platform = askPlatform ? PlatformCertStores::get() : nullptr;
    return platform && platform->link(*this, log) && platform->hasPrivateKey(*this, log);
}

bool Certificate::platformKeyDer(DataBuffer& out, bool& notExportable, const char* noLink, LogBase& log) {
    notExportable = false;
    PlatformCertStores* platform = PlatformCertStores::get();
    if (!platform) return false;
    if (!platform->link(*this, log)) {
        log.LogError(noLink);
        return false;
    }
    StringBuffer provider, container;
    if (!platform->privateKeyDer(*this, out, notExportable, provider, container, log) || out.empty()) return false;
    DataBuffer copy;
    copy.setSecure(true);
    copy.append(out);
    return setPlatformPrivateKey(copy, provider, container, log);
}

bool Certificate::setPlatformPrivateKey(DataBuffer& der, const StringBuffer& provider, const StringBuffer& container,
                                        LogBase& log) {
    CritSecExitor lock(this);
    if (!setPrivateKeyDer2(der, log)) return false;
    // Where the key lives goes with it (a PFX written from it names the
    // provider again).
    m_privateKey.m_bagAttributes.m_storageProvider.setString(provider);
    m_privateKey.m_bagAttributes.m_friendlyName.setString(container);
    return true;
}

bool Certificate::getPrivateKeyAsDER(DataBuffer& out, bool& useTokenSession, LogBase& log) {
    LogContextExitor ctx(log, "certGetPrivateKeyAsDER");
    CritSecExitor lock(this);
    useTokenSession = false;
    if (getPrivateKeyAsDER_noCryptoAPI(out, log)) return true;
    if (m_tokenSession) {
        log.LogInfo("Will use the existing PKCS11 session for private key operations.");
        useTokenSession = true;
        return false;
    }
    if (!PlatformCertStores::get()) return false;
    if (log.m_verboseLogging) log.LogInfo("Checking via Crypto API for a private key...");
    bool notExportable = false;
    const bool ok = platformKeyDer(out, notExportable, "Failed to get as MsCertificate.", log);
    if (log.m_verboseLogging) log.LogDataBool("status", ok);
    // A key the system keeps is used through the session it linked.
    useTokenSession = !ok && m_tokenSession;
    return ok;
}

bool Certificate::privateKeyNotExportable(LogBase& log) {
    LogContextExitor ctx(log, "privateKeyNotExportable");
    CritSecExitor lock(this);
    if (!m_privateKey.isEmpty() && m_privateKey.isPrivateKey()) {
        if (log.m_verboseLogging) log.LogInfo("Already have private key DER...");
        return false;
    }
    if (m_tokenSession) return true;
    // Without a system that holds keys there is nothing that keeps one.
    if (!PlatformCertStores::get()) return false;
    DataBuffer der;
    der.setSecure(true);
    bool notExportable = false;
    if (platformKeyDer(der, notExportable, "Failed to build MS certificate.", log)) return false;
    if (!notExportable && platformLink()) log.LogError("Empty private key DER!");
    return true;
}

bool Certificate::getPrivateKeyAsDER_noCryptoAPI(DataBuffer& out, LogBase& log) {
    CritSecExitor lock(this);
    out.setSecure(true);
    out.secureClear();
    if (m_privateKey.isEmpty() || !m_privateKey.isPrivateKey()) return false;
    return m_privateKey.toPrivKeyDer(true, out, log) && !out.empty();
}

bool Certificate::getPrivateKeyCopy(_lvPublicKey& out, LogBase& log) {
    CritSecExitor lock(this);
    if (m_privateKey.isEmpty() || !m_privateKey.isPrivateKey()) return false;
    return out.copyFromPubKey(m_privateKey, log);
}

bool Certificate::keyMatchesCert(const _lvPublicKey& key, LogBase& log) {
    StringBuffer mine, theirs;
    LogNull quiet(log);
    return getLumvekKeyId64(mine, quiet) && key.getLumvekKeyId64(theirs, quiet) && mine.getSize() > 0 &&
           mine.equals(theirs);
}

bool Certificate::getPrivateKeyAsUnencryptedPEM_noCryptoAPI(StringBuffer& out, LogBase& log) {
    CritSecExitor lock(this);
    if (m_privateKey.isEmpty() || !m_privateKey.isPrivateKey()) return false;
    return m_privateKey.toPrivateKeyPem(true, out, log);
}

bool Certificate::getCertPublicKey(_lvPublicKey& out, LogBase& log) {
    LogContextExitor ctx(log, "getCertPublicKey");
    DataBuffer spki;
    if (!getX509()->getSpkiDer(spki, log)) {
        log.LogError("Unable to get certificate's public key DER.");
        return false;
    }
    if (!out.loadAnyDer(spki, log)) {
        log.LogError("Unable to load public key DER.");
        return false;
    }
    return true;
}

bool Certificate::getPublicKeyAsDER_2(bool pkcs1Form, DataBuffer& out, LogBase& log) {
    out.clear();
    _lvPublicKey key;
    // Without pkcs1Form the SubjectPublicKeyInfo as certificates carry it:
    // an EC key with its named curve, not explicit parameters.
    return getCertPublicKey(key, log) && key.toPubKeyDer(pkcs1Form || key.isEcc(), out, log);
}

int Certificate::getCertKeyType(int& bits, LogBase& log) {
    bits = 0;
    _lvPublicKey key;
    if (!getCertPublicKey(key, log)) return 0;
    bits = key.getBitLength();
    return key.getKeyType();
}

bool Certificate::getLumvekKeyId64(StringBuffer& out, LogBase& log) { return getX509()->getLumvekKeyId64(out, log); }

bool Certificate::appendDescriptiveJson(StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "cert_appendDescriptiveJson");
    LogNull quiet(log);
    bool first = true;
    auto member = [&](const char* name, const char* value, bool quoted) {
        if (!first) out.append(",");
        first = false;
        out.append("\"");
        out.append(name);
        out.append("\":");
        if (quoted) out.append("\"");
        out.append(value);
        if (quoted) out.append("\"");
    };
    XString serial;
    if (getSerialNumber(serial, quiet)) member("serial", serial.getUtf8(), true);
    for (bool from : {true, false}) {
        LumvekSysTime t;
        StringBuffer text;
        if (getX509()->get_Valid_To_or_From_UTC(from, t, quiet)) {
            t.toLocalSysTime();
            _lvDateParser::SysTimeToRfc3339(t, true, false, text, true);
        }
        member(from ? "validFrom" : "validTo", text.getString(), true);
    }
    member("expired", getX509()->isCertExpired(quiet) ? "true" : "false", false);
    for (bool subject : {true, false}) {
        StringBuffer dn;
        getX509()->getDnJson(subject, dn, quiet, 0);
        // The object follows a colon and a space, and "issuer" a comma and
        // a space.
        out.append(subject ? ",\"subject\": {" : ", \"issuer\": {");
        out.append(dn.getString());
        out.append("}");
    }
    XString san;
    if (getX509()->getRfc822Name(san, quiet)) {
        StringBuffer escaped(san.getUtf8());
        escaped.jsonEscape();
        member("san", escaped.getString(), true);
    }
    _lvPublicKey key;
    if (getCertPublicKey(key, quiet)) {
        member("keyType", key.keyTypeStr(), true);
        member("keySize", std::to_string(key.getBitLength()).c_str(), true);
    }
    return true;
}

// ---- Token link ----

void Certificate::linkToPkcs11Session(TokenKeySession* session, int keyType, int expectedSignatureSize,
                                      unsigned long privateKeyHandle, LogBase& log) {
    LogContextExitor ctx(log, "linkToPkcs11Session");
    CritSecExitor lock(this);
    if (keyType != 0) m_tokenKeyType = keyType;
    m_tokenSignatureSize = expectedSignatureSize;
    // A relink after a login or logout brings the key handle the session
    // now gives the key (none while logged out).
    m_tokenKeyHandle = privateKeyHandle;
    if (session == m_tokenSession) return;
    if (m_tokenSession) m_tokenSession->releaseSessionRef();
    m_tokenSession = session;
    if (session) session->addSessionRef();
}

void Certificate::unlinkFromPkcs11Session() {
    CritSecExitor lock(this);
    if (m_tokenSession) m_tokenSession->releaseSessionRef();
    m_tokenSession = nullptr;
    m_tokenKeyHandle = 0;
}

bool Certificate::relinkTokenKey(LogBase& log) {
    // The login relinks every certificate of the component, this one
    // among them, so it runs without this certificate's lock.
    TokenKeySession* session = nullptr;
    XString pin;
    pin.setSecureX(true);
    {
        CritSecExitor lock(this);
        if (!m_tokenSession || m_tokenKeyHandle != 0) return m_tokenKeyHandle != 0;
        session = m_tokenSession;
        session->addSessionRef();
        getSmartCardPin(pin);
    }
    struct SessionHold {
        TokenKeySession* s;
        ~SessionHold() { s->releaseSessionRef(); }
    } hold{session};
    if (!pin.isEmpty() && !session->tokenUserLoggedIn()) {
        LogContextExitor ctx(log, "loginForTokenKey");
        session->tokenLogin(TokenKeySession::kUserNormal, pin, true, log);
    }
    pin.secureClear();
    CritSecExitor lock(this);
    return m_tokenKeyHandle != 0;
}

bool Certificate::signWithTokenKey(bool pss, bool digestInfo, int hashAlg, const DataBuffer& in, DataBuffer& sig,
                                   LogBase& log) {
    // Another thread may replace or drop the link while the token signs, and
    // a login refreshes the key handle: the session is held for the call and
    // the key is read under the lock just before each attempt.
    TokenKeySession* session = nullptr;
    {
        CritSecExitor lock(this);
        session = m_tokenSession;
        if (session) session->addSessionRef();
    }
    if (!session) {
        log.LogError("No PKCS11 session!");
        return false;
    }
    struct SessionHold {
        TokenKeySession* s;
        ~SessionHold() { s->releaseSessionRef(); }
    } hold{session};
    XString pin;
    pin.setSecureX(true);
    {
        CritSecExitor lock(this);
        getSmartCardPin(pin);
        session->tokenSignerSettings(pin, m_smartCardNoDialog);
    }
    if (session->tokenUserLoggedIn()) {
        log.LogInfo("Already PIN authenticated with the smart card....");
        if (pin.isEmpty()) log.LogInfo("Warning: Smart card PIN is not set.");
    } else if (pin.isEmpty()) {
        log.LogInfo("Not logging in, smart card PIN is empty.");
    } else {
        log.LogInfo("Smart card PIN authentication by PKCS11...");
        session->tokenLogin(TokenKeySession::kUserNormal, pin, true, log);
    }
    XString atr;
    session->tokenCardAtr(atr);
    if (!atr.isEmpty()) log.LogDataX("ATR", atr);

    int keyType = 0;
    auto sign = [&]() {
        unsigned long keyHandle = 0;
        int signatureSize = 0;
        {
            CritSecExitor lock(this);
            keyHandle = m_tokenKeyHandle;
            keyType = m_tokenKeyType;
            signatureSize = m_tokenSignatureSize;
        }
        if (keyHandle == 0) {
            log.LogError("No PKCS11 private key handle!");
            return false;
        }
        return session->tokenSign(keyHandle, keyType, signatureSize, pss, hashAlg, digestInfo, hashAlg, in, sig, log);
    };
    bool ok = sign();
    if (!ok && session->tokenLastResult() == TokenKeySession::kUserNotLoggedIn && !pin.isEmpty()) {
        LogContextExitor retry(log, "retryLogin");
        session->tokenForgetUserLogin();
        if (session->tokenLogin(TokenKeySession::kUserNormal, pin, true, log)) {
            log.LogInfo("Login retry succeeded.  Trying to sign again.");
            ok = sign();
        } else {
            log.LogError("Login retry failed.");
        }
    }
    pin.secureClear();
    if (!ok) {
        log.LogError("Failed to sign using the PKCS11 session.");
        return false;
    }
    if (keyType != TokenKeySession::kKeyEc) return true;
    // The token gives r then s; signatures travel as ECDSA-Sig-Value DER.
    DataBuffer raw;
    raw.takeData(sig);
    return _lvEccKey::eccWrapSigAsn_forTls(raw.getData2(), raw.getSize(), sig, log);
}

void Certificate::setSmartCardSettings(XString& pin, bool noDialog) {
    CritSecExitor lock(this);
    m_smartCardPin.copyFromX(pin);
    m_smartCardNoDialog = noDialog;
}

bool Certificate::getSmartCardPin(XString& out) {
    out.copyFromX(m_smartCardPin);
    return !out.isEmpty();
}
