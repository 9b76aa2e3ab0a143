// The sixteen Windows system stores a certificate pool falls back to: eight
// names, each of the current user and of the local machine. Each store is
// opened read-only when a search first needs it and kept until the set is
// deleted; one that cannot be opened is tried again by the next search.
// The set holds no lock: the pool's lock covers it.
#pragma once
#ifdef _WIN32

#include <memory>

#include "windows/certstore/CertificateStore.h"
#include "x509/PlatformCertStores.h"

class LogBase;

enum class SysStore { My, AddressBook, Ca, Root, CertificationAuthority, AuthRoot, TrustedPeople, TrustedPublisher };

// Every name, in the order most searches take.
constexpr SysStore kEverySystemStore[] = {SysStore::My,
                                          SysStore::AddressBook,
                                          SysStore::Ca,
                                          SysStore::Root,
                                          SysStore::CertificationAuthority,
                                          SysStore::AuthRoot,
                                          SysStore::TrustedPeople,
                                          SysStore::TrustedPublisher};

class SystemStoreSet : public PlatformStoreCache {
public:
    static constexpr int kNames = 8;

    // Null, logged, when the store cannot be opened.
    CertificateStore* store(SysStore name, bool localMachine, LogBase& log);

    // The first certificate find gives in the named stores, in that order,
    // the current user's store of a name before the local machine's.
    template <typename Order, typename Find>
    std::unique_ptr<MsCertificate> search(const Order& order, Find find, LogBase& log) {
        for (SysStore name : order) {
            for (bool localMachine : {false, true}) {
                CertificateStore* s = store(name, localMachine, log);
                if (!s) continue;
                if (auto hit = find(*s, name, localMachine)) return hit;
            }
        }
        return nullptr;
    }

private:
    std::unique_ptr<CertificateStore> m_stores[kNames][2];
};

#endif
