// Reaching card readers and tokens from the certificate component. The
// smart-card and token code lives in a higher folder, which registers these
// services when the library loads; until it has, loading a certificate from
// a smart card fails with a logged reason.
#pragma once

#include <memory>
#include <vector>

class Certificate;
class ClsCert;
class ClsJsonObject;
class ExtPtrArraySb;
class LogBase;
class TokenKeySession;
class XString;

// One token module as the certificate loader drives it: loaded and
// initialised, one session, the certificate search.
class SmartcardToken {
public:
    virtual ~SmartcardToken() = default;

    // Loads the module at path and initialises it.
    virtual bool loadModule(const char* path, LogBase& log) = 0;
    // The slots with a token present (at most 100).
    virtual bool slotsWithToken(std::vector<unsigned long>& slots, LogBase& log) = 0;
    // A read-write session on the slot.
    virtual bool openSession(unsigned long slot, LogBase& log) = 0;
    // The session's certificate matching the part ("privateKey": the first
    // with a private key), linked to the session when the token holds its
    // key; null when none. The caller releases one reference.
    virtual Certificate* findCert(const char* part, const char* value, LogBase& log) = 0;
    // Links the certificate to the session again (after a login).
    virtual bool relinkCert(Certificate& cert, LogBase& log) = 0;
    // The ATR the token's signing code reports.
    virtual void setCardAtr(XString& atr) = 0;
    // Login, close and the counted reference a certificate component holds.
    virtual TokenKeySession& keySession() = 0;
};

class SmartcardServices {
public:
    virtual ~SmartcardServices() = default;

    // The reader and card inventory ("reader[i].name", "reader[i].state",
    // "reader[i].card.atr", ...); every context it opens is released.
    virtual bool findSmartcards(ClsJsonObject& report, LogBase& log) = 0;
    // The ATR of the card in the reader, read over a shared connection
    // that is closed again.
    virtual bool readCardAtr(const char* reader, XString& atr, LogBase& log) = 0;
    // The card and driver table.
    virtual bool loadCardTable(ClsJsonObject& table, LogBase& log) = 0;
    // The card's name, read-only flag and candidate module paths; false,
    // without an error, for an ATR the table does not list.
    virtual bool lookupAtr(ClsJsonObject& table, XString& atr, XString& name, bool& readOnly, ExtPtrArraySb& paths,
                           LogBase& log) = 0;
    // A token with nothing loaded; null when memory runs out.
    virtual std::unique_ptr<SmartcardToken> newToken() = 0;

    static void registerServices(SmartcardServices* services);
    // The registered services; null, logged, when there are none.
    static SmartcardServices* get(LogBase& log);
};

#ifdef _WIN32
// Windows build: a card reached through its minidriver, registered by the
// Windows layer when the library loads.
class SmartcardMinidriver {
public:
    virtual ~SmartcardMinidriver() = default;

    // Acquires a minidriver context on the reader and loads into cert the
    // card's certificate whose part has the value (a null part: the first
    // container's certificate of either key), linked to its key on the
    // card. atr receives the card's ATR.
    virtual bool loadCert(ClsCert& cert, const char* reader, const char* part, const char* value, XString& atr,
                          LogBase& log) = 0;

    static void registerService(SmartcardMinidriver* service);
    // Null when none is registered.
    static SmartcardMinidriver* get();
};

// Windows build: a card reached through the certificate store of a CNG key
// storage provider or the key-pair certificate of a CryptoAPI provider,
// and the token modules known by provider name; registered by the Windows
// layer when the library loads.
class SmartcardProviders {
public:
    virtual ~SmartcardProviders() = default;

    // Full paths of the token modules known for the provider name: the
    // first that fits (knownCspDlls) or, in order, every one that does.
    virtual void pkcs11LibsForProvider(const char* providerName, bool knownCspDlls, ExtPtrArraySb& paths,
                                       LogBase& log) = 0;
    // The certificate the selector names in the store of the CNG
    // smart-card provider chosen without a preference.
    virtual bool loadViaCng(ClsCert& cert, const char* selector, LogBase& log) = 0;
    // The provider of that name (lower case; empty for none), then any
    // smart-card provider, by CNG and by CryptoAPI.
    virtual bool loadViaProviders(ClsCert& cert, const char* providerName, LogBase& log) = 0;

    static void registerService(SmartcardProviders* service);
    // Null when none is registered.
    static SmartcardProviders* get();
};
#endif
