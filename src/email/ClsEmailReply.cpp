// The component's replies, forwards, reports and the delivery and
// disposition notifications it builds.
#include <cstring>
#include <memory>

#include "core/LumvekCritSec.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "mime/MimeMessage2.h"
#include "util/ClsStringArray.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

// Builds new emails out of the current one and reads the report parts of a received one. Replies
// and forwards are made from a clone, so the current email keeps its content. Both kinds of
// notification go through createReport, which joins an explanation, status fields taken from XML
// and this email's own MIME into one multipart/report. New objects are handed to the caller, with
// null for failure, and the private helpers rely on the public methods to hold the lock.
ClsEmail* ClsEmail::replyOrForward(bool reply) {
    if (!verifyEmailObject(false, m_log)) return nullptr;
    Email2* copy = m_email->clone_v3(false, m_log);
    if (!copy) return nullptr;
    copy->convertToReplyOrForward(reply, m_log);
    // A reply leaves the attachments out, while a forward keeps them.
    if (reply) copy->dropAttachments();
    // The clone passes to the new object here, so it is not deleted in this method.
    return createNewClsEm(copy);
}

ClsEmail* ClsEmail::CreateReply() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateReply");
    return replyOrForward(true);
}

ClsEmail* ClsEmail::CreateForward() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateForward");
    ClsEmail* forward = replyOrForward(false);
    logSuccessFailure(forward != nullptr);
    return forward;
}

int ClsEmail::get_NumReports() {
    CritSecExitor cs(this);
    return m_email ? m_email->getNumReports() : 0;
}

// The text is collected in a local buffer and copied only on success, so out is empty after any
// failure.
bool ClsEmail::GetReport(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetReport");
    out.clear();
    StringBuffer text;
    if (!verifyEmailObject(false, m_log) || !m_email->getReport(index, m_log, text)) return false;
    out.setFromSbUtf8(text);
    return true;
}

bool ClsEmail::IsMultipartReport() {
    CritSecExitor cs(this);
    return m_email && m_email->isMultipartReport();
}

bool ClsEmail::GetDeliveryStatusInfo(XString& fieldName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDeliveryStatusInfo");
    out.clear();
    StringBuffer value;
    if (!verifyEmailObject(false, m_log) || !m_email->getDeliveryStatusInfo(fieldName.getUtf8(), value, m_log))
        return false;
    out.setFromSbUtf8(value);
    return true;
}

// Null means no email or no list object. A report that names no recipients still gives a list,
// just an empty one.
ClsStringArray* ClsEmail::GetDsnFinalRecipients() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDsnFinalRecipients");
    if (!verifyEmailObject(false, m_log)) return nullptr;
    ClsStringArray* list = ClsStringArray::createNewCls();
    if (list) m_email->getDsnFinalRecipients(*list, m_log);
    return list;
}

namespace {

// Builds one body part, which the caller owns until it is added to a parent. Null means that the
// object could not be created.
MimeMessage2* textEntity(const char* type, const StringBuffer& body, LogBase& log) {
    MimeMessage2* m = MimeMessage2::createNewObject();
    if (!m) return nullptr;
    m->setContentType(type, true, log);
    const bool ascii = body.is7bit(0);
    // Only plain text is labelled with a charset, and only when it needs one: Hello goes out as
    // 7bit with no charset set here, Café as utf-8 and 8bit. The other types get the encoding
    // alone.
    if (!ascii && strcmp(type, "text/plain") == 0) m->setCharset("utf-8", log);
    m->setContentEncoding(ascii ? "7bit" : "8bit", log);
    m->setMimeBodyBinary2(body.getString(), body.getSize());
    return m;
}

}  // namespace

// Checks m_email itself because CreateDsn and CreateMdn do not. The lock must already be held,
// since the email's MIME is generated here.
ClsEmail* ClsEmail::createReport(const char* reportType, const char* statusType, XString& explanation,
                                 XString& statusXml, bool headerOnly, LogBase& log) {
    if (!m_email) return nullptr;
    // The root is freed on every return, including the successful one, so the report must be
    // filled from it before this method ends.
    std::unique_ptr<MimeMessage2> root(MimeMessage2::createNewObject());
    if (!root) return nullptr;
    root->setUseMmMessage(false);
    root->newMultipartReport(reportType, log);

    StringBuffer explanationText(explanation.getUtf8());
    StringBuffer status;
    // A text that is not XML gives an empty status part.
    if (ClsXml* xml = ClsXml::createNewCls()) {
        const TreeNode* doc = xml->loadXml(StringBuffer(statusXml.getUtf8()), true, log) ? xml->currentNode() : nullptr;
        for (int i = 0; doc && i < doc->getNumChildren(); ++i) {
            // Only direct children count, one status line each: a child Action holding failed
            // gives "Action: failed" and CR LF. The nodes belong to xml, so the text must be
            // complete before xml is released.
            const TreeNode* field = doc->getChild(i);
            if (!field) continue;
            status.append(field->getTag());
            status.append(": ");
            field->copyDecodeContent(status);
            status.append("\r\n");
        }
        xml->deleteSelf();
    }
    StringBuffer source;
    {
        // Messages from generating the MIME are kept out of the caller's log.
        LogNull quiet;
        getMimeSb3(source, nullptr, quiet);
    }
    if (headerOnly) {
        const char* end = strstr(source.getString(), "\r\n\r\n");
        // Cuts from the first blank line on. With "A: 1", CR LF CR LF and "Hi", the size is 10 and
        // the offset 4, so 6 characters go and "A: 1" remains. Without a blank line the whole text
        // stays.
        if (end) source.shorten(source.getSize() - static_cast<unsigned>(end - source.getString()));
    }
    // The order is fixed by the multipart/report format: readable explanation, machine-readable
    // status, then the returned message or its headers.
    MimeMessage2* parts[] = {textEntity("text/plain", explanationText, log), textEntity(statusType, status, log),
                             textEntity(headerOnly ? "text/rfc822-headers" : "message/rfc822", source, log)};
    for (MimeMessage2* p : parts) {
        if (!p) {
            // No part has been added to the root yet, so all three are deleted here; deleting a
            // null pointer does nothing.
            for (MimeMessage2* q : parts) delete q;
            return nullptr;
        }
    }
    // From here the root owns the parts, so the later failure paths do not delete them.
    for (MimeMessage2* p : parts) root->addPart(p);
    ClsEmail* report = createNewCls();
    if (!report) return nullptr;
    if (!report->setFromMimeMessage2(*root, log)) {
        report->deleteSelf();
        return nullptr;
    }
    return report;
}

// Differs from CreateMdn only in the report type and the media type of the status part; those two
// must change together.
ClsEmail* ClsEmail::CreateDsn(XString& explanation, XString& statusXml, bool headerOnly) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateDsn");
    ClsEmail* dsn =
        createReport("delivery-status", "message/delivery-status", explanation, statusXml, headerOnly, m_log);
    logSuccessFailure(dsn != nullptr);
    return dsn;
}

ClsEmail* ClsEmail::CreateMdn(XString& explanation, XString& statusXml, bool headerOnly) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CreateMdn");
    ClsEmail* mdn = createReport("disposition-notification", "message/disposition-notification", explanation, statusXml,
                                 headerOnly, m_log);
    logSuccessFailure(mdn != nullptr);
    return mdn;
}
