// The link from a certificate found in a CNG provider's card store to its
// key on the card, answered by the provider (the PIN as the key's
// "SmartCardPin" property, the signature by NCryptSignHash).
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <ncrypt.h>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "windows/certstore/ProviderKeySession.h"

class CngCardKeySession final : public ProviderKeySession {
public:
    // The key of that name in the provider (UTF-8 names), opened on first
    // use.
    static CngCardKeySession* create(const char* provider, const char* keyName, bool machineKey, bool noDialog);

private:
    CngCardKeySession(const char* provider, const char* keyName, bool machineKey, bool noDialog);
    ~CngCardKeySession() override;
    bool signWithPin(XString& pin, bool rsa, bool pss, int hashId, int modulusBits, const DataBuffer& in,
                     DataBuffer& sig, LogBase& log) override;
    bool openKey(LogBase& log);
    // Sends the PIN when it differs from the one last set on the key (or
    // always with "AlwaysSetCardPin"); false only when the PIN was refused
    // and no dialog may follow.
    bool setPin(XString& pin, LogBase& log);

    StringBuffer m_provider;
    StringBuffer m_keyName;
    const bool m_machineKey;
    NCRYPT_PROV_HANDLE m_prov = 0;
    NCRYPT_KEY_HANDLE m_key = 0;
    XString m_pinSet;
    bool m_pinSent = false;
};

#endif
