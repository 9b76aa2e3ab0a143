// The summary FETCH items around a BODYSTRUCTURE: UID, FLAGS, RFC822.SIZE
// and the header, read into ImapMsgSummary objects.
#include <cstring>
#include <vector>

#include "core/ExtIntArray.h"
#include "core/LogBase.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"

using imapsyntax::isWs;

namespace {

bool readUint32(const char* p, uint32_t& out) {
    uint64_t v = 0;
    const char* q = p;
    for (; *q >= '0' && *q <= '9'; ++q) {
        v = v * 10 + unsigned(*q - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    out = uint32_t(v);
    return q != p;
}

// The header value: a literal (its count is checked against what is there),
// a quoted string, or NIL.
bool readHeader(const char* p, const char* end, StringBuffer& out, LogBase& log) {
    if (*p == '"') return ImapResultSet::captureQuotedString(p, out) != nullptr;
    if (strncmp(p, "NIL", 3) == 0) return true;
    if (*p != '{') {
        log.LogError("Expected open brace");
        return false;
    }
    uint32_t n = 0;
    if (!readUint32(p + 1, n)) return false;
    const char* close = static_cast<const char*>(memchr(p, '}', size_t(end - p)));
    if (!close) {
        log.LogError("Unexpected end of response while looking for right brace.");
        return false;
    }
    p = close + 1;
    if (p < end && *p == '\r') ++p;
    if (p < end && *p == '\n') ++p;
    if (uint64_t(end - p) < n) {
        out.appendN(p, unsigned(end - p));
        log.LogDataLong("summaryParseError", 101);
        return false;
    }
    if (log.m_verboseLogging) log.LogDataUint32("headerSize", n);
    return out.appendN(p, n);
}

// One named item of a FETCH reply into the summary; false for a malformed
// value or a name not known here.
bool readItem(const char* name, unsigned nameLen, const char* value, const char* end, ImapMsgSummary& summary,
              LogBase& log) {
    StringBuffer item;
    item.appendN(name, nameLen);
    const bool verbose = log.m_verboseLogging;
    if (item.equals("UID")) {
        if (!readUint32(value, summary.m_uid)) return false;
        summary.m_isUid = true;
        if (verbose) log.LogDataUint32("uid", summary.m_uid);
        return true;
    }
    if (item.containsSubstring("BODY") && item.containsSubstring("HEADER"))
        return readHeader(value, end, summary.m_header, log);
    if (item.equals("FLAGS")) {
        if (*value != '(') {
            log.LogError("Expected FLAGS open paren");
            return false;
        }
        const char* close = static_cast<const char*>(memchr(value, ')', size_t(end - value)));
        if (!close) {
            log.LogError("Expected FLAGS close paren");
            return false;
        }
        StringBuffer flags;
        flags.appendN(value + 1, unsigned(close - value - 1));
        if (verbose) log.LogDataSb("flagsFromHeaderRequest2", flags);
        summary.m_flags.setFlags(flags.getString());
        return true;
    }
    if (item.equals("RFC822.SIZE")) {
        if (!readUint32(value, summary.m_totalSize)) return false;
        if (verbose) log.LogDataUint32("totalSize", summary.m_totalSize);
        return true;
    }
    if (item.equals("BODYSTRUCTURE")) {
        ExtIntArray path;
        ExtPtrArray siblings;
        if (ImapResultSet::parseBodyStructure(value, path, 0, summary, siblings, log)) return true;
        log.LogError("Error parsing BODYSTRUCTURE.");
        return false;
    }
    log.LogError("Unrecognized parse item.");
    log.LogDataSb("parseItem", item);
    return false;
}

}  // namespace

bool ImapResultSet::parseSummary(ImapMsgSummary& summary, const char* fetchItems, LogBase& log) const {
    LogContextExitor ctx(log, "parseSummary");
    // Items are counted as the request names them: (UID FLAGS BODY.PEEK[HEADER]) is 3.
    int wanted = 0;
    for (const char* p = fetchItems ? fetchItems : ""; *p;) {
        while (*p == ' ' || *p == '(' || *p == ')') ++p;
        if (!*p) break;
        ++wanted;
        while (*p && *p != ' ') ++p;
    }
    bool found = false;
    int read = 0;
    bool ok = true;
    for (int i = 0; i < m_lines.getSize() && ok && read < wanted; ++i) {
        const StringBuffer* element = m_lines.sbAt(i);
        if (!element) continue;
        // An element that is not untagged FETCH data (the status line, a
        // notice) is not the message's.
        found |= forEachFetchItem(*element, [&](const char* name, unsigned nameLen, const char* v, const char* e) {
            if (!ok || read >= wanted) return;
            ok = readItem(name, nameLen, v, e, summary, log);
            ++read;
        });
    }
    if (!found) {
        log.LogError("Failed to find first open paren in IMAP FETCH response.");
        return false;
    }
    if (!ok) {
        log.LogData("fetchItems", fetchItems);
        return false;
    }
    if (read < wanted) {
        log.LogError("Unexpected end of IMAP response");
        log.LogData("fetchItems", fetchItems);
        return false;
    }
    return true;
}

bool ImapResultSet::parseMultipleSummaries(ExtPtrArray& summaries, LogBase& log) const {
    LogContextExitor ctx(log, "parseMultipleSummaries");
    for (int i = 0; i < m_lines.getSize(); ++i) {
        const StringBuffer* element = m_lines.sbAt(i);
        if (!element || !imapsyntax::fetchListStart(element->getString(), element->getString() + element->getSize()))
            continue;
        ImapMsgSummary* summary = ImapMsgSummary::createNewObject();
        if (!summary) return false;
        summary->m_isUid = true;
        // "* N FETCH": summaries are paired with messages by their own numbers.
        std::vector<uint32_t> number;
        parseInts(element->getString() + 2, number);
        if (!number.empty()) summary->m_seqNum = number[0];
        if (log.m_verboseLogging) log.LogDataSb("msg", *element);
        // A malformed item leaves what was read; the others still count.
        forEachFetchItem(*element, [&](const char* name, unsigned nameLen, const char* v, const char* e) {
            readItem(name, nameLen, v, e, *summary, log);
        });
        summaries.appendObject(summary);
    }
    return true;
}
