// Local loads of the mail manager: "From "-separated mailboxes as python's
// mailbox module writes them (LF) and as CRLF copies, cut at every piece
// size; EML, MIME and XML loads; the Filter on loads and on POP3 transfers.
#include <gtest/gtest.h>
#include <cmath>
#include <ctime>

#include <string>
#include <vector>

#include "ComponentHolders.h"
#include "MailPeers.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "mail/ClsDureVoz.h"
#include "mail/MboxReader.h"

using mailtest::DovecotPop3;
using mailtest::Held;
using mailtest::Xs;

namespace {

std::string S(XString& x) { return x.getUtf8(); }

std::string lastError(ClsDureVoz& m) {
    XString t;
    m.get_LastErrorText(t);
    return S(t);
}

std::vector<std::string> split(const std::string& mbox, size_t piece) {
    std::vector<std::string> out;
    MboxReader reader([&](const char* text, size_t n) {
        out.emplace_back(text, n);
        return true;
    });
    for (size_t at = 0; at < mbox.size(); at += piece) reader.feed(mbox.data() + at, std::min(piece, mbox.size() - at));
    reader.finish();
    return out;
}

TEST(MboxReader, MessagesAtEveryPieceSize) {
    const struct Case {
        const char* what;
        std::string mbox;
        std::vector<std::string> messages;
    } cases[] = {
        {"three, CRLF",
         "From a@x Mon Dec 28 10:00:00 2026\r\nSubject: 1\r\n\r\nx\r\n\r\nFrom b@x Mon Dec 28 10:00:01 2026\r\n"
         "Subject: 2\r\n\r\n>From here\r\n\r\nFrom c@x Mon Dec 28 10:00:02 2026\r\nSubject: 3\r\n\r\ny\r\n",
         {"Subject: 1\r\n\r\nx\r\n\r\n", "Subject: 2\r\n\r\n>From here\r\n\r\n", "Subject: 3\r\n\r\ny\r\n"}},
        {"LF alone",
         "From a@x\nSubject: 1\n\nx\n\nFrom b@x\nSubject: 2\n\ny\n",
         {"Subject: 1\n\nx\n\n", "Subject: 2\n\ny\n"}},
        {"no later separator: one message after the first line",
         "anything\r\nSubject: only\r\n\r\nbody\r\n",
         {"Subject: only\r\n\r\nbody\r\n"}},
        {"\"From\" inside a line starts nothing",
         "From a\nSubject: x\n\nsay From here\n>From there\n",
         {"Subject: x\n\nsay From here\n>From there\n"}},
        {"a separator with nothing after it is skipped", "From a\nSubject: 1\n\nx\nFrom lonely", {"Subject: 1\n\nx\n"}},
        {"NUL reads as LF", std::string("From a\nSubject: n\n\na\0b\n", 23), {"Subject: n\n\na\nb\n"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t piece : {size_t(1), size_t(2), size_t(5), size_t(6), size_t(7), size_t(1) << 20})
            EXPECT_EQ(split(c.mbox, piece), c.messages) << "piece " << piece;
    }
}

std::vector<std::string> subjects(ClsEmailBundle& b) {
    std::vector<std::string> out;
    for (int i = 0; i < b.get_MessageCount(); ++i) {
        Held<ClsEmail> e(b.GetEmail(i));
        if (!e) continue;
        XString s;
        e->get_Subject(s);
        out.push_back(S(s));
    }
    return out;
}

std::string body(ClsEmailBundle& b, int i) {
    Held<ClsEmail> e(b.GetEmail(i));
    XString text;
    if (e) e->GetPlainTextBody(text);
    return S(text);
}

TEST(MailboxLoad, PythonMailboxesLfAndCrlf) {
    TempDir dir;
    const ToolResult made = runTool(
        "/usr/bin/python3 -c '"
        "import mailbox, email.message, sys\n"
        "box = mailbox.mbox(sys.argv[1])\n"
        "for i, text in enumerate([\"plain\", \"From the start of a line\\nand >From quoted\", \"last\"]):\n"
        "    m = email.message.EmailMessage()\n"
        "    m[\"Subject\"] = \"msg %d\" % i\n"
        "    m[\"From\"] = \"ann@x.test\"\n"
        "    m.set_content(text)\n"
        "    box.add(m)\n"
        "box.flush()\n' " +
        dir.file("lf.mbox") + " && sed 's/$/\\r/' " + dir.file("lf.mbox") + " > " + dir.file("crlf.mbox"));
    ASSERT_EQ(made.status, 0) << made.out;
    ASSERT_NE(dir.read("lf.mbox").find("\n>From the start"), std::string::npos) << dir.read("lf.mbox");
    Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
    for (const char* name : {"lf.mbox", "crlf.mbox"}) {
        SCOPED_TRACE(name);
        Xs path(dir.file(name));
        Held<ClsEmailBundle> b(m->LoadMbx(path));
        ASSERT_TRUE(b) << lastError(*m);
        EXPECT_EQ(subjects(*b), (std::vector<std::string>{"msg 0", "msg 1", "msg 2"}));
        // One level of ">From" quoting goes; the mailbox's quoting of a
        // line that began with "From" is undone.
        const std::string text = body(*b, 1);
        EXPECT_NE(text.find("From the start of a line"), std::string::npos) << text;
        EXPECT_EQ(text.find(">From the start"), std::string::npos) << text;
        EXPECT_NE(text.find("and >From quoted"), std::string::npos) << text;
    }

    // The Filter keeps what matches, with the current date when asked.
    Xs filter("Subject like \"*1*\" or Subject = \"msg 2\"");
    m->put_Filter(filter);
    m->put_ResetDateOnLoad(true);
    Xs crlf(dir.file("crlf.mbox"));
    Held<ClsEmailBundle> filtered(m->LoadMbx(crlf));
    ASSERT_TRUE(filtered) << lastError(*m);
    EXPECT_EQ(subjects(*filtered), (std::vector<std::string>{"msg 1", "msg 2"}));
    Held<ClsEmail> first(filtered->GetEmail(0));
    // The messages carry no Date: the one set on load is the clock's.
    SYSTEMTIME st{};
    first->get_EmailDate(st);
    std::tm tm{};
    tm.tm_year = st.wYear - 1900;
    tm.tm_mon = st.wMonth - 1;
    tm.tm_mday = st.wDay;
    tm.tm_hour = st.wHour;
    tm.tm_min = st.wMinute;
    tm.tm_sec = st.wSecond;
    const double offset = std::difftime(timegm(&tm), std::time(nullptr));
    EXPECT_LT(std::abs(offset), 3600.0) << st.wYear << "-" << st.wMonth << "-" << st.wDay;

    dir.write("empty.mbox", "");
    Xs empty(dir.file("empty.mbox")), missing(dir.file("none.mbox"));
    Held<ClsEmailBundle> none(m->LoadMbx(empty));
    ASSERT_TRUE(none);
    EXPECT_EQ(none->get_MessageCount(), 0);
    EXPECT_FALSE(Held<ClsEmailBundle>(m->LoadMbx(missing)));
}

TEST(MailboxLoad, EmlMimeAndXmlForms) {
    TempDir dir;
    const std::string mime = "From: ann@x.test\r\nSubject: loaded\r\n\r\nhello\r\n";
    dir.write("one.eml", mime);
    Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
    Xs eml(dir.file("one.eml")), text(mime);
    Held<ClsEmail> fromFile(m->LoadEml(eml));
    ASSERT_TRUE(fromFile) << lastError(*m);
    Held<ClsEmail> fromText(m->LoadMime(text));
    ASSERT_TRUE(fromText) << lastError(*m);
    XString xml, subject;
    ASSERT_TRUE(fromText->GetXml(xml));
    dir.write("one.xml", S(xml));
    Xs xmlPath(dir.file("one.xml"));
    Held<ClsEmail> fromXml(m->LoadXmlEmail(xmlPath));
    ASSERT_TRUE(fromXml) << lastError(*m);
    fromXml->get_Subject(subject);
    EXPECT_EQ(S(subject), "loaded");
    Held<ClsEmail> fromXmlText(m->LoadXmlEmailString(xml));
    ASSERT_TRUE(fromXmlText);

    Xs missing(dir.file("none.xml"));
    EXPECT_FALSE(Held<ClsEmail>(m->LoadXmlEmail(missing)));
    EXPECT_NE(lastError(*m).find("Failed to load XML email"), std::string::npos);
    Xs missingEml(dir.file("none.eml"));
    EXPECT_FALSE(Held<ClsEmail>(m->LoadEml(missingEml)));
    EXPECT_NE(lastError(*m).find("Failed to load EML file to create email object."), std::string::npos);

    // A bundle's XML, filtered on load.
    Held<ClsEmailBundle> pair(ClsEmailBundle::createNewCls());
    pair->AddEmail(*fromFile);
    Xs other("other");
    fromText->put_Subject(other);
    pair->AddEmail(*fromText);
    XString bundleXml;
    ASSERT_TRUE(pair->GetXml(bundleXml));
    Xs filter("Subject = \"other\"");
    m->put_Filter(filter);
    Held<ClsEmailBundle> loaded(m->LoadXmlString(bundleXml));
    ASSERT_TRUE(loaded) << lastError(*m);
    EXPECT_EQ(subjects(*loaded), (std::vector<std::string>{"other"}));
}

// With a Filter a transfer returns and deletes only the matching messages.
TEST(MailboxLoad, FilteredPop3TransferDeletesOnlyWhatItReturns) {
    auto msg = [](const std::string& subject) { return "From: a@x.test\r\nSubject: " + subject + "\r\n\r\nhi\r\n"; };
    DovecotPop3 server({msg("keep 1"), msg("drop"), msg("keep 2")});
    Held<ClsDureVoz> m(ClsDureVoz::createNewCls());
    Xs host("localhost"), user("mbx"), pw("mbxpass"), filter("Subject like \"keep*\"");
    m->put_MailHost(host);
    m->put_MailPort(server.port());
    m->put_PopUsername(user);
    m->put_PopPassword(pw);
    m->put_Filter(filter);
    Held<ClsEmailBundle> heads(m->GetAllHeaders(0, nullptr));
    ASSERT_TRUE(heads) << lastError(*m);
    EXPECT_EQ(subjects(*heads), (std::vector<std::string>{"keep 1", "keep 2"}));
    Held<ClsEmailBundle> moved(m->TransferMail(nullptr));
    ASSERT_TRUE(moved) << lastError(*m);
    EXPECT_EQ(subjects(*moved), (std::vector<std::string>{"keep 1", "keep 2"}));
    EXPECT_EQ(server.poplib("print(p.stat()[0])"), "1\n");
}

}  // namespace
