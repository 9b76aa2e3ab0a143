// The mail manager's POP3 side: its settings, the session step by step, the
// mailbox's counts, sizes, UIDLs and summary, and single-message fetches.
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "mail/ClsDureVoz.h"
#include "mail/DureVozCall.h"
#include "mail/DureVozPopCall.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "platform/ProgressEvent.h"
#include "platform/ProgressMonitor.h"
#include "util/ClsBinData.h"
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

bool ClsDureVoz::popEnsureSession(SocketParams& sp) {
    sp.m_connectFailReason = 0;
    const bool ok = m_pop3.ensureTransactionState(*this, sp, m_log);
    m_connectFailReason = static_cast<int>(sp.m_connectFailReason);
    return ok;
}

bool ClsDureVoz::popBegin(SocketParams& sp) {
    autoFixPopSettings(m_log);
    if (popEnsureSession(sp)) return true;
    m_log.LogError("Failed to ensure transaction state.");
    return false;
}

void ClsDureVoz::popBudget(SocketParams& sp, int64_t total, bool commandPoints) {
    if (ProgressMonitor* pm = sp.m_progressMonitor) pm->progressReset(total, m_log);
    m_pop3.setProgressAmounts(commandPoints ? 10 : 0, commandPoints ? 10 : 0);
}

bool ClsDureVoz::popSkipped(SocketParams& sp, int points, bool abortCheck) {
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (!pm) return false;
    if (abortCheck) return pm->consumeProgress(points, m_log);
    pm->consumeProgressNoAbort(points, m_log);
    return false;
}

void ClsDureVoz::popBudgetDone(SocketParams& sp) {
    if (ProgressMonitor* pm = sp.m_progressMonitor) pm->consumeRemaining(m_log);
}

void ClsDureVoz::logDroppedMarks() {
    m_log.LogDataLong("idleTimeoutMs", get_ReadTimeout() * 1000);
    m_log.LogDataLong("connectTimeoutMs", get_ConnectTimeout() * 1000);
    if (m_pop3.inTransactionState() && m_pop3.hasMarkedMessages())
        m_log.LogInfo("Messages marked for deletion in the existing POP3 session will not be deleted.");
}

bool ClsDureVoz::popStep(const char* name, ProgressEvent* progress, bool connect) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    m_log.clearLastJsonData();
    CallParams cp(*this, progress);
    m_smtp.initSuccess();
    bool ok;
    if (connect) {
        ok = m_pop3.openPopConnection(*this, cp.sp, m_log);
        m_connectFailReason = static_cast<int>(cp.sp.m_connectFailReason);
    } else {
        StringBuffer reply;
        ok = m_pop3.popAuthenticate(reply, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    if (!ok && m_smtp.m_failReason.equals("Success")) m_smtp.setSmtpError("Failed");
    return ok;
}

// Connect, greeting and STLS, no login: the session stays in AUTHORIZATION.
bool ClsDureVoz::Pop3Connect(ProgressEvent* progress) { return popStep("Pop3Connect", progress, true); }

// The login on the connection Pop3Connect opened.
bool ClsDureVoz::Pop3Authenticate(ProgressEvent* progress) { return popStep("Pop3Authenticate", progress, false); }

bool ClsDureVoz::VerifyPopConnection(ProgressEvent* progress) {
    // A new connection without a login; the old session's marks are dropped.
    return popCall("VerifyPopConnection", progress, false, false, [&](SocketParams& sp) {
        logDroppedMarks();
        return m_pop3.openPopConnection(*this, sp, m_log);
    });
}

bool ClsDureVoz::VerifyPopLogin(ProgressEvent* progress) {
    return popCall("VerifyPopLogin", progress, false, false, [&](SocketParams& sp) {
        logDroppedMarks();
        m_pop3.closePopConnection(m_log);
        return popBegin(sp);
    });
}

int ClsDureVoz::CheckMail(ProgressEvent* progress) {
    int count = -1;
    popCall("CheckMail", progress, true, false, [&](SocketParams& sp) {
        count = m_pop3.getMailboxCount(sp, m_log);
        return count >= 0;
    });
    return count;
}

bool ClsDureVoz::GetMailboxInfoXml(ProgressEvent* progress, XString& out) {
    return popCall("GetMailboxInfoXml", progress, true, false, [&](SocketParams& sp) {
        // 20 points for each part of the index still to fetch.
        const bool needsUidls = !m_pop3.uidlsFetched() && !m_pop3.uidlUnsupported();
        popBudget(sp, 20 * (int(!m_pop3.statFetched()) + int(!m_pop3.sizesFetched()) + int(needsUidls)), true);
        uint32_t size = 0;
        if (!m_pop3.getMailboxSize(sp, m_log, size)) {
            m_log.LogError("Failed to get mailbox stats");
            return false;
        }
        const int count = m_pop3.getMailboxCount(sp, m_log);
        if (!m_pop3.sizesFetched() && !m_pop3.listAll(sp, m_log)) {
            m_log.LogError("Failed to get messsage sizes");
            return false;
        }
        if (!m_pop3.uidlsFetched() && !m_pop3.getAllUidls(sp, m_log) && !m_pop3.uidlUnsupported()) {
            m_log.LogError("Failed to get UIDLs");
            return false;
        }
        StringBuffer xml;
        xml.append("<mailbox count=\"");
        xml.append(count);
        xml.append("\" size=\"");
        xml.append(std::to_string(size).c_str());
        xml.append("\">\r\n");
        // Messages without a known UIDL are counted but not listed.
        for (int i = 1; i <= count; ++i) {
            const int64_t msgSize = m_pop3.lookupSize(i);
            const std::string& uidl = m_pop3.lookupUidl(i);
            if (msgSize < 0 || uidl.empty()) continue;
            xml.append("<email uidl=\"");
            xml.appendAndXmlEntityEncode(uidl.data(), static_cast<unsigned>(uidl.size()));
            xml.append("\" size=\"");
            xml.append(std::to_string(msgSize).c_str());
            xml.append("\" />\r\n");
        }
        xml.append("</mailbox>");
        out.setFromSbUtf8(xml);
        popBudgetDone(sp);
        return true;
    });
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
        m_log.LogDataX("uidl", uidl);
        const int n = m_pop3.lookupMsgNumWithRefetch(uidl.getUtf8(), sp, m_log);
        if (n < 0) {
            m_log.LogError("Failed to lookup message number.");
            return false;
        }
        size = m_pop3.lookupSizeWithRefetch(n, sp, m_log);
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

int64_t ClsDureVoz::popSizeOf(int msgNum, SocketParams& sp) {
    if (m_pop3.lookupSize(msgNum) < 0 && !m_pop3.listOne(msgNum, sp, m_log)) {
        m_log.LogError("Failed to get message size.");
        m_log.LogDataLong("msgNum", msgNum);
    }
    return m_pop3.lookupSize(msgNum);
}

int ClsDureVoz::popBodyBudget(const char* uidl, SocketParams& sp) {
    const int n = m_pop3.lookupMsgNumWithRefetch(uidl, sp, m_log);
    if (n < 0) {
        m_log.LogError("Failed to get message number by UIDL");
        return -1;
    }
    const int64_t size = popSizeOf(n, sp);
    if (size < 0) return -1;
    // The body's bytes are the progress; an empty message still counts.
    popBudget(sp, size ? size : 200, false);
    return n;
}

bool ClsDureVoz::FetchMime(XString& uidl, ProgressEvent* progress, DataBuffer& mime) {
    mime.clear();
    return popCall("FetchMime", progress, true, false, [&](SocketParams& sp) {
        const int n = popBodyBudget(uidl.getUtf8(), sp);
        if (n < 0 || !m_pop3.fetchMime(n, false, 0, mime, sp, m_log)) return false;
        popBudgetDone(sp);
        return true;
    });
}

bool ClsDureVoz::FetchMimeByMsgnum(int msgNum, ProgressEvent* progress, DataBuffer& mime) {
    mime.clear();
    return popCall("FetchMimeByMsgnum", progress, false, true, [&](SocketParams& sp) {
        const int64_t size = popSizeOf(msgNum, sp);
        popBudget(sp, size < 0 ? 0 : size, false);
        return m_pop3.fetchMime(msgNum, false, 0, mime, sp, m_log);
    });
}

ClsEmail* ClsDureVoz::popEmail(int msgNum, bool headerOnly, int numLines, SocketParams& sp) {
    // The UIDL is what later deletions find the message by: it comes from
    // the server's listing, never from the message itself.
    if (m_pop3.lookupUidl(msgNum).empty() && !m_pop3.uidlsFetched() && !m_pop3.uidlUnsupported())
        m_pop3.getAllUidls(sp, m_log);
    DataBuffer mime;
    if (!m_pop3.fetchMime(msgNum, headerOnly, numLines, mime, sp, m_log)) {
        if (!headerOnly) {
            m_log.LogError("Failed to fetch POP3 email");
            m_log.LogDataLong("msgNum", msgNum);
        }
        return nullptr;
    }
    const unsigned size = mime.getSize();
    ClsEmail* email = ClsEmail::createNewCls();
    if (!email) return nullptr;
    // S/MIME is unwrapped with the component's certificates and keys.
    email->setSystemCerts(getSystemCertsPtr());
    if (!email->setFromMimeBytes(mime, nullptr, true, m_autoUnwrapSecurity && !headerOnly, m_log)) {
        m_log.LogError("Failed to parse the fetched message.");
        email->deleteSelf();
        return nullptr;
    }
    durevoz::Text uidlName("X-UIDL");
    email->RemoveHeaderField(uidlName);
    const std::string& uidl = m_pop3.lookupUidl(msgNum);
    if (!uidl.empty()) {
        durevoz::Text value(uidl.c_str());
        email->AddHeaderField(uidlName, value);
    }
    if (headerOnly) {
        durevoz::Text name("LVZ-HeaderOnly"), yes("true");
        email->AddHeaderField(name, yes);
        const int64_t full = m_pop3.lookupSize(msgNum);
        if (full > 0) {
            durevoz::Text sizeName("LVZ-Size"), sizeValue(std::to_string(full).c_str());
            email->AddHeaderField(sizeName, sizeValue);
        }
    }
    if (ProgressMonitor* pm = sp.m_progressMonitor) {
        if (ProgressEvent* sink = pm->getProgressEvent()) {
            XString subject, fromAddr, fromName, returnPath, date;
            email->get_Subject(subject);
            email->get_FromAddress(fromAddr);
            email->get_FromName(fromName);
            durevoz::Text rp("return-path"), dt("date");
            email->GetHeaderField(rp, returnPath);
            email->GetHeaderField(dt, date);
            sink->pevEmailReceived(subject.getUtf8(), fromAddr.getUtf8(), fromName.getUtf8(), returnPath.getUtf8(),
                                   date.getUtf8(), uidl.c_str(), int(size));
        }
    }
    return email;
}

ClsEmail* ClsDureVoz::popFullByUidl(const char* uidl, SocketParams& sp) {
    const int n = popBodyBudget(uidl, sp);
    ClsEmail* email = n < 0 ? nullptr : popEmail(n, false, 0, sp);
    if (email) popBudgetDone(sp);
    return email;
}

ClsEmail* ClsDureVoz::FetchByMsgnum(int msgNum, ProgressEvent* progress) {
    ClsEmail* out = nullptr;
    popCall("FetchByMsgnum", progress, false, true, [&](SocketParams& sp) {
        const int64_t size = popSizeOf(msgNum, sp);
        popBudget(sp, size < 0 ? 0 : size ? size : 200, false);
        out = popEmail(msgNum, false, 0, sp);
        return out != nullptr;
    });
    return out;
}

ClsEmail* ClsDureVoz::FetchEmail(XString& uidl, ProgressEvent* progress) {
    ClsEmail* out = nullptr;
    popCall("FetchEmail", progress, true, false, [&](SocketParams& sp) {
        out = popFullByUidl(uidl.getUtf8(), sp);
        return out != nullptr;
    });
    return out;
}

ClsEmail* ClsDureVoz::FetchSingleHeader(int numBodyLines, int msgNum, ProgressEvent* progress) {
    ClsEmail* out = nullptr;
    popCall("FetchSingleHeader", progress, true, false, [&](SocketParams& sp) {
        // TOP, and UIDL and LIST when the index lacks them.
        const bool needsUidl = m_pop3.lookupUidl(msgNum).empty() && !m_pop3.uidlUnsupported();
        const bool needsSize = m_pop3.lookupSize(msgNum) < 0;
        popBudget(sp, 20 + (needsUidl ? 20 : 0) + (needsSize ? 20 : 0), true);
        if (needsSize && !m_pop3.listOne(msgNum, sp, m_log)) return false;
        // A server that refuses UIDL still gives the header, without X-UIDL.
        if (needsUidl && !m_pop3.uidlOne(msgNum, sp, m_log) && !m_pop3.isConnected(m_log)) return false;
        out = popEmail(msgNum, true, numBodyLines, sp);
        if (out) popBudgetDone(sp);
        return out != nullptr;
    });
    return out;
}

ClsEmail* ClsDureVoz::FetchSingleHeaderByUidl(int numBodyLines, XString& uidl, ProgressEvent* progress) {
    ClsEmail* out = nullptr;
    popCall("FetchSingleHeader", progress, true, false, [&](SocketParams& sp) {
        m_log.LogDataX("uidl", uidl);
        popBudget(sp, m_pop3.lookupMsgNum(uidl.getUtf8()) > 0 ? 20 : 40, true);
        const int n = m_pop3.lookupMsgNumWithRefetch(uidl.getUtf8(), sp, m_log);
        if (n < 0) {
            m_log.LogError("Failed to get message number by UIDL");
            return false;
        }
        if (m_pop3.lookupSize(n) < 0) {
            if (ProgressMonitor* pm = sp.m_progressMonitor) pm->addToTotal_32(20);
            if (!m_pop3.listOne(n, sp, m_log)) return false;
        }
        out = popEmail(n, true, numBodyLines, sp);
        if (out) popBudgetDone(sp);
        return out != nullptr;
    });
    return out;
}

bool ClsDureVoz::FetchMimeBd(XString& uidl, ClsBinData& bd, ProgressEvent* progress) {
    // The component first, then its argument, as every member locks them.
    CritSecExitor cs(this);
    CritSecExitor bdLock(&bd);
    return FetchMime(uidl, progress, bd.m_data);
}

int ClsDureVoz::GetSizeBySeqNum(int msgNum, ProgressEvent* progress) {
    int64_t size = 0;
    popCall("GetSizeBySeqNum", progress, true, false, [&](SocketParams& sp) {
        if (msgNum < 0) return false;
        size = m_pop3.lookupSizeWithRefetch(msgNum, sp, m_log);
        return size >= 0;
    });
    return size < 0 ? 0 : size > INT32_MAX ? INT32_MAX : int(size);
}

ClsEmail* ClsDureVoz::GetFullEmail(ClsEmail& header, ProgressEvent* progress) {
    ClsEmail* out = nullptr;
    popCall("GetFullEmail", progress, false, false, [&](SocketParams& sp) {
        if (!checkClsArg(&header, m_log)) return false;
        m_log.LogDataSb("popHostname", m_pop3.getHostname());
        StringBuffer uidl;
        {
            CritSecExitor headerLock(&header);
            durevoz::Text name("X-UIDL");
            XString value;
            header.GetHeaderField(name, value);
            uidl.append(value.getUtf8());
        }
        uidl.trim2();
        // The email passed in is left as it is.
        if (uidl.getSize() == 0) {
            m_log.LogError("No X-UIDL header found");
            m_log.LogInfo("Only emails fetched from a POP3 server carry the X-UIDL field that names their message.");
            return false;
        }
        if (!popBegin(sp)) return false;
        out = popFullByUidl(uidl.getString(), sp);
        return out != nullptr;
    });
    return out;
}
