// The mail manager's multi-message POP3 members: headers of a range or of
// a UIDL list, full emails and raw MIME of a UIDL list, and the copy and
// transfer of the whole mailbox. Every member checks the session with STAT
// first (recovering it once); a loop that stops part way returns what it
// gathered.
#include <algorithm>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "mail/DureVozPopCall.h"
#include "platform/ProgressMonitor.h"
#include "util/ClsStringArray.h"

bool ClsDureVoz::popStatWithRecovery(int& count, SocketParams& sp) {
    count = 0;
    if (!m_pop3.popStat(sp, m_log)) {
        m_log.LogInfo("Trying to recover the POP3 connection...");
        m_pop3.closePopConnection(m_log);
        if (!popEnsureSession(sp)) {
            m_log.LogError("Failed to ensure transaction state..");
            return false;
        }
        if (!m_pop3.popStat(sp, m_log)) {
            m_log.LogError("Failed to STAT after recovering POP3 connection.");
            return false;
        }
    }
    count = m_pop3.getMailboxCount(sp, m_log);
    return count >= 0;
}

bool ClsDureVoz::popEnsureIndex(bool uidlsRequired, SocketParams& sp) {
    if (!m_pop3.sizesFetched() && !m_pop3.listAll(sp, m_log)) return false;
    if (m_pop3.uidlsFetched() || m_pop3.uidlUnsupported()) return !uidlsRequired || m_pop3.uidlsFetched();
    if (m_pop3.getAllUidls(sp, m_log)) return true;
    if (uidlsRequired || !m_pop3.uidlUnsupported()) return false;
    m_log.LogInfo("UIDL is not supported, continuing onward...");
    return true;
}

int64_t ClsDureVoz::popIndexPoints(bool sizesToo) const {
    const bool needsUidls = !m_pop3.uidlsFetched() && !m_pop3.uidlUnsupported();
    return (needsUidls ? 20 : 0) + (sizesToo && !m_pop3.sizesFetched() ? 20 : 0);
}

void ClsDureVoz::popHoldFinalPercent(SocketParams& sp) {
    if (ProgressMonitor* pm = sp.m_progressMonitor) pm->m_holdFinalPercent = true;
}

void ClsDureVoz::logFilter() {
    if (m_filter.getSize())
        m_log.LogDataSb("filter", m_filter);
    else
        m_log.LogInfo("No filter applied.");
}

bool ClsDureVoz::keepIfPasses(ClsEmail* email, ClsEmailBundle& bundle) {
    Email2* tree = email->get_email2_careful();
    if (tree && passesFilter(*tree)) return bundle.injectEmail(email, m_log);
    email->deleteSelf();
    return false;
}

ClsEmailBundle* ClsDureVoz::fetchHeaders(int numBodyLines, int first, int last, SocketParams& sp, bool& partial) {
    LogContextExitor ctx(m_log, "fetchHeaders");
    partial = false;
    first = std::max(1, first);
    last = std::max(first, last);
    m_log.LogDataLong("startNum", first);
    m_log.LogDataLong("endNum", last);
    popBudget(sp, 20 * int64_t(last - first + 1) + popIndexPoints(true), true);
    if (!popEnsureIndex(false, sp)) return nullptr;
    logFilter();
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle) return nullptr;
    for (int i = first; i <= last; ++i) {
        ClsEmail* email = popEmail(i, true, numBodyLines, sp);
        if (!email) {
            partial = true;
            break;
        }
        keepIfPasses(email, *bundle);
    }
    popBudgetDone(sp);
    return bundle;
}

ClsEmailBundle* ClsDureVoz::fetchByUidlList(ClsStringArray& uidls, bool headerOnly, int numBodyLines, SocketParams& sp,
                                            bool& partial) {
    LogContextExitor ctx(m_log, headerOnly ? "fetchHeadersByUidl" : "fetchFullEmailsByUidl");
    partial = false;
    const int count = uidls.get_Count();
    if (headerOnly)
        popBudget(sp, 20 * int64_t(count) + popIndexPoints(true), true);
    else
        m_log.LogDataLong("NumEmailsToFetch", count);
    if (!popEnsureIndex(true, sp)) return nullptr;
    if (!headerOnly) {
        popBudget(sp, popBodiesTotal(uidls), false);
        popHoldFinalPercent(sp);
    }
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle) return nullptr;
    for (int i = 0; i < count; ++i) {
        const char* uidl = uidls.getStringUtf8(i);
        const int msgNum = uidl ? m_pop3.lookupMsgNum(uidl) : -1;
        if (msgNum < 1) {
            m_log.LogData("UidlNotFound", uidl ? uidl : "");
            partial = true;
            if (popSkipped(sp, 20, true)) break;
            continue;
        }
        ClsEmail* email = popEmail(msgNum, headerOnly, numBodyLines, sp);
        if (!email) {
            partial = true;
            break;
        }
        bundle->injectEmail(email, m_log);
    }
    popBudgetDone(sp);
    return bundle;
}

int64_t ClsDureVoz::popBodiesTotal(ClsStringArray& uidls) {
    int64_t total = 0, sum = 0;
    for (int i = 0; i < uidls.get_Count(); ++i) {
        const char* uidl = uidls.getStringUtf8(i);
        const int msgNum = uidl ? m_pop3.lookupMsgNum(uidl) : -1;
        if (msgNum < 1) {
            m_log.LogData("MissingUidl", uidl ? uidl : "");
            continue;
        }
        const int64_t size = m_pop3.lookupSize(msgNum);
        if (size < 0) continue;
        // 300 for each message's command and status lines.
        sum += size;
        total += size + 300;
    }
    m_log.LogDataInt64("SumOfMessageSizes", sum);
    return total;
}

ClsStringArray* ClsDureVoz::fetchFullMimeByUidl(ClsStringArray& uidls, bool remove, SocketParams& sp, bool& partial) {
    LogContextExitor ctx(m_log, "fetchFullMimeByUidl");
    partial = false;
    if (!popEnsureIndex(true, sp)) return nullptr;
    const int count = uidls.get_Count();
    // A transfer's DELE commands and its QUIT count 20 points each.
    popBudget(sp, popBodiesTotal(uidls) + (remove ? 20 * int64_t(count) + (m_immediateDelete ? 20 : 0) : 0), false);
    popHoldFinalPercent(sp);
    ClsStringArray* out = ClsStringArray::createNewCls();
    if (!out) return nullptr;
    int marked = 0;
    bool stopped = false;
    for (int i = 0; i < count && !stopped; ++i) {
        const char* uidl = uidls.getStringUtf8(i);
        const int msgNum = uidl ? m_pop3.lookupMsgNum(uidl) : -1;
        if (msgNum < 1) {
            m_log.LogData("UidlNotFound", uidl ? uidl : "");
            partial = true;
            popSkipped(sp, remove ? 40 : 20, false);
            continue;
        }
        DataBuffer mime;
        if (!m_pop3.fetchMime(msgNum, false, 0, mime, sp, m_log)) {
            stopped = true;
            break;
        }
        StringBuffer* text = StringBuffer::createNewSB();
        if (!text || !text->append(mime)) {
            if (text) StringBuffer::deleteSb(text);
            stopped = true;
            break;
        }
        // The array takes the text, kept or not.
        if (!out->appendMime(text) || (remove && !m_pop3.markForDelete(msgNum, sp, m_log)))
            stopped = true;
        else if (remove)
            ++marked;
    }
    if (stopped) partial = true;
    // The server removes marked messages when the session ends; a transfer
    // that stopped on a failure leaves that to the caller.
    else if (remove && m_immediateDelete && marked > 0)
        m_pop3.popQuit(sp, m_log);
    popBudgetDone(sp);
    return out;
}

ClsEmailBundle* ClsDureVoz::fetchFullEmails(int first, int last, bool remove, SocketParams& sp, bool& partial) {
    LogContextExitor ctx(m_log, "fetchFullEmails");
    partial = false;
    first = std::max(1, first);
    if (!m_pop3.sizesFetched() && !m_pop3.listAll(sp, m_log)) return nullptr;
    // Each message's bytes and 300 for its command and status lines; a
    // transfer's DELE commands and QUIT count 20 each, the UIDL listing 20.
    int64_t total = popIndexPoints(false);
    for (int i = first; i <= last; ++i) {
        const int64_t size = m_pop3.lookupSize(i);
        if (size >= 0 && !(m_sizeLimit && size > m_sizeLimit)) total += size + 300;
    }
    if (remove) total += 20 * int64_t(last - first + 1) + (m_immediateDelete ? 20 : 0);
    popBudget(sp, total, true);
    popHoldFinalPercent(sp);
    if (!popEnsureIndex(false, sp)) return nullptr;
    m_pop3.setProgressAmounts(0, 0);
    logFilter();
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle) return nullptr;
    int missing = 0;
    ProgressMonitor* pm = sp.m_progressMonitor;
    for (int i = first; i <= last; ++i) {
        const int64_t size = m_pop3.lookupSize(i);
        if (m_sizeLimit && size > m_sizeLimit) {
            m_log.LogDataLong("aboveSizeLimit", i);
            continue;
        }
        const int64_t consumedBefore = pm ? pm->amountConsumed_64() : 0;
        ClsEmail* email = popEmail(i, false, 0, sp);
        // A message that took more than its size (dot-stuffing, long
        // status lines) widens the total, so the percent keeps moving.
        if (pm && i != last && size >= 0) {
            const int64_t used = pm->amountConsumed_64() - consumedBefore;
            if (used > size) pm->addToTotal_32(uint32_t(std::min<int64_t>(used - size, UINT32_MAX)));
        }
        if (!email) {
            // Only what was fetched is ever deleted; the rest is reported.
            // No reconnection: a new session numbers the messages anew, so
            // the same number could name another message.
            ++missing;
            m_log.LogDataLong("FailedMsgNum", i);
            const std::string& uidl = m_pop3.lookupUidl(i);
            if (!uidl.empty()) m_log.LogData("missingUidl", uidl.c_str());
            if (!m_pop3.isConnected(m_log) || sp.m_aborted) break;
            continue;
        }
        // A transfer deletes only the messages it returns.
        if (!keepIfPasses(email, *bundle)) continue;
        if (remove && !m_pop3.markForDelete(i, sp, m_log)) {
            ++missing;
            break;
        }
    }
    if (remove && m_immediateDelete && m_pop3.isConnected(m_log)) m_pop3.popQuit(sp, m_log);
    popBudgetDone(sp);
    if (missing) {
        m_log.LogError("Not every message could be fetched; the bundle holds those that were.");
        m_log.LogDataLong("numMissing", missing);
        partial = true;
    }
    return bundle;
}

// ---- public members ----

ClsEmailBundle* ClsDureVoz::GetHeaders(int numBodyLines, int firstIndex, int lastIndex, ProgressEvent* progress) {
    ClsEmailBundle* bundle = nullptr;
    popCall("GetHeaders", progress, true, false, [&](SocketParams& sp) {
        m_log.LogDataSb("popHostname", m_pop3.getHostname());
        int n = 0;
        if (!popStatWithRecovery(n, sp)) return false;
        if (n <= 0) {
            m_log.LogInfo("The mailbox is empty");
            return (bundle = ClsEmailBundle::createNewCls()) != nullptr;
        }
        // Indexes count from 0; out-of-range ones are pulled inside.
        if (firstIndex >= n) firstIndex = n - 1;
        if (firstIndex < 0) firstIndex = 0;
        if (lastIndex >= n) lastIndex = n - 1;
        if (lastIndex < firstIndex) lastIndex = firstIndex;
        bool partial = false;
        bundle = fetchHeaders(numBodyLines, firstIndex + 1, lastIndex + 1, sp, partial);
        return bundle != nullptr;
    });
    return bundle;
}

ClsEmailBundle* ClsDureVoz::GetAllHeaders(int numBodyLines, ProgressEvent* progress) {
    ClsEmailBundle* bundle = nullptr;
    popCall("GetAllHeaders", progress, true, false, [&](SocketParams& sp) {
        m_log.LogDataLong("numBodyLines", numBodyLines);
        int n = 0;
        if (!popStatWithRecovery(n, sp)) return false;
        m_log.LogDataLong("numMessagesOnPopServer", n);
        m_log.LogDataLong("maxCountProperty", m_maxCount);
        if (n <= 0) {
            m_log.LogInfo("The mailbox is empty");
            return (bundle = ClsEmailBundle::createNewCls()) != nullptr;
        }
        // Headers take the lowest message numbers, unlike CopyMail.
        const int last = m_maxCount && m_maxCount < n ? m_maxCount : n;
        bool partial = false;
        bundle = fetchHeaders(numBodyLines, 1, last, sp, partial);
        return bundle != nullptr;
    });
    return bundle;
}

ClsEmailBundle* ClsDureVoz::FetchMultipleHeaders(ClsStringArray& uidls, int numBodyLines, ProgressEvent* progress) {
    ClsEmailBundle* bundle = nullptr;
    popCall("FetchMultipleHeaders", progress, true, false, [&](SocketParams& sp) {
        int n = 0;
        bool partial = false;
        return popStatWithRecovery(n, sp) &&
               (bundle = fetchByUidlList(uidls, true, numBodyLines, sp, partial)) != nullptr;
    });
    return bundle;
}

ClsEmailBundle* ClsDureVoz::FetchMultiple(ClsStringArray& uidls, ProgressEvent* progress) {
    ClsEmailBundle* bundle = nullptr;
    popCall("FetchMultiple", progress, true, false, [&](SocketParams& sp) {
        int n = 0;
        bool partial = false;
        return popStatWithRecovery(n, sp) && (bundle = fetchByUidlList(uidls, false, 0, sp, partial)) != nullptr;
    });
    return bundle;
}

ClsStringArray* ClsDureVoz::fetchMultipleMime(ClsStringArray& uidls, bool remove, ProgressEvent* progress) {
    ClsStringArray* out = nullptr;
    popCall(remove ? "TransferMultipleMime" : "FetchMultipleMime", progress, true, false, [&](SocketParams& sp) {
        int n = 0;
        bool partial = false;
        return popStatWithRecovery(n, sp) && (out = fetchFullMimeByUidl(uidls, remove, sp, partial)) != nullptr;
    });
    return out;
}

ClsStringArray* ClsDureVoz::FetchMultipleMime(ClsStringArray& uidls, ProgressEvent* progress) {
    return fetchMultipleMime(uidls, false, progress);
}

ClsStringArray* ClsDureVoz::TransferMultipleMime(ClsStringArray& uidls, ProgressEvent* progress) {
    return fetchMultipleMime(uidls, true, progress);
}

ClsEmailBundle* ClsDureVoz::copyOrTransfer(const char* name, bool remove, ProgressEvent* progress) {
    ClsEmailBundle* bundle = nullptr;
    popCall(name, progress, true, false, [&](SocketParams& sp) {
        int n = 0;
        if (!popStatWithRecovery(n, sp)) return false;
        if (!remove) m_log.LogDataLong("numMessages", n);
        if (n <= 0) {
            m_log.LogInfo("The mailbox is empty");
            return (bundle = ClsEmailBundle::createNewCls()) != nullptr;
        }
        // MaxCount takes the newest messages.
        const int first = m_maxCount && m_maxCount < n ? n - m_maxCount + 1 : 1;
        if (first > 1) {
            m_log.LogInfo("Downloading last N messages according to MaxCount");
            m_log.LogDataLong("maxCount", m_maxCount);
        }
        bool partial = false;
        bundle = fetchFullEmails(first, n, remove, sp, partial);
        // A message that could not be fetched fails the call; the bundle
        // still holds those that came.
        return bundle != nullptr && !partial;
    });
    return bundle;
}

ClsEmailBundle* ClsDureVoz::CopyMail(ProgressEvent* progress) { return copyOrTransfer("CopyMail", false, progress); }

ClsEmailBundle* ClsDureVoz::TransferMail(ProgressEvent* progress) {
    return copyOrTransfer("TransferMail", true, progress);
}
