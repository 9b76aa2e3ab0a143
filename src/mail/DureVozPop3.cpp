// The mail manager's POP3 side: its settings, the session step by step, the
// mailbox's counts, sizes and UIDLs, fetching MIME and deletion marks.
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "mail/ClsDureVoz.h"
#include "mail/DureVozCall.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "util/ClsStringArray.h"

void ClsDureVoz::get_MailHost(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_pop3.getHostname());
}

void ClsDureVoz::put_MailHost(XString& host) {
    CritSecExitor cs(this);
    m_pop3.setHostname(host.getUtf8());
}

void ClsDureVoz::put_MailPort(int port) {
    // 0 is not a port: the setting stays.
    if (port > 0 && port < 65536) m_pop3.m_port = port;
}

void ClsDureVoz::get_PopUsername(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_pop3.getUsername());
}

void ClsDureVoz::put_PopUsername(XString& name) {
    CritSecExitor cs(this);
    m_pop3.setUsername(name.getUtf8());
}

void ClsDureVoz::get_PopPassword(XString& out) {
    CritSecExitor cs(this);
    m_pop3.getPop3Password(out);
}

void ClsDureVoz::put_PopPassword(XString& password) {
    CritSecExitor cs(this);
    m_pop3.setPop3Password(password);
}

void ClsDureVoz::get_Pop3SessionLog(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_pop3.sessionLog());
}

bool ClsDureVoz::get_IsPop3Connected() {
    CritSecExitor cs(this);
    LogNull quiet;
    return m_pop3.isConnected(quiet);
}

bool ClsDureVoz::get_Pop3SslServerCertVerified() {
    CritSecExitor cs(this);
    return m_pop3.getRemoteServerCertVerified();
}

void ClsDureVoz::ClearPop3SessionLog() {
    CritSecExitor cs(this);
    m_pop3.clearSessionLog();
}

namespace {

struct Xs : XString {
    explicit Xs(const char* s) { setFromUtf8(s); }
};

}  // namespace

template <class Body>
bool ClsDureVoz::popCall(const char* name, ProgressEvent* progress, bool begin, bool needSession, Body&& body) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    m_log.clearLastJsonData();
    CallParams cp(*this, progress);
    bool ok;
    if (begin && !m_pop3.ensureTransactionState(*this, cp.sp, m_log)) {
        ok = false;
    } else if (needSession && !m_pop3.inTransactionState()) {
        m_log.LogError("Must have a POP3 session already established.");
        ok = false;
    } else {
        ok = body(cp.sp);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::Pop3BeginSession(ProgressEvent* progress) {
    return popCall("Pop3BeginSession", progress, true, false, [](SocketParams&) { return true; });
}

bool ClsDureVoz::Pop3EndSession(ProgressEvent* progress) {
    return popCall("Pop3EndSession", progress, false, false, [&](SocketParams& sp) {
        if (!m_pop3.isConnected(m_log)) {
            m_pop3.closePopConnection(m_log);
            return true;
        }
        return m_pop3.popQuit(sp, m_log);
    });
}

bool ClsDureVoz::Pop3EndSessionNoQuit(ProgressEvent* progress) {
    return popCall("Pop3EndSessionNoQuit", progress, false, false, [&](SocketParams&) {
        m_pop3.closePopConnection(m_log);
        return true;
    });
}

bool ClsDureVoz::Pop3Noop(ProgressEvent* progress) {
    return popCall("Pop3Noop", progress, true, false, [&](SocketParams& sp) { return m_pop3.noop(sp, m_log); });
}

bool ClsDureVoz::Pop3Reset(ProgressEvent* progress) {
    return popCall("Pop3Reset", progress, true, false, [&](SocketParams& sp) { return m_pop3.rset(sp, m_log); });
}

bool ClsDureVoz::Pop3SendRawCommand(XString& command, XString& charset, ProgressEvent* progress, XString& reply) {
    reply.clear();
    (void)charset;  // commands are ASCII; the reply is read as UTF-8
    return popCall("Pop3SendRawCommand", progress, true, false, [&](SocketParams& sp) {
        StringBuffer text;
        if (!m_pop3.sendRawCommand(command.getUtf8(), text, sp, m_log)) return false;
        reply.setFromSbUtf8(text);
        return true;
    });
}

int ClsDureVoz::GetMailboxCount(ProgressEvent* progress) {
    int count = -1;
    popCall("GetMailboxCount", progress, true, false, [&](SocketParams& sp) {
        count = m_pop3.getMailboxCount(sp, m_log);
        return count >= 0;
    });
    return count;
}

unsigned ClsDureVoz::GetMailboxSize(ProgressEvent* progress) {
    uint32_t size = 0;
    // 0 is also an empty mailbox's size: success tells the two apart.
    put_LastMethodSuccess(popCall("GetMailboxSize", progress, true, false,
                                  [&](SocketParams& sp) { return m_pop3.getMailboxSize(sp, m_log, size); }));
    return size;
}

int ClsDureVoz::GetSizeByUidl(XString& uidl, ProgressEvent* progress) {
    int64_t size = 0;
    popCall("GetSizeByUidl", progress, true, false, [&](SocketParams& sp) {
        const int n = m_pop3.lookupMsgNumWithRefetch(uidl.getUtf8(), sp, m_log);
        if (n < 0) return false;
        if (m_pop3.lookupSize(n) < 0 && !m_pop3.listAll(sp, m_log)) return false;
        size = m_pop3.lookupSize(n);
        return size >= 0;
    });
    return size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : int(size);
}

ClsStringArray* ClsDureVoz::GetUidls(ProgressEvent* progress) {
    ClsStringArray* out = nullptr;
    popCall("GetUidls", progress, true, false, [&](SocketParams& sp) {
        if (!m_pop3.getAllUidls(sp, m_log)) return false;
        out = ClsStringArray::createNewCls();
        if (!out) return false;
        for (const std::string& u : m_pop3.uidlList())
            if (!u.empty()) out->appendUtf8(u.c_str());
        return true;
    });
    return out;
}

bool ClsDureVoz::FetchMime(XString& uidl, ProgressEvent* progress, DataBuffer& mime) {
    mime.clear();
    return popCall("FetchMime", progress, true, false, [&](SocketParams& sp) {
        const int n = m_pop3.lookupMsgNumWithRefetch(uidl.getUtf8(), sp, m_log);
        return n >= 0 && m_pop3.fetchMime(n, false, 0, mime, sp, m_log);
    });
}

bool ClsDureVoz::FetchMimeByMsgnum(int msgNum, ProgressEvent* progress, DataBuffer& mime) {
    mime.clear();
    return popCall("FetchMimeByMsgnum", progress, false, true,
                   [&](SocketParams& sp) { return m_pop3.fetchMime(msgNum, false, 0, mime, sp, m_log); });
}

bool ClsDureVoz::DeleteByMsgnum(int msgNum, ProgressEvent* progress) {
    return popCall("DeleteByMsgnum", progress, false, true,
                   [&](SocketParams& sp) { return m_pop3.markForDelete(msgNum, sp, m_log); });
}

bool ClsDureVoz::DeleteByUidl(XString& uidl, ProgressEvent* progress) {
    return popCall("DeleteByUidl", progress, true, false, [&](SocketParams& sp) {
        const int n = m_pop3.lookupMsgNumWithRefetch(uidl.getUtf8(), sp, m_log);
        if (n < 0) {
            m_log.LogError("Failed to get message number by UIDL");
            return false;
        }
        if (!m_pop3.markForDelete(n, sp, m_log)) return false;
        // The server removes a message only when the session ends.
        return !m_immediateDelete || m_pop3.popQuit(sp, m_log);
    });
}

ClsEmail* ClsDureVoz::popEmail(int msgNum, bool headerOnly, int numLines, SocketParams& sp) {
    // The UIDL is what later deletions find the message by: it comes from
    // the server's listing, never from the message itself.
    if (!m_pop3.uidlsFetched() && !m_pop3.uidlUnsupported()) m_pop3.getAllUidls(sp, m_log);
    DataBuffer mime;
    if (!m_pop3.fetchMime(msgNum, headerOnly, numLines, mime, sp, m_log)) return nullptr;
    const unsigned size = mime.getSize();
    ClsEmail* email = ClsEmail::createNewCls();
    if (!email) return nullptr;
    if (!email->setFromMimeBytes(mime, nullptr, true, false, m_log)) {
        m_log.LogError("Failed to parse the fetched message.");
        email->deleteSelf();
        return nullptr;
    }
    Xs uidlName("X-UIDL");
    email->RemoveHeaderField(uidlName);
    const std::string& uidl = m_pop3.lookupUidl(msgNum);
    if (!uidl.empty()) {
        Xs value(uidl.c_str());
        email->AddHeaderField(uidlName, value);
    }
    if (headerOnly) {
        Xs name("LVZ-HeaderOnly"), yes("true");
        email->AddHeaderField(name, yes);
        const int64_t full = m_pop3.lookupSize(msgNum);
        if (full > 0) {
            Xs sizeName("LVZ-Size"), sizeValue(std::to_string(full).c_str());
            email->AddHeaderField(sizeName, sizeValue);
        }
    }
    if (ProgressMonitor* pm = sp.m_progressMonitor) {
        if (ProgressEvent* sink = pm->getProgressEvent()) {
            XString subject, fromAddr, fromName, returnPath, date;
            email->get_Subject(subject);
            email->get_FromAddress(fromAddr);
            email->get_FromName(fromName);
            Xs rp("return-path"), dt("date");
            email->GetHeaderField(rp, returnPath);
            email->GetHeaderField(dt, date);
            sink->pevEmailReceived(subject.getUtf8(), fromAddr.getUtf8(), fromName.getUtf8(), returnPath.getUtf8(),
                                   date.getUtf8(), uidl.c_str(), int(size));
        }
    }
    return email;
}

ClsEmail* ClsDureVoz::FetchByMsgnum(int msgNum, ProgressEvent* progress) {
    ClsEmail* out = nullptr;
    popCall("FetchByMsgnum", progress, false, true, [&](SocketParams& sp) {
        out = popEmail(msgNum, false, 0, sp);
        return out != nullptr;
    });
    return out;
}

ClsEmail* ClsDureVoz::FetchEmail(XString& uidl, ProgressEvent* progress) {
    ClsEmail* out = nullptr;
    popCall("FetchEmail", progress, true, false, [&](SocketParams& sp) {
        const int n = m_pop3.lookupMsgNumWithRefetch(uidl.getUtf8(), sp, m_log);
        out = n >= 0 ? popEmail(n, false, 0, sp) : nullptr;
        return out != nullptr;
    });
    return out;
}

ClsEmail* ClsDureVoz::FetchSingleHeader(int numBodyLines, int msgNum, ProgressEvent* progress) {
    ClsEmail* out = nullptr;
    popCall("FetchSingleHeader", progress, true, false, [&](SocketParams& sp) {
        if (m_pop3.lookupSize(msgNum) < 0 && !m_pop3.listAll(sp, m_log)) return false;
        out = popEmail(msgNum, true, numBodyLines, sp);
        return out != nullptr;
    });
    return out;
}

ClsEmailBundle* ClsDureVoz::fetchFullEmails(const char* name, bool remove, ProgressEvent* progress) {
    ClsEmailBundle* bundle = nullptr;
    popCall(name, progress, true, false, [&](SocketParams& sp) {
        const int n = m_pop3.getMailboxCount(sp, m_log);
        if (n < 0) return false;
        // MaxCount takes the newest messages.
        const int first = m_maxCount && m_maxCount < n ? n - m_maxCount + 1 : 1;
        if (first > 1) {
            m_log.LogInfo("Downloading last N messages according to MaxCount");
            m_log.LogDataLong("maxCount", m_maxCount);
        }
        if (n > 0 && !m_pop3.listAll(sp, m_log)) return false;
        if (n > 0 && !m_pop3.uidlsFetched() && !m_pop3.getAllUidls(sp, m_log)) {
            if (!m_pop3.uidlUnsupported()) return false;
            m_log.LogInfo("UIDL is not supported, continuing onward...");
        }
        bundle = ClsEmailBundle::createNewCls();
        if (!bundle) return false;
        int missing = 0;
        for (int i = first; i <= n; ++i) {
            if (m_sizeLimit && m_pop3.lookupSize(i) > m_sizeLimit) {
                m_log.LogDataLong("aboveSizeLimit", i);
                continue;
            }
            ClsEmail* email = popEmail(i, false, 0, sp);
            if (!email) {
                // Only what was fetched is ever deleted; the rest is reported.
                ++missing;
                m_log.LogDataLong("FailedMsgNum", i);
                const std::string& uidl = m_pop3.lookupUidl(i);
                if (!uidl.empty()) m_log.LogData("missingUidl", uidl.c_str());
                if (!m_pop3.isConnected(m_log) || sp.m_aborted) break;
                continue;
            }
            bundle->injectEmail(email, m_log);
            if (remove && !m_pop3.markForDelete(i, sp, m_log)) {
                ++missing;
                break;
            }
        }
        if (remove && m_immediateDelete && m_pop3.isConnected(m_log)) m_pop3.popQuit(sp, m_log);
        if (missing) {
            m_log.LogError("Not every message could be fetched; the bundle holds those that were.");
            m_log.LogDataLong("numMissing", missing);
        }
        return missing == 0;
    });
    return bundle;
}

ClsEmailBundle* ClsDureVoz::CopyMail(ProgressEvent* progress) { return fetchFullEmails("CopyMail", false, progress); }

ClsEmailBundle* ClsDureVoz::TransferMail(ProgressEvent* progress) {
    return fetchFullEmails("TransferMail", true, progress);
}
