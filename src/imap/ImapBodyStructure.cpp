// Message summaries: the BODYSTRUCTURE parser, which numbers the parts and
// judges the attachments, and the summary items around it.
#include <cstring>

#include "core/ExtIntArray.h"
#include "core/LogBase.h"
#include "core/StringPair.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"

using imapsyntax::isWs;

namespace {

constexpr int kMaxDepth = 40;
constexpr int kMaxChildren = 500;
constexpr int kMaxExtensionItems = 500;
constexpr int kTooManyPartsError = 16;

const char* skipWs(const char* p) {
    while (*p && isWs(*p)) ++p;
    return p;
}

bool startsWith(const char* p, const char* word) { return strncmp(p, word, strlen(word)) == 0; }

uint32_t leadingUint32(const char* p) {
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + unsigned(*p - '0');
        if (v > 0xFFFFFFFFu) return 0;
        ++p;
    }
    return uint32_t(v);
}

void partNumberOf(const ExtIntArray& path, StringBuffer& out) {
    for (int i = 0; i < path.getSize(); ++i) {
        if (i) out.appendChar('.');
        out.appendInt64(uint32_t(path.elementAt(i)));
    }
}

// One string field of a structure being skipped.
const char* skipField(const char* p, const char* name, LogBase& log, bool logFields) {
    StringBuffer v;
    p = ImapResultSet::captureString(p, v);
    if (p && logFields) log.LogDataSb(name, v);
    return p;
}

const char* fail(LogBase& log, const char* name, int code) {
    log.LogDataLong(name, code);
    return nullptr;
}

ImapMsgPart* newPart(ImapMsgSummary& summary, LogBase& log) {
    if (summary.m_parts.getSize() >= ImapMsgSummary::kMaxParts) {
        log.LogError("Too many parts in one message.");
        fail(log, "parseBodyStructureError", kTooManyPartsError);
        return nullptr;
    }
    return ImapMsgPart::createNewObject();
}

const char* parseMultipart(const char* p, ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings,
                           LogBase& log) {
    LogContextExitor ctx(log, "parseMultipartBody");
    const bool verbose = log.m_verboseLogging;
    const int insertAt = summary.m_parts.getSize();
    ExtPtrArray children;  // not owning: the summary owns the parts
    if (!path.append(1)) return nullptr;
    for (int n = 0; *p == '(' && n < kMaxChildren; ++n) {
        p = ImapResultSet::parseBodyStructure(p, path, depth + 1, summary, children, log);
        if (!p) {
            path.pop();
            return fail(log, "parseBodyStructureError", 3);
        }
        p = skipWs(p);
        path.setAt(path.getSize() - 1, path.elementAt(path.getSize() - 1) + 1);
    }
    path.pop();
    // A child past the limit stands where the subtype belongs; reading it as
    // one would give a bogus subtype and swallow the child's fields.
    if (*p == '(') {
        log.LogError("Too many children in one multipart.");
        return fail(log, "parseBodyStructureError", 2);
    }

    StringBuffer subtype;
    p = ImapResultSet::captureString(p, subtype);
    if (verbose) log.LogDataSb("multipartSubType", subtype);

    bool passedAlternative = false;
    bool passedRelated = false;
    for (int i = 0; i < children.getSize(); ++i) {
        ImapMsgPart* child = static_cast<ImapMsgPart*>(children.elementAt(i));
        if (child->m_subtype.equalsIgnoreCase("alternative")) {
            passedAlternative = true;
            continue;
        }
        if (child->m_subtype.equalsIgnoreCase("related")) {
            passedRelated = true;
            continue;
        }
        if (!child->checkSetAttachment(passedAlternative, passedRelated, i, subtype, log)) continue;
        ImapAttachment* att = ImapAttachment::createNewObject();
        if (!att) return nullptr;
        att->m_encoding.setString(child->m_encoding);
        att->m_filename.setString(child->m_filename);
        att->m_size = int32_t(leadingUint32(child->m_size.getString()));
        att->m_partNumber.setString(child->m_partNumber);
        if (verbose) {
            LogContextExitor actx(log, "imapAttachment");
            log.LogDataSb("filename", att->m_filename);
            log.LogDataSb("msgPart", att->m_partNumber);
            log.LogDataLong("attachmentSize", att->m_size);
            log.LogDataSb("encoding", att->m_encoding);
        }
        summary.m_attachments.appendObject(att);
    }

    ImapMsgPart* self = newPart(summary, log);
    if (!self) return nullptr;
    self->m_type.setString("multipart");
    self->m_subtype.setString(subtype);
    partNumberOf(path, self->m_partNumber);
    summary.m_parts.insertAt(insertAt, self);
    siblings.appendObject(self);

    if (!p || !subtype.getSize()) return fail(log, "parseBodyStructureError", 2);
    p = ImapResultSet::discardExtensionData(p, log, verbose);
    if (!p) return fail(log, "parseBodyStructureError", 11);
    p = skipWs(p);
    if (*p == ')') return p + 1;
    log.LogError("Parse bodystructure: expected closing right paren.");
    return p;
}

const char* parseSinglePart(const char* p, ExtIntArray& path, int depth, ImapMsgSummary& summary, ExtPtrArray& siblings,
                            LogBase& log) {
    LogContextExitor ctx(log, "parseNonMultipartBody");
    const bool verbose = log.m_verboseLogging;
    auto more = [&p]() { return p && *p; };
    StringBuffer type, subtype, contentId, description, encoding, size, disposition;
    ExtPtrArray typeParams, dispositionParams;
    typeParams.setOwnsObjects(true);
    dispositionParams.setOwnsObjects(true);

    const char* afterType = p = ImapResultSet::captureString(p, type);
    if (verbose) log.LogDataSb("type", type);
    if (more()) p = ImapResultSet::captureString(p, subtype);
    if (subtype.beginsWith("(")) {
        subtype.setString(type);
        type.setString("multipart");
        p = afterType;
    }
    if (verbose) log.LogDataSb("subType", subtype);
    if (more()) p = ImapResultSet::captureParenList(p, typeParams, log);
    if (more()) p = ImapResultSet::captureString(p, contentId);
    if (verbose) log.LogDataSb("contentId", contentId);
    if (more()) p = ImapResultSet::captureString(p, description);
    if (verbose) log.LogDataSb("descrip", description);
    if (more()) p = ImapResultSet::captureString(p, encoding);
    if (verbose) log.LogDataSb("encoding", encoding);
    if (encoding.equals("NIL")) log.LogError("Error: NIL encoding?");
    if (more()) p = ImapResultSet::captureString(p, size);
    if (verbose) log.LogDataSb("size", size);
    if (!p) return fail(log, "parseBodyStructureError", 6);

    if (more() && type.equalsIgnoreCase("text")) {
        StringBuffer lines;
        p = ImapResultSet::captureString(p, lines);
        if (!p) return fail(log, "parseBodyStructureError", 10);
        if (verbose) log.LogDataSb("numTextLines", lines);
    }
    if (more()) p = skipWs(p);
    if (more() && type.equalsIgnoreCase("message") && subtype.equalsIgnoreCase("rfc822") && !startsWith(p, "NIL")) {
        {
            LogContextExitor ectx(log, "discardEnvelope");
            p = ImapResultSet::discardEnvelope(p, log, verbose);
        }
        if (!p) return fail(log, "parseBodyStructureError", 13);
        {
            // The embedded message's parts are not the outer message's; they
            // still count towards the nesting bound.
            LogContextExitor ectx(log, "embeddedMessageBodyStruct");
            ImapMsgSummary embedded;
            ExtPtrArray embeddedSiblings;
            ExtIntArray embeddedPath;
            p = ImapResultSet::parseBodyStructure(p, embeddedPath, depth + 1, embedded, embeddedSiblings, log);
        }
        if (!p) return fail(log, "parseBodyStructureError", 14);
        StringBuffer lines;
        p = ImapResultSet::captureString(p, lines);
        if (!p) return fail(log, "parseBodyStructureError", 15);
        if (verbose) log.LogDataSb("numRfc822Lines", lines);
    }

    if (more()) {
        p = skipWs(p);
        if (*p && *p != ')') {
            StringBuffer md5;
            p = ImapResultSet::captureString(p, md5);
            if (!p) return fail(log, "parseBodyStructureError", 7);
            if (verbose) log.LogDataSb("MD5", md5);
            p = skipWs(p);
            if (*p && *p != ')') {
                if (startsWith(p, "NIL"))
                    p += 3;
                else
                    p = ImapResultSet::captureDisposition(p, disposition, dispositionParams, log);
                if (!p) return fail(log, "parseBodyStructureError", 8);
                p = skipWs(p);
            }
        }
    }
    if (more()) {
        p = ImapResultSet::discardExtensionData(p, log, verbose);
        if (!p) return fail(log, "parseBodyStructureError", 12);
    }

    ImapMsgPart* part = newPart(summary, log);
    if (!part) return nullptr;
    partNumberOf(path, part->m_partNumber);
    if (verbose) log.LogDataSb("part", part->m_partNumber);
    ImapResultSet::extractFilename(dispositionParams, typeParams, part->m_filename, part->m_exactFilename, log);
    if (verbose) {
        log.LogDataSb("filename", part->m_filename);
        log.LogDataSb("filenameExact", part->m_exactFilename);
    }
    part->m_type.setString(type);
    part->m_subtype.setString(subtype);
    part->m_disposition.setString(disposition);
    part->m_encoding.setString(encoding);
    part->m_size.setString(size);
    summary.m_parts.appendObject(part);
    siblings.appendObject(part);

    if (!p) return nullptr;
    p = skipWs(p);
    if (*p == ')') return p + 1;
    log.LogError("Parse bodystructure: expected closing right paren.");
    return p;
}

}  // namespace

const char* ImapResultSet::parseBodyStructure(const char* p, ExtIntArray& path, int depth, ImapMsgSummary& summary,
                                              ExtPtrArray& siblings, LogBase& log) {
    if (!p) return nullptr;
    LogContextExitor ctx(log, "parseBodyStructure");
    if (depth > kMaxDepth) return fail(log, "parseBodyStructureError", 5);
    p = skipWs(p);
    if (*p != '(') {
        log.LogError("Parse bodystructure: expected open left paren.");
        return p;
    }
    ++p;
    if (*p == '(' || strncmp(p, "\"MIXED\"", 7) == 0) return parseMultipart(p, path, depth, summary, siblings, log);
    return parseSinglePart(p, path, depth, summary, siblings, log);
}

const char* ImapResultSet::discardEnvelope(const char* p, LogBase& log, bool logFields) {
    const char* const kErr = "parseEnvelopeError";
    if (!p) return nullptr;
    p = skipWs(p);
    if (*p != '(') {
        if (startsWith(p, "NIL")) log.LogError("Envelope is NIL.");
        return fail(log, kErr, 1);
    }
    ++p;
    if (!(p = skipField(p, "dateTime", log, logFields))) return fail(log, kErr, 4);
    if (!(p = skipField(p, "subject", log, logFields))) return fail(log, kErr, 5);
    for (int i = 0; i < 6; ++i) {
        LogContextExitor ctx(log, "addressStructList");
        p = discardAddressStructList(p, log, logFields);
        if (!p) return fail(log, kErr, 10);
    }
    if (!(p = skipField(p, "inReplyTo", log, logFields))) return fail(log, kErr, 6);
    if (!(p = skipField(p, "messageId", log, logFields))) return fail(log, kErr, 7);
    p = skipWs(p);
    if (*p == ')') return p + 1;
    return fail(log, kErr, *p ? 8 : 3);
}

const char* ImapResultSet::discardAddressStructList(const char* p, LogBase& log, bool logFields) {
    const char* const kErr = "parseAddressStructListError";
    if (!p) return nullptr;
    p = skipWs(p);
    if (startsWith(p, "NIL ")) {
        if (logFields) log.LogInfo("NIL");
        return p + 4;
    }
    if (*p == 'N') return fail(log, kErr, 11);
    if (*p != '(') return fail(log, kErr, 1);
    p = skipWs(p + 1);
    while (*p != ')') {
        {
            LogContextExitor ctx(log, "addressStruct");
            p = discardAddressStruct(p, log, logFields);
        }
        if (!p) return fail(log, kErr, 2);
        p = skipWs(p);
        if (!*p) return fail(log, kErr, 3);
    }
    return p + 1;
}

const char* ImapResultSet::discardAddressStruct(const char* p, LogBase& log, bool logFields) {
    const char* const kErr = "parseAddressStructError";
    if (!p) return nullptr;
    p = skipWs(p);
    if (*p != '(') {
        if (startsWith(p, "NIL")) log.LogError("Address struct is NIL.");
        return fail(log, kErr, 1);
    }
    ++p;
    const char* const names[] = {"pname", "atDomainList", "mailboxName", "hostName"};
    for (int i = 0; i < 4; ++i) {
        p = skipField(p, names[i], log, logFields);
        if (!p || !*p) return fail(log, kErr, 2 + i);
    }
    p = skipWs(p);
    if (*p != ')') return fail(log, kErr, 7);
    return p + 1;
}

const char* ImapResultSet::discardExtensionData(const char* p, LogBase& log, bool logFields) {
    const char* const kErr = "parseExtensionDataError";
    if (!p) return nullptr;
    p = skipWs(p);
    for (int top = 0; *p && *p != ')'; ++top) {
        if (top >= kMaxExtensionItems) return fail(log, kErr, 1);
        StringBuffer item;
        if (*p == '(') {
            p = skipWs(p + 1);
            for (int inner = 0; *p != ')'; ++inner) {
                if (inner >= kMaxExtensionItems) return fail(log, kErr, 2);
                if (!*p) return fail(log, kErr, 3);
                const char* q = p;
                if (*p == '(') {
                    // One level deep only: a nested list is read as an atom.
                    while (*q && !isWs(*q) && *q != ')') ++q;
                    item.appendN(p, unsigned(q - p));
                } else {
                    q = captureString(p, item);
                }
                if (!q || q == p) return fail(log, kErr, 3);
                p = skipWs(q);
            }
            ++p;
        } else {
            const char* q = captureString(p, item);
            if (!q || q == p || !*q) return fail(log, kErr, 4);
            p = q;
        }
        if (logFields && item.getSize()) log.LogDataSb("extensionData", item);
        p = skipWs(p);
    }
    return p;
}

const char* ImapResultSet::captureDisposition(const char* p, StringBuffer& type, ExtPtrArray& params, LogBase& log) {
    LogContextExitor ctx(log, "captureDisposition");
    const char* const kErr = "parseDispositionError";
    if (!p) return nullptr;
    p = skipWs(p);
    if (*p == '"') return captureQuotedString(p, type);
    if (startsWith(p, "NIL ")) return p + 4;
    if (*p == 'N') return fail(log, kErr, 6);
    if (*p != '(') return fail(log, kErr, 1);
    p = skipWs(p + 1);
    if (*p == ')') return p + 1;
    p = captureString(p, type);
    if (!p) return fail(log, kErr, 2);
    if (log.m_verboseLogging) log.LogDataSb("disposition", type);
    p = skipWs(p);
    if (*p == '(') {
        p = captureParenList(p, params, log);
        if (!p) return fail(log, kErr, 3);
        p = skipWs(p);
        if (*p != ')') return fail(log, kErr, 4);
        return p + 1;
    }
    if (startsWith(p, "NIL)")) return p + 4;
    if (startsWith(p, "NIL ")) {
        p = skipWs(p + 4);
        if (*p != ')') return fail(log, kErr, 17);
        return p + 1;
    }
    return fail(log, kErr, *p == 'N' ? 16 : 5);
}

bool ImapResultSet::extractFilename(const ExtPtrArray& dispositionParams, const ExtPtrArray& typeParams,
                                    StringBuffer& filename, StringBuffer& exactFilename, LogBase& log) {
    LogContextExitor ctx(log, "extractFilename");
    filename.clear();
    exactFilename.clear();
    for (int i = 0; i < dispositionParams.getSize(); ++i) {
        const StringPair* pair = static_cast<const StringPair*>(dispositionParams.elementAt(i));
        const StringBuffer key(pair->getKey());
        if (key.equalsIgnoreCase("filename") || key.beginsWithIgnoreCase("filename*")) {
            filename.append(pair->getValue());
            exactFilename.append(pair->getValue());
        }
    }
    if (!filename.getSize()) {
        for (int i = 0; i < typeParams.getSize(); ++i) {
            const StringPair* pair = static_cast<const StringPair*>(typeParams.elementAt(i));
            // Servers may send the name in its RFC 2231 form ("name*"), as
            // dovecot does with an encoded-word name.
            const StringBuffer key(pair->getKey());
            if (key.equalsIgnoreCase("name") || key.beginsWithIgnoreCase("name*")) filename.append(pair->getValue());
        }
        if ((filename.containsSubstring("?Q?") || filename.containsSubstring("?B?")) &&
            filename.containsSubstring("=?") && filename.containsSubstring("?=")) {
            filename.replaceAllOccurances("?=  =?", "?==?");
            filename.replaceAllOccurances("?= =?", "?==?");
        }
    }
    return filename.getSize() != 0;
}
