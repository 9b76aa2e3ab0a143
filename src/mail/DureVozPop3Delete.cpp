// The mail manager's POP3 deletions: DELE marks a message in the session
// and the server removes the marked ones at QUIT, which these members send
// themselves when ImmediateDelete is set.
#include "core/StringBuffer.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "mail/DureVozPopCall.h"
#include "util/ClsStringArray.h"

namespace {

// The email's X-UIDL, as the engine set it when the email was fetched.
StringBuffer uidlOf(ClsEmail& email) {
    durevoz::Text name("X-UIDL");
    XString value;
    email.GetHeaderField(name, value);
    return StringBuffer(value.getUtf8());
}

void logNoUidl(ClsEmail& email, LogBase& log) {
    log.LogError("No X-UIDL header found");
    log.LogInfo(
        "Only emails fetched from a POP3 server carry the X-UIDL field that names their message there; an email "
        "built or loaded locally cannot be deleted from the server.");
    durevoz::Text name("Message-ID");
    XString id;
    if (email.GetHeaderField(name, id) && !id.isEmpty()) log.LogDataX("Message-ID", id);
}

}  // namespace

bool ClsDureVoz::popEndDeletion(SocketParams& sp) {
    const bool ok = !m_immediateDelete || m_pop3.popQuit(sp, m_log);
    if (ok) popBudgetDone(sp);
    return ok;
}

void ClsDureVoz::popDeletionBudget(SocketParams& sp, int deletions, bool lookups) {
    popBudget(sp, 20 * int64_t(deletions) + (m_immediateDelete ? 20 : 0) + (lookups ? 20 : 0), true);
}

bool ClsDureVoz::DeleteByMsgnum(int msgNum, ProgressEvent* progress) {
    // Only a mark: the number means something in this session alone.
    return popCall("DeleteByMsgnum", progress, false, true, [&](SocketParams& sp) {
        m_log.LogDataLong("msgnum", msgNum);
        popBudget(sp, 20, true);
        if (!m_pop3.markForDelete(msgNum, sp, m_log)) return false;
        popBudgetDone(sp);
        return true;
    });
}

bool ClsDureVoz::DeleteByUidl(XString& uidl, ProgressEvent* progress) {
    return popCall("DeleteByUidl", progress, true, false, [&](SocketParams& sp) {
        m_log.LogDataX("uidl", uidl);
        popDeletionBudget(sp, 1, m_pop3.lookupMsgNum(uidl.getUtf8()) <= 0);
        const int n = m_pop3.lookupMsgNumWithRefetch(uidl.getUtf8(), sp, m_log);
        if (n < 0) {
            m_log.LogError("Failed to get message number by UIDL");
            return false;
        }
        return m_pop3.markForDelete(n, sp, m_log) && popEndDeletion(sp);
    });
}

bool ClsDureVoz::DeleteEmail(ClsEmail& email, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteEmail");
    m_log.clearLastJsonData();
    if (!checkClsArg(&email, m_log)) return false;
    CritSecExitor emailLock(&email);
    const StringBuffer uidl = uidlOf(email);
    // An email that names no message sends nothing.
    bool ok = uidl.getSize() != 0;
    if (!ok) logNoUidl(email, m_log);
    CallParams cp(*this, progress);
    if (ok) {
        m_log.LogDataSb("uidl", uidl);
        ok = popBegin(cp.sp) && deleteFoundUidl(uidl.getString(), cp.sp);
    }
    m_pop3.setProgressAmounts(0, 0);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::deleteFoundUidl(const char* uidl, SocketParams& sp) {
    popDeletionBudget(sp, 1, m_pop3.lookupMsgNum(uidl) <= 0);
    bool refetched = false;
    const int n = m_pop3.lookupMsgNumWithRefetch(uidl, sp, m_log, &refetched);
    m_log.LogDataLong("msgNum", n);
    if (n < 0) {
        // A fresh listing without it: the message is gone already.
        if (refetched) {
            m_log.LogInfo("Nothing to delete, that UIDL is not in the mailbox.");
            return true;
        }
        m_log.LogError("Failed to get message number by UIDL");
        return false;
    }
    if (!m_pop3.markForDelete(n, sp, m_log)) return false;
    if (m_immediateDelete) m_log.LogInfo("ImmediateDelete is true, sending QUIT command to end session.");
    return popEndDeletion(sp);
}

template <class Each>
bool ClsDureVoz::deleteEach(const char* name, int count, ProgressEvent* progress, Each&& uidlAt) {
    return popCall(name, progress, true, false, [&](SocketParams& sp) {
        popDeletionBudget(sp, count, !m_pop3.uidlsFetched() && !m_pop3.uidlUnsupported());
        if (!m_pop3.uidlsFetched() && !m_pop3.uidlUnsupported() && !m_pop3.getAllUidls(sp, m_log) &&
            !m_pop3.uidlUnsupported())
            return false;
        for (int i = 0; i < count; ++i) {
            StringBuffer uidl;
            const int n = uidlAt(i, uidl) ? m_pop3.lookupMsgNum(uidl.getString()) : 0;
            if (n <= 0) {
                if (uidl.getSize()) m_log.LogDataSb("uidlNotOnServer", uidl);
                popSkipped(sp, 20, false);
                continue;
            }
            // Marks made before a refused one stay in the session.
            if (!m_pop3.markForDelete(n, sp, m_log)) return false;
        }
        return popEndDeletion(sp);
    });
}

bool ClsDureVoz::DeleteMultiple(ClsStringArray& uidls, ProgressEvent* progress) {
    return deleteEach("DeleteMultiple", uidls.get_Count(), progress, [&](int i, StringBuffer& uidl) {
        const char* text = uidls.getStringUtf8(i);
        return text && uidl.append(text);
    });
}

bool ClsDureVoz::DeleteBundle(ClsEmailBundle& bundle, ProgressEvent* progress) {
    // Each email is read under the bundle's own lock.
    return deleteEach("DeleteBundle", bundle.get_MessageCount(), progress, [&](int i, StringBuffer& uidl) {
        ClsEmail* email = bundle.getEmailReference(i, m_log);
        if (!email) return false;
        uidl.append(uidlOf(*email));
        if (uidl.getSize() == 0) {
            durevoz::Text name("Message-ID");
            XString id;
            if (email->GetHeaderField(name, id) && !id.isEmpty())
                m_log.LogDataX("noUidlForMsgId", id);
            else
                logNoUidl(*email, m_log);
        }
        email->deleteSelf();
        return uidl.getSize() != 0;
    });
}
