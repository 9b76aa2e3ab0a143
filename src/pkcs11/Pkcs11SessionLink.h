// What a certificate found on the token holds of the token component.
//
// The component keeps its certificates in its cache, so a certificate that
// held the component itself would close a reference cycle and neither
// would ever be freed. Certificates hold this link instead: it forwards to
// the component while the component lives, and the component cuts it when
// it goes away. A certificate kept past that point fails to sign with a
// clear message rather than reaching a freed session.
//
// Lock order: the link, then the component. The component never takes the
// link's lock while it holds its own (it cuts the link in its destructor).
#pragma once

#include "core/RefCountedObject.h"
#include "x509/TokenKeySession.h"

class ClsPkcs11;

class Pkcs11SessionLink : public RefCountedObject, public TokenKeySession {
public:
    // A link with one reference, the component's; null when memory runs out.
    static Pkcs11SessionLink* createLink(ClsPkcs11* owner);

    // Cuts the link; waits for a call in progress through it.
    void detach();

    void addSessionRef() override { incRefCount(); }
    void releaseSessionRef() override { decRefCount(); }
    bool tokenSign(unsigned long keyHandle, int keyType, int sigSize, bool pss, int pssHash, bool digestInfo,
                   int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) override;
    bool tokenLogin(int userType, XString& pin, bool force, LogBase& log) override;
    bool tokenUserLoggedIn() override;
    void tokenForgetUserLogin() override;
    uint32_t tokenLastResult() override;
    bool tokenLacksRsaPss() override;
    void tokenCardAtr(XString& out) override;
    bool tokenCloseSession(LogBase& log) override;

private:
    explicit Pkcs11SessionLink(ClsPkcs11* owner) : m_owner(owner) {}
    ~Pkcs11SessionLink() override = default;

    // The component, or null (logged) once the link is cut.
    ClsPkcs11* ownerOrLog(LogBase& log);

    ClsPkcs11* m_owner;  // guarded by this object's lock
};
