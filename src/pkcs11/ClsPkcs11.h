// The token component: loads a token module at run time, keeps one session
// on one of its slots, logs in, reads the token's certificates and finds
// their private keys, and signs with those keys on the token.
//
// Certificates found here are linked to the component through its session
// link (Pkcs11SessionLink.h), so signing code elsewhere signs through it
// without keeping the component alive; closing the session unlinks them.
// A certificate component that holds the component itself (a card's
// certificate) holds a counted reference on it through TokenKeySession.
//
// ClsPkcs11.cpp: module, sessions, login and PINs; ClsPkcs11Discover.cpp:
// slots, tokens and mechanisms; ClsPkcs11Objects.cpp: certificates and
// keys; ClsPkcs11Sign.cpp: signing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "pkcs11/Pkcs11Types.h"
#include "x509/CertPool.h"
#include "x509/TokenKeySession.h"

class Pkcs11SessionLink;

class ClsCert;
class ClsJsonObject;
class ExtPtrArraySb;

// What the component uses of the module's information block.
class Pkcs11CkInfo {
public:
    virtual ~Pkcs11CkInfo() = default;

    // Reads the block at the offsets of this platform's CK_INFO; false for
    // one shorter than the structure. The text fields are blank-padded and
    // may hold any byte, the version bytes any value.
    bool loadCkInfo(const unsigned char* bytes, uint32_t n, LogBase& log);

    uint8_t m_cryptokiMajor = 0;
    uint8_t m_cryptokiMinor = 0;
    StringBuffer m_manufacturerId;
    StringBuffer m_libraryDescription;
    uint8_t m_libraryMajor = 0;
    uint8_t m_libraryMinor = 0;
};

// One private key found on the token.
struct Pkcs11_PrivateKey {
    p11::CK_OBJECT_HANDLE handle = 0;
    p11::CK_ULONG keyType = p11::CKK_RSA;
    DataBuffer subject;  // DER of the subject Name; may be empty
    DataBuffer modulus;  // RSA, big-endian; may be empty
    DataBuffer id;       // the object's identifier; may be empty
};

class ClsPkcs11 : public ClsBase, public SystemCertsHolder, public TokenKeySession {
public:
    static ClsPkcs11* createNewCls();
    ~ClsPkcs11() override;

    // ---- Public members ----
    void get_SharedLibPath(XString& out);
    void put_SharedLibPath(XString& path);
    int get_NumCerts();
    bool Initialize();
    bool Discover(bool onlySlotsWithTokens, ClsJsonObject& json);
    // slotId -1: the first listed slot that accepts a session.
    bool OpenSession(int slotId, bool readWrite);
    bool CloseSession();
    // userType 0 security officer, 1 user, 2 context-specific; the PIN may
    // be a JSON object of role PINs.
    bool Login(int userType, XString& pin);
    bool Logout();
    bool InitPin(XString& pin);
    bool SetPin(XString& oldPin, XString& newPin);
    bool InitToken(int slotId, XString& pin, XString& label);
    bool FindAllCerts();
    bool GetCert(int index, ClsCert& cert);
    bool FindCert(XString& criterion, XString& value, ClsCert& cert);

    // ---- The built-in card and driver table (CardTable.cpp) ----
    static bool GetCardDataJson(ClsJsonObject& json, LogBase& log);
    // The card's name, read-only flag and the module paths of its driver
    // for this system; false, without a log entry, for an ATR not listed.
    static bool CardDataLookupAtr(ClsJsonObject& table, XString& atr, XString& name, bool& readOnly,
                                  ExtPtrArraySb& paths, LogBase& log);
    static bool CardDataLookupAtr2(XString& atr, XString& name, bool& readOnly, ExtPtrArraySb& paths, LogBase& log);
    // Appends the driver's paths for "linux" or "windows"; a per-word-size
    // object gives the variant of this build.
    static bool getPkcs11DriverPaths(ClsJsonObject& driver, const char* system, ExtPtrArraySb& paths, LogBase& log);
    // Upper case, trimmed, and a card family's varying ATRs mapped to the
    // one row that stands for the family.
    static void normalizeAtr(StringBuffer& atr);

    // ---- Module and session (ClsPkcs11.cpp) ----
    // Loads the module SharedLibPath names, first unloading (and finalising)
    // one loaded under another path.
    bool loadPkcs11Dll_2(LogBase& log);
    bool pkcs11_initialize(LogBase& log);
    bool C_GetInfo(ClsJsonObject& json, LogBase& log);
    // count: capacity in, IDs written out.
    bool getSlotIdsWithTokenPresent(p11::CK_SLOT_ID* ids, uint32_t& count, LogBase& log);
    bool C_OpenSession(p11::CK_SLOT_ID slotId, bool exclusive, bool readWrite, LogBase& log);
    bool openSession(int slotId, bool readWrite, LogBase& log);
    bool C_CloseSession(LogBase& log);
    bool hasOpenSession() const { return m_session != 0; }
    bool C_Login(int userType, const char* pin, bool force, LogBase& log);
    bool C_Logout(LogBase& log);
    bool C_SetPIN(const char* oldPin, const char* newPin, LogBase& log);
    bool C_InitPIN(const char* pin, LogBase& log);
    bool C_InitToken(p11::CK_SLOT_ID slotId, const char* soPin, const char* label, LogBase& log);
    void log_pkcs11_error(p11::CK_RV rv, LogBase& log);
    void clearPrivateKeyCaches();

    // ---- Discovery (ClsPkcs11Discover.cpp) ----
    bool C_GetSlotsInfo(bool onlySlotsWithTokens, bool withoutMechanisms, ClsJsonObject& json, LogBase& log);

    // ---- Certificates and keys (ClsPkcs11Objects.cpp) ----
    bool findAllCerts(LogBase& log);
    bool cacheRsaPrivateKeys(LogBase& log);
    // 0 when the token holds no key for the certificate.
    p11::CK_OBJECT_HANDLE findPrivKeyHandle(Certificate& cert, int numCertsOnToken, int& keyType,
                                            int& expectedSignatureSize, LogBase& log);
    bool linkCertToPkcs11Session(Certificate& cert, LogBase& log);
    // The matching cached certificate, borrowed; null (logged) when none.
    Certificate* findPkcs11Cert(const char* criterion, const char* value, LogBase& log);
    void clearCertCache(LogBase& log);
    // Private objects get new handles at each login and have none while
    // logged out: empties the key cache and gives every cached certificate
    // the handle its key has now.
    void refreshCertLinks(LogBase& log);

    // ---- Signing (ClsPkcs11Sign.cpp) ----
    bool pkcs11_sign(p11::CK_OBJECT_HANDLE keyHandle, int keyType, int signatureSize, bool rsaPss, int pssHash,
                     bool digestInfo, int hashAlg, const DataBuffer& in, DataBuffer& sig, LogBase& log);
    bool doesNotSupportRsaPss();

    // ---- Token session, for a certificate component holding this one ----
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
    // The ATR of the card the token is on, which signing logs.
    void setCardAtr(XString& atr);

    // What the certificates found here are linked to.
    TokenKeySession* certificateSession() const;
    bool userLoggedIn() const { return m_userLoggedIn; }
    p11::CK_RV lastReturnValue() const { return m_lastRv; }

private:
    ClsPkcs11();

    // The module's function of that name; null (reported) when missing.
    template <class Fn>
    Fn moduleFunction(const char* name, LogBase& log) {
        void* p = lookupSymbol(name);
        if (!p) noFunc(name, log);
        return reinterpret_cast<Fn>(p);
    }
    // Loads the module and calls its function of that name with args,
    // recording the result; a missing function or a failure is logged
    // ("<name> failed." with the return value's name).
    template <class Fn, class... Args>
    bool callModule(const char* name, LogBase& log, Args... args) {
        if (!loadPkcs11Dll_2(log)) return false;
        const Fn fn = moduleFunction<Fn>(name, log);
        if (!fn) return false;
        if (record(fn(args...))) return true;
        logCallFailed(name, log);
        return false;
    }
    void logCallFailed(const char* name, LogBase& log);
    // False (logged) when no session is open.
    bool sessionOpen(LogBase& log) const;
    void* lookupSymbol(const char* name);
    bool noFunc(const char* name, LogBase& log);
    // Records rv as the last return value; true for CKR_OK.
    bool record(p11::CK_RV rv);
    // Closes the session, finalises the module and forgets everything read
    // or set through it, then unloads it.
    void unloadModule();
    void forgetPins();
    bool loginPlain(int userType, const char* pin, LogBase& log);
    bool loginRoles(int userType, const char* pinJson, LogBase& log);

    // ---- Object search helpers (ClsPkcs11Objects.cpp) ----
    // One search of up to 512 objects of a class whose second attribute
    // has the given value.
    bool findObjects(p11::CK_ULONG objectClass, p11::CK_ATTRIBUTE_TYPE attr, p11::CK_ULONG value,
                     std::vector<p11::CK_OBJECT_HANDLE>& out, LogBase& log);
    // An attribute's bytes: 0 (CKR_OK) or the failing return value.
    p11::CK_RV readAttribute(p11::CK_OBJECT_HANDLE obj, p11::CK_ATTRIBUTE_TYPE type, DataBuffer& out);
    bool cacheKeysOfType(p11::CK_ULONG keyType, LogBase& log);
    p11::CK_OBJECT_HANDLE findRsaKey(Certificate& cert, int numCertsOnToken, LogBase& log);
    p11::CK_OBJECT_HANDLE findEcKey(Certificate& cert, LogBase& log);
    // The token identifier of a cached certificate; empty for one not cached.
    const DataBuffer* cachedCertId(const Certificate& cert) const;
    // Loads the certificate into out. Called without this component's
    // lock: clearing out may close the token session it holds, which takes
    // the certificate component's lock and then this one.
    bool handOut(Certificate* cert, SystemCerts* pool, ClsCert& out, LogBase& log);
    bool certMatches(Certificate& cert, const StringBuffer& name, const StringBuffer& value, LogBase& log);

    XString m_sharedLibPath;
    XString m_loadedPath;
    void* m_module = nullptr;
    int m_cryptokiVersion = 0;
    Pkcs11CkInfo m_info;
    bool m_infoLoaded = false;
    p11::CK_SESSION_HANDLE m_session = 0;
    Pkcs11SessionLink* m_link = nullptr;  // one reference
    std::vector<std::unique_ptr<CertificateHolder>> m_certs;
    std::vector<DataBuffer> m_certIds;  // the token identifier of each cached certificate
    bool m_certsLoaded = false;
    bool m_keysCached = false;
    std::vector<Pkcs11_PrivateKey> m_keys;
    XString m_cardAtr;
    bool m_initialized = false;
    bool m_holdsInit = false;  // counted among the module's initialisers
    bool m_readWrite = false;
    bool m_exclusive = false;
    bool m_soLoggedIn = false;
    bool m_userLoggedIn = false;
    XString m_userPin;
    XString m_soPin;
    XString m_contextPin;
    p11::CK_RV m_lastRv = p11::CKR_OK;
};
