// Smart-card PINs on CNG keys: the PIN last set on a key context, so that a
// card sees a PIN again only when it changes, and setting one on a key.
// PINs live in wiped buffers and never reach a log.
#pragma once
#ifdef _WIN32

#include <windows.h>
#include <ncrypt.h>

#include "core/DataBuffer.h"

class LogBase;
class XString;

class CngLastPin {
public:
    CngLastPin() { m_pin.setSecure(true); }
    ~CngLastPin() { forget(); }
    CngLastPin(const CngLastPin&) = delete;
    CngLastPin& operator=(const CngLastPin&) = delete;

    // Whether pin is the one remembered; the time taken does not depend on
    // where the two differ.
    bool matches(XString& pin) const;
    void remember(XString& pin);
    void forget();

private:
    DataBuffer m_pin;
    bool m_set = false;
};

// The certificate's smart-card PIN (empty: none) and whether a PIN the card
// refuses stops the operation (otherwise the provider may prompt).
struct CngCardPin {
    XString& pin;
    bool noDialog;
};

// What a caller's PIN step logs: its context, its information, and on
// failure the failed call, the numbered failure and the hint.
struct CngPinStepTexts {
    const char* context;
    const char* info;
    const char* failure;
    const char* failureTag;
    const char* hint;
};

// Sets the PIN on the key when it differs from the one last set (or always);
// false only when the card refused it and noDialog is set. Every attempt
// that goes on is remembered, accepted or not, so the card is not asked
// again.
bool cngPinStep(CngLastPin& last, NCRYPT_KEY_HANDLE key, CngCardPin pin, bool always, const CngPinStepTexts& texts,
                LogBase& log);

// Sets the "SmartCardPin" property of the key (UTF-16 with its terminating
// zero); the status the provider answered.
SECURITY_STATUS cngSetSmartCardPin(NCRYPT_KEY_HANDLE key, XString& pin, LogBase& log);

#endif
