/*
 * Builds and checks JSON Web Signatures (RFC 7515) in compact, flattened and general JSON form.
 * Headers, keys and loaded signatures sit in lists that share one index, so entry i of each
 * belongs to signature i. To create, the caller sets headers, keys and a payload, and createJws
 * joins the encoded parts and has sign produce each signature. To check, loadJws fills the same
 * header and payload fields and also keeps the received base64url text, which Validate needs for
 * the exact signed bytes. Private helpers run under the object lock that their public caller
 * holds.
 */
#include "crypt/ClsJws.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "crypt/JoseSign.h"
#include "json/ClsJsonObject.h"
#include "keys/ClsPrivateKey.h"
#include "keys/ClsPublicKey.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

using namespace jose;

namespace {

// The algorithms this component signs and checks, lower-cased.
bool knownAlg(const std::string& a) {
    // Names are compared whole, so callers pass alg through lowerTrim first. Later code picks a
    // key type from the first two letters alone, and this list is what stops a name such as
    // "hs999" from getting that far.
    static const char* const kNames[] = {"hs256", "hs384", "hs512", "rs256", "rs384",  "rs512", "ps256", "ps384",
                                         "ps512", "es256", "es384", "es512", "es256k", "eddsa", "none"};
    for (const char* n : kNames)
        if (a == n) return true;
    return false;
}

// A string shorter than the prefix compares unequal rather than failing, since compare clips the
// range to the string's length. "es" matches es256k as well as es256, but not eddsa.
bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

}  // namespace

// The nothrow form gives a null pointer when memory runs out, so the caller must test the result.
ClsJws* ClsJws::createNewCls() { return new (std::nothrow) ClsJws(); }

// With both preferences on, a single signature comes out compact. The flattened preference takes
// effect only once compact is turned off.
ClsJws::ClsJws() : m_preferCompact(true), m_preferFlattened(true) {}

ClsJws::~ClsJws() {}

bool ClsJws::get_PreferCompact() {
    CritSecExitor cs(this);
    return m_preferCompact;
}
void ClsJws::put_PreferCompact(bool on) {
    CritSecExitor cs(this);
    m_preferCompact = on;
}
bool ClsJws::get_PreferFlattened() {
    CritSecExitor cs(this);
    return m_preferFlattened;
}
void ClsJws::put_PreferFlattened(bool on) {
    CritSecExitor cs(this);
    m_preferFlattened = on;
}

// Takes the larger of the two header lists because a signature may have a protected header, an
// unprotected one or both: sizes 2 and 1 give 2. Keys do not count. createJws calls this with the
// object lock already held, so that lock has to be re-entrant.
int ClsJws::get_NumSignatures() {
    CritSecExitor cs(this);
    return int(std::max(m_protected.size(), m_unprotected.size()));
}

// ---- Headers and keys ----

bool ClsJws::SetProtectedHeader(int index, ClsJsonObject& header) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetProtectedHeader");
    if (!indexOk(index, m_log) || !checkClsArg(&header, m_log)) return false;
    // The copy is made before the list is touched, so a failed clone leaves any earlier header for
    // this index in place.
    ClsPtr<ClsJsonObject> copy = cloneJson(header);
    if (!copy) return false;
    m_protected.set(unsigned(index), std::move(copy));
    return true;
}

bool ClsJws::SetUnprotectedHeader(int index, ClsJsonObject& header) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetUnprotectedHeader");
    if (!indexOk(index, m_log) || !checkClsArg(&header, m_log)) return false;
    ClsPtr<ClsJsonObject> copy = cloneJson(header);
    if (!copy) return false;
    m_unprotected.set(unsigned(index), std::move(copy));
    return true;
}

// Returns a separate copy that the caller takes over, so edits to it do not reach the header used
// for signing. A bad index, an index with no header and a failed clone all give null.
ClsJsonObject* ClsJws::GetProtectedHeader(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetProtectedHeader");
    if (!indexOk(index, m_log)) return nullptr;
    ClsPtr<ClsJsonObject>* h = m_protected.get(unsigned(index));
    return h && *h ? cloneJson(**h).release() : nullptr;
}

ClsJsonObject* ClsJws::GetUnprotectedHeader(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetUnprotectedHeader");
    if (!indexOk(index, m_log)) return nullptr;
    ClsPtr<ClsJsonObject>* h = m_unprotected.get(unsigned(index));
    return h && *h ? cloneJson(**h).release() : nullptr;
}

// The key text is decoded into a local first and moved into the list only on success, so text that
// does not fit the encoding leaves an earlier key for the index unchanged.
bool ClsJws::SetMacKey(int index, XString& key, XString& encoding) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetMacKey");
    bool ok = indexOk(index, m_log);
    if (ok) {
        SecretBytes secret;
        ok = secret.data.appendEncoded(key.getUtf8(), encoding.getUtf8());
        if (!ok) m_log.LogError("Failed to decode the MAC key.");
        if (ok) m_macKeys.set(unsigned(index), std::move(secret));
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsJws::SetMacKeyBd(int index, ClsBinData& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetMacKeyBd");
    bool ok = indexOk(index, m_log) && checkClsArg(&key, m_log);
    if (ok) {
        // The key object has its own lock, held here so that its bytes cannot change while they
        // are being copied.
        CritSecExitor keyLock(&key);
        SecretBytes secret;
        secret.data.append(key.m_data);
        m_macKeys.set(unsigned(index), std::move(secret));
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsJws::SetPrivateKey(int index, ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPrivateKey");
    // storeKeyCopy serves both key setters, and the member pointer tells it which clone method to
    // use for this key type.
    const bool ok = jose::storeKeyCopy(*this, m_privateKeys, index, key, &ClsPrivateKey::clonePrivateKey,
                                       "Failed to clone private key", m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJws::SetPublicKey(int index, ClsPublicKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPublicKey");
    const bool ok = jose::storeKeyCopy(*this, m_publicKeys, index, key, &ClsPublicKey::clonePublicKey,
                                       "Failed to clone public key", m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- Payload ----

bool ClsJws::setPayloadText(XString& text, XString& charset, bool includeBom) {
    // The old payload is dropped before the conversion, so after a failure it is gone and a new
    // one must be set before creating a JWS.
    m_payload.clear();
    // A byte order mark becomes part of the payload and so of the signed bytes. In UTF-8, "hi" is
    // 2 bytes without it and 5 with it, and the two give different signatures.
    const bool ok = includeBom ? text.getConvertedWithPreamble(charset.getUtf8(), m_payload)
                               : text.getConverted(charset.getUtf8(), m_payload);
    if (!ok) m_log.LogError("Failed to convert the payload to the charset.");
    return ok;
}

bool ClsJws::SetPayload(XString& payload, XString& charset, bool includeBom) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPayload");
    return setPayloadText(payload, charset, includeBom);
}

bool ClsJws::SetPayloadSb(ClsStringBuilder& payload, XString& charset, bool includeBom) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPayloadSb");
    if (!checkClsArg(&payload, m_log)) return false;
    // The conversion reads the builder's string in place, so the builder stays locked until
    // setPayloadText returns.
    CritSecExitor sbLock(&payload);
    return setPayloadText(payload.m_str, charset, includeBom);
}

bool ClsJws::SetPayloadBd(ClsBinData& payload) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetPayloadBd");
    if (!checkClsArg(&payload, m_log)) return false;
    CritSecExitor bdLock(&payload);
    m_payload.clear();
    return m_payload.append(payload.m_data);
}

// Replaces the content of out, while the Sb and Bd variants below append to what their target
// already holds. After a load the payload can be read at once, whether or not Validate has been
// called, so a caller who relies on it must check Validate's result.
bool ClsJws::GetPayload(XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPayload");
    out.clear();
    return out.appendFromEncodingDb(m_payload, charset.getUtf8());
}

bool ClsJws::GetPayloadSb(XString& charset, ClsStringBuilder& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPayloadSb");
    if (!checkClsArg(&out, m_log)) return false;
    CritSecExitor sbLock(&out);
    return out.m_str.appendFromEncodingDb(m_payload, charset.getUtf8());
}

bool ClsJws::GetPayloadBd(ClsBinData& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPayloadBd");
    if (!checkClsArg(&out, m_log)) return false;
    CritSecExitor bdLock(&out);
    return out.m_data.append(m_payload);
}

// ---- Signing ----

bool ClsJws::headerParam(unsigned i, const char* name, std::string& out, LogBase& log) {
    ClsPtr<ClsJsonObject>* p = m_protected.get(i);
    if (p && paramOf(p->get(), name, out, log)) return true;
    ClsPtr<ClsJsonObject>* u = m_unprotected.get(i);
    return u && paramOf(u->get(), name, out, log);
}

// A missing protected header is not an error: it encodes as an empty string, and the signing input
// then starts with the dot, as in ".cGF5". False means only that the JSON could not be written.
bool ClsJws::encodedProtected(unsigned i, std::string& out, LogBase& log) {
    out.clear();
    ClsPtr<ClsJsonObject>* p = m_protected.get(i);
    if (!p || !*p) return true;
    std::string json;
    if (!emitCompact(**p, json, log)) return false;
    out = b64url(json);
    return true;
}

// Works from the algorithm to the key: alg selects the key list and the key type, and the key must
// then fit. The input is the encoded header, a dot and the encoded payload. sig64 is set only on
// success.
bool ClsJws::sign(unsigned i, const std::string& input, std::string& sig64, LogBase& log) {
    std::string alg;
    if (!headerParam(i, "alg", alg, log)) {
        log.LogError("No alg header parameter found for signature.");
        log.LogDataLong("index", int(i));
        return false;
    }
    alg = lowerTrim(alg);
    if (!knownAlg(alg)) {
        log.LogError("Unsupported alg");
        log.LogData("alg", alg.c_str());
        return false;
    }
    DataBuffer sig;
    if (alg == "none") {
        // "none" needs no key and yields an empty signature, so a compact JWS ends in its second
        // dot. Validate refuses such a JWS.
        sig64.clear();
        return true;
    }
    if (startsWith(alg, "hs")) {
        SecretBytes* key = m_macKeys.get(i);
        if (!key) {
            log.LogError("No MAC key was provided for signing.");
            log.LogDataLong("index", int(i));
            log.LogData("alg", alg.c_str());
            return false;
        }
        if (!hmacSign(hashIdForAlg(alg), key->data, input, sig, log)) {
            log.LogError("HMAC returned non-success.");
            return false;
        }
        sig64 = b64url(sig);
        return true;
    }
    ClsPtr<ClsPrivateKey>* priv = m_privateKeys.get(i);
    if (!priv) {
        log.LogError("No private key was provided for signing.");
        log.LogDataLong("index", int(i));
        log.LogData("alg", alg.c_str());
        return false;
    }
    // What is left after "none" and the HMAC names needs a private key. The names are split into
    // eddsa, the es group and, by elimination, the rs and ps groups, which both use an RSA key.
    _lvPublicKey& key = (*priv)->key();
    bool ok = false;
    if (alg == "eddsa") {
        const _lvEd25519* ed = key.getEd25519Key_careful();
        if (!ed) log.LogError("Need an Ed25519 private key for the requested algorithm.");
        ok = ed && edSign(*ed, input, sig, log);
    } else if (startsWith(alg, "es")) {
        const _lvEccKey* ec = key.getEccKey_careful();
        if (!ec) {
            log.LogError("Need an ECC private key for the requested algorithm.");
            return false;
        }
        // Each ES algorithm is tied to one curve, so an ES256 header with a P-384 key is refused
        // before anything is signed. An empty name from curveForEs skips this first test, and
        // es256k has its own test below.
        const std::string want = curveForEs(alg), have = curveOf(key, log);
        if (!want.empty() && want != have) {
            log.LogError("ECC private key's curve does not match the requested curve.");
            log.LogData("eccCurve", have.c_str());
            return false;
        }
        if (alg == "es256k" && have != "secp256k1") {
            log.LogError("ECC private key's curve does not match the requested curve.");
            log.LogData("eccCurve", have.c_str());
            return false;
        }
        // ES256K uses SHA-256 just as ES256 does, so the hash is looked up under the es256 name.
        ok = ecSign(*ec, hashIdForAlg(alg == "es256k" ? "es256" : alg), input, sig, log);
        if (!ok) log.LogError("ECC signature failed.");
    } else {
        rsa_key* rsa = key.getRsaKey_careful();
        if (!rsa) {
            log.LogError("Need an RSA private key for the requested algorithm.");
            return false;
        }
        // The third argument chooses between the two RSA schemes: true for the PS names (PSS
        // padding), false for the RS names (PKCS #1 v1.5).
        ok = rsaSign(*rsa, hashIdForAlg(alg), startsWith(alg, "ps"), input, sig, log);
        if (!ok) log.LogError("RSA signature failed.");
    }
    if (!ok) {
        log.LogDataLong("index", int(i));
        log.LogData("alg", alg.c_str());
        return false;
    }
    sig64 = b64url(sig);
    return true;
}

// The compact form has no place for an unprotected header, so a protected header at index 0 is
// required. The text that is signed is also the start of the output, which keeps the two
// identical.
bool ClsJws::createCompact(std::string& out, LogBase& log) {
    if (!m_protected.get(0)) {
        log.LogError("No protected header.");
        return false;
    }
    std::string header64, sig64;
    if (!encodedProtected(0, header64, log)) return false;
    const std::string input = header64 + "." + b64url(m_payload);
    if (!sign(0, input, sig64, log)) return false;
    out += input + "." + sig64;
    return true;
}

// Writes the members of one signature without the enclosing braces, so the flattened form can put
// them in the top-level object and the general form in an array element. At least one header must
// exist for the index, which means a gap in the indexes makes the whole creation fail.
bool ClsJws::appendSignatureMembers(unsigned i, const std::string& payload64, std::string& out, LogBase& log) {
    ClsPtr<ClsJsonObject>* p = m_protected.get(i);
    ClsPtr<ClsJsonObject>* u = m_unprotected.get(i);
    if (!p && !u) {
        log.LogError("No headers set for index");
        log.LogDataLong("index", int(i));
        return false;
    }
    std::string header64, sig64;
    if (!encodedProtected(i, header64, log)) return false;
    bool first = true;
    if (p) {
        out += "\"protected\":\"" + header64 + "\"";
        first = false;
    }
    if (u) {
        std::string json;
        if (!emitCompact(**u, json, log)) return false;
        // The comma depends on whether a protected member came before. The one in front of
        // "signature" needs no such test, because at least one header has been written by then.
        out += std::string(first ? "" : ",") + "\"header\":" + json;
    }
    // Only the protected header and the payload are covered by the signature. The unprotected
    // header is sent as it is, and changing it later does not break the signature unless it
    // supplies alg.
    if (!sign(i, header64 + "." + payload64, sig64, log)) return false;
    out += ",\"signature\":\"" + sig64 + "\"";
    return true;
}

// With general set, both preferences are ignored and the signatures array is written even for one
// signature. Otherwise one signature follows the preferences, and two or more always use the
// array. The JSON text is built in a local, so a signature that fails halfway leaves out
// unchanged.
bool ClsJws::createJws(std::string& out, bool general, LogBase& log) {
    LogContextExitor ctx(log, "createJws");
    const unsigned n = unsigned(get_NumSignatures());
    if (n == 0) {
        log.LogError("No headers were provided.");
        return false;
    }
    if (!general && n == 1 && m_preferCompact) return createCompact(out, log);
    const std::string payload64 = b64url(m_payload);
    std::string text = "{\"payload\":\"" + payload64 + "\",";
    if (!general && n == 1 && m_preferFlattened) {
        if (!appendSignatureMembers(0, payload64, text, log)) return false;
    } else {
        text += "\"signatures\":[";
        for (unsigned i = 0; i < n; ++i) {
            // Elements after the first bring their own comma, so two signatures give
            // [{...},{...}].
            text += i ? ",{" : "{";
            if (!appendSignatureMembers(i, payload64, text, log)) return false;
            text += "}";
        }
        text += "]";
    }
    out += text + "}";
    return true;
}

bool ClsJws::CreateJws(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Create");
    // Clearing first means a failed call leaves an empty result instead of text from an earlier
    // one.
    out.clear();
    std::string text;
    if (!createJws(text, false, m_log)) return false;
    return out.appendUtf8N(text.data(), unsigned(text.size()));
}

// Asks for the general form and appends to the builder. The builder is locked only after the text
// is complete, so it is not held during signing, and a failure leaves its content as it was.
bool ClsJws::CreateJwsSb(ClsStringBuilder& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateSb");
    if (!checkClsArg(&out, m_log)) return false;
    std::string text;
    if (!createJws(text, true, m_log)) return false;
    CritSecExitor sbLock(&out);
    return out.m_str.appendUtf8N(text.data(), unsigned(text.size()));
}

// ---- Loading ----

void ClsJws::clearLoaded() {
    m_payload.clear();
    m_protected.clear();
    m_unprotected.clear();
    m_loadedPayload.clear();
    m_loadedProtected.clear();
    m_loadedSignatures.clear();
}

// Reads one signature object, either an element of the signatures array or the whole flattened
// JWS. Both headers are optional, but the signature member is required. Entries stored before a
// failure are left for loadJws to clear.
bool ClsJws::loadSignature(unsigned i, ClsJsonObject& sig, LogBase& log) {
    std::string prot, value;
    if (paramOf(&sig, "protected", prot, log)) {
        DataBuffer json;
        if (!unb64url(prot, json)) {
            log.LogError("Failed to decode the protected header.");
            return false;
        }
        ClsPtr<ClsJsonObject> header = parseJson(str(json), log);
        if (!header) return false;
        // The received text is kept beside the parsed header because the signature covers those
        // exact characters. Writing the JSON out again could change spacing or member order and so
        // the signed bytes.
        m_loadedProtected.set(i, prot);
        m_protected.set(i, std::move(header));
    }
    // Presence is tested apart from the type, so a header that is a string or a number is reported
    // as an error instead of being treated as absent.
    if (sig.hasMember("header", log)) {
        ClsPtr<ClsJsonObject> header(sig.objectOf("header", log));
        if (!header) {
            log.LogError("The header member is not an object.");
            return false;
        }
        header->put_EmitCompact(true);
        m_unprotected.set(i, std::move(header));
    }
    if (!paramOf(&sig, "signature", value, log)) {
        log.LogError("The signature member is missing.");
        return false;
    }
    m_loadedSignatures.set(i, value);
    return true;
}

// Text that begins with an opening brace after trimming is read as JSON, and anything else as the
// compact form. A failed load clears everything it stored, so no half-loaded JWS remains, and the
// previous one is gone as well.
bool ClsJws::loadJws(const std::string& input, LogBase& log) {
    LogContextExitor ctx(log, "loadSb");
    clearLoaded();
    const std::string text = trimmed(input);
    if (text.empty() || text[0] != '{') {
        const std::vector<std::string> parts = splitDots(text);
        if (parts.size() != 3) {
            log.LogError("Invalid compact JWS serialization");
            return false;
        }
        DataBuffer header;
        ClsPtr<ClsJsonObject> obj;
        // The payload is decoded straight into the member, before the header has been decoded and
        // parsed. That is why the failure branch has to clear again.
        if (!unb64url(parts[1], m_payload) || !unb64url(parts[0], header) || !(obj = parseJson(str(header), log))) {
            log.LogError("Failed to decode the compact JWS.");
            clearLoaded();
            return false;
        }
        // The parts are stored still encoded: Validate rebuilds its input from parts 0 and 1 and
        // decodes part 2 only when checking.
        m_loadedPayload = parts[1];
        m_loadedProtected.set(0, parts[0]);
        m_loadedSignatures.set(0, parts[2]);
        m_protected.set(0, std::move(obj));
        return true;
    }
    ClsPtr<ClsJsonObject> root = parseJson(text, log);
    bool ok = bool(root);
    if (ok && !paramOf(root.get(), "payload", m_loadedPayload, log)) {
        log.LogError("The payload member is missing.");
        ok = false;
    }
    if (ok && !unb64url(m_loadedPayload, m_payload)) {
        log.LogError("Failed to decode the payload.");
        ok = false;
    }
    if (ok && root->hasMember("signatures", log)) {
        const int n = root->sizeOfArray("signatures", log);
        // Valid indexes run from 0 to kMaxIndex, so kMaxIndex + 1 elements is the most that fits.
        // The negative test comes first because the cast would turn -1 into a huge number.
        if (n < 0 || unsigned(n) > kMaxIndex + 1) {
            log.LogError("Invalid signatures array.");
            ok = false;
        }
        for (int i = 0; ok && i < n; ++i) {
            const std::string path = "signatures[" + std::to_string(i) + "]";
            ClsPtr<ClsJsonObject> sig(root->objectOf(path.c_str(), log));
            ok = sig && loadSignature(unsigned(i), *sig, log);
        }
    } else if (ok) {
        // In the flattened form the signature's members sit beside the payload in the top-level
        // object, so the root itself is read as signature 0.
        ok = loadSignature(0, *root, log);
    }
    if (!ok) clearLoaded();
    return ok;
}

bool ClsJws::LoadJws(XString& jws) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Load");
    const bool ok = loadJws(jws.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsJws::LoadJwsSb(ClsStringBuilder& jws) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadSb");
    bool ok = checkClsArg(&jws, m_log);
    if (ok) {
        std::string text;
        {
            // The text is copied under the builder's lock and the lock is released before parsing,
            // so other users of the builder do not wait for the load.
            CritSecExitor sbLock(&jws);
            text = jws.m_str.getUtf8();
        }
        ok = loadJws(text, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- Validation ----

int ClsJws::validateWithKey(unsigned i, const std::string& alg, const std::string& input, const DataBuffer& sig,
                            LogBase& log) {
    ClsPtr<ClsPublicKey>* pub = m_publicKeys.get(i);
    if (!pub) {
        log.LogError("No public key was set for the given index.");
        return -1;
    }
    _lvPublicKey& key = (*pub)->key();
    if (rsa_key* rsa = key.getRsaKey_careful()) {
        if (!startsWith(alg, "rs") && !startsWith(alg, "ps")) {
            log.LogError("RSA key provided, but alg indicates ECC.");
            return -1;
        }
        const int r = rsaVerify(*rsa, hashIdForAlg(alg), startsWith(alg, "ps"), input, sig, log);
        if (r < 0) log.LogError("RSA signature verification failed.");
        if (r == 0) log.LogError("RSA signature does not match.");
        return r;
    }
    if (const _lvEccKey* ec = key.getEccKey_careful()) {
        if (!startsWith(alg, "es")) {
            log.LogError("ECC key provided, but alg indicates RSA.");
            return -1;
        }
        const std::string have = curveOf(key, log);
        // Here es256k gets its curve name directly, so one comparison covers all ES names. A key
        // on another curve counts as a check that could not be made, -1, and not as a mismatch.
        const std::string want = alg == "es256k" ? std::string("secp256k1") : curveForEs(alg);
        if (want != have) {
            log.LogError("ECC public key's curve does not match the requested curve.");
            log.LogData("eccCurve", have.c_str());
            return -1;
        }
        const int r = ecVerify(*ec, hashIdForAlg(alg == "es256k" ? "es256" : alg), input, sig, log);
        if (r < 0) log.LogError("ECC signature verification failed.");
        if (r == 0) log.LogError("ECC signature does not match.");
        return r;
    }
    if (const _lvEd25519* ed = key.getEd25519Key_careful()) {
        if (alg != "eddsa") {
            log.LogError("Ed25519 key provided, but alg is not EdDSA.");
            return -1;
        }
        const int r = edVerify(*ed, input, sig, log);
        if (r == 0) log.LogError("Ed25519 signature does not match.");
        return r;
    }
    log.LogError("Public key is not RSA, ECC or Ed25519.");
    return -1;
}

// Returns 1 when the signature is valid, 0 when it is not and -1 when it could not be checked, so
// a caller must compare with 1 and not just test for nonzero. Needs a loaded JWS and a key set for
// the same index.
int ClsJws::Validate(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Validate");
    if (!indexOk(index, m_log)) return -1;
    m_log.LogDataLong("index", index);
    const unsigned i = unsigned(index);
    std::string alg;
    if (!headerParam(i, "alg", alg, m_log)) {
        m_log.LogError("No alg header parameter found for signature.");
        m_log.LogDataLong("index", index);
        return -1;
    }
    m_log.LogData("alg", alg.c_str());
    alg = lowerTrim(alg);
    // Starting from -1 means that a branch which only logs an error, such as a missing key or
    // "none", reports a check that was not made.
    int result = -1;
    const std::string* sig64 = m_loadedSignatures.get(i);
    DataBuffer sig;
    if (!sig64) {
        m_log.LogError("The loaded JWS did not contain a signature for the given index");
    } else if (alg == "none") {
        m_log.LogError("Cannot validate a signature where the alg = none.");
    } else if (!knownAlg(alg)) {
        m_log.LogError("Unsupported alg");
    } else {
        const std::string* prot = m_loadedProtected.get(i);
        // Joins the texts as received, in the same layout sign uses. Without a protected header
        // the input begins with the dot.
        const std::string input = (prot ? *prot : std::string()) + "." + m_loadedPayload;
        if (!unb64url(*sig64, sig)) {
            m_log.LogError("The signature is not valid base64url.");
            // A signature that cannot be decoded cannot match, so it counts as invalid and not as
            // unchecked.
            result = 0;
        } else if (startsWith(alg, "hs")) {
            // HMAC names look only in the MAC key list. A key stored with SetPublicKey is
            // therefore not taken as an HMAC secret, even if the header names an HS algorithm.
            SecretBytes* key = m_macKeys.get(i);
            if (!key) {
                m_log.LogError("No MAC key was set for the given index.");
            } else {
                result = hmacVerify(hashIdForAlg(alg), key->data, input, sig, m_log);
                if (result == 1) m_log.LogInfo("JWS MAC successfully validated.");
                if (result == 0)
                    m_log.LogError(
                        "JWS MAC is incorrect. The wrong MAC key was used, and/or the payload was different.");
            }
        } else {
            result = validateWithKey(i, alg, input, sig, m_log);
        }
    }
    m_log.LogDataLong("retval", result);
    return result;
}
