#include "imap/ClsMailboxes.h"

#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"

void ImapMailbox::addFlag(const char* flag) {
    if (!flag || !*flag || hasFlag(flag)) return;
    flags.appendString(flag);
}

bool ImapMailbox::hasFlag(const char* flag) const {
    for (int i = 0; i < flags.getSize(); ++i) {
        const StringBuffer* f = flags.sbAt(i);
        if (f && f->equalsIgnoreCase(flag)) return true;
    }
    return false;
}

ClsMailboxes* ClsMailboxes::createNewCls() { return new (std::nothrow) ClsMailboxes(); }

ClsMailboxes::ClsMailboxes() { setClassNumber(kClassNumber); }

const ImapMailbox* ClsMailboxes::at(int index) const {
    return index >= 0 && size_t(index) < m_mailboxes.size() ? m_mailboxes[size_t(index)].get() : nullptr;
}

int ClsMailboxes::get_Count() {
    CritSecExitor cs(this);
    return int(m_mailboxes.size());
}

void ClsMailboxes::appendMailbox(std::unique_ptr<ImapMailbox> mailbox) {
    CritSecExitor cs(this);
    if (mailbox) m_mailboxes.push_back(std::move(mailbox));
}

bool ClsMailboxes::GetFlags(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFlags");
    out.clear();
    const ImapMailbox* m = at(index);
    if (!m) return false;
    StringBuffer joined;
    for (int i = 0; i < m->flags.getSize(); ++i) {
        if (i) joined.appendChar(',');
        joined.append(*m->flags.sbAt(i));
    }
    out.setFromSbUtf8(joined);
    return true;
}

int ClsMailboxes::GetMailboxIndex(XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMailboxIndex");
    for (size_t i = 0; i < m_mailboxes.size(); ++i)
        if (m_mailboxes[i]->name.equalsIgnoreCase(name.getUtf8())) return int(i);
    return -1;
}

bool ClsMailboxes::GetName(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetName");
    out.clear();
    const ImapMailbox* m = at(index);
    if (!m) return false;
    out.setFromSbUtf8(m->name);
    return true;
}

bool ClsMailboxes::GetNthFlag(int index, int flagIndex, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetNthFlag");
    const ImapMailbox* m = at(index);
    const StringBuffer* f = m && flagIndex >= 0 ? m->flags.sbAt(flagIndex) : nullptr;
    if (!f) return false;
    out.setFromSbUtf8(*f);
    return true;
}

int ClsMailboxes::GetNumFlags(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetNumFlags");
    const ImapMailbox* m = at(index);
    return m ? m->flags.getSize() : 0;
}

bool ClsMailboxes::HasFlag(int index, XString& flag) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasFlag");
    const ImapMailbox* m = at(index);
    return m && m->hasFlag(flag.getUtf8());
}

bool ClsMailboxes::HasInferiors(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasInferiors");
    const ImapMailbox* m = at(index);
    return m && !m->hasFlag("\\Noinferiors");
}

bool ClsMailboxes::IsMarked(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsMarked");
    const ImapMailbox* m = at(index);
    return m && m->hasFlag("\\Marked");
}

bool ClsMailboxes::IsSelectable(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "IsSelectable");
    const ImapMailbox* m = at(index);
    return m && !m->hasFlag("\\Noselect");
}
