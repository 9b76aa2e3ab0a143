// Mailboxes: names on the wire, select and examine with separator retries,
// close and expunge, listing, create, delete, rename, subscriptions,
// STATUS, the quota commands and the check for new mail.
#include <cctype>
#include <cstring>
#include <memory>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "imap/ClsImap.h"
#include "imap/ClsMailboxes.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapReplyReaders.h"
#include "imap/ImapResultSet.h"
#include "mail/DureVozCall.h"
#include "text/Utf7.h"

namespace {

constexpr const char* kSeparatorPlaceholder = "9SEPARATORCHAR9";

// Printable ASCII without "&" goes on the wire as it stands; anything else
// (including control characters) is modified UTF-7.
bool needsUtf7(const StringBuffer& s) {
    for (unsigned i = 0; i < s.getSize(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s.getString()[i]);
        if (c < 0x20 || c >= 0x7F || c == '&') return true;
    }
    return false;
}

uint32_t numberAfter(const StringBuffer& text, const char* key, bool& found) {
    const char* p = strstr(text.getString(), key);
    found = p != nullptr;
    if (!p) return 0;
    p += strlen(key);
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9' && v <= 0xFFFFFFFFu) v = v * 10 + unsigned(*p++ - '0');
    return v > 0xFFFFFFFFu ? 0 : uint32_t(v);
}

}  // namespace

void ClsImap::encodeMailboxName(StringBuffer& name, LogBase& log) {
    log.LogInfo("Escaping quotes and backslashes in mailbox name...");
    name.replaceAllOccurances("\\", "\\\\");
    name.replaceAllOccurances("\"", "\\\"");
    if (!needsUtf7(name)) return;
    const bool oneCharSeparator = m_separatorChar.getSize() == 1;
    if (oneCharSeparator) name.replaceAllOccurances(m_separatorChar.getString(), kSeparatorPlaceholder);
    XString x;
    x.setFromSbUtf8(name);
    DataBuffer utf16;
    x.getUtf16_xe(false, utf16);
    DataBuffer utf7;
    _lvUtf7::ImapUtf16XEToUtf7(utf16, utf7, log);
    name.clear();
    name.appendN(reinterpret_cast<const char*>(utf7.getData2()), utf7.getSize());
    if (oneCharSeparator) name.replaceAllOccurances(kSeparatorPlaceholder, m_separatorChar.getString());
}

// ---- select and examine ----

bool ClsImap::SelectMailbox(XString& mailbox, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SelectMailbox");
    if (!ensureAuthenticatedState(m_log)) return false;
    const bool ok = selectOrExamineMailbox(mailbox, false, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::ExamineMailbox(XString& mailbox, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExamineMailbox");
    if (!ensureAuthenticatedState(m_log)) return false;
    const bool ok = selectOrExamineMailbox(mailbox, true, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

template <class Attempt>
bool ClsImap::withSeparatorRetries(const StringBuffer& path1, const StringBuffer* path2, LogBase& log,
                                   Attempt&& attempt) {
    bool gotResponse = false;
    if (attempt(path1, path2, gotResponse)) return true;
    const auto contains = [&](char c) { return path1.containsChar(c) || (path2 && path2->containsChar(c)); };
    const auto trySeparator = [&](const char* sep, const char* info) {
        if (!gotResponse || m_separatorChar.equals(sep) || !contains(sep[0])) return false;
        StringBuffer saved(m_separatorChar);
        m_separatorChar.setString(sep);
        log.LogInfo(info);
        if (attempt(path1, path2, gotResponse)) return true;
        m_separatorChar.setString(saved);
        return false;
    };
    const auto trySubstitution = [&](const char* sep, char from, char to, const char* info) {
        if (!gotResponse || !m_separatorChar.equals(sep) || !contains(from)) return false;
        StringBuffer p1(path1);
        p1.replaceCharAnsi(from, to);
        StringBuffer p2(path2 ? *path2 : StringBuffer());
        p2.replaceCharAnsi(from, to);
        log.LogInfo(info);
        return attempt(p1, path2 ? &p2 : nullptr, gotResponse);
    };
    return trySeparator("/", "Retry using / for the separator char...") ||
           trySeparator(".", "Retry using . for the separator char...") ||
           trySubstitution(".", '/', '.', "Retry using . instead of / in the mailbox path...") ||
           trySubstitution("/", '.', '/', "Retry using / instead of . in the mailbox path...");
}

bool ClsImap::selectMailboxInner(const StringBuffer& path, bool examine, bool& gotResponse, ProgressEvent* progress,
                                 LogBase& log) {
    LogContextExitor ctx(log, "selectMailboxInner");
    log.LogDataSb("mailboxPath", path);
    log.LogDataSb("separatorChar", m_separatorChar);
    StringBuffer encoded(path);
    encodeMailboxName(encoded, log);
    log.LogDataSb("utf7EncodedMailboxPath", encoded);
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool ok = m_imap.selectMailbox(encoded.getString(), examine, rs, gotResponse, log, cp.sp);
    if (gotResponse)
        setLastResponse(rs.lines());
    else
        clearLastResponse();
    return ok;
}

bool ClsImap::selectOrExamineMailbox(XString& path, bool examine, ProgressEvent* progress, LogBase& log) {
    log.LogDataX("mailbox", path);
    m_openedReadOnly = examine;
    const StringBuffer given(path.getUtf8());
    const bool ok =
        withSeparatorRetries(given, nullptr, log, [&](const StringBuffer& p, const StringBuffer*, bool& got) {
            return selectMailboxInner(p, examine, got, progress, log);
        });
    if (!ok) {
        log.LogError("Failed to select/examine mailbox");
        log.LogDataX("mailbox", path);
        log.LogDataTrimmed("imapSelectResponse", m_lastResponse);
        explainLastResponse(log);
    } else {
        m_mailboxSelected = true;
        m_selectedMailbox.setString(given);
    }
    readSelectedNumbers(!ok, log);
    return ok;
}

void ClsImap::readSelectedNumbers(bool alreadyExplained, LogBase& log) {
    m_uidNext = 0;
    m_uidValidity = 0;
    m_highestModSeq.clear();
    if (const char* p = strstr(m_lastResponse.getString(), "[HIGHESTMODSEQ ")) {
        p += 15;
        const char* close = strchr(p, ']');
        if (close && close - p <= 32) {
            m_highestModSeq.appendN(p, unsigned(close - p));
            log.LogDataSb("highestModSeq", m_highestModSeq);
        }
    }
    bool found = false;
    m_uidNext = numberAfter(m_lastResponse, "[UIDNEXT ", found);
    if (found) {
        log.LogDataUint32("UidNext", m_uidNext);
        if (m_uidNext == 0 && !alreadyExplained) {
            log.LogDataTrimmed("imapSelectResponse2", m_lastResponse);
            explainLastResponse(log);
        }
    }
    m_uidValidity = numberAfter(m_lastResponse, "[UIDVALIDITY ", found);
    if (found) {
        log.LogDataUint32("UidValidity", m_uidValidity);
        if (m_uidValidity == 0 && !alreadyExplained) {
            log.LogDataTrimmed("imapSelectResponse3", m_lastResponse);
            explainLastResponse(log);
        }
    }
}

// ---- close and expunge ----

bool ClsImap::closeMailbox(const char* context, const char* failKey, LogBase& log, ProgressEvent* progress) {
    LogContextExitor ctx(log, context);
    log.LogDataSb("mailbox", m_selectedMailbox);
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool exchanged = m_imap.cmdNoArgs("CLOSE", rs, log, cp.sp);
    setLastResponse(rs.lines());
    const bool ok = exchanged && rs.isOK(true, log);
    if (!ok) {
        log.LogDataTrimmed(failKey, m_lastResponse);
        explainLastResponse(log);
    }
    clearSelectedState();
    return ok;
}

bool ClsImap::CloseMailbox(XString& mailbox, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CloseMailbox");
    if (!ensureSelectedState(m_log)) return false;
    m_log.LogDataX("mailboxArg", mailbox);
    const bool ok = closeMailbox("closeMailbox", "imapCloseResponse", m_log, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::ExpungeAndClose(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExpungeAndClose");
    if (!ensureSelectedState(m_log)) return false;
    const bool ok = closeMailbox("closeMailbox", "imapExpungeAndCloseResponse", m_log, progress);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::Expunge(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Expunge");
    if (!ensureSelectedState(m_log)) return false;
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool exchanged = m_imap.cmdNoArgs("EXPUNGE", rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    const bool ok = exchanged && rs.isOK(true, m_log);
    if (!ok) {
        m_log.LogDataTrimmed("imapExpungeResponse", m_lastResponse);
        if (m_lastResponse.containsSubstringNoCase("invalid state"))
            m_log.LogError(
                "The 'invalid state' error can happen if no mailbox is selected, or if the mailbox was "
                "selected for read-only by calling ExamineMailbox.");
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- listing ----

bool ClsImap::listMailboxes(bool subscribedOnly, XString& reference, XString& pattern, ClsMailboxes& out,
                            ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "listMailboxes");
    log.LogDataBool("bSubscribedOnly", subscribedOnly);
    log.LogDataX("reference", reference);
    log.LogDataX("mailbox", pattern);
    StringBuffer encoded(pattern.getUtf8());
    encodeMailboxName(encoded, log);
    log.LogDataSb("utf7EncodedMailboxPath", encoded);
    // The reference is a name too: escaped, so it cannot end the quoted
    // string early.
    StringBuffer ref(reference.getUtf8());
    ref.replaceAllOccurances("\\", "\\\\");
    ref.replaceAllOccurances("\"", "\\\"");
    CallParams cp(*this, progress);
    ImapResultSet rs;
    bool ok = m_imap.listImapMailboxes(subscribedOnly, ref.getString(), encoded.getString(), rs, log, cp.sp) &&
              rs.isOK(true, log);
    if (ok) {
        LogContextExitor ctx2(log, "processListResults");
        for (int i = 0; i < rs.lines().getSize(); ++i) {
            const StringBuffer* element = rs.lines().sbAt(i);
            if (!element) continue;
            auto mailbox = std::make_unique<ImapMailbox>();
            StringBuffer delimiter;
            if (!imapreply::readListElement(*element, *mailbox, delimiter, log)) continue;
            if (delimiter.getSize() == 1) m_separatorChar.setString(delimiter);
            out.appendMailbox(std::move(mailbox));
        }
    }
    setLastResponse(rs.lines());
    return ok;
}

ClsMailboxes* ClsImap::listInto(const char* context, bool subscribedOnly, XString& reference, XString& pattern,
                                ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, context);
    ClsMailboxes* list = ClsMailboxes::createNewCls();
    if (list && !listMailboxes(subscribedOnly, reference, pattern, *list, progress, m_log)) {
        list->deleteSelf();
        list = nullptr;
    }
    logSuccessFailure(list != nullptr);
    return list;
}

ClsMailboxes* ClsImap::ListMailboxes(XString& reference, XString& pattern, ProgressEvent* progress) {
    return listInto("ListMailboxes", false, reference, pattern, progress);
}

ClsMailboxes* ClsImap::ListSubscribed(XString& reference, XString& pattern, ProgressEvent* progress) {
    return listInto("ListSubscribed", true, reference, pattern, progress);
}

// ---- create, delete, rename, subscribe ----

bool ClsImap::simpleMailboxCommand(const char* context, XString& mailbox, ProgressEvent* progress,
                                   bool (_lvImap::*command)(const char*, ImapResultSet&, LogBase&, SocketParams&),
                                   const char* failure, const char* responseKey) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, context);
    if (!ensureAuthenticatedState(m_log)) return false;
    m_log.LogDataX("mailbox", mailbox);
    m_log.LogDataSb("separatorChar", m_separatorChar);
    StringBuffer encoded(mailbox.getUtf8());
    encodeMailboxName(encoded, m_log);
    m_log.LogDataSb("utf7EncodedMailboxName", encoded);
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool exchanged = (m_imap.*command)(encoded.getString(), rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    const bool ok = exchanged && rs.isOK(true, m_log);
    if (!ok) {
        m_log.LogError(failure);
        m_log.LogDataSb("mailbox", encoded);
        m_log.LogDataTrimmed(responseKey, m_lastResponse);
        explainLastResponse(m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::CreateMailbox(XString& mailbox, ProgressEvent* progress) {
    return simpleMailboxCommand("CreateMailbox", mailbox, progress, &_lvImap::createMailbox, "Failed to create mailbox",
                                "imapCreateMailboxResponse");
}

bool ClsImap::Subscribe(XString& mailbox, ProgressEvent* progress) {
    return simpleMailboxCommand("Subscribe", mailbox, progress, &_lvImap::subscribe, "Failed to subscribe to mailbox",
                                "imapSubscribeResponse");
}

bool ClsImap::Unsubscribe(XString& mailbox, ProgressEvent* progress) {
    return simpleMailboxCommand("Unsubscribe", mailbox, progress, &_lvImap::unsubscribe,
                                "Failed to unsubscribe to mailbox", "imapUnsubscribeResponse");
}

bool ClsImap::DeleteMailbox(XString& mailbox, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteMailbox");
    if (!ensureAuthenticatedState(m_log)) return false;
    const StringBuffer given(mailbox.getUtf8());
    const bool ok =
        withSeparatorRetries(given, nullptr, m_log, [&](const StringBuffer& p, const StringBuffer*, bool& got) {
            LogContextExitor inner(m_log, "deleteMailboxInner");
            m_log.LogDataSb("mailbox", p);
            m_log.LogDataSb("separatorChar", m_separatorChar);
            StringBuffer encoded(p);
            encodeMailboxName(encoded, m_log);
            m_log.LogDataSb("encodedMailbox", encoded);
            CallParams cp(*this, progress);
            ImapResultSet rs;
            got = m_imap.deleteMailbox2(encoded.getString(), rs, m_log, cp.sp);
            setLastResponse(rs.lines());
            if (got && rs.isOK(true, m_log)) return true;
            if (got) {
                m_log.LogError("Failed to delete mailbox...");
                m_log.LogDataTrimmed("imapDeleteResponse", m_lastResponse);
            }
            return false;
        });
    if (!ok) explainLastResponse(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::RenameMailbox(XString& fromMailbox, XString& toMailbox, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RenameMailbox");
    if (!ensureAuthenticatedState(m_log)) return false;
    const StringBuffer from(fromMailbox.getUtf8());
    const StringBuffer to(toMailbox.getUtf8());
    const bool ok =
        withSeparatorRetries(from, &to, m_log, [&](const StringBuffer& f, const StringBuffer* t, bool& got) {
            LogContextExitor inner(m_log, "renameMailboxInner");
            m_log.LogDataSb("fromMailbox", f);
            m_log.LogDataSb("toMailbox", *t);
            m_log.LogDataSb("separatorChar", m_separatorChar);
            StringBuffer encFrom(f);
            StringBuffer encTo(*t);
            encodeMailboxName(encFrom, m_log);
            encodeMailboxName(encTo, m_log);
            m_log.LogDataSb("utf7EncodedFromMbx", encFrom);
            m_log.LogDataSb("utf7EncodedToMbx", encTo);
            CallParams cp(*this, progress);
            ImapResultSet rs;
            got = m_imap.renameMailbox(encFrom.getString(), encTo.getString(), rs, m_log, cp.sp);
            setLastResponse(rs.lines());
            if (got && rs.isOK(true, m_log)) return true;
            if (got) {
                m_log.LogError("Failed to rename mailbox...");
                m_log.LogDataTrimmed("imapRenameResponse", m_lastResponse);
            }
            return false;
        });
    if (!ok) explainLastResponse(m_log);
    logSuccessFailure(ok);
    return ok;
}

// ---- STATUS ----

bool ClsImap::GetMailboxStatus(XString& mailbox, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    LogContextExitor ctx(*this, "GetMailboxStatus");
    if (!ensureAuthenticatedState(m_log)) return false;
    m_log.LogDataX("mailboxPath", mailbox);
    m_log.LogDataSb("separatorChar", m_separatorChar);
    StringBuffer encoded(mailbox.getUtf8());
    encodeMailboxName(encoded, m_log);
    m_log.LogDataSb("utf7EncodedMailboxPath", encoded);
    CallParams cp(*this, progress);
    ImapResultSet rs;
    bool got = false;
    m_imap.getMailboxStatus(encoded.getString(), rs, got, m_log, cp.sp);
    bool ok = false;
    if (!got) {
        clearLastResponse();
    } else {
        setLastResponse(rs.lines());
        StringBuffer xml;
        ok = rs.isOK(true, m_log) && imapreply::statusXml(rs.lines(), xml, m_log);
        if (ok) out.setFromSbUtf8(xml);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- quota ----

bool ClsImap::quotaQuery(const char* context, const char* word, const char* argName, XString& arg,
                         ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    out.clear();
    LogContextExitor ctx(*this, context);
    if (m_log.m_verboseLogging) m_log.LogDataX(argName, arg);
    const StringBuffer name(arg.getUtf8());
    clearLastResponse();
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool ok = m_imap.commandWithStrings(word, {&name}, nullptr, rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    if (ok) {
        StringBuffer json;
        imapreply::quotaJson(rs.lines(), json);
        if (m_log.m_verboseLogging) m_log.LogDataSb("jsonReturnValue", json);
        out.setFromSbUtf8(json);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::GetQuotaRoot(XString& mailbox, ProgressEvent* progress, XString& out) {
    return quotaQuery("GetQuotaRoot", "GETQUOTAROOT", "mailboxName", mailbox, progress, out);
}

bool ClsImap::GetQuota(XString& quotaRoot, ProgressEvent* progress, XString& out) {
    return quotaQuery("GetQuota", "GETQUOTA", "quotaRoot", quotaRoot, progress, out);
}

bool ClsImap::SetQuota(XString& quotaRoot, XString& resource, int quota, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetQuota");
    if (m_log.m_verboseLogging) {
        m_log.LogDataX("quotaRoot", quotaRoot);
        m_log.LogDataX("resource", resource);
        m_log.LogDataLong("quota", quota);
    }
    const StringBuffer root(quotaRoot.getUtf8());
    // The resource is an atom: anything else would change the command.
    StringBuffer atom(resource.getUtf8());
    atom.trim2();
    bool ok = atom.getSize() != 0;
    for (unsigned i = 0; i < atom.getSize(); ++i) ok = ok && isalnum(static_cast<unsigned char>(atom.getString()[i]));
    if (!ok) {
        m_log.LogError("The quota resource name must be letters and digits.");
    } else {
        StringBuffer suffix(" (");
        suffix.append(atom);
        suffix.appendChar(' ');
        suffix.append(quota);
        suffix.appendChar(')');
        clearLastResponse();
        CallParams cp(*this, progress);
        ImapResultSet rs;
        const bool exchanged = m_imap.commandWithStrings("SETQUOTA", {&root}, suffix.getString(), rs, m_log, cp.sp);
        setLastResponse(rs.lines());
        ok = exchanged && rs.isOK(true, m_log);
        if (exchanged && !ok) m_log.LogError("Response did not indicate success.");
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- new mail ----

ClsMessageSet* ClsImap::CheckForNewEmail(ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CheckForNewEmail");
    if (!ensureSelectedState(m_log)) return nullptr;
    ClsMessageSet* set = checkForNewEmail(progress, m_log);
    logSuccessFailure(set != nullptr);
    return set;
}

ClsMessageSet* ClsImap::checkForNewEmail(ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "checkForNewEmail");
    const uint32_t oldUidNext = m_uidNext;
    log.LogDataUint32("currentUidNext", oldUidNext);
    const bool readOnly = m_openedReadOnly;
    XString name;
    name.setFromSbUtf8(m_selectedMailbox);
    log.LogInfo("Closing the currently selected mailbox...");
    if (!closeMailbox("closeMailbox", "imapCloseResponse", log, progress)) return nullptr;
    log.LogInfo("Re-selecting the mailbox to get an updated UIDNEXT...");
    {
        LogContextExitor ctx2(log, "selectOrExamineMailbox");
        if (!selectOrExamineMailbox(name, readOnly, progress, log)) return nullptr;
    }
    log.LogDataUint32("newUidNext", m_uidNext);
    XString criteria;
    if (oldUidNext != 0) {
        if (oldUidNext == m_uidNext) {
            log.LogInfo("No new messages.");
            return ClsMessageSet::createNewCls();
        }
        // The first new message has the old UIDNEXT itself. "n:*" also
        // names the highest UID when none reaches n, so older UIDs are
        // dropped from the answer.
        StringBuffer c("UID ");
        c.append(oldUidNext);
        c.append(":*");
        criteria.setFromSbUtf8(c);
    } else {
        criteria.setFromUtf8("RECENT");
    }
    LogContextExitor ctx3(log, "search2");
    ClsMessageSet* set = search2(criteria, true, progress, log);
    if (set && oldUidNext != 0) {
        std::vector<uint32_t> fresh;
        for (uint32_t uid : set->ids())
            if (uid >= oldUidNext) fresh.push_back(uid);
        set->replaceSet(fresh, true);
    }
    return set;
}
