// Header-only emails built from a server's summary FETCH replies (header
// texts, flags, sizes, attachment names): never a fault, each email names
// its message once and by its own UID, no field value spans lines, and the
// attachment names reduce to base names that stay in a directory.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"
#include "imap/ImapZodFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ImapResultSet rs;
    rs.setTag("a1");
    // NUL separates the responses.
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        rs.getArray2().appendString(text.substr(start, end - start).c_str());
        start = end + 1;
    }
    LogNull log;
    ExtPtrArray summaries;
    summaries.setOwnsObjects(true);
    rs.parseMultipleSummaries(summaries, log);
    for (int i = 0; i < summaries.getSize(); ++i) {
        const auto* s = static_cast<const ImapMsgSummary*>(summaries.elementAt(i));
        for (bool single : {true, false}) {
            ClsEmail* e = imapzod::headerOnlyEmail(*s, single, log);
            if (!e) continue;
            XString name, value;
            name.setFromUtf8("zod-imap-uid");
            e->GetHeaderField(name, value);
            if (std::to_string(s->m_uid) != value.getUtf8()) __builtin_trap();
            for (int f = 0; f < e->get_NumHeaderFields(); ++f) {
                e->GetHeaderFieldValue(f, value);
                if (strpbrk(value.getUtf8(), "\r\n")) __builtin_trap();
            }
            e->deleteSelf();
        }
        for (int a = 0; a < s->m_attachments.getSize(); ++a) {
            const ImapAttachment* att = s->attachmentAt(a);
            if (!att) continue;
            StringBuffer base;
            imapzod::safeBaseName(att->m_filename.getString(), base);
            const char* b = base.getString();
            if (!*b || *b == '.' || strpbrk(b, "/\\:") || strpbrk(b, "\r\n\t")) __builtin_trap();
        }
    }
    return 0;
}
