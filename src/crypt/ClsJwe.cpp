#include "crypt/ClsJwe.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

using namespace jose;

ClsJwe* ClsJwe::createNewCls() { return new (std::nothrow) ClsJwe(); }

ClsJwe::ClsJwe() : m_preferCompact(true), m_preferFlattened(true), m_loadedRecipients(0), m_inflateLimit(kMaxInflated) {
    m_aad.setSecure(true);
}

ClsJwe::~ClsJwe() {}

bool ClsJwe::get_PreferCompact() {
    CritSecExitor cs(this);
    return m_preferCompact;
}
void ClsJwe::put_PreferCompact(bool on) {
    CritSecExitor cs(this);
    m_preferCompact = on;
}
bool ClsJwe::get_PreferFlattened() {
    CritSecExitor cs(this);
    return m_preferFlattened;
}
void ClsJwe::put_PreferFlattened(bool on) {
    CritSecExitor cs(this);
    m_preferFlattened = on;
}

unsigned ClsJwe::recipientsForCreating() const {
    unsigned n = std::max(m_wrappingKeys.size(), std::max(m_publicKeys.size(), m_passwords.size()));
    return n ? n : 1;
}

int ClsJwe::get_NumRecipients() {
    CritSecExitor cs(this);
    return m_loaded ? m_loadedRecipients : int(recipientsForCreating());
}

// The compact form carries only the protected header, one encrypted key and
// no AAD: anything more chooses a JSON form rather than being dropped.
bool ClsJwe::compactChosen() const {
    return m_preferCompact && m_protected && !m_unprotected && m_recipientHeaders.size() == 0 &&
           recipientsForCreating() == 1 && m_aad.getSize() == 0;
}

// ---- Headers ----

bool ClsJwe::sharedParam(const char* name, std::string& out, LogBase& log) {
    return paramOf(m_protected.get(), name, out, log) || paramOf(m_unprotected.get(), name, out, log);
}

bool ClsJwe::recipientParam(unsigned i, const char* name, std::string& out, LogBase& log) {
    ClsPtr<ClsJsonObject>* h = m_recipientHeaders.get(i);
    if (h && paramOf(h->get(), name, out, log)) return true;
    return i == 0 && strcmp(name, "tag") == 0 && paramOf(m_protected.get(), name, out, log);
}

bool ClsJwe::recipientThenShared(unsigned i, const char* name, std::string& out, LogBase& log) {
    ClsPtr<ClsJsonObject>* h = m_recipientHeaders.get(i);
    return (h && paramOf(h->get(), name, out, log)) || sharedParam(name, out, log);
}

std::string ClsJwe::recipientAlg(unsigned i, const std::string& sharedAlg, LogBase& log) {
    std::string alg;
    ClsPtr<ClsJsonObject>* h = m_recipientHeaders.get(i);
    if (h) paramOf(h->get(), "alg", alg, log);
    alg = trimmed(alg);
    return alg.empty() ? trimmed(sharedAlg) : alg;
}

bool ClsJwe::putKeyParam(unsigned i, const char* name, const std::string& value, LogBase& log) {
    ClsJsonObject* target = nullptr;
    if (compactChosen()) {
        target = m_protected.get();
    } else {
        ClsPtr<ClsJsonObject>* h = m_recipientHeaders.get(i);
        if (!h || !*h) {
            ClsPtr<ClsJsonObject> fresh = parseJson("{}", log);
            if (!fresh) return false;
            m_recipientHeaders.set(i, std::move(fresh));
            h = m_recipientHeaders.get(i);
        }
        target = h->get();
    }
    if (!target->updateString(name, value.c_str(), log)) {
        log.LogError("Failed to add a key management parameter to a header.");
        log.LogData("param", name);
        return false;
    }
    return true;
}

bool ClsJwe::SetProtectedHeader(ClsJsonObject& header) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetProtectedHeader");
    if (!checkClsArg(&header, m_log)) return false;
    m_protected = cloneJson(header);
    return bool(m_protected);
}

bool ClsJwe::SetUnprotectedHeader(ClsJsonObject& header) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetUnprotectedHeader");
    if (!checkClsArg(&header, m_log)) return false;
    m_unprotected = cloneJson(header);
    return bool(m_unprotected);
}

bool ClsJwe::SetRecipientHeader(int index, ClsJsonObject& header) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetRecipientHeader");
    if (!indexOk(index, m_log) || !checkClsArg(&header, m_log)) return false;
    ClsPtr<ClsJsonObject> copy = cloneJson(header);
    if (!copy) return false;
    m_recipientHeaders.set(unsigned(index), std::move(copy));
    return true;
}

bool ClsJwe::GetProtectedHeader(ClsJsonObject& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetProtectedHeader");
    if (!checkClsArg(&out, m_log)) return false;
    std::string json;
    if (!m_protected) {
        m_log.LogError("This object has not yet been loaded with a JWE.");
        return false;
    }
    return emitCompact(*m_protected, json, m_log) && out.load(json.data(), unsigned(json.size()), m_log);
}

bool ClsJwe::GetHeader(ClsJsonObject& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeader");
    if (!checkClsArg(&out, m_log)) return false;
    std::string json;
    if (!m_loaded) {
        m_log.LogError("This object has not yet been loaded with a JWE.");
        return false;
    }
    return emitCompact(*m_loaded, json, m_log) && out.load(json.data(), unsigned(json.size()), m_log);
}

int ClsJwe::FindRecipient(XString& paramName, XString& paramValue, bool caseSensitive) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindRecipient");
    int found = -1;
    const std::string want = paramValue.getUtf8();
    for (unsigned i = 0; found < 0 && i < m_recipientHeaders.size(); ++i) {
        ClsPtr<ClsJsonObject>* h = m_recipientHeaders.get(i);
        std::string v;
        if (!h || !paramOf(h->get(), paramName.getUtf8(), v, m_log)) continue;
        bool same = v.size() == want.size();
        for (size_t k = 0; same && k < v.size(); ++k)
            same = caseSensitive
                       ? v[k] == want[k]
                       : tolower(static_cast<unsigned char>(v[k])) == tolower(static_cast<unsigned char>(want[k]));
        if (same) found = int(i);
    }
    m_log.LogDataLong("retval", found);
    return found;
}

// ---- Keys, passwords and AAD ----

bool ClsJwe::SetWrappingKey(int index, XString& encodedKey, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetWrappingKey");
    if (!indexOk(index, m_log)) return false;
    SecretBytes key;
    if (!key.data.appendEncoded(encodedKey.getUtf8(), encoding.getUtf8())) {
        m_log.LogError("Failed to decode the wrapping key.");
        return false;
    }
    m_wrappingKeys.set(unsigned(index), std::move(key));
    return true;
}

bool ClsJwe::SetPassword(int index, XString& password) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPassword");
    if (!indexOk(index, m_log)) return false;
    SecretBytes pw;
    pw.data.append(password.getUtf8Sb());
    m_passwords.set(unsigned(index), std::move(pw));
    return true;
}

bool ClsJwe::SetPublicKey(int index, ClsPublicKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPublicKey");
    const bool ok = jose::storeKeyCopy(*this, m_publicKeys, index, key, &ClsPublicKey::clonePublicKey,
                                       "Failed to clone public key", m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJwe::SetPrivateKey(int index, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPrivateKey");
    const bool ok = jose::storeKeyCopy(*this, m_privateKeys, index, key, &ClsPrivateKey::clonePrivateKey,
                                       "Failed to clone private key", m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJwe::SetAad(XString& aad, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAad");
    m_aad.clear();
    return aad.getConverted(charset.getUtf8(), m_aad);
}

bool ClsJwe::SetAadBd(ClsBinData& aad) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAadBd");
    if (!checkClsArg(&aad, m_log)) return false;
    CritSecExitor bdLock(&aad);
    m_aad.clear();
    return m_aad.append(aad.m_data);
}

// ---- Loading ----

void ClsJwe::clearLoaded() {
    m_loaded.reset();
    m_loadedRecipients = 0;
    m_protected.reset();
    m_unprotected.reset();
    m_recipientHeaders.clear();
    m_loadedProtected.clear();
    m_aad.clear();
}

bool ClsJwe::loadedMember(const std::string& path, std::string& out, LogBase& log) {
    return m_loaded && paramOf(m_loaded.get(), path.c_str(), out, log);
}

bool ClsJwe::loadJwe(const std::string& input, LogBase& log) {
    LogContextExitor ctx(log, "loadJwe");
    clearLoaded();
    std::string text = trimmed(input);
    if (text.empty() || text[0] != '{') {
        const std::vector<std::string> parts = splitDots(text);
        if (parts.size() != 5) {
            log.LogError("Invalid JWE compact serialization.");
            log.LogDataLong("numParts", int(parts.size()));
            return false;
        }
        // The parts are base64url or invalid; a quote or backslash in one
        // must not change the JSON it is put into.
        for (const std::string& p : parts)
            if (p.find_first_of("\"\\") != std::string::npos) {
                log.LogError("Invalid JWE compact serialization.");
                return false;
            }
        static const char* const kNames[] = {"protected", "encrypted_key", "iv", "ciphertext", "tag"};
        text = "{";
        for (unsigned k = 0; k < 5; ++k)
            text += std::string(k ? "," : "") + "\"" + kNames[k] + "\":\"" + parts[k] + "\"";
        text += "}";
    }
    bool ok = bool(m_loaded = parseJson(text, log));
    std::string value;
    if (ok && paramOf(m_loaded.get(), "protected", m_loadedProtected, log)) {
        DataBuffer json;
        ok = unb64url(m_loadedProtected, json) && (m_protected = parseJson(str(json), log));
        if (!ok) log.LogError("Failed to decode the protected header.");
    }
    if (ok && paramOf(m_loaded.get(), "aad", value, log)) {
        ok = unb64url(value, m_aad);
        if (!ok) log.LogError("Failed to decode the aad member.");
    }
    if (ok && m_loaded->hasMember("unprotected", log)) {
        m_unprotected.reset(m_loaded->objectOf("unprotected", log));
        ok = bool(m_unprotected);
        if (!ok) log.LogError("The unprotected member is not an object.");
    }
    if (ok && m_loaded->hasMember("recipients", log)) {
        const int n = m_loaded->sizeOfArray("recipients", log);
        ok = n > 0 && unsigned(n) <= kMaxIndex + 1;
        if (!ok) log.LogError("Invalid recipients array.");
        for (int i = 0; ok && i < n; ++i) {
            const std::string path = "recipients[" + std::to_string(i) + "].header";
            if (!m_loaded->hasMember(path.c_str(), log)) continue;
            ClsPtr<ClsJsonObject> h(m_loaded->objectOf(path.c_str(), log));
            ok = bool(h);
            if (ok) m_recipientHeaders.set(unsigned(i), std::move(h));
        }
        m_loadedRecipients = n;
    } else if (ok) {
        m_loadedRecipients = 1;
        if (m_loaded->hasMember("header", log)) {
            ClsPtr<ClsJsonObject> h(m_loaded->objectOf("header", log));
            ok = bool(h);
            if (ok) m_recipientHeaders.set(0, std::move(h));
        }
    }
    if (!ok) clearLoaded();
    return ok;
}

bool ClsJwe::LoadJwe(XString& jwe) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadJwe");
    return loadJwe(jwe.getUtf8(), m_log);
}

bool ClsJwe::LoadJweSb(ClsStringBuilder& jwe) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadJweSb");
    if (!checkClsArg(&jwe, m_log)) return false;
    std::string text;
    {
        CritSecExitor sbLock(&jwe);
        text = jwe.m_str.getUtf8();
    }
    return loadJwe(text, m_log);
}
