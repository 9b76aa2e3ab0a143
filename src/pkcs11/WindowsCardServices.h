// Windows build: the system's smart-card database and the scan of the
// system directory for token modules. The Windows layer (a higher folder)
// registers them when the library loads; until then the reader listing
// adds nothing and Discover without a library path fails with a reason.
#pragma once
#ifdef _WIN32

class ClsJsonObject;
class LogBase;
class StringBuffer;

struct WindowsCardServices {
    // The card's name, minidriver, CryptoAPI provider and key storage
    // provider for an ATR; false when the database cannot be opened.
    bool (*lookupCardInfoByAtr)(const char* atrHex, StringBuffer& cardName, StringBuffer& minidriver,
                                StringBuffer& cryptoProvider, StringBuffer& keyStorageProvider, LogBase& log);
    // The token modules found, as "pkcs11[i].descrip", "pkcs11[i].csp" and
    // "pkcs11[i].dll"; false when the system directory is unknown.
    bool (*scanPkcs11)(ClsJsonObject& json, LogBase& log);

    static void registerServices(const WindowsCardServices* services);
    // Null, logged, when nothing is registered.
    static const WindowsCardServices* get(LogBase& log);
};

#endif
