// Fetching, flags, attachments, copy, move and append against dovecot on
// loopback, with python3 imaplib (and its email package) as the independent
// reader: messages it appended (plain, multipart with attachments, S/MIME
// signed, 8-bit Latin-1, large) come back byte for byte as imaplib's
// BODY.PEEK[], the zod-imap- fields match the server's UID, flags and
// sizes, attachments left on the server equal the parts python decodes, and
// what the component changes on the server is what imaplib then sees.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "ImapComponentTest.h"
#include "ImapPeers.h"
#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "util/ClsBinData.h"
#include "util/ClsStringArray.h"

using imaptest::Dovecot;
using imaptest::field;
using imaptest::Pki;
using imaptest::str;
using imaptest::X;

namespace {

// The server starts on the first call and serves the tests of this file. They keep apart by
// seeding mailboxes with different names.
const Dovecot& dovecot() {
    static Dovecot d;
    return d;
}

// Copies by length and not up to a zero byte, so binary attachments compare in full.
std::string bytes(const DataBuffer& d) { return std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()); }

// Seeds the mailbox box through imaplib with the messages of the python
// expressions (bytes), and reads each one back: its raw BODY.PEEK[] into
// dir/<uid>.eml and a line "uid flags|internaldate|size" on the output.
struct Seeded {
    // One message as imaplib read it back: raw holds the exact bytes, and the other fields come
    // from the FETCH line. The tests measure the component against these values and not against
    // what was sent to the server.
    struct Message {
        uint32_t uid = 0;
        std::string flags, internalDate;
        uint64_t size = 0;
        std::string raw;
    };
    // messagesPy must define the list msgs. flagsPy may be shorter than it, and messages past its
    // end get no flags. Message i is dated i hours after 10:00 UTC on 5 January 2021, so each has
    // an internal date of its own. The name is placed inside python quotes and must not contain
    // one.
    Seeded(const std::string& name, const std::string& messagesPy, const std::string& flagsPy = "[]") : box(name) {
        const std::string out = dovecot().imaplib(
            "import email.utils, re\n" + messagesPy + "\nM.create('" + box + "')\nflags = " + flagsPy +
            "\nfor i, m in enumerate(msgs):\n"
            "    f = flags[i] if i < len(flags) else ''\n"
            "    M.append('" +
            box +
            "', f, imaplib.Time2Internaldate(1609840800 + i * 3600), m)\n"
            "M.select('" +
            box +
            "', readonly=True)\n"
            "typ, data = M.uid('FETCH', '1:*', '(UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[])')\n"
            "for item in data:\n"
            "    if not isinstance(item, tuple): continue\n"
            "    head = item[0].decode()\n"
            "    uid = re.search(r'UID (\\d+)', head).group(1)\n"
            "    open('" +
            dir.path() +
            "/' + uid + '.eml', 'wb').write(item[1])\n"
            "    print(uid + ' ' + re.search(r'FLAGS \\(([^)]*)\\)', head).group(1) + '|' +\n"
            "          re.search(r'INTERNALDATE \"([^\"]*)\"', head).group(1) + '|' +\n"
            "          re.search(r'RFC822.SIZE (\\d+)', head).group(1))\n");
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            Message m;
            std::istringstream fields(line);
            // A line that does not begin with a number is not a message record and is passed over.
            if (!(fields >> m.uid)) continue;
            std::string rest;
            std::getline(fields, rest);
            // Drops the single space after the UID. With no flags set the rest then begins with
            // the bar, and flags comes out empty.
            rest = rest.substr(1);
            // The first bar ends the flags and the last one begins the size, with the date between
            // them: in "\Seen $Label1|date|812" the size is 812.
            const size_t a = rest.find('|'), b = rest.rfind('|');
            m.flags = rest.substr(0, a);
            m.internalDate = rest.substr(a + 1, b - a - 1);
            m.size = std::stoull(rest.substr(b + 1));
            // The raw bytes come by file, because 8-bit content and line ends would not survive
            // the text output.
            m.raw = dir.read(std::to_string(m.uid) + ".eml");
            messages.push_back(m);
        }
        script = out;
    }
    // The server's quota is shared by the tests of one run.
    ~Seeded() { dovecot().imaplib("M.delete('" + box + "')"); }
    std::string box;
    TempDir dir;
    // In the order of appending, so index i is sequence number i + 1 as long as nothing has been
    // moved or removed.
    std::vector<Message> messages;
    // The script's output, kept for the message of a failed count check.
    std::string script;
};

// Python building the test messages: plain, multipart/mixed with a PDF and
// a text attachment, S/MIME signed (openssl cms), 8-bit Latin-1, large.
std::string messagesPy() {
    // The tests rely on the order of the list: 0 plain, 1 mixed, 2 signed, 3 Latin-1, 4 large. The
    // PDF of the mixed message is 10240 bytes covering each byte value, and the large message has
    // 200 lines of 1000 bytes with their line ends. New messages belong at the end, where the
    // fixed indexes still hold.
    const Pki& p = Pki::get();
    return "import subprocess\n"
           "from email.message import EmailMessage\n"
           "from email import policy\n"
           "plain = b'From: a@x.test\\r\\nTo: b@y.test\\r\\nSubject: plain\\r\\n"
           "Date: Tue, 5 Jan 2021 10:00:00 +0000\\r\\n\\r\\nHello plain\\r\\n'\n"
           "mixed = EmailMessage(policy=policy.SMTP)\n"
           "mixed['From'] = 'a@x.test'\nmixed['To'] = 'b@y.test'\nmixed['Subject'] = 'mixed'\n"
           "mixed.set_content('The body text.\\n')\n"
           "mixed.add_attachment(bytes(range(256)) * 40, maintype='application', subtype='pdf', "
           "filename='report.pdf')\n"
           "mixed.add_attachment('caf\\u00e9 notes\\nline two\\n', subtype='plain', filename='notes.txt', "
           "charset='utf-8', cte='quoted-printable')\n"
           "signed = subprocess.run(['openssl', 'cms', '-sign', '-signer', '" +
           p.file("client.pem") + "', '-inkey', '" + p.file("client.key") +
           "', '-text', '-crlfeol'], input=b'Signed text.\\r\\n', capture_output=True).stdout\n"
           "signed = b'From: a@x.test\\r\\nTo: b@y.test\\r\\nSubject: signed\\r\\n' + signed\n"
           "latin = b'From: a@x.test\\r\\nSubject: latin\\r\\nMIME-Version: 1.0\\r\\n"
           "Content-Type: text/plain; charset=iso-8859-1\\r\\nContent-Transfer-Encoding: 8bit\\r\\n\\r\\n"
           "Gr\\xfc\\xdfe aus K\\xf6ln\\r\\n'\n"
           "large = b'From: a@x.test\\r\\nSubject: large\\r\\n\\r\\n' + (b'x' * 998 + b'\\r\\n') * 200\n"
           "msgs = [plain, mixed.as_bytes(), signed, latin, large]\n";
}

// A component on the dovecot instance with its session log kept.
struct Imap : imaptest::ImapClient {
    // The log is turned on before the connection is opened, since several tests read the sent
    // commands back from it.
    Imap() : ImapClient(30) { c->put_KeepSessionLog(true); }
    bool open(const std::string& box) { return ImapClient::open(dovecot().port(), "mbx", "mbxpass", box); }
};

// The python email package's decoded attachments of a raw message.
std::vector<std::string> pythonAttachments(const std::string& path) {
    // Each attachment is printed as one line of hex, so binary content and its own line breaks
    // pass through the pipe. The lines come in the order of the parts.
    const std::string out = toolOutput(
        "/usr/bin/python3 -c \"import email, sys; from email import policy\n"
        "m = email.message_from_bytes(open('" +
        path +
        "','rb').read(), policy=policy.default)\n"
        "for a in m.iter_attachments(): sys.stdout.write(a.get_payload(decode=True).hex() + '\\n')\"");
    std::vector<std::string> parts;
    std::istringstream lines(out);
    std::string hex;
    while (std::getline(lines, hex)) {
        std::string b;
        // Two digits make one byte, so "ff" becomes 255.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) b += char(std::stoi(hex.substr(i, 2), nullptr, 16));
        parts.push_back(b);
    }
    return parts;
}

}  // namespace

TEST(ImapFetchDovecot, SingleMessagesAgreeWithImaplib) {
    // The list covers three messages: the first has no flags, the second is flagged, and the third
    // is seen and carries a keyword. The last two messages fall past its end.
    Seeded seed("Single", messagesPy(), "['', '(\\\\Flagged)', '(\\\\Seen $Label1)']");
    ASSERT_EQ(seed.messages.size(), 5u) << seed.script;
    // Declared after seed and so destroyed before it: the component is gone by the time the
    // mailbox is deleted.
    Imap imap;
    ASSERT_TRUE(imap.open("Single")) << imap.errors();
    // Without peeking, the first fetch would set Seen, and the flags compared later would no
    // longer match the seeded ones.
    imap.c->put_PeekMode(true);
    for (size_t i = 0; i < seed.messages.size(); ++i) {
        const Seeded::Message& m = seed.messages[i];
        SCOPED_TRACE("uid " + std::to_string(m.uid));
        for (bool byUid : {true, false}) {
            // The same message under both kinds of id: its UID, or its position counted from 1.
            const uint32_t id = byUid ? m.uid : uint32_t(i + 1);
            ClsBinData* bd = ClsBinData::createNewCls();
            ASSERT_TRUE(imap.c->FetchSingleBd(id, byUid, *bd, nullptr)) << imap.errors();
            // Compared inside EXPECT_TRUE, so a mismatch does not print the whole message; the
            // large one has about 200000 bytes.
            EXPECT_TRUE(bytes(bd->m_data) == m.raw);
            bd->deleteSelf();
            ClsEmail* e = imap.c->FetchSingle(id, byUid, nullptr);
            ASSERT_TRUE(e) << imap.errors();
            // The field holds the id the fetch was made with, and zod-imap-isUid tells which kind
            // it is. A fetch by sequence number therefore stores that number here, with NO beside
            // it.
            EXPECT_EQ(field(*e, "zod-imap-uid"), std::to_string(id));
            EXPECT_EQ(field(*e, "zod-imap-isUid"), byUid ? "YES" : "NO");
            EXPECT_EQ(field(*e, "zod-imap-flags"), m.flags);
            EXPECT_EQ(field(*e, "zod-imap-flagged"), m.flags.find("\\Flagged") != std::string::npos ? "YES" : "NO");
            EXPECT_EQ(field(*e, "zod-imap-seen"), m.flags.find("\\Seen") != std::string::npos ? "YES" : "NO");
            EXPECT_EQ(field(*e, "zod-imap-internaldate"), m.internalDate);
            e->deleteSelf();
        }
        ClsEmail* h = imap.c->FetchSingleHeader(m.uid, true, nullptr);
        ASSERT_TRUE(h) << imap.errors();
        // Only the header was fetched, yet the size is that of the whole message as the server
        // counts it.
        EXPECT_EQ(field(*h, "zod-imap-totalSize"), std::to_string(m.size));
        EXPECT_EQ(imap.c->GetMailSize(*h), int(m.size));
        EXPECT_EQ(field(*h, "zod-imap-flags"), m.flags);
        // The signature part is not counted as an attachment of a header.
        EXPECT_EQ(field(*h, "zod-imap-numAttach"), i == 1 ? "2" : "0");
        h->deleteSelf();
        XString header;
        ASSERT_TRUE(imap.c->FetchSingleHeaderAsMime(m.uid, true, nullptr, header));
        // The header text includes the blank line that ends it, hence the four bytes added to the
        // position of the separator.
        EXPECT_EQ(str(header), m.raw.substr(0, m.raw.find("\r\n\r\n") + 4));
    }
    // The 8-bit message is read in the charset it declares.
    XString latin;
    ASSERT_TRUE(imap.c->FetchSingleAsMime(seed.messages[3].uid, true, nullptr, latin)) << imap.errors();
    // The byte FC becomes C3 BC, DF becomes C3 9F and F6 becomes C3 B6. The literal is split after
    // 9F because the e that follows would otherwise be read as another hex digit.
    EXPECT_NE(str(latin).find("Gr\xC3\xBC\xC3\x9F"
                              "e aus K\xC3\xB6ln"),
              std::string::npos);
    // Sequence number 0 is refused before anything is sent.
    const std::string before = imap.session();
    EXPECT_EQ(imap.c->FetchSingle(0, false, nullptr), nullptr);
    EXPECT_NE(imap.errors().find("IMAP sequence numbers begin at 1"), std::string::npos);
    EXPECT_EQ(imap.session(), before);
    // A UID that does not exist is a failure, not an empty email.
    EXPECT_EQ(imap.c->FetchSingle(99999, true, nullptr), nullptr);
    EXPECT_NE(imap.errors().find("No email exists with the given UID"), std::string::npos);
    // PeekMode kept every message unseen (but the one seeded seen).
    const std::string flags = dovecot().imaplib("M.select('Single')\nprint(M.fetch('1:*', '(FLAGS)')[1])");
    // Looks for a second Seen after the first. One is allowed, from the seeded third message.
    EXPECT_EQ(flags.find("\\\\Seen", flags.find("\\\\Seen") + 1), std::string::npos) << flags;
}

TEST(ImapFetchDovecot, AttachmentsLeftOnTheServer) {
    Seeded seed("Attach", messagesPy());
    ASSERT_EQ(seed.messages.size(), 5u) << seed.script;
    const Seeded::Message& mixed = seed.messages[1];
    // Python decodes the attachments from the raw file that imaplib saved, so the expected bytes
    // do not depend on the component.
    const std::vector<std::string> expected = pythonAttachments(seed.dir.file(std::to_string(mixed.uid) + ".eml"));
    ASSERT_EQ(expected.size(), 2u);
    Imap imap;
    ASSERT_TRUE(imap.open("Attach")) << imap.errors();
    // The setting is read by the fetch and has to be changed before it.
    imap.c->put_AutoDownloadAttachments(false);
    ClsEmail* e = imap.c->FetchSingle(mixed.uid, true, nullptr);
    ASSERT_TRUE(e) << imap.errors();
    EXPECT_EQ(e->get_NumAttachments(), 0);
    // The email object holds no attachments; the count comes from the zod-imap- fields that the
    // fetch added to it.
    EXPECT_EQ(imap.c->GetMailNumAttach(*e), 2);
    // The fields are numbered from 1 and the methods from 0: attachment 0 is described by
    // attach-pt-1 and is part 2 of the message, after the body in part 1.
    EXPECT_EQ(field(*e, "zod-imap-attach-pt-1"), "2");
    EXPECT_EQ(field(*e, "zod-imap-attach-pt-2"), "3");
    EXPECT_EQ(field(*e, "zod-imap-attach-enc-1"), "base64");
    XString name;
    ASSERT_TRUE(imap.c->GetMailAttachFilename(*e, 1, name));
    EXPECT_EQ(str(name), "notes.txt");
    // The size is that of the encoded part: the PDF's 10240 bytes take at least 13656 characters
    // in base64.
    EXPECT_GT(imap.c->GetMailAttachSize(*e, 0), 10240);
    // The body part came without the attachment bodies.
    XString mime;
    e->GetMime(mime);
    EXPECT_NE(str(mime).find("The body text."), std::string::npos);
    // The PDF alone would exceed this limit, so a smaller text shows that it was left out.
    EXPECT_LT(str(mime).size(), 4000u);
    for (int i = 0; i < 2; ++i) {
        DataBuffer got;
        // The part is fetched from the server now and its transfer encoding undone: base64 for the
        // first, quoted-printable for the second.
        ASSERT_TRUE(imap.c->FetchAttachmentBytes(*e, i, nullptr, got)) << imap.errors();
        EXPECT_TRUE(bytes(got) == expected[size_t(i)]) << i;
    }
    XString charset("utf-8"), text;
    ASSERT_TRUE(imap.c->FetchAttachmentString(*e, 1, charset, nullptr, text)) << imap.errors();
    EXPECT_EQ(str(text), expected[1]);
    X unknown("no-such-charset");
    EXPECT_FALSE(imap.c->FetchAttachmentString(*e, 1, unknown, nullptr, text));
    EXPECT_NE(imap.errors().find("Unrecognized charset."), std::string::npos);
    // Into a directory: the file takes the attachment's name; into a path:
    // exactly that path.
    TempDir out;
    X dir(out.path());
    ASSERT_TRUE(imap.c->FetchAttachment(*e, 0, dir, nullptr)) << imap.errors();
    EXPECT_TRUE(out.read("report.pdf") == expected[0]);
    X path(out.file("renamed.bin"));
    ASSERT_TRUE(imap.c->FetchAttachment(*e, 1, path, nullptr)) << imap.errors();
    EXPECT_TRUE(out.read("renamed.bin") == expected[1]);
    DataBuffer none;
    // Index 2 is past the last attachment. It maps to field number 3, which is the name the log
    // gives as missing.
    EXPECT_FALSE(imap.c->FetchAttachmentBytes(*e, 2, nullptr, none));
    EXPECT_NE(imap.errors().find("zod-imap-attach-pt-3"), std::string::npos);
    e->deleteSelf();

    // The raw bytes lack the attachments too: the log names what stayed on
    // the server, as python's reading of the whole message does.
    ClsBinData* partial = ClsBinData::createNewCls();
    ASSERT_TRUE(imap.c->FetchSingleBd(mixed.uid, true, *partial, nullptr)) << imap.errors();
    EXPECT_LT(partial->m_data.getSize(), mixed.raw.size());
    partial->deleteSelf();
    const std::string said = imap.errors();
    EXPECT_NE(said.find("attachments were left on the server"), std::string::npos) << said;
    for (const char* name : {"report.pdf", "notes.txt"}) EXPECT_NE(said.find(name), std::string::npos) << said;
    // The second attachment is named together with its part number.
    EXPECT_NE(said.find("part: 3"), std::string::npos) << said;

    // A message without attachments is fetched whole, with a count of 0;
    // a signed one whole too (its structure is not mixed).
    ClsEmail* plain = imap.c->FetchSingle(seed.messages[0].uid, true, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(field(*plain, "zod-imap-numAttach"), "0");
    plain->deleteSelf();
    ClsBinData* bd = ClsBinData::createNewCls();
    ASSERT_TRUE(imap.c->FetchSingleBd(seed.messages[2].uid, true, *bd, nullptr));
    EXPECT_TRUE(bytes(bd->m_data) == seed.messages[2].raw);
    bd->deleteSelf();

    // With the setting on the email holds its attachments, and saving one
    // needs no server.
    imap.c->put_AutoDownloadAttachments(true);
    ClsEmail* whole = imap.c->FetchSingle(mixed.uid, true, nullptr);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->get_NumAttachments(), 2);
    // The field is absent when the attachments came along, which differs from the "0" of a message
    // that has none.
    EXPECT_EQ(field(*whole, "zod-imap-numAttach"), "");
    DataBuffer local;
    ASSERT_TRUE(imap.c->FetchAttachmentBytes(*whole, 0, nullptr, local));
    EXPECT_TRUE(bytes(local) == expected[0]);
    EXPECT_NE(imap.errors().find("already downloaded"), std::string::npos);
    whole->deleteSelf();
}

TEST(ImapFetchDovecot, BatchesAndHeaderBundles) {
    Seeded seed("Batch", messagesPy());
    ASSERT_EQ(seed.messages.size(), 5u) << seed.script;
    Imap imap;
    ASSERT_TRUE(imap.open("Batch")) << imap.errors();
    imap.c->put_PeekMode(true);
    ClsMessageSet* all = ClsMessageSet::createNewCls();
    // The set holds UIDs, inserted in mailbox order, and the bundle is expected in that same
    // order.
    for (const auto& m : seed.messages) all->InsertId(m.uid);

    // Both settings must give five emails in the same order, although messages with attachments
    // are fetched differently when these stay behind.
    for (bool attachments : {true, false}) {
        SCOPED_TRACE(attachments ? "whole" : "attachments left");
        imap.c->put_AutoDownloadAttachments(attachments);
        ClsEmailBundle* bundle = imap.c->FetchBundle(*all, nullptr);
        ASSERT_TRUE(bundle) << imap.errors();
        ASSERT_EQ(bundle->get_MessageCount(), 5);
        for (int i = 0; i < 5; ++i) {
            ClsEmail* e = bundle->GetEmail(i);
            ASSERT_TRUE(e);
            EXPECT_EQ(field(*e, "zod-imap-uid"), std::to_string(seed.messages[size_t(i)].uid));
            e->deleteSelf();
        }
        bundle->deleteSelf();
    }
    imap.c->put_AutoDownloadAttachments(true);
    ClsStringArray* texts = imap.c->FetchBundleAsMime(*all, nullptr);
    ASSERT_TRUE(texts) << imap.errors();
    ASSERT_EQ(texts->get_Count(), 5);
    // Index 3 is left out: the Latin-1 message becomes UTF-8 in a string, so its text no longer
    // equals the raw bytes.
    for (int i : {0, 1, 2, 4}) {
        XString t;
        texts->GetString(i, t);
        EXPECT_TRUE(str(t) == seed.messages[size_t(i)].raw) << i;
    }
    texts->deleteSelf();

    // A chunk past the end: five emails, the rest in the failed set.
    ClsMessageSet* failed = ClsMessageSet::createNewCls();
    ClsMessageSet* fetched = ClsMessageSet::createNewCls();
    // The arguments are a start and a count, so this asks for 1 to 8. Five exist, and 6 to 8 go
    // into the failed set without failing the call.
    ClsEmailBundle* chunk = imap.c->FetchChunk(1, 8, *failed, *fetched, nullptr);
    ASSERT_TRUE(chunk) << imap.errors();
    EXPECT_EQ(chunk->get_MessageCount(), 5);
    XString compact;
    fetched->ToCompactString(compact);
    EXPECT_EQ(str(compact), "1:5");
    failed->ToCompactString(compact);
    EXPECT_EQ(str(compact), "6:8");
    // A chunk is asked for by position, so the sets hold sequence numbers and must say so.
    EXPECT_FALSE(failed->get_HasUids());
    chunk->deleteSelf();
    // Without a failed set a missed message fails the batch.
    EXPECT_EQ(imap.c->FetchSequence(1, 8, nullptr), nullptr);
    // Start 2 and count 3 give messages 2, 3 and 4.
    ClsEmailBundle* run = imap.c->FetchSequence(2, 3, nullptr);
    ASSERT_TRUE(run) << imap.errors();
    EXPECT_EQ(run->get_MessageCount(), 3);
    run->deleteSelf();
    EXPECT_EQ(imap.c->FetchChunk(0, 3, *failed, *fetched, nullptr), nullptr);
    EXPECT_NE(imap.errors().find("Invalid starting sequence number.  IMAP"), std::string::npos);

    ClsEmailBundle* headers = imap.c->FetchSequenceHeaders(1, 5, nullptr);
    ASSERT_TRUE(headers) << imap.errors();
    ASSERT_EQ(headers->get_MessageCount(), 5);
    // Index 1 is the mixed message; its attachments are described although only headers were
    // fetched.
    ClsEmail* h = headers->GetEmail(1);
    ASSERT_TRUE(h);
    EXPECT_EQ(field(*h, "zod-imap-totalSize"), std::to_string(seed.messages[1].size));
    EXPECT_EQ(field(*h, "zod-imap-numAttach"), "2");
    EXPECT_EQ(field(*h, "zod-imap-attach-nm-1"), "report.pdf");
    EXPECT_EQ(field(*h, "subject"), "mixed");
    h->deleteSelf();
    headers->deleteSelf();
    all->deleteSelf();
    failed->deleteSelf();
    fetched->deleteSelf();
}

TEST(ImapFetchDovecot, ASequenceIsOneFetchOfTheSameEmails) {
    Seeded seed("OneFetch", messagesPy(), "['', '(\\\\Flagged)', '(\\\\Seen $Label1)']");
    ASSERT_EQ(seed.messages.size(), 5u) << seed.script;
    Imap imap;
    ASSERT_TRUE(imap.open("OneFetch")) << imap.errors();
    imap.c->put_PeekMode(true);
    // The session log only grows, so the text past this length belongs to the call that follows.
    const size_t before = imap.session().size();
    ClsEmailBundle* run = imap.c->FetchSequence(1, 5, nullptr);
    ASSERT_TRUE(run) << imap.errors();
    const std::string sent = imap.session().substr(before);
    // The commands sent: the first line after each request marker.
    const std::string marker = "----IMAP REQUEST----\r\n";
    size_t fetches = 0;
    for (size_t at = sent.find(marker); at != std::string::npos; at = sent.find(marker, at + 1)) {
        const size_t from = at + marker.size();
        // Only the first line after the marker is looked at, because the server's answers contain
        // " FETCH " for each message and would be counted too.
        if (sent.substr(from, sent.find("\r\n", from) - from).find(" FETCH ") != std::string::npos) ++fetches;
    }
    EXPECT_EQ(fetches, 1u) << sent.substr(0, 2000);
    ASSERT_EQ(run->get_MessageCount(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Seeded::Message& m = seed.messages[size_t(i)];
        ClsEmail* batched = run->GetEmail(i);
        // Bundle index i is sequence number i + 1. The same message fetched alone is the standard
        // for the batched one, in its text and in its fields.
        ClsEmail* single = imap.c->FetchSingle(uint32_t(i + 1), false, nullptr);
        ASSERT_TRUE(batched && single) << imap.errors();
        XString a, b;
        batched->GetMime(a);
        single->GetMime(b);
        EXPECT_TRUE(str(a) == str(b));
        for (const char* name : {"zod-imap-uid", "zod-imap-isUid", "zod-imap-flags", "zod-imap-internaldate"})
            EXPECT_EQ(field(*batched, name), field(*single, name)) << name;
        EXPECT_EQ(field(*batched, "zod-imap-flags"), m.flags);
        EXPECT_EQ(field(*batched, "zod-imap-internaldate"), m.internalDate);
        batched->deleteSelf();
        single->deleteSelf();
    }
    run->deleteSelf();
}

TEST(ImapFetchDovecot, HeadersOf2500MessagesInBatchesOf1000) {
    Seeded seed("Many",
                "msgs = [('From: a@x.test\\r\\nSubject: n%d\\r\\n\\r\\nbody %d\\r\\n' % (i, i)).encode() "
                "for i in range(2500)]\n");
    ASSERT_EQ(seed.messages.size(), 2500u);
    Imap imap;
    ASSERT_TRUE(imap.open("Many")) << imap.errors();
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    // Every other UID first, then the rest: the bundle keeps the set's order.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = size_t(pass); i < 2500; i += 2) set->InsertId(seed.messages[i].uid);
    const size_t before = imap.session().size();
    ClsEmailBundle* bundle = imap.c->FetchHeaders(*set, nullptr);
    ASSERT_TRUE(bundle) << imap.errors();
    ASSERT_EQ(bundle->get_MessageCount(), 2500);
    const std::string sent = imap.session().substr(before);
    size_t fetches = 0;
    // A hit counts only when " UID" stands right before it, as in a sent UID FETCH. Answers read
    // "* 7 FETCH" and are passed over.
    for (size_t at = sent.find(" FETCH "); at != std::string::npos; at = sent.find(" FETCH ", at + 1))
        fetches += sent.compare(at - 4, 4, " UID") == 0;
    // 2500 UIDs in groups of at most 1000 make 1000, 1000 and 500.
    EXPECT_EQ(fetches, 3u) << sent.substr(0, 2000);
    // The first and last places of each half of the set, where an error of one in the order would
    // show.
    for (int i : {0, 1249, 1250, 2499}) {
        ClsEmail* e = bundle->GetEmail(i);
        ASSERT_TRUE(e);
        // The first 1250 places hold the even indexes and the rest the odd ones: place 1249 is
        // message 2498, place 1250 is message 1 and place 2499 is message 2499.
        const size_t n = i < 1250 ? size_t(i) * 2 : size_t(i - 1250) * 2 + 1;
        EXPECT_EQ(field(*e, "zod-imap-uid"), std::to_string(seed.messages[n].uid));
        EXPECT_EQ(field(*e, "subject"), "n" + std::to_string(n));
        EXPECT_EQ(field(*e, "zod-imap-totalSize"), std::to_string(seed.messages[n].size));
        e->deleteSelf();
    }
    bundle->deleteSelf();
    set->deleteSelf();
}

TEST(ImapFetchDovecot, FlagsCopyMoveAndAppendSeenByImaplib) {
    Seeded seed("Flags", messagesPy());
    ASSERT_EQ(seed.messages.size(), 5u) << seed.script;
    Imap imap;
    ASSERT_TRUE(imap.open("Flags")) << imap.errors();
    const uint32_t u1 = seed.messages[0].uid, u2 = seed.messages[1].uid;
    X seen("seen"), keyword("$Label1"), deleted("\\Deleted");
    // A system flag may be named without its backslash. The next call reaches the same message by
    // sequence number, and its keyword is stored as given, without a backslash.
    ASSERT_TRUE(imap.c->SetFlag(u1, true, seen, 1, nullptr)) << imap.errors();
    ASSERT_TRUE(imap.c->SetFlag(1, false, keyword, 1, nullptr)) << imap.errors();
    X names("\\Flagged \\Answered");
    // One call takes several flag names separated by a space.
    ASSERT_TRUE(imap.c->StoreFlags(u2, true, names, 1, nullptr)) << imap.errors();
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    set->InsertId(u1);
    set->InsertId(u2);
    ASSERT_TRUE(imap.c->SetFlags(*set, deleted, 1, nullptr)) << imap.errors();
    // The value 0 clears what the line before it set. Python's flag lists below end without
    // \Deleted, so both steps are covered.
    ASSERT_TRUE(imap.c->SetFlags(*set, deleted, 0, nullptr)) << imap.errors();
    XString flags;
    ASSERT_TRUE(imap.c->FetchFlags(u2, true, nullptr, flags));
    // \Recent belongs to the session that first saw the message, here the component's; the later
    // imaplib session does not get it.
    EXPECT_EQ(str(flags), "\\Answered \\Flagged \\Recent");
    std::string seenByPython =
        dovecot().imaplib("M.select('Flags')\nfor u in ('" + std::to_string(u1) + "', '" + std::to_string(u2) +
                          "'):\n    print(M.uid('FETCH', u, '(FLAGS)')[1][0].decode())");
    // The answer is decoded to text before printing, so a backslash appears once here and not
    // doubled as in a printed list. The closing bracket rules out further flags.
    EXPECT_NE(seenByPython.find("FLAGS (\\Seen $Label1)"), std::string::npos) << seenByPython;
    EXPECT_NE(seenByPython.find("FLAGS (\\Answered \\Flagged)"), std::string::npos) << seenByPython;

    // Through a fetched email: the server and the email's fields change.
    ClsEmail* e = imap.c->FetchSingle(3, false, nullptr);
    ASSERT_TRUE(e);
    X flagged("Flagged");
    // The flag is read from the email's own fields, so it shows a change only after SetMailFlag
    // has updated them.
    EXPECT_EQ(imap.c->GetMailFlag(*e, flagged), 0);
    ASSERT_TRUE(imap.c->SetMailFlag(*e, flagged, 1, nullptr)) << imap.errors();
    EXPECT_EQ(imap.c->GetMailFlag(*e, flagged), 1);
    EXPECT_NE(field(*e, "zod-imap-flags").find("\\Flagged"), std::string::npos);
    ASSERT_TRUE(imap.c->SetMailFlag(*e, flagged, 0, nullptr)) << imap.errors();
    EXPECT_EQ(field(*e, "zod-imap-flagged"), "NO");
    e->deleteSelf();

    // COPY and MOVE between mailboxes.
    X other("Other");
    ASSERT_TRUE(imap.c->CreateMailbox(other, nullptr));
    ASSERT_TRUE(imap.c->Copy(u1, true, other, nullptr)) << imap.errors();
    X three("Three");
    ASSERT_TRUE(imap.c->CreateMailbox(three, nullptr));
    // Start 3 and count 2 copy messages 3 and 4. This runs before the move, which takes the first
    // two messages away and shifts the positions of the rest.
    ASSERT_TRUE(imap.c->CopySequence(3, 2, three, nullptr)) << imap.errors();
    ASSERT_TRUE(imap.c->MoveMessages(*set, other, nullptr)) << imap.errors();
    seenByPython = dovecot().imaplib("for b in ('Flags', 'Other', 'Three'):\n    print(b, M.select(b)[1][0].decode())");
    // Flags keeps 5 - 2 = 3 messages, Other has one copied and two moved, and Three has the two
    // copied by position.
    EXPECT_NE(seenByPython.find("Flags 3"), std::string::npos) << seenByPython;
    EXPECT_NE(seenByPython.find("Other 3"), std::string::npos) << seenByPython;
    EXPECT_NE(seenByPython.find("Three 2"), std::string::npos) << seenByPython;

    // APPEND with flags and the Date field as the internal date; APPENDUID.
    X mime("From: a@x.test\r\nSubject: appended\r\nDate: Tue, 5 Jan 2021 10:00:00 GMT\r\n\r\nAppended body\r\n");
    // The third boolean is off and \Answered is the flag that stays unset; the other three give
    // Seen, Flagged and Draft.
    ASSERT_TRUE(imap.c->AppendMimeWithFlags(three, mime, true, true, false, true, nullptr)) << imap.errors();
    const uint32_t appended = imap.c->get_AppendUid();
    EXPECT_NE(appended, 0u);
    seenByPython = dovecot().imaplib("print(M.select('Three')[1])\nprint(M.uid('FETCH', '" + std::to_string(appended) +
                                     "', '(FLAGS INTERNALDATE)')[1][0].decode())\n"
                                     "print(M.response('UIDVALIDITY'))\nimport time\nprint('instant', int(time.mktime("
                                     "imaplib.Internaldate2tuple(M.uid('FETCH', '" +
                                     std::to_string(appended) + "', '(INTERNALDATE)')[1][0]))))");
    // The search text has no closing bracket, since \Recent may follow the three flags.
    EXPECT_NE(seenByPython.find("FLAGS (\\Flagged \\Seen \\Draft"), std::string::npos) << seenByPython;
    // This is 10:00 UTC on 5 January 2021, as in the Date field. Instants are compared because the
    // server may write the date in another zone.
    EXPECT_NE(seenByPython.find("instant 1609840800"), std::string::npos) << seenByPython;
    // The value must be the one python sees for Three, the target of the append, although Flags is
    // the mailbox selected.
    EXPECT_NE(seenByPython.find(std::to_string(imap.c->get_UidValidity())), std::string::npos) << seenByPython;
    X date("Wed, 15 December 2021 08:30:00 -0500");
    ASSERT_TRUE(imap.c->AppendMimeWithDateStr(three, mime, date, nullptr)) << imap.errors();
    // Saved now, because the next append replaces the property.
    const uint32_t withDateStr = imap.c->get_AppendUid();
    SYSTEMTIME local = {};
    local.wYear = 2021;
    local.wMonth = 3;
    local.wDay = 4;
    local.wHour = 5;
    local.wMinute = 6;
    local.wSecond = 7;
    // The record carries no zone and is taken as local time, so the expected instant is worked out
    // by python in the same local zone.
    ASSERT_TRUE(imap.c->AppendMimeWithDate(three, mime, local, nullptr)) << imap.errors();
    // As instants: the text date with its zone, the record as local time.
    seenByPython = dovecot().imaplib(
        "import time\nM.select('Three')\nfor u in ('" + std::to_string(withDateStr) + "', '" +
        std::to_string(imap.c->get_AppendUid()) +
        "'):\n    print(int(time.mktime(imaplib.Internaldate2tuple(M.uid('FETCH', u, '(INTERNALDATE)')[1][0]))))\n"
        "print(int(time.mktime((2021, 3, 4, 5, 6, 7, 0, 0, -1))))");
    std::istringstream instants(seenByPython);
    long long fromText = 0, fromRecord = 0, expectedLocal = 0;
    // The numbers come in the order printed: the text date, the record, then python's own value.
    instants >> fromText >> fromRecord >> expectedLocal;
    // 08:30 at -0500 is 13:30 UTC on 15 December 2021, which is this instant.
    EXPECT_EQ(fromText, 1639575000LL) << seenByPython;
    EXPECT_EQ(fromRecord, expectedLocal) << seenByPython;
    // An email fetched earlier goes back without its zod- fields, with its
    // internal date and flags.
    X box("Other");
    ASSERT_TRUE(imap.c->SelectMailbox(box, nullptr));
    // Other received the copy of the first message, then the two moved ones, so position 3 is the
    // mixed message with its Answered and Flagged flags.
    ClsEmail* again = imap.c->FetchSingle(3, false, nullptr);
    ASSERT_TRUE(again) << imap.errors();
    ASSERT_TRUE(imap.c->AppendMail(three, *again, nullptr)) << imap.errors();
    again->deleteSelf();
    seenByPython =
        dovecot().imaplib("M.select('Three')\ntyp, d = M.uid('FETCH', '" + std::to_string(imap.c->get_AppendUid()) +
                          "', '(FLAGS INTERNALDATE BODY.PEEK[])')\n"
                          "print(d[0][0].decode())\nprint(d[0][1].decode('latin-1'))");
    EXPECT_EQ(seenByPython.find("zod-"), std::string::npos) << seenByPython;
    EXPECT_NE(seenByPython.find("\\Answered \\Flagged"), std::string::npos) << seenByPython;
    // The internal date is the one the message was seeded with; it has passed through the move,
    // the fetch and the new append.
    EXPECT_NE(seenByPython.find(seed.messages[1].internalDate), std::string::npos) << seenByPython;
    set->deleteSelf();
}
