// The module, its slots, their tokens and each token's mechanisms as JSON.
#include <cstring>
#include <string>

#include "json/ClsJsonObject.h"
#include "pkcs11/ClsPkcs11.h"
#include "pkcs11/WindowsCardServices.h"
#include "pkcs11/Pkcs11Mechanisms.h"
#include "core/LogBase.h"

using namespace p11;

namespace {

constexpr CK_ULONG kMaxSlots = 256;
constexpr CK_ULONG kMaxMechanisms = 512;

// Token flag bits and their names, in the order they are listed.
struct FlagName {
    CK_FLAGS bit;
    const char* name;
};
constexpr FlagName kTokenFlags[] = {
    {0x1, "CKF_RNG"},
    {0x2, "CKF_WRITE_PROTECTED"},
    {0x4, "CKF_LOGIN_REQUIRED"},
    {0x8, "CKF_USER_PIN_INITIALIZED"},
    {0x20, "CKF_RESTORE_KEY_NOT_NEEDED"},
    {0x40, "CKF_CLOCK_ON_TOKEN"},
    {0x100, "CKF_PROTECTED_AUTHENTICATION_PATH"},
    {0x200, "CKF_DUAL_CRYPTO_OPERATIONS"},
    {0x400, "CKF_TOKEN_INITIALIZED"},
    {0x800, "CKF_SECONDARY_AUTHENTICATION"},
    {0x10000, "CKF_USER_PIN_COUNT_LOW"},
    {0x20000, "CKF_USER_PIN_FINAL_TRY"},
    {0x40000, "CKF_USER_PIN_LOCKED"},
    {0x80000, "CKF_USER_PIN_TO_BE_CHANGED"},
    {0x100000, "CKF_SO_PIN_COUNT_LOW"},
    {0x200000, "CKF_SO_PIN_FINAL_TRY"},
    {0x400000, "CKF_SO_PIN_LOCKED"},
    {0x800000, "CKF_SO_PIN_TO_BE_CHANGED"},
};

// A blank-padded fixed-width field, trimmed.
std::string fieldText(const CK_BYTE* p, size_t n) {
    StringBuffer sb;
    sb.appendN(reinterpret_cast<const char*>(p), static_cast<unsigned>(strnlen(reinterpret_cast<const char*>(p), n)));
    sb.trim2();
    return sb.getString();
}

// Writes members under one JSON path prefix ("slot[2].token.").
class JsonAt {
public:
    JsonAt(ClsJsonObject& json, std::string prefix, LogBase& log)
        : m_json(json), m_prefix(std::move(prefix)), m_log(log) {}
    // Integers are written as signed 32-bit values: "unavailable" (all bits
    // set) reads -1.
    void integer(const char* name, CK_ULONG v) { m_json.updateInt(path(name).c_str(), static_cast<int>(v), m_log); }
    void text(const char* name, const std::string& v) { m_json.updateString(path(name).c_str(), v.c_str(), m_log); }
    void boolean(const char* name, bool v) { m_json.updateBool(path(name).c_str(), v, m_log); }
    void version(const char* name, const CK_VERSION& v) {
        integer((std::string(name) + ".major").c_str(), v.major);
        integer((std::string(name) + ".minor").c_str(), v.minor);
    }
    void listItem(const char* name, int i, const char* v) {
        text((std::string(name) + "[" + std::to_string(i) + "]").c_str(), v);
    }

private:
    std::string path(const char* name) const { return m_prefix + name; }
    ClsJsonObject& m_json;
    std::string m_prefix;
    LogBase& m_log;
};

}  // namespace

bool ClsPkcs11::C_GetSlotsInfo(bool onlySlotsWithTokens, bool withoutMechanisms, ClsJsonObject& json, LogBase& log) {
    LogContextExitor ctx(log, "get_slots_info");
    if (!loadPkcs11Dll_2(log)) return false;
    log.LogDataBool("onlyWithTokensPresent", onlySlotsWithTokens);
    auto getSlotList = moduleFunction<C_GetSlotList_t>("C_GetSlotList", log);
    auto getSlotInfo = getSlotList ? moduleFunction<C_GetSlotInfo_t>("C_GetSlotInfo", log) : nullptr;
    auto getTokenInfo = getSlotInfo ? moduleFunction<C_GetTokenInfo_t>("C_GetTokenInfo", log) : nullptr;
    auto getMechList = getTokenInfo ? moduleFunction<C_GetMechanismList_t>("C_GetMechanismList", log) : nullptr;
    auto getMechInfo = getMechList ? moduleFunction<C_GetMechanismInfo_t>("C_GetMechanismInfo", log) : nullptr;
    if (!getMechInfo) return false;
    record(CKR_OK);

    CK_SLOT_ID slots[kMaxSlots];
    CK_ULONG slotCount = 0;
    {
        LogContextExitor listCtx(log, "getSlotList");
        const CK_BBOOL present = onlySlotsWithTokens ? 1 : 0;
        if (!record(getSlotList(present, nullptr, &slotCount))) {
            log.LogError("C_GetSlotList failed (1).");
            log_pkcs11_error(m_lastRv, log);
            return false;
        }
        log.LogDataUint32("slotCount", static_cast<uint32_t>(slotCount));
        if (slotCount > kMaxSlots) {
            log.LogError("Too many slots");
            return false;
        }
        if (slotCount > 0 && !record(getSlotList(present, slots, &slotCount))) {
            log.LogError("C_GetSlotList failed.");
            log_pkcs11_error(m_lastRv, log);
            return false;
        }
        log.LogDataUint32("slotCount2", static_cast<uint32_t>(slotCount));
    }

    int written = 0;
    for (CK_ULONG s = 0; s < slotCount && s < kMaxSlots; ++s) {
        LogContextExitor slotCtx(log, "getSlotInfo");
        CK_SLOT_INFO si;
        memset(&si, 0, sizeof si);
        if (!record(getSlotInfo(slots[s], &si))) {
            // One slot that cannot be read leaves the others listed.
            log.LogError("C_GetSlotInfo failed.");
            log.LogDataUint32("slotId", static_cast<uint32_t>(slots[s]));
            log_pkcs11_error(m_lastRv, log);
            continue;
        }
        const std::string description = fieldText(si.slotDescription, sizeof si.slotDescription);
        if (description.compare(0, 11, "UNAVAILABLE") == 0) continue;
        JsonAt slot(json, "slot[" + std::to_string(written++) + "].", log);
        slot.integer("id", slots[s]);
        slot.text("slotDescription", description);
        slot.text("manufacturerID", fieldText(si.manufacturerID, sizeof si.manufacturerID));
        slot.boolean("tokenPresent", (si.flags & CKF_TOKEN_PRESENT) != 0);
        slot.boolean("removableDevice", (si.flags & CKF_REMOVABLE_DEVICE) != 0);
        slot.boolean("hardwareSlot", (si.flags & CKF_HW_SLOT) != 0);
        slot.version("hardwareVersion", si.hardwareVersion);
        slot.version("firmwareVersion", si.firmwareVersion);
        if (!(si.flags & CKF_TOKEN_PRESENT)) continue;

        CK_TOKEN_INFO ti;
        memset(&ti, 0, sizeof ti);
        if (!record(getTokenInfo(slots[s], &ti))) {
            log.LogError("C_GetTokenInfo failed.");
            log_pkcs11_error(m_lastRv, log);
            slot.integer("error", m_lastRv);
            slot.text("errorMsg", m_lastRv == CKR_TOKEN_NOT_RECOGNIZED ? "CKR_TOKEN_NOT_RECOGNIZED" : "Failed");
            continue;
        }
        JsonAt token(json, "slot[" + std::to_string(written - 1) + "].token.", log);
        token.text("label", fieldText(ti.label, sizeof ti.label));
        token.text("manufacturerID", fieldText(ti.manufacturerID, sizeof ti.manufacturerID));
        token.text("model", fieldText(ti.model, sizeof ti.model));
        token.text("serialNumber", fieldText(ti.serialNumber, sizeof ti.serialNumber));
        int flagIndex = 0;
        for (const FlagName& f : kTokenFlags)
            if (ti.flags & f.bit) token.listItem("flags", flagIndex++, f.name);
        token.integer("maxSessionCount", ti.ulMaxSessionCount);
        token.integer("sessionCount", ti.ulSessionCount);
        token.integer("maxRwSessionCount", ti.ulMaxRwSessionCount);
        token.integer("rwSessionCount", ti.ulRwSessionCount);
        token.integer("maxPinLen", ti.ulMaxPinLen);
        token.integer("minPinLen", ti.ulMinPinLen);
        token.integer("totalPublicMemory", ti.ulTotalPublicMemory);
        token.integer("freePublicMemory", ti.ulFreePublicMemory);
        token.integer("totalPrivateMemory", ti.ulTotalPrivateMemory);
        token.integer("freePrivateMemory", ti.ulFreePrivateMemory);
        token.version("hardwareVersion", ti.hardwareVersion);
        token.version("firmwareVersion", ti.firmwareVersion);
        token.text("utcTime", fieldText(ti.utcTime, sizeof ti.utcTime));
        if (withoutMechanisms) continue;

        LogContextExitor mechCtx(log, "getMechanisms");
        CK_ULONG mechCount = 0;
        if (!record(getMechList(slots[s], nullptr, &mechCount))) {
            log.LogError("C_GetMechanismList failed (1).");
            log_pkcs11_error(m_lastRv, log);
            continue;
        }
        log.LogDataUint32("mechCount", static_cast<uint32_t>(mechCount));
        if (mechCount > kMaxMechanisms) {
            log.LogError("Too many mechanisms");
            continue;
        }
        CK_MECHANISM_TYPE mechs[kMaxMechanisms];
        if (mechCount > 0 && !record(getMechList(slots[s], mechs, &mechCount))) {
            log.LogError("C_GetMechanismList failed.");
            log_pkcs11_error(m_lastRv, log);
            continue;
        }
        log.LogDataUint32("mechCount2", static_cast<uint32_t>(mechCount));
        for (CK_ULONG m = 0; m < mechCount && m < kMaxMechanisms; ++m) {
            if (mechs[m] == CKM_RSA_PKCS) {
                CK_MECHANISM_INFO mi;
                memset(&mi, 0, sizeof mi);
                if (record(getMechInfo(slots[s], CKM_RSA_PKCS, &mi))) {
                    token.integer("rsa.minKeySize", mi.ulMinKeySize);
                    token.integer("rsa.maxKeySize", mi.ulMaxKeySize);
                } else {
                    log.LogError("C_GetMechanismInfo failed.");
                    log_pkcs11_error(m_lastRv, log);
                }
            }
            StringBuffer name;
            mechanismName(mechs[m], name);
            token.listItem("mechanism", static_cast<int>(m), name.getString());
        }
    }
    // Each slot's failures are in its own entry and the log: the listing
    // stands whatever the last call returned.
    return true;
}

bool ClsPkcs11::Discover(bool onlySlotsWithTokens, ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Discover");
    json.clear(m_log);
    if (m_sharedLibPath.isEmpty()) {
#ifdef _WIN32
        m_log.LogInfo("SharedLibPath is empty, scanning CSP's...");
        const WindowsCardServices* services = WindowsCardServices::get(m_log);
        const bool found = services && services->scanPkcs11(json, m_log);
        logSuccessFailure(found);
        return found;
#else
        m_log.LogInfo("SharedLibPath is empty...");
        logSuccessFailure(false);
        return false;
#endif
    }
    m_log.LogDataX("sharedLibPath", m_sharedLibPath);
    m_log.m_verboseLogging = true;
    bool ok = loadPkcs11Dll_2(m_log);
    if (!ok) m_log.LogError("Failed to load the PKCS11 shared library.");
    if (ok && !m_initialized && !(ok = pkcs11_initialize(m_log))) m_log.LogError("Failed to Initialize");
    if (ok && !(ok = C_GetInfo(json, m_log))) m_log.LogError("Failed to GetInfo");
    if (ok && !(ok = C_GetSlotsInfo(onlySlotsWithTokens, false, json, m_log))) m_log.LogError("Failed to GetSlotsInfo");
    logSuccessFailure(ok);
    return ok;
}
