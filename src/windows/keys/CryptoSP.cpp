#include "windows/keys/CryptoSP.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "platform/lvWin32.h"
#include "windows/bind/Crypt32Binding.h"
#include "windows/certstore/CertificateStore.h"
#include "x509/CertPool.h"

namespace {

constexpr DWORD kItemSize = 1200;

bool readText(HCRYPTPROV h, DWORD param, StringBuffer& out) {
    char buf[1024];
    DWORD n = sizeof buf;
    if (!CryptGetProvParam(h, param, reinterpret_cast<BYTE*>(buf), &n, 0) || n == 0) return false;
    out.appendN(buf, buf[n - 1] == 0 ? n - 1 : n);
    return true;
}

bool readDword(HCRYPTPROV h, DWORD param, DWORD& out) {
    DWORD v = 0, n = sizeof v;
    if (!CryptGetProvParam(h, param, reinterpret_cast<BYTE*>(&v), &n, 0)) return false;
    out = v;
    return true;
}

int rank(uint32_t id) {
    switch (id) {
        case CALG_AES_256: return 100;
        case CALG_AES_192: return 90;
        case CALG_AES_128: return 80;
        case CALG_3DES: return 30;
        case CALG_3DES_112: return 10;
        case CALG_DES: return 8;
        case CALG_RC4: return 6;
        case CALG_RC2: return 5;
        default: return 1;
    }
}

// The names of the system's ANSI code page.
void toAnsi(const char* utf8, XString& out) {
    out.clear();
    out.appendUtf8(utf8 ? utf8 : "");
    out.trim2();
}

}  // namespace

CryptoSP::CryptoSP(HCRYPTPROV handle, DWORD providerType, bool verifyContext)
    : m_handle(handle), m_providerType(providerType), m_verifyContext(verifyContext) {
    readText(handle, PP_CONTAINER, m_containerName);
    readText(handle, PP_NAME, m_providerName);
    readDword(handle, PP_IMPTYPE, m_implementationType);
    readDword(handle, PP_VERSION, m_version);
}

CryptoSP::~CryptoSP() {
    if (m_handle) CryptReleaseContext(m_handle, 0);
}

bool enumContainerNames(HCRYPTPROV provider, std::vector<std::string>& names, LogBase& log) {
    // A provider that kept answering NTE_PERM must not hold the caller.
    constexpr int kMostEntries = 100000;
    char buf[kItemSize];
    DWORD flag = CRYPT_FIRST;
    for (int i = 0; i < kMostEntries; ++i, flag = 0) {
        DWORD n = sizeof buf;
        if (CryptGetProvParam(provider, PP_ENUMCONTAINERS, reinterpret_cast<BYTE*>(buf), &n, flag)) {
            names.emplace_back(buf, n && buf[n - 1] == 0 ? n - 1 : n);
            continue;
        }
        const DWORD err = GetLastError();
        if (err == static_cast<DWORD>(NTE_PERM)) continue;
        if (err == ERROR_NO_MORE_ITEMS) return true;
        log.LogError("Failed to get next container name.");
        log.LogHex("LastError", err);
        return false;
    }
    return true;
}

void CryptoSP::getContainerNames(std::vector<std::string>& names) const {
    LogNull quiet;
    enumContainerNames(m_handle, names, quiet);
}

bool CryptoSP::getNthContainerName(int index, std::string& name) const {
    std::vector<std::string> names;
    getContainerNames(names);
    name.clear();
    if (index < 0 || static_cast<size_t>(index) >= names.size()) return false;
    name = names[static_cast<size_t>(index)];
    return !name.empty();
}

int CryptoSP::numContainers() const {
    std::vector<std::string> names;
    getContainerNames(names);
    return static_cast<int>(names.size());
}

template <typename Fn>
bool CryptoSP::forEachAlgorithm(Fn fn) const {
    PROV_ENUMALGS alg;
    for (DWORD flag = CRYPT_FIRST;; flag = 0) {
        DWORD n = sizeof alg;
        if (!CryptGetProvParam(m_handle, PP_ENUMALGS, reinterpret_cast<BYTE*>(&alg), &n, flag))
            return GetLastError() == ERROR_NO_MORE_ITEMS;
        const unsigned len = alg.dwNameLen && alg.szName[alg.dwNameLen - 1] == 0 ? alg.dwNameLen - 1 : alg.dwNameLen;
        fn(CryptoAlg(alg.aiAlgid, static_cast<int32_t>(alg.dwBitLen), alg.szName, len < 20 ? len : 20));
    }
}

void CryptoSP::getAlgorithms(std::vector<CryptoAlg>& out) const {
    forEachAlgorithm([&](const CryptoAlg& a) { out.push_back(a); });
}

bool CryptoSP::hasEncryptAlgorithm(const char* name, int bits) const {
    bool found = false;
    forEachAlgorithm([&](const CryptoAlg& a) {
        found |= a.isEncryption() && a.bitLength() == bits && StringBuffer(a.name()).equalsIgnoreCase(name);
    });
    return found;
}

bool CryptoSP::hasHashAlgorithm(const char* name, int bits) const {
    bool found = false;
    forEachAlgorithm([&](const CryptoAlg& a) {
        found |= a.isHash() && a.bitLength() == bits && StringBuffer(a.name()).equalsIgnoreCase(name);
    });
    return found;
}

std::unique_ptr<CryptoAlg> CryptoSP::chooseBestEncryptAlgorithm() const {
    uint32_t best = 0;
    int bestRank = 0;
    const bool listed = forEachAlgorithm([&](const CryptoAlg& a) {
        if (a.isEncryption() && rank(a.algId()) > bestRank) {
            best = a.algId();
            bestRank = rank(best);
        }
    });
    if (!listed) return nullptr;
    if (!best) best = CALG_DES;
    std::unique_ptr<CryptoAlg> chosen;
    forEachAlgorithm([&](const CryptoAlg& a) {
        if (!chosen && a.algId() == best) chosen.reset(new (std::nothrow) CryptoAlg(a));
    });
    return chosen;
}

void CryptoSP::setSignaturePin(const char* pin, const char* context, const char* failure, LogBase& log) const {
    LogContextExitor pinCtx(log, context);
    log.LogInfo("setting smart card pin..");
    XString ansi;
    ansi.setSecureX(true);
    ansi.appendUtf8(pin);
    if (!CryptSetProvParam(m_handle, PP_SIGNATURE_PIN, reinterpret_cast<const BYTE*>(ansi.getAnsi()), 0)) {
        // A verify context has no key to unlock: its refusal says nothing.
        LogNull quiet;
        LogBase& to = m_verifyContext ? static_cast<LogBase&>(quiet) : log;
        const DWORD err = GetLastError();
        to.LogError("CryptSetProvParam failed.");
        to.LogError(failure);
        lvLogWindowsError(err, to);
        to.LogInfo("Incorrect Smartcard PIN");
    }
    ansi.secureClear();
}

CertificateHolder* CryptoSP::kcGetKpCertificate(bool useExchangeKey, const char* pin, LogBase& log) const {
    LogContextExitor ctx(log, "kcGetKpCertificate");
    log.LogData("providerName", m_providerName.getString());
    if (pin) setSignaturePin(pin, "setSmartCardPin7", "Failed to set the smartcard PIN. (44)", log);
    log.LogDataLong("bExchangeKey", useExchangeKey);
    HCRYPTKEY key = 0;
    if (!CryptGetUserKey(m_handle, useExchangeKey ? AT_KEYEXCHANGE : AT_SIGNATURE, &key)) {
        lvLogLastWindowsError(log);
        return nullptr;
    }
    log.LogInfo("Got user key.  Now getting KP_CERTIFICATE...");
    DWORD n = 0;
    DataBuffer der;
    bool ok = CryptGetKeyParam(key, KP_CERTIFICATE, nullptr, &n, 0) && der.ensureBuffer(n + 512);
    if (ok) {
        n += 512;
        ok = CryptGetKeyParam(key, KP_CERTIFICATE, der.getData2(), &n, 0);
    }
    if (!ok) lvLogLastWindowsError(log);
    CryptDestroyKey(key);
    if (!ok) return nullptr;
    der.setDataSize_CAUTION(n);
    return CertificateHolder::createFromDer(der.getData2(), der.getSize(), nullptr, log);
}

std::unique_ptr<CertificateStore> CryptoSP::getSmartCardCertStore(const char* pin, LogBase& log) const {
    LogContextExitor ctx(log, "getSmartCardCertStore");
    if (pin) setSignaturePin(pin, "setSmartCardPin8", "Failed to set the smartcard PIN. (64)", log);
    HCERTSTORE store = nullptr;
    DWORD n = sizeof store;
    if (!CryptGetProvParam(m_handle, PP_USER_CERTSTORE, reinterpret_cast<BYTE*>(&store), &n, 0) || !store) {
        lvLogLastWindowsError(log);
        return nullptr;
    }
    std::unique_ptr<CertificateStore> out(new (std::nothrow) CertificateStore(store));
    if (!out) crypt32CertCloseStore(store, 0, log);
    return out;
}

std::unique_ptr<CryptoSP> acquireCSP(const char* providerName, DWORD providerType, const char* containerName,
                                     bool machineKeySet, bool verifyContext, LogBase& log) {
    LogContextExitor ctx(log, "acquireCSP");
    XString provider, container;
    toAnsi(providerName, provider);
    toAnsi(containerName, container);
    log.LogDataX("providerName", provider);
    log.LogDataX("keyContainer", container);
    log.LogDataLong("verifyContext", verifyContext);
    log.LogDataLong("machineKeyset", machineKeySet);
    log.LogDataUint32("providerType", providerType);
    DWORD flags = machineKeySet ? CRYPT_MACHINE_KEYSET : 0;
    if (verifyContext) {
        container.clear();
        flags |= CRYPT_VERIFYCONTEXT;
    }
    const char* prov = provider.isEmpty() ? nullptr : provider.getAnsi();
    const char* cont = container.isEmpty() ? nullptr : container.getAnsi();
    HCRYPTPROV h = 0;
    if (!CryptAcquireContextA(&h, cont, prov, providerType, flags)) {
        const DWORD err = GetLastError();
        lvLogWindowsError(err, log);
        const bool noKeySet =
            err == static_cast<DWORD>(NTE_BAD_KEYSET) || err == static_cast<DWORD>(NTE_KEYSET_NOT_DEF);
        if (noKeySet) log.LogInfo("Retry with new keyset...");
        if (!noKeySet || !CryptAcquireContextA(&h, cont, prov, providerType, flags | CRYPT_NEWKEYSET)) {
            if (noKeySet) lvLogLastWindowsError(log);
            log.LogError("Failed");
            return nullptr;
        }
    }
    if (!h) {
        log.LogError("Failed.");
        return nullptr;
    }
    std::unique_ptr<CryptoSP> sp(new (std::nothrow) CryptoSP(h, providerType, verifyContext));
    if (!sp) CryptReleaseContext(h, 0);
    return sp;
}
