// The component's life cycle, its hold on the shared tree, and its
// properties.
#include "mime/ClsMime.h"

#include <new>

#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/Hash.h"
#include "mime/MimeMessage2.h"
#include "mime/SharedMime.h"
#include "core/LogBase.h"
#include "platform/lvDateParser.h"

namespace {

int hashIdOrSha1(XString& name) {
    const int id = CryptDefs::hashAlg_strToInt(name.getUtf8());
    return id < 0 ? _lvHash::kSha1 : id;
}

void hashName(int id, XString& out) {
    StringBuffer name;
    if (!CryptDefs::hashAlg_intToStr(id, name)) name.setString("sha1");
    out.setFromSbUtf8(name);
}

void setLower(const StringBuffer& value, XString& out) {
    StringBuffer lower(value);
    lower.toLowerCase();
    out.setFromSbUtf8(lower);
}

}  // namespace

ClsMime::ClsMime()
    : m_signingHashAlg(_lvHash::kSha1), m_pkcs7CryptAlg(CryptDefs::encryptAlg_strToInt("aes", nullptr)),
      m_oaepHash(_lvHash::kSha256), m_oaepMgfHash(_lvHash::kSha1) {
    setClassNumber(kClassNumber);
    m_unwrapInfo.m_stopAtMultipartMixed = false;
    m_encryptCerts.setOwnsObjects(true);
}

ClsMime* ClsMime::createNewCls() {
    ClsMime* m = new (std::nothrow) ClsMime();
    if (m) m->initNew();
    return m;
}

ClsMime* ClsMime::createNewCls2(SharedMime* tree, uint64_t partId, bool useXPkcs7) {
    ClsMime* m = new (std::nothrow) ClsMime();
    if (!m) return nullptr;
    m->m_useXPkcs7 = useXPkcs7;
    if (tree) {
        tree->shm_incRefCount();
        m->m_sharedMime = tree;
        m->m_partId = partId;
    }
    return m;
}

ClsMime::~ClsMime() {
    CritSecExitor cs(this);
    if (checkObjectValidity()) dispose();
}

void ClsMime::dispose() {
    if (!checkObjectValidity()) return;
    LogNull quiet;
    m_unwrapInfo.clearResults(quiet);
    m_encryptCerts.removeAllObjects();
    if (m_sharedMime) m_sharedMime->shm_decRefCount();
    m_sharedMime = nullptr;
    m_partId = 0;
}

void ClsMime::initNew() {
    if (m_sharedMime && checkObjectValidity()) dispose();
    uint64_t rootId = 0;
    SharedMime* tree = SharedMime::newSharedMime(rootId);
    if (!tree) return;
    tree->shm_incRefCount();
    m_sharedMime = tree;
    m_partId = rootId;
}

ClsMime::PartAccess::PartAccess(ClsMime& mime) {
    for (int round = 0; round < 2 && !part; ++round) {
        if (!mime.m_sharedMime) mime.initNew();
        m_tree = mime.m_sharedMime;
        if (!m_tree) return;
        m_tree->lockMe();
        part = m_tree->findPart_Careful(mime.m_partId);
        if (part) return;
        m_tree->unlockMe();
        m_tree = nullptr;
        mime.m_log.LogInfo("Internal MIME part no longer exists within the MIME document.");
        mime.initNew();
    }
}

ClsMime::PartAccess::~PartAccess() {
    if (m_tree) m_tree->unlockMe();
}

// ---- properties kept by the component ----

void ClsMime::get_Pkcs7CryptAlg(XString& out) {
    CritSecExitor cs(this);
    StringBuffer name;
    CryptDefs::pkcs7CryptAlg_intToStr(m_pkcs7CryptAlg, name);
    out.setFromSbUtf8(name);
}

void ClsMime::put_Pkcs7CryptAlg(XString& name) {
    CritSecExitor cs(this);
    m_pkcs7CryptAlg = CryptDefs::pkcs7CryptAlg_strToInt(name.getUtf8());
}

void ClsMime::get_SigningHashAlg(XString& out) {
    CritSecExitor cs(this);
    hashName(m_signingHashAlg, out);
}

void ClsMime::put_SigningHashAlg(XString& name) {
    CritSecExitor cs(this);
    m_signingHashAlg = hashIdOrSha1(name);
}

void ClsMime::get_SigningAlg(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_usePss ? "RSASSA-PSS" : "PKCS1-V1_5");
}

void ClsMime::put_SigningAlg(XString& name) {
    CritSecExitor cs(this);
    m_usePss = name.containsSubstringNoCaseUtf8("pss");
}

void ClsMime::get_OaepHash(XString& out) {
    CritSecExitor cs(this);
    hashName(m_oaepHash, out);
}

void ClsMime::put_OaepHash(XString& name) {
    CritSecExitor cs(this);
    m_oaepHash = hashIdOrSha1(name);
}

void ClsMime::get_OaepMgfHash(XString& out) {
    CritSecExitor cs(this);
    hashName(m_oaepMgfHash, out);
}

void ClsMime::put_OaepMgfHash(XString& name) {
    CritSecExitor cs(this);
    m_oaepMgfHash = hashIdOrSha1(name);
}

void ClsMime::get_CmsOptions(XString& out) {
    CritSecExitor cs(this);
    StringBuffer text;
    _clsCades::get_CmsOptions(text);
    out.setFromSbUtf8(text);
}

void ClsMime::put_CmsOptions(XString& json) {
    CritSecExitor cs(this);
    _clsCades::put_CmsOptions(json.getUtf8());
}

int ClsMime::get_NumSignerCerts() {
    CritSecExitor cs(this);
    return m_unwrapInfo.m_signers.get_NumSignerCerts();
}

int ClsMime::get_NumEncryptCerts() {
    CritSecExitor cs(this);
    return m_unwrapInfo.m_decryptCerts.getSize();
}

void ClsMime::get_CurrentDateTime(XString& out) {
    StringBuffer date;
    _lvDateParser::generateCurrentDateRFC822(date);
    out.setFromSbUtf8(date);
}

// ---- properties of the part ----

void ClsMime::get_ContentType(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    PartAccess a(*this);
    if (a.part) setLower(a.part->m_contentType.m_mediaType, out);
}

void ClsMime::put_ContentType(XString& value) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    if (a.part) a.part->setContentType(value.getUtf8(), true, m_log);
}

void ClsMime::get_Encoding(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    PartAccess a(*this);
    if (a.part) setLower(a.part->m_encoding, out);
}

void ClsMime::put_Encoding(XString& value) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    if (a.part) a.part->setContentEncoding(value.getUtf8(), m_log);
}

void ClsMime::get_Disposition(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    PartAccess a(*this);
    if (a.part) setLower(a.part->m_disposition, out);
}

void ClsMime::put_Disposition(XString& value) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    if (a.part) a.part->setDisposition(value.getUtf8(), m_log);
}

void ClsMime::get_Boundary(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    PartAccess a(*this);
    if (a.part) out.setFromUtf8(a.part->getBoundary());
}

void ClsMime::put_Boundary(XString& value) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    if (a.part) a.part->setBoundary(value.getUtf8(), m_log);
}

void ClsMime::get_Charset(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    PartAccess a(*this);
    if (a.part) {
        StringBuffer name(a.part->getCharset());
        setLower(name, out);
    }
}

void ClsMime::put_Charset(XString& value) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    if (!a.part) return;
    if (value.isEmpty())
        a.part->clearCharset(m_log);
    else
        a.part->setCharset(value.getUtf8(), m_log);
}

void ClsMime::get_Filename(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    PartAccess a(*this);
    if (!a.part) return;
    StringBuffer name;
    a.part->getMimeFilename(name);
    out.setFromSbUtf8(name);
}

void ClsMime::put_Filename(XString& value) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    if (a.part) a.part->setFilenameUtf8(value.getUtf8(), m_log);
}

void ClsMime::get_Name(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    PartAccess a(*this);
    if (a.part) out.setFromSbUtf8(a.part->m_contentType.m_name);
}

void ClsMime::put_Name(XString& value) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    if (a.part) a.part->setNameUtf8(value.getUtf8(), m_log);
}

void ClsMime::get_Protocol(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    PartAccess a(*this);
    if (a.part) setLower(a.part->m_contentType.m_protocol, out);
}

void ClsMime::put_Protocol(XString& value) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    if (a.part) a.part->setProtocol(value.getUtf8(), m_log);
}

void ClsMime::get_Micalg(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    PartAccess a(*this);
    if (a.part) setLower(a.part->m_contentType.m_micalg, out);
}

void ClsMime::put_Micalg(XString& value) {
    CritSecExitor cs(this);
    m_signingHashAlg = hashIdOrSha1(value);
    XString canonical;
    hashName(m_signingHashAlg, canonical);
    PartAccess a(*this);
    if (a.part) a.part->setMicalg(canonical.getUtf8(), m_log);
}

int ClsMime::get_NumHeaderFields() {
    CritSecExitor cs(this);
    PartAccess a(*this);
    return a.part ? a.part->getNumHeaderFields() : 0;
}

int ClsMime::get_NumParts() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NumParts");
    PartAccess a(*this);
    const int n = a.part ? a.part->getNumParts() : 0;
    if (m_log.m_verboseLogging) m_log.LogDataLong("NumParts", n);
    return n;
}

bool ClsMime::get_UseMmDescription() {
    CritSecExitor cs(this);
    PartAccess a(*this);
    return a.part && a.part->getUseMmMessage();
}

void ClsMime::put_UseMmDescription(bool b) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    if (a.part) a.part->setUseMmMessage(b);
}

// ---- type tests ----

bool ClsMime::typeEquals(const char* type) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    return a.part && a.part->m_contentType.m_mediaType.equalsIgnoreCase(type);
}

bool ClsMime::typeBegins(const char* prefix) {
    CritSecExitor cs(this);
    PartAccess a(*this);
    return a.part && a.part->m_contentType.m_mediaType.beginsWithIgnoreCase(prefix);
}

bool ClsMime::IsPlainText() { return typeEquals("text/plain"); }
bool ClsMime::IsHtml() { return typeEquals("text/html"); }
bool ClsMime::IsXml() { return typeEquals("text/xml") || typeEquals("application/xml"); }
bool ClsMime::IsMultipartMixed() { return typeEquals("multipart/mixed"); }
bool ClsMime::IsMultipartAlternative() { return typeEquals("multipart/alternative"); }
bool ClsMime::IsMultipartRelated() { return typeEquals("multipart/related"); }
bool ClsMime::IsText() { return typeBegins("text/"); }
bool ClsMime::IsApplicationData() { return typeBegins("application/"); }
bool ClsMime::IsImage() { return typeBegins("image/"); }
bool ClsMime::IsAudio() { return typeBegins("audio/"); }
bool ClsMime::IsVideo() { return typeBegins("video/"); }

bool ClsMime::IsMultipart() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IsMultipart");
    PartAccess a(*this);
    const bool b = a.part && a.part->isMultipart();
    if (m_log.m_verboseLogging) m_log.LogDataLong("isMultipart", b ? 1 : 0);
    return b;
}

bool ClsMime::IsSigned() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IsSigned");
    PartAccess a(*this);
    return a.part && (a.part->isMultipartSigned() || a.part->isSignedData(m_log));
}

bool ClsMime::IsEncrypted() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IsEncrypted");
    PartAccess a(*this);
    return a.part && a.part->isSmimeEncrypted(m_log);
}

bool ClsMime::IsAttachment() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "IsAttachment");
    PartAccess a(*this);
    return a.part && a.part->isAttachment();
}
