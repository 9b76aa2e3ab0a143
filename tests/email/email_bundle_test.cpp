// The email bundle: lazy items, searching, removing and sorting, the XML
// form checked by xmllint and read back in order, and mbox messages that
// python3's mailbox module wrote.
#include <gtest/gtest.h>

#include "EmailComponentRef.h"
#include "email/ClsEmailBundle.h"
#include "lumvek/C_LvEmailBundleU.h"
#include "lumvek/LvEmailBundleU.h"
#include "lumvek/LvEmailU.h"
#include "lumvek/LvTaskU.h"
#include "frame/ClsTask.h"
#include "util/ClsStringArray.h"
#include "../support/Utf16Text.h"

namespace {

// Holds a bundle for the length of a scope and gives it back with deleteSelf, as EmailRef does for
// an email.
struct BundleRef {
    BundleRef() : p(ClsEmailBundle::createNewCls()) {}
    ~BundleRef() {
        if (p) p->deleteSelf();
    }
    ClsEmailBundle* operator->() { return p; }
    ClsEmailBundle* p;
};

// A null email gives an empty string, so a lookup that found nothing shows up as a failed
// comparison instead of a crash.
std::string subjectOf(ClsEmail* e) {
    XString s;
    if (e) e->get_Subject(s);
    return S(s);
}

// GetEmail hands out a reference the caller must release; the EmailRef does so once the subject
// has been copied out.
std::string subjectAt(BundleRef& b, int index) {
    EmailRef e(b->GetEmail(index));
    return subjectOf(e.p);
}

// The size check records that AddMimeBytes leaves the caller's buffer empty, so a buffer cannot be
// added twice. ASSERT_TRUE returns from this helper alone, not from the test that called it.
void addMime(BundleRef& b, const std::string& mime) {
    DataBuffer bytes = bufferOf(mime);
    ASSERT_TRUE(b->AddMimeBytes(bytes));
    EXPECT_EQ(bytes.getSize(), 0u);
}

// extra holds whole header lines, each ending in CRLF, because the blank line that closes the
// header follows it directly. The subject is repeated in the body so that a test can tell which
// message it got.
std::string simple(const std::string& subject, const std::string& date, const std::string& extra = "") {
    return "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: " + subject + "\r\nDate: " + date +
           "\r\n" + extra + "\r\nbody of " + subject + "\r\n";
}

TEST(EmailBundle, ItemsAreCopiesSharedOnceParsed) {
    BundleRef b;
    EmailRef e;
    Xs subject("first"), later("changed"), name("Hidden"), addr("h@example.com");
    e->put_Subject(subject);
    ASSERT_TRUE(e->AddBcc(name, addr));
    ASSERT_TRUE(b->AddEmail(*e.p));
    // The bundle took a copy, so this change must not reach it: the item below still reads
    // "first".
    e->put_Subject(later);
    EXPECT_EQ(b->get_MessageCount(), 1);

    EmailRef one(b->GetEmail(0)), two(b->GetEmail(0));
    ASSERT_TRUE(one.p);
    // Both calls give the same object, so a change made through one holder is seen by later calls,
    // as the put_Subject below shows.
    EXPECT_EQ(one.p, two.p);
    EXPECT_EQ(subjectOf(one.p), "first");
    XString bcc;
    ASSERT_TRUE(one->GetBccAddr(0, bcc));
    EXPECT_EQ(S(bcc), "h@example.com");
    Xs field("Bcc");
    // The hidden recipient survives the copy into the bundle as a recipient, yet it must not
    // appear as a Bcc header field.
    EXPECT_FALSE(one->HasHeaderField(field));
    one->put_Subject(later);
    EXPECT_EQ(subjectAt(b, 0), "changed");

    EXPECT_EQ(b->GetEmail(1), nullptr);
    EXPECT_FALSE(b->RemoveEmailByIndex(1));
    XString log;
    b->get_LastErrorText(log);
    EXPECT_NE(S(log).find("Email bundle index out of range."), std::string::npos);
}

TEST(EmailBundle, FindRemoveAndListByHeader) {
    BundleRef b;
    addMime(b, simple("a", "Tue, 05 Mar 2024 10:00:00 GMT", "X-UIDL: u1\r\nMessage-ID: <m1@x>\r\n"));
    addMime(b, simple("b", "Tue, 05 Mar 2024 11:00:00 GMT", "Message-ID: <m2@x>\r\nX-Tag: t\r\n"));
    // A header ending in LF LF, with a CRLF CRLF later in its body: the
    // body line is no field.
    addMime(b, "Subject: c\nX-UIDL: u3\n\nX-Tag: body\r\n\r\nmore\r\n");

    Xs tag("X-Tag"), t("t"), body("body"), empty("");
    EmailRef found(b->FindByHeader(tag, t));
    EXPECT_EQ(subjectOf(found.p), "b");
    EXPECT_EQ(b->FindByHeader(tag, body), nullptr);
    // A missing field compares equal to an empty value. Message a has no X-Tag and comes first, so
    // it is found.
    EmailRef lacking(b->FindByHeader(tag, empty));
    EXPECT_EQ(subjectOf(lacking.p), "a");
    XString mime;
    ASSERT_TRUE(b->FindMimeByHeader(tag, t, mime));
    EXPECT_NE(S(mime).find("body of b"), std::string::npos);

    ClsStringArray* uidls = b->GetUidls();
    ASSERT_TRUE(uidls);
    EXPECT_EQ(uidls->get_Count(), 2);
    uidls->deleteSelf();

    // By UIDL first, then by Message-ID; neither matching changes nothing.
    EmailRef byId;
    // This email has no X-UIDL, so the match falls to Message-ID and removes b.
    ASSERT_TRUE(load(byId, "Message-ID: <m2@x>\r\n\r\nx\r\n"));
    ASSERT_TRUE(b->RemoveEmail(*byId.p));
    EXPECT_EQ(b->get_MessageCount(), 2);
    EmailRef byUidl;
    // The UIDL alone decides here: u3 removes c although the Message-ID given belongs to no
    // message in the bundle.
    ASSERT_TRUE(load(byUidl, "X-UIDL: u3\r\nMessage-ID: <other@x>\r\n\r\nx\r\n"));
    ASSERT_TRUE(b->RemoveEmail(*byUidl.p));
    EmailRef none;
    ASSERT_TRUE(load(none, "X-UIDL: zz\r\nMessage-ID: <zz@x>\r\n\r\nx\r\n"));
    EXPECT_FALSE(b->RemoveEmail(*none.p));
    ASSERT_EQ(b->get_MessageCount(), 1);
    EXPECT_EQ(subjectAt(b, 0), "a");
}

TEST(EmailBundle, SortsBySubjectDateSenderAndRecipient) {
    BundleRef b;
    addMime(b, simple("a", "Tue, 05 Mar 2024 12:00:00 +0100"));
    addMime(b, simple("C", "Tue, 05 Mar 2024 10:30:00 GMT"));
    addMime(b, simple("B", "Mon, 04 Mar 2024 23:00:00 -0200"));
    // Subjects are one letter long, so joining them spells the current order, for example BCa.
    auto order = [&] {
        std::string s;
        for (int i = 0; i < b->get_MessageCount(); ++i) s += subjectAt(b, i);
        return s;
    };
    b->SortBySubject(true);
    EXPECT_EQ(order(), "BCa");  // upper case sorts before lower
    b->SortBySubject(false);
    EXPECT_EQ(order(), "aCB");
    // In GMT: a 11:00, C 10:30, B 01:00 of the same day.
    b->SortByDate(true);
    EXPECT_EQ(order(), "BCa");
    b->SortByDate(false);
    EXPECT_EQ(order(), "aCB");
    b->SortBySubject(true);
    b->SortByDate(true);
    EXPECT_EQ(order(), "BCa");
}

TEST(EmailBundle, XmlFormKeepsOrderAndFiltersOnLoad) {
    TempDir dir;
    BundleRef b;
    // The subject holds the characters that end a CDATA section and the name of the element that
    // wraps an email. Written without escaping, it would break the XML or be counted as another
    // message.
    addMime(b, simple("alpha ]]> <mime_message>", "Tue, 05 Mar 2024 10:00:00 GMT"));
    addMime(b, simple("beta", "Tue, 05 Mar 2024 10:00:00 GMT"));
    EmailRef binary;
    Xs name("x.bin"), gamma("gamma");
    binary->put_Subject(gamma);
    DataBuffer bytes;
    for (int i = 0; i < 256; ++i) bytes.appendChar(static_cast<char>(i));
    DataBuffer copy;
    // The attachment is made from a copy, so bytes stays whole for the comparison after loading.
    copy.append(bytes);
    ASSERT_TRUE(binary->AddDataAttachment(name, copy));
    ASSERT_TRUE(b->AddEmail(*binary.p));

    Xs path(dir.file("b.xml"));
    ASSERT_TRUE(b->SaveXml(path));
    EXPECT_EQ(runTool("xmllint --noout " + dir.file("b.xml")).status, 0);
    // findall counts the direct children of the root, while iter also counts nested elements.
    const std::string count =
        runPython("import xml.etree.ElementTree as ET\nr = ET.parse('" + dir.file("b.xml") +
                  "').getroot()\nprint(r.tag, len(r.findall('mime_message')), len(list(r.iter('mime_message'))))\n");
    // Three emails; gamma's attachment is its one sub-part.
    EXPECT_EQ(count, "email_bundle 3 4\n");

    BundleRef back;
    ASSERT_TRUE(back->LoadXml(path));
    ASSERT_EQ(back->get_MessageCount(), 3);
    EXPECT_EQ(subjectAt(back, 0), "alpha ]]> <mime_message>");
    EXPECT_EQ(subjectAt(back, 1), "beta");
    EmailRef third(back->GetEmail(2));
    DataBuffer data;
    ASSERT_TRUE(third->GetAttachmentData(0, data));
    EXPECT_EQ(bytesOf(data), bytesOf(bytes));

    // Loading appends; a filter keeps only what passes.
    XString xml;
    ASSERT_TRUE(b->GetXml(xml));
    LogNull log;
    StringBuffer text(xml.getUtf8());
    // The upper-case A matches alpha, beta and gamma, so the pattern ignores letter case. All
    // three are appended to the three already there, giving six.
    ASSERT_TRUE(back->loadXmlEmail(text, "Subject like \"*A*\"", false, log));
    ASSERT_EQ(back->get_MessageCount(), 6);
    EXPECT_EQ(subjectAt(back, 3), "alpha ]]> <mime_message>");
    EXPECT_EQ(subjectAt(back, 4), "beta");
    EXPECT_EQ(subjectAt(back, 5), "gamma");
    // Equality lets just beta through, so the count goes from six to seven.
    ASSERT_TRUE(back->loadXmlEmail(text, "Subject = \"beta\"", false, log));
    ASSERT_EQ(back->get_MessageCount(), 7);
    EXPECT_EQ(subjectAt(back, 6), "beta");
    // A document without emails appends nothing.
    Xs none("<other><x>no emails</x></other>");
    EXPECT_TRUE(back->LoadXmlString(none));
    EXPECT_EQ(back->get_MessageCount(), 7);
}

TEST(EmailBundle, MboxMessagesFromPythonLoseOneQuotingLevel) {
    TempDir dir;
    runPython(
        "import mailbox, email.message\n"
        "box = mailbox.mbox('" +
        dir.file("box") +
        "')\n"
        "for i in range(2):\n"
        "    m = email.message.EmailMessage()\n"
        "    m['Subject'] = 'm%d' % i\n"
        "    m.set_content('first\\nFrom here on\\n>From quoted\\n')\n"
        "    box.add(m)\n"
        "box.flush()\n");
    const std::string box = dir.read("box");
    // Python adds a > to lines that begin with From and a space, and leaves the line that already
    // had one. Both therefore stand in the box with a single >, and both must lose it on loading.
    // This check makes sure the quoting is really there.
    ASSERT_NE(box.find("\n>From here on"), std::string::npos);
    BundleRef b;
    LogNull log;
    // Messages start at "From " lines; the envelope line is not the email's.
    for (size_t start = 0; start < box.size();) {
        // The separator is a blank line followed by the next envelope. next + 1 keeps the newline
        // that ends the last body line and drops the blank one; next + 2 starts the following
        // round at its From line. body skips the envelope by going past the first newline.
        size_t next = box.find("\n\nFrom ", start);
        const size_t end = next == std::string::npos ? box.size() : next + 1;
        const size_t body = box.find('\n', start) + 1;
        ASSERT_TRUE(b->injectMboxMimeBytes(box.data() + body, static_cast<unsigned>(end - body), log));
        start = next == std::string::npos ? box.size() : next + 2;
    }
    ASSERT_EQ(b->get_MessageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        EmailRef e(b->GetEmail(i));
        EXPECT_EQ(subjectOf(e.p), "m" + std::to_string(i));
        XString text;
        ASSERT_TRUE(e->GetPlainTextBody(text));
        EXPECT_NE(S(text).find("\nFrom here on"), std::string::npos) << S(text);
        EXPECT_NE(S(text).find("\nFrom quoted"), std::string::npos) << S(text);
    }
}

TEST(EmailBundle, PublicInterface) {
    using lvtest::U16;
    using lvtest::utf8;
    // The C functions take a null handle or a null email without crashing: the count is then -1
    // and the add returns false.
    EXPECT_EQ(LvEmailBundleU_getMessageCountW(nullptr), -1);
    LvEmailBundleU* h = LvEmailBundleU_CreateW();
    ASSERT_TRUE(h);
    EXPECT_EQ(LvEmailBundleU_getMessageCountW(h), 0);
    EXPECT_FALSE(LvEmailBundleU_AddEmailW(h, nullptr));
    LvEmailU email;
    email.put_Subject(U16("shared"));
    ASSERT_TRUE(LvEmailBundleU_AddEmailW(h, &email));
    LvEmailU* first = LvEmailBundleU_GetEmailW(h, 0);
    ASSERT_TRUE(first);
    EXPECT_TRUE(LvEmailBundleU_getLastMethodSuccessW(h));
    first->put_Subject(U16("through the wrapper"));
    // A second wrapper sees the subject set through the first, because both stand for the same
    // item in the bundle.
    LvEmailU* second = LvEmailBundleU_GetEmailW(h, 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(utf8(second->subject()), "through the wrapper");
    // An index out of range gives null and clears the success flag, which the next successful call
    // sets again.
    EXPECT_EQ(LvEmailBundleU_GetEmailW(h, 5), nullptr);
    EXPECT_FALSE(LvEmailBundleU_getLastMethodSuccessW(h));
    // Null texts are empty: a field named "" is missing, so it equals "".
    LvEmailU* any = LvEmailBundleU_FindByHeaderW(h, nullptr, nullptr);
    ASSERT_TRUE(any);
    delete any;
    LvEmailBundleU_SortBySubjectW(h, 1);
    EXPECT_TRUE(LvEmailBundleU_getLastMethodSuccessW(h));
    EXPECT_NE(utf8(LvEmailBundleU_getXmlW(h)).find("through the wrapper"), std::string::npos);

    // A task whose result is an email is refused.
    ClsTask* task = ClsTask::createNewCls();
    ASSERT_TRUE(task);
    // The result object is an email, not a bundle, so loading it must fail and leave the count at
    // one.
    task->setObjectResult(ClsEmail::createNewCls());
    LvTaskU taskWrapper(task);
    EXPECT_FALSE(LvEmailBundleU_LoadTaskResultW(h, &taskWrapper));
    EXPECT_FALSE(LvEmailBundleU_LoadTaskResultW(h, nullptr));
    EXPECT_EQ(LvEmailBundleU_getMessageCountW(h), 1);
    LvEmailBundleU_DisposeW(h);
    // The wrappers keep their own references.
    EXPECT_EQ(utf8(first->subject()), "through the wrapper");
    // Each wrapper returned by GetEmailW belongs to the caller and is deleted here, after the
    // bundle that produced it has been disposed.
    delete first;
    delete second;

    LvEmailBundleU bundle;
    ASSERT_TRUE(bundle.AddEmail(email));
    bundle.dispose();
    // The object can still be asked for its count after dispose, and it then answers zero.
    EXPECT_EQ(bundle.get_MessageCount(), 0);
}

}  // namespace
