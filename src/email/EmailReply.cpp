// Replies and forwards made from a copy of an email, and the reports of a
// delivery or disposition notification: counting, reading and the status
// fields.
#include <initializer_list>
#include <string_view>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "email/Email2.h"
#include "mime/MimeHeader.h"
#include "util/ClsStringArray.h"

namespace {

constexpr int kMaxReportDepth = 64;

// Text copied from the source email into the HTML quote is markup-escaped:
// a subject or a display name must not add elements to the reply.
void appendEscaped(StringBuffer& out, const StringBuffer& text) {
    for (unsigned i = 0; i < text.getSize(); ++i) {
        const char c = static_cast<char>(text.charAt(i));
        switch (c) {
            case '<': out.append("&lt;"); break;
            case '>': out.append("&gt;"); break;
            case '&': out.append("&amp;"); break;
            case '"': out.append("&quot;"); break;
            default: out.appendChar(c);
        }
    }
}

void recipientsText(Email2& e, int kind, StringBuffer& out) {
    LogNull quiet;
    for (int i = 0;; ++i) {
        StringBuffer one;
        if (!e.getRecipientFullUtf8(kind, i, one, quiet)) break;
        if (out.getSize()) out.append(", ");
        out.append(one);
    }
    out.removeCharOccurances('\r');
    out.removeCharOccurances('\n');
}

// A plain-text carrier that holds markup near its start is HTML.
bool htmlInFirstBytes(const DataBuffer& body) {
    const std::string_view head(reinterpret_cast<const char*>(body.getData2()),
                                body.getSize() < 2000 ? body.getSize() : 2000);
    for (const char* tag : {"<html", "<HTML", "<BODY", "<body"})
        if (head.find(tag) != std::string_view::npos) return true;
    return false;
}

bool isReportContainer(const Email2& e) { return e.isMultipartMixed() || e.isMultipartReport(); }

Email2* firstOfType(Email2& e, const char* type, int depth) {
    if (depth > kMaxReportDepth) return nullptr;
    if (e.m_contentType.m_mediaType.equalsIgnoreCase(type)) return &e;
    for (int i = 0; i < e.getNumParts(); ++i)
        if (Email2* sub = e.getPart(i))
            if (Email2* found = firstOfType(*sub, type, depth + 1)) return found;
    return nullptr;
}

}  // namespace

void Email2::removeHdrsForwRepl(LogBase&) {
    if (!isValid()) return;
    m_header.removeMimeField("received", true);
    for (const char* prefix : {"dkim-", "zod-", "x-"}) m_header.removeHeadersBeginningWith(prefix);
}

void Email2::convertToReplyOrForward(bool reply, LogBase& log) {
    if (!isValid()) return;
    LogContextExitor ctx(log, reply ? "convertToReply" : "convertToForward");
    removeHdrsForwRepl(log);
    if (!hasPlainTextBody() && !hasHtmlBody()) {
        log.LogInfo("This email has no plain-text or HTML body...");
        DataBuffer empty;
        addAlternativeBody(empty, true, "text/plain", nullptr, log);
    }
    StringBuffer subject, from, to, cc, date;
    getSubjectUtf8(subject, log);
    StringBuffer newSubject(reply ? "RE: " : "FW: ");
    newSubject.append(subject);
    setHeaderField("Subject", newSubject.getString(), log);
    getFromFullUtf8(from, log);
    from.removeCharOccurances('\r');
    from.removeCharOccurances('\n');
    recipientsText(*this, kTo, to);
    recipientsText(*this, kCc, cc);
    LogNull quiet;
    getHeaderFieldUtf8("Date", date, quiet);

    Email2* plain = isMultipartAlternative() ? getPlainTextAlternative() : nullptr;
    if (!plain) plain = m_subParts.getSize() ? findPlainTextPart() : this;
    Email2* html = nullptr;
    if (Email2* alt = findMultipartEnclosure(kAlternative, 0)) html = alt->getHtmlAlternative();
    if (!html) html = getHtmlAlternative();
    if (!html) html = findHtmlPart();
    if (plain && plain->m_subParts.getSize()) plain = nullptr;

    if (plain) {
        DataBuffer& body = plain->m_body;
        const bool looksHtml = htmlInFirstBytes(body);
        if (looksHtml) {
            if (!html) html = plain;
        } else if (plain != html) {
            log.LogInfo("Prepending to plain-text body");
            StringBuffer q("-----Original Message-----\r\nFrom: ");
            q.append(from);
            q.append("\r\nSent: ");
            q.append(date);
            q.append("\r\n");
            if (to.getSize()) q.append("To: "), q.append(to), q.append("\r\n");
            if (cc.getSize()) q.append("CC: "), q.append(cc), q.append("\r\n");
            q.append("Subject: ");
            q.append(subject);
            q.append("\r\n\r\n");
            body.prepend(q.getString(), q.getSize());
        }
    }
    if (html && html->m_subParts.getSize() == 0) {
        log.LogInfo("Prepending to HTML body");
        StringBuffer q("<p>-----Original Message-----<br>From: ");
        appendEscaped(q, from);
        q.append("<br>Sent: ");
        appendEscaped(q, date);
        q.append("<br>");
        if (to.getSize()) q.append("To: "), appendEscaped(q, to), q.append("<br>");
        if (cc.getSize()) q.append("CC: "), appendEscaped(q, cc), q.append("<br>");
        q.append("Subject: ");
        appendEscaped(q, subject);
        q.append("<p>");
        html->m_body.prepend(q.getString(), q.getSize());
    }

    StringBuffer senderName, senderAddress;
    getFromNameUtf8(senderName, log);
    getFromAddrUtf8(senderAddress);
    for (int kind : {kTo, kCc, kBcc}) clearRecipients(kind);
    if (reply && senderAddress.getSize()) addRecipient(kTo, senderName.getString(), senderAddress.getString(), log);
    for (const char* f : {"x-sender", "x-rcpt-to", "x-uidl", "status", "received", "return-path", "From", "Reply-To"})
        m_header.removeMimeField(f, true);
    msg().from.clearEmailAddress();
    m_header.replaceMimeFieldUtf8("MIME-Version", "1.0", log);
    resetDate(log);
    generateMessageID(log);
    m_header.replaceMimeFieldUtf8("X-Priority", "3 (Normal)", log);
}

bool Email2::isReportPart() const {
    if (!isValid()) return false;
    const StringBuffer& t = m_contentType.m_mediaType;
    return (t.beginsWithIgnoreCase("message/") && !t.equalsIgnoreCase("message/rfc822")) ||
           t.beginsWithIgnoreCase("text/rfc822-headers");
}

int Email2::getNumReports(int depth) const {
    if (!isValid() || depth > kMaxReportDepth) return 0;
    if (isReportPart()) return 1;
    int n = 0;
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        const Email2* sub = getPart(i);
        if (!sub) continue;
        if (!isReportContainer(*this))
            n += sub->getNumReports(depth + 1);
        else if (sub->isReportPart())
            ++n;
        else if (isReportContainer(*sub))
            n += sub->getNumReports(depth + 1);
    }
    return n;
}

bool Email2::getReport(int index, LogBase& log, StringBuffer& out, int depth) const {
    if (depth == 0) out.clear();
    if (!isValid() || depth > kMaxReportDepth) return false;
    if (isReportPart()) {
        if (index != 0) return false;
        out.appendN(reinterpret_cast<const char*>(m_body.getData2()), m_body.getSize());
        return true;
    }
    int counter = 0;
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        const Email2* sub = getPart(i);
        if (!sub) continue;
        if (!isReportContainer(*this)) {
            if (sub->getReport(index, log, out, depth + 1)) return true;
        } else if (sub->isReportPart()) {
            if (counter++ == index) return sub->getReport(0, log, out, depth + 1);
        } else if (isReportContainer(*sub) && sub->getReport(index, log, out, depth + 1)) {
            return true;
        }
    }
    return false;
}

bool Email2::statusText(const char* which, StringBuffer& out, LogBase& log) {
    Email2* part = nullptr;
    for (const char* type : {"message/delivery-status", "message/disposition-notification", "message/feedback-report"})
        if ((part = firstOfType(*this, type, 0)) != nullptr) break;
    if (!part) {
        StringBuffer msg("No message/delivery-status MIME part found (");
        msg.append(which);
        msg.append(")");
        log.LogError(msg.getString());
        return false;
    }
    DataBuffer body;
    part->getEffectiveBodyData(body, log);
    if (body.getSize() == 0) body.append(part->m_body);
    if (body.getSize() == 0) {
        log.LogError("Delivery-status information is empty");
        return false;
    }
    out.appendN(reinterpret_cast<const char*>(body.getData2()), body.getSize());
    return true;
}

bool Email2::getDeliveryStatusContent(StringBuffer& out, LogBase& log) {
    out.clear();
    return isValid() && statusText("3", out, log);
}

namespace {

// The status text as one header block: the blank lines between its
// per-message and per-recipient blocks taken out.
void parseStatusFields(StringBuffer& text, MimeHeader& header, LogBase& log) {
    for (int pass = 0; pass < 201; ++pass) {
        const unsigned before = text.getSize();
        text.replaceAllOccurances("\r\n\r\n", "\r\n");
        text.replaceAllOccurances("\n\n", "\n");
        if (text.getSize() == before) break;
    }
    text.append("\r\n");
    header.loadMimeHeaderText(text.getString(), text.getSize(), nullptr, 0, StringBuffer(), log);
}

}  // namespace

bool Email2::getDeliveryStatusInfo(const char* fieldName, StringBuffer& out, LogBase& log) {
    out.clear();
    StringBuffer text;
    if (!isValid() || !statusText("1", text, log)) return false;
    MimeHeader header;
    parseStatusFields(text, header, log);
    header.getMimeFieldUtf8(fieldName, out);
    out.trim2();
    return out.getSize() != 0;
}

bool Email2::getDsnFinalRecipients(ClsStringArray& out, LogBase& log) {
    StringBuffer text;
    if (!isValid() || !statusText("2", text, log)) return false;
    MimeHeader header;
    parseStatusFields(text, header, log);
    for (int i = 0; i < header.getNumFields(); ++i) {
        StringBuffer name, value;
        if (!header.getFieldNameUtf8(i, name) || !name.equalsIgnoreCase("final-recipient")) continue;
        header.getFieldValueUtf8(i, value);
        value.trim2();
        // The address type is matched without regard to case (RFC 3464:
        // "rfc822" and "RFC822" name the same type).
        if (value.beginsWithIgnoreCase("rfc822;")) value.removeChunk(0, 7);
        value.trim2();
        out.appendUtf8(value.getString());
    }
    return true;
}
