#include "imap/ImapZodFields.h"

#include <cstring>

#include "core/LogBase.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"

namespace imapzod {

namespace {

constexpr const char* kPrefix = "zod-imap-";
constexpr unsigned kPrefixLen = 9;

bool hasPrefix(const char* s, unsigned n) {
    if (n < kPrefixLen) return false;
    for (unsigned i = 0; i < kPrefixLen; ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != kPrefix[i]) return false;
    }
    return true;
}

// A field value on one line: control characters from the server (a file
// name with CR LF) would otherwise start fields of their own.
void oneLine(const char* s, StringBuffer& out) {
    out.clear();
    for (; s && *s; ++s) out.appendChar(static_cast<unsigned char>(*s) < 0x20 || *s == 0x7f ? ' ' : *s);
}

const struct {
    const char* field;
    const char* flag;
} kFlagFields[] = {{"zod-imap-seen", "\\Seen"},
                   {"zod-imap-answered", "\\Answered"},
                   {"zod-imap-deleted", "\\Deleted"},
                   {"zod-imap-flagged", "\\Flagged"},
                   {"zod-imap-draft", "\\Draft"}};

void numbered(const char* stem, int n, StringBuffer& out) {
    out.setString(stem);
    out.append(unsigned(n));
}

// The header text without its "zod-imap-" fields (each with its folded
// continuation lines).
void dropImapLines(const StringBuffer& header, StringBuffer& out) {
    const char* p = header.getString();
    const char* end = p + header.getSize();
    bool dropping = false;
    while (p < end) {
        const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
        const char* next = nl ? nl + 1 : end;
        const bool continuation = *p == ' ' || *p == '\t';
        if (!continuation) dropping = hasPrefix(p, unsigned(next - p));
        if (!dropping) out.appendN(p, unsigned(next - p));
        p = next;
    }
}

}  // namespace

void removeImapFields(ClsEmail& email) {
    for (int i = email.get_NumHeaderFields() - 1; i >= 0; --i) {
        XString name;
        email.GetHeaderFieldName(i, name);
        const char* n = name.getUtf8();
        if (hasPrefix(n, unsigned(strlen(n)))) email.RemoveHeaderField(name);
    }
}

void setField(ClsEmail& email, const char* name, const char* valueUtf8) {
    StringBuffer clean;
    oneLine(valueUtf8, clean);
    XString n, v;
    n.setFromUtf8(name);
    v.setFromUtf8(clean.getString());
    email.AddHeaderField(n, v);
}

bool getField(ClsEmail& email, const char* name, StringBuffer& out) {
    out.clear();
    XString n, v;
    n.setFromUtf8(name);
    if (!email.HasHeaderField(n)) return false;
    email.GetHeaderField(n, v);
    out.append(v.getUtf8());
    return true;
}

void setFlagFields(ClsEmail& email, const ImapFlags& flags) {
    for (const auto& f : kFlagFields) setField(email, f.field, flags.isFlagSet(f.flag) ? "YES" : "NO");
    StringBuffer all;
    flags.getAllFlags(all);
    setField(email, "zod-imap-flags", all.getString());
}

int setAttachFields(ClsEmail& email, const ImapMsgSummary& summary, bool skipSignatures, LogBase& log) {
    LogContextExitor ctx(log, "setEmailZodAttachHeaders");
    int n = 0;
    StringBuffer name;
    for (int i = 0; i < summary.m_attachments.getSize(); ++i) {
        const ImapAttachment* a = summary.attachmentAt(i);
        if (!skipSignatures) n = i + 1;
        if (!a) continue;
        if (skipSignatures) {
            if (a->m_filename.endsWith(".p7s")) continue;
            ++n;
        }
        LogContextExitor group(log, "attachmentInfo");
        StringBuffer size;
        size.append(unsigned(a->m_size < 0 ? 0 : a->m_size));
        numbered("zod-imap-attach-nm-", n, name);
        setField(email, name.getString(), a->m_filename.getString());
        numbered("zod-imap-attach-sz-", n, name);
        setField(email, name.getString(), size.getString());
        numbered("zod-imap-attach-pt-", n, name);
        setField(email, name.getString(), a->m_partNumber.getString());
        numbered("zod-imap-attach-enc-", n, name);
        setField(email, name.getString(), a->m_encoding.getString());
        log.LogDataSb("attachmentName", a->m_filename);
    }
    if (!skipSignatures) n = summary.m_attachments.getSize();
    StringBuffer count;
    count.append(unsigned(n));
    setField(email, "zod-imap-numAttach", count.getString());
    return n;
}

void headerOnlyMime(const ImapMsgSummary& summary, StringBuffer& out) {
    out.clear();
    StringBuffer block("\r\nzod-imap-uid: ");
    block.append(summary.m_uid);
    block.append("\r\nzod-imap-isUid: YES\r\n");
    for (const auto& f : kFlagFields) {
        block.append(f.field);
        block.append(summary.m_flags.isFlagSet(f.flag) ? ": YES\r\n" : ": NO\r\n");
    }
    StringBuffer all, value;
    summary.m_flags.getAllFlags(all);
    oneLine(all.getString(), value);
    block.append("zod-imap-flags: ");
    block.append(value);
    block.append("\r\n");
    if (summary.m_totalSize) {
        block.append("zod-imap-totalSize: ");
        block.append(summary.m_totalSize);
        block.append("\r\n");
    }
    const int count = summary.m_attachments.getSize();
    block.append("zod-imap-numAttach: ");
    block.append(unsigned(count));
    block.append("\r\n");
    for (int i = 0; i < count; ++i) {
        const ImapAttachment* a = summary.attachmentAt(i);
        if (!a) continue;
        StringBuffer size;
        size.append(unsigned(a->m_size < 0 ? 0 : a->m_size));
        const struct {
            const char* stem;
            const StringBuffer& v;
        } group[] = {{"zod-imap-attach-nm-", a->m_filename},
                     {"zod-imap-attach-sz-", size},
                     {"zod-imap-attach-pt-", a->m_partNumber},
                     {"zod-imap-attach-enc-", a->m_encoding}};
        for (const auto& g : group) {
            block.append(g.stem);
            block.append(unsigned(i + 1));
            block.append(": ");
            oneLine(g.v.getString(), value);
            block.append(value);
            block.append("\r\n");
        }
    }
    block.append("\r\n");

    StringBuffer header;
    dropImapLines(summary.m_header, header);
    // A header that ends in bare line breaks gets a CRLF CRLF end.
    if (!header.containsSubstring("\r\n\r\n")) {
        bool repaired = false;
        for (const char* bad : {"\r\n\r\r\n", "\r\n\r", "\n\r\n", "\n\n"}) {
            if (header.containsSubstring(bad)) {
                header.replaceFirstOccurance(bad, "\r\n\r\n", false);
                repaired = true;
                break;
            }
        }
        if (!repaired) {
            header.append("\r\n");
            if (!header.containsSubstring("\r\n\r\n")) header.append("\r\n");
        }
    }
    header.replaceFirstOccurance("\r\n\r\n", block.getString(), false);
    const char* p = header.getString();
    while (*p == '\r' || *p == '\n') ++p;
    out.append(p);
}

void safeBaseName(const char* name, StringBuffer& out) {
    out.clear();
    const char* base = name ? name : "";
    for (const char* p = base; *p; ++p) {
        if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    }
    for (const char* p = base; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7f || strchr("<>\"|?*", c)) continue;
        out.appendChar(char(c));
    }
    out.trim2();
    // Leading dots would name "..", "." or a hidden file.
    while (out.getSize() && out.charAt(0) == '.') out.removeChunk(0, 1);
    if (out.getSize() == 0) out.setString("attachment");
}

}  // namespace imapzod
