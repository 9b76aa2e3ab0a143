// Single messages of the selected mailbox: as an email with its "zod-imap-"
// fields, as MIME text or bytes, or as a header-only email from its
// summary; the sizes asked for progress totals.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/lvStr.h"
#include "email/ClsEmail.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"
#include "imap/ImapZodFields.h"
#include "mail/DureVozCall.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

// The sum of every RFC822.SIZE number of a response text.
uint64_t sumRfc822Sizes(const StringBuffer& text) {
    uint64_t sum = 0;
    const char* p = text.getString();
    while ((p = stristr(p, "RFC822.SIZE")) != nullptr) {
        p += 11;
        while (*p == ' ') ++p;
        if (*p < '0' || *p > '9') break;
        uint64_t v = 0;
        while (*p >= '0' && *p <= '9' && v < (uint64_t(1) << 40)) v = v * 10 + unsigned(*p++ - '0');
        sum += v;
    }
    return sum;
}

}  // namespace

bool ClsImap::refuseSequenceZero(uint32_t id, bool bUid, LogBase& log) {
    if (id != 0 || bUid) return false;
    log.LogError("Invalid sequence number. IMAP sequence numbers begin at 1 (not 0).");
    return true;
}

bool ClsImap::fetchSingleComplete_u(uint32_t id, bool bUid, ImapMsgSummary* summary, ImapFlags& flags,
                                    StringBuffer& internalDate, DataBuffer& mime, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "fetchSingleComplete");
    log.LogDataBool("autoDownloadAttachments", m_imap.get_AutoDownloadAttachments());
    ImapResultSet rs;
    const bool ok = m_imap.fetchComplete_u(id, bUid, summary, flags, internalDate, rs, mime, log, sp);
    setLastResponse(rs.lines());
    return ok;
}

ClsEmail* ClsImap::fetchSingleEmailObject_u(uint32_t id, bool bUid, ImapMsgSummary* summary, SocketParams& sp,
                                            LogBase& log) {
    LogContextExitor ctx(log, "fetchSingleEmailObject");
    if (log.m_verboseLogging) {
        log.LogDataUint32("msgId", id);
        log.LogDataBool("isUid", bUid);
    }
    ImapFlags flags;
    StringBuffer internalDate;
    DataBuffer mime;
    if (!fetchSingleComplete_u(id, bUid, summary, flags, internalDate, mime, sp, log)) return nullptr;
    return emailFromFetched(id, bUid, summary, flags, internalDate, mime, log);
}

ClsEmail* ClsImap::emailFromFetched(uint32_t id, bool bUid, ImapMsgSummary* summary, const ImapFlags& flags,
                                    const StringBuffer& internalDate, DataBuffer& mime, LogBase& log) {
    ClsEmail* email = ClsEmail::createNewCls();
    if (!email) {
        log.LogError("Failed to load MIME");
        return nullptr;
    }
    email->mergeSysCerts(*this, log);
    // MIME that does not parse is a failed fetch, not an empty email. The
    // load also repairs alternative/related/mixed parts nested the wrong way.
    if (!email->setFromMimeBytes(mime, nullptr, true, true, log)) {
        log.LogError("The message's MIME could not be parsed.");
        log.LogDataUint32("msgId", id);
        email->deleteSelf();
        return nullptr;
    }
    // The loader has dropped fields of our names that came with the message.
    if (internalDate.getSize()) imapzod::setField(*email, "zod-imap-internaldate", internalDate.getString());
    StringBuffer number;
    number.append(id);
    imapzod::setField(*email, "zod-imap-uid", number.getString());
    imapzod::setField(*email, "zod-imap-isUid", bUid ? "YES" : "NO");
    imapzod::setFlagFields(*email, flags);
    if (summary)
        imapzod::setAttachFields(*email, *summary, false, log);
    else if (log.m_verboseLogging)
        log.LogInfo("Not setting lvx-imap-attach* headers because this is a full email..");
    return email;
}

ClsEmail* ClsImap::FetchSingle(uint32_t id, bool bUid, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchSingle");
    m_log.LogDataUint32("msgId", id);
    m_log.LogDataBool("bUid", bUid);
    m_log.LogDataBool("autoDownloadAttachments", m_imap.get_AutoDownloadAttachments());
    if (refuseSequenceZero(id, bUid, m_log)) return nullptr;
    if (!ensureSelectedState(m_log)) return nullptr;
    uint64_t total = 0;
    if (progress) {
        CallParams first(*this, progress);
        if (!getSingleMessageSize_u(id, bUid, total, first.sp, m_log)) {
            m_log.LogError("Failed to get size for progress monitoring");
            logSuccessFailure(false);
            return nullptr;
        }
        m_log.LogDataInt64("totalSize", int64_t(total));
    }
    CallParams cp(*this, progress, int64_t(total));
    ImapMsgSummary summary;
    ClsEmail* email =
        fetchSingleEmailObject_u(id, bUid, m_imap.get_AutoDownloadAttachments() ? nullptr : &summary, cp.sp, m_log);
    if (email) cp.pmp.consumeRemaining(m_log);
    logSuccessFailure(email != nullptr);
    return email;
}

bool ClsImap::fetchSingleToDb_u(uint32_t id, bool bUid, DataBuffer& out, ProgressEvent* progress, LogBase& log) {
    LogContextExitor ctx(log, "fetchSingleToDb");
    out.clear();
    log.LogDataUint32("msgId", id);
    log.LogDataBool("bUid", bUid);
    if (refuseSequenceZero(id, bUid, log)) return false;
    if (!ensureSelectedState(log)) return false;
    uint64_t total = 0;
    if (progress) {
        CallParams first(*this, progress);
        if (!getSingleMessageSize_u(id, bUid, total, first.sp, log)) {
            log.LogError("Failed to get size for progress monitoring");
            return false;
        }
        if (first.sp.spAbortCheck(log)) return false;
    }
    CallParams cp(*this, progress, int64_t(total));
    ImapFlags flags;
    StringBuffer internalDate;
    if (!fetchSingleComplete_u(id, bUid, nullptr, flags, internalDate, out, cp.sp, log)) return false;
    cp.pmp.consumeRemaining(log);
    return true;
}

bool ClsImap::fetchSingleAsMime_u(uint32_t id, bool bUid, XString& out, ProgressEvent* progress, LogBase& log) {
    CritSecExitor cs(this);
    out.clear();
    DataBuffer mime;
    if (!fetchSingleToDb_u(id, bUid, mime, progress, log)) return false;
    // An 8bit message is in the charset it declares; otherwise it is ASCII
    // or UTF-8.
    const unsigned head = mime.getSize() < 20000 ? mime.getSize() : 20000;
    const char* data = reinterpret_cast<const char*>(mime.getData2());
    StringBuffer start;
    start.appendN(data, head);
    StringBuffer charset;
    const char* at = start.containsSubstring("Content-Transfer-Encoding: 8bit")
                         ? reinterpret_cast<const char*>(mime.findBytes("charset=", 8))
                         : nullptr;
    if (at) {
        const char* end = data + mime.getSize();
        for (const char* p = at + 8; p < end && !strchr(" \t\r\n", *p); ++p) charset.appendChar(*p);
    }
    if (charset.getSize()) {
        log.LogDataSb("sbCharset", charset);
        return out.setFromDb(charset.getString(), mime, &log);
    }
    out.setFromUtf8N(data, int(mime.getSize()));
    return true;
}

bool ClsImap::FetchSingleAsMime(uint32_t id, bool bUid, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchSingleAsMime");
    const bool ok = fetchSingleAsMime_u(id, bUid, out, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::FetchSingleAsMimeSb(uint32_t id, bool bUid, ClsStringBuilder& sb, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchSingleAsMimeSb");
    XString text;
    const bool ok = fetchSingleAsMime_u(id, bUid, text, progress, m_log);
    if (ok) sb.SetString(text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::FetchSingleBd(uint32_t id, bool bUid, ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchSingleBd");
    DataBuffer mime;
    const bool ok = fetchSingleToDb_u(id, bUid, mime, progress, m_log);
    if (ok) {
        CritSecExitor bdLock(&bd);
        bd.m_data.takeData(mime);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::fetchSummary_u(uint32_t id, bool bUid, ImapMsgSummary& summary, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "fetchSummary");
    if (refuseSequenceZero(id, bUid, log)) return false;
    ImapResultSet rs;
    const bool exchanged = m_imap.fetchSummary_u(id, bUid, rs, log, sp);
    setLastResponse(rs.lines());
    if (!exchanged) {
        log.LogError("parseSummary failed.");
        return false;
    }
    if (!rs.isOK(false, log)) {
        log.LogError("Failed to fetch email summary");
        log.LogDataUint32("msgID", id);
        log.LogDataBool("bUid", bUid);
        log.LogDataTrimmed("imapFetchSummaryResponse", m_lastResponse);
        explainLastResponse(log);
        log.LogError("parseSummary failed.");
        return false;
    }
    if (!rs.parseSummary(summary, "(UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])", log)) {
        log.LogError("parseSummary failed.");
        return false;
    }
    return true;
}

ClsEmail* ClsImap::FetchSingleHeader(uint32_t id, bool bUid, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchSingleHeader");
    m_log.LogDataUint32("msgId", id);
    m_log.LogDataBool("bUid", bUid);
    if (refuseSequenceZero(id, bUid, m_log)) return nullptr;
    if (!ensureSelectedState(m_log)) return nullptr;
    CallParams cp(*this, progress);
    ImapMsgSummary summary;
    if (!fetchSummary_u(id, bUid, summary, cp.sp, m_log)) {
        m_log.LogError("fetchSummary failed.");
        logSuccessFailure(false);
        return nullptr;
    }
    ClsEmail* email = imapzod::headerOnlyEmail(summary, true, m_log);
    if (email) m_log.LogDataUint32("totalSize", summary.m_totalSize);
    logSuccessFailure(email != nullptr);
    return email;
}

bool ClsImap::FetchSingleHeaderAsMime(uint32_t id, bool bUid, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchSingleHeaderAsMime");
    out.clear();
    m_log.LogDataUint32("msgId", id);
    m_log.LogDataBool("bUid", bUid);
    if (refuseSequenceZero(id, bUid, m_log)) return false;
    if (!ensureSelectedState(m_log)) return false;
    CallParams cp(*this, progress);
    ImapMsgSummary summary;
    if (!fetchSummary_u(id, bUid, summary, cp.sp, m_log)) return false;
    const char* p = summary.m_header.getString();
    while (*p == '\r' || *p == '\n') ++p;
    out.setFromUtf8(p);
    return true;
}

bool ClsImap::getSingleMessageSize_u(uint32_t id, bool bUid, uint64_t& size, SocketParams& sp, LogBase& log) {
    StringBuffer set;
    set.append(id);
    return getSetSize(set.getString(), bUid, size, sp, log);
}

bool ClsImap::getSetSize(const char* setText, bool bUid, uint64_t& size, SocketParams& sp, LogBase& log) {
    size = 0;
    StringBuffer command(bUid ? "UID FETCH " : "FETCH ");
    command.append(setText);
    command.append(" RFC822.SIZE");
    ImapResultSet rs;
    if (!m_imap.sendRawCommand(command.getString(), rs, log, sp)) return false;
    setLastResponse(rs.lines());
    size = sumRfc822Sizes(m_lastResponse);
    return true;
}

bool ClsImap::getImapUid(ClsEmail& email, uint32_t& id, bool& bUid, LogBase& log) {
    StringBuffer v;
    if (!imapzod::getField(email, "zod-imap-uid", v)) {
        log.LogInfo("No lvx-imap-uid header field found.");
        return false;
    }
    v.trim2();
    std::vector<uint32_t> n;
    ImapResultSet::parseInts(v.getString(), n);
    if (n.size() != 1) {
        log.LogError("The zod-imap-uid field holds no message number.");
        return false;
    }
    id = n[0];
    StringBuffer isUid;
    bUid = !imapzod::getField(email, "zod-imap-isUid", isUid) || isUid.equalsIgnoreCase("YES");
    return true;
}

int ClsImap::GetMailSize(ClsEmail& email) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "GetMailSize");
    StringBuffer v;
    if (!imapzod::getField(email, "zod-imap-totalSize", v)) {
        m_log.LogInfo("zod-imap-totalSize header not found");
        return email.get_Size();
    }
    return v.getSize() ? v.intValue() : email.get_Size();
}

int ClsImap::GetMailNumAttach(ClsEmail& email) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "GetMailNumAttach");
    StringBuffer v;
    if (imapzod::getField(email, "zod-imap-numAttach", v) && v.getSize()) {
        m_log.LogDataSb("zod_imap_numAttach", v);
        return v.intValue();
    }
    if (!imapzod::getField(email, "zod-imap-numAttach", v)) m_log.LogInfo("zod-imap-numattach not found");
    return email.get_NumAttachments();
}
