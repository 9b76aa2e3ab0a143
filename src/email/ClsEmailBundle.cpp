// The email bundle: adding, finding, removing, sorting and the XML form.
#include "email/ClsEmailBundle.h"

#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailContainer.h"
#include "email/Email2.h"
#include "email/Expression.h"
#include "mime/MimeMessage2.h"
#include "platform/FileSys.h"
#include "platform/LumvekSysTime.h"
#include "util/ClsStringArray.h"

namespace {

enum SortCode {
    kSubjectUp = 60,
    kDateUp = 61,
    kSenderUp = 62,
    kRecipientUp = 63,
    kSubjectDown = 64,
    kDateDown = 65,
    kSenderDown = 66,
    kRecipientDown = 67
};

// One reference held for a scope.
struct EmailHold {
    explicit EmailHold(ClsEmail* e) : email(e) {}
    ~EmailHold() {
        if (email) email->deleteSelf();
    }
    EmailHold(const EmailHold&) = delete;
    EmailHold& operator=(const EmailHold&) = delete;
    Email2* root() const { return email ? email->get_email2_careful() : nullptr; }
    ClsEmail* email;
};

_clsEmailContainer* item(const ExtPtrArray& items, int index) {
    return static_cast<_clsEmailContainer*>(items.elementAt(index));
}

void fieldOf(Email2* root, const char* name, StringBuffer& out) {
    LogNull quiet;
    if (root) root->getHeaderFieldUtf8(name, out, quiet);
}

}  // namespace

ClsEmailBundle::ClsEmailBundle() {
    setClassNumber(kClassNumber);
    m_items.setOwnsObjects(true);
    clearSysCerts();
}

ClsEmailBundle* ClsEmailBundle::createNewCls() { return new (std::nothrow) ClsEmailBundle(); }

ClsEmailBundle::~ClsEmailBundle() {
    if (checkObjectValidity()) {
        CritSecExitor cs(this);
        m_items.removeAllObjects();
    }
}

void ClsEmailBundle::clear() {
    CritSecExitor cs(this);
    m_items.removeAllObjects();
}

bool ClsEmailBundle::appendItem(LumvekObject* entry) {
    if (!entry) return false;
    if (m_items.appendObject(entry)) return true;
    delete entry;
    return false;
}

int ClsEmailBundle::get_MessageCount() {
    CritSecExitor cs(this);
    return m_items.getSize();
}

bool ClsEmailBundle::AddEmail(ClsEmail& email) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEmail");
    CritSecExitor emailLock(&email);
    std::unique_ptr<StringBuffer> mime(new (std::nothrow) StringBuffer());
    if (!mime) {
        m_log.LogError("Out of memory.");
        return false;
    }
    email.getMimeSb3(*mime, nullptr, m_log);
    _clsEmailContainer* entry = _clsEmailContainer::createNewEc();
    if (!entry) return false;
    entry->takeMime2(mime.release());
    entry->cacheBccAddresses(email);
    return appendItem(entry);
}

bool ClsEmailBundle::AddMimeBytes(DataBuffer& mime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddMimeBytes");
    std::unique_ptr<StringBuffer> text(new (std::nothrow) StringBuffer());
    if (!text || !text->appendN(reinterpret_cast<const char*>(mime.getData2()), mime.getSize())) {
        m_log.LogError("Out of memory.");
        return false;
    }
    mime.clear();
    _clsEmailContainer* entry = _clsEmailContainer::createNewEc();
    if (!entry) return false;
    entry->takeMime2(text.release());
    return appendItem(entry);
}

bool ClsEmailBundle::injectEmail(ClsEmail* email, LogBase&) {
    if (!email) return false;
    CritSecExitor cs(this);
    _clsEmailContainer* entry = _clsEmailContainer::createNewEc();
    if (!entry) {
        email->deleteSelf();
        return false;
    }
    entry->takeEmailObject(email);
    return appendItem(entry);
}

bool ClsEmailBundle::InjectMimeSb2(StringBuffer* mime) {
    CritSecExitor cs(this);
    m_log.ClearLog();
    _clsEmailContainer* entry = _clsEmailContainer::createNewEc();
    if (!entry) {
        delete mime;
        return false;
    }
    entry->takeMime2(mime);
    return appendItem(entry);
}

bool ClsEmailBundle::injectMboxMimeBytes(const char* bytes, unsigned length, LogBase& log) {
    _clsEmailContainer* entry = _clsEmailContainer::createNewEc();
    if (!entry) {
        log.LogError("Failed to create email container.");
        return false;
    }
    std::unique_ptr<StringBuffer> text(new (std::nothrow) StringBuffer());
    if (!text || !text->appendN(bytes, length)) {
        log.LogError("Failed to allocate memory for email.");
        delete entry;
        return false;
    }
    text->replaceAllOccurances("\n>From", "\nFrom");
    entry->takeMime2(text.release());
    CritSecExitor cs(this);
    return appendItem(entry);
}

ClsEmail* ClsEmailBundle::getEmailReference(int index, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getEmailReference");
    if (log.m_verboseLogging) log.LogDataLong("index", index);
    _clsEmailContainer* entry = item(m_items, index);
    if (!entry) {
        log.LogError("No email container at index.");
        log.LogDataLong("index", index);
        return nullptr;
    }
    return entry->getFullEmailReference(getSystemCertsPtr(), true, log);
}

ClsEmail* ClsEmailBundle::GetEmail(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEmail");
    _clsEmailContainer* entry = item(m_items, index);
    if (!entry || !getSystemCertsPtr()) return nullptr;
    return entry->getFullEmailReference(getSystemCertsPtr(), true, m_log);
}

bool ClsEmailBundle::RemoveEmailByIndex(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveEmailByIndex");
    if (index < 0 || index >= m_items.getSize()) {
        m_log.LogError("Email bundle index out of range.");
        return false;
    }
    delete m_items.removeAt(index);
    return true;
}

bool ClsEmailBundle::RemoveEmail(ClsEmail& email) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RemoveEmail");
    CritSecExitor emailLock(&email);
    if (!getSystemCertsPtr()) return false;
    LogNull quiet;
    StringBuffer uidl, messageId;
    fieldOf(email.get_email2_careful(), "X-UIDL", uidl);
    fieldOf(email.get_email2_careful(), "message-id", messageId);
    // By UIDL first, then by Message-ID; each compared exactly.
    for (const char* name : {"X-UIDL", "message-id"}) {
        const StringBuffer& wanted = name[0] == 'X' ? uidl : messageId;
        if (wanted.getSize() == 0) continue;
        for (int i = 0; i < m_items.getSize(); ++i) {
            EmailHold header(item(m_items, i) ? item(m_items, i)->getHeaderReference(true, quiet) : nullptr);
            StringBuffer value;
            fieldOf(header.root(), name, value);
            if (!value.equals(wanted)) continue;
            delete m_items.removeAt(i);
            logSuccessFailure(true);
            return true;
        }
    }
    return false;
}

ClsEmail* ClsEmailBundle::findByHeader(const char* name, const char* value, LogBase& log) {
    if (!getSystemCertsPtr()) return nullptr;
    StringBuffer field(name);
    field.trim2();
    StringBuffer wanted(value);
    if (wanted.beginsWith("\xEF\xBB\xBF")) wanted.removeChunk(0, 3);
    LogNull quiet;
    for (int i = 0; i < m_items.getSize(); ++i) {
        _clsEmailContainer* entry = item(m_items, i);
        if (!entry) continue;
        EmailHold header(entry->getHeaderReference(true, quiet));
        StringBuffer v;
        fieldOf(header.root(), field.getString(), v);
        if (v.equals(wanted)) return entry->getFullEmailReference(getSystemCertsPtr(), true, log);
    }
    return nullptr;
}

ClsEmail* ClsEmailBundle::FindByHeader(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindByHeader");
    if (!getSystemCertsPtr()) return nullptr;
    ClsEmail* found = findByHeader(name.getUtf8(), value.getUtf8(), m_log);
    logSuccessFailure(found != nullptr);
    return found;
}

bool ClsEmailBundle::FindMimeByHeader(XString& name, XString& value, XString& outMime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FindMimeByHeader");
    outMime.clear();
    EmailHold found(findByHeader(name.getUtf8(), value.getUtf8(), m_log));
    return found.email && found.email->GetMime(outMime);
}

ClsStringArray* ClsEmailBundle::GetUidls() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetUidls");
    if (!getSystemCertsPtr()) return nullptr;
    ClsStringArray* list = ClsStringArray::createNewCls();
    if (!list) return nullptr;
    LogNull quiet;
    for (int i = 0; i < m_items.getSize(); ++i) {
        EmailHold header(item(m_items, i) ? item(m_items, i)->getHeaderReference(true, quiet) : nullptr);
        StringBuffer uidl;
        fieldOf(header.root(), "X-UIDL", uidl);
        if (uidl.getSize()) list->appendUtf8(uidl.getString());
    }
    return list;
}

int ClsEmailBundle::qsortCompare(int kind, const void* a, const void* b) {
    if (!a || !b) return 0;
    _clsEmailContainer* x = *static_cast<_clsEmailContainer* const*>(a);
    _clsEmailContainer* y = *static_cast<_clsEmailContainer* const*>(b);
    if (!x || !y) return 0;
    LogNull quiet;
    EmailHold ha(x->getHeaderReference(true, quiet)), hb(y->getHeaderReference(true, quiet));
    Email2* ea = ha.root();
    Email2* eb = hb.root();
    if (!ea || !eb) return 0;
    if (kind == kDateUp || kind == kDateDown) {
        LumvekSysTime ta, tb;
        ea->getDate(ta);
        eb->getDate(tb);
        const int64_t sa = ta.toUnixTime_gmt64(), sb = tb.toUnixTime_gmt64();
        const int c = sa < sb ? -1 : (sa > sb ? 1 : 0);
        return kind == kDateUp ? c : -c;
    }
    StringBuffer ka, kb;
    if (kind == kSubjectUp || kind == kSubjectDown) {
        fieldOf(ea, "Subject", ka);
        fieldOf(eb, "Subject", kb);
    } else if (kind == kSenderUp || kind == kSenderDown) {
        ea->getFromFullUtf8(ka, quiet);
        eb->getFromFullUtf8(kb, quiet);
    } else {
        ea->getRecipientFullUtf8(Email2::kTo, 0, ka, quiet);
        eb->getRecipientFullUtf8(Email2::kTo, 0, kb, quiet);
    }
    const bool ascending = kind == kSubjectUp || kind == kSenderUp || kind == kRecipientUp;
    return ascending ? ka.compare(kb.getString()) : kb.compare(ka.getString());
}

void ClsEmailBundle::sortItems(int kind) {
    CritSecExitor cs(this);
    m_items.sortExtArray(kind, *this);
}

void ClsEmailBundle::SortBySubject(bool ascending) { sortItems(ascending ? kSubjectUp : kSubjectDown); }
void ClsEmailBundle::SortByDate(bool ascending) { sortItems(ascending ? kDateUp : kDateDown); }
void ClsEmailBundle::SortBySender(bool ascending) { sortItems(ascending ? kSenderUp : kSenderDown); }
void ClsEmailBundle::SortByRecipient(bool ascending) { sortItems(ascending ? kRecipientUp : kRecipientDown); }

// ---- the XML form ----

bool ClsEmailBundle::getXml(StringBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    log.LogDataLong("numEmails", m_items.getSize());
    out.append("<email_bundle>\n");
    if (getSystemCertsPtr()) {
        // In bundle order, so that loading the form gives the same order.
        for (int i = 0; i < m_items.getSize(); ++i) {
            _clsEmailContainer* entry = item(m_items, i);
            EmailHold email(entry ? entry->getFullEmailReference(getSystemCertsPtr(), true, log) : nullptr);
            if (!email.email || !email.email->getXmlSb(false, out, log)) log.LogDataLong("failedAt", i);
        }
    }
    out.append("</email_bundle>\n");
    return true;
}

bool ClsEmailBundle::_toString(XString& out) {
    out.clear();
    StringBuffer xml;
    LogNull quiet;
    getXml(xml, quiet);
    out.setFromSbUtf8(xml);
    return true;
}

bool ClsEmailBundle::GetXml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetXml");
    out.clear();
    StringBuffer xml;
    const bool ok = getXml(xml, m_log);
    out.setFromSbUtf8(xml);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmailBundle::SaveXml(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveXml");
    StringBuffer xml("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n");
    getXml(xml, m_log);
    if (!FileSys::writeFileUtf8(path.getUtf8(), xml.getString(), xml.getSize(), m_log)) {
        m_log.LogError("Failed to write XML file");
        m_log.LogDataX("path", path);
        return false;
    }
    return true;
}

bool ClsEmailBundle::loadXmlEmail(const StringBuffer& xml, const char* filter, bool resetDates, LogBase& log) {
    ExtPtrArray trees;
    trees.setOwnsObjects(true);
    if (!MimeMessage2::createMultipleFromXml(xml, "mime_message", trees, true, log)) return false;
    const bool filtered = filter && *filter;
    if (filtered) log.LogData("filter", filter);
    if (!getSystemCertsPtr()) return true;
    for (int i = 0; i < trees.getSize(); ++i) {
        auto* tree = static_cast<MimeMessage2*>(trees.elementAt(i));
        if (!tree) continue;
        _lvEmailCommon* common = _lvEmailCommon::createNewObject();
        if (!common) continue;
        common->incRefCount();
        Email2* email = Email2::createFromMimeObject2(common, *tree, true, true, log, getSystemCertsPtr());
        common->decRefCount();
        if (!email) continue;
        email->clearBccFromHeader();
        if (filtered) {
            _lvExpression expression(filter);
            if (!expression.evaluate(*email, log)) {
                delete email;
                continue;
            }
        }
        if (resetDates) email->resetDate(log);
        email->safeguardBodies(log);
        ClsEmail* component = ClsEmail::createNewClsEm(email);
        if (component) injectEmail(component, log);
    }
    return true;
}

bool ClsEmailBundle::loadXmlFileUtf8(const char* path, const char* filter, bool resetDates, LogBase& log) {
    std::unique_ptr<StringBuffer> text(StringBuffer::createFromFileUtf8(path, log));
    return text && loadXmlEmail(*text, filter, resetDates, log);
}

bool ClsEmailBundle::LoadXml(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXml");
    const bool ok = loadXmlFileUtf8(path.getUtf8(), "", false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmailBundle::LoadXmlString(XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXmlString");
    StringBuffer text(xml.getUtf8());
    const bool ok = loadXmlEmail(text, "", false, m_log);
    logSuccessFailure(ok);
    return ok;
}
