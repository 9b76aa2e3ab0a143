// The certificate component's keys, exports, digests, verification and
// issuer search.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "crypto/Hash.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"
#include "core/LogBase.h"
#include "util/ClsBinData.h"
#include "x509/CertMgr.h"
#include "x509/ClsCert.h"
#include "frame/LvSettings.h"
#include "x509/PlatformCertStores.h"
#include "x509/ClsCertChain.h"
#include "x509/ClsXmlCertVault.h"
#include "x509/LumvekX509.h"
#include "x509/OcspCheck.h"
#include "x509/PfxServices.h"

namespace {

// Hands out a certificate's keys, encodings and digests, writes PFX data, and answers questions
// about issuer, signatures, trust and revocation. A typical public method locks the component,
// opens a log context and passes the work to a helper that reports through the log it is given.
// Many helpers lock again, so the lock must be re-entrant. Issuer and chain searches draw on the
// component's SystemCerts pool, so a vault must be added with UseCertVault before the search it is
// meant to serve. The verification path stores its chain and verdict in the component and reuses
// them on later calls.
bool optionHas(ClsBase& c, const char* keyword) {
    XString opts;
    c.get_UncommonOptions(opts);
    return strstr(opts.getUtf8(), keyword) != nullptr;
}

// The target has a lock of its own, taken while the certificate's lock is already held; keep that
// order in new code that needs both. With append false the old content goes even when bytes is
// empty, so a failed export leaves the target empty rather than stale.
void fillBd(ClsBinData& bd, const DataBuffer& bytes, bool append) {
    CritSecExitor lock(&bd);
    if (!append) bd.m_data.clear();
    bd.m_data.append(bytes);
}

}  // namespace

// ---- Keys ----

bool ClsCert::hasPrivateKey(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "hasPrivateKey");
    Certificate* c = getCertificateDoNotDelete();
    // False therefore covers both "nothing loaded" and "loaded without a key"; only the log tells
    // them apart.
    if (!c) {
        log.LogError("No certificate loaded.");
        return false;
    }
    const bool has = c->hasPrivateKey(true, log);
    log.LogDataBool("hasKey", has);
    return has;
}

bool ClsCert::HasPrivateKey() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasPrivateKey");
    return hasPrivateKey(m_log);
}

// The tests run from cheapest to dearest and the first that decides ends the call. Without a
// platform store the answer is true before any look for a key, so true does not prove that a
// private key is present.
bool ClsCert::privateKeyExportable(LogBase& log) {
    CritSecExitor cs(this);
    Certificate* c = getCertificateDoNotDelete();
    // A token keeps its keys: they are used through its session, never read.
    if (!c || c->tokenSession()) return false;
    // Only a system that holds keys itself can keep one from us.
    if (!PlatformCertStores::get()) return true;
    LogContextExitor ctx(log, "isPrivateKeyExportable");
    // The setting keeps this component away from the system's key store, so the store cannot be
    // asked. The cautious answer is given here, before the key search below.
    if (m_avoidWindowsPkAccess) {
        log.LogInfo("Assuming non-exportable because the AvoidWindowsPkAccess property is set to true.");
        return false;
    }
    if (!c->hasPrivateKey(true, log)) {
        log.LogInfo("This certificate does not have a private key.");
        return false;
    }
    const bool exportable = !c->privateKeyNotExportable(log);
    if (log.m_verboseLogging) log.LogDataBool("bIsExportable", exportable);
    return exportable;
}

bool ClsCert::get_PrivateKeyExportable() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PrivateKeyExportable");
    const bool exportable = privateKeyExportable(m_log);
    m_log.LogDataBool("exportable", exportable);
    return exportable;
}

bool ClsCert::GetPrivateKeyPem(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPrivateKeyPem");
    out.clear();
    // The result and the working buffer are both marked secure before any key text enters them,
    // because the PEM is written without encryption.
    out.setSecureX(true);
    Certificate* c = certOrLog(m_log);
    StringBuffer pem;
    pem.setSecureBuf(true);
    const bool ok = c && c->getPrivateKeyAsUnencryptedPEM_noCryptoAPI(pem, m_log) && out.appendSbUtf8(pem);
    logSuccessFailure(ok);
    return ok;
}

// The certificate stays as it was unless the PEM parses, holds a private key and not just a public
// one, and pairs with the certificate. A missing certificate or an empty PEM fails as well, but
// without a message of its own.
bool ClsCert::SetPrivateKeyPem(XString& pem) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPrivateKeyPem");
    pem.setSecureX(true);
    Certificate* c = getCertificateDoNotDelete();
    bool ok = false;
    if (c && !pem.isEmpty()) {
        // The key must be this certificate's pair: a stranger's key would
        // sign in the certificate's name and fail only at the peer.
        _lvPublicKey key;
        if (!key.loadPem(true, pem, m_log) || !key.isPrivateKey()) {
            m_log.LogError("Failed to load the private key PEM.");
        } else if (!c->keyMatchesCert(key, m_log)) {
            m_log.LogError("This is not the private key for this certificate.");
        } else {
            ok = c->setPrivateKeyFromObj(key, m_log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

// A missing private key is only logged and the certificate is appended all the same; false means
// no certificate or a failed append. The signer receives this component's pool first, so that has
// happened even when false comes back. No lock is taken here, which leaves locking to the caller.
bool ClsCert::addAsSigningCert(SystemCertsHolder& signer, ExtPtrArray& signingCerts, LogBase& log) {
    signer.mergeSysCerts(*this, log);
    XString dn, serial;
    get_SubjectDN(dn);
    get_SerialNumber(serial);
    log.LogDataX("SubjectDN", dn);
    log.LogDataX("SerialNumber", serial);
    Certificate* c = getCertificateDoNotDelete();
    if (!c) {
        log.LogError("No certificate");
        return false;
    }
    // The first test looks for a key the certificate already has. The wider search runs only when
    // that finds none and the AvoidWindowsPkAccess setting permits it.
    if (!c->hasPrivateKey(log) && !m_avoidWindowsPkAccess && c->hasPrivateKey(true, log)) {
        // A key the system holds comes now: as DER when it lets it go,
        // else as the session that signs with it there.
        DataBuffer der;
        der.setSecure(true);
        bool onToken = false;
        // Neither the result nor the DER is used. The call is made for what it leaves with the
        // certificate, which the next hasPrivateKey test then finds or reports as missing.
        c->getPrivateKeyAsDER(der, onToken, log);
    }
    if (!c->hasPrivateKey(log)) log.LogError("Certificate may not have a private key.");
    return CertificateHolder::appendNewHolder(c, signingCerts, log);
}

// The key is converted into a local object and compared before the certificate is touched, so a
// failed conversion or a mismatch leaves any earlier key in place.
bool ClsCert::setPrivateKey(ClsPrivateKey& key, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "setPrivateKey");
    Certificate* c = certOrLog(log);
    if (!c) return false;
    _lvPublicKey k;
    if (!key.toPrivateKey(k, log)) return false;
    if (!c->keyMatchesCert(k, log)) {
        log.LogError("This is not the private key for this certificate.");
        return false;
    }
    return c->setPrivateKeyFromObj(k, log);
}

bool ClsCert::SetPrivateKey(ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPrivateKey");
    const bool ok = setPrivateKey(key, m_log);
    logSuccessFailure(ok);
    return ok;
}

// The key the certificate already has is tried first. The system's store is asked only when that
// copy fails and the setting allows it, so an ordinary export never reaches the store.
ClsPrivateKey* ClsCert::exportPrivateKey(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "exportPrivateKey");
    Certificate* c = certOrLog(log);
    if (!c) return nullptr;
    _lvPublicKey key;
    if (!c->getPrivateKeyCopy(key, log)) {
        if (m_avoidWindowsPkAccess) {
            log.LogError("Avoiding Windows private key access because the AvoidWindowPkAccess property is true.");
            return nullptr;
        }
        // The system's key store may let the key go; it is kept with the
        // certificate then.
        DataBuffer der;
        bool onToken = false;
        // The second getPrivateKeyCopy repeats the call that has just failed. It can succeed now
        // because fetching the DER leaves the key with the certificate; the der buffer itself is
        // not read.
        if (!c->getPrivateKeyAsDER(der, onToken, log) || !c->getPrivateKeyCopy(key, log)) {
            log.LogError("Failed to export private key.");
            if (onToken) log.LogError("The private key is not exportable from the Windows protected store.");
            return nullptr;
        }
    }
    ClsPrivateKey* out = ClsPrivateKey::createNewCls();
    if (out && !out->setFromPrivateKey(key, log)) {
        // Until it is filled, the new object belongs to this method, which must release it on
        // failure. After a successful return the caller owns it and has to release it.
        out->deleteSelf();
        out = nullptr;
    }
    return out;
}

ClsPrivateKey* ClsCert::ExportPrivateKey() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportPrivateKey");
    ClsPrivateKey* k = exportPrivateKey(m_log);
    logSuccessFailure(k != nullptr);
    return k;
}

// The key travels as DER from the certificate into a new component, in the same form GetPubKeyDer
// gives when preferPkcs1 is false. As with exportPrivateKey, the caller owns the result, and null
// stands for every failure.
ClsPublicKey* ClsCert::exportPublicKey(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "exportPublicKey");
    Certificate* c = certOrLog(log);
    DataBuffer spki;
    if (!c || !c->getPublicKeyAsDER_2(false, spki, log)) return nullptr;
    ClsPublicKey* out = ClsPublicKey::createNewCls();
    if (out && !out->loadAnyDer(spki, log)) {
        out->deleteSelf();
        out = nullptr;
    }
    return out;
}

ClsPublicKey* ClsCert::ExportPublicKey() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportPublicKey");
    ClsPublicKey* k = exportPublicKey(m_log);
    logSuccessFailure(k != nullptr);
    return k;
}

bool ClsCert::GetPubKeyDer(bool preferPkcs1, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPubKeyDer");
    Certificate* c = certOrLog(m_log);
    DataBuffer der;
    const bool ok = c && c->getPublicKeyAsDER_2(preferPkcs1, der, m_log);
    // This runs after a failure too, so bytes from an earlier call cannot be taken for this
    // certificate's key. With no certificate loaded, bd ends up empty.
    fillBd(bd, der, false);
    logSuccessFailure(ok);
    return ok;
}

// The option is looked at before the certificate, so when it is set the answer is true even with
// nothing loaded. The keyword is matched with its exact letter case, and it is the one
// verifyPublicMatchesPrivate uses: setting it turns both checks off.
bool ClsCert::verifyKeyMatches(_lvPublicKey& key, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "verifyKeyMatches");
    if (optionHas(*this, "NoVerifyPublicMatchesPrivate")) return true;
    Certificate* c = getCertificateDoNotDelete();
    if (!c) {
        log.LogError("No cert.");
        return false;
    }
    if (c->keyMatchesCert(key, log)) return true;
    log.LogError("Cert's public key does not match the given key.");
    return false;
}

// This compares the certificate with its own private key, where verifyKeyMatches takes the key
// from the caller. False also covers a key that cannot be copied out, so it does not by itself
// prove a mismatch; the final error message does.
bool ClsCert::verifyPublicMatchesPrivate(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "verifyPublicMatchesPrivate");
    if (optionHas(*this, "NoVerifyPublicMatchesPrivate")) return true;
    Certificate* c = getCertificateDoNotDelete();
    if (!c) {
        log.LogError("No cert.");
        return false;
    }
    _lvPublicKey key;
    if (!c->getPrivateKeyCopy(key, log)) return false;
    if (c->keyMatchesCert(key, log)) {
        if (log.m_verboseLogging) log.LogInfo("The cert's public key matches the private key.");
        return true;
    }
    XString dn;
    c->getSubjectDN(dn, log);
    log.LogDataX("subjectDN", dn);
    log.LogError("Cert's public key does not match the private key.");
    return false;
}

// ---- Exports and digests ----

bool ClsCert::ExportCertDer(DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportCertDer");
    out.clear();
    Certificate* c = certOrLog(m_log);
    if (c) c->getX509()->getCertDer(out);
    // getCertDer is judged by what it wrote: zero bytes count as failure. Since out was cleared at
    // the start, it never keeps an older certificate.
    const bool ok = c && out.getSize() > 0;
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::ExportCertDerBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportCertDerBd");
    Certificate* c = certOrLog(m_log);
    DataBuffer der;
    if (c) c->getX509()->getCertDer(der);
    const bool ok = der.getSize() > 0;
    // Unlike GetPubKeyDer and GetSignature, this adds to the target, and only on success. A bd of
    // 10 bytes and a certificate of 900 give 910; after a failure the 10 bytes are still there.
    if (ok) fillBd(bd, der, true);
    logSuccessFailure(ok);
    return ok;
}

// Empty input is not refused here, so a caller that must not write an empty file has to test the
// size first.
bool ClsCert::writeBytes(XString& path, const DataBuffer& bytes, LogBase& log) {
    return DataBufferFile::saveToFileUtf8(bytes, path.getUtf8(), log);
}

bool ClsCert::ExportCertDerFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportCertDERFile");
    Certificate* c = certOrLog(m_log);
    DataBuffer der;
    if (c) c->getX509()->getCertDer(der);
    // The size test comes first so that an existing file is not replaced when there is no
    // certificate to write.
    return der.getSize() > 0 && writeBytes(path, der, m_log);
}

bool ClsCert::SaveToFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveToFile");
    Certificate* c = certOrLog(m_log);
    const bool ok = c && c->saveCert(path.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

// No lock is taken here; both callers already hold it while the certificate pointer is in use.
bool ClsCert::pemText(StringBuffer& out, LogBase& log) {
    Certificate* c = certOrLog(log);
    return c && c->getPem(out, log);
}

bool ClsCert::ExportCertPem(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportCertPEM");
    out.clear();
    StringBuffer pem;
    return pemText(pem, m_log) && out.appendSbUtf8(pem);
}

bool ClsCert::ExportCertPemFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportCertPEMFile");
    StringBuffer pem;
    if (!pemText(pem, m_log)) return false;
    DataBuffer bytes;
    bytes.append(pem);
    return writeBytes(path, bytes, m_log);
}

bool ClsCert::GetEncoded(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEncoded");
    out.clear();
    Certificate* c = certOrLog(m_log);
    StringBuffer b64;
    if (!c || !c->getEncodedCertForPem(b64, m_log)) return false;
    XString opts;
    get_UncommonOptions(opts);
    StringBuffer optsSb;
    optsSb.append(opts.getUtf8());
    optsSb.toLowerCase();
    // Either the member flag or the option gives a single line. The options were lower-cased
    // above, so the keyword matches in any letter case but must itself be written in lower case
    // here. Removing both characters handles either line ending: "QUJD\r\nREVG\r\n" becomes
    // "QUJDREVG".
    if (m_getEncoded_as_singleLine || strstr(optsSb.getString(), "base64certnocrlf")) {
        b64.removeCharOccurances('\r');
        b64.removeCharOccurances('\n');
    }
    return out.appendSbUtf8(b64);
}

bool ClsCert::ExportCertXml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportCertXml");
    out.clear();
    Certificate* c = certOrLog(m_log);
    return c && c->getX509()->getXml(out, m_log);
}

bool ClsCert::X509PKIPathv1(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "X509PKIPathv1");
    out.clear();
    Certificate* c = certOrLog(m_log);
    StringBuffer sb;
    return c && c->getX509PKIPathv1(sb, m_log) && out.appendSbUtf8(sb);
}

bool ClsCert::GetSignature(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSignature");
    Certificate* c = certOrLog(m_log);
    DataBuffer sig;
    const bool ok = c && c->getX509()->get_SignatureValue(sig, m_log);
    fillBd(bd, sig, false);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::GetSpkiFingerprint(XString& hashName, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSpkiFingerprint");
    if (m_log.m_verboseLogging) {
        m_log.LogDataX("hashAlg", hashName);
        m_log.LogDataX("encoding", encoding);
    }
    out.clear();
    Certificate* c = certOrLog(m_log);
    StringBuffer h, e;
    h.append(hashName.getUtf8());
    e.append(encoding.getUtf8());
    const bool ok = c && c->getX509()->getSpkiFingerprint(h, e, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

// The first half picks the DER bytes of the named part, the second half hashes and encodes them,
// so a new part needs only a new branch. Part names match in any letter case. An unknown name
// matches no branch, leaves ok false and fails without a message of its own.
bool ClsCert::HashOf(XString& part, XString& hashName, XString& encoding, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HashOf");
    out.clear();
    Certificate* c = getCertificateDoNotDelete();
    bool ok = false;
    DataBuffer der;
    if (!c) {
        m_log.LogError("No cert loaded.");
    } else {
        StringBuffer p;
        p.append(part.getUtf8());
        if (p.equalsIgnoreCase("IssuerPublicKey")) {
            // For a self-issued certificate this returns c itself, so IssuerPublicKey and
            // SubjectPublicKey then give the same digest.
            Certificate* issuer = findIssuerCertificate(c, m_log);
            if (!issuer)
                m_log.LogError("Failed to get issuer cert.");
            else
                ok = issuer->getX509()->getSpkiDer(der, m_log);
        } else if (p.equalsIgnoreCase("SubjectPublicKey")) {
            ok = c->getX509()->getSpkiDer(der, m_log);
        } else if (p.equalsIgnoreCase("IssuerDN")) {
            // getPartDer selects the name by number: 0 for the issuer's DN, 1 for the subject's in
            // the branch below.
            ok = c->getPartDer(0, der, m_log);
        } else if (p.equalsIgnoreCase("SubjectDN")) {
            ok = c->getPartDer(1, der, m_log);
        }
    }
    if (ok) {
        int id = _lvHash::hashId(hashName.getUtf8());
        // A hash name that yields no positive id is not an error: SHA-1 is used, so the caller
        // gets a 20-byte digest, before encoding, instead of a failure.
        if (id <= 0) id = _lvHash::hashId("sha1");
        DataBuffer digest;
        StringBuffer enc;
        // Each step runs only if the one before it worked, and out is written last, so a failed
        // hash or encoding leaves it empty.
        ok = _lvHash::doHash(der.getData2(), der.getSize(), id, digest) && digest.encodeDB(encoding.getUtf8(), enc) &&
             out.appendSbUtf8(enc);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::exportToPfx(DataBuffer& out, XString& password, bool includeCertChain, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "exportToPfx");
    out.clear();
    password.setSecureX(true);
    Certificate* c = certOrLog(log);
    if (!c) return false;
    if (!c->hasPrivateKey(log)) {
        log.LogError("Failed to export private key.");
        return false;
    }
    std::vector<Certificate*> certs;
    // The argument false accepts a chain that stops short of a root, so the export takes what can
    // be found. A null chain is no failure either; the fallback below deals with it.
    ClsCertChain* chain = includeCertChain ? getCertChain(false, log) : nullptr;
    if (chain) {
        for (int i = 0; i < chain->get_NumCerts(); ++i)
            if (Certificate* m = chain->getCert_doNotDelete(i, log)) certs.push_back(m);
    }
    // This covers three cases at once: no chain wanted, none built, or one that yielded no
    // certificates. The PFX then holds just this certificate.
    if (certs.empty()) certs.push_back(c);
    const bool ok = PfxServices::writePfx(certs, password.getUtf8(), out, log);
    // The vector only borrows its pointers from the chain, so the chain must live until writePfx
    // has returned.
    if (chain) chain->deleteSelf();
    return ok;
}

bool ClsCert::ExportToPfxFile(XString& path, XString& password, bool includeCertChain) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportToPfxFile");
    m_log.LogDataX("pfxFilename", path);
    m_log.LogDataBool("includeCertChain", includeCertChain);
    DataBuffer pfx;
    // The PFX is complete in memory before the file is opened for writing, so a failed export
    // leaves an existing file alone.
    const bool ok = exportToPfx(pfx, password, includeCertChain, m_log) && writeBytes(path, pfx, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::ExportToPfxData(XString& password, bool includeCertChain, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportToPfxData");
    const bool ok = exportToPfx(out, password, includeCertChain, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCert::ExportToPfxBd(XString& password, bool includeCertChain, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExportToPfxBd");
    DataBuffer pfx;
    const bool ok = exportToPfx(pfx, password, includeCertChain, m_log);
    fillBd(bd, pfx, false);
    logSuccessFailure(ok);
    return ok;
}

// This works on files alone and needs no loaded certificate. The label on the BEGIN line is not
// read, so a block of another kind is converted too, and only the first block in the file counts.
bool ClsCert::PemFileToDerFile(XString& pemPath, XString& derPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PemFileToDerFile");
    DataBuffer file;
    if (!DataBufferFile::loadFileX(file, pemPath, m_log)) return false;
    std::string text(reinterpret_cast<const char*>(file.getData2()), file.getSize());
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Blanks and line ends before the block are allowed, but the first other characters must be
    // three dashes. A file that is already DER normally stops here.
    if (first == std::string::npos || text.compare(first, 3, "---") != 0) return false;
    const size_t lf = text.find('\n', first);
    if (lf == std::string::npos) {
        m_log.LogError("Failed to find base64 content");
        return false;
    }
    std::string body = text.substr(lf + 1);
    // Base64 has no colon, so one in the body is taken as a sign of header lines, which end at a
    // blank line. With "Key: v\r\n\r\nQUJD" the text becomes "Key: v\n\nQUJD", the blank line is
    // found at 6, and the body is what starts at 8, "QUJD".
    if (body.find(':') != std::string::npos) {
        // Carriage returns go only when a line feed follows, so that a blank line reads as two
        // line feeds whichever line ending the file uses. The bound on i + 1 protects the last
        // character.
        std::string unix;
        for (size_t i = 0; i < body.size(); ++i)
            if (!(body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n')) unix += body[i];
        const size_t blank = unix.find("\n\n");
        if (blank == std::string::npos) {
            m_log.LogError("Failed to find base64 content after header");
            return false;
        }
        body = unix.substr(blank + 2);
    }
    // The first dash begins the END line; with no dash, find gives npos and the whole body stays.
    // Headers must be gone by now, because a dash in a header name would cut the text too early.
    body = body.substr(0, body.find('-'));
    DataBuffer der;
    // A block that decodes to nothing counts as a failure, so the target file is not overwritten
    // with zero bytes.
    if (!der.appendEncoded(body.c_str(), "base64") || der.empty()) return false;
    return writeBytes(derPath, der, m_log);
}

// ---- Verification, issuer and pool ----

Certificate* ClsCert::findIssuerCertificate(Certificate* cert, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findIssuerCertificate");
    if (!cert) {
        log.LogError("No certificate");
        return nullptr;
    }
    // A self-issued certificate needs no pool: it is its own issuer. A caller that climbs from
    // issuer to issuer must watch for getting the same pointer back.
    if (cert->isIssuerSelf(log)) return cert;
    SystemCerts* pool = getSystemCertsPtr();
    // The callers here use the pointer without releasing it. Null means either no pool or no match
    // in it.
    return pool ? pool->sysCertsFindIssuer(*cert, m_avoidWindowsPkAccess, log) : nullptr;
}

ClsCert* ClsCert::findClsCertIssuer(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findIssuer");
    Certificate* c = certOrLog(log);
    if (!c) return nullptr;
    if (c->isIssuerSelf(log)) {
        // The caller releases the result in both cases, whether it is this object or a new one, so
        // returning this object needs an extra reference.
        incRefCount();
        return this;
    }
    Certificate* issuer = findIssuerCertificate(c, log);
    if (!issuer) return nullptr;
    ClsCert* out = createNewCls();
    if (!out) return nullptr;
    // The issuer's component gets the same setting and pool before the certificate goes in, so its
    // own issuer can be looked up from it in turn.
    out->m_avoidWindowsPkAccess = m_avoidWindowsPkAccess;
    out->setSystemCerts(getSystemCertsPtr());
    if (!out->injectCert(issuer, log)) {
        out->deleteSelf();
        return nullptr;
    }
    return out;
}

ClsCert* ClsCert::findClsCertIssuer2(SystemCerts* pool, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findIssuer2");
    Certificate* c = certOrLog(log);
    if (!c) return nullptr;
    if (c->isIssuerSelf(log)) {
        incRefCount();
        return this;
    }
    // Without a pool only the self-issued case above can succeed; the component's own pool is not
    // tried instead.
    if (!pool) return nullptr;
    // When both pools are the same object the plain search is enough, and a miss is not searched
    // for twice.
    if (pool == getSystemCertsPtr()) return findClsCertIssuer(log);
    Certificate* issuer = pool->sysCertsFindIssuer(*c, m_avoidWindowsPkAccess, log);
    // The given pool has first say, and the component's own pool serves as the fallback.
    if (!issuer) return findClsCertIssuer(log);
    ClsCert* out = createNewCls();
    if (!out) return nullptr;
    out->setSystemCerts(pool);
    if (!out->injectCert(issuer, log)) {
        out->deleteSelf();
        return nullptr;
    }
    return out;
}

ClsCert* ClsCert::FindIssuer() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindIssuer");
    ClsCert* issuer = findClsCertIssuer(m_log);
    logSuccessFailure(issuer != nullptr);
    return issuer;
}

// The caller owns the chain and must delete it, as exportToPfx does. With mustReachRoot false a
// chain may end before a root, which suits display and export; the verification and trust checks
// ask for a complete one.
ClsCertChain* ClsCert::getCertChain(bool mustReachRoot, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getCertChain");
    Certificate* c = certOrLog(log);
    if (!c) return nullptr;
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) {
        log.LogError("No system certs.");
        return nullptr;
    }
    return ClsCertChain::constructCertChain(c, *pool, mustReachRoot, true, log);
}

ClsCertChain* ClsCert::GetCertChain() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCertChain");
    ClsCertChain* chain = getCertChain(false, m_log);
    logSuccessFailure(chain != nullptr);
    return chain;
}

bool ClsCert::chainVerified(LogBase& log) {
    Certificate* c = certOrLog(log);
    if (!c) return false;
    // A stored chain answers at once, and a bad verdict is reused just like a good one.
    // NoCachedVerify checks the signatures of that same chain again; it does not build a new
    // chain.
    if (m_cachedChain) {
        if (optionHas(*this, "NoCachedVerify"))
            m_cachedVerifyResult = m_cachedChain->verifyCertSignatures(false, log);
        else
            log.LogInfo("Cert chain previously built and signatures previously verified.  Using the cached result.");
        return m_cachedVerifyResult;
    }
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) {
        log.LogError("Internal error.");
        return false;
    }
    ClsCertChain* chain = ClsCertChain::constructCertChain(c, *pool, true, true, log);
    // A chain that cannot be built is not stored, so the next call tries again, perhaps with more
    // certificates in the pool.
    if (!chain) return false;
    // From here the member keeps the chain for later calls, so it is not deleted as
    // get_TrustedRoot deletes its own.
    m_cachedChain = chain;
    m_cachedVerifyResult = chain->verifyCertSignatures(false, log);
    return m_cachedVerifyResult;
}

bool ClsCert::VerifySignature() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifySignature");
    const bool ok = chainVerified(m_log);
    m_log.LogDataBool("signaturesVerified", ok);
    return ok;
}

// Reading this property does the full work of the method, logging included, and the first read may
// build the chain.
bool ClsCert::get_SignatureVerified() { return VerifySignature(); }

bool ClsCert::get_TrustedRoot() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "TrustedRoot");
    Certificate* c = getCertificateDoNotDelete();
    if (!c) return false;
    // Where the system judges chains itself, its trust is final.
    PlatformCertStores* stores = PlatformCertStores::get();
    if (stores && LvSettings::m_trustSystemCaRoots) {
        const bool bySystem = stores->chainTrusted(*c, m_log);
        m_log.LogDataBool("bTrustedRoot1", bySystem);
        // Only a yes ends the call. After a no, the chain built from the component's own pool is
        // still tested below.
        if (bySystem) {
            m_log.LogDataBool("isTrustedRoot", true);
            return true;
        }
    }
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) {
        m_log.LogInfo("No syscerts.");
        return false;
    }
    ClsCertChain* chain = ClsCertChain::constructCertChain(c, *pool, true, true, m_log);
    if (!chain) {
        m_log.LogInfo("Unable to construct certificate chain.");
        m_log.LogDataBool("isTrustedRoot", false);
        return false;
    }
    // Trust needs every signature up to the root to verify and the root to
    // be one of the trusted roots by certificate or key, not by DN.
    const bool trusted = chain->verifyCertSignatures(false, m_log) && chain->isRootTrusted(m_log);
    m_log.LogDataBool("bTrustedRoot2", trusted);
    chain->deleteSelf();
    m_log.LogDataBool("isTrustedRoot", trusted);
    return trusted;
}

// The vault's certificates join the component's pool, where findIssuerCertificate and the chain
// builders look. A missing pool and an empty vault have separate messages but the same false
// result.
bool ClsCert::UseCertVault(ClsXmlCertVault& vault) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UseCertVault");
    SystemCerts* pool = getSystemCertsPtr();
    CertMgr* mgr = vault.getCertMgr();
    bool ok = false;
    if (!pool)
        m_log.LogError("No system certs.");
    else if (!mgr)
        m_log.LogError("The vault holds no certificates.");
    else
        ok = pool->addCertVault(*mgr, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Every obstacle, from a missing certificate to a missing responder address or pool, gives
// kUndetermined, so a check that never took place cannot pass for a good answer.
int ClsCert::ocspVerdict(LogBase& log) {
    Certificate* c = certOrLog(log);
    if (!c) return OcspCheck::kUndetermined;
    StringBuffer urls;
    if (!c->getOcspUrl(urls, log) || urls.getSize() == 0) {
        log.LogError("The certificate names no OCSP responder.");
        return OcspCheck::kUndetermined;
    }
    const std::string all = urls.getString();
    SystemCerts* pool = getSystemCertsPtr();
    if (!pool) return OcspCheck::kUndetermined;
    // The addresses come as one comma-separated string and only the first is asked: "u1,u2" gives
    // "u1". With no comma, find returns npos and the whole string is used.
    return OcspCheck::checkCertificate(*c, all.substr(0, all.find(',')).c_str(), *pool, log);
}

int ClsCert::revocationStatus(LogBase& log) {
    // Where the system checks revocation (CRLs and OCSP alike), it decides.
    if (PlatformCertStores* stores = PlatformCertStores::get()) {
        Certificate* c = certOrLog(log);
        return c ? stores->checkRevoked(*c, log) : -1;
    }
    const int verdict = ocspVerdict(log);
    // Just two verdicts are mapped by name and the rest fall through to -1, so a verdict added
    // later would read as undetermined, not as good.
    return verdict == OcspCheck::kRevoked ? 1 : verdict == OcspCheck::kGood ? 0 : -1;
}

bool ClsCert::get_Revoked() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "get_Revoked");
    // A bool cannot say "unknown": an undetermined status is logged as an
    // error rather than passed off as "not revoked".
    const int status = revocationStatus(m_log);
    if (status < 0) m_log.LogError("Revocation status not determined.");
    // An undetermined status returns false here as well; callers that must tell it from "good"
    // need CheckRevoked.
    return status == 1;
}

int ClsCert::CheckRevoked() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CheckRevoked");
    // 1 revoked, 0 good, -1 not determined (an "unknown" answer included).
    const int result = revocationStatus(m_log);
    m_log.LogDataLong("revokedResult", result);
    return result;
}
