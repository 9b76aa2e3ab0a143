#include "windows/certstore/SystemStoreSearch.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "crypto/KnownOids.h"
#include "windows/certstore/CertFromWindows.h"
#include "windows/certstore/SmartcardCertStore.h"
#include "windows/certstore/WindowsStoreHandle.h"
#include "x509/CertPool.h"

namespace {

struct StoreName {
    const wchar_t* name;
    // The log context of the common-name search.
    const char* logSuffix;
};

const StoreName kStoreNames[SystemStoreSet::kNames] = {
    {L"MY", "MY"},
    {L"ADDRESSBOOK", "ADDRESSBOOK"},
    {L"CA", "CA"},
    {L"ROOT", "ROOT"},
    {L"CertificationAuthority", "IntermediateRoot"},
    {L"AuthRoot", "ThirdPartyRoot"},
    {L"TrustedPeople", "TrustedPeople"},
    {L"TrustedPublisher", "TrustedPublisher"},
};

const StoreName& nameOf(SysStore s) { return kStoreNames[static_cast<int>(s)]; }

using S = SysStore;
// Where an issuer is looked for: authorities first.
constexpr SysStore kIssuerStores[] = {S::Ca,
                                      S::Root,
                                      S::My,
                                      S::AddressBook,
                                      S::CertificationAuthority,
                                      S::AuthRoot,
                                      S::TrustedPeople,
                                      S::TrustedPublisher};
// By subject key identifier: people and authorities before the roots.
constexpr SysStore kKeyIdStores[] = {
    S::My,      S::AddressBook, S::Ca, S::TrustedPeople, S::TrustedPublisher, S::Root, S::CertificationAuthority,
    S::AuthRoot};
constexpr SysStore kRootStores[] = {S::Root, S::CertificationAuthority, S::AuthRoot};
constexpr SysStore kPersonStores[] = {S::My, S::AddressBook};
constexpr SysStore kOtherPeopleStores[] = {S::My, S::AddressBook, S::TrustedPeople};
// Every name but the other people's.
constexpr SysStore kSubjectPartStores[] = {
    S::My, S::Ca, S::Root, S::CertificationAuthority, S::AuthRoot, S::TrustedPeople, S::TrustedPublisher};

SystemStoreSet& storesOf(SystemCerts& pool) {
    std::unique_ptr<PlatformStoreCache>& cache = pool.platformStoreCache();
    if (!cache) cache.reset(new SystemStoreSet());
    return static_cast<SystemStoreSet&>(*cache);
}

// Adds the Windows certificate to the pool, which keeps it with its link;
// the pool's certificate, or null.
Certificate* msAddCert(SystemCerts& pool, std::unique_ptr<MsCertificate> found, bool avoidPkAccess, LogBase& log) {
    LogContextExitor ctx(log, "msAddCert");
    if (!found) {
        log.LogError("no msCert");
        return nullptr;
    }
    Certificate* cert = createFromMsCert(std::move(found), avoidPkAccess, log);
    if (!cert) {
        log.LogError("no pHolder");
        return nullptr;
    }
    Certificate* held = nullptr;
    XString serial;
    DataBuffer issuer;
    if (pool.addCertificate(cert, log) && cert->getSerialNumber(serial, log) && cert->getPartDer(0, issuer, log))
        held = pool.findBySerialAndIssuerName(serial.getUtf8(), issuer, log);
    cert->decRefCount();
    return held;
}

class SystemStoreSearch : public PlatformCertStores {
public:
    Certificate* addBySerialAndIssuer(SystemCerts& pool, const char* serialHex, const char* issuer,
                                      LogBase& log) override {
        LogContextExitor ctx(log, "msAddCertBySerialAndIssuerCN", log.m_verboseLogging);
        auto found = storesOf(pool).search(
            kEverySystemStore,
            [&](CertificateStore& s, SysStore, bool) { return s.findCertBySerialAndIssuerCN(serialHex, issuer, log); },
            log);
        return found ? msAddCert(pool, std::move(found), true, log) : nullptr;
    }

    Certificate* addBySubjectKeyId(SystemCerts& pool, bool rootsOnly, const char* skiBase64, LogBase& log) override {
        LogContextExitor ctx(log, "msFindCertBySubjectKeyId", log.m_verboseLogging);
        auto find = [&](CertificateStore& s, SysStore name, bool) {
            // A person's certificate is taken as it is; among authorities a
            // self-signed one with the id comes first.
            const bool preferRoot = name != S::My && name != S::AddressBook;
            return s.findCertBySubjectKeyId(skiBase64, preferRoot, log);
        };
        SystemStoreSet& stores = storesOf(pool);
        auto found = rootsOnly ? stores.search(kRootStores, find, log) : stores.search(kKeyIdStores, find, log);
        return found ? msAddCert(pool, std::move(found), true, log) : nullptr;
    }

    Certificate* addByEmail(SystemCerts& pool, const char* address, bool avoidPkAccess, LogBase& log) override {
        LogContextExitor ctx(log, "msFindByEmail", log.m_verboseLogging);
        auto found = storesOf(pool).search(
            kPersonStores, [&](CertificateStore& s, SysStore, bool) { return s.findByEmail(address, log); }, log);
        return found ? msAddCert(pool, std::move(found), avoidPkAccess, log) : nullptr;
    }

    Certificate* addByCommonName(SystemCerts& pool, const char* commonName, bool avoidPkAccess, LogBase& log) override {
        LogContextExitor ctx(log, "msFindByCommonName");
        auto found = storesOf(pool).search(
            kEverySystemStore,
            [&](CertificateStore& s, SysStore name, bool localMachine) {
                StringBuffer context(localMachine ? "LocalMachine_" : "CurrentUser_");
                context.append(nameOf(name).logSuffix);
                LogContextExitor at(log, context.getString());
                auto hit = s.findByCommonName(commonName, log);
                if (hit) log.LogInfo("found certificate.");
                return hit;
            },
            log);
        return found ? msAddCert(pool, std::move(found), avoidPkAccess, log) : nullptr;
    }

    Certificate* addByHash(SystemCerts& pool, const unsigned char* hash, unsigned int n, LogBase& log) override {
        LogContextExitor ctx(log, "msFindAddByHash");
        DataBuffer wanted;
        wanted.append(hash, n);
        auto found = storesOf(pool).search(
            kEverySystemStore, [&](CertificateStore& s, SysStore, bool) { return s.msFindCertByHash(wanted, log); },
            log);
        // The private key is never read here.
        return found ? msAddCert(pool, std::move(found), true, log) : nullptr;
    }

    Certificate* addIssuer(SystemCerts& pool, Certificate& cert, bool avoidPkAccess, LogBase& log) override {
        LogContextExitor ctx(log, "msFindIssuer", log.m_verboseLogging);
        // The Windows copy when linked, else a context of its own.
        std::unique_ptr<MsCertificate> own;
        MsCertificate* subject = msCertOf(cert);
        if (!subject) {
            DataBuffer der;
            cert.getX509()->getCertDer(der);
            LogNull quiet(log);
            own = MsCertificate::createFromDer(der.getData2(), der.getSize(), quiet);
            subject = own.get();
        }
        if (!subject) return nullptr;
        SystemStoreSet& stores = storesOf(pool);
        // Windows matches the issuer first; then by key identifier and name.
        auto found = stores.search(
            kIssuerStores, [&](CertificateStore& s, SysStore, bool) { return s.msFindIssuer(*subject, log); }, log);
        if (!found) found = issuerByKeyId(stores, cert, log);
        return found ? msAddCert(pool, std::move(found), avoidPkAccess, log) : nullptr;
    }

    bool isInTrustedRootStore(const DataBuffer& certDer, LogBase& log) override {
        LogContextExitor ctx(log, "isFoundInAnyTrustedCaRootsStore", log.m_verboseLogging);
        for (bool localMachine : {false, true}) {
            auto root = CertificateStore::openCertStore(localMachine, L"ROOT", true, log);
            // The very certificate: a name or key id alone would let any
            // certificate claiming a root's identity pass as that root.
            if (root && root->findSameCertificate(certDer, log)) {
                if (log.m_verboseLogging) log.LogInfo("foundRootByThumbprint");
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<PlatformStore> openStore(Open how, XString& hive, XString& where, bool readOnly,
                                             LogBase& log) override {
        return wrapStore(openStoreChecked(how, hive, where, readOnly, log));
    }

    std::unique_ptr<PlatformStore> openSystemStore(XString& location, XString& name, bool readOnly,
                                                   LogBase& log) override {
        return wrapStore(openSystemStoreNamed(location, name, readOnly, log));
    }

    std::unique_ptr<PlatformStore> openSmartcardStore(XString& preferredCsp, XString& pin, LogBase& log) override {
        return wrapStore(openSmartcardCertStore(preferredCsp, pin, log));
    }

    bool chainTrusted(Certificate& cert, LogBase& log) override {
        LogNull quiet(log);
        return buildMsCertContext(cert, quiet) && msCertOf(cert)->msCert_isTrustedRoot(quiet);
    }

    int checkRevoked(Certificate& cert, LogBase& log) override {
        LogContextExitor ctx(log, "checkRevokedMs");
        if (!buildMsCertContext(cert, log)) {
            log.LogError("Failed to create MS certificate object.");
            return -1;
        }
        MsCertificate* ms = msCertOf(cert);
        if (!ms) {
            log.LogError("No MS Cert is available.");
            return -1;
        }
        return ms->msCertCheckRevoked(log);
    }

    Certificate* addBySubjectPart(SystemCerts& pool, const char* part, const char* value, bool avoidPkAccess,
                                  LogBase& log) override {
        LogContextExitor ctx(log, "msAddBySubjectPart", log.m_verboseLogging);
        LogNull quiet(log);
        LogBase& storeLog = log.m_verboseLogging ? log : static_cast<LogBase&>(quiet);
        auto found = storesOf(pool).search(
            kSubjectPartStores,
            [&](CertificateStore& s, SysStore, bool) { return s.findBySubjectPart(part, value, storeLog); }, log);
        return found ? msAddCert(pool, std::move(found), avoidPkAccess, log) : nullptr;
    }

    Certificate* addBySubjectOid(SystemCerts& pool, const char* part, const char* value, bool avoidPkAccess,
                                 bool wantExpired, LogBase& log) override {
        LogContextExitor ctx(log, "msFindBySubjectOid");
        const char* name = x500KeyName(part);
        auto found = storesOf(pool).search(
            kOtherPeopleStores,
            [&](CertificateStore& s, SysStore store, bool localMachine) {
                LogContextExitor at(log, localMachine ? "LocalMachine_OtherPeople" : "CurrentUser_OtherPeople",
                                    store == S::AddressBook);
                return s.findBySubjectPartWithFilters(name, value, wantExpired, false, log);
            },
            log);
        return found ? msAddCert(pool, std::move(found), avoidPkAccess, log) : nullptr;
    }

    bool link(Certificate& cert, LogBase& log) override { return buildMsCertContext(cert, log); }

    bool hasPrivateKey(Certificate& cert, LogBase& log) override { return msCertHasPrivateKey(cert, log); }

    bool privateKeyDer(Certificate& cert, DataBuffer& out, bool& notExportable, StringBuffer& provider,
                       StringBuffer& container, LogBase& log) override {
        return msCertPrivateKeyDer(cert, out, notExportable, provider, container, log);
    }

private:
    // Windows names the common parts in its DN texts by their X.500 key
    // names: an OID of one of them is searched by that name.
    static const char* x500KeyName(const char* part) {
        static const struct {
            const char* oid;
            const char* name;
        } kNames[] = {
            {lvoid::kCommonName, "CN"},      {lvoid::kSerialNumber, "SERIALNUMBER"}, {lvoid::kCountryName, "C"},
            {lvoid::kLocalityName, "L"},     {lvoid::kStateOrProvinceName, "ST"},    {lvoid::kStreetAddress, "STREET"},
            {lvoid::kOrganizationName, "O"}, {lvoid::kOrganizationalUnitName, "OU"}, {lvoid::kTitle, "T"},
            {lvoid::kEmailAddress, "E"}};
        for (const auto& n : kNames)
            if (part && !strcmp(part, n.oid)) return n.name;
        return part;
    }

    // By the authority key identifier and the issuer's common name; a
    // self-issued certificate counts only from the ROOT and MY stores.
    static std::unique_ptr<MsCertificate> issuerByKeyId(SystemStoreSet& stores, Certificate& cert, LogBase& log) {
        LogNull quiet(log);
        StringBuffer aki;
        XString issuerCn;
        if (!cert.getAuthorityKeyIdentifier(aki, quiet) || !cert.getIssuerPart("CN", issuerCn, quiet)) return nullptr;
        DataBuffer keyId;
        keyId.appendEncoded(aki.getString(), "base64");
        if (log.m_verboseLogging) {
            XString dn;
            cert.getSubjectDN(dn, quiet);
            log.LogDataX("FindIssuerForCertDN", dn);
            log.LogDataSb("authorityKeyIdentifier", aki);
            log.LogDataX("issuerCN", issuerCn);
        }
        auto found = stores.search(
            kIssuerStores,
            [&](CertificateStore& s, SysStore name, bool) {
                const bool allowSelfIssued = name == S::Root || name == S::My;
                return s.findCertByCnAndKeyId(issuerCn.getUtf8(), keyId, allowSelfIssued, log);
            },
            log);
        if (!found && log.m_verboseLogging) log.LogInfo("Did not find the issuer certificate.");
        return found;
    }
};

SystemStoreSearch g_search;

// Registered while the library loads.
struct Registration {
    Registration() { PlatformCertStores::registerService(&g_search); }
    ~Registration() { PlatformCertStores::registerService(nullptr); }
} g_registration;

}  // namespace

CertificateStore* SystemStoreSet::store(SysStore name, bool localMachine, LogBase& log) {
    std::unique_ptr<CertificateStore>& slot = m_stores[static_cast<int>(name)][localMachine ? 1 : 0];
    if (slot) return slot.get();
    if (name == SysStore::My)
        slot = localMachine ? CertificateStore::openLocalMachineMy(true, log)
                            : CertificateStore::openCurrentUserMy(true, log);
    else
        slot = CertificateStore::openCertStore(localMachine, nameOf(name).name, true, log);
    return slot.get();
}
