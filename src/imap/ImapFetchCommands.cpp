// FETCH of whole messages, of messages without their attachments, of
// summaries and of single body parts, and the reading of FETCH items.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "mime/MimeHeader.h"
#include "net/SocketParams.h"

namespace {

constexpr const char* kSummaryItems = "(UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])";

bool nameIs(const char* name, unsigned len, const char* wanted) {
    const size_t n = strlen(wanted);
    if (len != n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = name[i], b = wanted[i];
        if (a >= 'a' && a <= 'z') a = char(a - 32);
        if (b >= 'a' && b <= 'z') b = char(b - 32);
        if (a != b) return false;
    }
    return true;
}

// FLAGS and INTERNALDATE of one FETCH response, each unless already got.
void readFlagsAndDate(const StringBuffer& element, ImapFlags& flags, StringBuffer& internalDate, bool& gotFlags,
                      bool& gotDate) {
    ImapResultSet::forEachFetchItem(element, [&](const char* name, unsigned len, const char* v, const char* e) {
        if (!gotFlags && nameIs(name, len, "FLAGS") && *v == '(' && e - v >= 2) {
            gotFlags = true;
            StringBuffer list;
            list.appendN(v + 1, unsigned(e - v - 2));
            flags.setFlags(list.getString());
        } else if (!gotDate && nameIs(name, len, "INTERNALDATE") && *v == '"' && e - v >= 2) {
            gotDate = true;
            internalDate.appendN(v + 1, unsigned(e - v - 2));
        }
    });
}

// FLAGS and INTERNALDATE of the message's FETCH data, in whatever order and
// response they came.
void readFlagsAndDate(const ImapResultSet& rs, ImapFlags& flags, StringBuffer& internalDate) {
    bool gotFlags = false, gotDate = false;
    for (int i = 0; i < rs.lines().getSize(); ++i)
        if (const StringBuffer* element = rs.lines().sbAt(i))
            readFlagsAndDate(*element, flags, internalDate, gotFlags, gotDate);
}

// The message number of "* N FETCH", or 0.
uint32_t fetchNumber(const StringBuffer& element) {
    const char* p = element.getString();
    if (p[0] != '*' || p[1] != ' ') return 0;
    uint64_t v = 0;
    for (p += 2; *p >= '0' && *p <= '9' && v <= 0xFFFFFFFFu; ++p) v = v * 10 + unsigned(*p - '0');
    return v <= 0xFFFFFFFFu && strncmp(p, " FETCH ", 7) == 0 ? uint32_t(v) : 0;
}

bool isPartSpecifier(const char* part) {
    if (!part || !*part || *part == '.') return false;
    for (const char* p = part; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p == '.' && p[1] && p[1] != '.'))) return false;
    }
    return true;
}

// The part that carries the text when the attachments are left out: "1",
// or after a message/rfc822 part 1 the first later top-level text or
// related/alternative part; empty when the structure has neither.
void mainBodyPart(const ImapMsgSummary& s, StringBuffer& out) {
    out.clear();
    const ImapMsgPart* first = s.findMsgPart("1");
    if (!first) return;
    if (!(first->m_type.equalsIgnoreCase("message") && first->m_subtype.equalsIgnoreCase("rfc822"))) {
        out.setString("1");
        return;
    }
    for (int i = 1; i < s.m_parts.getSize(); ++i) {
        const ImapMsgPart* p = s.partAt(i);
        if (!p || p->m_partNumber.containsChar('.') || p->m_partNumber.equals("1")) continue;
        const bool multi = p->m_type.equalsIgnoreCase("multipart") &&
                           (p->m_subtype.equalsIgnoreCase("related") || p->m_subtype.equalsIgnoreCase("alternative"));
        if (p->m_type.equalsIgnoreCase("text") || multi) {
            out.setString(p->m_partNumber);
            return;
        }
    }
}

// Whether the attachments can be left out: some exist, and the message is
// multipart/mixed, or multipart/alternative with a text second part.
bool canLeaveAttachments(const ImapMsgSummary& s) {
    if (s.m_attachments.getSize() == 0) return false;
    const ImapMsgPart* top = s.partAt(0);
    if (!top || !top->m_type.equalsIgnoreCase("multipart")) return false;
    if (top->m_subtype.equalsIgnoreCase("mixed")) return true;
    const ImapMsgPart* second = s.findMsgPart("2");
    return top->m_subtype.equalsIgnoreCase("alternative") && second && second->m_type.equalsIgnoreCase("text");
}

// The parts a fetch without attachments did not download, so that the
// caller of a raw fetch can tell the bytes are not the whole message.
void logLeftOnServer(const ImapMsgSummary& s, LogBase& log) {
    LogContextExitor ctx(log, "attachmentsLeftOnServer");
    log.LogInfo("AutoDownloadAttachments is off: these attachments were left on the server.");
    log.LogDataLong("numAttachments", s.m_attachments.getSize());
    for (int i = 0; i < s.m_attachments.getSize(); ++i) {
        const ImapAttachment* a = s.attachmentAt(i);
        if (!a) continue;
        LogContextExitor one(log, "attachment");
        log.LogDataSb("part", a->m_partNumber);
        log.LogDataSb("filename", a->m_filename);
        log.LogDataLong("size", a->m_size);
        log.LogDataSb("encoding", a->m_encoding);
    }
}

}  // namespace

bool _lvImap::fetchItemBytes(const StringBuffer& element, const char* name, DataBuffer& out) {
    bool got = false;
    ImapResultSet::forEachFetchItem(element, [&](const char* n, unsigned len, const char* v, const char* e) {
        if (got || !nameIs(n, len, name)) return;
        got = true;
        if (*v == '{') {
            const char* data = static_cast<const char*>(memchr(v, '\n', size_t(e - v)));
            if (data) out.append(data + 1, uint32_t(e - data - 1));
        } else if (*v == '"') {
            StringBuffer text;
            ImapResultSet::captureQuotedString(v, text);
            out.append(text);
        }
    });
    return got;
}

bool _lvImap::fetchItemBytes(const ImapResultSet& rs, const char* name, DataBuffer& out) {
    for (int i = 0; i < rs.lines().getSize(); ++i) {
        const StringBuffer* element = rs.lines().sbAt(i);
        if (element && fetchItemBytes(*element, name, out)) return true;
    }
    return false;
}

bool _lvImap::fetchCompleteSet(const char* set, bool byUid, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "fetchCompleteSet");
    return fetchItems(set, byUid,
                      m_readOnly ? "(UID FLAGS INTERNALDATE BODY.PEEK[])" : "(UID FLAGS INTERNALDATE BODY[])",
                      "IMAP fetch complete aborted by application", rs, log, sp);
}

bool _lvImap::fetchedMessage(const StringBuffer& element, bool byUid, uint32_t& id, ImapFlags& flags,
                             StringBuffer& internalDate, DataBuffer& mime) {
    id = fetchNumber(element);
    if (id == 0) return false;
    if (byUid) {
        DataBuffer uid;
        id = 0;
        ImapResultSet::forEachFetchItem(element, [&](const char* name, unsigned len, const char* v, const char* e) {
            if (!id && nameIs(name, len, "UID")) {
                uint64_t n = 0;
                for (const char* p = v; p < e && *p >= '0' && *p <= '9' && n <= 0xFFFFFFFFu; ++p)
                    n = n * 10 + unsigned(*p - '0');
                if (n <= 0xFFFFFFFFu) id = uint32_t(n);
            }
        });
        if (id == 0) return false;
    }
    bool gotFlags = false, gotDate = false;
    readFlagsAndDate(element, flags, internalDate, gotFlags, gotDate);
    return fetchItemBytes(element, "BODY[]", mime);
}

bool _lvImap::fetchCompleteWithAttachments_u(uint32_t n, bool byUid, ImapFlags& flags, StringBuffer& internalDate,
                                             ImapResultSet& rs, DataBuffer& mime, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "fetchCompleteA");
    mime.clear();
    internalDate.clear();
    flags.clearImapFlags();
    if (!fetchOne(n, byUid, m_readOnly ? "(FLAGS INTERNALDATE BODY.PEEK[])" : "(FLAGS INTERNALDATE BODY[])",
                  "IMAP fetch complete aborted by application", rs, log, sp))
        return false;
    // Items may come in any order, and FLAGS after the literal still count.
    readFlagsAndDate(rs, flags, internalDate);
    const bool gotBody = fetchItemBytes(rs, "BODY[]", mime);
    if (!rs.isOK(false, log)) return false;
    if (!gotBody) {
        log.LogError("No email received.  No email exists with the given UID or sequence number.");
        return false;
    }
    return true;
}

bool _lvImap::fetchComplete_u(uint32_t n, bool byUid, ImapMsgSummary* summary, ImapFlags& flags,
                              StringBuffer& internalDate, ImapResultSet& rs, DataBuffer& mime, LogBase& log,
                              SocketParams& sp) {
    if (m_autoDownloadAttachments)
        return fetchCompleteWithAttachments_u(n, byUid, flags, internalDate, rs, mime, log, sp);
    LogContextExitor ctx(log, "fetchComplete");
    ImapMsgSummary own;
    if (!summary) summary = &own;
    if (summary->m_uid == 0) {
        if (log.m_verboseLogging) log.LogInfo("Fetching message summary. (UID BODYSTRUCTURE)");
        if (!fetchStructure(n, byUid, *summary, log, sp)) {
            log.LogError("Failed to fetch message summary (UID BODYSTRUCTURE)");
            return false;
        }
    }
    if (log.m_verboseLogging) log.LogDataLong("numAttachmentsFromMsgSummary", summary->m_attachments.getSize());
    StringBuffer part;
    if (canLeaveAttachments(*summary)) mainBodyPart(*summary, part);
    if (part.getSize() == 0) {
        if (summary->m_attachments.getSize())
            log.LogError(
                "This message contains attachments but is structured in an unusual way.  The full email will be "
                "downloaded...");
        return fetchCompleteWithAttachments_u(n, byUid, flags, internalDate, rs, mime, log, sp);
    }
    LogContextExitor inner(log, "fetchCompleteWithoutAttachments");
    mime.clear();
    internalDate.clear();
    flags.clearImapFlags();
    const char* body = m_readOnly ? "BODY.PEEK[" : "BODY[";
    StringBuffer items("(FLAGS INTERNALDATE ");
    items.append(body);
    items.append("HEADER] ");
    items.append(body);
    items.append(part);
    items.append(".MIME] ");
    items.append(body);
    items.append(part);
    items.append("])");
    if (!fetchOne(n, byUid, items.getString(), "IMAP fetch complete aborted by application", rs, log, sp)) return false;
    readFlagsAndDate(rs, flags, internalDate);
    DataBuffer header, partHeader, partBody;
    StringBuffer name("BODY[");
    name.append(part);
    StringBuffer mimeName(name);
    mimeName.append(".MIME]");
    name.append("]");
    const char* missing = !fetchItemBytes(rs, "BODY[HEADER]", header) ? "Failed to read top header bytes."
                          : !fetchItemBytes(rs, mimeName.getString(), partHeader)
                              ? "Failed to read BODY[part.MIME] bytes."
                          : !fetchItemBytes(rs, name.getString(), partBody) ? "Failed to read BODY[part] bytes."
                                                                            : nullptr;
    if (!rs.isOK(false, log)) return false;
    if (missing) {
        log.LogError(missing);
        log.LogError("No email received.  No email exists with the given UID or sequence number.");
        return false;
    }
    MimeHeader top;
    StringBuffer noClue;
    top.loadMimeHeaderText(reinterpret_cast<const char*>(header.getData2()), header.getSize(), nullptr, 0, noClue, log);
    StringBuffer contentType, boundary;
    const bool typed = top.getMimeFieldUtf8("Content-Type", contentType) && contentType.getSize();
    if (!typed || !top.getSubFieldUtf8("Content-Type", "boundary", boundary) || boundary.getSize() == 0) {
        if (!typed) {
            log.LogError("Failed to get content-type header.");
            StringBuffer shown;
            shown.append(header);
            log.LogDataTrimmed("topLevelHeader", shown);
        } else {
            log.LogError("Failed to get boundary subfield.");
            log.LogDataSb("contentTypeHdr", contentType);
        }
        log.LogError("The multipart message has no boundary; the full email is downloaded.");
        return fetchCompleteWithAttachments_u(n, byUid, flags, internalDate, rs, mime, log, sp);
    }
    mime.append(header);
    mime.append("--", 2);
    mime.append(boundary);
    mime.append("\r\n", 2);
    mime.append(partHeader);
    mime.append(partBody);
    // The line break before a delimiter belongs to the delimiter: the
    // part's own last line break stays part of its body.
    mime.append("\r\n", 2);
    mime.append("--", 2);
    mime.append(boundary);
    mime.append("--\r\n", 4);
    logLeftOnServer(*summary, log);
    return true;
}

bool _lvImap::fetchStructure(uint32_t n, bool byUid, ImapMsgSummary& summary, LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "fetchMsgSummary");
    ImapResultSet rs;
    if (!fetchOne(n, byUid, "(UID BODYSTRUCTURE)", "IMAP fetch aborted by application", rs, log, sp)) {
        log.LogError("Fetch summary failed.");
        return false;
    }
    if (!rs.isOK(false, log)) {
        log.LogError("Non-OK response.");
        log.LogDataUint32("msgID", n);
        log.LogDataBool("bUid", byUid);
        return false;
    }
    if (!rs.parseSummary(summary, "(UID BODYSTRUCTURE)", log)) {
        log.LogError("Parse summary failed.");
        return false;
    }
    return true;
}

bool _lvImap::fetchSummary_u(uint32_t n, bool byUid, ImapResultSet& rs, LogBase& log, SocketParams& sp) {
    return fetchOne(n, byUid, kSummaryItems, "IMAP fetch summary aborted by application", rs, log, sp);
}

bool _lvImap::fetchMultipleSummaries(const char* set, bool byUid, const char* items, ImapResultSet& rs, LogBase& log,
                                     SocketParams& sp) {
    return fetchItems(set, byUid, items, "IMAP fetch summaries aborted by application", rs, log, sp);
}

bool _lvImap::fetchAttachment_u(uint32_t n, bool byUid, const char* part, ImapResultSet& rs, DataBuffer& out,
                                LogBase& log, SocketParams& sp) {
    LogContextExitor ctx(log, "fetchAttachment");
    out.clear();
    // The specifier comes from an email's fields: only a section number is sent.
    if (!isPartSpecifier(part)) {
        log.LogError("Invalid body part specifier.");
        log.LogData("part", part ? part : "");
        return false;
    }
    StringBuffer items(m_readOnly ? "(BODY.PEEK[" : "(BODY[");
    items.append(part);
    items.append("])");
    if (!fetchOne(n, byUid, items.getString(), "IMAP fetch attachment aborted by application", rs, log, sp))
        return false;
    StringBuffer name("BODY[");
    name.append(part);
    name.append("]");
    const bool got = fetchItemBytes(rs, name.getString(), out);
    if (!rs.isOK(true, log)) return false;
    if (!got) {
        log.LogError("Failed to find attachment size in response.");
        log.LogError("The server sent no data for the attachment.");
        return false;
    }
    return true;
}
