// Many messages of the selected mailbox at once: runs of sequence numbers,
// chunks with their failed and fetched sets, message sets, and header-only
// bundles fetched 1000 summaries per FETCH. Summaries are paired with their
// messages by the UID or number in their own FETCH response, since a
// server may answer in any order or leave a message out; a batch that
// misses a message fails (FetchChunk instead reports it in its failed set).
#include <unordered_map>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"
#include "imap/ImapZodFields.h"
#include "mail/DureVozCall.h"
#include "util/ClsStringArray.h"

namespace {

constexpr const char* kStructureItems = "(UID BODYSTRUCTURE)";
constexpr const char* kHeaderItems = "(UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])";
// The progress units of one header and of the whole header fetch.
constexpr int64_t kHeaderUnits = 2830;
constexpr int64_t kHeaderBaseUnits = 2000;
// Whole messages asked for in one FETCH: few round trips, and no more than
// this many messages held at once.
constexpr size_t kWholeMessagesPerFetch = 100;

// Summaries by the UID or sequence number of their FETCH reply, looked up
// once per message of a batch of thousands; the first reply for a number
// is the one kept.
class SummaryIndex {
public:
    SummaryIndex(const ExtPtrArray* list, bool bUid) {
        for (int i = 0; list && i < list->getSize(); ++i) {
            auto* s = static_cast<ImapMsgSummary*>(list->elementAt(i));
            if (s) m_byId.emplace(bUid ? s->m_uid : s->m_seqNum, s);
        }
    }
    ImapMsgSummary* find(uint32_t id) const {
        const auto it = m_byId.find(id);
        return it == m_byId.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<uint32_t, ImapMsgSummary*> m_byId;
};

void runIds(uint32_t start, uint32_t count, std::vector<uint32_t>& out) {
    for (uint32_t i = 0; i < count; ++i) out.push_back(start + i);
}

void runText(uint32_t start, uint32_t end, StringBuffer& out) {
    out.append(start);
    out.appendChar(':');
    out.append(end);
}

// The set's ids, kind and compact text as one consistent reading.
void readSet(ClsMessageSet& set, std::vector<uint32_t>& ids, bool& bUid, StringBuffer& text) {
    CritSecExitor setLock(&set);
    ids = set.ids();
    bUid = set.get_HasUids();
    set.toCompactText(text);
}

void logIds(const char* name, const std::vector<uint32_t>& ids, LogBase& log) {
    StringBuffer text;
    for (size_t i = 0; i < ids.size() && i < 100; ++i) {
        if (i) text.appendChar(',');
        text.append(ids[i]);
    }
    if (ids.size() > 100) text.append(",...");
    log.LogDataSb(name, text);
}

}  // namespace

bool ClsImap::fetchMultipleSummaries(const char* setText, bool bUid, const char* items, ExtPtrArray& out,
                                     SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "FetchMultipleSummaries");
    ImapResultSet rs;
    const bool exchanged = m_imap.fetchMultipleSummaries(setText, bUid, items, rs, log, sp);
    setLastResponse(rs.lines());
    if (!exchanged) return false;
    return rs.parseMultipleSummaries(out, log);
}

void ClsImap::fetchWholeEmails(const std::vector<uint32_t>& ids, bool bUid, ClsEmailBundle& bundle,
                               std::vector<uint32_t>& fetched, std::vector<uint32_t>& failed, SocketParams& sp,
                               LogBase& log) {
    size_t next = 0;
    while (next < ids.size()) {
        const size_t end = next + kWholeMessagesPerFetch < ids.size() ? next + kWholeMessagesPerFetch : ids.size();
        const std::vector<uint32_t> piece(ids.begin() + long(next), ids.begin() + long(end));
        StringBuffer text;
        ClsMessageSet* set = ClsMessageSet::createNewCls();
        if (set) {
            set->replaceSet(piece, bUid);
            set->toCompactText(text);
            set->deleteSelf();
        }
        ImapResultSet rs;
        const bool exchanged = text.getSize() && m_imap.fetchCompleteSet(text.getString(), bUid, rs, log, sp);
        setLastResponse(rs.lines());
        // Each message under the number its own response names: a server
        // may answer in any order or leave one out. The first for a number
        // is kept.
        const bool whole = exchanged && rs.isOK(false, log);
        std::unordered_map<uint32_t, ClsEmail*> byId;
        for (uint32_t id : piece) byId.emplace(id, nullptr);
        for (int i = 0; whole && i < rs.lines().getSize(); ++i) {
            const StringBuffer* element = rs.lines().sbAt(i);
            ImapFlags flags;
            StringBuffer date;
            DataBuffer mime;
            uint32_t id = 0;
            if (!element || !_lvImap::fetchedMessage(*element, bUid, id, flags, date, mime)) continue;
            const auto it = byId.find(id);
            if (it != byId.end() && !it->second)
                it->second = emailFromFetched(id, bUid, nullptr, flags, date, mime, log);
        }
        bool connected = true;
        for (uint32_t id : piece) {
            ClsEmail*& email = byId[id];
            // A set refused as a whole (a number past the end, say) is
            // fetched a message at a time, which fails only those.
            if (!whole && connected) email = fetchSingleEmailObject_u(id, bUid, nullptr, sp, log);
            if (whole && !email) {
                log.LogError("No email received.  No email exists with the given UID or sequence number.");
                log.LogDataUint32("msgId", id);
            }
            if (email && bundle.injectEmail(email, log)) {
                fetched.push_back(id);
            } else {
                failed.push_back(id);
                connected = connected && isConnected(log);
            }
            email = nullptr;
        }
        next = end;
        if (!connected) break;
    }
    for (; next < ids.size(); ++next) failed.push_back(ids[next]);
}

void ClsImap::fetchEmails(const std::vector<uint32_t>& ids, bool bUid, const ExtPtrArray* summaries,
                          ClsEmailBundle& bundle, std::vector<uint32_t>& fetched, std::vector<uint32_t>& failed,
                          SocketParams& sp, LogBase& log) {
    if (!summaries) {
        fetchWholeEmails(ids, bUid, bundle, fetched, failed, sp, log);
        return;
    }
    const SummaryIndex index(summaries, bUid);
    size_t i = 0;
    for (; i < ids.size(); ++i) {
        ImapMsgSummary fresh;
        ImapMsgSummary* summary = nullptr;
        if (summaries) {
            summary = index.find(ids[i]);
            // A message the structure query left out gets a query of its own.
            if (!summary) summary = &fresh;
            if (log.m_verboseLogging) summary->logMsgParts(log);
        }
        ClsEmail* email = fetchSingleEmailObject_u(ids[i], bUid, summary, sp, log);
        if (email && bundle.injectEmail(email, log)) {
            fetched.push_back(ids[i]);
        } else {
            failed.push_back(ids[i]);
            if (!isConnected(log)) break;
        }
    }
    for (++i; i < ids.size(); ++i) failed.push_back(ids[i]);
}

bool ClsImap::fetchMimeTexts(const std::vector<uint32_t>& ids, bool bUid, ClsStringArray& out, SocketParams& sp,
                             LogBase& log) {
    ExtPtrArray summaries;
    summaries.setOwnsObjects(true);
    const bool leaveAttachments = !m_imap.get_AutoDownloadAttachments();
    if (leaveAttachments && !ids.empty()) {
        std::vector<StringBuffer> pieces;
        ClsMessageSet* set = ClsMessageSet::createNewCls();
        if (!set) return false;
        set->replaceSet(ids, bUid);
        set->toCompactPieces(1000, pieces);
        set->deleteSelf();
        for (const StringBuffer& piece : pieces) {
            if (!fetchMultipleSummaries(piece.getString(), bUid, kStructureItems, summaries, sp, log)) {
                log.LogError("Failed to fetch message summary info");
                return false;
            }
        }
    }
    const SummaryIndex index(&summaries, bUid);
    for (uint32_t id : ids) {
        ImapMsgSummary fresh;
        ImapMsgSummary* summary = nullptr;
        if (leaveAttachments) {
            summary = index.find(id);
            if (!summary) summary = &fresh;
        }
        ImapFlags flags;
        StringBuffer internalDate;
        DataBuffer mime;
        if (!fetchSingleComplete_u(id, bUid, summary, flags, internalDate, mime, sp, log) || mime.getSize() == 0) {
            log.LogError("A message of the batch could not be fetched.");
            log.LogDataUint32("msgId", id);
            return false;
        }
        out.appendUtf8N(reinterpret_cast<const char*>(mime.getData2()), mime.getSize());
    }
    return true;
}

bool ClsImap::progressTotal(const char* setText, bool bUid, ProgressEvent* progress, uint64_t& total, LogBase& log) {
    total = 0;
    if (!progress || !setText) return true;
    CallParams first(*this, progress);
    if (getSetSize(setText, bUid, total, first.sp, log)) return true;
    log.LogError("Failed to get size for progress monitoring");
    return false;
}

ClsEmailBundle* ClsImap::FetchSequence(int start, int count, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchSequence");
    return fetchChunk_u(start, count, nullptr, nullptr, "FetchSequence", progress, m_log);
}

ClsEmailBundle* ClsImap::FetchChunk(int start, int count, ClsMessageSet& failed, ClsMessageSet& fetched,
                                    ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchChunk");
    return fetchChunk_u(start, count, &failed, &fetched, "FetchChunk", progress, m_log);
}

ClsEmailBundle* ClsImap::fetchChunk_u(int start, int count, ClsMessageSet* failedSet, ClsMessageSet* fetchedSet,
                                      const char* what, ProgressEvent* progress, LogBase& log) {
    if (start == 0) {
        log.LogError("Invalid starting sequence number.  IMAP sequence numbers begin at 1 (not 0).");
        return nullptr;
    }
    if (count <= 0) {
        log.LogError("Invalid fetchCount.");
        log.LogDataLong("fetchCount", count);
        return nullptr;
    }
    if (!ensureSelectedState(log)) return nullptr;
    std::vector<uint32_t> ids;
    runIds(uint32_t(start), uint32_t(count), ids);
    StringBuffer text;
    runText(uint32_t(start), uint32_t(start) + uint32_t(count) - 1, text);
    return fetchIds(ids, false, text.getString(), what, failedSet, fetchedSet, progress, log);
}

ClsEmailBundle* ClsImap::fetchIds(const std::vector<uint32_t>& ids, bool bUid, const char* setText, const char* what,
                                  ClsMessageSet* failedSet, ClsMessageSet* fetchedSet, ProgressEvent* progress,
                                  LogBase& log) {
    uint64_t total = 0;
    if (!progressTotal(ids.empty() ? nullptr : setText, bUid, progress, total, log)) return nullptr;
    CallParams cp(*this, progress, int64_t(total));
    ExtPtrArray summaries;
    summaries.setOwnsObjects(true);
    const bool leaveAttachments = !m_imap.get_AutoDownloadAttachments();
    log.LogDataBool("AutoDownloadAttachments", !leaveAttachments);
    if (leaveAttachments && !ids.empty() &&
        !fetchMultipleSummaries(setText, bUid, kStructureItems, summaries, cp.sp, log)) {
        StringBuffer error("Failed to fetch message summary info (");
        error.append(what);
        error.append(")");
        log.LogError(error.getString());
        return nullptr;
    }
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle) {
        log.LogError("Failed to allocated memory for email bundle.");
        return nullptr;
    }
    std::vector<uint32_t> fetched, failed;
    fetchEmails(ids, bUid, leaveAttachments ? &summaries : nullptr, *bundle, fetched, failed, cp.sp, log);
    if (failedSet) failedSet->replaceSet(failed, false);
    if (fetchedSet) fetchedSet->replaceSet(fetched, false);
    if (!failed.empty()) logIds("failedIds", failed, log);
    const bool ok = failedSet ? !fetched.empty() || ids.empty() : failed.empty();
    if (!ok) {
        if (!failedSet) log.LogError("Not every message of the batch could be fetched.");
        logSuccessFailure2(false, log);
        bundle->deleteSelf();
        return nullptr;
    }
    cp.pmp.consumeRemaining(log);
    log.LogDataLong("SuccessCount", int(fetched.size()));
    logSuccessFailure2(true, log);
    return bundle;
}

ClsStringArray* ClsImap::FetchSequenceAsMime(int start, int count, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchSequenceAsMime");
    if (start == 0) {
        m_log.LogError("Invalid sequence number. IMAP sequence numbers begin at 1 (not 0).");
        return nullptr;
    }
    if (count == 0) {
        m_log.LogError("Invalid count");
        m_log.LogDataLong("count", count);
        return nullptr;
    }
    if (count < 0) {
        logSuccessFailure(false);
        return nullptr;
    }
    std::vector<uint32_t> ids;
    runIds(uint32_t(start), uint32_t(count), ids);
    StringBuffer text;
    runText(uint32_t(start), uint32_t(start) + uint32_t(count) - 1, text);
    return mimeTexts(ids, false, text.getString(), progress, m_log);
}

ClsStringArray* ClsImap::FetchBundleAsMime(ClsMessageSet& set, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchBundleAsMime");
    std::vector<uint32_t> ids;
    bool bUid;
    StringBuffer text;
    readSet(set, ids, bUid, text);
    return mimeTexts(ids, bUid, text.getString(), progress, m_log);
}

ClsStringArray* ClsImap::mimeTexts(const std::vector<uint32_t>& ids, bool bUid, const char* setText,
                                   ProgressEvent* progress, LogBase& log) {
    if (!ensureSelectedState(log)) return nullptr;
    uint64_t total = 0;
    if (!progressTotal(ids.empty() ? nullptr : setText, bUid, progress, total, log)) return nullptr;
    CallParams cp(*this, progress, int64_t(total));
    ClsStringArray* out = ClsStringArray::createNewCls();
    if (!out) return nullptr;
    if (!fetchMimeTexts(ids, bUid, *out, cp.sp, log)) {
        logSuccessFailure2(false, log);
        out->deleteSelf();
        return nullptr;
    }
    cp.pmp.consumeRemaining(log);
    log.LogDataLong("SuccessCount", int(ids.size()));
    logSuccessFailure2(true, log);
    return out;
}

ClsEmailBundle* ClsImap::FetchBundle(ClsMessageSet& set, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchBundle");
    std::vector<uint32_t> ids;
    bool bUid;
    StringBuffer text;
    readSet(set, ids, bUid, text);
    if (!ensureSelectedState(m_log)) return nullptr;
    m_log.LogDataLong("numMessagesToDownload", int(ids.size()));
    ClsEmailBundle* bundle = fetchIds(ids, bUid, text.getString(), "FetchBundle", nullptr, nullptr, progress, m_log);
    if (bundle) m_log.LogDataLong("BundleCount", bundle->get_MessageCount());
    return bundle;
}

ClsEmailBundle* ClsImap::headersBundle(const std::vector<StringBuffer>& setTexts, bool bUid,
                                       const std::vector<uint32_t>& wanted, ProgressEvent* progress, LogBase& log) {
    CallParams cp(*this, progress, int64_t(wanted.size()) * kHeaderUnits + kHeaderBaseUnits);
    ExtPtrArray summaries;
    summaries.setOwnsObjects(true);
    log.LogDataLong("numFetchSets", int(setTexts.size()));
    for (const StringBuffer& text : setTexts) {
        LogContextExitor ctx(log, "fetchMultipleSummaries");
        if (!fetchMultipleSummaries(text.getString(), bUid, kHeaderItems, summaries, cp.sp, log)) {
            log.LogError("Failed to fetch multiple summaries");
            logSuccessFailure2(false, log);
            return nullptr;
        }
    }
    LogContextExitor ctx(log, "processHeaders");
    log.LogDataLong("numHeadersFetched", summaries.getSize());
    std::vector<const ImapMsgSummary*> ordered;
    std::vector<uint32_t> missing;
    const SummaryIndex index(&summaries, bUid);
    for (uint32_t id : wanted) {
        const ImapMsgSummary* s = index.find(id);
        if (s)
            ordered.push_back(s);
        else
            missing.push_back(id);
    }
    if (!missing.empty()) {
        log.LogError("The server sent no header for some of the messages.");
        logIds("missingIds", missing, log);
        logSuccessFailure2(false, log);
        return nullptr;
    }
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle) return nullptr;
    ProgressMonitor* pm = cp.pmp.getPm();
    const int64_t step = pm && !ordered.empty() ? pm->amountRemaining_64() / int64_t(ordered.size()) : 0;
    for (const ImapMsgSummary* s : ordered) {
        if (log.m_verboseLogging) s->logMsgParts(log);
        ClsEmail* email = imapzod::headerOnlyEmail(*s, false, log);
        if (!email || !bundle->injectEmail(email, log)) {
            log.LogError("A header could not be made into an email.");
            log.LogDataUint32("uid", s->m_uid);
            bundle->deleteSelf();
            logSuccessFailure2(false, log);
            return nullptr;
        }
        if (pm && step) pm->consumeProgressNoAbort(step, log);
    }
    cp.pmp.consumeRemaining(log);
    logSuccessFailure2(true, log);
    return bundle;
}

ClsEmailBundle* ClsImap::FetchHeaders(ClsMessageSet& set, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchHeaders");
    std::vector<uint32_t> ids;
    bool bUid;
    std::vector<StringBuffer> pieces;
    {
        CritSecExitor setLock(&set);
        ids = set.ids();
        bUid = set.get_HasUids();
        set.toCompactPieces(1000, pieces);
    }
    m_log.LogDataLong("messageCount", int(ids.size()));
    m_log.LogData("fetchMethod", bUid ? "Fetching headers by UID" : "Fetching headers by sequence numbers");
    if (ids.empty()) {
        ClsEmailBundle* empty = ClsEmailBundle::createNewCls();
        logSuccessFailure(empty != nullptr);
        return empty;
    }
    if (!ensureSelectedState(m_log)) return nullptr;
    return headersBundle(pieces, bUid, ids, progress, m_log);
}

ClsEmailBundle* ClsImap::FetchSequenceHeaders(int start, int count, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchSequenceHeaders");
    if (start == 0) {
        m_log.LogError("Invalid sequence number. IMAP sequence numbers begin at 1 (not 0).");
        return nullptr;
    }
    if (count <= 0) {
        m_log.LogError("Invalid fetchCount");
        m_log.LogDataLong("fetchCount", count);
        return nullptr;
    }
    if (!ensureSelectedState(m_log)) return nullptr;
    const uint32_t first = uint32_t(start);
    const uint32_t end = first + uint32_t(count) - 1;
    if (end < first) {
        m_log.LogError("Ending sequence number must be larger than starting sequence number.");
        m_log.LogDataUint32("startSeqNum", first);
        m_log.LogDataUint32("endSeqNum", end);
        return nullptr;
    }
    // The messages the mailbox holds in the run: a run past its end gives
    // the headers there are.
    const uint32_t held = m_imap.get_NumEmailsInMailbox();
    std::vector<uint32_t> wanted;
    for (uint32_t i = first; i <= end && i <= held; ++i) wanted.push_back(i);
    std::vector<StringBuffer> pieces(1);
    runText(first, end, pieces[0]);
    return headersBundle(pieces, false, wanted, progress, m_log);
}
