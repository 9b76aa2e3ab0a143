/*
 * Lets a certificate that handOut copied off the card sign with the key that stays in its
 * container. A session is bound to one component, container index and key kind, and passes
 * signing, login and login state on to that component under the component's lock. It holds a
 * component reference from constructor to destructor, so m_card stays valid, and deletes itself
 * when its last session reference goes.
 */
#include "windows/smartcard/ScMinidriverKeySession.h"

#include <new>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/Hash.h"
#include "windows/smartcard/ClsScMinidriver.h"

ScMinidriverKeySession* ScMinidriverKeySession::create(ClsScMinidriver& card, int containerIndex, bool keyExchange) {
    return new (std::nothrow) ScMinidriverKeySession(card, containerIndex, keyExchange);
}

ScMinidriverKeySession::ScMinidriverKeySession(ClsScMinidriver& card, int containerIndex, bool keyExchange)
    : m_card(card), m_index(containerIndex), m_keyExchange(keyExchange) {
    m_card.incRefCount();
}

ScMinidriverKeySession::~ScMinidriverKeySession() { m_card.deleteSelf(); }

void ScMinidriverKeySession::addSessionRef() { m_refs.fetch_add(1); }

void ScMinidriverKeySession::releaseSessionRef() {
    // fetch_sub returns the count before the decrement, so 1 marks the last reference.
    if (m_refs.fetch_sub(1) == 1) delete this;
}

bool ScMinidriverKeySession::tokenSign(unsigned long, int, int, bool pss, int pssHash, bool digestInfo, int hashAlg,
                                       const DataBuffer& in, DataBuffer& sig, LogBase& log) {
    // One lock spans both property calls and the signature, since scSignData reads the padding
    // settings back from the component.
    CritSecExitor cs(&m_card);
    StringBuffer hashName;
    _lvHash::hashName(pss ? pssHash : hashAlg, hashName);
    XString scheme, hash;
    // Without a DigestInfo to build, the input is one already (or a raw
    // MD5 and SHA-1 pair), which the padding takes as it stands.
    scheme.setFromUtf8(pss ? "PSS" : "PKCS1");
    hash.setFromUtf8(pss || digestInfo ? hashName.getString() : "none");
    m_card.put_RsaPaddingScheme(scheme);
    m_card.put_RsaPaddingHash(hash);
    const bool ok = m_card.scSignData(m_index, m_keyExchange ? "kex" : "sig", "none", in, sig, log);
    // A lapsed login is the token's "not logged in": the caller logs in again.
    m_lastResult = ok ? 0 : m_card.lastCardError() == 0x8010006A ? kUserNotLoggedIn : 1;
    return ok;
}

bool ScMinidriverKeySession::tokenLogin(int, XString& pin, bool, LogBase& log) {
    CritSecExitor cs(&m_card);
    return m_card.multiPinAuthenticate(pin, log);
}

bool ScMinidriverKeySession::tokenUserLoggedIn() {
    CritSecExitor cs(&m_card);
    // A card that wants a login every time counts as logged out even after a PIN was accepted.
    return m_card.pinAuthenticated() && !m_card.needsLoginEveryTime();
}

void ScMinidriverKeySession::tokenForgetUserLogin() {
    CritSecExitor cs(&m_card);
    m_card.forgetPinAuthentication();
}

void ScMinidriverKeySession::tokenCardAtr(XString& out) { m_card.get_Atr(out); }
