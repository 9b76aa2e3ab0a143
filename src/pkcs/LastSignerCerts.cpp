#include "pkcs/LastSignerCerts.h"

#include <map>

#include "core/StringBuffer.h"
#include "pkcs/Pkcs7.h"
#include "core/LogBase.h"
#include "platform/LumvekSysTime.h"
#include "x509/CertPool.h"
#include "x509/ClsCert.h"
#include "x509/ClsCertChain.h"
#include "x509/LumvekX509.h"

namespace {

void addStored(const Pkcs7_SignedData& sd, ExtPtrArray& list, LogBase& log) {
    for (const auto& der : sd.m_storedCertsDer) {
        if (CertificateHolder* h = CertificateHolder::createFromDer(der->getData2(), der->getSize(), nullptr, log))
            list.appendObject(h);
    }
}

// Signers that share a certificate share one loaded copy of it, so that
// thousands of signers by one key cost one certificate.
void addSigners(const Pkcs7& p7, ExtPtrArray& list, std::vector<std::string>* times, LogBase& log) {
    std::map<std::string, Certificate*> loaded;
    for (int i = 0; i < p7.numSignerCerts(); ++i) {
        LumvekX509* x = p7.getSignerCert_DoNotDelete(i);
        if (!x) continue;
        DataBuffer der;
        x->getCertDer(der);
        std::string key(reinterpret_cast<const char*>(der.getData2()), der.getSize());
        auto found = loaded.find(key);
        Certificate* c = found != loaded.end()
                             ? found->second
                             : Certificate::createFromDer2(der.getData2(), der.getSize(), nullptr, log);
        if (!c || !CertificateHolder::appendNewHolder(c, list, log)) {
            if (c && found == loaded.end()) {
                c->incRefCount();
                c->decRefCount();
            }
            continue;
        }
        if (found == loaded.end()) loaded.emplace(std::move(key), c);
        if (times) {
            StringBuffer t;
            p7.getSignerTime(i, t);
            times->push_back(t.getString());
        }
    }
}

}  // namespace

_clsLastSignerCerts::_clsLastSignerCerts() {
    for (ExtPtrArray* a : {&m_storedCerts, &m_signerCerts, &m_tstSignerCerts, &m_tstStoredCerts})
        a->setOwnsObjects(true);
}

_clsLastSignerCerts::~_clsLastSignerCerts() {}

void _clsLastSignerCerts::clearLastSigningCertInfo(LogBase& log) {
    LogContextExitor ctx(log, "clearLastSigningCertInfo");
    for (ExtPtrArray* a : {&m_storedCerts, &m_signerCerts, &m_tstSignerCerts, &m_tstStoredCerts}) a->removeAllObjects();
    m_signingTimes.clear();
}

void _clsLastSignerCerts::setLastSigningCertInfo(Pkcs7& verified, LogBase& log) {
    LogContextExitor ctx(log, "setLastSigningCertInfo");
    LogNull quiet;
    clearLastSigningCertInfo(quiet);
    addSigningCertInfo(verified, log);
}

void _clsLastSignerCerts::addSigningCertInfo(Pkcs7& verified, LogBase& log) {
    const Pkcs7_SignedData* sd = verified.signedData();
    if (!sd) return;
    log.LogDataLong("numStoredCerts", static_cast<int>(sd->m_storedCertsDer.size()));
    addStored(*sd, m_storedCerts, log);
    log.LogDataLong("numSignerCerts", verified.numSignerCerts());
    addSigners(verified, m_signerCerts, &m_signingTimes, log);
    for (const auto& token : sd->m_timestampTokens) {
        if (!token->signedData()) continue;
        log.LogDataLong("numTstCerts", token->numSignerCerts());
        addSigners(*token, m_tstSignerCerts, nullptr, log);
        log.LogDataLong("numTstStoredCerts", static_cast<int>(token->signedData()->m_storedCertsDer.size()));
        addStored(*token->signedData(), m_tstStoredCerts, log);
    }
}

bool _clsLastSignerCerts::addSignerCert(Certificate* cert, const char* signingTime, LogBase& log) {
    if (!CertificateHolder::appendNewHolder(cert, m_signerCerts, log)) return false;
    m_signingTimes.push_back(signingTime ? signingTime : "");
    return true;
}

Certificate* _clsLastSignerCerts::getSignerCertificate(int index, LogBase&) {
    return index >= 0 && index < m_signerCerts.getSize() ? CertificateHolder::getNthCert(m_signerCerts, index)
                                                         : nullptr;
}

Certificate* _clsLastSignerCerts::getTimestampCertificate(int index, LogBase&) {
    return index >= 0 && index < m_tstSignerCerts.getSize() ? CertificateHolder::getNthCert(m_tstSignerCerts, index)
                                                            : nullptr;
}

bool _clsLastSignerCerts::signingTimeAt(int index, std::string& text, LogBase& log) {
    log.LogDataLong("index", index);
    if (index < 0 || static_cast<size_t>(index) >= m_signingTimes.size()) {
        log.LogError("Index out of range.");
        return false;
    }
    text = m_signingTimes[static_cast<size_t>(index)];
    if (text.empty()) {
        log.LogError("No timestamp included in digital signature.");
        return false;
    }
    log.LogData("timestamp", text.c_str());
    return true;
}

bool _clsLastSignerCerts::hasSignatureSigningTime(int index, LogBase& log) {
    std::string text;
    const bool has = signingTimeAt(index, text, log);
    log.LogDataBool("hasSignatureTimestamp", has);
    return has;
}

bool _clsLastSignerCerts::getSignatureSigningTime(int index, LumvekSysTime& out, LogBase& log) {
    out.getCurrentGmt();
    std::string text;
    if (!signingTimeAt(index, text, log)) return false;
    // UTCTime YYMMDDhhmmssZ, or GeneralizedTime YYYYMMDDhhmmssZ.
    if (text.size() >= 15) return out.fromX509(text.c_str(), true, log);
    return out.fromAsnUtcDateTime(text.c_str(), log);
}

bool _clsLastSignerCerts::chainOf(ExtPtrArray& list, int index, SystemCerts& pool, ExtPtrArray& chain, LogBase& log) {
    Certificate* c = index >= 0 && index < list.getSize() ? CertificateHolder::getNthCert(list, index) : nullptr;
    if (!c) {
        log.LogError("No signer cert at the given index.");
        return false;
    }
    bool reachedRoot = false;
    return pool.buildCertChain(*c, true, true, chain, reachedRoot, log);
}

bool _clsLastSignerCerts::getSignerCertChain(int index, SystemCerts& pool, ExtPtrArray& chain, LogBase& log) {
    LogContextExitor ctx(log, "getSignerCertChain");
    return chainOf(m_signerCerts, index, pool, chain, log);
}

bool _clsLastSignerCerts::getStoredCertChain(int index, SystemCerts& pool, ExtPtrArray& chain, LogBase& log) {
    LogContextExitor ctx(log, "getStoredCertChain");
    return chainOf(m_storedCerts, index, pool, chain, log);
}

bool _clsLastSignerCerts::getTstSignerCertChain(int index, SystemCerts& pool, ExtPtrArray& chain, LogBase& log) {
    LogContextExitor ctx(log, "getTstSignerCertChain");
    return chainOf(m_tstSignerCerts, index, pool, chain, log);
}

bool _clsLastSignerCerts::getTstStoredCertChain(int index, SystemCerts& pool, ExtPtrArray& chain, LogBase& log) {
    LogContextExitor ctx(log, "getTstStoredCertChain");
    return chainOf(m_tstStoredCerts, index, pool, chain, log);
}

ClsCertChain* _clsLastSignerCerts::chainComponentOf(ExtPtrArray& list, int index, SystemCerts& pool, LogBase& log) {
    Certificate* c = index >= 0 && index < list.getSize() ? CertificateHolder::getNthCert(list, index) : nullptr;
    if (!c) {
        log.LogError("No signer cert at the given index.");
        return nullptr;
    }
    return ClsCertChain::constructCertChain(c, pool, false, true, log);
}

ClsCertChain* _clsLastSignerCerts::getSignerCertChain(int index, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "getSignerCertChain");
    return chainComponentOf(m_signerCerts, index, pool, log);
}

ClsCertChain* _clsLastSignerCerts::getStoredCertChain(int index, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "getStoredCertChain");
    return chainComponentOf(m_storedCerts, index, pool, log);
}

ClsCertChain* _clsLastSignerCerts::getTstSignerCertChain(int index, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "getTstSignerCertChain");
    return chainComponentOf(m_tstSignerCerts, index, pool, log);
}

ClsCertChain* _clsLastSignerCerts::getTstStoredCertChain(int index, SystemCerts& pool, LogBase& log) {
    LogContextExitor ctx(log, "getTstStoredCertChain");
    return chainComponentOf(m_tstStoredCerts, index, pool, log);
}

Certificate* _clsLastSignerCerts::signerAt(int index, LogBase& log) {
    Certificate* c =
        index >= 0 && index < m_signerCerts.getSize() ? CertificateHolder::getNthCert(m_signerCerts, index) : nullptr;
    if (!c) {
        log.LogError("Invalid index.");
        log.LogDataLong("index", index);
        log.LogDataLong("num_signer_certs", m_signerCerts.getSize());
    }
    return c;
}

ClsCert* _clsLastSignerCerts::getSignerCert(int index, LogBase& log) {
    LogContextExitor ctx(log, "getSignerCert");
    Certificate* c = signerAt(index, log);
    return c ? ClsCert::createFromCert(c, log) : nullptr;
}

bool _clsLastSignerCerts::getSignerCert2(int index, ClsCert& target, LogBase& log) {
    LogContextExitor ctx(log, "getSignerCert2");
    Certificate* c = signerAt(index, log);
    return c && target.setFromCertificate(c, log);
}
