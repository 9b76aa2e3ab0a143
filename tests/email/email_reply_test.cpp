// Replies, forwards and delivery or disposition notifications, each read
// back by python3's email package.
#include <gtest/gtest.h>

#include "EmailComponentRef.h"
#include "util/ClsStringArray.h"

namespace {

// Each field is there to be followed into the reply or the forward: some are quoted, some must
// vanish. The subject holds markup so that the HTML quote has something to escape, the date is
// fixed so that the Sent line can be compared literally, and the PDF tells a reply from a forward.
const char* const kSource = R"PY(
msg = EmailMessage()
msg['From'] = 'Jos\u00e9 <jose@example.com>'
msg['To'] = 'Ann <ann@example.com>'
msg['Cc'] = 'carl@example.com'
msg['Reply-To'] = 'list@example.com'
msg['Subject'] = 'Q3 <b>numbers</b>'
msg['Date'] = 'Tue, 05 Mar 2024 10:00:00 +0000'
msg['X-Custom'] = 'goes'
msg['Received'] = 'from relay by mx; Tue, 05 Mar 2024 10:00:01 +0000'
msg.set_content('The numbers.\n')
msg.add_alternative('<html><body><p>The numbers.</p></body></html>', subtype='html')
msg.add_attachment(b'%PDF-1.4 fake', maintype='application', subtype='pdf', filename='q3.pdf')
open(out, 'wb').write(msg.as_bytes(policy=email.policy.SMTP))
)PY";

// What python reads in the message: its fields and, per leaf, type and text.
std::string pythonView(const std::string& mime) {
    TempDir dir;
    dir.write("m.eml", mime);
    // A missing field prints as None, so "Cc = None" in a test means there is no Cc. Texts are
    // printed with repr, which shows a CRLF as the four characters \r\n; that is why the expected
    // strings double their backslashes. Text is cut to 400 characters and binary content to 20
    // bytes, so searches must aim near the start of a body.
    return runPython(
        "import email, email.policy\n"
        "m = email.message_from_bytes(open('" +
        dir.file("m.eml") +
        "', 'rb').read(), policy=email.policy.default)\n"
        "for k in ('Subject', 'To', 'Cc', 'From', 'Reply-To', 'X-Priority', 'X-Custom', 'Received'):\n"
        "    print(k, '=', m[k])\n"
        "for p in m.walk():\n"
        "    if not p.is_multipart():\n"
        "        c = p.get_content()\n"
        "        print(p.get_content_type(), repr(c[:400] if isinstance(c, str) else c[:20]))\n");
}

// Builds a reply, a reply to that reply, and a forward from one source email. The first reply and
// the forward are judged through python's reading of their MIME, the subject chain through the
// component itself.
TEST(EmailReply, ReplyAndForwardAsPythonReadsThem) {
    EmailRef e;
    ASSERT_TRUE(load(e, pythonMessage(kSource)));
    EmailRef reply(e->CreateReply());
    ASSERT_TRUE(reply.p);
    const std::string r = pythonView(mimeOf(reply));
    EXPECT_NE(r.find("Subject = RE: Q3 <b>numbers</b>\n"), std::string::npos) << r;
    EXPECT_NE(r.find("To = Jos\xC3\xA9 <jose@example.com>\n"), std::string::npos) << r;
    // From is among the missing fields: a reply starts without a sender, and the caller has to set
    // one.
    for (const char* gone : {"Cc = None", "From = None", "Reply-To = None", "X-Custom = None", "Received = None"})
        EXPECT_NE(r.find(gone), std::string::npos) << gone << "\n" << r;
    // The source has no X-Priority, so this value is supplied by the reply and not copied.
    EXPECT_NE(r.find("X-Priority = 3 (Normal)"), std::string::npos) << r;
    EXPECT_EQ(r.find("application/pdf"), std::string::npos) << r;
    // The quoted block lists From, Sent, To, CC and Subject of the source, then an empty line,
    // then its text. The date appears as the source wrote it, with its +0000.
    EXPECT_NE(r.find("text/plain '-----Original Message-----\\r\\nFrom: Jos\xC3\xA9 <jose@example.com>\\r\\nSent: "
                     "Tue, 05 Mar 2024 10:00:00 +0000\\r\\nTo: Ann <ann@example.com>\\r\\nCC: carl@example.com\\r\\n"
                     "Subject: Q3 <b>numbers</b>\\r\\n\\r\\nThe numbers."),
              std::string::npos)
        << r;
    // The HTML quote escapes what it copies.
    EXPECT_NE(r.find("text/html '<p>-----Original Message-----<br>From: Jos\xC3\xA9 &lt;jose@example.com&gt;<br>Sent:"),
              std::string::npos)
        << r;
    // The quoted header lines are put in front of the whole original HTML document, so its html
    // tag follows straight after the escaped subject.
    EXPECT_NE(r.find("Subject: Q3 &lt;b&gt;numbers&lt;/b&gt;<p><html>"), std::string::npos) << r;
    // The source email is unchanged; a reply to the reply has two prefixes.
    XString subject;
    e->get_Subject(subject);
    EXPECT_EQ(S(subject), "Q3 <b>numbers</b>");
    Xs from("me@example.com");
    // Gives the first reply the sender it lacks before it is replied to in turn.
    reply->put_From(from);
    EmailRef again(reply->CreateReply());
    again->get_Subject(subject);
    // The prefix is added each time, even where the subject already begins with one.
    EXPECT_EQ(S(subject), "RE: RE: Q3 <b>numbers</b>");

    // Unlike the reply, the forward keeps the PDF, and it has no To until the caller names a
    // recipient.
    EmailRef forward(e->CreateForward());
    ASSERT_TRUE(forward.p);
    const std::string f = pythonView(mimeOf(forward));
    EXPECT_NE(f.find("Subject = FW: Q3 <b>numbers</b>\n"), std::string::npos) << f;
    EXPECT_NE(f.find("To = None"), std::string::npos) << f;
    EXPECT_NE(f.find("application/pdf"), std::string::npos) << f;
}

TEST(EmailReply, DsnAndMdnAsPythonReadsThem) {
    EmailRef e;
    ASSERT_TRUE(load(e, pythonMessage(kSource)));
    Xs why("Your message could not be delivered.");
    // Each child element becomes one field of the report: the tag gives the name and the content
    // gives the value, so <Status>5.1.1</Status> is read back as Status: 5.1.1.
    Xs status(
        "<status><Reporting-MTA>dns; mx.example.com</Reporting-MTA>"
        "<Final-Recipient>rfc822; ann@example.com</Final-Recipient><Action>failed</Action>"
        "<Status>5.1.1</Status></status>");
    for (bool headerOnly : {true, false}) {
        SCOPED_TRACE(headerOnly);
        EmailRef dsn(e->CreateDsn(why, status, headerOnly));
        ASSERT_TRUE(dsn.p);
        TempDir dir;
        dir.write("d.eml", mimeOf(dsn));
        // Python parses message/delivery-status into a list of header blocks, hence blocks[0]. The
        // third part depends on headerOnly: message/rfc822 holds a parsed message, while
        // text/rfc822-headers is plain text that the script has to parse once more. Either way the
        // subject of the original email must come out.
        const std::string py = runPython(
            "import email\n"
            "m = email.message_from_bytes(open('" +
            dir.file("d.eml") +
            "', 'rb').read())\n"
            "print(m.get_content_type(), m.get_param('report-type'))\n"
            "parts = m.get_payload()\n"
            "print([p.get_content_type() for p in parts])\n"
            "print(parts[0].get_payload().strip())\n"
            "blocks = parts[1].get_payload()\n"
            "print(blocks[0]['Status'], blocks[0]['Final-Recipient'])\n"
            "third = parts[2]\n"
            "inner = third.get_payload(0) if third.is_multipart() else "
            "email.message_from_string(third.get_payload())\n"
            "print(inner['Subject'])\n");
        EXPECT_EQ(py, std::string("multipart/report delivery-status\n['text/plain', 'message/delivery-status', '") +
                          (headerOnly ? "text/rfc822-headers" : "message/rfc822") +
                          "']\nYour message could not be delivered.\n5.1.1 rfc822; ann@example.com\nQ3 "
                          "<b>numbers</b>\n");

        // Read back by the email: the reports, a field and the recipients.
        EmailRef back;
        ASSERT_TRUE(load(back, mimeOf(dsn)));
        EXPECT_TRUE(back->IsMultipartReport());
        // With headerOnly the text/rfc822-headers part counts as a second report. The complete
        // message/rfc822 of the other form does not count, which leaves 1.
        EXPECT_EQ(back->get_NumReports(), headerOnly ? 2 : 1);
        XString value;
        Xs field("Status"), missing("Remote-MTA");
        ASSERT_TRUE(back->GetDeliveryStatusInfo(field, value));
        EXPECT_EQ(S(value), "5.1.1");
        // A field that the report lacks makes the call fail, so a caller can tell it from a field
        // with an empty value.
        EXPECT_FALSE(back->GetDeliveryStatusInfo(missing, value));
        ClsStringArray* recipients = back->GetDsnFinalRecipients();
        ASSERT_TRUE(recipients);
        ASSERT_EQ(recipients->get_Count(), 1);
        XString first;
        recipients->GetString(0, first);
        EXPECT_EQ(S(first), "ann@example.com");  // the type matched without regard to case
        recipients->deleteSelf();
    }

    Xs seen("Displayed."), mdnXml(
                               "<mdn><Reporting-UA>mail.example.com; Lumvek</Reporting-UA>"
                               "<Disposition>manual-action/MDN-sent-manually; displayed</Disposition></mdn>");
    EmailRef mdn(e->CreateMdn(seen, mdnXml, true));
    ASSERT_TRUE(mdn.p);
    EmailRef back;
    ASSERT_TRUE(load(back, mimeOf(mdn)));
    XString report;
    ASSERT_TRUE(back->GetReport(0, report));
    // The report text keeps the order of the XML elements, one "Name: value" line for each, with
    // CRLF after the last one too.
    EXPECT_EQ(S(report),
              "Reporting-UA: mail.example.com; Lumvek\r\nDisposition: manual-action/MDN-sent-manually; displayed\r\n");
    // An ordinary message has to answer both questions quietly: no reports, and a failed look-up.
    EmailRef plain;
    ASSERT_TRUE(load(plain, "Subject: x\r\n\r\nnot a report\r\n"));
    EXPECT_EQ(plain->get_NumReports(), 0);
    XString none;
    Xs f("Status");
    EXPECT_FALSE(plain->GetDeliveryStatusInfo(f, none));
}

}  // namespace
