// Fetching against scripted servers that misbehave: summaries answered out
// of order or with their items in another order, a body structure naming
// "../../x", too deep or never closed, a FETCH that leaves a message
// out, a message that carries forged zod-imap- fields, MOVE refused by a
// server without it, and COPY refused until the path has the other
// separator.
#include <gtest/gtest.h>

#include <string>

#include "../mail/MailPeers.h"
#include "ImapComponentTest.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"

using imaptest::field;
using imaptest::str;
using imaptest::X;
using mailtest::ScriptedSmtpServer;

namespace {

// A script line that sends raw bytes.
std::string send(const std::string& raw) {
    // One script line has to hold the whole reply, so CR and LF become two-character escapes. A
    // backslash is doubled so that an IMAP flag such as \Seen goes out as \\Seen and cannot be
    // mistaken for an escape.
    std::string out = "send ";
    for (char c : raw) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    // The unescaped newline ends the script line, which lets callers join steps with plain +.
    return out + "\n";
}

// The count is taken from the raw bytes, so this has to be applied before send() escapes them:
// "hello\r\n" gives {7}, not the longer escaped length.
std::string literal(const std::string& bytes) { return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes; }

// The greeting, LOGIN (tag aaab) and SELECT (aaac); the next tag is aaad.
std::string selected() {
    // Stops after the SELECT reply without a recv, so every script adds its own "recv\n" before
    // its first answer. The tags are fixed text: one more or one fewer command from the client
    // during login would shift them, and the later replies would no longer match.
    return send("* OK ready\r\n") + "recv\n" + send("aaab OK in\r\n") + "recv\n" +
           send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] v\r\naaac OK [READ-WRITE] done\r\n");
}

// multipart/mixed: a text part and one attachment named name.
std::string structure(const std::string& name) {
    // The text is part 1 and the attachment part 2, which is why the tests later ask for BODY[2].
    // The name goes in unescaped, both as NAME and as FILENAME, so it must not contain a quote or
    // a backslash.
    return "BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" \"us-ascii\") NIL NIL \"7BIT\" 7 1 NIL NIL NIL)"
           "(\"APPLICATION\" \"PDF\" (\"NAME\" \"" +
           name + "\") NIL NIL \"BASE64\" 12 NIL (\"ATTACHMENT\" (\"FILENAME\" \"" + name +
           "\")) NIL NIL) \"MIXED\" (\"BOUNDARY\" \"zz\") NIL NIL NIL)";
}

// The reply to a FETCH of the header and part 1 of message seq/uid.
std::string partialReply(int seq, int uid, const std::string& subject, const std::string& tag) {
    // The boundary "zz" is the one structure() announces. A header without it leads to the
    // fallback tested in RebuiltMessageMissingAPartOrItsBoundary.
    const std::string header = "Subject: " + subject + "\r\nContent-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n";
    return send("* " + std::to_string(seq) + " FETCH (UID " + std::to_string(uid) + " FLAGS (\\Seen) BODY[HEADER] " +
                literal(header) + " BODY[1.MIME] " + literal("Content-Type: text/plain\r\n\r\n") + " BODY[1] " +
                literal("hello\r\n") + ")\r\n" + tag + " OK done\r\n");
}

// Fixes the login and the mailbox, so a test passes just the port. open() uses up the replies of
// selected(), so a script has to begin with those.
struct Imap : imaptest::ImapClient {
    Imap() : ImapClient(10) {}
    bool open(int port) { return ImapClient::open(port, "u", "p", "INBOX"); }
};

}  // namespace

// One command (aaad) gets both body structures, then each message's header and text follow in the
// set's order (aaae, aaaf), and the attachment comes last (aaag). The summaries arrive as 11, 10,
// so pairing them by position would give "../../x" to the wrong email.
TEST(ImapFetchHostile, SummariesOutOfOrderAndAnAttachmentNamedUpward) {
    ScriptedSmtpServer server({selected() + "recv\n" +
                               send("* 2 FETCH (UID 11 " + structure("b.pdf") + ")\r\n* 1 FETCH (UID 10 " +
                                    structure("../../x") + ")\r\naaad OK done\r\n") +
                               "recv\n" + partialReply(1, 10, "ten", "aaae") + "recv\n" +
                               partialReply(2, 11, "eleven", "aaaf") + "recv\n" +
                               send("* 1 FETCH (UID 10 BODY[2] {12}\r\naGVsbG8gcGRm)\r\naaag OK done\r\n") + "recv\n"});
    Imap imap;
    ASSERT_TRUE(imap.open(server.port())) << imap.errors();
    // With this off the client asks for the body structure first and then for the header and part
    // 1, leaving the attachment on the server. The script depends on that sequence.
    imap.c->put_AutoDownloadAttachments(false);
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    set->InsertId(10);
    set->InsertId(11);
    ClsEmailBundle* bundle = imap.c->FetchBundle(*set, nullptr);
    ASSERT_TRUE(bundle) << imap.errors();
    ASSERT_EQ(bundle->get_MessageCount(), 2);
    ClsEmail* ten = bundle->GetEmail(0);
    ClsEmail* eleven = bundle->GetEmail(1);
    ASSERT_TRUE(ten && eleven);
    // Each email carries its own message's attachments.
    EXPECT_EQ(field(*ten, "subject"), "ten");
    EXPECT_EQ(field(*ten, "zod-imap-uid"), "10");
    // The field keeps the name exactly as the server sent it; the path is dealt with when the file
    // is written.
    EXPECT_EQ(field(*ten, "zod-imap-attach-nm-1"), "../../x");
    EXPECT_EQ(field(*eleven, "subject"), "eleven");
    EXPECT_EQ(field(*eleven, "zod-imap-attach-nm-1"), "b.pdf");
    // The file stays inside the directory, under its base name.
    TempDir out;
    // The target lies two levels below the temporary directory so that "../../x" taken literally
    // from a/b would land at x in its root, where the check below can see it.
    runTool("mkdir -p '" + out.file("a/b") + "'");
    X dir(out.file("a/b"));
    // Index 0 is the attachment described by the fields ending in -1, and its part number is 2.
    // The 12 base64 characters in the reply decode to the 9 bytes "hello pdf".
    ASSERT_TRUE(imap.c->FetchAttachment(*ten, 0, dir, nullptr)) << imap.errors();
    EXPECT_EQ(out.read("a/b/x"), "hello pdf");
    EXPECT_EQ(out.read("x"), "");
    // The emails taken from the bundle are released separately from the bundle itself.
    ten->deleteSelf();
    eleven->deleteSelf();
    bundle->deleteSelf();
    set->deleteSelf();
    const std::string sent = server.received();
    // The first request names part 1 and not part 2; BODY[2] is asked for separately, once
    // FetchAttachment needs it.
    EXPECT_NE(sent.find("UID FETCH 10 (FLAGS INTERNALDATE BODY[HEADER] BODY[1.MIME] BODY[1])"), std::string::npos)
        << sent;
    EXPECT_NE(sent.find("UID FETCH 10 (BODY[2])"), std::string::npos) << sent;
}

// The same gap, message 2 missing from a reply that ends in OK, is put to three calls. FetchBundle
// and FetchHeaders return null instead of a partial bundle, while FetchChunk returns what came and
// lists the rest.
TEST(ImapFetchHostile, AMessageLeftOutFailsTheBatchOrIsReported) {
    const std::string message = "Subject: s\r\n\r\nbody\r\n";
    // Messages 1 and 3 of the set's one FETCH, in the opposite order.
    auto wholeButTwo = [&](const std::string& tag) {
        // No UID is given, so the number after the asterisk is the one thing that tells the
        // messages apart; their bodies are identical.
        return send("* 3 FETCH (FLAGS () BODY[] " + literal(message) + ")\r\n* 1 FETCH (FLAGS () BODY[] " +
                    literal(message) + ")\r\n" + tag + " OK done\r\n");
    };
    // The bundle: message 2 left out of an OK answer. The chunk: the same,
    // reported in the failed set. The headers: 2 of 3 summaries.
    ScriptedSmtpServer server(
        {selected() + "recv\n" + wholeButTwo("aaad") + "recv\n" + wholeButTwo("aaae") + "recv\n" +
         send("* 1 FETCH (UID 1 FLAGS () RFC822.SIZE 20 BODY[HEADER] " + literal("Subject: a\r\n\r\n") +
              ")\r\n* 3 FETCH (UID 3 FLAGS () RFC822.SIZE 20 "
              "BODY[HEADER] " +
              literal("Subject: c\r\n\r\n") + ")\r\naaaf OK done\r\n") +
         "recv\n"});
    Imap imap;
    ASSERT_TRUE(imap.open(server.port())) << imap.errors();
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    // Makes the ids sequence numbers, matching the replies that carry no UID.
    set->put_HasUids(false);
    for (uint32_t i : {1u, 2u, 3u}) set->InsertId(i);
    EXPECT_EQ(imap.c->FetchBundle(*set, nullptr), nullptr);
    EXPECT_NE(imap.errors().find("failedIds"), std::string::npos) << imap.errors();

    ClsMessageSet* failed = ClsMessageSet::createNewCls();
    ClsMessageSet* fetched = ClsMessageSet::createNewCls();
    // The failed set comes before the fetched set in the arguments, and both are filled by the
    // call.
    ClsEmailBundle* chunk = imap.c->FetchChunk(1, 3, *failed, *fetched, nullptr);
    ASSERT_TRUE(chunk) << imap.errors();
    EXPECT_EQ(chunk->get_MessageCount(), 2);
    XString text;
    failed->ToCompactString(text);
    EXPECT_EQ(str(text), "2");
    // The same string is used again: it still holds "2", so the expected "1,3" also shows that the
    // text is replaced, not appended to. The ids come out ascending although the server sent 3
    // first.
    fetched->ToCompactString(text);
    EXPECT_EQ(str(text), "1,3");
    chunk->deleteSelf();

    // The ids 1, 2 and 3 now count as UIDs, and the scripted summaries carry UID 1 and UID 3,
    // leaving 2 unanswered.
    set->put_HasUids(true);
    EXPECT_EQ(imap.c->FetchHeaders(*set, nullptr), nullptr);
    EXPECT_NE(imap.errors().find("missingIds"), std::string::npos) << imap.errors();
    set->deleteSelf();
    failed->deleteSelf();
    fetched->deleteSelf();
}

TEST(ImapFetchHostile, ForgedFieldsAndARefusedMove) {
    // One name is written in another letter case, so dropping the forged fields has to ignore
    // case. The attachment fields claim a part that the message does not have.
    const std::string forged =
        "Subject: forged\r\nzod-imap-uid: 999\r\nZOD-IMAP-isUid: NO\r\nzod-imap-numAttach: 1\r\n"
        "zod-imap-attach-pt-1: 1.2.3\r\nzod-imap-attach-nm-1: ../../etc/passwd\r\n\r\nbody\r\n";
    ScriptedSmtpServer server(
        {selected() + "recv\n" +
         send("* 1 FETCH (UID 5 FLAGS (\\Seen) BODY[] " + literal(forged) + ")\r\naaad OK done\r\n") + "recv\n" +
         send("aaae BAD Unknown command MOVE\r\n") + "recv\n"});
    Imap imap;
    ASSERT_TRUE(imap.open(server.port())) << imap.errors();
    // The second argument says that 5 is a UID. The reply gives sequence number 1 and UID 5, and
    // the field must show 5, neither 1 nor the forged 999.
    ClsEmail* e = imap.c->FetchSingle(5, true, nullptr);
    ASSERT_TRUE(e) << imap.errors();
    EXPECT_EQ(field(*e, "subject"), "forged");
    EXPECT_EQ(field(*e, "zod-imap-uid"), "5");
    EXPECT_EQ(field(*e, "zod-imap-isUid"), "YES");
    EXPECT_EQ(field(*e, "zod-imap-seen"), "YES");
    EXPECT_EQ(field(*e, "zod-imap-attach-pt-1"), "");
    EXPECT_EQ(field(*e, "zod-imap-numAttach"), "");
    // Without the forged fields there is nothing to fetch from the server.
    DataBuffer none;
    // Must fail without sending a command: a request here would take tag aaae, and the MOVE
    // checked at the end would then go out under a later tag.
    EXPECT_FALSE(imap.c->FetchAttachmentBytes(*e, 0, nullptr, none));
    e->deleteSelf();

    ClsMessageSet* set = ClsMessageSet::createNewCls();
    set->InsertId(5);
    X box("Archive");
    // The server's BAD has to come back as a failure, with its answer kept in the log under
    // imapResponse.
    EXPECT_FALSE(imap.c->MoveMessages(*set, box, nullptr));
    EXPECT_NE(imap.errors().find("imapResponse"), std::string::npos);
    set->deleteSelf();
    EXPECT_NE(server.received().find("aaae UID MOVE 5 \"Archive\""), std::string::npos) << server.received();
}

// Three COPY commands are expected under consecutive tags: two with the path as given, then one
// with "/" changed to ".", which turns Archive/2020 into Archive.2020.
TEST(ImapFetchHostile, CopyRetriesWithTheOtherSeparator) {
    // Refused twice, accepted with the path written with ".".
    ScriptedSmtpServer server({selected() + "recv\n" + send("aaad NO [TRYCREATE] no such mailbox\r\n") + "recv\n" +
                               send("aaae NO [TRYCREATE] no such mailbox\r\n") + "recv\n" + send("aaaf OK copied\r\n") +
                               "recv\n"});
    Imap imap;
    ASSERT_TRUE(imap.open(server.port())) << imap.errors();
    // The separator set here disagrees with the one used in the path, which is what gives the
    // client another spelling to try.
    X dot("."), box("Archive/2020");
    imap.c->put_SeparatorChar(dot);
    // The false marks 4 as a sequence number, so the command is COPY and not UID COPY.
    EXPECT_TRUE(imap.c->Copy(4, false, box, nullptr)) << imap.errors();
    XString separator;
    imap.c->get_SeparatorChar(separator);
    EXPECT_EQ(str(separator), ".");
    const std::string sent = server.received();
    EXPECT_NE(sent.find("aaad COPY 4 \"Archive/2020\""), std::string::npos) << sent;
    EXPECT_NE(sent.find("aaae COPY 4 \"Archive/2020\""), std::string::npos) << sent;
    EXPECT_NE(sent.find("aaaf COPY 4 \"Archive.2020\""), std::string::npos) << sent;
    EXPECT_NE(imap.errors().find("Retry using . instead of / in the mailbox path..."), std::string::npos);
}

// Three header fetches share one session. The first has its items in an unusual order and must
// succeed; the other two have bad body structures and must return null, yet the session still has
// to serve the next command after the first failure.
TEST(ImapFetchHostile, HeaderSummariesInAnyOrderWithLiteralsOrPastTheBounds) {
    const std::string header = "Subject: any order\r\nContent-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n";
    // The attachment's name comes as a literal inside the body structure.
    const std::string named =
        "BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 7 1 NIL NIL NIL)"
        "(\"APPLICATION\" \"PDF\" NIL NIL NIL \"BASE64\" 12 NIL (\"ATTACHMENT\" (\"FILENAME\" " +
        literal("a)b(.pdf") + ")) NIL NIL) \"MIXED\" NIL NIL NIL)";
    std::string deep = "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 7 1)";
    // Each pass wraps the previous text in one more multipart: after two passes it reads ((leaf
    // "MIXED") "MIXED"). The 41 passes put it past the depth the parser accepts.
    for (int i = 0; i < 41; ++i) deep = "(" + deep + " \"MIXED\")";
    // In the first reply UID comes last and the header first. The name a)b(.pdf is sent as an
    // 8-byte literal, so a parser that counted its parentheses would misjudge where the structure
    // ends. The third reply opens three parentheses for the structure and closes one before the
    // next item.
    ScriptedSmtpServer server({selected() + "recv\n" +
                               send("* 1 FETCH (BODY[HEADER] " + literal(header) + " RFC822.SIZE 321 " + named +
                                    " FLAGS (\\Seen \\Flagged) UID 5)\r\naaad OK done\r\n") +
                               "recv\n" +
                               send("* 2 FETCH (UID 6 FLAGS () RFC822.SIZE 9 BODYSTRUCTURE " + deep +
                                    " BODY[HEADER] {2}\r\n\r\n)\r\naaae OK done\r\n") +
                               "recv\n" +
                               send("* 3 FETCH (UID 7 FLAGS () RFC822.SIZE 9 BODYSTRUCTURE (((\"TEXT\" \"PLAIN\" NIL "
                                    "NIL NIL \"7BIT\" 7 1) BODY[HEADER] {2}\r\n\r\n)\r\naaaf OK done\r\n") +
                               "recv\n"});
    Imap imap;
    ASSERT_TRUE(imap.open(server.port())) << imap.errors();
    ClsEmail* e = imap.c->FetchSingleHeader(5, true, nullptr);
    ASSERT_TRUE(e) << imap.errors();
    EXPECT_EQ(field(*e, "subject"), "any order");
    EXPECT_EQ(field(*e, "zod-imap-uid"), "5");
    // The size is the server's RFC822.SIZE, not the length of the header that was downloaded.
    EXPECT_EQ(field(*e, "zod-imap-totalSize"), "321");
    EXPECT_EQ(field(*e, "zod-imap-flags"), "\\Seen \\Flagged");
    EXPECT_EQ(field(*e, "zod-imap-numAttach"), "1");
    EXPECT_EQ(field(*e, "zod-imap-attach-nm-1"), "a)b(.pdf");
    // The text is part 1 of the multipart, so the first attachment is numbered 1 in the field
    // names but has part number 2.
    EXPECT_EQ(field(*e, "zod-imap-attach-pt-1"), "2");
    e->deleteSelf();
    // 41 levels, and parentheses that never close: failures, not emails
    // without parts.
    EXPECT_EQ(imap.c->FetchSingleHeader(6, true, nullptr), nullptr);
    EXPECT_NE(imap.errors().find("Error parsing BODYSTRUCTURE."), std::string::npos);
    EXPECT_NE(imap.errors().find("parseBodyStructureError: 5"), std::string::npos) << imap.errors();
    // This failure is reported by the summary parser, with a different message from the one for
    // excessive depth.
    EXPECT_EQ(imap.c->FetchSingleHeader(7, true, nullptr), nullptr);
    EXPECT_NE(imap.errors().find("parseSummary failed."), std::string::npos) << imap.errors();
}

// Without attachments a message is rebuilt from its header and first part:
// a part the server leaves out fails with its reason, and a header with no
// boundary is said to lack one before the whole message is fetched.
TEST(ImapFetchHostile, RebuiltMessageMissingAPartOrItsBoundary) {
    const std::string header = "Subject: s\r\nContent-Type: multipart/mixed; boundary=\"zz\"\r\n\r\n";
    const std::string bare = "Subject: s\r\nContent-Type: multipart/mixed\r\n\r\n";
    // The text after the header has no MIME parts, so a match with it shows that the whole message
    // was returned as sent and not rebuilt.
    const std::string whole = bare + "all of it\r\n";
    // Without the body the reply still ends in OK, so the client has to notice the missing item
    // itself. Neither form carries a UID.
    auto partsReply = [](const std::string& top, bool withBody, const std::string& tag) {
        return send("* 1 FETCH (FLAGS () BODY[HEADER] " + literal(top) + " BODY[1.MIME] " +
                    literal("Content-Type: text/plain\r\n\r\n") + (withBody ? " BODY[1] " + literal("hi\r\n") : "") +
                    ")\r\n" + tag + " OK done\r\n");
    };
    const std::string structureReply = send("* 1 FETCH (UID 10 " + structure("b.pdf") + ")\r\naaad OK done\r\n");
    // There is one script per connection, in the same order as the cases below; reordering one
    // list means reordering the other.
    ScriptedSmtpServer server({
        selected() + "recv\n" + structureReply + "recv\n" + partsReply(header, false, "aaae") + "recv\n",
        selected() + "recv\n" + structureReply + "recv\n" + partsReply(bare, true, "aaae") + "recv\n" +
            send("* 1 FETCH (FLAGS () BODY[] " + literal(whole) + ")\r\naaaf OK done\r\n") + "recv\n",
    });
    struct Case {
        bool ok;
        // Expected in the log whether or not the call succeeds: in the second case the fetch works
        // but still records why rebuilding was given up.
        const char* reason;
    } cases[] = {{false, "Failed to read BODY[part] bytes."}, {true, "Failed to get boundary subfield."}};
    for (const Case& c : cases) {
        // A new client for each case opens a new connection and starts the tags again, so both
        // scripts can use aaad and aaae. The attachment setting belongs to the object and has to
        // be set each time.
        Imap imap;
        ASSERT_TRUE(imap.open(server.port())) << imap.errors();
        imap.c->put_AutoDownloadAttachments(false);
        XString mime;
        EXPECT_EQ(imap.c->FetchSingleAsMime(10, true, nullptr, mime), c.ok) << imap.errors();
        XString log;
        imap.c->get_LastErrorText(log);
        EXPECT_NE(std::string(log.getUtf8()).find(c.reason), std::string::npos) << log.getUtf8();
        if (c.ok) {
            EXPECT_EQ(std::string(mime.getUtf8()), whole);
        }
    }
    const std::string sent = server.received();
    EXPECT_NE(sent.find("UID FETCH 10 (UID BODYSTRUCTURE)"), std::string::npos) << sent;
    // The request for the whole message is the fallback, answered in the second script under tag
    // aaaf.
    EXPECT_NE(sent.find("UID FETCH 10 (FLAGS INTERNALDATE BODY[])"), std::string::npos) << sent;
}
