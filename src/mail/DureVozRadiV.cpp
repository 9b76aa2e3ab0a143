// The mail manager's hand-over to the queue service: the message with its
// sending settings ahead of it, written as one file into the directory the
// service watches. Nothing is sent here; the service sends it later.
#ifdef _WIN32
#include <memory>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "mail/ClsDureVoz.h"
#include "mail/QueuedMail.h"
#include "mime/MimeMessage2.h"
#include "platform/FileSys.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvIoParams.h"

namespace {

// The file path for the location: a directory (ending in "\" or existing)
// gets a generated name, anything else is the file itself.
void queueFilePath(const StringBuffer& location, StringBuffer& path) {
    path.setString(location);
    path.replaceCharAnsi('/', '\\');
    path.trim2();
    XString dir;
    dir.setFromSbUtf8(path);
    bool statFailed = false;
    if (!path.endsWith("\\") && !FileSys::IsExistingDirectory(dir, statFailed, nullptr)) return;
    if (!path.endsWith("\\")) path.appendChar('\\');
    LumvekSysTime now;
    now.getCurrentLocal();
    StringBuffer name;
    Email2::genEmailFilename2(now, name);
    path.append(name);
}

}  // namespace

bool ClsDureVoz::sendMimeBytesQ(const StringBuffer& from, const StringBuffer& bounce, const StringBuffer& recipients,
                                XString* queueDir, const DataBuffer& mime, LogBase& log) {
    LogContextExitor ctx(log, "sendMimeBytesQ");
    autoFixSmtpSettings(log);
    log.LogDataSb("smtp_from", from);
    log.LogDataSb("smtp_recipients", recipients);
    log.LogDataSb("SmtpHost", m_smtp.m_smtpHost);
    log.LogDataLong("SmtpPort", m_smtp.m_smtpPort);
    log.LogDataBool("SmtpSsl", m_smtp.m_smtpSsl);
    log.LogDataBool("StartTLS", m_smtp.m_startTls);
    log.LogDataBool("StartTLSifPossible", m_smtp.m_startTlsIfPossible);
    m_lastRadiVFilename.clear();
    // Both at once cannot be: the port tells which one the server speaks.
    if (m_smtp.m_startTls && m_smtp.m_smtpSsl) {
        if (m_smtp.m_smtpPort == 465)
            m_smtp.m_startTls = false;
        else
            m_smtp.m_smtpSsl = false;
    }
    StringBuffer location;
    if (queueDir) {
        location.append(queueDir->getUtf8());
    } else {
        if (!SendVault::readQueueDir(location, log)) {
            log.LogError(
                "Lumvek Sendvault may not be installed on this computer, or your application may need "
                "administrative privileges to access the registry.");
            return false;
        }
        log.LogDataSb("QueueDir", location);
    }
    MimeMessage2 fields;
    fields.addHeaderFieldUtf8("x-sendMime", "yes", false, log);
    fields.addHeaderFieldUtf8("x-from", from.getString(), true, log);
    fields.addHeaderFieldUtf8("x-bounceAddr", bounce.getString(), true, log);
    fields.addHeaderFieldUtf8("x-recipients", recipients.getString(), true, log);
    addSendvaultHeadersM(fields, log);
    StringBuffer header;
    fields.getMimeHeader(header, log);
    if (!header.endsWith("\r\n")) header.append("\r\n");
    log.LogDataSb("SendvaultHeaders", header);

    StringBuffer path;
    queueFilePath(location, path);
    m_lastRadiVFilename.setFromSbUtf8(path);
    log.LogDataSb("RadiVFilename", path);
    if (!FileSys::writeFileWithHeaderX(m_lastRadiVFilename, header.getString(), header.getSize(), mime.getData2(),
                                       mime.getSize(), log)) {
        log.LogError("Failed to write EML file.");
        return false;
    }
    log.LogInfo("Successfully wrote .eml to queue directory");
    return true;
}

bool ClsDureVoz::radiV(ClsEmail& email, XString* queueDir, bool second, LogBase& log) {
    LogContextExitor ctx(log, "radiV");
    log.clearLastJsonData();
    std::unique_ptr<Email2> prepared(createEmailForSending(email, log));
    if (!prepared) {
        log.LogError(second ? "Failed to prepare email for sending. (1)" : "Failed to prepare email for RadiV");
        return false;
    }
    StringBuffer mime;
    _lvIoParams io(nullptr);
    if (!prepared->assembleMimeBody2(mime, nullptr, false, "ZOD-", io, log, 0, false)) return false;

    StringBuffer from, bounce, recipients;
    prepared->getFromAddrUtf8(from);
    XString bounceAddr;
    email.get_BounceAddress(bounceAddr);
    bounce.append(bounceAddr.isEmpty() ? from.getString() : bounceAddr.getUtf8());
    prepared->getAllRecipientAddresses(recipients);
    recipients.trim2();
    if (second) {
        log.LogDataSb("fromAddress", from);
        log.LogDataSb("bounceAddress", bounce);
        log.LogDataSb("sbRecipients", recipients);
    }
    if (recipients.getSize() == 0) {
        log.LogError(second ? "The email has no TO, CC, or BCC recipients.."
                            : "The email has no TO, CC, or BCC recipients.");
        return false;
    }
    DataBuffer bytes;
    bytes.borrowData(const_cast<char*>(mime.getString()), mime.getSize());
    return sendMimeBytesQ(from, bounce, recipients, queueDir, bytes, log);
}

bool ClsDureVoz::RadiV(ClsEmail& email) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RadiV");
    if (!checkClsArg(&email, m_log)) return false;
    CritSecExitor emailLock(&email);
    if (!checkClsArg(&email, m_log)) return false;
    const bool ok = radiV(email, nullptr, false, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::RadiV2(ClsEmail& email, XString& queueDir) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "RadiV2");
    if (!checkClsArg(&email, m_log)) return false;
    CritSecExitor emailLock(&email);
    const bool ok = radiV(email, &queueDir, true, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::sendMimeQ(const char* methodName, XString& from, XString& recipients, const DataBuffer& mime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, methodName);
    m_log.clearLastJsonData();
    const StringBuffer sender(from.getUtf8());
    const StringBuffer to(recipients.getUtf8());
    const bool ok = sendMimeBytesQ(sender, sender, to, nullptr, mime, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDureVoz::SendMimeQ(XString& from, XString& recipients, XString& mime) {
    DataBuffer bytes;
    bytes.borrowData(const_cast<char*>(mime.getUtf8()), mime.getSizeUtf8());
    return sendMimeQ("SendMimeQ", from, recipients, bytes);
}

bool ClsDureVoz::SendMimeBytesQ(XString& from, XString& recipients, DataBuffer& mime) {
    return sendMimeQ("SendMimeBytesQ", from, recipients, mime);
}

#endif
