// PIN roles, authentication and change, and the card properties report.
#include <cstdlib>
#include <cstring>

#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "windows/smartcard/ClsScMinidriver.h"

namespace {

const char* const kRoleNames[] = {"", "user", "admin", "role3", "role4", "role5", "role6", "role7"};

// The PIN's bytes in the system's 8-bit code page, in a buffer wiped when
// released.
void ansiBytes(XString& pin, DataBuffer& out) {
    out.setSecure(true);
    out.clear();
    const char* ansi = pin.getAnsi();
    if (ansi) out.append(ansi, static_cast<uint32_t>(strlen(ansi)));
}

void pinSetList(DWORD set, const char* base, ClsJsonObject& json, LogBase& log) {
    int i = 0;
    StringBuffer path(base);
    path.append("[i]");
    for (DWORD role = 1; role <= 7; ++role) {
        if (!(set & (1u << role))) continue;
        json.put_I(i++);
        json.updateString(path.getString(), kRoleNames[role], log);
    }
}

void hex8(DWORD v, StringBuffer& out) {
    out.clear();
    out.appendHex(static_cast<unsigned>(v), true, 8);
}

// A zero-terminated list of UTF-16 names, ended by an empty name, within n
// bytes.
void wideNames(const unsigned char* p, DWORD n, std::vector<StringBuffer>& out) {
    const DWORD units = n / 2;
    const wchar_t* w = reinterpret_cast<const wchar_t*>(p);
    DWORD i = 0;
    while (i < units && w[i]) {
        StringBuffer name;
        while (i < units && w[i]) name.appendChar(w[i] < 0x80 ? static_cast<char>(w[i++]) : (++i, '?'));
        out.push_back(name);
        ++i;
    }
}

}  // namespace

DWORD ClsScMinidriver::pinRole(XString& pinId) {
    StringBuffer id(pinId.getUtf8());
    id.trim2();
    id.toLowerCase();
    if (id.containsSubstring("admin")) return 2;
    const int n = atoi(id.getString());
    return n >= 3 && n <= 7 ? static_cast<DWORD>(n) : 1;
}

int ClsScMinidriver::pinResult(DWORD code, DWORD remaining, LogBase& log) {
    if (code == 0) return 0;
    if (code == md::kWrongChv) {
        log.LogError("Incorrect PIN.");
        log.LogDataLong("numAttemptsRemaining", static_cast<int32_t>(remaining));
        // No tries left after a wrong PIN means it is blocked now: never
        // the success number.
        if (remaining == 0) {
            log.LogError("PIN is now blocked because of too many incorrect attempts.");
            return -1;
        }
        return static_cast<int>(remaining);
    }
    if (code == md::kChvBlocked) {
        log.LogError("PIN is already blocked because of too many incorrect attempts.");
        return -1;
    }
    checkCode(code, log);
    return -2;
}

int ClsScMinidriver::pinAuthenticate(DWORD role, const unsigned char* pin, DWORD n, LogBase& log) {
    LogContextExitor ctx(log, "pinAuthenticate");
    logCard(log);
    if (!m_cardData.pfnCardAuthenticateEx && !m_cardData.pfnCardAuthenticatePin) {
        log.LogError("Must first AcquireContext.");
        return -2;
    }
    DWORD remaining = 0, rv;
    PBYTE p = const_cast<PBYTE>(pin);
    try {
        if (m_cardData.pfnCardAuthenticateEx) {
            rv = m_cardData.pfnCardAuthenticateEx(&m_cardData, role, 0, p, n, nullptr, nullptr, &remaining);
        } else {
            wchar_t user[8];
            wcscpy(user, role == 2 ? L"admin" : L"user");
            rv = m_cardData.pfnCardAuthenticatePin(&m_cardData, user, p, n, &remaining);
        }
    } catch (...) {
        rv = 1;
    }
    m_pinAuthenticated = rv == 0;
    return pinResult(rv, remaining, log);
}

void ClsScMinidriver::finishIntMethod(int result) {
    logSuccessFailure(result == 0);
    put_LastMethodSuccess(result == 0);
}

int ClsScMinidriver::PinAuthenticate(XString& pinId, XString& pin) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PinAuthenticate");
    DataBuffer bytes;
    ansiBytes(pin, bytes);
    const int r = pinAuthenticate(pinRole(pinId), bytes.getData2(), bytes.getSize(), m_log);
    finishIntMethod(r);
    return r;
}

int ClsScMinidriver::PinAuthenticateHex(XString& pinId, XString& pinHex) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PinAuthenticateHex");
    DataBuffer bytes;
    bytes.setSecure(true);
    bytes.appendEncoded(pinHex.getUtf8(), "hex");
    const int r = pinAuthenticate(pinRole(pinId), bytes.getData2(), bytes.getSize(), m_log);
    finishIntMethod(r);
    return r;
}

bool ClsScMinidriver::multiPinAuthenticate(XString& pinText, LogBase& log) {
    StringBuffer& text = pinText.getUtf8Sb();
    if (!text.containsChar('{') && !text.containsChar('}') && !text.containsChar(':') && !text.containsChar('"'))
        return pinAuthenticate(1, reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), log) == 0;
    LogContextExitor ctx(log, "multiPinAuthenticate");
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    if (!json) return false;
    _clsOwner own;
    own.m_p = json;
    if (!json->load(text.getString(), text.getSize(), log)) return false;
    const int n = json->get_Size();
    for (int i = 0; i < n; ++i) {
        XString name, pin;
        json->NameAt(i, name);
        json->StringAt(i, pin);
        log.LogDataX("role", name);
        StringBuffer& bytes = pin.getUtf8Sb();
        const int r = pinAuthenticate(pinRole(name), reinterpret_cast<const unsigned char*>(bytes.getString()),
                                      bytes.getSize(), log);
        pin.secureClear();
        if (r != 0) {
            log.LogError("PIN authentication failed for the role.");
            return false;
        }
        log.LogInfo("PIN authentication succeeded for the role.");
    }
    return true;
}

bool ClsScMinidriver::needsLoginEveryTime() {
    XString options;
    get_UncommonOptions(options);
    if (options.containsSubstringNoCaseUtf8("CardLoginEveryTime")) return true;
    StringBuffer& name = m_cardName.getUtf8Sb();
    return name.beginsWith("IDPrime MD") || name.beginsWith("CryptoCard Graphite");
}

int ClsScMinidriver::PinChange(XString& pinId, XString& currentPin, XString& newPin) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PinChange");
    logCard(m_log);
    int r = -2;
    if (need(reinterpret_cast<const void*>(m_cardData.pfnCardChangeAuthenticatorEx), m_log)) {
        const DWORD role = pinRole(pinId);
        DataBuffer cur, next;
        ansiBytes(currentPin, cur);
        ansiBytes(newPin, next);
        DWORD remaining = 0, rv;
        try {
            rv = m_cardData.pfnCardChangeAuthenticatorEx(&m_cardData, md::kPinChangeFlagChangePin, role, cur.getData2(),
                                                         cur.getSize(), role, next.getData2(), next.getSize(), 0,
                                                         &remaining);
        } catch (...) {
            rv = 1;
        }
        r = pinResult(rv, remaining, m_log);
    }
    finishIntMethod(r);
    return r;
}

bool ClsScMinidriver::PinDeauthenticate(XString& pinId) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PinDeauthenticate");
    bool ok = need(reinterpret_cast<const void*>(m_cardData.pfnCardDeauthenticateEx), m_log) &&
              checkCode(m_cardData.pfnCardDeauthenticateEx(&m_cardData, 1u << pinRole(pinId), 0), m_log);
    if (ok) m_pinAuthenticated = false;
    logSuccessFailure(ok);
    return ok;
}

bool ClsScMinidriver::getPinInfo(DWORD role, const char* roleName, ClsJsonObject& json, LogBase& log) {
    LogContextExitor ctx(log, "getPinInfo");
    md::PIN_INFO info;
    memset(&info, 0, sizeof info);
    info.dwVersion = 6;
    DWORD got = 0;
    DWORD rv = m_cardData.pfnCardGetProperty(&m_cardData, L"PIN Information", reinterpret_cast<PBYTE>(&info),
                                             sizeof info, &got, role);
    if (rv != 0) {
        log.LogData("pinRole", roleName);
        log.LogError("Unable to get CP_CARD_PIN_INFO");
        checkCode(rv, log);
        return false;
    }
    static const char* const kTypes[] = {"regular", "biometric", "challenge/response", "none"};
    static const char* const kPurposes[] = {"authentication", "digitalSignature", "encryption", "nonRepudiation",
                                            "administrator",  "primaryCard",      "unblockOnly"};
    static const char* const kPolicies[] = {"normal", "timed", "none", "alwaysPrompt"};
    StringBuffer prefix("pin.");
    prefix.append(roleName);
    prefix.append(".");
    auto path = [&](const char* member) {
        StringBuffer p(prefix);
        p.append(member);
        return p;
    };
    json.updateString(path("type").getString(), info.PinType < 4 ? kTypes[info.PinType] : "unknown", log);
    json.updateString(path("purpose").getString(), info.PinPurpose < 7 ? kPurposes[info.PinPurpose] : "unknown", log);
    pinSetList(info.dwChangePermission, path("changePermission").getString(), json, log);
    pinSetList(info.dwUnblockPermission, path("unblockPermission").getString(), json, log);
    if (info.cachePolicyType < 4)
        json.updateString(path("cachePolicy").getString(), kPolicies[info.cachePolicyType], log);
    StringBuffer hex;
    hex8(info.cachePolicyInfo, hex);
    json.updateString(path("policyInfo").getString(), hex.getString(), log);
    hex8(info.dwFlags, hex);
    json.updateString(path("flags").getString(), hex.getString(), log);
    if (info.PinType == 2 || info.PinType == 3) return true;
    DWORD strength = 0;
    rv = m_cardData.pfnCardGetProperty(&m_cardData, L"PIN Strength Verify", reinterpret_cast<PBYTE>(&strength),
                                       sizeof strength, &got, role);
    if (rv != 0) {
        log.LogData("pinRole", roleName);
        log.LogError("Unable to get CP_CARD_PIN_STRENGTH_VERIFY");
        checkCode(rv, log);
        return false;
    }
    json.updateBool(path("acceptPlainTextPin").getString(), (strength & 1) != 0, log);
    json.updateBool(path("generateSessionPin").getString(), (strength & 2) != 0, log);
    return true;
}

bool ClsScMinidriver::GetCardProperties(ClsJsonObject& json) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCardProperties");
    logCard(m_log);
    json.clear(m_log);
    if (!need(reinterpret_cast<const void*>(m_cardData.pfnCardGetProperty), m_log)) {
        logSuccessFailure(false);
        return false;
    }
    LogBase& log = m_log;
    auto get = [&](const wchar_t* name, void* buf, DWORD size, DWORD flags, const char* error) {
        DWORD got = 0;
        const DWORD rv = m_cardData.pfnCardGetProperty(&m_cardData, name, static_cast<PBYTE>(buf), size, &got, flags);
        if (rv == 0) return got ? got : size;
        log.LogError(error);
        checkCode(rv, log);
        return DWORD(0);
    };
    md::CARD_FREE_SPACE_INFO space = {1, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    const bool ok = get(L"Free Space", &space, sizeof space, 0, "Unable to get CP_CARD_FREE_SPACE") != 0;
    if (ok) {
        json.updateInt("bytesAvailable", static_cast<int>(space.dwBytesAvailable), log);
        json.updateInt("containersAvailable", static_cast<int>(space.dwKeyContainersAvailable), log);
        json.updateInt("maxKeyContainers", static_cast<int>(space.dwMaxKeyContainers), log);
    }
    md::CARD_CAPABILITIES caps = {1, FALSE, FALSE};
    if (get(L"Capabilities", &caps, sizeof caps, 0, "Unable to get CP_CARD_CAPABILITIES")) {
        json.updateBool("capabilities.fCertificateCompression", caps.fCertificateCompression != 0, log);
        json.updateBool("capabilities.fKeyGen", caps.fKeyGen != 0, log);
    }
    md::CARD_KEY_SIZES sizes = {1, 0, 0, 0, 0};
    if (get(L"Key Sizes", &sizes, sizeof sizes, 1, "Unable to get CP_CARD_KEYSIZES")) {
        json.updateInt("keySizes.minimumBitlen", static_cast<int>(sizes.dwMinimumBitlen), log);
        json.updateInt("keySizes.defaultBitlen", static_cast<int>(sizes.dwDefaultBitlen), log);
        json.updateInt("keySizes.maximumBitlen", static_cast<int>(sizes.dwMaximumBitlen), log);
        json.updateInt("keySizes.incrementalBitlen", static_cast<int>(sizes.dwIncrementalBitlen), log);
    }
    DWORD word = 0;
    if (get(L"Read Only Mode", &word, 4, 0, "Unable to get CP_CARD_READ_ONLY"))
        json.updateBool("readOnly", word != 0, log);
    word = 0;
    if (get(L"Cache Mode", &word, 4, 0, "Unable to get CP_CARD_CACHE_MODE") && word >= 1 && word <= 3) {
        static const char* const kModes[] = {"global", "session", "none"};
        json.updateString("cacheMode", kModes[word - 1], log);
    }
    word = 0;
    if (get(L"Supports Windows x.509 Enrollment", &word, 4, 0, "Unable to get CP_SUPPORTS_WIN_X509_ENROLLMENT"))
        json.updateBool("supportsWinX509Enrollment", word != 0, log);
    unsigned char buf[1024];
    DWORD n = get(L"Card Identifier", buf, 512, 0, "Unable to get CP_CARD_GUID");
    StringBuffer text;
    if (n && cardfiles::cardGuidText(buf, n, text, log)) json.updateString("guid", text.getString(), log);
    DWORD got = 0;
    const DWORD rv = m_cardData.pfnCardGetProperty(&m_cardData, L"Card Serial Number", buf, 512, &got, 0);
    if (rv == 0) {
        text.clear();
        text.appendHexDataNoWS(buf, got > 512 ? 512 : got, false);
        text.toLowerCase();
        json.updateString("serial", text.getString(), log);
    } else {
        log.LogError("Unable to get CP_CARD_SERIAL_NO.");
        checkCode(rv, log);
        log.LogError("The serial number is an optional property not supported by all cards.");
    }
    DWORD pins = 0;
    if (get(L"PIN List", &pins, 4, 0, "Unable to get CP_CARD_LIST_PINS")) {
        pinSetList(pins, "pins", json, log);
        for (DWORD role = 1; role <= 7; ++role)
            if (pins & (1u << role)) getPinInfo(role, kRoleNames[role], json, log);
    }
    pins = 0;
    if (get(L"Authenticated State", &pins, 4, 0, "Unable to get CP_CARD_AUTHENTICATED_STATE"))
        pinSetList(pins, "authenticatedState", json, log);
    word = 0;
    if (get(L"Key Import Support", &word, 4, 0, "Unable to get CP_KEY_IMPORT_SUPPORT")) {
        static const char* const kImport[] = {"plainText", "rsaKeyest", "eccKeyest", "symmetric"};
        int i = 0;
        for (unsigned bit = 0; bit < 4; ++bit) {
            if (!(word & (1u << bit))) continue;
            json.put_I(i++);
            json.updateString("importSupport[i]", kImport[bit], log);
        }
    }
    std::vector<StringBuffer> algorithms;
    for (DWORD flags : {1ul, 2ul}) {
        memset(buf, 0, sizeof buf);
        n = get(L"Algorithms", buf, sizeof buf, flags, "Unable to get CP_ENUM_ALGORITHMS.");
        std::vector<StringBuffer> names;
        if (n) wideNames(buf, n, names);
        for (const StringBuffer& name : names) {
            bool seen = false;
            for (const StringBuffer& a : algorithms) seen = seen || a.equals(name);
            if (!seen) algorithms.push_back(name);
        }
    }
    for (size_t i = 0; i < algorithms.size(); ++i) {
        json.put_I(static_cast<int>(i));
        json.updateString("algorithms[i]", algorithms[i].getString(), log);
    }
    int schemes = 0;
    auto scheme = [&](const char* name) {
        json.put_I(schemes++);
        json.updateString("paddingSchemes[i]", name, log);
    };
    word = 0;
    if (get(L"Padding Schemes", &word, 4, 1, "Unable to get CP_PADDING_SCHEMES") && (word & 1)) scheme("block");
    word = 0;
    if (get(L"Padding Schemes", &word, 4, 2, "Unable to get CP_PADDING_SCHEMES")) {
        if (word & 2) scheme("pkcs1");
        if (word & 4) scheme("pss");
        if (word & 8) scheme("oaep");
    }
    memset(buf, 0, sizeof buf);
    n = get(L"Chaining Modes", buf, 512, 0, "Unable to get CP_CHAINING_MODES .");
    if (n) {
        std::vector<StringBuffer> modes;
        wideNames(buf, n, modes);
        for (size_t i = 0; i < modes.size(); ++i) {
            json.put_I(static_cast<int>(i));
            json.updateString("chainingModes[i]", modes[i].getString(), log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}
