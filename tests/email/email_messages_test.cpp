// Attached messages and digests: messages python3's email package nests
// are found, extracted and removed as python walks them; extracted
// messages keep their own record; parts of a type and generated names.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "EmailComponentRef.h"

namespace {

// mixed(text, rfc822(inner1), alternative(...), mixed(rfc822(inner2))),
// and a digest of two members.
const char* const kNested = R"PY(
from email.message import EmailMessage
def inner(subject, body):
    m = EmailMessage()
    m['Subject'] = subject
    m['From'] = 'inner@example.com'
    m.set_content(body)
    return m
outer = EmailMessage()
outer['Subject'] = 'outer'
outer.set_content('outer text\n')
outer.add_attachment(inner('first', 'one\n'), filename='first.eml')
alt = EmailMessage()
alt.set_content('alt plain\n')
alt.add_alternative('<p>alt</p>', subtype='html')
outer.attach(alt)
from email.mime.multipart import MIMEMultipart
from email.mime.message import MIMEMessage
box = MIMEMultipart('mixed')
box.attach(MIMEMessage(inner('second', 'two\n')))
outer.attach(box)
open(out, 'wb').write(outer.as_bytes(policy=email.policy.SMTP))
)PY";

const char* const kDigest = R"PY(
from email.mime.multipart import MIMEMultipart
from email.mime.message import MIMEMessage
from email.mime.text import MIMEText
d = MIMEMultipart('digest')
for i in range(2):
    t = MIMEText('digest body %d\n' % i)
    t['Subject'] = 'member %d' % i
    d.attach(MIMEMessage(t))
open(out, 'wb').write(d.as_bytes())
)PY";

// The count, the extraction index and the removal index all refer to the same list, which covers
// the whole tree: "second" lies one multipart deeper than "first" and is still number 1.
TEST(EmailMessages, NestedMessagesAreFoundExtractedAndRemoved) {
    EmailRef e;
    ASSERT_TRUE(load(e, pythonMessage(kNested)));
    ASSERT_EQ(e->get_NumAttachedMessages(), 2);
    const char* subjects[] = {"first", "second"};
    for (int i = 0; i < 2; ++i) {
        EmailRef m(e->GetAttachedMessage(i));
        ASSERT_TRUE(m.p);
        XString s, body;
        m->get_Subject(s);
        EXPECT_EQ(S(s), subjects[i]);
        ASSERT_TRUE(m->GetPlainTextBody(body));
        // The source has "\n", but python wrote the message with its SMTP policy, which ends lines
        // with CRLF.
        EXPECT_EQ(S(body), i == 0 ? "one\r\n" : "two\r\n");
        // A record of its own: a charset set on the extract stays there.
        Xs latin("iso-8859-1");
        m->put_Charset(latin);
    }
    XString charset;
    e->get_Charset(charset);
    EXPECT_NE(S(charset), "iso-8859-1");
    // The index equal to the count is the first one out of range; it gives null and leaves the
    // reason in the log.
    EXPECT_EQ(e->GetAttachedMessage(2), nullptr);
    XString log;
    e->get_LastErrorText(log);
    EXPECT_NE(S(log).find("Attached message index out of range."), std::string::npos);

    XString name;
    ASSERT_TRUE(e->GetAttachedMessageFilename(0, name));
    EXPECT_EQ(S(name), "first.eml");
    // The second message was wrapped by MIMEMessage without a file name, so the call fails instead
    // of making a name up.
    EXPECT_FALSE(e->GetAttachedMessageFilename(1, name));

    // Removal moves later messages down: "second" was number 1 and is now number 0. Code that
    // removes several by index has to allow for this.
    e->RemoveAttachedMessage(0);
    ASSERT_EQ(e->get_NumAttachedMessages(), 1);
    EmailRef left(e->GetAttachedMessage(0));
    XString s;
    left->get_Subject(s);
    EXPECT_EQ(S(s), "second");
    e->RemoveAttachedMessages();
    EXPECT_EQ(e->get_NumAttachedMessages(), 0);
    // python agrees nothing of type message/rfc822 is left.
    EXPECT_EQ(mimeOf(e).find("message/rfc822"), std::string::npos);
    // Python's view is checked as well as the raw text, so the tree that is written agrees with
    // the count of zero.
    EXPECT_TRUE(factsWith(oracleFacts(mimeOf(e)), "part|1|message/").empty());

    // Attaching: python sees the message part and its inner subject.
    EmailRef other;
    Xs sub("attached later");
    other->put_Subject(sub);
    ASSERT_TRUE(e->AttachEmail(*other.p));
    const auto facts = oracleFacts(mimeOf(e));
    EXPECT_FALSE(factsWith(facts, "part|1|message/rfc822").empty());
    // The email had no messages left, so a count of 1 can only come from the one just attached.
    EXPECT_EQ(e->get_NumAttachedMessages(), 1);
}

TEST(EmailMessages, DigestMembersAndPartsOfAType) {
    EmailRef d;
    ASSERT_TRUE(load(d, pythonMessage(kDigest)));
    ASSERT_EQ(d->get_NumDigests(), 2);
    for (int i = 0; i < 2; ++i) {
        EmailRef m(d->GetDigest(i));
        ASSERT_TRUE(m.p);
        XString s;
        m->get_Subject(s);
        EXPECT_EQ(S(s), "member " + std::to_string(i));
    }
    EXPECT_EQ(d->GetDigest(2), nullptr);
    // Indexes out of range at both ends, 2 and -1, give null.
    EXPECT_EQ(d->GetDigest(-1), nullptr);

    EmailRef e;
    ASSERT_TRUE(load(e, pythonMessage(kNested)));
    // The type is given in upper case for HTML to show that matching ignores case. The counts
    // below stop at attached messages: the text bodies inside "first" and "second" are text/plain
    // too, yet only the two parts of the outer message count.
    Xs plain("text/plain"), html("TEXT/HTML"), rfc("message/rfc822");
    // Breadth first: outer text, then alt plain.
    EXPECT_EQ(e->GetNumPartsOfType(plain, false, false), 2);
    EXPECT_EQ(e->GetNumPartsOfType(html, false, false), 1);
    EXPECT_EQ(e->GetNumPartsOfType(rfc, false, false), 2);
    // With the last argument true, attachments are left out. The message in the inner multipart
    // has no file name and still counts.
    EXPECT_EQ(e->GetNumPartsOfType(rfc, false, true), 1);  // first.eml is an attachment
    XString text;
    // Indexes start at 0, so 1 is the second of the two plain parts and 2 already fails.
    ASSERT_TRUE(e->GetNthTextPartOfType(1, plain, false, false, text));
    EXPECT_EQ(S(text), "alt plain\r\n");
    EXPECT_FALSE(e->GetNthTextPartOfType(2, plain, false, false, text));
    DataBuffer bytes;
    // The binary getter gives the decoded body of a text part as well, with its CRLF.
    ASSERT_TRUE(e->GetNthBinaryPartOfType(0, html, false, false, bytes));
    EXPECT_EQ(bytesOf(bytes), "<p>alt</p>\r\n");
}

// The date lies one second before midnight at the end of a month. Any shift to a local zone would
// change the stamp, often even its day, so the pattern proves that the GMT value is used.
TEST(EmailMessages, GeneratedNamesAreUniqueAndDated) {
    EmailRef e;
    Xs date("Wed, 31 Jan 2024 23:59:59 GMT");
    e->put_EmailDateStr(date);
    std::set<std::string> names;
    const std::regex form("e_20240131_235959_[0-9a-f]{6}[0-9a-f]{3}[0-9A-F]{8}\\.eml");
    // All twenty names share one date, so only the hex digits can keep them apart; the set drops
    // duplicates, and a repeated name would make its size smaller than 20.
    for (int i = 0; i < 20; ++i) {
        XString name;
        ASSERT_TRUE(e->GenerateFilename(name));
        EXPECT_TRUE(std::regex_match(S(name), form)) << S(name);
        names.insert(S(name));
    }
    EXPECT_EQ(names.size(), 20u);
}

}  // namespace
