// The link from a certificate found in a CNG provider's card store to its
// key on the card: the token key session the certificate's signing code
// already drives, answered by the provider (the PIN as the key's
// "SmartCardPin" property, the signature by NCryptSignHash).
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <ncrypt.h>

#include <atomic>
#include <mutex>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "x509/TokenKeySession.h"

class CngCardKeySession : public TokenKeySession {
public:
    // The key of that name in the provider (UTF-8 names), opened on first
    // use. noDialog: a refused PIN fails the signature instead of letting
    // the provider prompt.
    static CngCardKeySession* create(const char* provider, const char* keyName, bool machineKey, bool noDialog);

    void addSessionRef() override;
    void releaseSessionRef() override;
    bool tokenSign(unsigned long keyHandle, int keyType, int sigSize, bool pss, int pssHash, bool digestInfo,
                   int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) override;
    // Keeps the PIN for the key: the provider checks it when it signs.
    bool tokenLogin(int userType, XString& pin, bool force, LogBase& log) override;
    bool tokenUserLoggedIn() override;
    void tokenForgetUserLogin() override;
    uint32_t tokenLastResult() override { return m_lastResult; }
    bool tokenLacksRsaPss() override { return false; }
    void tokenCardAtr(XString& out) override { out.clear(); }
    bool tokenCloseSession(LogBase&) override { return true; }

private:
    CngCardKeySession(const char* provider, const char* keyName, bool machineKey, bool noDialog);
    ~CngCardKeySession();
    bool openKey(LogBase& log);
    // Sends the PIN when it differs from the one last set on the key (or
    // always with "AlwaysSetCardPin"); false only when the PIN was refused
    // and no dialog may follow.
    bool setPin(LogBase& log);

    std::mutex m_lock;
    StringBuffer m_provider;
    StringBuffer m_keyName;
    const bool m_machineKey;
    const bool m_noDialog;
    NCRYPT_PROV_HANDLE m_prov = 0;
    NCRYPT_KEY_HANDLE m_key = 0;
    XString m_pin;
    XString m_pinSet;
    bool m_pinSent = false;
    std::atomic<int> m_refs{0};
    uint32_t m_lastResult = 0;
};

#endif
