// The link from a certificate a CryptoAPI card provider gave out to its key
// on the card: the token key session the certificate's signing code
// already drives, answered through the certificate's Windows copy (its key
// record names the provider and container), so the PIN reaches the card
// once per change and never a log.
#pragma once
#ifdef _WIN32

#include <atomic>
#include <memory>
#include <mutex>

#include "core/XString.h"
#include "windows/certstore/MsCertificate.h"
#include "x509/TokenKeySession.h"

class MsCertKeySession final : public TokenKeySession {
public:
    // A session on its own copy of the certificate's context; null when
    // the copy cannot be made. noDialog: a refused PIN
    // fails the signature instead of letting the provider prompt.
    static MsCertKeySession* create(const MsCertificate& cert, bool noDialog, LogBase& log);

    void addSessionRef() override;
    void releaseSessionRef() override;
    bool tokenSign(unsigned long keyHandle, int keyType, int sigSize, bool pss, int pssHash, bool digestInfo,
                   int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) override;
    // Keeps the PIN: it goes to the card with the next signature.
    bool tokenLogin(int userType, XString& pin, bool force, LogBase& log) override;
    bool tokenUserLoggedIn() override;
    void tokenForgetUserLogin() override;
    uint32_t tokenLastResult() override { return m_lastResult; }
    bool tokenLacksRsaPss() override { return false; }
    void tokenCardAtr(XString& out) override { out.clear(); }
    bool tokenCloseSession(LogBase&) override { return true; }

private:
    MsCertKeySession(std::unique_ptr<MsCertificate> cert, bool noDialog);
    ~MsCertKeySession();

    std::mutex m_lock;
    std::unique_ptr<MsCertificate> m_cert;
    const bool m_noDialog;
    XString m_pin;
    std::atomic<int> m_refs{0};
    uint32_t m_lastResult = 0;
};

#endif
