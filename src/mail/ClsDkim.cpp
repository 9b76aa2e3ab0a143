/*
 * Signs mail under DKIM and the older DomainKeys scheme, verifies and counts both kinds of
 * signature, and keeps the keys. Settings and private keys exist twice, one set for each scheme,
 * while one map of public keys serves the verification of both. Public keys reach that map from
 * text, a file or a DNS record, all through loadPublicKey, and verify passes the map on to
 * LumvekDkim. Methods working on a ClsBinData lock the component first and the data second;
 * keeping that one order prevents two threads from blocking each other.
 */
#include "mail/ClsDkim.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "keys/ClsPrivateKey.h"
#include "mail/DkimFields.h"
#include "mime/MimeParser.h"
#include "net/DnsResponse.h"
#include "util/ClsBinData.h"

namespace {

// Field names joined by colons, the form a signature's h= tag uses. Both schemes start with this
// list until a put method replaces it.
const char kDefaultHeaders[] = "mime-version:date:message-id:subject:from:to:content-type";

}  // namespace

ClsDkim* ClsDkim::createNewCls() { return new (std::nothrow) ClsDkim(); }

ClsDkim::ClsDkim() {
    setClassNumber(kClassNumber);
    m_dkimCanon.setFromUtf8("relaxed");
    // "nofws" is a canonicalization of DomainKeys that DKIM does not have, which is why each
    // scheme needs a setting of its own.
    m_domainKeyCanon.setFromUtf8("nofws");
    m_dkimAlg.setFromUtf8("rsa-sha256");
    m_domainKeyAlg.setFromUtf8("rsa-sha1");
    m_dkimHeaders.setFromUtf8(kDefaultHeaders);
    m_domainKeyHeaders.setFromUtf8(kDefaultHeaders);
}

ClsDkim::~ClsDkim() {}

void ClsDkim::dotNetDispose() {
    CritSecExitor cs(this);
    // Only the public keys are dropped; the private signing keys and the settings stay as they
    // are.
    m_publicKeys.clear();
}

// ---- Properties ----

#define LV_DKIM_TEXT_PROPERTY(Name, member)  \
    void ClsDkim::get_##Name(XString& out) { \
        CritSecExitor cs(this);              \
        out.copyFromX(member);               \
    }                                        \
    void ClsDkim::put_##Name(XString& v) {   \
        CritSecExitor cs(this);              \
        member.copyFromX(v);                 \
    }
// Each line makes a getter and a setter that copy under the lock. The setters store the text as
// given, untrimmed and unchecked; DkimCanon and DomainKeyAlg are written out below because their
// setters behave differently.
LV_DKIM_TEXT_PROPERTY(DkimAlg, m_dkimAlg)
LV_DKIM_TEXT_PROPERTY(DkimDomain, m_dkimDomain)
LV_DKIM_TEXT_PROPERTY(DkimHeaders, m_dkimHeaders)
LV_DKIM_TEXT_PROPERTY(DkimSelector, m_dkimSelector)
LV_DKIM_TEXT_PROPERTY(DomainKeyCanon, m_domainKeyCanon)
LV_DKIM_TEXT_PROPERTY(DomainKeyDomain, m_domainKeyDomain)
LV_DKIM_TEXT_PROPERTY(DomainKeyHeaders, m_domainKeyHeaders)
LV_DKIM_TEXT_PROPERTY(DomainKeySelector, m_domainKeySelector)
#undef LV_DKIM_TEXT_PROPERTY

void ClsDkim::get_DkimCanon(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_dkimCanon);
}

void ClsDkim::put_DkimCanon(XString& v) {
    CritSecExitor cs(this);
    // The work is done on a copy, so the caller's string keeps its form. " Simple " is stored as
    // "simple", and everything else, an empty or misspelt word included, as "relaxed".
    XString s;
    s.copyFromX(v);
    s.trim2();
    s.toLowerCase();
    m_dkimCanon.setFromUtf8(s.equalsUtf8("simple") ? "simple" : "relaxed");
}

void ClsDkim::get_DomainKeyAlg(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_domainKeyAlg);
}

// The value is ignored, so callers cannot replace the "rsa-sha1" set by the constructor, the one
// algorithm DomainKeys defines.
void ClsDkim::put_DomainKeyAlg(XString&) {}

int ClsDkim::get_DkimBodyLengthCount() {
    CritSecExitor cs(this);
    return static_cast<int>(m_dkimBodyLengthCount);
}

void ClsDkim::put_DkimBodyLengthCount(int v) {
    CritSecExitor cs(this);
    // Held unsigned, but the getter casts back, so a value reads as it was put: -1 is kept as
    // 4294967295 and returned as -1.
    m_dkimBodyLengthCount = static_cast<uint32_t>(v);
}

void ClsDkim::get_VerifyInfo(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    out.appendUtf8N(m_verifyInfo.getString(), m_verifyInfo.getSize());
}

// ---- Signing ----

bool ClsDkim::AddDkimSignature(DataBuffer& mime, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddDkimSignature");
    // The output is emptied before the message is read, so mime and out must be two different
    // buffers.
    out.clear();
    const bool ok = addDkimSig(mime, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDkim::AddDomainKeySignature(DataBuffer& mime, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddDomainKeySignature");
    out.clear();
    const bool ok = addDomainKeySig(mime, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDkim::DkimSign(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DkimSign");
    CritSecExitor csData(&bd);
    DataBuffer signedMime;
    // The signed message is built in its own buffer and moved into bd only after signing
    // succeeded; with a failure the && stops before takeData.
    const bool ok = addDkimSig(bd.m_data, signedMime, m_log) && bd.m_data.takeData(signedMime);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDkim::DomainKeySign(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DomainKeySign");
    CritSecExitor csData(&bd);
    DataBuffer signedMime;
    const bool ok = addDomainKeySig(bd.m_data, signedMime, m_log) && bd.m_data.takeData(signedMime);
    logSuccessFailure(ok);
    return ok;
}

// ---- Verifying and counting ----

bool ClsDkim::verify(bool dkim, const char* method, int index, DataBuffer& mime) {
    // DkimVerify and DomainKeyVerify already hold this lock when they call here, so it must allow
    // the same thread to enter again.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    // Cleared before any check, so that a call which finds no signature or gets too high an index
    // leaves empty info instead of the previous call's.
    m_verifyInfo.clear();
    DataBuffer work;
    dkimTravellingForm(mime, work);
    // The fields are counted in the same converted copy that the verifier receives, so index
    // refers to the same bytes in both places.
    DkimHeader header(reinterpret_cast<const char*>(work.getData2()), work.getSize());
    const int count = static_cast<int>(header.count(dkim ? "dkim-signature" : "domainkey-signature"));
    bool ok = false;
    if (count == 0) {
        m_log.LogError(dkim ? "No DKIM-Signature header fields are present."
                            : "No DomainKey-Signature header fields are present.");
    } else if (index < count) {
        // Both braces are added here whatever the verifier returns, so the info of a failed
        // verification is closed as well.
        m_verifyInfo.appendChar('{');
        ok = dkim ? LumvekDkim::verifyDkimSignedMime(index, work, m_verifyInfo, m_publicKeys, m_log)
                  : LumvekDkim::verifyDomainKeySignedMime(index, work, m_verifyInfo, m_publicKeys, m_log);
        m_verifyInfo.appendChar('}');
    } else {
        // The index counts from zero: with two signatures, 0 and 1 are verified and 2 ends here.
        m_log.LogDataLong(dkim ? "NumDkimSignatures" : "NumDomainKeySignatures", count);
        m_log.LogDataLong("index", index);
        m_log.LogError("Index out of range.");
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsDkim::VerifyDkimSignature(int index, DataBuffer& mime, ProgressEvent*) {
    return verify(true, "VerifyDkimSignature", index, mime);
}

// The data's lock is taken after the component's, as the signing methods do.
bool ClsDkim::DkimVerify(int index, ClsBinData& bd) {
    CritSecExitor cs(this);
    CritSecExitor csData(&bd);
    return verify(true, "DkimVerify", index, bd.m_data);
}

bool ClsDkim::VerifyDomainKeySignature(int index, DataBuffer& mime, ProgressEvent*) {
    return verify(false, "VerifyDomainKeySignature", index, mime);
}

bool ClsDkim::DomainKeyVerify(int index, ClsBinData& bd) {
    CritSecExitor cs(this);
    CritSecExitor csData(&bd);
    return verify(false, "DomainKeyVerify", index, bd.m_data);
}

// Counts in the buffer as it stands, without the converted copy that verify makes, and leaves the
// verify info alone.
int ClsDkim::countFields(const char* name, const DataBuffer& mime) {
    CritSecExitor cs(this);
    DkimHeader header(reinterpret_cast<const char*>(mime.getData2()), mime.getSize());
    return static_cast<int>(header.count(name));
}

int ClsDkim::NumDkimSignatures(DataBuffer& mime) { return countFields("dkim-signature", mime); }
int ClsDkim::NumDkimSigs(ClsBinData& bd) {
    CritSecExitor cs(this);
    // The data stays locked until the count is done, because countFields reads bd's own buffer and
    // not a copy.
    CritSecExitor csData(&bd);
    return countFields("dkim-signature", bd.m_data);
}
int ClsDkim::NumDomainKeySignatures(DataBuffer& mime) { return countFields("domainkey-signature", mime); }
int ClsDkim::NumDomainKeySigs(ClsBinData& bd) {
    CritSecExitor cs(this);
    CritSecExitor csData(&bd);
    return countFields("domainkey-signature", bd.m_data);
}

// ---- Keys ----

bool ClsDkim::loadSigningKey(_lvPublicKey& key, const char* method, XString* text, DataBuffer* bytes, XString* path,
                             const char* pathLogName, XString& password) {
    // Exactly one source is used: text if it is not null, otherwise bytes, otherwise the file.
    // With the first two null, path must not be null.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    // Marked before any branch uses the password, so the marking holds on the failing paths too.
    password.setSecureX(true);
    bool ok;
    if (text) {
        // The key text is a secret too: wiped when released.
        text->setSecureX(true);
        ok = key.loadAnyStringPw(true, *text, password, m_log);
    } else if (bytes) {
        ok = key.loadAnyOptionalPw(true, *bytes, &password, m_log);
    } else {
        m_log.LogDataX(pathLogName, *path);
        DataBuffer fileBytes;
        // Set before loading, so the buffer is already marked when the key's bytes arrive in it.
        fileBytes.setSecure(true);
        ok = DataBufferFile::loadFileUtf8(fileBytes, path->getUtf8(), &m_log) &&
             key.loadAnyOptionalPw(true, fileBytes, &password, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsDkim::LoadDkimPk(XString& keyText, XString& password) {
    return loadSigningKey(m_dkimKey, "LoadDkimPk", &keyText, nullptr, nullptr, nullptr, password);
}
bool ClsDkim::LoadDkimPkBytes(DataBuffer& keyBytes, XString& password) {
    return loadSigningKey(m_dkimKey, "LoadDkimPkBytes", nullptr, &keyBytes, nullptr, nullptr, password);
}
bool ClsDkim::LoadDkimPkFile(XString& path, XString& password) {
    return loadSigningKey(m_dkimKey, "LoadDkimPkFile", nullptr, nullptr, &path, "filePath", password);
}
// These three take the same route as the DKIM loaders but fill m_domainKeyKey, so the two schemes
// can sign with different keys.
bool ClsDkim::LoadDomainKeyPk(XString& keyText, XString& password) {
    return loadSigningKey(m_domainKeyKey, "LoadDomainKeyPk", &keyText, nullptr, nullptr, nullptr, password);
}
bool ClsDkim::LoadDomainKeyPkBytes(DataBuffer& keyBytes, XString& password) {
    return loadSigningKey(m_domainKeyKey, "LoadDomainKeyPkBytes", nullptr, &keyBytes, nullptr, nullptr, password);
}
bool ClsDkim::LoadDomainKeyPkFile(XString& path, XString& password) {
    return loadSigningKey(m_domainKeyKey, "LoadDomainKeyPkFile", nullptr, nullptr, &path, "path", password);
}

bool ClsDkim::SetDkimPrivateKey(ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDkimPrivateKey");
    // Fills the same m_dkimKey as the LoadDkimPk methods, so the key set by the latest successful
    // call of either kind is the one held.
    const bool ok = key.toPrivateKey(m_dkimKey, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDkim::SetDomainKeyPrivateKey(ClsPrivateKey& key) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDomainKeyPrivateKey");
    const bool ok = key.toPrivateKey(m_domainKeyKey, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDkim::loadPublicKey(XString& selector, XString& domain, const DataBuffer& keyBytes, LogBase& log) {
    // The key is parsed before the map is touched, so a bad key leaves an earlier entry under the
    // same name in place.
    std::unique_ptr<_lvPublicKey> key(new (std::nothrow) _lvPublicKey());
    if (!key || !key->loadAnyFormat(false, keyBytes, log)) {
        log.LogError("Invalid public key");
        return false;
    }
    XString s, d;
    s.copyFromX(selector);
    d.copyFromX(domain);
    s.trim2();
    d.trim2();
    // Selector "s1" and domain "example.com" are filed as "s1.example.com", without the
    // "_domainkey" part of the DNS name. Loading the same pair again replaces the old key; letter
    // case is kept as given.
    m_publicKeys[std::string(s.getUtf8()) + "." + d.getUtf8()] = std::move(key);
    return true;
}

bool ClsDkim::LoadPublicKey(XString& selector, XString& domain, XString& keyText) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPublicKey");
    DataBuffer bytes;
    // The text is handed on as its UTF-8 bytes, so keys from text and from files go through the
    // same format detection.
    bytes.append(keyText.getUtf8Sb());
    const bool ok = loadPublicKey(selector, domain, bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDkim::LoadPublicKeyFile(XString& selector, XString& domain, XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadPublicKeyFile");
    DataBuffer bytes;
    const bool ok =
        DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &m_log) && loadPublicKey(selector, domain, bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDkim::PrefetchPublicKey(XString& selector, XString& domain, ProgressEvent*) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "PrefetchPublicKey");
    XString s, d;
    s.copyFromX(selector);
    d.copyFromX(domain);
    // Trimmed here although loadPublicKey trims again, because the DNS name below is built from
    // these strings and a stray space would spoil the lookup.
    s.trim2();
    d.trim2();
    m_log.LogDataX("selector", s);
    m_log.LogDataX("domain", d);
    StringBuffer name;
    // DKIM publishes a key at selector, "_domainkey" and domain: "s1" and "example.com" ask for
    // "s1._domainkey.example.com".
    name.append3(s.getUtf8(), "._domainkey.", d.getUtf8());
    StringBuffer record;
    bool ok = LumvekResolve::lv_dkimLookup(name, record, m_log, false);
    if (ok) {
        m_log.LogDataSb("dnsText", record);
        DkimTags tags;
        // White space may stand inside the base64 of p= and is removed before decoding. A record
        // that does not parse gives an empty string and so takes the same path as a missing tag.
        const std::string p =
            tags.parse(record.getString(), record.getSize()) ? dkimStripWhiteSpace(tags.get("p")) : std::string();
        DataBuffer der;
        // In DKIM an empty p= means the key was revoked, so it has to fail here and not be filed
        // as a key.
        if (p.empty()) m_log.LogError("The key record has no key (an empty or missing p= tag).");
        // The steps depend on each other from left to right: only a key that is present and
        // decodes is loaded, and a failure at any step leaves the map unchanged.
        ok = !p.empty() && dkimBase64Decode(p, der) && loadPublicKey(s, d, der, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}
