// The component's header layer on the root part: named fields, the address
// fields and recipient lists, the Message-ID, and the received S/MIME facts.
#include <cstring>
#include "email/AttachmentIndex.h"

#include "core/LumvekCritSec.h"
#include "crypto/CryptDefs.h"
#include "crypto/Hash.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "platform/lvDateParser.h"
#include "text/CharsetNaming.h"
#include "text/EncodingConvert.h"
#include "x509/CertPool.h"

namespace {

void setOut(XString& out, const StringBuffer& value) { out.setFromSbUtf8(value); }

void hashName(int id, XString& out) {
    StringBuffer name;
    if (!CryptDefs::hashAlg_intToStr(id, name)) name.setString("sha1");
    out.setFromSbUtf8(name);
}

int hashIdOr(XString& name, int fallback) {
    const int id = CryptDefs::hashAlg_strToInt(name.getUtf8());
    return id < 0 ? fallback : id;
}

}  // namespace

bool ClsEmail::GetHeaderField(XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHeaderField");
    out.clear();
    if (!verifyEmailObject(false, m_log)) return false;
    StringBuffer n(name.getUtf8()), v;
    n.trim2();
    if (n.getSize() == 0) {
        m_log.LogError("Field name is missing");
        return false;
    }
    if (!m_email->getHeaderFieldUtf8(n.getString(), v, m_log)) {
        m_log.LogError("Header field does not exist");
        m_log.LogDataSb("fieldName", n);
        return false;
    }
    setOut(out, v);
    out.qbDecode();
    return true;
}

bool ClsEmail::GetHeaderFieldName(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer v;
    LogNull quiet;
    if (m_email && m_email->getHeaderFieldName(index, v, quiet)) setOut(out, v);
    return true;
}

bool ClsEmail::GetHeaderFieldValue(int index, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer v;
    LogNull quiet;
    if (m_email && m_email->getHeaderFieldValue(index, v, quiet)) {
        setOut(out, v);
        out.qbDecode();
    }
    return true;
}

int ClsEmail::GetHeaderFieldInt(XString& name) {
    CritSecExitor cs(this);
    StringBuffer v;
    LogNull quiet;
    if (!m_email || !m_email->getHeaderFieldUtf8(name.getUtf8(), v, quiet)) return 0;
    return v.intValue();
}

int ClsEmail::get_NumHeaderFields() {
    CritSecExitor cs(this);
    return m_email ? m_email->getNumHeaderFields() : 0;
}

bool ClsEmail::HasHeaderField(XString& name) {
    CritSecExitor cs(this);
    LogNull quiet;
    return m_email && m_email->hasHeaderField(name.getUtf8(), quiet);
}

bool ClsEmail::HasHeaderMatching(XString& name, XString& pattern, bool ignoreCase) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasHeaderMatching");
    if (!verifyEmailObject(false, m_log)) return false;
    return m_email->hasHeaderMatchingUtf8(name.getUtf8(), pattern.getUtf8(), ignoreCase, m_log);
}

void ClsEmail::AddHeaderField(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddHeaderField");
    if (!verifyEmailObject(false, m_log)) return;
    m_email->setHeaderField_a(name.getUtf8(), value.getUtf8(), m_prependHeaders, m_log);
}

void ClsEmail::AddHeaderField2(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddHeaderField2");
    if (!verifyEmailObject(false, m_log)) return;
    m_email->addHeaderField2_a(name.getUtf8(), value.getUtf8(), m_prependHeaders, m_log);
}

void ClsEmail::RemoveHeaderField(XString& name) {
    CritSecExitor cs(this);
    AttachmentIndex::noteChange();
    if (m_email) m_email->removeHeaderField(name.getUtf8());
}

void ClsEmail::get_Header(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "Header");
    out.clear();
    if (!m_email) return;
    StringBuffer h;
    m_email->getQBEncodedMimeHeader(h, m_log);
    setOut(out, h);
}

#define LV_EMAIL_FIELD_GETTER(Member, getter) \
    void ClsEmail::Member(XString& out) {     \
        CritSecExitor cs(this);               \
        out.clear();                          \
        if (!m_email) return;                 \
        StringBuffer v;                       \
        LogNull quiet;                        \
        m_email->getter(v, quiet);            \
        setOut(out, v);                       \
    }

LV_EMAIL_FIELD_GETTER(get_Mailer, getMailerUtf8)
LV_EMAIL_FIELD_GETTER(get_Uidl, getUidlUtf8)
LV_EMAIL_FIELD_GETTER(get_From, getFromFullUtf8)
LV_EMAIL_FIELD_GETTER(get_FromName, getFromNameUtf8)
LV_EMAIL_FIELD_GETTER(get_ReplyTo, getReplyToUtf8)
LV_EMAIL_FIELD_GETTER(get_BounceAddress, getSmtpReversePathUtf8)
#undef LV_EMAIL_FIELD_GETTER

void ClsEmail::get_Subject(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "Subject");
    out.clear();
    if (!m_email) return;
    StringBuffer v;
    m_email->getSubjectUtf8(v, m_log);
    m_log.LogDataSb("subject", v);
    setOut(out, v);
}

void ClsEmail::put_Subject(XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_Subject");
    if (!m_email) return;
    m_email->setHeaderField("Subject", value.getUtf8(), m_log);
    m_email->chooseCharsetIfNecessaryX(value, m_log);
}

void ClsEmail::put_Mailer(XString& value) {
    CritSecExitor cs(this);
    if (!m_email) return;
    StringBuffer v(value.getUtf8());
    v.trim2();
    m_email->setHeaderField("X-Mailer", v.getString(), m_log);
}

void ClsEmail::get_FileDistList(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    StringBuffer v;
    LogNull quiet;
    if (m_email && m_email->getHeaderFieldUtf8("ZOD-FileDistList", v, quiet)) setOut(out, v);
}

void ClsEmail::put_FileDistList(XString& value) {
    CritSecExitor cs(this);
    if (!m_email) return;
    StringBuffer v(value.getUtf8());
    v.trim2();
    if (v.getSize() == 0)
        m_email->removeHeaderField("ZOD-FileDistList");
    else
        m_email->setHeaderField("ZOD-FileDistList", v.getString(), m_log);
}

void ClsEmail::get_FromAddress(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!m_email) return;
    StringBuffer v;
    m_email->getFromAddrUtf8(v);
    setOut(out, v);
}

void ClsEmail::put_From(XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_From");
    if (m_email) m_email->setFromFullUtf8(value.getUtf8(), m_log);
}

void ClsEmail::put_FromName(XString& value) {
    CritSecExitor cs(this);
    if (m_email) m_email->setFromName(value.getUtf8(), m_log);
}

void ClsEmail::put_FromAddress(XString& value) {
    CritSecExitor cs(this);
    if (m_email) m_email->setFromAddr(value.getUtf8(), m_log);
}

void ClsEmail::put_ReplyTo(XString& value) {
    CritSecExitor cs(this);
    if (m_email) m_email->setReplyToUtf8(value.getUtf8(), m_log);
}

void ClsEmail::put_BounceAddress(XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_BounceAddress");
    if (!m_email) return;
    StringBuffer v(value.getUtf8());
    v.trim2();
    if (v.getSize() && !Email2::checkAddressText(v.getString(), m_log)) return;
    m_email->setHeaderField("ZOD-Bounce-Address", v.getString(), m_log);
}

// ---- recipients ----

bool ClsEmail::addRecipientMember(int kind, XString& name, XString& address) {
    CritSecExitor cs(this);
    static const char* const names[] = {"", "AddTo", "AddCC", "AddBcc"};
    LogContextExitor ctx(*this, names[kind]);
    if (!verifyEmailObject(false, m_log)) return false;
    const bool ok = m_email->addRecipient(kind, name.getUtf8(), address.getUtf8(), m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::addMultipleMember(int kind, XString& list) {
    CritSecExitor cs(this);
    static const char* const names[] = {"", "AddMultipleTo", "AddMultipleCC", "AddMultipleBcc"};
    LogContextExitor ctx(*this, names[kind]);
    if (!verifyEmailObject(false, m_log)) return false;
    const bool ok = m_email->addMultipleRecip(kind, list.getUtf8(), m_log) > 0;
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddTo(XString& name, XString& address) { return addRecipientMember(Email2::kTo, name, address); }
bool ClsEmail::AddCC(XString& name, XString& address) { return addRecipientMember(Email2::kCc, name, address); }
bool ClsEmail::AddBcc(XString& name, XString& address) { return addRecipientMember(Email2::kBcc, name, address); }
bool ClsEmail::AddMultipleTo(XString& list) { return addMultipleMember(Email2::kTo, list); }
bool ClsEmail::AddMultipleCC(XString& list) { return addMultipleMember(Email2::kCc, list); }
bool ClsEmail::AddMultipleBcc(XString& list) { return addMultipleMember(Email2::kBcc, list); }

void ClsEmail::ClearTo() {
    CritSecExitor cs(this);
    if (m_email) m_email->clearRecipients(Email2::kTo);
}
void ClsEmail::ClearCC() {
    CritSecExitor cs(this);
    if (m_email) m_email->clearRecipients(Email2::kCc);
}
void ClsEmail::ClearBcc() {
    CritSecExitor cs(this);
    if (m_email) m_email->clearRecipients(Email2::kBcc);
}

int ClsEmail::get_NumTo() {
    CritSecExitor cs(this);
    return m_email ? m_email->getNumRecipients(Email2::kTo) : 0;
}
int ClsEmail::get_NumCC() {
    CritSecExitor cs(this);
    return m_email ? m_email->getNumRecipients(Email2::kCc) : 0;
}
int ClsEmail::get_NumBcc() {
    CritSecExitor cs(this);
    return m_email ? m_email->getNumRecipients(Email2::kBcc) : 0;
}

namespace {

bool recipientFull(Email2* e, int kind, int index, XString& out) {
    out.clear();
    StringBuffer v;
    LogNull quiet;
    if (!e || !e->getRecipientFullUtf8(kind, index, v, quiet)) return false;
    out.setFromSbUtf8(v);
    return true;
}

bool recipientPart(Email2* e, int kind, int index, bool name, XString& out) {
    out.clear();
    StringBuffer v;
    if (e) {
        if (name)
            e->getRecipientNameUtf8(kind, index, v);
        else
            e->getRecipientAddrUtf8(kind, index, v);
    }
    out.setFromSbUtf8(v);
    return true;
}

}  // namespace

bool ClsEmail::GetTo(int index, XString& out) {
    CritSecExitor cs(this);
    return recipientFull(m_email, Email2::kTo, index, out);
}
bool ClsEmail::GetCC(int index, XString& out) {
    CritSecExitor cs(this);
    return recipientFull(m_email, Email2::kCc, index, out);
}
bool ClsEmail::GetBcc(int index, XString& out) {
    CritSecExitor cs(this);
    return recipientFull(m_email, Email2::kBcc, index, out);
}
bool ClsEmail::GetToAddr(int index, XString& out) {
    CritSecExitor cs(this);
    return recipientPart(m_email, Email2::kTo, index, false, out);
}
bool ClsEmail::GetCcAddr(int index, XString& out) {
    CritSecExitor cs(this);
    return recipientPart(m_email, Email2::kCc, index, false, out);
}
bool ClsEmail::GetBccAddr(int index, XString& out) {
    CritSecExitor cs(this);
    return recipientPart(m_email, Email2::kBcc, index, false, out);
}
bool ClsEmail::GetToName(int index, XString& out) {
    CritSecExitor cs(this);
    recipientPart(m_email, Email2::kTo, index, true, out);
    StringBuffer& v = out.getUtf8Sb_rw();
    if (v.beginsWith("'")) v.removeChunk(0, 1);
    if (v.endsWith("'")) v.shorten(1);
    return true;
}
bool ClsEmail::GetCcName(int index, XString& out) {
    CritSecExitor cs(this);
    return recipientPart(m_email, Email2::kCc, index, true, out);
}
bool ClsEmail::GetBccName(int index, XString& out) {
    CritSecExitor cs(this);
    return recipientPart(m_email, Email2::kBcc, index, true, out);
}

// ---- Message-ID ----

bool ClsEmail::GenerateMessageID(bool keepExisting) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GenerateMessageID");
    if (!verifyEmailObject(false, m_log)) return false;
    if (m_email->hasHeaderField("Message-ID", m_log)) {
        if (keepExisting) return true;
        m_email->removeHeaderField("Message-ID");
    }
    return m_email->generateMessageID(m_log);
}

// ---- received S/MIME facts ----

bool ClsEmail::get_ReceivedSigned() {
    CritSecExitor cs(this);
    if (!m_email || !m_email->getCommon()) return false;
    const StringBuffer& type = m_email->m_contentType.m_mediaType;
    return m_email->getCommon()->m_numSignedParts > 0 || type.containsSubstringNoCase("pkcs7-signature") ||
           type.equalsIgnoreCase("application/pkcs7");
}

bool ClsEmail::get_ReceivedEncrypted() {
    CritSecExitor cs(this);
    if (!m_email || !m_email->getCommon()) return false;
    return m_email->getCommon()->m_numEncryptedParts > 0 ||
           m_email->m_contentType.m_mediaType.containsSubstringNoCase("pkcs7-mime");
}

bool ClsEmail::get_SignaturesValid() {
    CritSecExitor cs(this);
    return m_email && m_email->getCommon() && m_email->getCommon()->m_allSignaturesValid;
}

bool ClsEmail::get_Decrypted() {
    CritSecExitor cs(this);
    return m_email && m_email->getCommon() && m_email->getCommon()->m_allDataDecrypted;
}

namespace {

void firstCertSubject(ExtPtrArray* certs, XString& out) {
    out.clear();
    Certificate* c = certs ? CertificateHolder::getNthCert(*certs, 0) : nullptr;
    LogNull quiet;
    if (c) c->getSubjectDN_noTags(out, quiet);
}

}  // namespace

void ClsEmail::get_SignedBy(XString& out) {
    CritSecExitor cs(this);
    firstCertSubject(m_email && m_email->getCommon() ? &m_email->getCommon()->m_signerCerts : nullptr, out);
}

void ClsEmail::get_EncryptedBy(XString& out) {
    CritSecExitor cs(this);
    firstCertSubject(m_email && m_email->getCommon() ? &m_email->getCommon()->m_decryptCerts : nullptr, out);
}

// ---- S/MIME choices kept by the component ----

void ClsEmail::get_SigningHashAlg(XString& out) {
    CritSecExitor cs(this);
    hashName(m_signingHashAlg, out);
}
void ClsEmail::put_SigningHashAlg(XString& name) {
    CritSecExitor cs(this);
    // SHA-256 unless SHA-1 (or another known hash) is named (RFC 8551).
    m_signingHashAlg = hashIdOr(name, _lvHash::kSha256);
    if (!m_email) return;
    XString stored;
    hashName(m_signingHashAlg, stored);
    m_email->setMicalg(stored.getUtf8(), m_log);
}
void ClsEmail::get_OaepHash(XString& out) {
    CritSecExitor cs(this);
    hashName(m_oaepHash, out);
}
void ClsEmail::put_OaepHash(XString& name) {
    CritSecExitor cs(this);
    m_oaepHash = hashIdOr(name, _lvHash::kSha256);
}
void ClsEmail::get_OaepMgfHash(XString& out) {
    CritSecExitor cs(this);
    hashName(m_oaepMgfHash, out);
}
void ClsEmail::put_OaepMgfHash(XString& name) {
    CritSecExitor cs(this);
    m_oaepMgfHash = hashIdOr(name, _lvHash::kSha1);
}
void ClsEmail::get_SigningAlg(XString& out) {
    CritSecExitor cs(this);
    out.setFromUtf8(m_signingAlgPss ? "RSASSA-PSS" : "PKCS1-V1_5");
}
void ClsEmail::put_SigningAlg(XString& name) {
    CritSecExitor cs(this);
    m_signingAlgPss = name.containsSubstringNoCaseUtf8("pss");
}
void ClsEmail::get_Pkcs7CryptAlg(XString& out) {
    CritSecExitor cs(this);
    StringBuffer name;
    if (!CryptDefs::encryptAlg_intToStr(m_pkcs7CryptAlg, name)) name.setString("aes");
    out.setFromSbUtf8(name);
}
void ClsEmail::put_Pkcs7CryptAlg(XString& name) {
    CritSecExitor cs(this);
    bool known = false;
    const int id = CryptDefs::encryptAlg_strToInt(name.getUtf8(), &known);
    if (known) m_pkcs7CryptAlg = id;
}

// ---- receipts and single fields ----

bool ClsEmail::get_ReturnReceipt() {
    CritSecExitor cs(this);
    if (!m_email) return false;
    StringBuffer v;
    LogNull quiet;
    if (m_email->getHeaderFieldUtf8("ZOD-ReturnReceipt", v, quiet) && v.equals("YES")) return true;
    v.clear();
    return m_email->getHeaderFieldUtf8("Disposition-Notification-To", v, quiet) && v.getSize() != 0;
}

void ClsEmail::put_ReturnReceipt(bool b) {
    CritSecExitor cs(this);
    if (!m_email) return;
    if (b) {
        m_email->setHeaderField("ZOD-ReturnReceipt", "YES", m_log);
    } else {
        m_email->removeHeaderField("ZOD-ReturnReceipt");
        m_email->removeHeaderField("Disposition-Notification-To");
    }
}

bool ClsEmail::UidlEquals(ClsEmail& other) {
    XString theirs, ours;
    other.get_Uidl(theirs);
    if (theirs.isEmpty()) return false;
    get_Uidl(ours);
    return strcmp(ours.getUtf8(), theirs.getUtf8()) == 0;
}

uint32_t ClsEmail::GetImapUid() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetImapUid");
    const uint32_t kFailed = 0xFFFFFFFFu;
    if (!verifyEmailObject(false, m_log)) return kFailed;
    StringBuffer uid, isUid;
    if (!m_email->getHeaderFieldUtf8("zod-imap-uid", uid, m_log)) {
        m_log.LogError("No lvx-imap-uid header field is present.");
        return kFailed;
    }
    if (!m_email->getHeaderFieldUtf8("zod-imap-isUid", isUid, m_log)) {
        m_log.LogError("No lvx-imap-isUid header found.");
        return kFailed;
    }
    if (!isUid.equalsIgnoreCase("YES")) {
        m_log.LogError("This email was fetched by sequence number and therefore no UID is available.");
        return kFailed;
    }
    return uid.uintValue();
}

bool ClsEmail::GetAltHeaderField(int index, XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAltHeaderField");
    out.clear();
    if (!verifyEmailObject(false, m_log)) return false;
    StringBuffer n(name.getUtf8()), v;
    n.trim2();
    if (n.getSize() == 0) {
        m_log.LogError("Field name is missing");
        return false;
    }
    Email2* alt = m_email->getAlternative(index);
    if (!alt) {
        m_log.LogError("Alternative does not exist");
        m_log.LogDataLong("index", index);
        return false;
    }
    if (!alt->getHeaderFieldUtf8(n.getString(), v, m_log)) {
        m_log.LogError("Header field does not exist");
        m_log.LogDataSb("fieldName", n);
        return false;
    }
    out.setFromSbUtf8(v);
    return true;
}

bool ClsEmail::GetMbHeaderField2(XString& charset, XString& name, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMbHeaderField2");
    if (!verifyEmailObject(false, m_log)) return false;
    StringBuffer v;
    if (name.isEmpty() || !m_email->getHeaderFieldUtf8(name.getUtf8(), v, m_log) || v.getSize() == 0) return true;
    StringBuffer cs2(charset.getUtf8());
    if (cs2.getSize() == 0 || cs2.equalsIgnoreCase("utf-8")) {
        out.append(v.getString(), v.getSize());
        return true;
    }
    EncodingConvert conv;
    conv.ChConvert3p(65001, cs2.getString(), reinterpret_cast<const unsigned char*>(v.getString()), v.getSize(), out,
                     m_log);
    return true;
}

// ---- encoded words ----

namespace {

void encodedWord(bool qForm, const unsigned char* data, unsigned n, XString& charset, XString& out) {
    StringBuffer word;
    if (qForm)
        Email2::qEncodeData(data, n, charset.getUtf8(), word);
    else
        Email2::bEncodeData(data, n, charset.getUtf8(), word);
    out.setFromSbUtf8(word);
}

void encodeText(bool qForm, XString& text, XString& charset, XString& out, LogBase& log) {
    out.clear();
    const int cp = CharsetNaming::GetCodePage_p(charset.getUtf8());
    DataBuffer bytes;
    if (cp > 0 && cp != 65001) {
        EncodingConvert conv;
        conv.EncConvert(65001, cp, reinterpret_cast<const unsigned char*>(text.getUtf8()), text.getSizeUtf8(), bytes,
                        log);
    } else {
        bytes.append(text.getUtf8(), text.getSizeUtf8());
    }
    encodedWord(qForm, bytes.getData2(), bytes.getSize(), charset, out);
}

}  // namespace

bool ClsEmail::QEncodeString(XString& text, XString& charset, XString& out) {
    encodeText(true, text, charset, out, m_log);
    return true;
}

bool ClsEmail::BEncodeString(XString& text, XString& charset, XString& out) {
    encodeText(false, text, charset, out, m_log);
    return true;
}

bool ClsEmail::QEncodeBytes(DataBuffer& data, XString& charset, XString& out) {
    encodedWord(true, data.getData2(), data.getSize(), charset, out);
    return true;
}

bool ClsEmail::BEncodeBytes(DataBuffer& data, XString& charset, XString& out) {
    encodedWord(false, data.getData2(), data.getSize(), charset, out);
    return true;
}
