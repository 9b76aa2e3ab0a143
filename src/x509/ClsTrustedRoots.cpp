/*
 * Collects root certificates from certificate objects, PEM files and Java key stores, and
 * publishes them as a process-wide set. The ways of adding all end in addTrustedRoot, which keeps
 * the DER and subject text in m_roots and the SHA-1 thumbprint in m_thumbprints; the two must
 * change together. Lookups search m_roots and parse the stored DER when they need a certificate.
 * Collecting does not publish: Activate or sysActivate has to be called afterwards, and again
 * after later additions. Methods nest while holding the object's lock, so that lock has to be one
 * the same thread can take repeatedly.
 */
#include "frame/LvSettings.h"
#include "x509/ClsTrustedRoots.h"

#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/LogBase.h"
#include "platform/ProgressEvent.h"
#include "x509/CertLoad.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/KeyStoreServices.h"
#include "x509/LumvekX509.h"
#include "x509/TrustedRoots.h"

namespace {

// Returns the raw hash bytes, not hex, for use as a set key. An empty result means the DER did not
// parse, so the call also serves as the validity check for new roots.
std::string thumbprintOf(const DataBuffer& der, LogBase& log) {
    const std::unique_ptr<LumvekX509Holder> h(LumvekX509Holder::createFromDer(der.getData2(), der.getSize(), log));
    if (!h) return {};
    DataBuffer t;
    std::string out;
    if (h->getX509Ptr()->get_Sha1Thumbprint(t, log))
        out.assign(reinterpret_cast<const char*>(t.getData2()), t.getSize());
    return out;
}

}  // namespace

ClsTrustedRoots* ClsTrustedRoots::createNewCls() { return new (std::nothrow) ClsTrustedRoots(); }

ClsTrustedRoots::ClsTrustedRoots() {
    setClassNumber(kClassNumber);
    // The list deletes its entries, so a root belongs to it from the moment appendObject succeeds.
    m_roots.setOwnsObjects(true);
}

ClsTrustedRoots::~ClsTrustedRoots() {}

void ClsTrustedRoots::dotNetDispose() { CritSecExitor cs(this); }

int ClsTrustedRoots::get_NumCerts() {
    CritSecExitor cs(this);
    return m_roots.getSize();
}

// These two settings are static members of LvSettings, not part of this object. A change made
// through one instance is seen by every other one and does not wait for Activate.
bool ClsTrustedRoots::get_TrustSystemCaRoots() { return LvSettings::m_trustSystemCaRoots; }
void ClsTrustedRoots::put_TrustSystemCaRoots(bool on) { LvSettings::m_trustSystemCaRoots = on; }
bool ClsTrustedRoots::get_RejectSelfSignedCerts() { return LvSettings::m_rejectSelfSignedCerts; }
void ClsTrustedRoots::put_RejectSelfSignedCerts(bool on) { LvSettings::m_rejectSelfSignedCerts = on; }

bool ClsTrustedRoots::addTrustedRoot(XString& subjectDn, DataBuffer& der, ProgressEvent* progress, LogBase& log) {
    CritSecExitor cs(this);
    const std::string thumb = thumbprintOf(der, log);
    if (thumb.empty()) {
        log.LogError("Failed to load certificate DER");
        return false;
    }
    // A root that is already held counts as success. The call then returns before the progress
    // event and before the DER is taken out of the caller's buffer.
    if (m_thumbprints.count(thumb)) return true;
    LogContextExitor ctx(log, "addTrustedRoot");
    log.LogDataX("SubjectDN", subjectDn);
    if (progress) progress->pevProgressInfo("SubjectDN", subjectDn.getUtf8());
    UnparsedCert* root = UnparsedCert::createNewObject();
    if (!root) return false;
    root->m_subjectDn.copyFromX(subjectDn);
    // Hands the caller's buffer over to the entry, so callers should not rely on its contents
    // after a successful add. The thumbprint was computed earlier for that reason.
    root->m_certDer.takeData(der);
    // If the list refuses the entry, it is still ours to delete. The thumbprint is recorded only
    // after the append, since otherwise a retry would be taken for a duplicate and report success.
    if (!m_roots.appendObject(root)) {
        delete root;
        return false;
    }
    m_thumbprints.insert(thumb);
    return true;
}

bool ClsTrustedRoots::addCert(ClsCert& cert, ProgressEvent* progress, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "addCert");
    // The pointer is borrowed from the certificate object and must not be released here.
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        log.LogError("No certificate");
        return false;
    }
    return addCertificate(*c, progress, log);
}

bool ClsTrustedRoots::addCertificate(Certificate& c, ProgressEvent* progress, LogBase& log) {
    XString dn;
    c.getSubjectDN_noTags(dn, log);
    log.LogDataX("subjectDN", dn);
    DataBuffer der;
    c.getX509()->getCertDer(der);
    // A root needs both a subject and its DER, since the lookups by name compare the stored
    // subject text.
    if (dn.isEmpty() || der.empty()) return false;
    return addTrustedRoot(dn, der, progress, log);
}

bool ClsTrustedRoots::AddJavaKeyStore(ClsBase& keyStore, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddJavaKeyStore");
    std::vector<Certificate*> certs;
    bool ok = KeyStoreServices::trustedCerts(keyStore, certs, m_log);
    if (ok) {
        m_log.LogDataLong("numJksTrustedCerts", static_cast<int>(certs.size()));
        // The outcome of the last entry tried; none tried is a failure.
        bool tried = false;
        for (Certificate* c : certs) {
            // After the first failure the remaining entries are skipped. With three entries of
            // which the second fails, the first stays in the list, the third is not tried and the
            // result is false.
            if (!c || (tried && !ok)) continue;
            tried = true;
            ok = addCertificate(*c, progress, m_log);
        }
        ok = ok && tried;
    }
    // Runs whatever the outcome, because the vector holds a reference for each certificate,
    // including those that were skipped.
    for (Certificate* c : certs)
        if (c) c->decRefCount();
    logSuccessFailure(ok);
    return ok;
}

bool ClsTrustedRoots::AddCert(ClsCert& cert) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddCert");
    const bool ok = addCert(cert, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Adds certificates one by one as it scans the text. When a later one fails, those added before it
// stay in the list. A file with no certificate marker adds nothing and still returns true.
bool ClsTrustedRoots::loadCaCertsPem(XString& path, ProgressEvent* progress, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadCaCertsPem");
    DataBuffer file;
    if (!DataBufferFile::loadFileX(file, path, log)) return false;
    const std::string text(reinterpret_cast<const char*>(file.getData2()), file.getSize());
    static const char kBegin[] = "-----BEGIN CERTIFICATE-----";
    static const char kEnd[] = "-----END CERTIFICATE-----";
    size_t pos = 0;
    for (;;) {
        const size_t begin = text.find(kBegin, pos);
        if (begin == std::string::npos) return true;
        const size_t end = text.find(kEnd, begin);
        if (end == std::string::npos) {
            log.LogError("Found beginning of certificate without a matching end marker.");
            return true;
        }
        std::string derText;
        if (!CertLoad::decodePemBody(text, begin, kBegin, derText) || derText.empty()) {
            log.LogError("Failed to decode base64");
            return false;
        }
        DataBuffer der;
        der.append(derText.data(), static_cast<uint32_t>(derText.size()));
        LumvekX509Holder* h = LumvekX509Holder::createFromDer(der.getData2(), der.getSize(), log);
        if (!h) {
            log.LogError("Failed to load certificate DER");
            return false;
        }
        XString dn;
        const bool haveDn = h->getX509Ptr()->getDN(true, false, dn, log, 0);
        // The holder is freed before the result is tested, so the error path does not leak it. The
        // name has already been copied into dn.
        delete h;
        if (!haveDn) {
            log.LogError("Failed to get certificate DN");
            return false;
        }
        if (!addTrustedRoot(dn, der, progress, log)) return false;
        // Continues just behind the end marker. sizeof counts the closing zero byte, so the marker
        // adds 26 - 1 = 25 characters.
        pos = end + sizeof(kEnd) - 1;
    }
}

bool ClsTrustedRoots::LoadCaCertsPem(XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadCaCertsPem");
    const bool ok = loadCaCertsPem(path, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Parses the stored DER anew on each call, so the result is separate from the list entry and stays
// usable after the list is cleared.
CertificateHolder* ClsTrustedRoots::getCertificate(int i, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getCertificate");
    UnparsedCert* root = static_cast<UnparsedCert*>(m_roots.elementAt(i));
    if (!root) return nullptr;
    return CertificateHolder::createFromDer(root->m_certDer.getData2(), root->m_certDer.getSize(), nullptr, log);
}

CertificateHolder* ClsTrustedRoots::getCertificateByDN(XString& dn, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getCertificateByDN");
    for (int i = 0; i < m_roots.getSize(); ++i) {
        UnparsedCert* root = static_cast<UnparsedCert*>(m_roots.elementAt(i));
        // Compares with the subject text saved when the root was added. If several roots share a
        // name, the earliest one added is returned.
        if (root && root->m_subjectDn.equalsX(dn))
            return CertificateHolder::createFromDer(root->m_certDer.getData2(), root->m_certDer.getSize(), nullptr,
                                                    log);
    }
    return nullptr;
}

ClsCert* ClsTrustedRoots::GetCert(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCert");
    UnparsedCert* root = static_cast<UnparsedCert*>(m_roots.elementAt(index));
    if (!root) return nullptr;
    ClsCert* cert = ClsCert::createNewCls();
    // A certificate object that cannot load the DER is destroyed, so the caller gets either a
    // loaded certificate or null.
    if (cert && !cert->loadFromBinary(root->m_certDer, m_log)) {
        cert->deleteSelf();
        cert = nullptr;
    }
    return cert;
}

// Tests the name alone. A different certificate with the same subject also gives true;
// containsCert compares the key as well.
bool ClsTrustedRoots::containsCertWithSubjectDN(XString& dn, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "containsCertWithSubjectDN");
    for (int i = 0; i < m_roots.getSize(); ++i) {
        UnparsedCert* root = static_cast<UnparsedCert*>(m_roots.elementAt(i));
        if (root && root->m_subjectDn.equalsX(dn)) return true;
    }
    return false;
}

bool ClsTrustedRoots::containsCert(LumvekX509& cert, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "containsCert");
    DataBuffer der, spki;
    std::string subject;
    cert.getCertDer(der);
    if (der.empty() || !cert.getNameKey(true, subject) || !cert.getSpkiDer(spki, log)) return false;
    for (int i = 0; i < m_roots.getSize(); ++i) {
        UnparsedCert* root = static_cast<UnparsedCert*>(m_roots.elementAt(i));
        if (!root) continue;
        // Identical DER settles the question without parsing the stored root.
        if (root->m_certDer.equals(der)) return true;
        LumvekX509Holder* h =
            LumvekX509Holder::createFromDer(root->m_certDer.getData2(), root->m_certDer.getSize(), log);
        if (!h) continue;
        DataBuffer rootSpki;
        std::string rootSubject;
        // Otherwise the subject and the public key must both agree. A root reissued with new dates
        // but the same name and key therefore matches, while one with the same name and another
        // key does not.
        const bool same = h->getX509Ptr()->getNameKey(true, rootSubject) && rootSubject == subject &&
                          h->getX509Ptr()->getSpkiDer(rootSpki, log) && rootSpki.equals(spki);
        delete h;
        if (same) return true;
    }
    return false;
}

namespace {

// Copies of the roots, for a process-wide set.
void copyRoots(ExtPtrArray& from, ExtPtrArray& to) {
    for (int i = 0; i < from.getSize(); ++i) {
        UnparsedCert* root = static_cast<UnparsedCert*>(from.elementAt(i));
        UnparsedCert* copy = root ? UnparsedCert::createNewObject() : nullptr;
        // An empty slot or a failed allocation is passed over, so the copy can hold fewer roots
        // than the source.
        if (!copy) continue;
        copy->m_subjectDn.copyFromX(root->m_subjectDn);
        copy->m_certDer.append(root->m_certDer);
        if (!to.appendObject(copy)) delete copy;
    }
}

}  // namespace

bool ClsTrustedRoots::Activate() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Activate");
    m_log.LogDataLong("numTrustedRoots", m_roots.getSize());
    ExtPtrArray copies;
    copies.setOwnsObjects(true);
    // Publishing copies keeps m_roots the sole owner of its own entries. Roots added to this
    // object later reach the active set through another Activate.
    copyRoots(m_roots, copies);
    const bool ok = TrustedRoots::setTrustedRoots(copies, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsTrustedRoots::Deactivate() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Deactivate");
    m_roots.removeAllObjects();
    // The thumbprints must go along with the roots. If they stayed, adding one of these
    // certificates again would be treated as a duplicate and report success without storing it.
    m_thumbprints.clear();
    // Publishing an empty list replaces the active set. Since this object's own list is emptied
    // too, the roots have to be loaded again before the next Activate.
    ExtPtrArray none;
    const bool ok = TrustedRoots::setTrustedRoots(none, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Works like Activate but publishes to SysTrustedRoots, a separate set from the one Activate
// fills. It writes to the caller's log and leaves reporting the outcome to the caller.
bool ClsTrustedRoots::sysActivate(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "sysActivate");
    log.LogDataLong("numTrustedRoots", m_roots.getSize());
    ExtPtrArray copies;
    copies.setOwnsObjects(true);
    copyRoots(m_roots, copies);
    return SysTrustedRoots::setTrustedRoots(copies, log);
}
