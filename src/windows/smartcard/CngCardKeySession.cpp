#include "windows/smartcard/CngCardKeySession.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "crypto/ConstTime.h"
#include "windows/keys/CngBinding.h"
#include "windows/keys/CngKeys.h"

CngCardKeySession* CngCardKeySession::create(const char* provider, const char* keyName, bool machineKey,
                                             bool noDialog) {
    return new (std::nothrow) CngCardKeySession(provider, keyName, machineKey, noDialog);
}

CngCardKeySession::CngCardKeySession(const char* provider, const char* keyName, bool machineKey, bool noDialog)
    : ProviderKeySession("cngCardSign", noDialog), m_provider(provider), m_keyName(keyName), m_machineKey(machineKey) {
    m_pinSet.setSecureX(true);
}

CngCardKeySession::~CngCardKeySession() {
    LogNull quiet;
    if (const NcryptFunctions* fn = (m_key || m_prov) ? loadNcryptDll(quiet) : nullptr) {
        if (m_key) fn->freeObject(m_key);
        if (m_prov) fn->freeObject(m_prov);
    }
    m_pinSet.secureClear();
}

bool CngCardKeySession::openKey(LogBase& log) {
    if (m_key) return true;
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn) return false;
    XString provider, keyName;
    provider.appendUtf8(m_provider.getString());
    keyName.appendUtf8(m_keyName.getString());
    SECURITY_STATUS st = m_prov ? ERROR_SUCCESS : fn->openStorageProvider(&m_prov, provider.getWideStr(), 0);
    if (st == ERROR_SUCCESS)
        st = fn->openKey(m_prov, &m_key, keyName.getWideStr(), 0, m_machineKey ? NCRYPT_MACHINE_KEY_FLAG : 0);
    if (st != ERROR_SUCCESS) {
        log.LogError("Failed to open the card's key.");
        log.LogDataSb("cspName", m_provider);
        log.LogDataSb("keyContainerName", m_keyName);
        log.LogHex("secStatus", static_cast<uint32_t>(st));
        m_key = 0;
        return false;
    }
    return true;
}

bool CngCardKeySession::setPin(XString& pin, LogBase& log) {
    if (pin.isEmpty()) return true;
    const bool always = log.m_uncommonOptions.containsSubstringNoCase("AlwaysSetCardPin");
    const unsigned n = pin.getSizeUtf8();
    if (m_pinSent && !always && n == m_pinSet.getSizeUtf8() && lvConstTimeEquals(pin.getUtf8(), m_pinSet.getUtf8(), n))
        return true;
    LogContextExitor ctx(log, "setSmartCardPin4");
    log.LogInfo("setting smart card pin... (4)");
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn) return false;
    const wchar_t* wide = pin.getWideStr();
    const DWORD bytes = static_cast<DWORD>(2 * wcslen(wide) + 2);
    const SECURITY_STATUS st =
        fn->setProperty(m_key, NCRYPT_PIN_PROPERTY, reinterpret_cast<PBYTE>(const_cast<wchar_t*>(wide)), bytes, 0);
    // Accepted or not, this PIN is the one the key context has now.
    m_pinSet.copyFromX(pin);
    m_pinSent = true;
    if (st == ERROR_SUCCESS) return true;
    log.LogError("msCngSign.NCryptSetProperty failed.");
    log.LogError("Failed to set the smartcard PIN. (1)");
    log.LogHex("secStatus", static_cast<uint32_t>(st));
    log.LogInfo("Incorrect Smartcard PIN");
    return !m_noDialog;
}

bool CngCardKeySession::signWithPin(XString& pin, bool rsa, bool pss, int hashId, int modulusBits, const DataBuffer& in,
                                    DataBuffer& sig, LogBase& log) {
    return openKey(log) && setPin(pin, log) &&
           cngSignHash(m_key, rsa, pss, hashId, modulusBits, in.getData2(), in.getSize(), sig, log);
}
