// What the sessions on a key that a Windows provider keeps share: counted
// references, the PIN kept for the next signature (wiped, never logged),
// one signature at a time, and the token answers a provider has no use
// for. Each kind signs the prepared input its own way.
#pragma once
#ifdef _WIN32

#include <atomic>
#include <mutex>

#include "core/XString.h"
#include "x509/TokenKeySession.h"

class Certificate;

class ProviderKeySession : public TokenKeySession {
public:
    void addSessionRef() override;
    void releaseSessionRef() override;
    bool tokenSign(unsigned long keyHandle, int keyType, int sigSize, bool pss, int pssHash, bool digestInfo,
                   int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) override;
    // Keeps the PIN: the provider gets it with the next signature.
    bool tokenLogin(int userType, XString& pin, bool force, LogBase& log) override;
    bool tokenUserLoggedIn() override;
    void tokenForgetUserLogin() override;
    uint32_t tokenLastResult() override { return m_lastResult; }
    bool tokenLacksRsaPss() override;
    void tokenCardAtr(XString& out) override { out.clear(); }
    bool tokenCloseSession(LogBase&) override { return true; }
    Keeper tokenKeeper() override { return Keeper::SystemProvider; }
    void tokenSignerSettings(XString& pin, bool noDialog) override;

    // Links cert to the session (null: nothing), with the key type and
    // signature size of the certificate's public key. A session no
    // certificate takes is freed.
    static bool linkTo(Certificate& cert, ProviderKeySession* session, LogBase& log);

protected:
    // context: the log context of a signature. noDialog: a refused PIN
    // fails the signature instead of letting the provider prompt (until
    // the signing certificate gives its own setting).
    ProviderKeySession(const char* context, bool noDialog);
    virtual ~ProviderKeySession();

    // Signs under the session's lock with the PIN kept (empty: none). RSA
    // with PKCS#1 v1.5 or PSS, else ECDSA; hash id 0: the input is a
    // DigestInfo already, signed as it stands.
    virtual bool signWithPin(XString& pin, bool rsa, bool pss, int hashId, int modulusBits, const DataBuffer& in,
                             DataBuffer& sig, LogBase& log) = 0;
    // Under the session's lock: whether the provider cannot make RSA-PSS
    // signatures with the key.
    virtual bool providerLacksPss() { return false; }

    std::atomic<bool> m_noDialog;

private:
    const char* m_context;
    std::mutex m_lock;
    XString m_pin;
    std::atomic<int> m_refs{0};
    uint32_t m_lastResult = 0;
};

#endif
