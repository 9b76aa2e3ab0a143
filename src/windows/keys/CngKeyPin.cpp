/*
 * Sends a smart-card PIN to a key and remembers it, so that an unchanged PIN is not sent again.
 * cngPinStep asks CngLastPin::matches, hands a new PIN to cngSetSmartCardPin and then calls
 * remember.
 */
#include "windows/keys/CngKeyPin.h"

#include <cstring>

#include "core/LogBase.h"
#include "core/XString.h"
#include "windows/keys/CngBinding.h"

bool CngLastPin::matches(XString& pin) const {
    // Without this flag an empty PIN would match the empty buffer of an object that remembers
    // nothing.
    if (!m_set) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pin.getUtf8());
    const uint32_t n = static_cast<uint32_t>(std::strlen(pin.getUtf8()));
    const uint32_t have = m_pin.getSize();
    const unsigned char* kept = m_pin.getData2();
    // Seeding with the lengths makes unequal ones fail by themselves: 4 ^ 6 is 2, and the ORs
    // below never clear a bit.
    unsigned diff = n ^ have;
    // Every byte of the longer of the two is looked at.
    const uint32_t longest = n > have ? n : have;
    for (uint32_t i = 0; i < longest; ++i) {
        const unsigned a = i < n ? p[i] : 0;
        const unsigned b = i < have ? kept[i] : 0;
        diff |= a ^ b;
    }
    return diff == 0;
}

void CngLastPin::remember(XString& pin) {
    // append adds to the end, so the old PIN has to go first.
    m_pin.secureClear();
    m_pin.append(pin.getUtf8(), static_cast<uint32_t>(std::strlen(pin.getUtf8())));
    m_set = true;
}

void CngLastPin::forget() {
    m_pin.secureClear();
    m_set = false;
}

SECURITY_STATUS cngSetSmartCardPin(NCRYPT_KEY_HANDLE key, XString& pin, LogBase& log) {
    const NcryptFunctions* fn = loadNcryptDll(log);
    if (!fn) return NTE_PROV_DLL_NOT_FOUND;
    DataBuffer wide;
    wide.setSecure(true);
    pin.getUtf16_le(true, wide);
    const SECURITY_STATUS st = fn->setProperty(key, NCRYPT_PIN_PROPERTY, wide.getData2(), wide.getSize(), 0);
    wide.secureClear();
    return st;
}

bool cngPinStep(CngLastPin& last, NCRYPT_KEY_HANDLE key, CngCardPin pin, bool always, const CngPinStepTexts& texts,
                LogBase& log) {
    if (pin.pin.isEmpty() || (!always && last.matches(pin.pin))) return true;
    LogContextExitor ctx(log, texts.context);
    log.LogInfo(texts.info);
    const SECURITY_STATUS st = cngSetSmartCardPin(key, pin.pin, log);
    if (st != ERROR_SUCCESS) {
        log.LogError(texts.failure);
        log.LogError(texts.failureTag);
        log.LogHex("secStatus", static_cast<uint32_t>(st));
        log.LogInfo(texts.hint);
        // Returning here skips remember, so the same PIN is sent again on the next call.
        if (pin.noDialog) return false;
    }
    last.remember(pin.pin);
    return true;
}
