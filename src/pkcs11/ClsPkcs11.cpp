#include "pkcs11/ClsPkcs11.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "json/ClsJsonObject.h"
#include "pkcs11/Pkcs11SessionLink.h"
#include "platform/lvModule.h"
#include "core/LogBase.h"

using namespace p11;

namespace {

// Text for the module: its UTF-8 bytes and their count.
CK_ULONG byteLen(const char* s) { return static_cast<CK_ULONG>(strlen(s)); }
const CK_BYTE* bytes(const char* s) { return reinterpret_cast<const CK_BYTE*>(s); }

// A PIN with any of these characters is a JSON object of role PINs.
bool isRolePinObject(const char* pin) { return strpbrk(pin, "{}:\"") != nullptr; }

// A module is initialised once per process, however many components load
// it: each component that initialised it holds a count, and the last one
// to let go finalises it. A module found initialised by someone else is
// left initialised.
struct ModuleUse {
    int users = 0;
    bool foreign = false;
};
std::mutex g_moduleUseLock;
std::map<void*, ModuleUse> g_moduleUse;

void countInitialised(void* module, bool byUs) {
    std::lock_guard<std::mutex> lock(g_moduleUseLock);
    ModuleUse& use = g_moduleUse[module];
    if (use.users++ == 0) use.foreign = !byUs;
}

// True when the caller was the last user of a module this library initialised.
bool releaseInitialised(void* module) {
    std::lock_guard<std::mutex> lock(g_moduleUseLock);
    auto it = g_moduleUse.find(module);
    if (it == g_moduleUse.end()) return false;
    if (--it->second.users > 0) return false;
    const bool ours = !it->second.foreign;
    g_moduleUse.erase(it);
    return ours;
}

}  // namespace

// ---- Module information ----

namespace {

// A blank-padded text field of the block, up to a zero byte, trimmed.
void ckInfoText(const unsigned char* p, size_t n, StringBuffer& out) {
    out.clear();
    out.appendN(reinterpret_cast<const char*>(p), static_cast<unsigned>(strnlen(reinterpret_cast<const char*>(p), n)));
    out.trim2();
}

}  // namespace

bool Pkcs11CkInfo::loadCkInfo(const unsigned char* p, uint32_t n, LogBase& log) {
    if (!p || n < sizeof(CK_INFO)) {
        log.LogError("The module information block is shorter than CK_INFO.");
        return false;
    }
    const unsigned char* version = p + offsetof(CK_INFO, cryptokiVersion);
    m_cryptokiMajor = version[0];
    m_cryptokiMinor = version[1];
    log.LogDataLong("cryptoki_version_major", m_cryptokiMajor);
    log.LogDataLong("cryptoki_version_minor", m_cryptokiMinor);
    ckInfoText(p + offsetof(CK_INFO, manufacturerID), sizeof(CK_INFO::manufacturerID), m_manufacturerId);
    log.LogDataSb("manufactureID", m_manufacturerId);
    ckInfoText(p + offsetof(CK_INFO, libraryDescription), sizeof(CK_INFO::libraryDescription), m_libraryDescription);
    log.LogDataSb("libraryDescrip", m_libraryDescription);
    version = p + offsetof(CK_INFO, libraryVersion);
    m_libraryMajor = version[0];
    m_libraryMinor = version[1];
    log.LogDataLong("library_version_major", m_libraryMajor);
    log.LogDataLong("library_version_minor", m_libraryMinor);
    return true;
}

// ---- Component ----

ClsPkcs11* ClsPkcs11::createNewCls() { return new (std::nothrow) ClsPkcs11(); }

ClsPkcs11::ClsPkcs11() : m_link(Pkcs11SessionLink::createLink(this)) {
    setSystemCerts(SystemCerts::createNewRcObject());
    m_userPin.setSecureX(true);
    m_soPin.setSecureX(true);
    m_contextPin.setSecureX(true);
}

ClsPkcs11::~ClsPkcs11() {
    // Certificates handed out may outlive this component: cut their link
    // first, then close the session, which nothing can reach any more.
    if (m_link) m_link->detach();
    LogNull quiet;
    if (m_session != 0) C_CloseSession(quiet);
    clearCertCache(quiet);
    if (m_link) m_link->decRefCount();
    m_link = nullptr;
    unloadModule();
    forgetPins();
}

TokenKeySession* ClsPkcs11::certificateSession() const { return m_link; }

void ClsPkcs11::get_SharedLibPath(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_sharedLibPath);
}

void ClsPkcs11::put_SharedLibPath(XString& path) {
    CritSecExitor cs(this);
    m_sharedLibPath.copyFromX(path);
}

void ClsPkcs11::logCallFailed(const char* name, LogBase& log) {
    StringBuffer text(name);
    text.append(" failed.");
    log.LogError(text.getString());
    log_pkcs11_error(m_lastRv, log);
}

bool ClsPkcs11::sessionOpen(LogBase& log) const {
    if (m_session != 0) return true;
    log.LogError("No PKCS11 session is open.");
    return false;
}

bool ClsPkcs11::record(CK_RV rv) {
    m_lastRv = rv;
    if (rv == CKR_USER_NOT_LOGGED_IN) m_userLoggedIn = false;
    return rv == CKR_OK;
}

void ClsPkcs11::log_pkcs11_error(CK_RV rv, LogBase& log) {
    if (const char* name = returnValueName(rv)) {
        log.LogData("pkcs11_error_code", name);
    } else {
        StringBuffer hex;
        hex.appendHex(static_cast<unsigned>(rv), false, 0);
        log.LogDataSb("pkcs11_error_code", hex);
    }
    if (rv == CKR_TOKEN_NOT_PRESENT) log.LogError("(There is no smart card in the reader)");
    if (rv == CKR_USER_NOT_LOGGED_IN) m_userLoggedIn = false;
}

void ClsPkcs11::clearPrivateKeyCaches() {
    m_keys.clear();
    m_keysCached = false;
}

// ---- Loading the module ----

void* ClsPkcs11::lookupSymbol(const char* name) { return lvModuleSymbol(m_module, name); }

bool ClsPkcs11::noFunc(const char* name, LogBase& log) {
    log.LogError("Function not found");
    log.LogData("functionName", name);
    log.LogDataX("sharedLibPath", m_loadedPath);
    return false;
}

void ClsPkcs11::unloadModule() {
    if (!m_module) return;
    // The module's state goes with it: its session, the login and PINs,
    // what was read through it, and its initialisation.
    if (m_session != 0)
        if (auto close = reinterpret_cast<C_CloseSession_t>(lookupSymbol("C_CloseSession"))) close(m_session);
    m_session = 0;
    clearPrivateKeyCaches();
    LogNull quiet;
    clearCertCache(quiet);
    if (m_holdsInit && releaseInitialised(m_module))
        if (auto finalize = reinterpret_cast<C_Finalize_t>(lookupSymbol("C_Finalize"))) finalize(nullptr);
    m_holdsInit = false;
    m_initialized = false;
    m_infoLoaded = false;
    m_info = Pkcs11CkInfo();
    m_cryptokiVersion = 0;
    m_userLoggedIn = false;
    m_soLoggedIn = false;
    forgetPins();
    m_cardAtr.clear();
    lvModuleUnload(m_module);
    m_module = nullptr;
    m_loadedPath.clear();
}

void ClsPkcs11::forgetPins() {
    m_userPin.secureClear();
    m_soPin.secureClear();
    m_contextPin.secureClear();
}

bool ClsPkcs11::loadPkcs11Dll_2(LogBase& log) {
    // The module stays loaded while SharedLibPath names it.
    if (m_module && m_loadedPath.equalsX(m_sharedLibPath)) return true;
#ifdef _WIN32
    LogContextExitor ctx(log, "loadPkcs11Dll_windows");
#else
    LogContextExitor ctx(log, "loadPkcs11Dll_nonWindows");
#endif
    log.LogDataX("sharedLib", m_sharedLibPath);
    unloadModule();
    if (m_sharedLibPath.isEmpty()) {
        log.LogError("The SharedLibPath property is not yet set.");
        return false;
    }
    // A path with a directory is that file and no other; a bare name is the
    // loader's to find along its own search path.
    void* module = lvModuleLoad(m_sharedLibPath.getUtf8(), log);
    if (!module) {
        log.LogError("Failed to load PKCS11 shared library.");
        return false;
    }
    m_module = module;
    m_loadedPath.copyFromX(m_sharedLibPath);
    return true;
}

bool ClsPkcs11::pkcs11_initialize(LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "pkcs11_initialize");
    if (!loadPkcs11Dll_2(log)) return false;
    auto initialize = moduleFunction<C_Initialize_t>("C_Initialize", log);
    auto getInfo = moduleFunction<C_GetInfo_t>("C_GetInfo", log);
    if (!initialize || !getInfo) return false;
    // The module may be called from several threads (each session is used
    // by one at a time): it locks with the system's own primitives.
    CK_C_INITIALIZE_ARGS args;
    memset(&args, 0, sizeof args);
    args.flags = CKF_OS_LOCKING_OK;
    CK_RV rv = initialize(&args);
    const bool byUs = rv == CKR_OK;
    if (rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) rv = CKR_OK;
    if (rv == CKR_OK && !m_holdsInit) {
        countInitialised(m_module, byUs);
        m_holdsInit = true;
    }
    if (!record(rv)) {
        log_pkcs11_error(rv, log);
    } else {
        CK_INFO info;
        memset(&info, 0, sizeof info);
        if (!record(getInfo(&info))) {
            log_pkcs11_error(m_lastRv, log);
        } else {
            if (!m_info.loadCkInfo(reinterpret_cast<const unsigned char*>(&info), sizeof info, log)) return false;
            m_infoLoaded = true;
            m_cryptokiVersion = m_info.m_cryptokiMajor * 100 + m_info.m_cryptokiMinor;
            log.LogDataLong("cryptoki_version", m_cryptokiVersion);
        }
    }
    m_initialized = m_lastRv == CKR_OK;
    logSuccessFailure2(m_initialized, log);
    return m_initialized;
}

bool ClsPkcs11::C_GetInfo(ClsJsonObject& json, LogBase& log) {
    LogContextExitor ctx(log, "get_cryptoki_info");
    if (!loadPkcs11Dll_2(log)) return false;
    auto getInfo = moduleFunction<C_GetInfo_t>("C_GetInfo", log);
    if (!getInfo) return false;
    CK_INFO raw;
    memset(&raw, 0, sizeof raw);
    if (!record(getInfo(&raw))) {
        log_pkcs11_error(m_lastRv, log);
        return false;
    }
    Pkcs11CkInfo info;
    if (!info.loadCkInfo(reinterpret_cast<const unsigned char*>(&raw), sizeof raw, log)) return false;
    m_cryptokiVersion = info.m_cryptokiMajor * 100 + info.m_cryptokiMinor;
    log.LogDataLong("cryptoki_version", m_cryptokiVersion);
    json.updateInt("cryptokiVersion.major", info.m_cryptokiMajor, log);
    json.updateInt("cryptokiVersion.minor", info.m_cryptokiMinor, log);
    json.updateString("manufacturerID", info.m_manufacturerId.getString(), log);
    json.updateString("libraryDescription", info.m_libraryDescription.getString(), log);
    json.updateInt("libraryVersion.major", info.m_libraryMajor, log);
    json.updateInt("libraryVersion.minor", info.m_libraryMinor, log);
    return m_lastRv == CKR_OK;
}

bool ClsPkcs11::getSlotIdsWithTokenPresent(CK_SLOT_ID* ids, uint32_t& count, LogBase& log) {
    LogContextExitor ctx(log, "getSlotIdsWithTokenPresent");
    const uint32_t capacity = count;
    count = 0;
    if (!ids || capacity == 0) return false;
    if (!loadPkcs11Dll_2(log)) return false;
    auto getSlotList = moduleFunction<C_GetSlotList_t>("C_GetSlotList", log);
    if (!getSlotList) return false;
    CK_ULONG slotCount = 0;
    if (!record(getSlotList(1, nullptr, &slotCount))) {
        log.LogError("C_GetSlotList failed.");
        log_pkcs11_error(m_lastRv, log);
        slotCount = 0;
    }
    log.LogDataUint32("slotCount", static_cast<uint32_t>(slotCount));
    if (slotCount == 0) {
        log.LogError("No slots with tokens.");
        return false;
    }
    if (capacity < slotCount) {
        log.LogError("Unexpectedly large slot count.");
        return false;
    }
    if (!record(getSlotList(1, ids, &slotCount))) {
        log.LogError("C_GetSlotList failed (2)");
        log_pkcs11_error(m_lastRv, log);
        return false;
    }
    count = static_cast<uint32_t>(slotCount);
    return true;
}

// ---- Sessions ----

bool ClsPkcs11::C_OpenSession(CK_SLOT_ID slotId, bool exclusive, bool readWrite, LogBase& log) {
    LogContextExitor ctx(log, "openPkcs11Session");
    if (m_session != 0) {
        log.LogError("PKCS11 session is already open.");
        return false;
    }
    clearPrivateKeyCaches();
    log.LogDataUint32("slotId", static_cast<uint32_t>(slotId));
    log.LogDataBool("exclusive", exclusive);
    log.LogDataBool("readWrite", readWrite);
    if (!loadPkcs11Dll_2(log)) return false;
    auto openSession = moduleFunction<C_OpenSession_t>("C_OpenSession", log);
    if (!openSession) return false;
    CK_FLAGS flags = CKF_SERIAL_SESSION;
    if (readWrite) flags |= CKF_RW_SESSION;
    if (exclusive) flags |= CKF_EXCLUSIVE_SESSION;
    CK_SESSION_HANDLE handle = 0;
    if (!record(openSession(slotId, flags, nullptr, nullptr, &handle))) {
        log.LogError("C_OpenSession failed.");
        log_pkcs11_error(m_lastRv, log);
        return false;
    }
    m_session = handle;
    m_exclusive = exclusive;
    m_readWrite = readWrite;
    return true;
}

bool ClsPkcs11::openSession(int slotId, bool readWrite, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "openSession");
    CK_SLOT_ID ids[100];
    uint32_t count = 100;
    if (!getSlotIdsWithTokenPresent(ids, count, log)) {
        log.LogError("Failed to get slot IDs");
        return false;
    }
    if (slotId == -1) {
        for (uint32_t i = 0; i < count; ++i)
            if (C_OpenSession(ids[i], false, readWrite, log)) return true;
        return false;
    }
    log.LogDataLong("desiredSlotId", slotId);
    // Slot IDs travel as signed 32-bit values: the bits are the ID.
    const CK_SLOT_ID wanted = static_cast<uint32_t>(slotId);
    for (uint32_t i = 0; i < count; ++i)
        if (ids[i] == wanted) return C_OpenSession(ids[i], false, readWrite, log);
    log.LogError("Did not find desired slot ID.");
    return false;
}

bool ClsPkcs11::C_CloseSession(LogBase& log) {
    LogContextExitor ctx(log, "closePkcs11Session");
    clearPrivateKeyCaches();
    clearCertCache(log);
    if (!sessionOpen(log)) return false;
    if (!callModule<C_CloseSession_t>("C_CloseSession", log, m_session)) return false;
    m_session = 0;
    m_userLoggedIn = false;
    m_soLoggedIn = false;
    return true;
}

bool ClsPkcs11::tokenCloseSession(LogBase& log) {
    CritSecExitor cs(this);
    return C_CloseSession(log);
}

// ---- Login ----

bool ClsPkcs11::C_Login(int userType, const char* pin, bool force, LogBase& log) {
    LogContextExitor ctx(log, "pkcs11Login");
    if (!sessionOpen(log)) return false;
    if (userType < 0) userType = 1;
    if (!force && userType == 1 && m_userLoggedIn) {
        log.LogError("User already logged in.  Must first logout.");
        return false;
    }
    if (!force && userType == 0 && m_soLoggedIn) {
        log.LogError("Security officer already logged in.  Must first logout.");
        return false;
    }
    if (!pin) {
        log.LogError("Null PIN.");
        return false;
    }
    const bool ok = isRolePinObject(pin) ? loginRoles(userType, pin, log) : loginPlain(userType, pin, log);
    if (ok && m_userLoggedIn) refreshCertLinks(log);
    return ok;
}

bool ClsPkcs11::loginPlain(int userType, const char* pin, LogBase& log) {
    if (userType >= 3) userType = 1;
    log.LogDataLong("userType", userType);
    if (!loadPkcs11Dll_2(log)) return false;
    auto loginFn = moduleFunction<C_Login_t>("C_Login", log);
    if (!loginFn) return false;
    const CK_RV rv = loginFn(m_session, static_cast<CK_USER_TYPE>(userType), bytes(pin), byteLen(pin));
    record(rv);
    if (rv == CKR_USER_ALREADY_LOGGED_IN) {
        log.LogError("C_Login -- already logged in.");
    } else if (rv != CKR_OK) {
        log.LogError("C_Login failed.");
        log_pkcs11_error(rv, log);
        return false;
    }
    if (userType == 1) {
        m_userLoggedIn = true;
        m_userPin.setFromUtf8(pin);
    } else if (userType == 0) {
        m_soLoggedIn = true;
        m_soPin.setFromUtf8(pin);
    }
    if (rv == CKR_OK) logSuccessFailure2(true, log);
    return true;
}

bool ClsPkcs11::loginRoles(int userType, const char* pinJson, LogBase& log) {
    ClsJsonObject* roles = ClsJsonObject::createNewCls();
    if (!roles) return false;
    _clsOwner own;
    own.m_p = roles;
    {
        LogNull quiet;  // the text holds PINs: no parse detail goes to the log
        if (!roles->load(pinJson, static_cast<unsigned>(strlen(pinJson)), quiet)) {
            log.LogError("The PIN is neither plain text nor a JSON object of role PINs.");
            return false;
        }
    }
    auto loginFn = moduleFunction<C_Login_t>("C_Login", log);
    if (!loginFn) return false;
    const int n = roles->get_Size();
    bool anyUsed = false;
    for (int i = 0; i < n; ++i) {
        StringBuffer name, value;
        value.setSecureBuf(true);
        if (!roles->nameValueAtUtf8(i, name, value)) continue;
        if (name.equalsIgnoreCase("so")) {
            name.clear();
            name.append("admin");
        }
        log.LogDataSb("role", name);
        const bool isUser = name.equals("user");
        const bool isAdmin = name.equals("admin");
        if (!isUser && !isAdmin) m_contextPin.setFromUtf8(value.getString());
        const bool used =
            (userType == 1 && isUser) || (userType == 0 && isAdmin) || (userType >= 2 && !isUser && !isAdmin);
        if (!used) continue;
        anyUsed = true;
        log.LogDataLong("userType", userType);
        if (userType == 1) m_userPin.setFromUtf8(value.getString());
        if (userType == 0) m_soPin.setFromUtf8(value.getString());
        const CK_RV rv = loginFn(m_session, static_cast<CK_USER_TYPE>(userType), bytes(value.getString()),
                                 byteLen(value.getString()));
        record(rv);
        if (rv == CKR_USER_ALREADY_LOGGED_IN) {
            log.LogError("C_Login -- already logged in.");
        } else if (rv != CKR_OK) {
            log.LogError("C_Login failed.");
            log_pkcs11_error(rv, log);
            return false;
        }
        log.LogInfo("PIN authentication succeeded for the role.");
    }
    if (!anyUsed) {
        log.LogError("The JSON PIN holds no PIN for the role of this user type.");
        log.LogDataLong("userType", userType);
        return false;
    }
    if (userType == 1) m_userLoggedIn = true;
    if (userType == 0) m_soLoggedIn = true;
    log.LogDataBool("userLoggedIn", m_userLoggedIn);
    return true;
}

bool ClsPkcs11::tokenLogin(int userType, XString& pin, bool force, LogBase& log) {
    CritSecExitor cs(this);
    return C_Login(userType, pin.getUtf8(), force, log);
}

bool ClsPkcs11::tokenUserLoggedIn() {
    CritSecExitor cs(this);
    return m_userLoggedIn;
}

void ClsPkcs11::tokenForgetUserLogin() {
    CritSecExitor cs(this);
    m_userLoggedIn = false;
}

uint32_t ClsPkcs11::tokenLastResult() {
    CritSecExitor cs(this);
    return static_cast<uint32_t>(m_lastRv);
}

bool ClsPkcs11::tokenLacksRsaPss() {
    CritSecExitor cs(this);
    return doesNotSupportRsaPss();
}

void ClsPkcs11::tokenCardAtr(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_cardAtr);
}

void ClsPkcs11::setCardAtr(XString& atr) {
    CritSecExitor cs(this);
    m_cardAtr.copyFromX(atr);
}

bool ClsPkcs11::C_Logout(LogBase& log) {
    LogContextExitor ctx(log, "pkcs11Logout");
    if (!sessionOpen(log)) return false;
    if (!m_userLoggedIn && !m_soLoggedIn) {
        log.LogError("Not logged in.");
        return false;
    }
    if (!callModule<C_Logout_t>("C_Logout", log, m_session)) return false;
    m_userLoggedIn = false;
    m_soLoggedIn = false;
    forgetPins();
    refreshCertLinks(log);
    return true;
}

// ---- PINs and token initialisation ----

bool ClsPkcs11::C_SetPIN(const char* oldPin, const char* newPin, LogBase& log) {
    LogContextExitor ctx(log, "pkcs11SetPin");
    if (!sessionOpen(log)) return false;
    if (!callModule<C_SetPIN_t>("C_SetPIN", log, m_session, bytes(oldPin), byteLen(oldPin), bytes(newPin),
                                byteLen(newPin)))
        return false;
    logSuccessFailure2(true, log);
    return true;
}

bool ClsPkcs11::C_InitPIN(const char* pin, LogBase& log) {
    LogContextExitor ctx(log, "pkcs11InitPin");
    if (!sessionOpen(log)) return false;
    if (!callModule<C_InitPIN_t>("C_InitPIN", log, m_session, bytes(pin), byteLen(pin))) return false;
    logSuccessFailure2(true, log);
    return true;
}

bool ClsPkcs11::C_InitToken(CK_SLOT_ID slotId, const char* soPin, const char* label, LogBase& log) {
    LogContextExitor ctx(log, "pkcs11InitToken");
    // The label field is 32 bytes, blank-padded and not terminated.
    const size_t labelLen = strlen(label);
    if (labelLen > 32) {
        log.LogError("The token label is longer than 32 bytes.");
        return false;
    }
    CK_BYTE field[32];
    memset(field, ' ', sizeof field);
    memcpy(field, label, labelLen);
    if (!callModule<C_InitToken_t>("C_InitToken", log, slotId, bytes(soPin), byteLen(soPin), field)) return false;
    logSuccessFailure2(true, log);
    return true;
}

// ---- Public methods ----

bool ClsPkcs11::Initialize() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Initialize");
    if (m_initialized && m_loadedPath.equalsX(m_sharedLibPath)) {
        m_log.LogInfo("Already initialized.");
        logSuccessFailure(true);
        return true;
    }
    m_log.m_verboseLogging = true;
    const bool ok = pkcs11_initialize(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPkcs11::OpenSession(int slotId, bool readWrite) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenSession");
    const bool ok = openSession(slotId, readWrite, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPkcs11::CloseSession() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CloseSession");
    return C_CloseSession(m_log);
}

bool ClsPkcs11::Login(int userType, XString& pin) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Login");
    return C_Login(userType, pin.getUtf8(), false, m_log);
}

bool ClsPkcs11::Logout() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Logout");
    return C_Logout(m_log);
}

bool ClsPkcs11::InitPin(XString& pin) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "InitPin");
    const bool ok = C_InitPIN(pin.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPkcs11::SetPin(XString& oldPin, XString& newPin) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPin");
    const bool ok = C_SetPIN(oldPin.getUtf8(), newPin.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsPkcs11::InitToken(int slotId, XString& pin, XString& label) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "InitToken");
    const bool ok = C_InitToken(static_cast<uint32_t>(slotId), pin.getUtf8(), label.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}
