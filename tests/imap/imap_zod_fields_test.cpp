// The library's own "zod-imap-" fields: header-only emails built from a
// summary (line ends repaired, forged fields of our names dropped, values
// kept on one line) and the safe base names of attachment files.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapZodFields.h"

namespace {

ImapAttachment* attachment(const char* name, const char* part, int size) {
    ImapAttachment* a = ImapAttachment::createNewObject();
    a->m_filename.setString(name);
    a->m_partNumber.setString(part);
    a->m_encoding.setString("base64");
    a->m_size = size;
    return a;
}

}  // namespace

TEST(ImapZodFields, HeaderOnlyEmails) {
    const struct {
        const char* header;
        uint32_t size;
        const char* subject;
    } cases[] = {
        {"Subject: a\r\nFrom: b@x.test\r\n\r\n", 100, "a"},
        // Bare line ends, a missing blank line, no header at all.
        {"Subject: a\nFrom: b@x.test\n\n", 0, "a"},
        {"Subject: a\r\nFrom: b@x.test\r\n", 0, "a"},
        {"\r\n\r\n", 0, ""},
        // Fields of our names that came with the message, folded too.
        {"Subject: a\r\nZOD-IMAP-uid: 7\r\nzod-imap-attach-pt-4: 1\r\n 2\r\nFrom: b@x.test\r\n\r\n", 0, "a"},
    };
    for (bool single : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.header);
            ImapMsgSummary s;
            s.m_uid = 42;
            s.m_totalSize = c.size;
            s.m_flags.setFlags("\\Seen $Junk");
            s.m_header.setString(c.header);
            s.m_attachments.appendObject(attachment("a.pdf", "2", 10));
            s.m_attachments.appendObject(attachment("smime.p7s", "3", 5));
            s.m_attachments.appendObject(attachment("b\r\nzod-imap-uid: 9", "4", 20));
            LogNull log;
            ClsEmail* e = imapzod::headerOnlyEmail(s, single, log);
            ASSERT_TRUE(e);
            const std::map<std::string, std::string> expected = {
                {"subject", c.subject},
                {"zod-imap-uid", "42"},
                {"zod-imap-isUid", "YES"},
                {"zod-imap-seen", "YES"},
                {"zod-imap-flagged", "NO"},
                {"zod-imap-flags", "\\Seen $Junk"},
                {"zod-imap-totalSize", single || c.size ? std::to_string(c.size) : ""},
                {"zod-imap-numAttach", single ? "2" : "3"},
                {"zod-imap-attach-nm-1", "a.pdf"},
                {"zod-imap-attach-pt-2", single ? "4" : "3"},
                // A name with line breaks stays one value.
                {single ? "zod-imap-attach-nm-2" : "zod-imap-attach-nm-3", "b  zod-imap-uid: 9"},
                {"zod-imap-attach-pt-4", ""},
            };
            for (const auto& f : expected) {
                XString n, v;
                n.setFromUtf8(f.first.c_str());
                e->GetHeaderField(n, v);
                EXPECT_EQ(v.getUtf8(), f.second) << f.first;
            }
            e->deleteSelf();
        }
    }
}

TEST(ImapZodFields, SafeBaseNames) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"../../x", "x"},
        {"/etc/passwd", "passwd"},
        {"..\\..\\win.ini", "win.ini"},
        {"C:evil.exe", "evil.exe"},
        {"..", "attachment"},
        {"", "attachment"},
        {"a\r\nb\x01.txt", "ab.txt"},
        {".hidden", "hidden"},
        {"dir/", "attachment"},
        {"caf\xC3\xA9 <1>.txt", "caf\xC3\xA9 1.txt"},
    };
    for (const auto& c : cases) {
        StringBuffer out;
        imapzod::safeBaseName(c.name, out);
        EXPECT_EQ(out.getString(), std::string(c.expected)) << c.name;
    }
}
