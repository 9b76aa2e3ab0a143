// Bundle items: lazy parsing of an email's MIME text.
#include "email/ClsEmailContainer.h"

#include <new>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "x509/CertPool.h"

_clsEmailContainer::_clsEmailContainer() { m_bccCache.setOwnsObjects(true); }

_clsEmailContainer* _clsEmailContainer::createNewEc() { return new (std::nothrow) _clsEmailContainer(); }

_clsEmailContainer::~_clsEmailContainer() { clear(); }

void _clsEmailContainer::clear() {
    delete m_mimeText;
    m_mimeText = nullptr;
    if (m_fullEmail) m_fullEmail->deleteSelf();
    if (m_headerEmail) m_headerEmail->deleteSelf();
    m_fullEmail = m_headerEmail = nullptr;
    m_bccCache.removeAllObjects();
}

void _clsEmailContainer::takeEmailObject(ClsEmail* email) {
    if (email == m_fullEmail) return;
    clear();
    m_fullEmail = email;
}

void _clsEmailContainer::takeMime2(StringBuffer* mime) {
    if (mime == m_mimeText) return;
    clear();
    m_mimeText = mime;
}

void _clsEmailContainer::cacheBccAddresses(ClsEmail& email) {
    m_bccCache.removeAllObjects();
    Email2* root = email.get_email2_careful();
    if (!root) return;
    for (int i = 0;; ++i) {
        StringBuffer name, address;
        if (!root->getRecipientAddrUtf8(Email2::kBcc, i, address)) break;
        root->getRecipientNameUtf8(Email2::kBcc, i, name);
        if (address.getSize() == 0) continue;
        if (LumvekObject* pair = StringPair::createNewObject2(name.getString(), address.getString()))
            m_bccCache.appendObject(pair);
    }
}

void _clsEmailContainer::restoreBccAddresses(ClsEmail& email) {
    Email2* root = email.get_email2_careful();
    if (!root) return;
    LogNull quiet;
    for (int i = 0; i < m_bccCache.getSize(); ++i) {
        const auto* pair = static_cast<const StringPair*>(m_bccCache.elementAt(i));
        // Into the list only: no "Bcc" field is written.
        if (pair) root->addRecipient(Email2::kBcc, pair->getKey(), pair->getValue(), quiet);
    }
}

namespace {

// Where the header block ends: the first blank line, whichever line end
// it is written with. Returns the offset of the separator and its length,
// or false when the text has none.
bool findHeaderEnd(const StringBuffer& text, unsigned& at, unsigned& length) {
    const char* s = text.getString();
    const unsigned n = text.getSize();
    for (unsigned i = 0; i + 1 < n; ++i) {
        if (s[i] != '\n') continue;
        if (s[i + 1] == '\n') {
            at = i, length = 2;
            return true;
        }
        if (s[i + 1] == '\r' && i + 2 < n && s[i + 2] == '\n') {
            at = i, length = 3;
            return true;
        }
    }
    return false;
}

}  // namespace

ClsEmail* _clsEmailContainer::getHeaderReference(bool consumeText, LogBase& log) {
    if (!isValidLumvekObject()) return nullptr;
    if (m_fullEmail || m_headerEmail) {
        ClsEmail* e = m_fullEmail ? m_fullEmail : m_headerEmail;
        e->incRefCount();
        return e;
    }
    if (!m_mimeText) {
        m_fullEmail = ClsEmail::createNewCls();
        if (m_fullEmail) m_fullEmail->incRefCount();
        return m_fullEmail;
    }
    unsigned at = 0, length = 0;
    if (!findHeaderEnd(*m_mimeText, at, length)) {
        // All header: the whole text is the email.
        return getFullEmailReference(nullptr, consumeText, log);
    }
    ClsEmail* e = ClsEmail::createNewCls();
    if (!e) return nullptr;
    StringBuffer header;
    header.appendN(m_mimeText->getString(), at + 1);
    header.append("\r\n");
    e->setFromMimeText(header, true, false, log);
    restoreBccAddresses(*e);
    m_headerEmail = e;
    e->incRefCount();
    return e;
}

ClsEmail* _clsEmailContainer::getFullEmailReference(SystemCerts* certs, bool consumeText, LogBase& log) {
    if (!isValidLumvekObject()) return nullptr;
    LogContextExitor ctx(log, "getFromEmailContainer");
    if (m_fullEmail && !m_fullEmail->checkObjectValidity()) m_fullEmail = nullptr;
    if (m_fullEmail) {
        m_fullEmail->incRefCount();
        return m_fullEmail;
    }
    ClsEmail* e = ClsEmail::createNewCls();
    if (!e) return nullptr;
    if (m_mimeText) {
        if (certs) e->setSystemCerts(certs);
        // Parsing a copy keeps the text when it fails.
        StringBuffer copy(*m_mimeText);
        if (!e->setFromMimeText(copy, true, false, log)) {
            log.LogError("The email's MIME text could not be parsed; the bundle keeps the text.");
            return e;
        }
        restoreBccAddresses(*e);
        if (consumeText) {
            delete m_mimeText;
            m_mimeText = nullptr;
            m_bccCache.removeAllObjects();
        }
    }
    m_fullEmail = e;
    e->incRefCount();
    return e;
}
