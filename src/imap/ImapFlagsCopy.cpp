// Flags of messages on the server (and the flag fields of fetched emails
// kept in step with them), COPY, MOVE and APPEND.
#include <cstring>
#include <vector>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "email/ClsEmail.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapResultSet.h"
#include "imap/ImapZodFields.h"
#include "mail/DureVozCall.h"
#include "mime/MimeHeader.h"
#include "platform/LumvekSysTime.h"
#include "util/ClsStringBuilder.h"

namespace {

// Lower-case names without the backslash. isSystemFlag ignores case but does not strip anything,
// so "\Seen" has to go through prepFlagName before it can match.
const char* const kSystemFlags[] = {"seen", "answered", "draft", "flagged", "deleted"};

// Trimmed, without backslashes, slashes and quotes: \Seen becomes Seen.
void prepFlagName(StringBuffer& name) {
    name.trim2();
    StringBuffer kept;
    for (const char* p = name.getString(); *p; ++p) {
        // The characters are dropped wherever they stand, not just at the front.
        if (*p != '\\' && *p != '/' && *p != '"') kept.appendChar(*p);
    }
    // Dropping quotes can expose spaces the first trim could not reach: with the quotes typed as
    // part of the name, " Seen " still has spaces at both ends until this second trim.
    kept.trim2();
    name.setString(kept);
}

bool isSystemFlag(const StringBuffer& name) {
    for (const char* f : kSystemFlags) {
        if (name.equalsIgnoreCase(f)) return true;
    }
    return false;
}

// An RFC 822 date in the internal-date form "5-Jan-2021 10:00:00 +0000".
void processDate(StringBuffer& date, LogBase& log) {
    StringBuffer d(date);
    // The comma ends the weekday. "Tue, 5 Jan 2021 10:00:00 GMT" becomes "5 Jan 2021 10:00:00
    // GMT", then "5-Jan-2021 10:00:00 GMT", and finally " 5-Jan-2021 10:00:00 +0000". Text without
    // a comma is taken to have its dashes already, so just its month name and zone are adjusted.
    const char* comma = strchr(d.getString(), ',');
    if (comma) {
        const char* rest = comma + 1;
        while (*rest == ' ') ++rest;
        StringBuffer r(rest);
        // This must be read before the replacements below, since the first one turns this very
        // space into a dash.
        const bool oneDigitDay = r.charAt(1) == ' ';
        r.replaceFirstOccurance(" ", "-", false);
        r.replaceFirstOccurance(" ", "-", false);
        // IMAP wants a day of fixed width, so a one-digit day is padded with a space in front.
        if (oneDigitDay) r.prepend(" ");
        d.setString(r);
    }
    // May has no entry because its full and short names are the same.
    static const char* const kMonths[][2] = {{"January", "Jan"},  {"February", "Feb"},  {"March", "Mar"},
                                             {"April", "Apr"},    {"June", "Jun"},      {"July", "Jul"},
                                             {"August", "Aug"},   {"September", "Sep"}, {"October", "Oct"},
                                             {"November", "Nov"}, {"December", "Dec"}};
    for (const auto& m : kMonths) d.replaceFirstOccurance(m[0], m[1], false);
    bool month = false;
    // The dashes on both sides make the test cover the joined day-month-year form, not just the
    // presence of a month name.
    for (const char* m :
         {"-Jan-", "-Feb-", "-Mar-", "-Apr-", "-May-", "-Jun-", "-Jul-", "-Aug-", "-Sep-", "-Oct-", "-Nov-", "-Dec-"})
        month |= d.containsSubstring(m);
    // A missing month is logged but does not stop the conversion; the text is still handed back to
    // the caller.
    if (!month) {
        log.LogError("date/time string does not have a valid month name.");
        log.LogDataSb("dateTimeStr", d);
    }
    // An IMAP date-time needs a numeric offset, so the two zone names are rewritten. The name is
    // recognised only at the very end of the text, so trailing blanks must be trimmed before the
    // call. Offsets such as +0200 pass through unchanged.
    if (d.endsWith("GMT") || d.endsWith("UTC")) {
        d.shorten(3);
        d.append("+0000");
    }
    date.setString(d);
}

}  // namespace

// ---- flags ----

bool ClsImap::storeOne(uint32_t id, bool bUid, bool set, const char* flags, bool normalise, SocketParams& sp,
                       LogBase& log) {
    // SetFlag, StoreFlags and SetMailFlag all change a single message through here. Success takes
    // an accepted id, a selected mailbox, a completed exchange and a reply without a refusal,
    // tested in that order.
    if (refuseSequenceZero(id, bUid, log)) return false;
    if (!ensureSelectedState(log)) return false;
    ImapResultSet rs;
    // With normalise set, flags is a single name that prepFlagName has already cleaned. Without
    // it, the caller's own text is passed on, which is how StoreFlags handles its names.
    const bool exchanged = normalise ? m_imap.setFlag_u(id, bUid, set, flags, rs, log, sp)
                                     : m_imap.storeFlags_u(id, bUid, set, flags, rs, log, sp);
    // Stored before the result is judged, because the failure logging below reads m_lastResponse
    // and a failed exchange should leave its reply there too.
    setLastResponse(rs.lines());
    if (!exchanged) return false;
    // A tagged OK is not enough: an untagged NO in the same reply also counts as failure.
    if (rs.isOK(true, log) && !rs.hasUntaggedNO()) return true;
    log.LogDataTrimmed("imapResponse", m_lastResponse);
    explainLastResponse(log);
    return false;
}

// Any nonzero value sets the flag and zero clears it. The name is cleaned in a local copy, so the
// caller's flagName keeps its text.
bool ClsImap::SetFlag(uint32_t id, bool bUid, XString& flagName, int value, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFlag");
    StringBuffer name(flagName.getUtf8());
    prepFlagName(name);
    m_log.LogDataSb("Flag", name);
    m_log.LogDataLong("Value", value);
    m_log.LogDataBool("bUid", bUid);
    m_log.LogDataUint32("UidOrSeqNum", id);
    // storeOne repeats this check; making it here returns before the CallParams for a server call
    // are set up.
    if (refuseSequenceZero(id, bUid, m_log)) return false;
    CallParams cp(*this, progress);
    const bool ok = storeOne(id, bUid, value != 0, name.getString(), true, cp.sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Sends one request for the whole set instead of going through storeOne. The flag name is handed
// on as given, without prepFlagName.
bool ClsImap::SetFlags(ClsMessageSet& set, XString& flagName, int value, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetFlags");
    StringBuffer text;
    set.toCompactText(text);
    // Nothing to change counts as success, and the server is not contacted.
    if (text.getSize() == 0) {
        m_log.LogInfo("The message set is empty.");
        return true;
    }
    CallParams cp(*this, progress);
    ImapResultSet rs;
    bool ok =
        m_imap.setFlagForMsgSet(text.getString(), set.get_HasUids(), value != 0, flagName.getUtf8(), rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    // The reply is examined only after a completed exchange; a failed exchange already leaves ok
    // false.
    if (ok && (!rs.isOK(true, m_log) || rs.hasUntaggedNO())) {
        m_log.LogDataTrimmed("imapResponse", m_lastResponse);
        explainLastResponse(m_log);
        ok = false;
    }
    logSuccessFailure(ok);
    return ok;
}

// Unlike SetFlag, this leaves the flag text untouched, so backslashes the caller wrote reach
// storeFlags_u.
bool ClsImap::StoreFlags(uint32_t id, bool bUid, XString& flagNames, int value, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "StoreFlags");
    m_log.LogDataX("FlagNames", flagNames);
    m_log.LogDataLong("Value", value);
    if (refuseSequenceZero(id, bUid, m_log)) return false;
    CallParams cp(*this, progress);
    const bool ok = storeOne(id, bUid, value != 0, flagNames.getUtf8(), false, cp.sp, m_log);
    logSuccessFailure2(ok, m_log);
    return ok;
}

bool ClsImap::FetchFlags(uint32_t id, bool bUid, ProgressEvent* progress, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FetchFlags");
    // Cleared first so that a failure leaves the caller with an empty string rather than an
    // earlier result.
    out.clear();
    if (refuseSequenceZero(id, bUid, m_log)) return false;
    CallParams cp(*this, progress);
    ImapResultSet rs;
    bool ok = m_imap.fetchFlags_u(id, bUid, rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    StringBuffer flags;
    // A completed exchange still fails here if no flags can be read from the reply.
    ok = ok && rs.getFlagsStr(flags);
    if (ok) out.setFromSbUtf8(flags);
    logSuccessFailure(ok);
    return ok;
}

// Answers from the fields kept in the email, without asking the server. RefetchMailFlags brings
// those fields up to date.
int ClsImap::GetMailFlag(ClsEmail& email, XString& flagName) {
    CritSecExitor cs(this);
    // Methods here that need both locks take the ClsImap lock first and the email lock second.
    // Reversing the order in one of them could deadlock two threads.
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "GetMailFlag");
    StringBuffer name(flagName.getUtf8());
    prepFlagName(name);
    StringBuffer field("zod-imap-");
    StringBuffer lower(name);
    lower.toLowerCase();
    field.append(lower);
    StringBuffer v;
    // The flag's own field wins when it has a value: "\Flagged" is looked up as zod-imap-flagged,
    // and any value other than YES gives 0. The general list below is consulted only if that field
    // is missing or empty.
    if (imapzod::getField(email, field.getString(), v) && v.getSize()) return v.equalsIgnoreCase("YES") ? 1 : 0;
    if (!imapzod::getField(email, "zod-imap-flags", v) || v.getSize() == 0) return 0;
    // Spaces around both the list and the name force a whole-word match. Asking for "Junk" in
    // "$Junk Work" searches for " Junk " in " $Junk Work " and finds nothing, while "Work" matches
    // even as the last word.
    StringBuffer padded(" "), word(" ");
    padded.append(v);
    padded.append(" ");
    word.append(name);
    word.append(" ");
    return padded.containsSubstringNoCase(word.getString()) ? 1 : 0;
}

// Changes the server first and the email's fields afterwards, so a refused or failed STORE leaves
// the email as it was. Two spellings are kept: name, cleaned for the server and the field name,
// and local, used in the zod-imap-flags list.
bool ClsImap::SetMailFlag(ClsEmail& email, XString& flagName, int value, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "SetMailFlag");
    const char* given = flagName.getUtf8();
    StringBuffer local(given);
    local.trim2();
    // A bare system flag gets its IMAP spelling for the list: "SEEN" is lowered to "seen", then
    // becomes "\Seen". Names that already begin with a backslash or a dollar sign are left alone.
    if (given[0] != '$' && given[0] != '\\' && isSystemFlag(local)) {
        local.toLowerCase();
        StringBuffer cap("\\");
        // Subtracting 32 turns an ASCII lower-case letter into its capital, as 's' (115) into 'S'
        // (83). This relies on the lowering above and on isSystemFlag having matched a plain
        // letter.
        cap.appendChar(char(local.charAt(0) - 32));
        cap.append(local.getString() + 1);
        local.setString(cap);
    }
    uint32_t id = 0;
    bool bUid = true;
    if (!getImapUid(email, id, bUid, m_log)) {
        m_log.LogError("Failed to get UID for email");
        return false;
    }
    StringBuffer name(given);
    prepFlagName(name);
    CallParams cp(*this, progress);
    {
        LogContextExitor inner(m_log, "setFlag");
        if (!storeOne(id, bUid, value != 0, name.getString(), true, cp.sp, m_log)) return false;
    }
    // Only the system flags have a field of their own; a keyword such as "$Junk" is recorded in
    // the list alone.
    if (isSystemFlag(name)) {
        StringBuffer field("zod-imap-");
        StringBuffer lower(name);
        lower.toLowerCase();
        field.append(lower);
        m_log.LogDataSb("addingMimeHeader", field);
        // Clearing writes NO instead of removing the field, so GetMailFlag gets a definite answer
        // and does not fall back to the list.
        imapzod::setField(email, field.getString(), value ? "YES" : "NO");
    }
    // The list is read, parsed, changed by one flag and written back, which keeps the other flags.
    // A missing field simply starts from an empty set.
    StringBuffer text;
    imapzod::getField(email, "zod-imap-flags", text);
    ImapFlags flags;
    text.trim2();
    if (text.getSize()) flags.setFlags(text.getString());
    if (value)
        flags.setFlag(local.getString());
    else
        flags.clearFlag(local.getString());
    text.clear();
    flags.getAllFlags(text);
    text.trim2();
    if (text.getSize()) {
        imapzod::setField(email, "zod-imap-flags", text.getString());
    } else {
        // When the last flag is cleared the field is removed rather than left empty.
        XString n;
        n.setFromUtf8("zod-imap-flags");
        email.RemoveHeaderField(n);
    }
    logSuccessFailure(true);
    return true;
}

bool ClsImap::RefetchMailFlags(ClsEmail& email, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "RefetchMailFlags");
    StringBuffer v;
    // The email must carry the UID it was fetched with; without one nothing is sent and the call
    // fails.
    if (!imapzod::getField(email, "zod-imap-uid", v)) return false;
    CallParams cp(*this, progress);
    ImapResultSet rs;
    const bool ok = m_imap.fetchFlags_u(v.uintValue(), true, rs, m_log, cp.sp);
    setLastResponse(rs.lines());
    // Leaving here keeps the old flag fields, so a failed fetch does not wipe them.
    if (!ok) return false;
    ImapFlags flags;
    rs.getFlags(flags);
    imapzod::setFlagFields(email, flags);
    return true;
}

// ---- copy and move ----

bool ClsImap::copyInner_u(uint32_t id, bool bUid, const StringBuffer& mailbox, bool& answered, SocketParams& sp,
                          LogBase& log) {
    // answered separates a server that refused the copy from an exchange that never completed.
    // Copy retries other spellings only after a refusal, so it must be false on the early return
    // as well.
    answered = false;
    if (refuseSequenceZero(id, bUid, log)) return false;
    log.LogDataSb("mailbox", mailbox);
    // The encoding works on a copy because Copy passes the same name again when it retries.
    StringBuffer encoded(mailbox);
    encodeMailboxName(encoded, log);
    log.LogDataSb("utf7EncodedMailboxName", encoded);
    ImapResultSet rs;
    answered = m_imap.copy_u(id, bUid, encoded.getString(), rs, log, sp);
    setLastResponse(rs.lines());
    if (!answered) return false;
    if (rs.isOK(true, log)) return true;
    log.LogDataTrimmed("imapCopyResponse", m_lastResponse);
    explainLastResponse(log);
    return false;
}

// Tries the name as given, then under another separator, then with the separators inside the name
// swapped. The first success ends the attempts, so the message is not copied again.
bool ClsImap::Copy(uint32_t id, bool bUid, XString& mailbox, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Copy");
    if (refuseSequenceZero(id, bUid, m_log)) return false;
    if (!ensureSelectedState(m_log)) return false;
    CallParams cp(*this, progress);
    StringBuffer name(mailbox.getUtf8());
    bool answered = false;
    bool ok = copyInner_u(id, bUid, name, answered, cp.sp, m_log);
    // Servers of another hierarchy separator accept the name written with theirs.
    for (const char* sep : {"/", "."}) {
        // With m_separatorChar "/" and the name "INBOX.Work", the "/" round is skipped as already
        // in use and the "." round retries. Each attempt updates answered, so a lost connection
        // stops the remaining ones.
        if (ok || !answered || m_separatorChar.equals(sep) || !name.containsSubstring(sep)) continue;
        StringBuffer previous(m_separatorChar);
        m_separatorChar.setString(sep);
        m_log.LogInfo(*sep == '/' ? "Retry using / for the separator char..."
                                  : "Retry using . for the separator char...");
        ok = copyInner_u(id, bUid, name, answered, cp.sp, m_log);
        // A separator that worked stays in m_separatorChar for later calls; one that failed is
        // undone, which the swaps below also depend on.
        if (!ok) m_separatorChar.setString(previous);
    }
    const struct {
        const char* sep;
        const char* from;
        const char* to;
        const char* info;
    } swaps[] = {{".", "/", ".", "Retry using . instead of / in the mailbox path..."},
                 {"/", ".", "/", "Retry using / instead of . in the mailbox path..."}};
    // Here the name changes and the separator stays. Continuing the example, "/" is back in place
    // and "INBOX.Work" is tried as "INBOX/Work".
    for (const auto& s : swaps) {
        if (ok || !answered || !m_separatorChar.equals(s.sep) || !name.containsSubstring(s.from)) continue;
        m_log.LogInfo(s.info);
        StringBuffer swapped(name);
        swapped.replaceAllOccurances(s.from, s.to);
        ok = copyInner_u(id, bUid, swapped, answered, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// Uses copyOrMoveSet, so the separator retries of Copy do not apply to sets.
bool ClsImap::CopyMultiple(ClsMessageSet& set, XString& mailbox, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CopyMultiple");
    StringBuffer text;
    set.toCompactText(text);
    if (text.getSize() == 0) {
        m_log.LogInfo("Message set is empty.");
        return true;
    }
    const bool ok =
        copyOrMoveSet("COPY", text, set.get_HasUids(), mailbox, true, "imapCopyMultipleResponse", progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::CopySequence(int start, int count, XString& mailbox, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "CopySequence");
    // A count of zero or less is treated as nothing to do and reported as success.
    if (count < 1) {
        m_log.LogInfo("Count is <= 0.");
        return true;
    }
    StringBuffer text;
    text.append(unsigned(start));
    if (count > 1) {
        text.appendChar(':');
        // The end of the range is inclusive: start 5 and count 3 give "5:7", and count 1 gives
        // just "5". Adding as unsigned avoids signed overflow for large values.
        text.append(unsigned(start) + unsigned(count) - 1);
    }
    // The false marks the numbers as sequence numbers, not UIDs.
    const bool ok = copyOrMoveSet("COPY", text, false, mailbox, true, "imapCopySequenceResponse", progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::MoveMessages(ClsMessageSet& set, XString& mailbox, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MoveMessages");
    StringBuffer text;
    set.toCompactText(text);
    if (text.getSize() == 0) {
        m_log.LogInfo("The message set is empty.");
        return true;
    }
    const bool ok = copyOrMoveSet("MOVE", text, set.get_HasUids(), mailbox, false, "imapResponse", progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::copyOrMoveSet(const char* word, const StringBuffer& setText, bool bUid, XString& mailbox,
                            bool needSelected, const char* refusalKey, ProgressEvent* progress, LogBase& log) {
    // Common path of CopyMultiple, CopySequence and MoveMessages. setText must not be empty, which
    // each of them ensures by returning early. refusalKey only names the log entry for a refused
    // reply.
    StringBuffer encoded(mailbox.getUtf8());
    log.LogDataSb("mailbox", encoded);
    if (needSelected && !ensureSelectedState(log)) return false;
    encodeMailboxName(encoded, log);
    log.LogDataSb("utf7EncodedMailboxName", encoded);
    CallParams cp(*this, progress);
    ImapResultSet rs;
    // word is compared only with "MOVE"; any other text results in a copy.
    const bool exchanged = strcmp(word, "MOVE") == 0
                               ? m_imap.moveMessages(setText.getString(), bUid, encoded.getString(), rs, log, cp.sp)
                               : m_imap.copySet(setText.getString(), bUid, encoded.getString(), rs, log, cp.sp);
    setLastResponse(rs.lines());
    if (!exchanged) return false;
    // As in storeOne, an untagged NO turns a tagged OK into a failure.
    if (rs.isOK(true, log) && !rs.hasUntaggedNO()) return true;
    log.LogDataTrimmed(refusalKey, m_lastResponse);
    explainLastResponse(log);
    return false;
}

// ---- append ----

bool ClsImap::appendMimeUtf8(XString& mailbox, const StringBuffer& mime, const char* date, bool seen, bool flagged,
                             bool answered, bool draft, ProgressEvent* progress, LogBase& log) {
    // The append methods all end here. Callers supply date already in internal-date form, or null
    // when there is none to send.
    LogContextExitor ctx(log, "appendMimeUtf8");
    StringBuffer name(mailbox.getUtf8());
    log.LogDataSb("mailbox", name);
    log.LogDataSb("separatorChar", m_separatorChar);
    log.LogData("date", date ? date : "");
    encodeMailboxName(name, log);
    log.LogDataSb("utf7EncodedMailboxName", name);
    // The message size is given as the expected amount of progress; on success consumeRemaining
    // below accounts for whatever part was not reported.
    CallParams cp(*this, progress, int64_t(mime.getSize()));
    ImapResultSet rs;
    const bool exchanged =
        m_imap.appendMime(name.getString(), mime, date, seen, false, flagged, answered, draft, rs, log, cp.sp);
    setLastResponse(rs.lines());
    // Servers with UIDPLUS report where the message went. For "APPENDUID 7 42", skipping 10
    // characters (the word and one space) leaves "7 42", so m_uidValidity becomes 7 and
    // m_appendUid 42.
    const char* appendUid = strstr(m_lastResponse.getString(), "APPENDUID");
    if (appendUid) {
        std::vector<uint32_t> numbers;
        ImapResultSet::parseInts(appendUid + 10, numbers);
        if (numbers.size() >= 2) {
            m_uidValidity = numbers[0];
            m_appendUid = numbers[1];
        } else {
            // A code with fewer than two numbers names no usable UID, so the one from an earlier
            // append is cleared.
            m_appendUid = 0;
        }
    }
    const bool ok = exchanged && rs.isOK(true, log);
    if (ok) cp.pmp.consumeRemaining(log);
    return ok;
}

// Sends no date, and the seen flag comes from the m_appendSeen setting; the other flags are off.
bool ClsImap::AppendMime(XString& mailbox, XString& mime, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendMime");
    if (!ensureAuthenticatedState(m_log)) return false;
    StringBuffer text(mime.getUtf8());
    const bool ok = appendMimeUtf8(mailbox, text, nullptr, m_appendSeen, false, false, false, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::AppendMail(XString& mailbox, ClsEmail& email, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "AppendMail");
    if (!ensureAuthenticatedState(m_log)) return false;
    StringBuffer mime;
    if (!email.getMimeSb3(mime, "zod-", m_log)) {
        logSuccessFailure(false);
        return false;
    }
    StringBuffer v;
    // The test is for exactly "YES", the value SetMailFlag writes. v is scratch space shared by
    // the three calls.
    auto yes = [&](const char* field) { return imapzod::getField(email, field, v) && v.equals("YES"); };
    const bool answered = yes("zod-imap-answered");
    const bool draft = yes("zod-imap-draft");
    const bool flagged = yes("zod-imap-flagged");
    StringBuffer date;
    // The stored internal date is sent as it is, without processDate. If it is missing or empty,
    // null is passed instead.
    if (imapzod::getField(email, "zod-imap-internaldate", date) && date.getSize())
        m_log.LogDataSb("zodImapInternalDate", date);
    // Seen is taken from m_appendSeen, not from the email's own fields, unlike the other three
    // flags.
    const bool ok = appendMimeUtf8(mailbox, mime, date.getSize() ? date.getString() : nullptr, m_appendSeen, flagged,
                                   answered, draft, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::AppendMimeWithFlags(XString& mailbox, XString& mime, bool seen, bool flagged, bool answered, bool draft,
                                  ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendMimeWithFlags");
    StringBuffer text(mime.getUtf8());
    const bool ok = appendWithFlags(mailbox, text, seen, flagged, answered, draft, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::AppendMimeWithFlagsSb(XString& mailbox, ClsStringBuilder& sb, bool seen, bool flagged, bool answered,
                                    bool draft, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendMimeWithFlagsSb");
    StringBuffer text;
    {
        // The builder is locked just while its text is copied, so other threads can use it during
        // the network exchange.
        CritSecExitor sbLock(&sb);
        text.append(sb.m_str.getUtf8());
    }
    const bool ok = appendWithFlags(mailbox, text, seen, flagged, answered, draft, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::appendWithFlags(XString& mailbox, const StringBuffer& mime, bool seen, bool flagged, bool answered,
                              bool draft, ProgressEvent* progress, LogBase& log) {
    if (!ensureAuthenticatedState(log)) return false;
    // The internal date is the message's own Date field.
    StringBuffer date;
    // The header ends at the first empty line. Without one no header is parsed and the message
    // goes out without a date.
    const char* end = strstr(mime.getString(), "\r\n\r\n");
    if (end) {
        MimeHeader header;
        StringBuffer noClue;
        // The 4 includes the two line breaks that end the header, so the parser sees a complete
        // block.
        header.loadMimeHeaderText(mime.getString(), unsigned(end - mime.getString()) + 4, nullptr, 0, noClue, log);
        header.getMimeFieldUtf8("Date", date);
        // Trimming lets processDate find GMT or UTC at the end. An absent or blank Date field
        // leaves date empty, which becomes null below.
        date.trim2();
        if (date.getSize()) processDate(date, log);
    }
    return appendMimeUtf8(mailbox, mime, date.getSize() ? date.getString() : nullptr, seen, flagged, answered, draft,
                          progress, log);
}

bool ClsImap::AppendMimeWithDateStr(XString& mailbox, XString& mime, XString& date, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendMimeWithDateStr");
    StringBuffer when(date.getUtf8());
    const StringBuffer box(mailbox.getUtf8());
    // Catches swapped arguments before anything is sent: a mailbox over 1024 bytes, a date over
    // 256, or either one containing "Subject:" is taken for a message.
    if (box.getSize() > 1024 || when.getSize() > 256 || box.containsSubstring("Subject:") ||
        when.containsSubstring("Subject:")) {
        m_log.LogError("The MIME string was passed in the wrong argument.");
        return false;
    }
    // Has to come before processDate, which recognises GMT or UTC only as the last characters.
    when.trim2();
    processDate(when, m_log);
    StringBuffer text(mime.getUtf8());
    const bool ok = appendMimeUtf8(mailbox, text, when.getString(), m_appendSeen, false, false, false, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::AppendMimeWithDate(XString& mailbox, XString& mime, SYSTEMTIME& when, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AppendMimeWithDate");
    // The record is local time, written with the local offset.
    LumvekSysTime t;
    t.fromSYSTEMTIME(when, true);
    t.logSysTime("DateTime", m_log);
    StringBuffer date;
    t.getRfc822String(date);
    // Turns the RFC 822 text into the internal-date form; a numeric local offset in it is kept,
    // since only GMT and UTC are rewritten.
    processDate(date, m_log);
    StringBuffer text(mime.getUtf8());
    const bool ok = appendMimeUtf8(mailbox, text, date.getString(), m_appendSeen, false, false, false, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}
