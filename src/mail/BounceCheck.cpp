#include "mail/BounceCheck.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/lvStr.h"
#include "email/Email2.h"
#include "mail/BounceTables.h"
#include "mime/MimeHeader.h"

using namespace BounceTables;

namespace {

// The value of a header field alone (getHeaderFieldUtf8 appends).
StringBuffer headerField(Email2& email, const char* name, LogBase& log) {
    StringBuffer value;
    email.getHeaderFieldUtf8(name, value, log);
    return value;
}

// The report field alone, empty when the report lacks it.
StringBuffer reportField(Email2& email, const char* name, LogBase& log) {
    StringBuffer value;
    email.getDeliveryStatusInfo(name, value, log);
    return value;
}

// A part's own bytes, or for a multipart part the data serving as its body.
void partBody(Email2& part, StringBuffer& out, LogBase& log) {
    if (part.getNumParts() == 0) {
        out.append(part.m_body);
        return;
    }
    DataBuffer body;
    part.getEffectiveBodyData(body, log);
    out.append(body);
}

bool isAutoReplyField(Email2& email, LogBase& log) {
    return email.hasHeaderMatchingUtf8("X-Autoreply", "yes", true, log);
}

}  // namespace

int BounceCheck::decide(int type, const char* label, LogBase& log) {
    StringBuffer line("Bounce type ");
    line.append(label);
    log.LogInfo(line.getString());
    return type;
}

bool BounceCheck::containsIndicator(const char* text, const char* const* table, StringBuffer& matched) {
    matched.clear();
    if (!text) return false;
    // The tables are short; the cap guards a table that lost its end marker.
    for (int i = 0; i < 2001 && table[i] && table[i][0]; ++i) {
        if (stristr(text, table[i])) {
            matched.append(table[i]);
            return true;
        }
    }
    return false;
}

void BounceCheck::getPlainTextBody(Email2& email, StringBuffer& out) {
    Email2* part = nullptr;
    if (email.isMultipartReport())
        part = email.getPart(0);
    else if (!email.isMultipart())
        part = email.m_contentType.m_mediaType.equalsIgnoreCase("text/plain") ? &email : nullptr;
    else
        part = email.findPlainTextPart();
    // A report whose first part is itself multipart: its plain-text side.
    if (part && part != &email && part->isMultipart()) part = part->findPlainTextPart();
    if (part) out.append(part->m_body);
}

// ---- loading ----

void BounceCheck::loadTransients(Email2& email, LogBase& log) {
    m_sbSubject.clear();
    m_sbFromAddr.clear();
    m_sbFromName.clear();
    m_isMultipartReport = false;
    m_sbBounceData.clear();
    m_sbBounceAddr.clear();

    email.getSubjectUtf8(m_sbSubject, log);
    for (const char* tag : {"Possible Spam :", "SPAM-LOW:", "SPAM >"})
        m_sbSubject.replaceFirstOccurance(tag, "", false);
    m_sbSubject.trim2();
    email.getFromAddrUtf8(m_sbFromAddr);
    email.getFromNameUtf8(m_sbFromName, log);
    getBounceData(email, log);
    m_isMultipartReport = isMultipartReport(email, log);
    log.LogDataSb("subject", m_sbSubject);
    log.LogDataSb("fromAddr", m_sbFromAddr);
    log.LogDataSb("fromName", m_sbFromName);
}

bool BounceCheck::isMultipartReport(Email2& email, LogBase& log) {
    const StringBuffer& type = email.m_contentType.m_mediaType;
    if (type.equals("multipart/report")) return true;
    Email2* first = email.getPart(0);
    if (type.equals("multipart/mixed") && first && first->m_contentType.m_mediaType.equals("multipart/report")) {
        log.LogInfo("Found multipart/mixed --> multipart/report");
        return true;
    }
    return false;
}

void BounceCheck::getBounceData(Email2& email, LogBase& log) {
    StringBuffer& data = m_sbBounceData;
    Email2* first = email.getPart(0);
    StringBuffer body;
    partBody(first ? *first : email, body, log);
    if (body.getSize() == 0) return;
    data.append(body);

    Email2* second = email.getPart(1);
    if (email.isMultipartReport()) {
        if (second) {
            body.clear();
            partBody(*second, body, log);
            if (body.getSize() == 0) return;
            if (!body.equals(data)) {
                data.append("\r\n");
                data.append(body);
            }
        }
    } else if (email.isMultipartMixed() && second) {
        const StringBuffer& type = second->m_contentType.m_mediaType;
        const bool rfc822 = type.containsSubstringNoCase("rfc822");
        if (rfc822 || type.equals("text/plain")) {
            body.clear();
            partBody(*second, body, log);
            if (body.getSize() == 0) return;
            if (rfc822 && body.containsSubstringNoCase("Content-Transfer-Encoding: base64")) {
                StringBuffer plain;
                getPlainTextBody(email, plain);
                if (plain.getSize()) {
                    data.append(plain);
                    log.LogDataLong("newBounceDataSize5", (int)data.getSize());
                }
            } else if (!body.equals(data)) {
                data.append("\r\n");
                data.append(body);
                log.LogDataLong("newBounceDataSize1", (int)data.getSize());
            }
        }
    }
    if (data.getSize() == 0) {
        if (Email2* status = email.findContentType("message/delivery-status")) {
            data.append(status->m_body);
            log.LogDataLong("newBounceDataSize2", (int)data.getSize());
        }
    }
    if (data.getSize() == 0) {
        getPlainTextBody(email, data);
        log.LogDataLong("newBounceDataSize3", (int)data.getSize());
    }
}

// ---- the top level ----

int BounceCheck::checkEmail(Email2& email, StringBuffer& bounceAddr, StringBuffer& bounceData, LogBase& log) {
    bounceAddr.clear();
    bounceData.clear();
    loadTransients(email, log);
    int type;
    {
        LogContextExitor ctx(log, "checkEmailInner");
        type = checkEmailInner(email, log);
    }
    log.LogDataLong("bounceType", type);
    cleanBounceAddress();
    if (type != kNotBounce) {
        fillMissingAddress(email, type, log);
        if (type == kSuspected && headerField(email, "X-Autoreply-From", log).getSize()) {
            m_sbBounceAddr.clear();
            email.getHeaderFieldUtf8("X-Autoreply-From", m_sbBounceAddr, log);
            type = kAutoReply;
            log.LogInfo("Bounce type: 6.482");
        }
    } else if (m_sbBounceData.containsSubstring("I am out of the office") ||
               m_sbBounceData.containsSubstring("I will be out of the office")) {
        m_sbBounceAddr.setString(m_sbFromAddr);
        log.LogInfo("Bounce type: 6.481");
        type = kAutoReply;
    }
    // Callers put the address into commands and header fields: it ends at the
    // first control character.
    m_sbBounceAddr.trim2();
    for (unsigned i = 0; i < m_sbBounceAddr.getSize(); ++i) {
        const unsigned char c = m_sbBounceAddr.charAt(i);
        if (c < 0x20 || c == 0x7F) {
            m_sbBounceAddr.chopAt(i);
            break;
        }
    }
    m_sbBounceAddr.trim2();
    bounceData.append(m_sbBounceData);
    bounceAddr.append(m_sbBounceAddr);
    return type;
}

void BounceCheck::cleanBounceAddress() {
    StringBuffer& a = m_sbBounceAddr;
    if (a.getSize() > 300 && a.containsSubstring("vFileStorage")) a.clear();
    if (a.beginsWith("<")) {
        a.removeCharOccurances('<');
        a.removeCharOccurances('>');
    }
    if (a.getSize()) {
        a.replaceAllOccurances("+AEA-", "@");
        a.replaceAllOccurances("+AF8-", "_");
        if (a.beginsWith("@")) a.removeChunk(0, 1);
    }
}

void BounceCheck::fillMissingAddress(Email2& email, int type, LogBase& log) {
    if (m_sbBounceAddr.getSize() == 0 && m_isMultipartReport) {
        for (int i = 0; i < email.getNumParts(); ++i) {
            Email2* part = email.getPart(i);
            if (!part || !part->m_contentType.m_mediaType.containsSubstringNoCase("text/rfc822-headers")) continue;
            StringBuffer text;
            partBody(*part, text, log);
            text.append("\r\n\r\n");
            MimeHeader header;
            header.loadMimeHeaderText(text.getString(), text.getSize(), nullptr, 0, StringBuffer(), log);
            StringBuffer to;
            header.getMimeFieldUtf8("To", to);
            if (const char* lt = to.findFirstChar('<')) {
                StringBuffer inner(lt + 1);
                inner.chopAtFirstChar('>');
                to.setString(inner);
            }
            m_sbBounceAddr.setString(to);
            break;
        }
    }
    if (m_sbBounceAddr.getSize() == 0) email.getHeaderFieldUtf8("X-Env-Sender", m_sbBounceAddr, log);
    if (m_sbBounceAddr.getSize() == 0 && (type == kAutoReply || type == kSoft)) {
        log.LogInfo(type == kAutoReply ? "Using FROM address for out-of-office/auto-reply."
                                       : "Using FROM address for soft bounce.");
        m_sbBounceAddr.setString(m_sbFromAddr);
    }
}

int BounceCheck::checkEmailInner(Email2& email, LogBase& log) {
    int type;
    {
        LogContextExitor ctx(log, "checkAVGMAIL");
        if ((type = checkAVGMAIL(email, log)) != 0) return type;
    }
    {
        LogContextExitor ctx(log, "checkSpecialCases1");
        if ((type = checkSpecialCases1(email, log)) != 0) return type;
    }
    if (m_isMultipartReport) {
        LogContextExitor ctx(log, "checkMultipartReport");
        if ((type = checkMultipartReport(email, log)) != 0) return type;
    }
    {
        LogContextExitor ctx(log, "checkSpecialSubjects");
        if ((type = checkSpecialSubjects(email, log)) != 0) return type;
    }
    {
        LogContextExitor ctx(log, "checkSubjectList");
        if ((type = checkSubjectList(email, log)) != 0) return type;
    }
    {
        LogContextExitor ctx(log, "checkFromAddrList");
        if ((type = checkFromAddrList(email, log)) != 0) return type;
    }
    {
        LogContextExitor ctx(log, "checkSpecialCases2");
        if ((type = checkSpecialCases2(email, log)) != 0) return type;
    }
    if (!m_isMultipartReport) {
        LogContextExitor ctx(log, "checkSpecialCases3");
        return checkSpecialCases3(email, log);
    }
    StringBuffer matched;
    if (containsIndicator(m_sbBounceData.getString(), MailboxFullIndicators, matched) ||
        containsIndicator(m_sbBounceData.getString(), NetworkProblems, matched))
        return decide(kSoft, "2.6", log);
    return decide(kHard, "1.8", log);
}

// ---- the early rules ----

int BounceCheck::checkAVGMAIL(Email2& email, LogBase& log) {
    Email2* first = email.getPart(0);
    if (!email.isMultipartMixed() || !first || !first->m_contentType.m_mediaType.equals("multipart/report")) return 0;
    if (!headerField(email, "content-type", log).containsSubstring("AVGMAIL")) return 0;
    const int type = checkMultipartReport(email, log);
    return type ? type : decide(kHard, "1.AVG", log);
}

int BounceCheck::checkSpecialCases1(Email2& email, LogBase& log) {
    if (isAutoReplyField(email, log) || m_sbFromName.containsSubstringNoCase("Autoresponder")) {
        m_sbBounceAddr.setString(m_sbFromAddr);
        return decide(kAutoReply, "6.15", log);
    }
    StringBuffer matched;
    if (m_sbFromAddr.equalsIgnoreCase(BounceProviders::kAolMailerDaemon)) {
        const char* colon = m_sbBounceData.findLastChar(':');
        if (!colon) {
            log.LogInfo("No colon found.");
            log.LogDataSb("sbBounceData", m_sbBounceData);
        } else {
            StringBuffer name(colon + 1);
            name.trim2();
            if (name.containsChar(' ') || name.containsChar('\n') || name.getSize() > 49) {
                log.LogInfo("No email address found in AOL bounce.");
                log.LogDataSb("sb", name);
            } else {
                m_sbBounceAddr.setString(name);
                m_sbBounceAddr.append2("@", BounceProviders::kAolDomain);
                if (containsIndicator(m_sbBounceData.getString(), SenderBlockedIndicators, matched))
                    return decide(kSenderBlocked, "5.AOL", log);
                return decide(kHard, "1.AOL", log);
            }
        }
    }
    if (m_sbFromAddr.containsSubstringNoCase(BounceProviders::kSpamArrestDomain)) {
        if (m_sbFromName.containsChar('@')) {
            m_sbBounceAddr.setString(m_sbFromName);
            return decide(kChallenge, "12.6", log);
        }
        if (headerField(email, "Errors-to", log).containsSubstringNoCase(BounceProviders::kSpamArrestNoReply)) {
            if (m_sbSubject.containsSubstring("(verification)")) return decide(kChallenge, "12.8", log);
            return decide(kAutoReply, "6.1", log);
        }
    }
    const StringBuffer& data = m_sbBounceData;
    if (m_sbFromName.containsSubstring("Bluebottle Verification System") ||
        data.containsSubstring("protected by Bluebottle") || m_sbSubject.containsSubstring("My spam filter requires") ||
        m_sbFromName.containsSubstring("Challenge Response") || m_sbFromAddr.containsSubstring("rfxnoreply") ||
        data.containsSubstring("one-time request to confirm") ||
        data.containsSubstring("To authenticate your email, go to") ||
        (data.containsSubstring("antispam") && data.containsSubstring("captcha.jsp")) ||
        data.containsSubstring("MailInBlack")) {
        if (m_sbBounceAddr.getSize() == 0) m_sbBounceAddr.setString(m_sbFromAddr);
        return decide(kChallenge, "12.11", log);
    }
    if (m_sbSubject.equalsIgnoreCase("Out of office") || m_sbFromName.containsSubstringNoCase("Auto-reply") ||
        data.containsSubstring("We will get back to you within"))
        return decide(kAutoReply, "6.13", log);
    return 0;
}

// ---- reports ----

int BounceCheck::checkFeedbackReport(Email2& email, LogBase& log) {
    const StringBuffer feedbackType = reportField(email, "Feedback-Type", log);
    if (feedbackType.getSize() == 0) return 0;
    int type;
    if (feedbackType.equalsIgnoreCase("virus"))
        type = decide(kVirus, "10.3", log);
    else if (feedbackType.equalsIgnoreCase("abuse") || feedbackType.equalsIgnoreCase("fraud"))
        type = decide(kFeedbackReport, "15.1", log);
    else
        type = decide(kTransient, "7.11", log);
    log.LogDataLong("feedbackReportBounceType2", type);
    return type;
}

int BounceCheck::checkMultipartReport(Email2& email, LogBase& log) {
    log.LogInfo("This is a multipart/report email.");
    int type = checkFeedbackReport(email, log);
    if (type) return type;

    log.LogInfo("Getting multipart/report info (2)");
    log.LogInfo("Filling sbBounceData with multipart/report info..");
    StringBuffer disposition, action, diagnostic, plain, report;
    {
        LogContextExitor ctx(log, "getMultipartReportInfo");
        disposition = reportField(email, "Disposition", log);
        action = reportField(email, "Action", log);
        diagnostic = reportField(email, "Diagnostic-Code", log);
        getPlainTextBody(email, plain);
        StringBuffer recipient = reportField(email, "Original-recipient", log);
        if (recipient.getSize() == 0)
            recipient = reportField(
                email, plain.containsSubstring("(generated from") ? "Original-Rcpt-To" : "Final-Recipient", log);
        if (recipient.getSize()) log.LogDataSb("OriginalRecipient", recipient);
        for (const char* kind : {"RFC822;", "rfc822;", "LOCAL;", "local;"})
            recipient.replaceFirstOccurance(kind, "", false);
        recipient.trim2();
        m_sbBounceAddr.setString(recipient);
        if (m_sbBounceAddr.containsSubstring("vFileStorage")) m_sbBounceAddr.clear();
        email.getDeliveryStatusContent(report, log);
    }

    StringBuffer matched;
    if (containsIndicator(report.getString(), SenderBlockedIndicators, matched)) {
        log.LogDataSb("matchedIndicator", matched);
        return decide(kSenderBlocked, "5.1a", log);
    }
    if (containsIndicator(diagnostic.getString(), MailboxFullIndicators, matched) ||
        containsIndicator(diagnostic.getString(), SoftBounceIndicators, matched)) {
        m_sbBounceData.setString(report);
        return decide(kSoft, "2.4", log);
    }
    if (containsIndicator(plain.getString(), MailboxFullIndicators, matched)) {
        m_sbBounceData.setString(plain);
        return decide(kSoft, "2.41", log);
    }
    log.LogDataSb("reportAction", action);
    log.LogDataSb("reportDisposition", disposition);
    // "relayed" counts as transient: the relay has not delivered yet.
    if (action.equalsIgnoreCase("delayed") || action.equalsIgnoreCase("delivered") ||
        action.equalsIgnoreCase("relayed")) {
        m_sbBounceData.setString(report);
        return decide(kTransient, "7.6a", log);
    }
    if (action.equalsIgnoreCase("failed")) {
        m_sbBounceData.setString(report);
        return decide(kHard, "1.mri", log);
    }
    if (disposition.endsWith("displayed")) {
        m_sbBounceData.setString(report);
        return decide(kRelaySuccess, "14.3b", log);
    }
    return 0;
}

// ---- subjects and senders ----

int BounceCheck::checkSpecialSubjects(Email2& email, LogBase& log) {
    const StringBuffer& s = m_sbSubject;
    // The run of non-white-space characters after text.
    auto nextWord = [](const char* text, StringBuffer& out) {
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
        const char* end = text;
        while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
        out.appendN(text, (unsigned)(end - text));
    };
    if (s.beginsWith("Returned mail: User unknown:") && s.containsChar('<')) {
        StringBuffer a(s.findFirstChar('<'));
        a.removeCharOccurances('<');
        a.removeCharOccurances('>');
        a.trim2();
        m_sbBounceAddr.setString(a);
        return decide(kHard, "1.1", log);
    }
    if (s.beginsWith("Delivery failure (")) {
        StringBuffer a(s.getString() + strlen("Delivery failure ("));
        a.removeCharOccurances(')');
        a.trim2();
        m_sbBounceAddr.setString(a);
        return decide(kHard, "1.2", log);
    }
    if (s.beginsWith("Unable to deliver to ")) {
        StringBuffer word;
        nextWord(s.getString() + strlen("Unable to deliver to "), word);
        word.trim2();
        if (word.containsChar('@')) m_sbBounceAddr.setString(word);
        return decide(kHard, "1.3", log);
    }
    if (s.beginsWith("DELIVERY FAILURE: User ")) {
        if (const char* paren = strchr(s.getString() + strlen("DELIVERY FAILURE: User "), '(')) {
            StringBuffer word;
            nextWord(paren + 1, word);
            if (word.containsChar('@')) {
                word.removeCharOccurances('(');
                word.removeCharOccurances(')');
                word.trim2();
                m_sbBounceAddr.setString(word);
            }
        }
        return decide(kHard, "1.4", log);
    }
    if (s.equals("Invalid E-Mail Address")) {
        StringBuffer a = headerField(email, "original-recipient", log);
        a.replaceAllOccurances("rfc822;", "");
        a.trim2();
        if (a.getSize()) {
            m_sbBounceAddr.setString(a);
            return decide(kHard, "1.5", log);
        }
    }
    if (s.containsSubstringNoCase("confirmation") && headerField(email, "X-WhiteList-Confirmation", log).getSize()) {
        m_sbBounceAddr.setString(m_sbFromAddr);
        return decide(kChallenge, "12.1", log);
    }
    return 0;
}

int BounceCheck::checkSubjectList(Email2& email, LogBase& log) {
    if (m_sbSubject.beginsWithIgnoreCase("Fwd:")) return 0;
    int numMatched = 0;
    for (int i = 0; BounceSubjectList[i][0]; ++i) {
        const char* entry = BounceSubjectList[i];
        const bool match = strchr(entry, '*') ? wildcardMatch(m_sbSubject.getString(), entry, false)
                                              : m_sbSubject.beginsWithIgnoreCase(entry);
        if (!match) continue;
        ++numMatched;
        log.LogData("SubjectMatch", entry);
        const int type = checkEmailBody(email, log);
        if (type) {
            log.LogInfo("Bounce type determined after checking email body.");
            log.LogDataLong("bType", type);
            return type;
        }
    }
    log.LogDataLong("numSubjectsMatched", numMatched);
    return 0;
}

int BounceCheck::checkFromAddrList(Email2& email, LogBase& log) {
    log.LogInfo("Checking fromAddr...");
    const bool invoiceFromPostmaster =
        m_sbFromAddr.containsSubstringNoCase("postmaster") && m_sbSubject.containsSubstringNoCase("invoice");
    for (int i = 0; BounceFromAddrList[i][0]; ++i) {
        const char* entry = BounceFromAddrList[i];
        const bool match =
            strchr(entry, '*') ? wildcardMatch(m_sbFromAddr.getString(), entry, false) : m_sbFromAddr.beginsWith(entry);
        if (!match || invoiceFromPostmaster) continue;
        log.LogData("FromMatch", entry);
        const int type = checkEmailBody(email, log);
        if (type) {
            log.LogInfo("Bounce type determined after checking email body..");
            log.LogDataLong("bType", type);
            return type;
        }
    }
    return 0;
}

// ---- header fields ----

int BounceCheck::checkSpecialCases2(Email2& email, LogBase& log) {
    log.LogInfo("Checking specific headers...");
    if (isAutoReplyField(email, log)) {
        m_sbBounceAddr.setString(m_sbFromAddr);
        return decide(kAutoReply, "6.14", log);
    }
    if (headerField(email, "X-ChoiceMail-Registration-Request", log).getSize()) {
        m_sbBounceAddr.setString(m_sbFromAddr);
        if (m_sbBounceAddr.containsSubstringNoCase("donotreply")) m_sbBounceAddr.clear();
        return decide(kChallenge, "12.2", log);
    }
    if (headerField(email, "Reply-To", log).containsSubstringNoCase("webmaster-confirm")) {
        checkEmailBody(email, log);
        return decide(kChallenge, "12.3", log);
    }
    if (headerField(email, "X-DSNContext", log).getSize()) return checkEmailBody(email, log);
    if (headerField(email, "delivered-to", log).equalsIgnoreCase("autoresponder")) {
        m_sbBounceAddr.setString(m_sbFromAddr);
        return decide(kAutoReply, "6.2", log);
    }
    DataBuffer bodyData;
    email.getEffectiveBodyData(bodyData, log);
    StringBuffer body;
    body.append(bodyData);
    if (body.containsSubstringNoCase("this is an auto response") ||
        body.containsSubstringNoCase("This is an automatic reply"))
        return decide(kAutoReply, "6.3", log);
    if (body.containsSubstringNoCase(BounceProviders::kBoxbeHost)) {
        if (m_sbBounceAddr.getSize() == 0) email.getRecipientAddrUtf8(Email2::kTo, 0, m_sbBounceAddr);
        return decide(kChallenge, "12.12", log);
    }
    return 0;
}

int BounceCheck::checkSpecialCases3(Email2& email, LogBase& log) {
    if (headerField(email, "X-Apple-Unsubscribe", log).getSize()) {
        m_sbBounceAddr.setString(m_sbFromAddr);
        return decide(kUnsubscribe, "9.01", log);
    }
    if (headerField(email, "Auto-Submitted", log).getSize()) {
        m_sbBounceAddr.setString(m_sbFromAddr);
        return decide(kAutoReply, "6.4", log);
    }
    if (headerField(email, "Precedence", log).equals("auto_reply")) {
        m_sbBounceAddr.setString(m_sbFromAddr);
        if (m_sbBounceData.containsSubstring("one-time inconvenience")) return decide(kChallenge, "12.9", log);
        return decide(kAutoReply, "6.5", log);
    }
    if (headerField(email, "Reply-To", log).containsSubstringNoCase("challengereply")) {
        m_sbBounceAddr.setString(m_sbFromAddr);
        return decide(kAutoReply, "6.6", log);
    }
    if (m_sbFromAddr.containsSubstringNoCase("autoresponder")) return decide(kAutoReply, "6.7", log);
    return 0;
}

int BounceCheck::applyRules(const BounceRule* rules, LogBase&) {
    for (const BounceRule* r = rules; r->source != BounceRule::kEnd; ++r) {
        const StringBuffer* text = r->source == BounceRule::kSubject      ? &m_sbSubject
                                   : r->source == BounceRule::kBounceData ? &m_sbBounceData
                                   : r->source == BounceRule::kFromName   ? &m_sbFromName
                                   : r->source == BounceRule::kFromAddr   ? &m_sbFromAddr
                                                                          : nullptr;
        if (!text) continue;
        bool hit = false;
        switch (r->match) {
            case BounceRule::kBeginsWith: hit = text->beginsWith(r->text); break;
            case BounceRule::kBeginsWithNoCase: hit = text->beginsWithIgnoreCase(r->text); break;
            case BounceRule::kContains: hit = text->containsSubstring(r->text); break;
            case BounceRule::kContainsNoCase: hit = text->containsSubstringNoCase(r->text); break;
            default: break;
        }
        if (hit) return r->bounceType;
    }
    return 0;
}
