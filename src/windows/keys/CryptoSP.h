// One acquired CryptoAPI provider handle: a provider chosen by name and
// type, on one key container or on none (a verify context). Released when
// the object goes.
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <wincrypt.h>

#include <memory>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "windows/keys/CryptoAlg.h"

class CertificateHolder;
class CertificateStore;
class LogBase;

class CryptoSP {
public:
    CryptoSP(HCRYPTPROV handle, DWORD providerType, bool verifyContext);
    virtual ~CryptoSP();
    CryptoSP(const CryptoSP&) = delete;
    CryptoSP& operator=(const CryptoSP&) = delete;

    HCRYPTPROV handle() const { return m_handle; }
    DWORD providerType() const { return m_providerType; }
    bool verifyContext() const { return m_verifyContext; }
    const char* providerName() const { return m_providerName.getString(); }
    const char* containerName() const { return m_containerName.getString(); }
    DWORD implementationType() const { return m_implementationType; }
    DWORD version() const { return m_version; }

    // The container at the index (from 0); false past the last.
    bool getNthContainerName(int index, std::string& name) const;
    void getContainerNames(std::vector<std::string>& names) const;
    int numContainers() const;

    // One record per PP_ENUMALGS entry, in the provider's order.
    void getAlgorithms(std::vector<CryptoAlg>& out) const;
    // A cipher (or hash) of that name (case ignored) and exactly that length.
    bool hasEncryptAlgorithm(const char* name, int bits) const;
    bool hasHashAlgorithm(const char* name, int bits) const;
    // The strongest content cipher: AES-256, -192, -128, then 3DES, 2-key
    // 3DES, DES, RC4, RC2, any other; null when the provider has none.
    std::unique_ptr<CryptoAlg> chooseBestEncryptAlgorithm() const;

    // The certificate the provider keeps with the container's key
    // (KP_CERTIFICATE), the key-exchange or the signature key; the PIN
    // (UTF-8, or null) is set first. A rejected PIN does not stop the call:
    // the provider may still prompt. Null with the reason logged.
    CertificateHolder* kcGetKpCertificate(bool useExchangeKey, const char* pin, LogBase& log) const;
    // The store of the certificates on the provider's card (PP_USER_CERTSTORE),
    // owned by the caller; the PIN is set first as above. Null with the
    // system's reason logged.
    std::unique_ptr<CertificateStore> getSmartCardCertStore(const char* pin, LogBase& log) const;

private:
    // Sets PP_SIGNATURE_PIN in the named log context; a refusal is logged
    // with the failure text and the call goes on.
    void setSignaturePin(const char* pin, const char* context, const char* failure, LogBase& log) const;
    // Runs fn on each PP_ENUMALGS entry; true when the list ended normally.
    template <typename Fn>
    bool forEachAlgorithm(Fn fn) const;

    HCRYPTPROV m_handle;
    DWORD m_providerType;
    bool m_verifyContext;
    StringBuffer m_containerName;
    StringBuffer m_providerName;
    DWORD m_implementationType = 4;
    DWORD m_version = 0;
};

// Appends the key container names (ANSI) the provider lists. An entry the
// caller may not read (NTE_PERM) is skipped; a listing that breaks off
// logs "Failed to get next container name." and gives false.
bool enumContainerNames(HCRYPTPROV provider, std::vector<std::string>& names, LogBase& log);

// Acquires the provider (names as UTF-8; empty: the default provider, no
// container). A container that does not exist yet is created. Null on
// failure with the system's reason logged.
std::unique_ptr<CryptoSP> acquireCSP(const char* providerName, DWORD providerType, const char* containerName,
                                     bool machineKeySet, bool verifyContext, LogBase& log);

#endif
