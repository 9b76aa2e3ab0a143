#include "pkcs11/Pkcs11SessionLink.h"

#include <new>

#include "core/XString.h"
#include "pkcs11/ClsPkcs11.h"
#include "core/LogBase.h"

// Every call holds the link's lock for its whole run, so detach() cannot
// return while the component is in use through it. The component's own
// calls take its lock too, so a signature through the link and the
// component's methods (FindAllCerts, Logout) never share the session at once.

Pkcs11SessionLink* Pkcs11SessionLink::createLink(ClsPkcs11* owner) {
    Pkcs11SessionLink* link = new (std::nothrow) Pkcs11SessionLink(owner);
    if (link) link->incRefCount();
    return link;
}

void Pkcs11SessionLink::detach() {
    CritSecExitor cs(this);
    m_owner = nullptr;
}

ClsPkcs11* Pkcs11SessionLink::ownerOrLog(LogBase& log) {
    if (!m_owner) log.LogError("The PKCS11 object that held the session of this certificate's key was disposed.");
    return m_owner;
}

bool Pkcs11SessionLink::tokenSign(unsigned long keyHandle, int keyType, int sigSize, bool pss, int pssHash,
                                  bool digestInfo, int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log) {
    CritSecExitor cs(this);
    ClsPkcs11* p = ownerOrLog(log);
    return p && p->tokenSign(keyHandle, keyType, sigSize, pss, pssHash, digestInfo, hashAlg, in, sig, log);
}

bool Pkcs11SessionLink::tokenLogin(int userType, XString& pin, bool force, LogBase& log) {
    CritSecExitor cs(this);
    ClsPkcs11* p = ownerOrLog(log);
    return p && p->tokenLogin(userType, pin, force, log);
}

bool Pkcs11SessionLink::tokenUserLoggedIn() {
    CritSecExitor cs(this);
    return m_owner && m_owner->tokenUserLoggedIn();
}

void Pkcs11SessionLink::tokenForgetUserLogin() {
    CritSecExitor cs(this);
    if (m_owner) m_owner->tokenForgetUserLogin();
}

uint32_t Pkcs11SessionLink::tokenLastResult() {
    CritSecExitor cs(this);
    return m_owner ? m_owner->tokenLastResult() : 0;
}

bool Pkcs11SessionLink::tokenLacksRsaPss() {
    CritSecExitor cs(this);
    return m_owner && m_owner->tokenLacksRsaPss();
}

void Pkcs11SessionLink::tokenCardAtr(XString& out) {
    CritSecExitor cs(this);
    if (m_owner) {
        m_owner->tokenCardAtr(out);
    } else {
        out.clear();
    }
}

bool Pkcs11SessionLink::tokenCloseSession(LogBase& log) {
    CritSecExitor cs(this);
    ClsPkcs11* p = ownerOrLog(log);
    return p && p->tokenCloseSession(log);
}
