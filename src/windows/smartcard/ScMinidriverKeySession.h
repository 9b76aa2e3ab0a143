// The link from a certificate read off a minidriver card to the key in its
// container: the token key session the certificate's signing code already
// drives, answered by the minidriver component (PIN login, padding and
// signing on the card).
#pragma once
#ifdef _WIN32

#include <atomic>

#include "x509/TokenKeySession.h"

class ClsScMinidriver;

class ScMinidriverKeySession final : public TokenKeySession {
public:
    // Holds one reference to the component until the last release.
    static ScMinidriverKeySession* create(ClsScMinidriver& card, int containerIndex, bool keyExchange);

    void addSessionRef() override;
    void releaseSessionRef() override;
    bool tokenSign(unsigned long keyHandle, int keyType, int sigSize, bool pss, int pssHash, bool digestInfo,
                   int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) override;
    bool tokenLogin(int userType, XString& pin, bool force, LogBase& log) override;
    bool tokenUserLoggedIn() override;
    void tokenForgetUserLogin() override;
    uint32_t tokenLastResult() override { return m_lastResult; }
    bool tokenLacksRsaPss() override { return false; }
    void tokenCardAtr(XString& out) override;
    bool tokenCloseSession(LogBase&) override { return true; }

private:
    ScMinidriverKeySession(ClsScMinidriver& card, int containerIndex, bool keyExchange);
    ~ScMinidriverKeySession();

    ClsScMinidriver& m_card;
    const int m_index;
    const bool m_keyExchange;
    std::atomic<int> m_refs{0};
    uint32_t m_lastResult = 0;
};

#endif
