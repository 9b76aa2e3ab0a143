#include "frame/LvSettings.h"
#include "x509/TrustedRoots.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <unordered_map>

#include "core/DataBufferFile.h"
#include "core/ExtPtrArray.h"
#include "frame/LvTeardown.h"
#include "core/LogBase.h"
#include "x509/CertLoad.h"
#include "x509/LumvekX509.h"
#include "x509/PlatformCertStores.h"

UnparsedCert* UnparsedCert::createNewObject() { return new (std::nothrow) UnparsedCert(); }

namespace {

std::string bytesOf(const DataBuffer& d) {
    return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize());
}

struct RootEntry {
    std::string dnNoTags;
    std::string der;
    std::string subjectName;
    std::string spki;
};

// One root set. Roots are parsed once when the set is filled, so that a
// lookup compares Names and keys without parsing.
class RootSet {
public:
    bool replace(std::vector<RootEntry>&& roots) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finalized) return false;
        m_roots = std::move(roots);
        reindex();
        return true;
    }

    // A root found beyond the first kKeptInPlace entries moves to the
    // front, so that the roots in use stay near the start of the walk.
    bool derByDn(const char* dn, DataBuffer& out) {
        out.clear();
        if (!dn) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finalized) return false;
        for (size_t i = 0; i < m_roots.size(); ++i) {
            if (m_roots[i].dnNoTags != dn) continue;
            if (!out.append(m_roots[i].der.data(), static_cast<uint32_t>(m_roots[i].der.size()))) return false;
            if (i >= kKeptInPlace) {
                std::rotate(m_roots.begin(), m_roots.begin() + i, m_roots.begin() + i + 1);
                reindex();
            }
            return true;
        }
        return false;
    }

    bool dnAt(int i, std::string& out) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finalized || i < 0 || static_cast<size_t>(i) >= m_roots.size()) return false;
        out = m_roots[i].dnNoTags;
        return true;
    }

    bool contains(const std::string& der, const std::string& subject, const std::string& spki) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finalized) return false;
        auto range = m_bySubject.equal_range(subject);
        for (auto it = range.first; it != range.second; ++it) {
            const RootEntry& r = m_roots[it->second];
            if (r.der == der || r.spki == spki) return true;
        }
        return false;
    }

    void bySubject(const std::string& subject, std::vector<std::string>& ders) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finalized) return;
        auto range = m_bySubject.equal_range(subject);
        for (auto it = range.first; it != range.second; ++it) ders.push_back(m_roots[it->second].der);
    }

    int size() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_roots.size());
    }

    void finalize() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finalized = true;
        m_roots.clear();
        m_bySubject.clear();
    }

private:
    static constexpr size_t kKeptInPlace = 6;

    void reindex() {
        m_bySubject.clear();
        for (size_t i = 0; i < m_roots.size(); ++i) m_bySubject.emplace(m_roots[i].subjectName, i);
    }

    std::mutex m_mutex;
    std::vector<RootEntry> m_roots;
    std::unordered_multimap<std::string, size_t> m_bySubject;
    bool m_finalized = false;
};

bool describe(const unsigned char* der, uint32_t n, RootEntry& e, LogBase& log) {
    LumvekX509* x = LumvekX509::createNewX509();
    if (!x) return false;
    x->incRefCount();
    DataBuffer spki;
    XString dn;
    LogNull quiet(log);
    const bool ok = x->loadX509DerAlt(der, n, nullptr, quiet) && x->getNameKey(true, e.subjectName) &&
                    x->getSpkiDer(spki, quiet) && x->getDN(true, false, dn, quiet, 0);
    if (ok) {
        e.der.assign(reinterpret_cast<const char*>(der), n);
        e.spki = bytesOf(spki);
        e.dnNoTags = dn.getUtf8();
    }
    x->decRefCount();
    return ok;
}

bool fillFromArray(RootSet& set, ExtPtrArray& roots, LogBase& log) {
    std::vector<RootEntry> entries;
    for (int i = 0; i < roots.getSize(); ++i) {
        UnparsedCert* u = static_cast<UnparsedCert*>(roots.elementAt(i));
        if (!u) continue;
        RootEntry e;
        if (!describe(u->m_certDer.getData2(), u->m_certDer.getSize(), e, log)) {
            log.LogError("A root certificate does not parse; it is left out.");
            continue;
        }
        entries.push_back(std::move(e));
    }
    return set.replace(std::move(entries));
}

std::once_flag g_trustedOnce;
RootSet* g_trusted = nullptr;
std::once_flag g_systemOnce;
RootSet* g_system = nullptr;

std::mutex g_bundleMutex;
std::string g_bundlePath = SysTrustedRoots::kDefaultBundlePath;
std::atomic<bool> g_bundleLoaded(false);

// The system bundle counts only while both settings allow it.
bool systemRootsAllowed() { return LvSettings::m_trustSystemCaRoots && LvSettings::m_autoSearchWinCertStores; }

RootSet* trustedSet() {
    std::call_once(g_trustedOnce, [] {
        g_trusted = new (std::nothrow) RootSet();
        LvTeardown::registerStep(LvTeardown::kTrustedRoots, &TrustedRoots::cleanupMemory);
    });
    return g_trusted;
}

RootSet* systemSet() {
    std::call_once(g_systemOnce, [] {
        g_system = new (std::nothrow) RootSet();
        LvTeardown::registerStep(LvTeardown::kSystemRoots, &SysTrustedRoots::cleanupMemory);
    });
    return g_system;
}

bool certKeys(LumvekX509& cert, std::string& der, std::string& subject, std::string& spki, LogBase& log) {
    DataBuffer d, k;
    LogNull quiet(log);
    cert.getCertDer(d);
    if (d.empty() || !cert.getNameKey(true, subject) || !cert.getSpkiDer(k, quiet)) return false;
    der = bytesOf(d);
    spki = bytesOf(k);
    return true;
}

}  // namespace

// ---- TrustedRoots ----

bool TrustedRoots::setTrustedRoots(ExtPtrArray& roots, LogBase& log) {
    RootSet* set = trustedSet();
    return set && fillFromArray(*set, roots, log);
}

bool TrustedRoots::isTrustedRoot(const char* subjectDnNoTags, DataBuffer& rootDer, LogBase&) {
    RootSet* set = trustedSet();
    return set && set->derByDn(subjectDnNoTags, rootDer);
}

bool TrustedRoots::isTrustedRootCert(LumvekX509& cert, LogBase& log) {
    RootSet* set = trustedSet();
    std::string der, subject, spki;
    return set && certKeys(cert, der, subject, spki, log) && set->contains(der, subject, spki);
}

void TrustedRoots::getRootsBySubjectName(const std::string& nameKey, std::vector<std::string>& ders) {
    if (RootSet* set = trustedSet()) set->bySubject(nameKey, ders);
}

bool TrustedRoots::rootDnAt(int i, XString& out) {
    out.clear();
    RootSet* set = trustedSet();
    std::string dn;
    return set && set->dnAt(i, dn) && out.appendUtf8(dn.c_str());
}

int TrustedRoots::numRoots() {
    RootSet* set = trustedSet();
    return set ? set->size() : 0;
}

void TrustedRoots::cleanupMemory() {
    if (g_trusted) g_trusted->finalize();
}

// ---- SysTrustedRoots ----

void SysTrustedRoots::setBundlePath(const char* path) {
    std::lock_guard<std::mutex> lock(g_bundleMutex);
    g_bundlePath = path ? path : kDefaultBundlePath;
    g_bundleLoaded = false;
}

bool SysTrustedRoots::setTrustedRoots(ExtPtrArray& roots, LogBase& log) {
    RootSet* set = systemSet();
    if (!set) return false;
    g_bundleLoaded = true;
    return fillFromArray(*set, roots, log);
}

void SysTrustedRoots::checkLoadSystemCaCerts(LogBase& log) {
    if (g_bundleLoaded || !systemRootsAllowed()) return;
    std::lock_guard<std::mutex> lock(g_bundleMutex);
    if (g_bundleLoaded) return;
    RootSet* set = systemSet();
    DataBuffer text;
    LogNull quiet(log);
    if (!set || !DataBufferFile::loadFileUtf8(text, g_bundlePath.c_str(), &quiet)) return;
    std::vector<std::string> ders;
    CertLoad::pemCertificateDers(reinterpret_cast<const char*>(text.getData2()), text.getSize(), ders, quiet);
    std::vector<RootEntry> entries;
    for (const std::string& d : ders) {
        RootEntry e;
        if (describe(reinterpret_cast<const unsigned char*>(d.data()), static_cast<uint32_t>(d.size()), e, quiet))
            entries.push_back(std::move(e));
    }
    if (set->replace(std::move(entries))) g_bundleLoaded = true;
}

bool SysTrustedRoots::alreadyLoaded() { return g_bundleLoaded; }

bool SysTrustedRoots::getTrustedRootDer(const char* subjectDnNoTags, DataBuffer& rootDer, LogBase&) {
    RootSet* set = systemSet();
    return set && set->derByDn(subjectDnNoTags, rootDer);
}

bool SysTrustedRoots::isSystemRootCert(LumvekX509& cert, LogBase& log) {
    if (systemRootsAllowed()) {
        checkLoadSystemCaCerts(log);
        RootSet* set = systemSet();
        std::string der, subject, spki;
        if (set && certKeys(cert, der, subject, spki, log) && set->contains(der, subject, spki)) return true;
    }
    // The system's own root stores, where it has them.
    PlatformCertStores* stores = PlatformCertStores::get();
    if (!stores || !LvSettings::m_trustSystemCaRoots) return false;
    DataBuffer der;
    cert.getCertDer(der);
    return der.getSize() != 0 && stores->isInTrustedRootStore(der, log);
}

void SysTrustedRoots::getRootsBySubjectName(const std::string& nameKey, std::vector<std::string>& ders) {
    if (!systemRootsAllowed()) return;
    if (RootSet* set = systemSet()) set->bySubject(nameKey, ders);
}

int SysTrustedRoots::numRoots() {
    RootSet* set = systemSet();
    return set ? set->size() : 0;
}

void SysTrustedRoots::cleanupMemory() {
    if (g_system) g_system->finalize();
}
