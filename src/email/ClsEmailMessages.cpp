// The component's attached messages, digest members, parts of a type and
// generated file name.
#include "core/LumvekCritSec.h"
#include "email/AttachmentIndex.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"

bool ClsEmail::AttachMessage(DataBuffer& mime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AttachMessage");
    const bool ok = verifyEmailObject(false, m_log) && m_email->attachMessage(mime, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AttachEmail(ClsEmail& other) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AttachEmail");
    bool ok = verifyEmailObject(false, m_log);
    DataBuffer mime;
    if (ok) {
        CritSecExitor otherLock(&other);
        ok = other.getMimeBinary(mime, m_log);
    }
    ok = ok && m_email->attachMessage(mime, m_log);
    logSuccessFailure(ok);
    return ok;
}

int ClsEmail::get_NumAttachedMessages() {
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "NumAttachedMessages");
    return m_email ? m_email->getNumAttachedMessages(m_log) : 0;
}

Email2* ClsEmail::getAttachedEmail(int index, LogBase& log) {
    if (!m_email) return nullptr;
    const bool unwrap = !m_log.m_uncommonOptions.containsSubstringNoCase("NoUnwrapAttachedMessage");
    int counter = 0;
    Email2* found = m_email->getAttachedMessage(index, counter, unwrap, getSystemCertsPtr(), log);
    if (!found) {
        log.LogError("Attached message index out of range.");
        log.LogDataLong("index", index);
        LogNull quiet;
        log.LogDataLong("num_attached_msgs", m_email->getNumAttachedMessages(quiet));
    }
    return found;
}

ClsEmail* ClsEmail::GetAttachedMessage(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachedMessage");
    if (!verifyEmailObject(false, m_log)) return nullptr;
    Email2* root = getAttachedEmail(index, m_log);
    return root ? createNewClsEm(root) : nullptr;
}

bool ClsEmail::GetAttachedMessageAttr(int index, XString& fieldName, XString& attrName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachedMessageAttr");
    out.clear();
    bool ok = verifyEmailObject(false, m_log);
    StringBuffer value;
    int counter = 0;
    ok = ok && m_email->getAttachedMessageAttr(index, counter, fieldName.getUtf8(), attrName.getUtf8(), m_log, value);
    if (!ok) {
        m_log.LogDataX("fieldName", fieldName);
        m_log.LogDataX("attrName", attrName);
    }
    out.setFromSbUtf8(value);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::GetAttachedMessageFilename(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachedMessageFilename");
    out.clear();
    bool ok = verifyEmailObject(false, m_log);
    StringBuffer value;
    int counter = 0;
    ok = ok && m_email->getAttachedMessageAttr(index, counter, "Content-Disposition", "filename", m_log, value);
    out.setFromSbUtf8(value);
    logSuccessFailure(ok);
    return ok;
}

void ClsEmail::RemoveAttachedMessage(int index) {
    CritSecExitor cs(this);
    AttachmentIndex::noteChange();
    if (m_email) m_email->removeAttachedMessage(index);
}

void ClsEmail::RemoveAttachedMessages() {
    CritSecExitor cs(this);
    AttachmentIndex::noteChange();
    if (m_email) m_email->removeAttachedMessages();
}

int ClsEmail::get_NumDigests() {
    CritSecExitor cs(this);
    Email2* digest = m_email ? m_email->findMultipartEnclosure(Email2::kDigest, 0) : nullptr;
    return digest ? digest->getNumDigests() : 0;
}

ClsEmail* ClsEmail::GetDigest(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDigest");
    Email2* digest = m_email ? m_email->findMultipartEnclosure(Email2::kDigest, 0) : nullptr;
    Email2* root = digest ? digest->getNthDigest(index, getSystemCertsPtr(), m_log) : nullptr;
    return root ? createNewClsEm(root) : nullptr;
}

Email2* ClsEmail::partOfType(int index, XString& contentType, bool inlineOnly, bool excludeAttachments, int& count) {
    if (!verifyEmailObject(false, m_log)) return nullptr;
    return m_email->getNthPartOfType(index, contentType.getUtf8(), inlineOnly, excludeAttachments, count, m_log);
}

int ClsEmail::GetNumPartsOfType(XString& contentType, bool inlineOnly, bool excludeAttachments) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetNumPartsOfType");
    int count = 0;
    partOfType(99999, contentType, inlineOnly, excludeAttachments, count);
    return count;
}

bool ClsEmail::GetNthTextPartOfType(int index, XString& contentType, bool inlineOnly, bool excludeAttachments,
                                    XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetNthTextPartOfType");
    out.clear();
    int count = 0;
    Email2* part = partOfType(index, contentType, inlineOnly, excludeAttachments, count);
    if (part) out.appendUtf8N(reinterpret_cast<const char*>(part->m_body.getData2()), part->m_body.getSize());
    return part != nullptr;
}

bool ClsEmail::GetNthBinaryPartOfType(int index, XString& contentType, bool inlineOnly, bool excludeAttachments,
                                      DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetNthBinaryPartOfType");
    out.clear();
    int count = 0;
    Email2* part = partOfType(index, contentType, inlineOnly, excludeAttachments, count);
    if (part) out.append(part->m_body);
    return part != nullptr;
}

bool ClsEmail::GenerateFilename(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!m_email) return false;
    StringBuffer name;
    m_email->genEmailFilename(name);
    out.setFromSbUtf8(name);
    return true;
}
