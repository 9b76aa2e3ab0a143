/*
 * Keeps an ordered list of certificate holders and answers questions about it: member access,
 * expiry, signatures, root trust and export. A chain is filled by walking a pool's issuers, by
 * copying another array's certificates, or from a JSON key's x5c array, and later calls read the
 * same m_certs by index. The public methods mostly take the object's lock, open a log context and
 * hand over to a lowercase counterpart that takes a caller's log, so the lock is entered again on
 * the same thread and must allow that. The shared holder at the end forwards to one chain that it
 * releases when it is destroyed.
 */
#include "x509/ClsCertChain.h"

#include <new>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "json/ClsJsonObject.h"
#include "core/LogBase.h"
#include "pubkey/Asn1.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/ClsTrustedRoots.h"
#include "x509/TrustedRoots.h"

ClsCertChain* ClsCertChain::createNewCls() { return new (std::nothrow) ClsCertChain(); }

ClsCertChain::ClsCertChain() {
    setClassNumber(kClassNumber);
    // Owning the holders means that emptying the array with removeAllObjects also frees them, so a
    // holder must sit in only one owning array at a time.
    m_certs.setOwnsObjects(true);
}

ClsCertChain::~ClsCertChain() { clearChain(); }

// Takes and releases the lock, so it waits for a call running on another thread; the members stay
// in place until the destructor clears them.
void ClsCertChain::dotNetDispose() { CritSecExitor cs(this); }

void ClsCertChain::clearChain() { m_certs.removeAllObjects(); }

// The pool does the walking and fills a local array, whose holders then move into a new chain.
// With mustReachRoot false a partial chain is accepted; with it true, a walk that stops early
// falls through to the failure log and returns null. An empty result also gives null.
ClsCertChain* ClsCertChain::constructCertChain(Certificate* cert, SystemCerts& pool, bool mustReachRoot,
                                               bool includeRoot, LogBase& log) {
    LogContextExitor ctx(log, "constructCertChain");
    log.LogDataLong("bMustReachRoot", mustReachRoot ? 1 : 0);
    if (!cert) return nullptr;
    ExtPtrArray holders;
    // Frees the collected holders on the paths that build no chain; after injectChain the array is
    // empty and there is nothing left to free.
    holders.setOwnsObjects(true);
    bool reachedRoot = false;
    if (pool.buildCertChain(*cert, includeRoot, true, holders, reachedRoot, log)) {
        log.LogDataLong("completedChainToRoot", reachedRoot ? 1 : 0);
        if (mustReachRoot && !reachedRoot) {
            log.LogError("Chain not completed to root certificate (this is not an error).");
        } else if (holders.getSize() > 0) {
            ClsCertChain* chain = createNewCls();
            if (chain) {
                chain->injectChain(holders, log);
                log.LogDataLong("numCertsInChain", chain->m_certs.getSize());
                return chain;
            }
        }
    }
    log.LogError("Failed to construct certificate chain.");
    return nullptr;
}

// Moves the holders instead of cloning them: the old members are freed first, then the pointers
// change owner. Null entries are dropped, so positions can shift against the source array.
bool ClsCertChain::injectChain(ExtPtrArray& holders, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "injectChain");
    clearChain();
    for (int i = 0; i < holders.getSize(); ++i)
        if (LumvekObject* h = holders.elementAt(i)) m_certs.appendObject(h);
    // Detaches the pointers without deleting them, since m_certs owns them now. Leaving them in an
    // owning source array would free each holder twice.
    holders.removeAll();
    return true;
}

namespace {

// Gives the target its own new holder for each certificate, so both arrays can free their holders
// independently. Entries without a certificate are skipped, and the target may end up shorter than
// the source.
void cloneHolders(ExtPtrArray& from, ExtPtrArray& to, LogBase& log) {
    for (int i = 0; i < from.getSize(); ++i)
        if (Certificate* c = CertificateHolder::getNthCert(from, i)) CertificateHolder::appendNewHolder(c, to, log);
}

}  // namespace

// Replaces the contents of out and leaves this chain unchanged, unlike injectChain, which empties
// its source.
bool ClsCertChain::copyToChain(ExtPtrArray& out, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "copyToChain");
    out.removeAllObjects();
    cloneHolders(m_certs, out, log);
    return true;
}

bool ClsCertChain::copyChain(ExtPtrArray& in, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "copyChain");
    clearChain();
    cloneHolders(in, m_certs, log);
    return true;
}

int ClsCertChain::get_NumCerts() {
    CritSecExitor cs(this);
    return m_certs.getSize();
}

// Counts against the current state of each certificate on every call; nothing is cached. Entries
// without a certificate are not counted.
int ClsCertChain::get_NumExpiredCerts() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NumExpiredCerts");
    int n = 0;
    for (int i = 0; i < m_certs.getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(m_certs, i);
        if (c && c->getX509()->isCertExpired(m_log)) ++n;
    }
    return n;
}

// Looks at the last member only, asking whether it is its own issuer. An empty chain gives false.
// Whether that root is trusted is a separate question, answered by isRootTrusted.
bool ClsCertChain::get_ReachesRoot() {
    CritSecExitor cs(this);
    LogNull quiet;
    const int n = m_certs.getSize();
    Certificate* last = n > 0 ? CertificateHolder::getNthCert(m_certs, n - 1) : nullptr;
    return last && last->isIssuerSelf(quiet);
}

// The pointer is borrowed and the lock ends on return, so it is good only while the chain keeps
// that member. Clearing or reloading the chain can invalidate it.
Certificate* ClsCertChain::getCert_doNotDelete(int index, LogBase& log) {
    CritSecExitor cs(this);
    CertificateHolder* h = static_cast<CertificateHolder*>(m_certs.elementAt(index));
    return h ? h->getCertPtr(log) : nullptr;
}

// Wraps the member in a new component that shares the certificate, so the caller's object does not
// depend on this chain staying alive.
ClsCert* ClsCertChain::getCert(int index, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getCertInChain");
    Certificate* c = getCert_doNotDelete(index, log);
    return c ? ClsCert::createFromCert(c, log) : nullptr;
}

ClsCert* ClsCertChain::GetCert(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCert");
    ClsCert* c = getCert(index, m_log);
    logSuccessFailure(c != nullptr);
    return c;
}

// Clears out first, so a bad index leaves it empty instead of holding earlier bytes. An empty DER
// encoding counts as failure.
bool ClsCertChain::getCertBinary(int index, DataBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getCertBinary");
    out.clear();
    Certificate* c = getCert_doNotDelete(index, log);
    if (!c) return false;
    c->getX509()->getCertDer(out);
    return out.getSize() > 0;
}

bool ClsCertChain::GetCertBinary(int index, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCertBinary");
    const bool ok = getCertBinary(index, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Has two kinds of success. Either out holds the key's DER and onToken is false, or the key lives
// on a token, onToken is true, certOut receives the borrowed certificate and out carries no usable
// key. Callers must test onToken before using out.
bool ClsCertChain::getPrivateKey2(int index, DataBuffer& out, Certificate** certOut, bool& onToken, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getPrivateKey");
    onToken = false;
    // Set before key bytes can enter the buffer, because out is about to receive private key
    // material.
    out.setSecure(true);
    out.clear();
    Certificate* c = getCert_doNotDelete(index, log);
    if (!c) return false;
    bool useToken = false;
    if (c->getPrivateKeyAsDER(out, useToken, log)) return true;
    onToken = useToken;
    // Without certOut the caller has no way to reach the token key, so the call returns false,
    // though onToken still tells why.
    if (onToken && certOut) {
        *certOut = c;
        return true;
    }
    return false;
}

// Passes no certOut, so a key that lives on a token is reported as failure; true here means that
// out holds the key itself.
bool ClsCertChain::getPrivateKey(int index, DataBuffer& out, LogBase& log) {
    bool onToken = false;
    return getPrivateKey2(index, out, nullptr, onToken, log);
}

// Checks each member with the next one as issuer and stops at the first failure. With three
// members, 0 is checked against 1, 1 against 2, and 2 with a null issuer. Trust in the root is not
// decided here; isRootTrusted does that.
bool ClsCertChain::verifyCertSignatures(bool checkExpiry, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "verifyCertSignatures");
    const int n = m_certs.getSize();
    if (log.m_verboseLogging) log.LogDataLong("numCertsInChain", n);
    if (n == 0) return false;
    // Starts false so that a chain whose entries all lack a certificate does not pass as verified.
    bool ok = false;
    for (int i = 0; i < n; ++i) {
        Certificate* c = CertificateHolder::getNthCert(m_certs, i);
        if (!c) continue;
        Certificate* issuer = i + 1 < n ? CertificateHolder::getNthCert(m_certs, i + 1) : nullptr;
        // A chain member that names another issuer than the next member is
        // checked against that member all the same: its signature decides.
        ok = c->verifyCertSignature(issuer, log);
        if (!ok) return false;
        // Expiry is looked at only after the member's signature has passed, so a bad signature is
        // what gets reported when both apply.
        if (checkExpiry && c->getX509()->isCertExpired(log)) {
            log.LogError("Certificate is expired.");
            return false;
        }
    }
    return ok;
}

bool ClsCertChain::VerifyCertSignatures() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyCertSignatures");
    return verifyCertSignatures(false, m_log);
}

bool ClsCertChain::isRootTrusted(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "isRootTrusted");
    const int n = m_certs.getSize();
    Certificate* last = n > 0 ? CertificateHolder::getNthCert(m_certs, n - 1) : nullptr;
    if (!last) return false;
    // The root is trusted when the set holds this certificate or one with
    // its Name and key; a DN alone is not trust.
    return TrustedRoots::isTrustedRootCert(*last->getX509(), log);
}

// Asks the caller's own set of roots, whereas isRootTrusted asks the process-wide one. The subject
// name is only logged; the decision rests on containsCert with the whole certificate.
bool ClsCertChain::IsRootTrusted(ClsTrustedRoots& trustedRoots) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsRootTrusted");
    const int n = m_certs.getSize();
    Certificate* last = n > 0 ? CertificateHolder::getNthCert(m_certs, n - 1) : nullptr;
    if (!last) return false;
    XString dn;
    last->getSubjectDN_noTags(dn, m_log);
    m_log.LogDataX("rootSubjectDN", dn);
    const bool trusted = trustedRoots.containsCert(*last->getX509(), m_log);
    m_log.LogDataLong("trusted", trusted ? 1 : 0);
    return trusted;
}

// Appends to the members already present instead of replacing them. It stops at the first entry
// that can't be read or parsed, and entries added before that stay in the chain.
bool ClsCertChain::loadX5C(ClsJsonObject& jwk, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "loadX5C");
    XString path;
    path.appendUtf8("x5c");
    const int n = jwk.SizeOfArray(path);
    if (log.m_verboseLogging) log.LogDataLong("numCerts", n);
    const int savedI = jwk.get_I();
    bool ok = true;
    for (int i = 0; i < n; ++i) {
        jwk.put_I(i);
        StringBuffer b64;
        if (!jwk.sbOfPathUtf8("x5c[i]", b64, log)) {
            log.LogError("Failed to get cert at index.");
            ok = false;
        } else {
            CertificateHolder* h = CertificateHolder::createFromBase64(b64.getString(), b64.getSize(), nullptr, log);
            if (!h) {
                log.LogError("Failed to parse cert at index.");
                ok = false;
            } else {
                if (log.m_verboseLogging) {
                    XString dn;
                    if (Certificate* c = h->getCertPtr(log)) c->getSubjectDN(dn, log);
                    log.LogDataX("subjectDN", dn);
                }
                if (!m_certs.appendObject(h)) {
                    // A holder that the array did not accept still belongs to this method and
                    // would leak otherwise.
                    delete h;
                    ok = false;
                }
            }
        }
        if (!ok) {
            log.LogDataLong("index", i);
            break;
        }
    }
    jwk.put_I(savedI);
    return ok;
}

bool ClsCertChain::LoadX5C(ClsJsonObject& jwk) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadX5C");
    const bool ok = loadX5C(jwk, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Joins the members' DER encodings, wraps them in one ASN.1 SEQUENCE and writes that as base64.
// Out is cleared first and filled only at the end, so a failure leaves it empty.
bool ClsCertChain::x509PkiPath(XString& out, LogBase& log) {
    CritSecExitor cs(this);
    out.clear();
    const int n = m_certs.getSize();
    log.LogDataLong("numCerts", n);
    if (n == 0) {
        log.LogError("Certificate chain is empty.");
        return false;
    }
    DataBuffer all;
    for (int i = 0; i < n; ++i) {
        Certificate* c = CertificateHolder::getNthCert(m_certs, i);
        if (!c) continue;
        if (!c->getX509()) {
            log.LogError("Failed to get X509 cert.");
            return false;
        }
        // The size before appending shows whether this member added anything. With members of 800
        // and 900 bytes, before is 0, then 800, and all ends at 1700; an unchanged size means the
        // DER came back empty.
        const uint32_t before = all.getSize();
        DataBuffer der;
        c->getX509()->getCertDer(der);
        all.append(der);
        if (all.getSize() == before) {
            log.LogError("Failed to get X509 cert DER.");
            return false;
        }
    }
    // X509PKIPathv1 is a SEQUENCE OF Certificate, leaf first.
    Asn1* seq = Asn1::newSequence();
    DataBuffer der;
    const bool ok = seq && seq->setEncodedContent(all.getData2(), all.getSize()) && seq->EncodeToDer(der, false, log);
    // Released before the result is tested, so that a failed encoding does not leak the sequence.
    if (seq) seq->decRefCount();
    if (!ok) {
        log.LogError("Failed to wrap certs in ASN.1 Sequence.");
        return false;
    }
    StringBuffer b64;
    if (!der.encodeDB("base64", b64)) {
        log.LogError("No base64 encoder for the chain.");
        return false;
    }
    // Line breaks that the encoder may insert are removed, which leaves the text on a single line.
    b64.removeCharOccurances('\r');
    b64.removeCharOccurances('\n');
    out.appendSbUtf8(b64);
    return true;
}

bool ClsCertChain::X509PKIPathv1(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "X509PKIPathv1");
    return x509PkiPath(out, m_log);
}

void ClsCertChain::logCertChain(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "certChain");
    if (m_certs.getSize() == 0) {
        log.LogInfo("The certificate chain is empty..");
        return;
    }
    for (int i = 0; i < m_certs.getSize(); ++i) {
        // Declared inside the loop so that an entry without a certificate logs an empty name
        // instead of repeating the previous one.
        XString dn;
        if (Certificate* c = CertificateHolder::getNthCert(m_certs, i)) c->getSubjectDN(dn, log);
        log.LogDataX("subjectDN", dn);
    }
}

// Writes subject CN and serial under numbered keys. With prefix "tls" the first member gives
// "tls.clientCertChain[0].subject" and "tls.clientCertChain[0].serial". A skipped entry leaves a
// gap in the numbers, as the index is the chain position. Lookup messages go to a null log and
// stay out of the caller's.
void ClsCertChain::ljdCertChain(const char* prefix, LogBase& log) {
    CritSecExitor cs(this);
    LogNull quiet;
    for (int i = 0; i < m_certs.getSize(); ++i) {
        Certificate* c = CertificateHolder::getNthCert(m_certs, i);
        if (!c) continue;
        const std::string p = std::string(prefix ? prefix : "") + ".clientCertChain[" + std::to_string(i) + "]";
        XString cn, serial;
        c->getSubjectPart("CN", cn, quiet);
        c->getSerialNumber(serial, quiet);
        log.updateLastJsonData((p + ".subject").c_str(), cn.getUtf8());
        log.updateLastJsonData((p + ".serial").c_str(), serial.getUtf8());
    }
}

// ---- SharedCertChain ----

SharedCertChain* SharedCertChain::createSharedCertChain() { return new (std::nothrow) SharedCertChain(); }

// On success the new object takes over the caller's reference to chain, which must then not be
// released separately. When null is returned, the chain still belongs to the caller.
SharedCertChain* SharedCertChain::createWithRefcount1(ClsCertChain* chain, LogBase&) {
    SharedCertChain* s = createSharedCertChain();
    if (!s) return nullptr;
    s->m_chain = chain;
    s->incRefCount();
    return s;
}

SharedCertChain::~SharedCertChain() {
    // Gives back the reference taken in createWithRefcount1, so it must be the only release of
    // that reference.
    if (m_chain) m_chain->deleteSelf();
    m_chain = nullptr;
}

int SharedCertChain::get_NumCerts() {
    CritSecExitor cs(this);
    return m_chain ? m_chain->get_NumCerts() : 0;
}

// The result is borrowed from the inner chain, so the caller should keep its reference to this
// object for as long as it uses the pointer.
Certificate* SharedCertChain::getCert_doNotDelete(int index, LogBase& log) {
    CritSecExitor cs(this);
    return m_chain ? m_chain->getCert_doNotDelete(index, log) : nullptr;
}

ClsCert* SharedCertChain::GetCert(int index) {
    CritSecExitor cs(this);
    return m_chain ? m_chain->GetCert(index) : nullptr;
}

bool SharedCertChain::getCertBinary(int index, DataBuffer& out, LogBase& log) {
    return m_chain ? m_chain->getCertBinary(index, out, log) : false;
}

bool SharedCertChain::getPrivateKey2(int index, DataBuffer& out, Certificate** certOut, bool& onToken, LogBase& log) {
    CritSecExitor cs(this);
    // Set here as well so that the flag is defined when there is no chain and the inner call never
    // runs.
    onToken = false;
    return m_chain ? m_chain->getPrivateKey2(index, out, certOut, onToken, log) : false;
}

bool SharedCertChain::getPrivateKey(int index, DataBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    return m_chain ? m_chain->getPrivateKey(index, out, log) : false;
}

void SharedCertChain::logCertChain(LogBase& log) {
    CritSecExitor cs(this);
    if (m_chain)
        m_chain->logCertChain(log);
    else
        log.LogInfo("The certificate chain is empty.");
}

// Without a chain nothing is written, so the JSON data simply has no chain entries.
void SharedCertChain::ljdCertChain(const char* prefix, LogBase& log) {
    CritSecExitor cs(this);
    if (m_chain) m_chain->ljdCertChain(prefix, log);
}
