/*
 * Keeps a vault of certificates in memory, with private keys held only as encrypted text, and
 * reads and writes it as XML. Imports from PFX, PEM or a single certificate all go through
 * addEntry, which drops duplicates by thumbprint and seals the key with an AES key derived from
 * the master password. Look-ups scan the entries in order and open a sealed key only when a result
 * needs it. The salt, iteration count and derived key are shared by all seals, so they must change
 * together with them. Public methods take the object lock; the helpers they call rely on it being
 * held.
 */
#include "x509/CertMgr.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "core/DataBufferFile.h"
#include "crypto/EasyAes.h"
#include "crypto/LumvekRand.h"
#include "crypto/Pkcs5.h"
#include "keys/PublicKey.h"
#include "core/LogBase.h"
#include "xml/ClsXml.h"
#include "x509/CertLoad.h"
#include "x509/CertPool.h"
#include "x509/LumvekX509.h"
#include "x509/PfxServices.h"

namespace {

// Guards the process-wide default password below, which belongs to no single manager and so is not
// covered by an object's own lock.
std::mutex g_defaultMutex;
std::string g_defaultMasterPassword = "vornpel";

// Owns one ClsXml pointer for a scope and calls deleteSelf on it at the end, so the early returns
// of writeXml and loadTree need no clean-up of their own. A null pointer is allowed and must be
// tested by the user.
struct XmlRef {
    explicit XmlRef(ClsXml* x) : xml(x) {}
    ~XmlRef() {
        if (xml) xml->deleteSelf();
    }
    // A copy would call deleteSelf a second time on the same node.
    XmlRef(const XmlRef&) = delete;
    XmlRef& operator=(const XmlRef&) = delete;
    ClsXml* xml;
};

// The cast to unsigned char matters: toupper is undefined for negative values, which plain char
// can give for bytes above 127.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Pads hex to whole octets so that serials compare as text: "ABC" becomes "0ABC", while "0ABC" and
// the empty string stay as they are.
std::string evenHex(std::string s) {
    if (s.size() % 2) s.insert(0, "0");
    return s;
}

// Text of the child at the path; the buffer starts empty, so the result is an empty string when
// nothing is put into it.
std::string childText(ClsXml& node, const char* path) {
    StringBuffer sb;
    node.getChildContentUtf8(path, sb, false);
    return sb.getString();
}

// Every private-key block of a PEM text (encrypted ones included), each
// with its BEGIN and END lines.
void pemKeyBlocks(const std::string& text, std::vector<std::string>& blocks) {
    // The search resumes one character after the last BEGIN, so blocks that are not private keys
    // are stepped over and the order of the text is kept.
    for (size_t at = text.find("-----BEGIN "); at != std::string::npos; at = text.find("-----BEGIN ", at + 1)) {
        // "-----BEGIN " is 11 characters long, so the label starts at at + 11; for "-----BEGIN RSA
        // PRIVATE KEY-----" it comes out as "RSA PRIVATE KEY".
        const size_t labelEnd = text.find("-----", at + 11);
        if (labelEnd == std::string::npos) break;
        const std::string label = text.substr(at + 11, labelEnd - at - 11);
        // Matching a part of the label takes in "ENCRYPTED PRIVATE KEY" and "EC PRIVATE KEY" as
        // well as the plain form.
        if (label.find("PRIVATE KEY") == std::string::npos) continue;
        const size_t end = text.find("-----END", labelEnd);
        if (end == std::string::npos) break;
        // Skips the 8 characters of "-----END" to reach the dashes that close the END line; the 5
        // added below keep those dashes in the block. A block cut short before them ends the scan
        // and is not returned.
        const size_t close = text.find("-----", end + 8);
        if (close == std::string::npos) break;
        blocks.push_back(text.substr(at, close + 5 - at));
    }
}

}  // namespace

// Affects only managers created afterwards, since the constructor takes its own copy. Null sets an
// empty password.
void CertMgr::setDefaultMasterPassword(const char* utf8) {
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    g_defaultMasterPassword = utf8 ? utf8 : "";
}

void CertMgr::getDefaultMasterPassword(XString& out) {
    std::lock_guard<std::mutex> lock(g_defaultMutex);
    out.clear();
    out.appendUtf8(g_defaultMasterPassword.c_str());
}

// The caller owns the one reference counted here and gives it up with decRefCount. Returns null
// when memory runs out.
CertMgr* CertMgr::createRcNew_refcount1() {
    CertMgr* m = new (std::nothrow) CertMgr();
    if (m) m->incRefCount();
    return m;
}

// The key is not derived here: m_key stays empty until a seal is first made or opened, so a vault
// that holds only certificates never pays for the derivation.
CertMgr::CertMgr() {
    m_masterPassword.setSecureX(true);
    m_key.setSecure(true);
    getDefaultMasterPassword(m_masterPassword);
}

CertMgr::~CertMgr() {
    m_masterPassword.secureClear();
    m_key.secureClear();
}

// ---- Master password and the key seal ----

bool CertMgr::derivedKey(const char* password, DataBuffer& key, LogBase& log) {
    key.setSecure(true);
    key.secureClear();
    // The 16-byte salt is made once, on first need, and then kept. A new salt would give another
    // key for the same password, and the keys already sealed would no longer open.
    if (m_salt.empty() && !LumvekRand::randomBytes2(16, m_salt, log)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    return Pkcs5::Pbkdf2(password, "sha256", m_salt, m_iterations, 32, key, log) && key.getSize() == 32;
}

// Encrypts a private key under m_key and returns it as base64 text. An empty m_key means "not
// derived yet" and is filled from the master password first. On failure the output is left empty,
// which elsewhere means an entry without a key.
bool CertMgr::sealKey(const DataBuffer& keyDer, std::string& sealed, LogBase& log) {
    sealed.clear();
    if (m_key.empty() && !derivedKey(m_masterPassword.getUtf8(), m_key, log)) return false;
    DataBuffer box;
    if (!EasyAes::encryptData(256, nullptr, m_key, keyDer.getData2(), keyDer.getSize(), box, log)) return false;
    StringBuffer b64;
    if (!box.encodeDB("base64", b64)) return false;
    // Line breaks are taken out so that the sealed text is one unbroken run, both in the entry and
    // in the XML element it is written to.
    b64.removeCharOccurances('\r');
    b64.removeCharOccurances('\n');
    sealed = b64.getString();
    return true;
}

// Tries one password and key pair without using the vault's own, so that setMasterPassword can
// open seals with the old pair after the new one is in place. On failure keyDer is empty.
bool CertMgr::openKeyWith(const std::string& sealed, const char* password, const DataBuffer& key, DataBuffer& keyDer,
                          LogBase& log) {
    keyDer.setSecure(true);
    keyDer.secureClear();
    DataBuffer box;
    if (!box.appendEncoded(sealed.c_str(), "base64") || box.empty()) return false;
    // A wrong password is an expected outcome here, so decryption errors are kept out of the
    // caller's log; openKey reports the failure instead.
    LogNull quiet(log);
    // The sealed form carries its own marker; anything else is the older
    // form, keyed by the password itself.
    const bool sealedForm = box.getSize() > 4 && memcmp(box.getData2(), "LvE1", 4) == 0;
    DataBuffer k;
    k.setSecure(true);
    k.append(key);
    const bool ok = sealedForm ? EasyAes::decryptData(256, nullptr, k, box.getData2(), box.getSize(), keyDer, quiet)
                               : EasyAes::decryptData(256, password, k, box.getData2(), box.getSize(), keyDer, quiet);
    // An empty result counts as failure, because callers take an empty keyDer to mean that there
    // is no key.
    if (!ok || keyDer.empty()) {
        keyDer.secureClear();
        return false;
    }
    if (!sealedForm) {
        // The older form has no seal: only a key that parses proves the
        // password right.
        _lvPublicKey probe;
        if (!probe.loadAnyDer(keyDer, quiet) || !probe.isPrivateKey()) {
            keyDer.secureClear();
            return false;
        }
    }
    return true;
}

// Opens a seal with the vault's current password, deriving m_key first if a load has cleared it or
// it was never needed.
bool CertMgr::openKey(const std::string& sealed, DataBuffer& keyDer, LogBase& log) {
    if (m_key.empty() && !derivedKey(m_masterPassword.getUtf8(), m_key, log)) return false;
    if (openKeyWith(sealed, m_masterPassword.getUtf8(), m_key, keyDer, log)) return true;
    log.LogError("The private key does not open with this vault's master password (wrong password?).");
    return false;
}

// Changes the password and seals each stored key again under the new one. The salt and iteration
// count stay, so only the password makes the new key differ from the old.
bool CertMgr::setMasterPassword(const char* utf8, LogBase& log) {
    CritSecExitor cs(this);
    if (!utf8) return false;
    XString oldPassword;
    oldPassword.setSecureX(true);
    // The old password and key are copied before the members are overwritten, since the loop below
    // still needs both: the key for sealed forms, the password for the older form.
    oldPassword.copyFromX(m_masterPassword);
    DataBuffer oldKey;
    oldKey.setSecure(true);
    oldKey.append(m_key);
    bool haveKeys = false;
    for (const Entry& e : m_entries) haveKeys = haveKeys || !e.sealedKey.empty();
    // After a load m_key is empty although sealed keys exist, so the old key has to be derived
    // now, while the old password is still at hand. Without stored keys this costly step is
    // skipped.
    if (haveKeys && oldKey.empty() && !derivedKey(oldPassword.getUtf8(), oldKey, log)) return false;

    DataBuffer newKey;
    // Nothing has been changed up to this point, so a failed derivation leaves the vault on its
    // old password.
    if (!derivedKey(utf8, newKey, log)) return false;
    m_masterPassword.clear();
    m_masterPassword.appendUtf8(utf8);
    m_key.secureClear();
    // Must happen before the loop, because sealKey encrypts with m_key.
    m_key.append(newKey);
    newKey.secureClear();

    for (Entry& e : m_entries) {
        if (e.sealedKey.empty()) continue;
        DataBuffer der;
        // An entry that does not open with the old pair is passed over and keeps its sealed text
        // unchanged.
        if (!openKeyWith(e.sealedKey, oldPassword.getUtf8(), oldKey, der, log)) continue;
        // Sealing goes to a separate string because sealKey clears its output first; a failure
        // there must not wipe the seal the entry still has.
        std::string resealed;
        if (sealKey(der, resealed, log)) e.sealedKey = resealed;
        der.secureClear();
    }
    return true;
}

void CertMgr::getMasterPassword(XString& out) {
    CritSecExitor cs(this);
    out.setSecureX(true);
    out.copyFromX(m_masterPassword);
}

// ---- Entries ----

bool CertMgr::fillEntry(LumvekX509& x, Entry& e, LogBase& log) {
    XString s;
    if (!x.get_Sha1ThumbprintX(s, log)) return false;
    e.thumbprint = upper(s.getUtf8());
    // The getters append.
    s.clear();
    if (!x.get_SerialNumber(s, log)) {
        log.LogError("Failed to get certificate serial number");
        return false;
    }
    e.serial = evenHex(upper(s.getUtf8()));
    s.clear();
    x.get_IssuerCN(s, log);
    e.issuerCn = s.getUtf8();
    if (!x.getDN(true, false, s, log, 0)) {
        log.LogError("Failed to get subject DN");
        return false;
    }
    e.subjectDn = s.getUtf8();
    if (!x.getDN(false, false, s, log, 0)) {
        log.LogError("Failed to get issuer DN");
        return false;
    }
    e.issuerDn = s.getUtf8();
    // Many certificates carry no email address or key identifier, so a miss here is neither logged
    // nor treated as a failure.
    LogNull quiet(log);
    s.clear();
    x.getEmailAddress(s, quiet);
    e.email = lower(s.getUtf8());
    StringBuffer ski;
    if (x.getSubjectKeyIdentifier(ski, quiet)) e.ski = ski.getString();
    x.getCertDer(e.der);
    return !e.der.empty();
}

// The single way in for imports. Keeps thumbprints unique in m_entries; keyDer may be null or
// empty for a certificate without a key. The caller must hold the lock.
bool CertMgr::addEntry(LumvekX509& x, const DataBuffer* keyDer, int group, LogBase& log) {
    LogContextExitor ctx(log, "importLumvekX509");
    Entry e;
    if (!fillEntry(x, e, log)) return false;
    for (Entry& have : m_entries) {
        if (have.thumbprint != e.thumbprint) continue;
        // The same certificate again: it keeps its place, and gains the
        // key it lacked.
        if (have.sealedKey.empty() && keyDer && !keyDer->empty()) return sealKey(*keyDer, have.sealedKey, log);
        return true;
    }
    log.LogData("cachingCert", e.subjectDn.c_str());
    // Sealing comes before the push, so a certificate whose key cannot be sealed is not stored
    // without it.
    if (keyDer && !keyDer->empty() && !sealKey(*keyDer, e.sealedKey, log)) return false;
    e.group = group;
    m_entries.push_back(std::move(e));
    return true;
}

int CertMgr::getNumCerts() {
    CritSecExitor cs(this);
    return static_cast<int>(m_entries.size());
}

bool CertMgr::importCertificate(Certificate* cert, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "importCertificate");
    if (!cert || !cert->getX509()) return false;
    DataBuffer keyDer;
    keyDer.setSecure(true);
    cert->getPrivateKeyAsDER_noCryptoAPI(keyDer, log);
    // Group -1 marks a certificate that came from no PFX or PEM set; writeXml puts such entries
    // under certFiles.
    return addEntry(*cert->getX509(), keyDer.empty() ? nullptr : &keyDer, -1, log);
}

bool CertMgr::importPfxData(const DataBuffer& pfx, const char* password, CertificateHolder** primary, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "importPfxData");
    if (primary) *primary = nullptr;
    std::vector<Certificate*> certs;
    // The lock is held while importPfxCerts takes it again, so it has to allow re-entry by the
    // same thread.
    if (!PfxServices::readPfx(pfx, password, certs, log)) return false;
    return importPfxCerts(certs, primary, log);
}

// Takes over the caller's references: each certificate is released and the vector is emptied. The
// optional primary receives a holder that the caller must delete.
bool CertMgr::importPfxCerts(std::vector<Certificate*>& certs, CertificateHolder** primary, LogBase& log) {
    CritSecExitor cs(this);
    if (primary) *primary = nullptr;
    // Each import uses up one group number, counted from 0, which later picks the pfx element its
    // certificates are written under.
    const int group = m_numPfx++;
    log.LogDataLong("numCerts", static_cast<int>(certs.size()));
    Certificate* first = nullptr;
    Certificate* firstWithKey = nullptr;
    for (Certificate* c : certs) {
        DataBuffer keyDer;
        keyDer.setSecure(true);
        c->getPrivateKeyAsDER_noCryptoAPI(keyDer, log);
        addEntry(*c->getX509(), keyDer.empty() ? nullptr : &keyDer, group, log);
        if (!first) first = c;
        if (!firstWithKey && !keyDer.empty()) firstWithKey = c;
    }
    if (primary && (firstWithKey || first))
        *primary = CertificateHolder::createFromCert(firstWithKey ? firstWithKey : first, log);
    // Must follow the creation of the primary holder, which still uses one of these pointers.
    for (Certificate* c : certs) c->decRefCount();
    certs.clear();
    log.LogInfo("PFX imported successfully.");
    return true;
}

bool CertMgr::importPfxFile2(const char* utf8Path, const char* password, CertificateHolder** primary, LogBase& log) {
    DataBuffer bytes;
    if (!DataBufferFile::loadFileUtf8(bytes, utf8Path, &log)) return false;
    return importPfxData(bytes, password, primary, log);
}

// Imports the certificates of a PEM text, or of a file when allowPath is set, and pairs each with
// its private key by key id, so the order of the blocks does not matter. The holder returned in
// withKey belongs to the caller.
bool CertMgr::importPemFile2(XString& pemOrPath, bool allowPath, const char* password, CertificateHolder** withKey,
                             LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "importPemFile");
    if (withKey) *withKey = nullptr;
    std::string text = pemOrPath.getUtf8();
    // Text without any BEGIN marker is taken as a path. If the file cannot be read, the path
    // itself stays in text and the import ends with "No certificates found".
    if (allowPath && text.find("-----BEGIN") == std::string::npos) {
        DataBuffer file;
        if (DataBufferFile::loadFileUtf8(file, pemOrPath.getUtf8(), &log))
            text.assign(reinterpret_cast<const char*>(file.getData2()), file.getSize());
    }
    std::vector<std::string> blocks;
    pemKeyBlocks(text, blocks);
    std::vector<std::unique_ptr<_lvPublicKey>> keys;
    XString pw;
    pw.setSecureX(true);
    pw.appendUtf8(password ? password : "");
    // All keys are loaded before the first certificate is added, so a key that fails to load, as
    // with a wrong password, leaves the vault unchanged.
    for (const std::string& b : blocks) {
        XString block;
        block.setSecureX(true);
        block.appendUtf8(b.c_str());
        std::unique_ptr<_lvPublicKey> k(new (std::nothrow) _lvPublicKey());
        if (!k || !k->loadPemPw(true, block, pw, log) || !k->isPrivateKey()) {
            log.LogError("Failed to load a private key of the PEM.");
            return false;
        }
        keys.push_back(std::move(k));
    }
    std::vector<std::string> ders;
    CertLoad::pemCertificateDers(text.data(), static_cast<uint32_t>(text.size()), ders, log);
    if (ders.empty()) {
        log.LogError("No certificates found in the PEM.");
        return false;
    }
    const int group = m_numPfx++;
    for (const std::string& d : ders) {
        LumvekX509Holder* h = LumvekX509Holder::createFromDer(reinterpret_cast<const unsigned char*>(d.data()),
                                                              static_cast<uint32_t>(d.size()), log);
        if (!h) {
            log.LogError("Failed to import X.509 certificate...");
            return false;
        }
        LumvekX509& x = *h->getX509Ptr();
        StringBuffer id;
        DataBuffer keyDer;
        keyDer.setSecure(true);
        if (x.getLumvekKeyId64(id, log)) {
            // The first key with the same id as the certificate's public key is written to keyDer.
            // Clearing after each miss matters because a non-empty keyDer is what marks a match
            // below.
            for (const auto& k : keys) {
                StringBuffer kid;
                if (k->getLumvekKeyId64(kid, log) && kid.equals(id) && k->toPrivKeyDer(true, keyDer, log)) break;
                keyDer.secureClear();
            }
        }
        const bool ok = addEntry(x, keyDer.empty() ? nullptr : &keyDer, group, log);
        if (ok && withKey && !keyDer.empty()) {
            // A later certificate with a key replaces the earlier holder, so withKey ends up with
            // the last match of the text.
            delete *withKey;
            *withKey = nullptr;
            if (Certificate* c = Certificate::createFromDer2(reinterpret_cast<const unsigned char*>(d.data()),
                                                             static_cast<uint32_t>(d.size()), nullptr, log)) {
                // Holds a reference while the key is set and the holder is made; the decRefCount
                // below gives back only this one, so the holder must keep its own.
                c->incRefCount();
                c->setPrivateKeyDer2(keyDer, log);
                *withKey = CertificateHolder::createFromCert(c, log);
                c->decRefCount();
            }
        }
        delete h;
        if (!ok) {
            log.LogError("Failed to import X.509 certificate...");
            return false;
        }
    }
    return true;
}

// ---- Look-ups ----

CertificateHolder* CertMgr::holderFor(const Entry& e, LogBase& log) {
    Certificate* c = Certificate::createFromDer2(e.der.getData2(), e.der.getSize(), nullptr, log);
    if (!c) return nullptr;
    c->incRefCount();
    if (!e.sealedKey.empty()) {
        DataBuffer keyDer;
        if (openKey(e.sealedKey, keyDer, log)) c->setPrivateKeyDer2(keyDer, log);
        // The key bytes are wiped as soon as the certificate has been given them.
        keyDer.secureClear();
    }
    CertificateHolder* h = CertificateHolder::createFromCert(c, log);
    c->decRefCount();
    return h;
}

// Returns a pointer into m_entries, which is good only while the lock is held and the vector is
// not changed. A null issuerCn matches entries with an empty issuer CN.
const CertMgr::Entry* CertMgr::bySerialIssuerCn(const char* serial, const char* issuerCn) {
    if (!serial) return nullptr;
    std::string s = evenHex(upper(serial));
    const std::string cn = issuerCn ? issuerCn : "";
    // For "ab12" only "AB12" is tried, as it has no leading 00. For "00ab12" the first pass looks
    // for "00AB12" and the second for "AB12"; no more than one octet is dropped before a search.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Entry& e : m_entries)
            if (e.serial == s && e.issuerCn == cn) return &e;
        // A serial given with its 00 sign octet also finds one stored
        // without it.
        if (s.compare(0, 2, "00") != 0) break;
        s = s.substr(2);
    }
    return nullptr;
}

// Exact, case-sensitive comparison; when several entries share a subject DN, as after a renewal,
// the earliest in the vault is returned.
const CertMgr::Entry* CertMgr::bySubjectDn(const char* subjectDn) {
    if (!subjectDn) return nullptr;
    for (const Entry& e : m_entries)
        if (e.subjectDn == subjectDn) return &e;
    return nullptr;
}

CertificateHolder* CertMgr::getNthCert(int i, LogBase& log) {
    CritSecExitor cs(this);
    if (i < 0 || i >= static_cast<int>(m_entries.size())) return nullptr;
    return holderFor(m_entries[i], log);
}

// The caller must delete the holders. An entry that cannot be built is left out, so the list can
// be shorter than getNumCerts reports.
void CertMgr::getAllCerts(std::vector<CertificateHolder*>& out, LogBase& log) {
    CritSecExitor cs(this);
    for (const Entry& e : m_entries)
        if (CertificateHolder* h = holderFor(e, log)) out.push_back(h);
}

CertificateHolder* CertMgr::findBySubjectDN(const char* subjectDn, LogBase& log) {
    CritSecExitor cs(this);
    const Entry* e = bySubjectDn(subjectDn);
    return e ? holderFor(*e, log) : nullptr;
}

CertificateHolder* CertMgr::findCertByEmailAddress(XString& email, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findCertByEmailAddress");
    const std::string want = lower(email.getUtf8());
    // Entries without an address store an empty string, so an empty search would otherwise match
    // the first of them.
    if (want.empty()) return nullptr;
    for (const Entry& e : m_entries)
        if (e.email == want) return holderFor(e, log);
    return nullptr;
}

CertificateHolder* CertMgr::findIssuer(Certificate& cert, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findIssuer");
    // The issuer's subject Name equals the certificate's issuer Name; among
    // several such (a re-keyed CA), the one whose signature verifies.
    std::string want;
    if (!cert.getX509()->getNameKey(false, want)) return nullptr;
    for (const Entry& e : m_entries) {
        LumvekX509Holder* h = LumvekX509Holder::createFromDer(e.der.getData2(), e.der.getSize(), log);
        if (!h) continue;
        std::string key;
        LogNull quiet(log);
        // Names are compared first, so the much dearer signature check runs only for candidates
        // that could be the issuer.
        const bool match = h->getX509Ptr()->getNameKey(true, key) && key == want &&
                           cert.getX509()->verifySignatureWith(*h->getX509Ptr(), false, quiet);
        delete h;
        // Made from the DER alone: checking a chain needs no private key, so none is opened here
        // even if the entry has one.
        if (match) return CertificateHolder::createFromDer(e.der.getData2(), e.der.getSize(), nullptr, log);
    }
    return nullptr;
}

CertificateHolder* CertMgr::findBySubjectPart_iter(const char* part, XString& value, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findBySubjectPart_iter");
    LogNull quiet(log);
    for (const Entry& e : m_entries) {
        // Subject parts are not kept in the entry, so each certificate is parsed again. This one
        // serves only the comparison; holderFor builds the one returned, with its key.
        Certificate* c = Certificate::createFromDer2(e.der.getData2(), e.der.getSize(), nullptr, quiet);
        if (!c) continue;
        c->incRefCount();
        XString v;
        const bool match = c->getSubjectPart(part, v, quiet) && strcmp(v.getUtf8(), value.getUtf8()) == 0;
        c->decRefCount();
        if (match) return holderFor(e, log);
    }
    return nullptr;
}

// Compares the text as given, so the serial has to be in the stored form: upper-case hex of even
// length.
CertificateHolder* CertMgr::findBySerial_iter(XString& serial, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findBySerial_iter");
    for (const Entry& e : m_entries)
        if (e.serial == serial.getUtf8()) return holderFor(e, log);
    return nullptr;
}

CertificateHolder* CertMgr::findByThumbprint_iter(XString& thumbprint, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findByThumbprint_iter");
    std::string t = thumbprint.getUtf8();
    // Accepts thumbprints copied from a viewer with spaces and in lower case: "ab cd 01" is looked
    // up as "ABCD01".
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return isspace(static_cast<unsigned char>(c)); }), t.end());
    t = evenHex(upper(t));
    for (const Entry& e : m_entries)
        if (e.thumbprint == t) return holderFor(e, log);
    return nullptr;
}

bool CertMgr::findCertDer(const char* serial, const char* issuerCn, DataBuffer& der, LogBase&) {
    CritSecExitor cs(this);
    der.clear();
    const Entry* e = bySerialIssuerCn(serial, issuerCn);
    return e && der.append(e->der);
}

bool CertMgr::findCertDerBySubjectKeyId(const char* ski, DataBuffer& der, LogBase&) {
    CritSecExitor cs(this);
    der.clear();
    for (const Entry& e : m_entries)
        if (ski && !e.ski.empty() && e.ski == ski) return der.append(e.der);
    return false;
}

bool CertMgr::findBySubjectDN_der(const char* subjectDn, DataBuffer& der, LogBase&) {
    CritSecExitor cs(this);
    der.clear();
    const Entry* e = bySubjectDn(subjectDn);
    return e && der.append(e->der);
}

bool CertMgr::findPrivateKey(const char* serial, const char* issuerCn, DataBuffer& keyDer, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findPrivateKey");
    const Entry* e = bySerialIssuerCn(serial, issuerCn);
    if (!e || e->sealedKey.empty()) {
        if (log.m_verboseLogging) log.LogInfo("Key not found in hash map.");
        return false;
    }
    return openKey(e->sealedKey, keyDer, log);
}

bool CertMgr::findPrivateKeyBySubjectKeyId(const char* ski, DataBuffer& keyDer, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findPrivateKeyBySubjectKeyId");
    for (const Entry& e : m_entries)
        if (ski && !e.ski.empty() && e.ski == ski && !e.sealedKey.empty()) return openKey(e.sealedKey, keyDer, log);
    if (log.m_verboseLogging) log.LogInfo("Key not found in hash map. (using subjectKeyId)");
    return false;
}

bool CertMgr::findPrivateKeyBySubjectDN(const char* subjectDn, DataBuffer& keyDer, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findPrivateKeyBySubjectDN");
    const Entry* e = bySubjectDn(subjectDn);
    return e && !e->sealedKey.empty() && openKey(e->sealedKey, keyDer, log);
}

bool CertMgr::findPrivateKeyX509(LumvekX509& cert, DataBuffer& keyDer, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "findPrivateKeyX509");
    XString t;
    if (!cert.get_Sha1ThumbprintX(t, log)) return false;
    const std::string want = upper(t.getUtf8());
    for (const Entry& e : m_entries)
        if (e.thumbprint == want && !e.sealedKey.empty()) return openKey(e.sealedKey, keyDer, log);
    return false;
}

void CertMgr::logCertsWithPrivateKeys(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "certsWithPrivateKeys");
    if (m_numPfx == 0) log.LogInfo("Number of loaded PFX files is zero.");
    for (const Entry& e : m_entries) {
        if (e.sealedKey.empty()) continue;
        LogContextExitor c(log, "cert");
        log.LogData("serialNum", e.serial.c_str());
        log.LogData("issuerCN", e.issuerCn.c_str());
    }
}

// ---- The document ----

bool CertMgr::writeXml(StringBuffer& out, LogBase& log) {
    XmlRef root(ClsXml::createNewCls());
    if (!root.xml) return false;
    XString tag;
    tag.appendUtf8("vault");
    root.xml->put_TagUtf8("vault");
    // Without a salt no key has been derived, so there are no settings to record. With one, both
    // salt and iteration count are needed to derive the same key after a load.
    if (!m_salt.empty()) {
        StringBuffer salt;
        if (!m_salt.encodeDB("base64", salt)) return false;
        root.xml->addAttribute("kdf", "pbkdf2-sha256", false);
        root.xml->addAttributeInt("iterations", m_iterations);
        root.xml->addAttribute("salt", salt.getString(), false);
    }
    XmlRef certFiles(root.xml->newChild("certFiles", "", &log));
    XmlRef pfxFiles(root.xml->newChild("pfxFiles", "", &log));
    if (!certFiles.xml || !pfxFiles.xml) return false;
    std::vector<ClsXml*> groups;
    // A pfx element is written for each group, even an empty one, so that its position equals the
    // group number. The certs nodes are kept in groups until the entries are written and are
    // released after the loop.
    for (int g = 0; g < m_numPfx; ++g) {
        XmlRef pfx(pfxFiles.xml->newChild("pfx", "", &log));
        if (!pfx.xml) return false;
        // The PFX's password is not kept: the vault never needs it back.
        pfx.xml->appendNewChild2("encryptedPassword", "");
        groups.push_back(pfx.xml->newChild("certs", "", &log));
    }
    bool ok = true;
    for (const Entry& e : m_entries) {
        // Group -1 goes under certFiles and group 2 under the third pfx element; a group outside
        // the range gets no parent and fails the save.
        ClsXml* parent = e.group < 0 ? certFiles.xml : (e.group < m_numPfx ? groups[e.group] : nullptr);
        XmlRef cert(parent ? parent->newChild("cert", "", &log) : nullptr);
        LumvekX509Holder* h = LumvekX509Holder::createFromDer(e.der.getData2(), e.der.getSize(), log);
        if (!cert.xml || !h) {
            delete h;
            ok = false;
            continue;
        }
        cert.xml->appendNewChild2("subjectDN", e.subjectDn.c_str());
        cert.xml->appendNewChild2("issuerDN", e.issuerDn.c_str());
        if (!e.email.empty()) cert.xml->appendNewChild2("email", e.email.c_str());
        // toXmlInfo stands on the left so that it still runs after an earlier failure; ok only
        // remembers that one occurred.
        ok = h->getX509Ptr()->toXmlInfo(*cert.xml, log) && ok;
        delete h;
        if (!e.sealedKey.empty()) cert.xml->appendNewChild2("encryptedPrivKey", e.sealedKey.c_str());
    }
    for (ClsXml* g : groups)
        if (g) g->deleteSelf();
    return ok && root.xml->getXml(false, out, log);
}

bool CertMgr::getXml(XString& out, LogBase& log) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer sb;
    return writeXml(sb, log) && out.appendSbUtf8(sb);
}

bool CertMgr::saveXmlFile(XString& path, LogBase& log) {
    CritSecExitor cs(this);
    StringBuffer sb;
    if (!writeXml(sb, log)) return false;
    DataBuffer bytes;
    bytes.append(sb);
    return DataBufferFile::saveToFileUtf8(bytes, path.getUtf8(), log);
}

// Reads a document into local variables and moves them into the vault at the end, so a load that
// fails leaves the current contents as they were. The caller must hold the lock.
bool CertMgr::loadTree(const StringBuffer& xml, LogBase& log) {
    XmlRef root(ClsXml::createNewCls());
    if (!root.xml || !root.xml->loadXml(xml, true, log)) return false;
    if (!root.xml->tagEquals("vault")) {
        log.LogError("Not a certificate vault document.");
        return false;
    }
    std::vector<Entry> entries;
    DataBuffer salt;
    StringBuffer saltText;
    if (root.xml->getAttrValue("salt", saltText)) salt.appendEncoded(saltText.getString(), "base64");
    // The count a vault was sealed with; one out of range is refused, so a
    // file cannot make every look-up spin.
    int iterations = kKdfIterations;
    StringBuffer iterText;
    if (root.xml->getAttrValue("iterations", iterText)) {
        iterations = atoi(iterText.getString());
        if (iterations < 1000 || iterations > kMaxKdfIterations) {
            log.LogError("The vault's key-derivation iteration count is out of range.");
            return false;
        }
    }

    // One cert element into an entry; an element whose DER does not read
    // fails the load rather than being dropped.
    auto readCert = [&](ClsXml& certEl, int group) -> bool {
        XmlRef der(certEl.findChild("compressedDer"));
        DataBuffer bytes;
        if (!der.xml || !der.xml->getBinaryContent(true, false, nullptr, bytes, log) || bytes.empty()) {
            log.LogError("Certificate XML did not contain compressed DER.");
            return false;
        }
        LumvekX509Holder* h = LumvekX509Holder::createFromDer(bytes.getData2(), bytes.getSize(), log);
        if (!h) return false;
        Entry e;
        // The look-up fields are computed again from the DER, so the names written as text in the
        // XML have no influence on what a search finds.
        const bool ok = fillEntry(*h->getX509Ptr(), e, log);
        delete h;
        if (!ok) return false;
        e.sealedKey = childText(certEl, "encryptedPrivKey");
        e.group = group;
        // A repeated certificate keeps its first place and takes over a sealed key only if it had
        // none, the same rule as in addEntry.
        for (Entry& have : entries) {
            if (have.thumbprint != e.thumbprint) continue;
            if (have.sealedKey.empty()) have.sealedKey = e.sealedKey;
            return true;
        }
        entries.push_back(std::move(e));
        return true;
    };

    bool ok = true;
    int numPfx = 0;
    // PFX groups are read before certFiles, so a certificate found in both stays in its group. It
    // also means that positions for getNthCert can differ after a save and load.
    if (XmlRef pfxFiles(root.xml->findChild("pfxFiles")); pfxFiles.xml) {
        LogContextExitor ctx(log, "pfxFiles");
        for (int i = 0; i < pfxFiles.xml->get_NumChildren(); ++i) {
            XmlRef pfx(pfxFiles.xml->getChild(i));
            XmlRef certs(pfx.xml ? pfx.xml->findChild("certs") : nullptr);
            // Counted even when certs is absent, to keep group numbers in step with element
            // positions.
            const int group = numPfx++;
            if (!certs.xml) {
                ok = false;
                continue;
            }
            for (int k = 0; k < certs.xml->get_NumChildren(); ++k) {
                XmlRef cert(certs.xml->getChild(k));
                // readCert is evaluated before ok, so the remaining elements are still read and
                // their errors logged after one has failed.
                ok = (cert.xml && readCert(*cert.xml, group)) && ok;
            }
        }
    }
    if (XmlRef certFiles(root.xml->findChild("certFiles")); certFiles.xml) {
        LogContextExitor ctx(log, "certFiles");
        for (int k = 0; k < certFiles.xml->get_NumChildren(); ++k) {
            XmlRef cert(certFiles.xml->getChild(k));
            ok = (cert.xml && readCert(*cert.xml, -1)) && ok;
        }
    }
    if (!ok) return false;
    m_entries = std::move(entries);
    m_numPfx = numPfx;
    m_salt.clear();
    m_salt.append(salt);
    m_iterations = iterations;
    // The old key belonged to the former salt and count. Emptying it makes the next seal or open
    // derive one from the new values; the master password itself is not checked during a load.
    m_key.secureClear();
    return true;
}

bool CertMgr::loadXml(XString& xml, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "CertMgrLoadXml");
    StringBuffer sb;
    sb.append(xml.getUtf8());
    return loadTree(sb, log);
}

bool CertMgr::loadXmlFile(const char* utf8Path, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "CertMgrLoadXmlFile");
    DataBuffer bytes;
    if (!DataBufferFile::loadFileUtf8(bytes, utf8Path, &log)) return false;
    StringBuffer sb;
    sb.append(bytes);
    return loadTree(sb, log);
}

// ---- The pool's copy of a vault ----

bool SystemCerts::addCertVault(CertMgr& vault, LogBase& log) {
    LogContextExitor ctx(log, "addCertVault");
    std::vector<CertificateHolder*> holders;
    vault.getAllCerts(holders, log);
    for (CertificateHolder* h : holders) {
        if (Certificate* c = h->getCertPtr(log)) {
            // A certificate the pool already holds gets the vault's key.
            XString serial;
            DataBuffer issuer;
            // Serial and issuer name together identify a certificate; if either cannot be read, it
            // is treated as new to the pool.
            Certificate* have = c->getSerialNumber(serial, log) && c->getPartDer(0, issuer, log)
                                    ? findBySerialAndIssuerName(serial.getUtf8(), issuer, log)
                                    : nullptr;
            if (have && have != c)
                have->adoptPrivateKeyOf(*c, log);
            else
                addCertificate(c, log);
        }
        delete h;
    }
    return true;
}

// ---- CertMgrHolder ----

CertMgrHolder::~CertMgrHolder() {
    if (m_mgr) m_mgr->decRefCount();
}

// Creates the manager on first use. The holder keeps the reference, so callers must not release
// the pointer, and it is null if creation failed.
CertMgr* CertMgrHolder::getCreateCertMgr() {
    if (!m_mgr) m_mgr = CertMgr::createRcNew_refcount1();
    return m_mgr;
}

// Shares ownership of the given manager. Null is ignored rather than clearing the current one, and
// setting the same manager again changes nothing.
void CertMgrHolder::setCertMgr(CertMgr* mgr) {
    if (!mgr || mgr == m_mgr) return;
    // The new reference is taken before the old one is dropped, in case releasing the old manager
    // would free something that the new one depends on.
    mgr->incRefCount();
    if (m_mgr) m_mgr->decRefCount();
    m_mgr = mgr;
}
