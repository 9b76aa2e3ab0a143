// Getting mail onto the SMTP server: the connection road (connect, then
// authenticate), the send core with its one retry on a new connection, and
// the public send operations with the lists of accepted and refused
// addresses they leave behind.
#include <cstring>
#include <memory>

#include "core/LogBase.h"
#include "core/lvMemSearch.h"
#include "core/LumvekCritSec.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "mail/ClsDureVoz.h"
#include "mail/DureVozCall.h"
#include "mail/QueuedMail.h"
#include "mail/SmtpSend.h"
#include "mime/_lvEmailAddress.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "platform/Psdk.h"
#include "util/ClsBinData.h"
#include "util/ClsStringArray.h"

namespace {

constexpr unsigned kRetryPauseMs = 500;
constexpr int kBccBatch = 100;
// Outlook.com's consumer service: its port 25 wants STARTTLS, and one of
// its host names is an old one.
constexpr const char* kMsConsumerFragment = "live.com";
constexpr const char* kMsOldHost = "smtp.live.com";

bool monitorAborted(SocketParams& sp, LogBase& log) {
    return sp.m_aborted || (sp.m_progressMonitor && sp.m_progressMonitor->abortCheck(log));
}

// Reverse paths and recipients reach the MAIL and RCPT lines: nothing that
// could end the line early.
bool envelopeTextIsSafe(const char* text) {
    for (const char* p = text; *p; ++p)
        if (*p == '\r' || *p == '\n') return false;
    return true;
}

bool seriousSocketFailure(const SocketParams& sp) { return sp.m_aborted || sp.m_timedOut || sp.m_fatalError; }

}  // namespace

// ---- the connection road ----

bool ClsDureVoz::ensureSmtpConnection(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "ensureSmtpConnection");
    sp.initFlags();
    {
        LogContextExitor params(log, "smtpParams");
        log.LogDataSb("SmtpHost", m_smtp.m_smtpHost);
        log.LogDataLong("SmtpPort", m_smtp.m_smtpPort);
        log.LogDataX("SmtpUsername", m_smtp.m_smtpUsername);
        log.LogDataBool("SmtpSsl", m_smtp.m_smtpSsl);
        if (m_smtp.m_smtpPort == 443)
            log.LogError(
                "Warning: Port 443 is the HTTPS port.  DureVoz expects to be talking to an SMTP server using the SMTP "
                "protocol, not an HTTP server using the HTTP protocol.");
        if (m_autoFix && !m_smtp.m_smtpSsl && !m_smtp.m_startTls && m_smtp.m_smtpPort == 25 &&
            m_smtp.m_smtpHost.containsSubstringNoCase(kMsConsumerFragment))
            m_smtp.m_startTls = true;
        log.LogDataBool("StartTLS", m_smtp.m_startTls);
        if (m_smtp.m_smtpPort == 587 && m_smtp.m_smtpSsl)
            log.LogInfo(
                "Port 587 is the customary explicit SSL/TLS SMTP port.  For explicit SSL/TLS, set SmtpSsl equal to "
                "0/false, and set StartTLS equal to 1/true");
        if (m_smtp.m_smtpHost.equalsIgnoreCase(kMsOldHost))
            log.LogInfo("The SMTP host smtp-mail.outlook.com may work better than smtp.live.com.");
    }
    autoFixSmtpSettings(log);
    XString notify, envid, ret;
    notify.setFromSbUtf8(m_dsnNotify);
    envid.setFromSbUtf8(m_dsnEnvid);
    ret.setFromSbUtf8(m_dsnRet);
    m_smtp.setDsnParams(notify, envid, ret);
    const bool ok = m_smtp.smtpConnect(*this, sp, log);
    m_connectFailReason = static_cast<int>(sp.m_connectFailReason);
    return ok;
}

bool ClsDureVoz::ensureSmtpAuthenticated(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "ensureSmtpAuthenticated");
    if (!m_smtp.m_smtpAuthMethod.isEmpty()) log.LogDataX("SmtpAuthMethod", m_smtp.m_smtpAuthMethod);
    if (m_smtp.m_authenticated) {
        if (m_smtp.isConnected2(log)) return true;
        if (!ensureSmtpConnection(sp, log)) return false;
    }
    return m_smtp.smtpAuthenticate(*this, sp, log);
}

bool ClsDureVoz::ensureSmtpSession(SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "ensureSmtpSession");
    if (!ensureSmtpConnection(sp, log)) return false;
    return m_smtp.m_authenticated || ensureSmtpAuthenticated(sp, log);
}

// ---- the send core ----

void ClsDureVoz::resolveTlsChoice() {
    if (!m_smtp.m_startTls || !m_smtp.m_smtpSsl) return;
    if (m_smtp.m_smtpPort == 465)
        m_smtp.m_startTls = false;
    else
        m_smtp.m_smtpSsl = false;
}

void ClsDureVoz::updateGoodBadAddrs(SmtpSend& job) {
    m_badAddresses.removeAllObjects();
    m_sentToAddresses.removeAllObjects();
    m_badAddresses.transferPtrs(job.m_badAddresses);
    m_sentToAddresses.transferPtrs(job.m_goodAddresses);
}

bool ClsDureVoz::sendEmailInner(ClsEmail& email, bool resetProgress, SocketParams& sp, LogBase& log) {
    if (!email.checkObjectValidity()) {
        m_smtp.setSmtpError("InternalFailure");
        return false;
    }
    LogContextExitor ctx(log, "sendEmailInner");
    SmtpSend job;
    job.m_allowPipelining = m_pipelining;
    email.getSmtpReversePath(job.m_mailFrom, log);
    email.getAllRecipientAddressesA(job.m_recipients, log);
    Email2* prepared = renderToMime_pt1(email, log);
    if (!prepared) {
        log.LogError("Failed to render to mime (1)");
        m_smtp.setSmtpError("RenderFailed");
        return false;
    }
    setEmailToAssemble(prepared);
    job.m_mimeSource = this;
    const bool ok = sendMimeInner(job, resetProgress, sp, log);
    clearEmailToAssemble();
    return ok;
}

bool ClsDureVoz::sendMimeInner(SmtpSend& job, bool resetProgress, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendMimeInner");
    sp.initFlags();
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (pm && resetProgress) {
        unsigned size = job.m_mimeData.getSize();
        if (!job.m_mimeSource) {
            job.m_mimeSize = size;
        } else if (Email2* held = emailToAssemble()) {
            LogNull quiet;
            size = held->getEmailSize(quiet);
            job.m_mimeSize = size;
        }
        job.m_progressTotal = static_cast<int>(size + 80u * unsigned(job.m_recipients.getSize()) + 180u);
        if (log.m_verboseLogging) log.LogDataLong("progressTotal", job.m_progressTotal);
        pm->progressReset(job.m_progressTotal, log);
    }
    resolveTlsChoice();
    if (!ensureSmtpSession(sp, log)) return false;
    if (monitorAborted(sp, log)) {
        m_smtp.setSmtpError("Aborted");
        sp.m_aborted = true;
        log.LogError("SMTP send aborted by application callback");
        return false;
    }
    return runTransactionWithRetry(job, sp, log);
}

bool ClsDureVoz::runTransactionWithRetry(SmtpSend& job, SocketParams& sp, LogBase& log) {
    job.m_allowPipelining = m_pipelining;
    bool ok = m_smtp.sendSmtpEmail(job, sp, log);
    // A retry is asked for only before DATA, so a streamed email is still
    // held; should it be gone, its bytes may have reached the server.
    if (ok || !job.m_retryOnNewConnection || (job.m_mimeSource && !emailToAssemble())) {
        updateGoodBadAddrs(job);
        return ok;
    }
    log.LogInfo("Reconnecting to the SMTP server and retrying...");
    job.m_retryOnNewConnection = false;
    bool aborted = Psdk::sleepMsPm(kRetryPauseMs, sp.m_progressMonitor, log) || monitorAborted(sp, log);
    if (!aborted) {
        if (!ensureSmtpSession(sp, log)) {
            updateGoodBadAddrs(job);
            return false;
        }
        aborted = monitorAborted(sp, log);
    }
    if (aborted) {
        m_smtp.setSmtpError("Aborted");
        sp.m_aborted = true;
        log.LogError("SMTP send aborted by application callback");
        return false;
    }
    job.m_badAddresses.removeAllObjects();
    job.m_goodAddresses.removeAllObjects();
    ok = m_smtp.sendSmtpEmail(job, sp, log);
    updateGoodBadAddrs(job);
    return ok;
}

// ---- public send operations ----

bool ClsDureVoz::SendEmail(ClsEmail& email, ProgressEvent* progress) {
#ifdef _WIN32
    // Queued for the service instead of sent, when the application asks.
    if (m_log.m_uncommonOptions.containsSubstringNoCase("RadiV")) return RadiV(email);
#endif
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendEmail");
    m_smtp.initSuccess();
    if (!email.checkObjectValidity()) {
        m_smtp.setSmtpError("InternalFailure");
        m_smtp.updateFinalError(false);
        logSuccessFailure(false);
        return false;
    }
    CritSecExitor emailLock(&email);
    m_log.clearLastJsonData();
    m_badAddresses.removeAllObjects();
    m_sentToAddresses.removeAllObjects();
    CallParams cp(*this, progress);
    bool ok;
    Email2* root = email.get_email2_careful();
    StringBuffer listPath;
    // The field acts only when this application set it: the email reader
    // drops it from loaded mail.
    if (root && root->getHeaderFieldUtf8("ZOD-FileDistList", listPath, m_log)) {
        std::unique_ptr<ClsStringArray, void (*)(ClsStringArray*)> list(ClsStringArray::createNewCls(),
                                                                        [](ClsStringArray* a) {
                                                                            if (a) a->deleteSelf();
                                                                        });
        ok = list && list->loadFromFileUtf8(listPath.getString(), m_log);
        if (ok) {
            root->removeHeaderField("ZOD-FileDistList");
            ok = sendToDL(*list, email, cp.sp, m_log);
            root->setHeaderField("ZOD-FileDistList", listPath.getString(), m_log);
        } else {
            m_smtp.setSmtpError("Failed");
        }
    } else {
        ok = sendEmailInner(email, true, cp.sp, m_log);
    }
    if (ok) cp.pmp.consumeRemaining(m_log);
    m_smtp.updateFinalError(ok);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::fillRecipients(XString& recipients, SmtpSend& job, LogBase& log) {
    ExtPtrArray parsed;
    parsed.setOwnsObjects(true);
    _lvEmailAddress::parseAndLoadList(recipients.getUtf8(), parsed, 0, log);
    _lvEmailAddress::toExtPtrArraySb(parsed, job.m_recipients);
    return job.m_recipients.getSize() != 0;
}

bool ClsDureVoz::SendMime(XString& from, XString& recipients, XString& mime, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendMime");
    SmtpSend probe;
    if (recipients.isEmpty() || !fillRecipients(recipients, probe, m_log)) {
        m_smtp.initSuccess();
        m_smtp.setSmtpError("NoRecipients");
        m_log.LogError(recipients.isEmpty() ? "No email recipients" : "No valid email recipients");
        m_smtp.updateFinalError(false);
        logSuccessFailure(false);
        return false;
    }
    DataBuffer bytes;
    bytes.borrowData(const_cast<char*>(mime.getUtf8()), mime.getSizeUtf8());
    const bool ok = sendMimeBytes(from, recipients, bytes, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Shared by the three MIME forms: the reverse path parsed from the from
// text, the recipients from an address list, the bytes borrowed.
bool ClsDureVoz::sendMimeBytes(XString& from, XString& recipients, DataBuffer& mime, ProgressEvent* progress,
                               LogBase& log) {
    m_smtp.initSuccess();
    log.clearLastJsonData();
    m_badAddresses.removeAllObjects();
    m_sentToAddresses.removeAllObjects();
    recipients.trim2();
    if (recipients.isEmpty()) {
        m_smtp.setSmtpError("NoRecipients");
        log.LogError("No SMTP recipients..");
        log.LogError(
            "You have not added any TO, CC, or BCC recipients.  Make sure to call email.AddTo, AddCC, or AddBcc at "
            "least once.");
        log.LogError("There is no point in trying to send an email if there are no recipients.");
        log.LogError("Aborting before any SMTP communications.");
        m_smtp.updateFinalError(false);
        return false;
    }
    // Checked on the texts as given: the parser would otherwise keep a
    // clean-looking part of an address that carried a line break.
    if (!envelopeTextIsSafe(from.getUtf8()) || !envelopeTextIsSafe(recipients.getUtf8())) {
        log.LogError("The reverse path or a recipient holds a line break.");
        m_smtp.setSmtpError("FromFailure");
        m_smtp.updateFinalError(false);
        return false;
    }
    SmtpSend job;
    _lvEmailAddress sender;
    if (sender.loadSingleEmailAddr(from.getUtf8(), 0, log) && sender.m_address.getSize())
        job.m_mailFrom.setString(sender.m_address);
    else
        job.m_mailFrom.setString(from.getUtf8());
    resolveTlsChoice();
    if (!fillRecipients(recipients, job, log)) {
        m_smtp.setSmtpError("NoRecipients");
        log.LogError("No valid SMTP recipients");
        m_smtp.updateFinalError(false);
        return false;
    }
    const int64_t total = int64_t(mime.getSize()) + 50 * int64_t(job.m_recipients.getSize()) + 100;
    CallParams cp(*this, progress, total);
    ProgressMonitor* pm = cp.sp.m_progressMonitor;
    auto consume = [&](int64_t n) { return pm && pm->consumeProgress(n, log); };
    if (consume(200)) {
        m_smtp.setSmtpError("Aborted");
        log.LogError("Mail sending aborted by application");
        m_smtp.updateFinalError(false);
        return false;
    }
    bool ok = ensureSmtpSession(cp.sp, log);
    if (ok && consume(200)) {
        m_smtp.setSmtpError("Aborted");
        log.LogError("Mail sending aborted by application");
        ok = false;
    } else if (ok) {
        job.m_allowPipelining = m_pipelining;
        job.m_mimeData.borrowData(const_cast<unsigned char*>(mime.getData2()), mime.getSize());
        ok = runTransactionWithRetry(job, cp.sp, log);
    }
    if (ok) cp.pmp.consumeRemaining(log);
    m_smtp.updateFinalError(ok);
    return ok;
}

bool ClsDureVoz::isQueuedMailSend(XString& from, XString& recipients, const DataBuffer& data, LogBase& log) {
    if (!from.isEmpty() || !recipients.isEmpty() || !data.getData2()) return false;
    const size_t n = data.getSize() < 200000 ? data.getSize() : 200000;
    if (!lv_memmem(data.getData2(), n, SendVault::kVersionField, strlen(SendVault::kVersionField))) return false;
    log.LogInfo("Found SENDVAULT headers...");
    return true;
}

bool ClsDureVoz::SendMimeBytes(XString& from, XString& recipients, DataBuffer& mime, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendMimeBytes");
    const bool ok = isQueuedMailSend(from, recipients, mime, m_log)
                        ? sendvault_send(mime, progress, m_log)
                        : sendMimeBytes(from, recipients, mime, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::SendMimeBd(XString& from, XString& recipients, ClsBinData& mime, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendMimeBd");
    CritSecExitor bdLock(&mime);
    const bool ok = isQueuedMailSend(from, recipients, mime.m_data, m_log)
                        ? sendvault_send(mime.m_data, progress, m_log)
                        : sendMimeBytes(from, recipients, mime.m_data, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::QuickSend(XString& from, XString& to, XString& subject, XString& body, XString& smtpServer,
                           ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "QuickSend");
    m_smtp.initSuccess();
    m_log.clearLastJsonData();
    std::unique_ptr<ClsEmail, void (*)(ClsEmail*)> email(ClsEmail::createNewCls(), [](ClsEmail* e) {
        if (e) e->deleteSelf();
    });
    bool ok = email != nullptr;
    if (ok) {
        XString plain;
        plain.setFromUtf8("text/plain");
        email->put_Subject(subject);
        email->SetTextBody(body, plain);
        ok = email->AddMultipleTo(to);
        email->put_From(from);
    }
    if (ok) {
        const StringBuffer savedHost(m_smtp.m_smtpHost);
        m_smtp.m_smtpHost.setString(smtpServer.getUtf8());
        CallParams cp(*this, progress);
        ok = sendEmailInner(*email, true, cp.sp, m_log);
        if (ok) cp.pmp.consumeRemaining(m_log);
        m_smtp.m_smtpHost.setString(savedHost);
    } else {
        m_smtp.setSmtpError("Failed");
    }
    m_smtp.updateFinalError(ok);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::SendBundle(ClsEmailBundle& bundle, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendBundle");
    m_smtp.initSuccess();
    m_badAddresses.removeAllObjects();
    m_sentToAddresses.removeAllObjects();
    const int n = bundle.get_MessageCount();
    m_log.LogDataLong("MessageCount", n);
    CallParams cp(*this, progress);
    // The total is only known once every email's cost is.
    int64_t total = 200;
    for (int i = 0; i < n && cp.sp.m_progressMonitor; ++i) {
        if (ClsEmail* e = bundle.getEmailReference(i, m_log)) {
            total += e->getSendCost();
            e->deleteSelf();
        }
    }
    if (ProgressMonitor* pm = cp.sp.m_progressMonitor) pm->progressReset(total, m_log);
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        ClsEmail* e = bundle.getEmailReference(i, m_log);
        if (!e) continue;
        LogContextExitor one(m_log, "sendEmail");
        m_log.LogDataLong("emailIndexInBundle", i);
        {
            CritSecExitor emailLock(e);
            ok = sendEmailInner(*e, false, cp.sp, m_log);
        }
        e->deleteSelf();
    }
    if (ok) cp.pmp.consumeRemaining(m_log);
    m_smtp.updateFinalError(ok);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::SendToDistributionList(ClsEmail& email, ClsStringArray& list, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendToDistributionList");
    m_smtp.initSuccess();
    if (!email.checkObjectValidity()) {
        m_smtp.setSmtpError("InternalFailure");
        m_smtp.updateFinalError(false);
        logSuccessFailure(false);
        return false;
    }
    CritSecExitor emailLock(&email);
    m_log.clearLastJsonData();
    autoFixSmtpSettings(m_log);
    m_badAddresses.removeAllObjects();
    m_sentToAddresses.removeAllObjects();
    bool ok = false;
    if (list.get_Count() == 0) {
        m_smtp.setSmtpError("Failed");
        m_log.LogError("Distribution list is empty.");
    } else {
        CallParams cp(*this, progress);
        ok = sendToDL(list, email, cp.sp, m_log);
        if (ok) cp.pmp.consumeRemaining(m_log);
    }
    m_smtp.updateFinalError(ok);
    logSuccessFailure(ok);
    return ok;
}

// One message of a distribution list: rendered afresh (its own Message-ID)
// with the email's current recipients.
bool ClsDureVoz::sendToDLMessage(ClsEmail& email, SmtpSend& job, SocketParams& sp, LogBase& log) {
    StringBuffer mime;
    if (!renderToMime(email, mime, log)) {
        log.LogError("Failed to render email object to MIME");
        m_smtp.setSmtpError("RenderFailed");
        return false;
    }
    job.m_mimeData.clear();
    job.m_mimeData.append(mime);
    job.m_recipients.removeAllObjects();
    email.getAllRecipientAddressesA(job.m_recipients, log);
    // Each message's outcome joins the lists of the whole list.
    ExtPtrArraySb bad, good;
    bad.setOwnsObjects(true);
    good.setOwnsObjects(true);
    bad.transferPtrs(m_badAddresses);
    good.transferPtrs(m_sentToAddresses);
    const bool ok = sendMimeInner(job, false, sp, log);
    bad.transferPtrs(m_badAddresses);
    good.transferPtrs(m_sentToAddresses);
    m_badAddresses.transferPtrs(bad);
    m_sentToAddresses.transferPtrs(good);
    return ok;
}

bool ClsDureVoz::sendToDL(ClsStringArray& list, ClsEmail& email, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sendToDL");
    const int n = list.get_Count();
    if (n == 0) {
        log.LogError("The distribution list is empty");
        return true;
    }
    sp.initFlags();
    email.ClearTo();
    email.ClearCC();
    email.ClearBcc();
    SmtpSend job;
    job.m_allowPipelining = m_pipelining;
    email.getSmtpReversePath(job.m_mailFrom, log);
    const bool savedAllOrNone = m_smtp.m_allOrNone;
    m_smtp.m_allOrNone = false;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{m_smtp.m_allOrNone, savedAllOrNone};

    if (ProgressMonitor* pm = sp.m_progressMonitor) {
        XString first;
        first.setFromUtf8(list.getStringUtf8(0));
        email.AddMultipleTo(first);
        StringBuffer mime;
        if (!renderToMime(email, mime, log)) {
            log.LogError("Failed to render email object to MIME (0)");
            return false;
        }
        email.ClearTo();
        const int64_t s = mime.getSize();
        const int64_t total = m_sendIndividual ? n * (s + 100) + 160 * int64_t(n)
                                               : (s + 180) * ((n + kBccBatch - 1) / kBccBatch) + 80 * int64_t(n);
        log.LogDataInt64("progressTotal", total);
        pm->progressReset(total, log);
    }

    bool ok = true;
    auto afterMessage = [&](bool sent, const char* tag, const char* error) {
        ok = sent;
        if (sent) return true;
        if (seriousSocketFailure(sp)) {
            sp.logSocketResults(tag, log);
            log.LogError(error);
            return false;
        }
        return m_smtp.m_failReason.equals("NoValidRecipients");
    };
    if (m_sendIndividual) {
        for (int i = 0; i < n; ++i) {
            email.ClearTo();
            email.ClearCC();
            email.ClearBcc();
            XString entry;
            entry.setFromUtf8(list.getStringUtf8(i));
            email.AddMultipleTo(entry);
            if (!afterMessage(sendToDLMessage(email, job, sp, log), "sendToDistList",
                              "Failed to send to email address in distribution list."))
                return false;
        }
        return ok;
    }
    int inBatch = 0;
    for (int i = 0; i < n; ++i) {
        XString entry;
        entry.setFromUtf8(list.getStringUtf8(i));
        email.AddMultipleBcc(entry);
        if (++inBatch < kBccBatch && i + 1 < n) continue;
        const bool sent = sendToDLMessage(email, job, sp, log);
        if (!afterMessage(sent, "sendToDistListBcc", "Failed to send to email address in distribution list (BCC)"))
            return false;
        inBatch = 0;
        // The last batch's recipients stay on the email.
        if (i + 1 < n) email.ClearBcc();
    }
    return ok;
}

bool ClsDureVoz::SendMimeToList(XString& from, XString& listFile, XString& mime, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SendMimeToList");
    m_badAddresses.removeAllObjects();
    m_sentToAddresses.removeAllObjects();
    m_smtp.initSuccess();
    resolveTlsChoice();
    m_log.clearLastJsonData();
    std::unique_ptr<ClsStringArray, void (*)(ClsStringArray*)> list(ClsStringArray::createNewCls(),
                                                                    [](ClsStringArray* a) {
                                                                        if (a) a->deleteSelf();
                                                                    });
    bool ok = list != nullptr;
    if (ok) {
        list->put_Unique(true);
        list->put_Trim(true);
        ok = list->loadFromFileUtf8(listFile.getUtf8(), m_log);
        if (!ok) m_smtp.setSmtpError("Failed");
    }
    if (ok && !envelopeTextIsSafe(from.getUtf8())) {
        m_log.LogError("The reverse path holds a line break.");
        m_smtp.setSmtpError("FromFailure");
        ok = false;
    }
    CallParams cp(*this, progress);
    if (ok) ok = ensureSmtpSession(cp.sp, m_log);
    if (ok) {
        DataBuffer bytes;
        StringBuffer ansi;
        ansi.append(mime.getAnsi());
        bytes.append(ansi);
        ok = sendMimeToDL(*list, from, bytes, cp.sp, m_log);
    }
    if (ok) cp.pmp.consumeRemaining(m_log);
    m_smtp.updateFinalError(ok);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::sendMimeToDL(ClsStringArray& list, XString& from, DataBuffer& mime, SocketParams& sp, LogBase& log) {
    sp.initFlags();
    const int n = list.get_Count();
    if (n == 0) {
        log.LogError("The distribution list is empty.");
        return true;
    }
    if (ProgressMonitor* pm = sp.m_progressMonitor) {
        const int64_t total = 80 * int64_t(n) + (int64_t(mime.getSize()) + 180) * ((n + kBccBatch - 1) / kBccBatch);
        log.LogDataInt64("progressTotal", total);
        pm->progressReset(total, log);
    }
    SmtpSend job;
    job.m_allowPipelining = m_pipelining;
    job.m_mailFrom.setString(from.getUtf8());
    job.m_mimeData.borrowData(const_cast<unsigned char*>(mime.getData2()), mime.getSize());
    bool ok = true;
    for (int start = 0; start < n; start += kBccBatch) {
        job.m_recipients.removeAllObjects();
        for (int i = start; i < n && i < start + kBccBatch; ++i) {
            const char* r = list.getStringUtf8(i);
            if (r && envelopeTextIsSafe(r)) job.m_recipients.appendString(r);
        }
        ok = m_smtp.sendSmtpEmail(job, sp, log);
        if (!ok && seriousSocketFailure(sp)) {
            sp.logSocketResults("sendMimeToDistList", log);
            break;
        }
    }
    updateGoodBadAddrs(job);
    return ok;
}

bool ClsDureVoz::VerifyRecips(ClsEmail& email, ClsStringArray& badAddresses, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "VerifyRecipients");
    m_log.clearLastJsonData();
    badAddresses.Clear();
    m_smtp.initSuccess();
    if (!email.checkObjectValidity()) {
        m_smtp.setSmtpError("InternalFailure");
        logSuccessFailure(false);
        return false;
    }
    CritSecExitor emailLock(&email);
    CallParams cp(*this, progress);
    if (!ensureSmtpSession(cp.sp, m_log)) {
        m_log.LogError("Failed to connect to SMTP server.");
        logSuccessFailure(false);
        return false;
    }
    SmtpSend job;
    job.m_verifyOnly = true;
    job.m_allowPipelining = m_pipelining;
    email.getSmtpReversePath(job.m_mailFrom, m_log);
    email.getAllRecipientAddressesA(job.m_recipients, m_log);
    const bool ok = m_smtp.sendSmtpEmail(job, cp.sp, m_log);
    updateGoodBadAddrs(job);
    badAddresses.appendPtrArray(m_badAddresses);
    logSuccessFailure(ok);
    return ok;
}

ClsStringArray* ClsDureVoz::GetBadEmailAddrs() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBadEmailAddrs");
    ClsStringArray* out = ClsStringArray::createNewCls();
    if (!out) return nullptr;
    out->put_Unique(true);
    out->appendPtrArray(m_badAddresses);
    return out;
}

ClsStringArray* ClsDureVoz::GetSentToEmailAddrs() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetSentToEmailAddrs");
    ClsStringArray* out = ClsStringArray::createNewCls();
    if (!out) return nullptr;
    out->put_Unique(true);
    out->appendPtrArray(m_sentToAddresses);
    return out;
}

void ClsDureVoz::GetBadEmailAddresses(ClsStringArray& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetBadEmailAddresses");
    out.put_Unique(true);
    out.appendPtrArray(m_badAddresses);
}

void ClsDureVoz::ClearBadEmailAddresses() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ClearBadEmailAddresses");
    m_badAddresses.removeAllObjects();
}
