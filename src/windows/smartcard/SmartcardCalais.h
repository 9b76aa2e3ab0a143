// The system's smart-card database (the Calais "SmartCards" key of the
// local machine): for a card's ATR, its name, minidriver DLL, CryptoAPI
// provider and CNG key storage provider. One object serves one lookup.
#pragma once
#ifdef _WIN32

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "windows/bind/Registry.h"

class SmartcardCalais : public LV_RegistryCb {
public:
    // True whenever the database could be opened: an ATR no entry matches
    // is taken for a PIV card, whose defaults are the results then.
    bool calaisRegLookup(const char* atrHex, LogBase& log);

    bool found() const { return m_found; }
    const StringBuffer& cardName() const { return m_cardName; }
    const StringBuffer& minidriver() const { return m_minidriver; }
    const StringBuffer& cryptoProvider() const { return m_cryptoProvider; }
    const StringBuffer& keyStorageProvider() const { return m_keyStorageProvider; }

    void onSubKey(const char* name, bool& stop, LogBase& log) override;

private:
    void clear();

    HKEY m_cards = nullptr;
    StringBuffer m_atrToFind;
    DataBuffer m_atrBytes;
    StringBuffer m_cardName;
    StringBuffer m_minidriver;
    StringBuffer m_cryptoProvider;
    StringBuffer m_keyStorageProvider;
    bool m_found = false;
};

#endif
