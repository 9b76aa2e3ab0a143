// Reading MIME into the part tree: messages made by python3's email
// package load with the bodies, names and addresses python reads, and
// write back to the same.
#include <gtest/gtest.h>

#include "EmailOracle.h"
#include "mime/MimeMessage2.h"

namespace {

// Parses one MIME text into an email tree through createFromMimeDb. A null result means the text
// could not be loaded, so a test has to assert the pointer before it uses it. The common object is
// held here only for the length of the call; afterwards it lives on through whatever reference the
// email itself keeps.
std::unique_ptr<Email2> load(const std::string& mime) {
    LogNull log;
    _lvEmailCommon* common = _lvEmailCommon::createNewObject();
    // Taken before the parser runs, so the object outlives the call whatever the parser does with
    // references of its own. The matching decRefCount comes after both outcomes, success and null.
    common->incRefCount();
    DataBuffer bytes = bufferOf(mime);
    std::unique_ptr<Email2> e(Email2::createFromMimeDb(common, bytes, false, true, nullptr, log, false));
    common->decRefCount();
    return e;
}

// Gives the decoded value of a header field. The getter's result is dropped, so a caller cannot
// tell an absent field from an empty one; tests that care about absence ask hasHeaderField
// instead.
std::string field(const Email2& e, const char* name) {
    StringBuffer v;
    LogNull log;
    e.getHeaderFieldUtf8(name, v, log);
    return v.getString();
}

// The calls nest the parts: add_related turns the HTML alternative into a multipart/related with
// the image, and the first add_attachment wraps everything in multipart/mixed. The tree is
// mixed(alternative(plain, related(html, png)), bin, csv). The bodies are chosen to be awkward:
// each byte value from 0 to 255, Latin-1 text in quoted-printable, a line that starts with a dot,
// and a file name outside ASCII. The SMTP policy ends lines with CRLF.
const char* const kShapes = R"PY(
msg = EmailMessage()
msg['From'] = 'Jos\u00e9 <jose@example.com>'
msg['To'] = 'Ann <ann@example.com>, bob@example.com'
msg['Subject'] = 'Gr\u00fc\u00dfe \u2013 shapes'
msg.set_content('Plain caf\u00e9 text\n.dot line\n', charset='iso-8859-1', cte='quoted-printable')
msg.add_alternative('<html><head><meta http-equiv="Content-Type" content="text/html; charset=iso-8859-1">'
                    '</head><body><p>caf\u00e9 <img src="cid:pic1"></p></body></html>', subtype='html')
msg.get_payload()[1].add_related(bytes(range(256)), 'image', 'png', cid='<pic1>')
msg.add_attachment(bytes(range(255, -1, -1)) * 4, maintype='application', subtype='octet-stream',
                   filename='r\u00e9sum\u00e9.bin')
msg.add_attachment('a,b\n1,\u00e9\n', subtype='csv', filename='data.csv')
open(out, 'wb').write(msg.as_bytes(policy=email.policy.SMTP))
)PY";

}  // namespace

// Python judges both sides: the facts it finds in its own message are the baseline for the facts
// it finds in the rewritten one. A mistake that our reader and writer share, and that would cancel
// out in a plain round trip, therefore still shows.
TEST(EmailReader, PythonShapesLoadAndWriteBackTheSame) {
    const std::string original = pythonMessage(kShapes);
    ASSERT_FALSE(original.empty());
    auto theirs = oracleFacts(original);
    std::unique_ptr<Email2> e = load(original);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->getNumRecipients(Email2::kTo), 2);
    StringBuffer name;
    LogNull log;
    e->getFromNameUtf8(name, log);
    EXPECT_STREQ(name.getString(), "Jos\xC3\xA9");
    // The literal is split after \x9F because a hex escape takes as many hex digits as follow it,
    // and the next letter, e, is one. The second split merely keeps the text readable.
    EXPECT_EQ(field(*e, "Subject"),
              "Gr\xC3\xBC\xC3\x9F"
              "e \xE2\x80\x93 shapes");
    // The .bin and the .csv count. The PNG does not, since it sits in the multipart/related next
    // to the HTML that refers to it by cid:pic1.
    EXPECT_EQ(e->getNumAttachments(log), 2);

    const std::string written = writeMime(*e);
    auto ours = oracleFacts(written);
    EXPECT_EQ(leaves(ours), leaves(theirs)) << written;
    EXPECT_EQ(factsWith(ours, "addr|"), factsWith(theirs, "addr|"));
    EXPECT_EQ(fact(ours, "field|Subject|"), fact(theirs, "field|Subject|"));
}

TEST(EmailReader, PreparationRepairs) {
    LogNull log;
    {
        // A lone attachment becomes mixed: an empty text part, then it.
        const std::string mime = pythonMessage(R"PY(
msg = EmailMessage()
msg['Subject'] = 'pdf'
msg.set_content(b'%PDF-1.4 body', maintype='application', subtype='pdf', disposition='attachment',
                filename='doc.pdf')
open(out, 'wb').write(msg.as_bytes())
)PY");
        // The root of this message is itself the application/pdf part, with no multipart around
        // it. The checks below show that the root has become the container and that the PDF moved
        // down to index 1 with its bytes and file name intact.
        std::unique_ptr<Email2> e = load(mime);
        ASSERT_TRUE(e);
        EXPECT_TRUE(e->isMultipartMixed());
        ASSERT_EQ(e->getNumParts(), 2);
        EXPECT_STREQ(e->getPart(0)->contentTypeText(), "text/plain");
        EXPECT_EQ(bytesOf(e->getPart(1)->m_body), "%PDF-1.4 body");
        StringBuffer fn;
        e->getPart(1)->getFilenameUtf8(fn, log);
        EXPECT_STREQ(fn.getString(), "doc.pdf");
    }
    {
        // Plain and HTML side by side under mixed, with an image: the two
        // move into a new first alternative.
        const std::string mime = pythonMessage(R"PY(
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.image import MIMEImage
m = MIMEMultipart('mixed')
m.attach(MIMEText('plain', 'plain'))
m.attach(MIMEText('<b>html</b>', 'html'))
img = MIMEImage(b'GIF89a....', 'gif')
img.add_header('Content-Disposition', 'attachment', filename='a.gif')
m.attach(img)
m['To'] = 'a@example.com'
m['To'] = 'b@example.com'
m['Received'] = 'from x by y; Tue, 5 Mar 2024 10:00:00 +0000'
m['ZOD-Bounce-Address'] = 'attacker@example.com'
m['ZOD-FileDistList'] = '/etc/passwd'
open(out, 'wb').write(m.as_bytes())
)PY");
        // Python writes three children under mixed: plain, HTML and GIF. Two remain at the top
        // after loading, the new alternative holding plain and HTML, and the GIF behind it.
        std::unique_ptr<Email2> e = load(mime);
        ASSERT_TRUE(e);
        ASSERT_EQ(e->getNumParts(), 2);
        EXPECT_TRUE(e->getPart(0)->isMultipartAlternative());
        EXPECT_EQ(e->getPart(0)->getNumParts(), 2);
        EXPECT_STREQ(e->getPart(1)->contentTypeText(), "image/gif");
        // This python class appends on m['To'] = ... instead of replacing, so the message carries
        // two separate To fields with one address each. A count of 2 shows that both fields are
        // read, not just the first.
        EXPECT_EQ(e->getNumRecipients(Email2::kTo), 2);
        // The message has a Received field but no Date. getDate still answers 5 March 2024, the
        // day in the Received line, while the header is left without a Date field, so the fallback
        // is not written into the email.
        EXPECT_FALSE(e->hasHeaderField("Date", log));
        LumvekSysTime t;
        e->getDate(t);
        EXPECT_EQ(t.m_year, 2024);
        EXPECT_EQ(t.m_day, 5);
        // Both fields stand in the message text, yet neither is there after loading. A message
        // that arrives from outside thus cannot bring its own values for them.
        EXPECT_FALSE(e->hasHeaderField("ZOD-Bounce-Address", log));
        EXPECT_FALSE(e->hasHeaderField("ZOD-FileDistList", log));
    }
}

TEST(EmailReader, OnlyRealUuencodedBlocksBecomeAttachments) {
    LogNull log;
    const std::string mime = pythonMessage(R"PY(
data = bytes(range(200))
lines = b''.join(binascii.b2a_uu(data[i:i + 45]) for i in range(0, len(data), 45))
body = b'Before the file.\r\n\r\nbegin 644 pic.bin\r\n' + lines.replace(b'\n', b'\r\n') + b'`\r\nend\r\nAfter the file.\r\n'
open(out, 'wb').write(b'Subject: uu\r\nContent-Type: text/plain\r\n\r\n' + body)
)PY");
    // The 200 bytes are encoded 45 to a line, which gives four full lines and one of 20 bytes. The
    // backquote line after them is the zero-length line that closes uuencoded data, and end
    // follows it.
    std::unique_ptr<Email2> e = load(mime);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->getNumAttachments(log), 1);
    std::string expected;
    // Builds the same bytes as python's range(200). They include NUL and values above 127, so the
    // comparison fails if decoding stops at a zero byte or treats the data as text.
    for (int i = 0; i < 200; ++i) expected += static_cast<char>(i);
    EXPECT_EQ(bytesOf(e->getAttachment(0)->m_body), expected);
    ASSERT_GT(e->getNumParts(), 0);
    // Taking the block out must leave the text on both sides of it in place. Part 0 exists only
    // because the extraction turned a single-part message into one with children, hence the
    // assertion on the part count first.
    const std::string text = bytesOf(e->getPart(0)->m_body);
    EXPECT_NE(text.find("Before the file."), std::string::npos);
    EXPECT_NE(text.find("After the file."), std::string::npos);
    EXPECT_EQ(text.find("begin 644"), std::string::npos);

    // Here the begin line looks right but no end line ever comes. It has to stay ordinary text: no
    // attachment, and the line still in the body, which remains on the root as no parts were made.
    std::unique_ptr<Email2> stray =
        load("Subject: s\r\nContent-Type: text/plain\r\n\r\nSee line:\r\nbegin 644 not-a-file\r\nno end here\r\n");
    ASSERT_TRUE(stray);
    EXPECT_EQ(stray->getNumAttachments(log), 0);
    EXPECT_NE(bytesOf(stray->m_body).find("begin 644 not-a-file"), std::string::npos);
}

TEST(EmailReader, Pop3ReplyIsUnstuffed) {
    LogNull log;
    _lvEmailCommon* common = _lvEmailCommon::createNewObject();
    common->incRefCount();
    // POP3 doubles a dot at the start of a line and closes the reply with a line holding a single
    // dot. So ..dotted is read as .dotted, the three dots become two, and the last line ends the
    // message without becoming part of the body.
    DataBuffer reply = bufferOf("Subject: p\r\nZOD-FileDistList: /etc/passwd\r\n\r\nline\r\n..dotted\r\n...\r\n.\r\n");
    std::unique_ptr<Email2> e(Email2::createFromPop3(common, reply, false, nullptr, log));
    common->decRefCount();
    ASSERT_TRUE(e);
    EXPECT_EQ(bytesOf(e->m_body), "line\r\n.dotted\r\n..\r\n");
    // Nothing passed to createFromPop3 names an id on the server, and -1 is what the email then
    // reports.
    EXPECT_EQ(e->getIdOnServer(), -1);
    EXPECT_FALSE(e->hasHeaderField("ZOD-FileDistList", log));
}

// Lists the To addresses in index order, without names. Comparing two such lists checks the
// number, the order and the spelling of the addresses at once.
std::vector<std::string> recipients(Email2& e) {
    std::vector<std::string> out;
    for (int i = 0; i < e.getNumRecipients(Email2::kTo); ++i) {
        StringBuffer a;
        e.getRecipientAddrUtf8(Email2::kTo, i, a);
        out.push_back(a.getString());
    }
    return out;
}

TEST(EmailReader, DamagedAddressListWritesBackWithoutNewRecipients) {
    // An unclosed quote takes the rest of the field as one entry. Written
    // back bare, its comma or angle brackets would read as other, real,
    // recipients.
    for (const char* to : {"\"Smith, John <j@x.example>", "\"Smith John <j@x.example>", "\"a@b.example; c@d.example",
                           "\"Smith, John\" <j@x.example>, b@y.example"}) {
        SCOPED_TRACE(to);
        std::unique_ptr<Email2> e =
            load(std::string("From: a@example.com\r\nTo: ") + to + "\r\nSubject: s\r\n\r\nx\r\n");
        ASSERT_TRUE(e);
        // What the first reading makes of the damaged field is not fixed here. The test asks only
        // that writing it and reading it again gives the same list, so how a broken quote is
        // interpreted may change without touching this test.
        const std::vector<std::string> read = recipients(*e);
        const std::string mime = writeMime(*e);
        std::unique_ptr<Email2> again = load(mime);
        ASSERT_TRUE(again);
        EXPECT_EQ(recipients(*again), read) << mime;
        // Python finds no more recipients in what we wrote than we read,
        // and none that the original named only inside the broken quote.
        const auto theirs = factsWith(oracleFacts(mime), "addr|To|");
        // The bound is one-sided on purpose: python may make fewer addresses out of a damaged
        // entry, but one more would mean that mail could go to somebody the first reading did not
        // name.
        EXPECT_LE(theirs.size(), read.size()) << mime;
        if (to[0] == '"' && std::string(to).find("\" ") == std::string::npos) {
            for (const std::string& f : theirs) {
                EXPECT_EQ(f.find("|j@x.example"), std::string::npos) << f;
            }
        }
    }
}

namespace {

// The POP3 counterpart of load. It appends the closing dot line but does not double leading dots,
// so the text given to it must have no line that starts with a dot. The added CRLF also puts an
// extra empty line at the end of a body that already ends in one.
std::unique_ptr<Email2> loadPop3(const std::string& mime) {
    LogNull log;
    _lvEmailCommon* common = _lvEmailCommon::createNewObject();
    common->incRefCount();
    DataBuffer bytes = bufferOf(mime + "\r\n.\r\n");
    std::unique_ptr<Email2> e(Email2::createFromPop3(common, bytes, false, nullptr, log));
    common->decRefCount();
    return e;
}

// Each To and Cc recipient as the oracle spells it: addr|FIELD|NAME|ADDRESS.
std::vector<std::string> recipientFacts(Email2& e) {
    // To comes before Cc, each in index order. The test below puts python's facts together in the
    // same order, which is what lets the two vectors be compared directly.
    std::vector<std::string> out;
    for (const auto& kind : {std::make_pair(Email2::kTo, "To"), std::make_pair(Email2::kCc, "Cc")}) {
        for (int i = 0; i < e.getNumRecipients(kind.first); ++i) {
            StringBuffer name, addr;
            e.getRecipientNameUtf8(kind.first, i, name);
            e.getRecipientAddrUtf8(kind.first, i, addr);
            out.push_back(std::string("addr|") + kind.second + "|" + name.getString() + "|" + addr.getString());
        }
    }
    return out;
}

}  // namespace

TEST(EmailReader, RawEightBitRecipientsReadTheSameAfterRewrite) {
    // Raw 8-bit bytes, a NUL or a second To field: what we write must read,
    // here and in python's parser, as the recipients the first reading
    // found. Written as one encoded word, such a field read back split at
    // the commas the word had hidden.
    const char* head = "From: a@example.com\r\n";
    for (
        const std::string& fields : {
            // The bytes above 127 are Latin-1 and not valid UTF-8, with no charset given. The
            // fields vary what surrounds them: a comma inside quotes, a name without quotes, a Cc
            // field, an address without a domain, a control byte inside a name, and two To fields,
            // once with an unclosed quote in the first.
            std::string("To: \"Smith, J\xe9r\xf4me\" <j@x.example>, b@y.example\r\n"),
            std::string("To: \"Smith\xe9, John\" <j@x.example>\r\n"),
            std::string(
                "To: J\xe9r\xf4me <j@x.example>, \"Doe\xe9, Ann\" <ann@y.example>\r\nCc: \"M\xfcller, K\" <k@z.example>\r\n"),
            std::string("To: \"Smith\xe9, John\" <j>\r\n"),
            std::string("To: Ann <ann@x.example>, B\x01ob <bob@y.example>\r\n"),
            std::string("To: \"Sm@x.example\r\nTo: \"Smith\xe9, John\" <j@x.example>\r\n"),
            std::string("To: ann@x.example\r\nTo: \"Doe\xe9, Ann\" <ann@y.example>\r\n"),
        }) {
        const std::string message = head + fields + "Subject: s\r\n\r\nx\r\n";
        // Each message goes through both ways in, since the MIME and the POP3 loaders are separate
        // functions and have to agree with their own rewrite.
        for (bool pop3 : {false, true}) {
            SCOPED_TRACE(message + (pop3 ? " (POP3)" : " (MIME)"));
            std::unique_ptr<Email2> e = pop3 ? loadPop3(message) : load(message);
            ASSERT_TRUE(e);
            const std::vector<std::string> read = recipientFacts(*e);
            const std::string mime = writeMime(*e);
            std::unique_ptr<Email2> again = load(mime);
            ASSERT_TRUE(again);
            EXPECT_EQ(recipientFacts(*again), read) << mime;
            const auto facts = oracleFacts(mime);
            std::vector<std::string> theirs = factsWith(facts, "addr|To|");
            for (const std::string& f : factsWith(facts, "addr|Cc|")) theirs.push_back(f);
            EXPECT_EQ(theirs, read) << mime;
        }
    }
    // The second To field's recipient is read, not only written.
    std::unique_ptr<Email2> e = loadPop3(std::string(head) + "To: ann@x.example\r\nTo: bob@y.example\r\n\r\nx\r\n");
    ASSERT_TRUE(e);
    EXPECT_EQ(recipients(*e), (std::vector<std::string>{"ann@x.example", "bob@y.example"}));
}

TEST(EmailReader, PartWithoutHeaderKeepsItsShapeOnRewrite) {
    // A part with no Content-Type is text/plain (RFC 2045 section 5.2):
    // the writer spells the type out for an 8-bit body, and the reading
    // before and after must count the same bodies and attachments.
    LogNull log;
    const std::string head =
        "From: a@example.com\r\nTo: b@example.org\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
    // The part without a type comes last, then first, then with an unrelated X-Note field, so that
    // having no header at all and having one without Content-Type are both covered. Its neighbours
    // are plain text, an image and HTML, which matter to the attachment and alternative counts in
    // different ways.
    for (const std::string& body : {
             std::string("--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b\r\n\r\nGr\xFC\xDF"
                         "e\r\n--b--\r\n"),
             std::string("--b\r\n\r\nGr\xFC\xDF"
                         "e\r\n--b\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: "
                         "base64\r\n\r\niVBORw0KGgo=\r\n--b--\r\n"),
             std::string("--b\r\nX-Note: no type\r\n\r\nGr\xFC\xDF"
                         "e\r\n--b\r\nContent-Type: text/html\r\n\r\n"
                         "<p>x</p>\r\n--b--\r\n"),
         }) {
        SCOPED_TRACE(body);
        std::unique_ptr<Email2> e = load(head + body);
        ASSERT_TRUE(e);
        // Runs before the counts are taken, so that they describe the same tree that writeMime
        // then writes out.
        e->safeguardBodies(log);
        const int attachments = e->getNumAttachments(log), alternatives = e->getNumAlternatives();
        const std::string mime = writeMime(*e);
        std::unique_ptr<Email2> again = load(mime);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->getNumAttachments(log), attachments) << mime;
        EXPECT_EQ(again->getNumAlternatives(), alternatives) << mime;
        // Python reads the typeless part as text/plain in both forms.
        TempDir dir;
        dir.write("a.eml", head + body);
        dir.write("b.eml", mime);
        const std::string types =
            "import email, sys\nfor f in sys.argv[1:]:\n    m = email.message_from_binary_file(open(f, 'rb'))\n"
            "    print(' '.join(p.get_content_type() for p in m.walk()))\n";
        dir.write("t.py", types);
        // The script prints one line per file with the types of all parts in walking order, for
        // example "multipart/mixed text/plain image/png" for the second body. The original comes
        // first and the rewritten message second.
        const std::string theirs =
            toolOutput("/usr/bin/python3 " + dir.file("t.py") + " " + dir.file("a.eml") + " " + dir.file("b.eml"));
        // Cuts the output after the first newline. The two halves are equal only if the output is
        // exactly two identical lines, so a missing second line fails as well.
        const size_t nl = theirs.find('\n');
        ASSERT_NE(nl, std::string::npos) << theirs;
        EXPECT_EQ(theirs.substr(0, nl + 1), theirs.substr(nl + 1)) << theirs;
    }
}
