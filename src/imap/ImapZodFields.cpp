#include "imap/ImapZodFields.h"

#include <cstring>

#include "core/LogBase.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"

namespace imapzod {

namespace {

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

}  // namespace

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

ClsEmail* headerOnlyEmail(const ImapMsgSummary& summary, bool singleMessage, LogBase& log) {
    // The header as received, ended by CRLF CRLF even when the server's
    // line ends were bare.
    StringBuffer header(summary.m_header);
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
    ClsEmail* email = ClsEmail::createNewCls();
    if (!email) return nullptr;
    // The loader drops fields of our names that came with the message.
    if (!email->setFromMimeText(header, true, true, log)) {
        log.LogError("The message's header could not be parsed.");
        email->deleteSelf();
        return nullptr;
    }
    StringBuffer n;
    n.append(summary.m_uid);
    setField(*email, "zod-imap-uid", n.getString());
    setField(*email, "zod-imap-isUid", "YES");
    setFlagFields(*email, summary.m_flags);
    if (singleMessage || summary.m_totalSize) {
        n.clear();
        n.append(summary.m_totalSize);
        setField(*email, "zod-imap-totalSize", n.getString());
    }
    setAttachFields(*email, summary, singleMessage, log);
    return email;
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
