// The bounce classifier and component on hand-made messages (the table in
// data/mail/bounce/cases.txt), the address extraction and phrase rules, and
// the component's three examine entries and its failure behaviour.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../support/ToolRunner.h"
#include "ComponentHolders.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "mail/BounceCheck.h"
#include "mail/BounceTables.h"
#include "mail/ClsBounce.h"
#include "TestPaths.h"

namespace {

using mailtest::Held;
using mailtest::Xs;

// LV_TEST_DATA_DIR is joined as a std::string, and the path ends in a slash, so the tests append a
// bare file name.
const std::string kDir = std::string(LV_TEST_DATA_DIR) + "/mail/bounce/";

// Binary mode keeps the CRLF line ends of a message as they are in the file. A file that can't be
// opened gives an empty string and no error, so a misspelt fixture name shows up later as a wrong
// type or address.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// What an examination found, copied into plain strings, so it can be compared after the buffers
// and the component it came from are gone.
struct Result {
    int type;
    std::string address;
    std::string data;
};

// Drives BounceCheck directly, with no component around it: the text becomes an Email2, and
// checkEmail returns the type and fills address and data. The type -1 means that no email came of
// the text, which keeps that case apart from 0, not a bounce.
Result viaClassifier(const std::string& mime) {
    LogNull log;
    // Built from a C string, so a message would end at its first NUL byte.
    StringBuffer text(mime.c_str());
    _lvEmailCommon* common = _lvEmailCommon::createNewObject();
    // The reference taken here holds common through the creation call. It is given back before the
    // null test below, so the early return needs no release of its own.
    common->incRefCount();
    std::unique_ptr<Email2> email(Email2::createFromMimeText2(common, text, false, false, nullptr, log, false));
    common->decRefCount();
    if (!email) return {-1, "", ""};
    BounceCheck check;
    StringBuffer address, data;
    const int type = check.checkEmail(*email, address, data, log);
    return {type, address.getString(), data.getString()};
}

// Reads the outcome of the component's latest examination through its getters, in the same form
// viaClassifier gives, so both routes can be checked alike.
Result results(ClsBounce& b) {
    XString address, data;
    b.get_BounceAddress(address);
    b.get_BounceData(data);
    return {b.get_BounceType(), address.getUtf8(), data.getUtf8()};
}

// The text is of use after a success too: the component tests look in it for the description of
// the type found, such as "Hard bounce".
std::string lastError(ClsBounce& b) {
    XString t;
    b.get_LastErrorText(t);
    return t.getUtf8();
}

// Each line of the list holds a file name, a type and an address, parted by white space. Blank
// lines and lines that begin with # are skipped.
TEST(BounceCases, FixturesGiveTheirTypeAndAddress) {
    std::ifstream list(kDir + "cases.txt");
    std::string line;
    int count = 0;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string file, address;
        int type = -1;
        fields >> file >> type >> address;
        // A dash stands for no address, so the column is filled on each line: a line "x.eml 7 -"
        // expects type 7 and an empty address.
        if (address == "-") address.clear();
        const Result r = viaClassifier(readFile(kDir + file));
        EXPECT_EQ(r.type, type) << file;
        EXPECT_EQ(r.address, address) << file;
        ++count;
    }
    // Without this floor the test would pass on a list that can't be opened, as the loop would
    // then never run. New cases may be added without changing the number.
    EXPECT_GE(count, 17);
}

// The text is what follows a phrase or field name. Line breaks before the first word are skipped,
// as in the first case, but a line with words and no address ends the search: "no address here"
// gives nothing although the next line has one. The form +AEA- is the UTF-7 spelling of the @
// sign.
TEST(BounceCases, AddressExtraction) {
    struct Case {
        const char* text;
        const char* address;
    } cases[] = {
        {"  \r\n  bob@example.com trailing", "bob@example.com"},
        {" \"Bob Smith\" bob@example.com", "bob@example.com"},
        {" * bob@example.com", "bob@example.com"},
        {" bob[AT]example[DOT]com", "bob@example.com"},
        {" Bob Smith <bob@example.com>\r\n", "bob@example.com"},
        {" 'bob@example.com'", "bob@example.com"},
        {" bob@example.com..", "bob@example.com"},
        {" <bob@example.com<mailto:bob@example.com>>", "bob@example.com"},
        {" bob+AEA-example.com", "bob@example.com"},
        {" bob@example.com/path", "bob@example.com"},
        {" bob@example.combob@example.com", "bob@example.com"},
        {" no address here\r\nnext <line@example.com>", ""},
        {"", ""},
    };
    // A new buffer for each case, so an address left by the case before can't pass for this one's.
    for (const Case& c : cases) {
        StringBuffer out;
        BounceCheck::extractAddress(c.text, out);
        EXPECT_STREQ(out.getString(), c.address) << c.text;
    }
}

// The three transfer encodings carry the same body. In base64 neither the phrase nor the address
// can be read in the raw message, so type 1 with the right address needs the body decoded before
// it is searched.
TEST(BounceCases, PlainTextDeliveryFailureNamesTheRecipient) {
    // The plain-text form of a report that lists the failed recipients on
    // the lines after its phrase, as python's email package writes it.
    for (const char* cte : {"7bit", "quoted-printable", "base64"}) {
        SCOPED_TRACE(cte);
        // The script passes through two levels of quoting: \\n in the C++ text is \n to python,
        // which turns it into the line break, and \\' keeps the apostrophe from ending python's
        // string.
        const std::string mime = runPython(
            std::string("from email.message import EmailMessage\nm = EmailMessage()\n"
                        "m['From'] = 'postmaster@mail.example.com'\nm['To'] = 'sender@example.org'\n"
                        "m['Subject'] = 'Undeliverable: quarterly figures'\n"
                        "m.set_content('Delivery has failed to these recipients or groups:\\n\\nvictor@example.com\\n"
                        "The e-mail address you entered couldn\\'t be found.\\n', cte='") +
            cte + "')\nimport sys\nsys.stdout.write(m.as_string())\n");
        // Checks that the script ran before its output is judged. The word is in the Subject
        // field, which the body's transfer encoding leaves readable, so the check holds for base64
        // as well.
        ASSERT_NE(mime.find("Undeliverable"), std::string::npos) << mime;
        const Result r = viaClassifier(mime);
        EXPECT_EQ(r.type, 1) << mime;
        EXPECT_EQ(r.address, "victor@example.com") << mime;
    }
}

// Each pair of messages here differs in one detail, a letter's case or a prefix, so a changed type
// points at the rule for that detail.
TEST(BounceCases, PhraseMatchRules) {
    StringBuffer matched;
    // Phrase tables ignore case...
    EXPECT_TRUE(BounceCheck::containsIndicator("Reason: MAILBOX FULL", BounceTables::MailboxFullIndicators, matched));
    // The text has the phrase in capitals, yet the match comes back in small letters and without
    // its first letter, so matched is not a plain copy of the words in the text.
    EXPECT_STREQ(matched.getString(), "ailbox full");
    EXPECT_FALSE(BounceCheck::containsIndicator("all fine", BounceTables::MailboxFullIndicators, matched));
    // A search that finds nothing empties matched, which still held the phrase from the call
    // above.
    EXPECT_EQ(matched.getSize(), 0u);
    // ...and the tables end where their empty entry is.
    int n = 0;
    while (BounceTables::BounceDataMarkers[n][0]) ++n;
    // The count is carried on into the second table: n starts there at 270, so n - 270 indexes
    // from 0, and n ends at 550 for 280 entries. If the first table changes size, all three uses
    // of 270 must change with it.
    EXPECT_EQ(n, 270);
    while (BounceTables::BounceSubjectList[n - 270][0]) ++n;
    EXPECT_EQ(n - 270, 280);

    // Auto-reply phrases in the text need their exact case.
    const std::string head = "From: x@example.com\nTo: y@example.org\nSubject: Undeliverable: hi\n\n";
    // Both messages have a subject that alone makes them suspected bounces, type 11. The capital T
    // lifts the first to an automatic reply, type 6, while the second falls back to what its
    // subject says.
    EXPECT_EQ(viaClassifier(head + "This is an automated response\n").type, 6);
    EXPECT_EQ(viaClassifier(head + "this is an automated response\n").type, 11);
    // Subject wildcards ignore case; "Fwd:" stops the subject list.
    EXPECT_EQ(viaClassifier("From: x@example.com\nSubject: undeliverable mail: hello\n\nhi\n").type, 11);
    // The same subject words without the prefix would count, as the line above shows for a like
    // subject; with it the message is no bounce at all.
    EXPECT_EQ(viaClassifier("From: x@example.com\nSubject: Fwd: Undeliverable mail\n\nhi\n").type, 0);
    // Senders: "POSTMASTER@" by its exact beginning, "postmaster@" by the
    // wildcard entry; both reach the body check.
    EXPECT_EQ(viaClassifier("From: POSTMASTER@example.com\nSubject: note\n\nhi\n").type, 1);
    EXPECT_EQ(viaClassifier("From: postmaster@example.com\nSubject: note\n\nhi\n").type, 1);
    // Except for an invoice a postmaster sends.
    EXPECT_EQ(viaClassifier("From: postmaster@example.com\nSubject: Your invoice\n\nhi\n").type, 0);
}

// The table fixes where the address is taken from. Address forms in the subject win for the
// failure subjects, X-Autoreply-From and X-Env-Sender win over From where they are present, and
// the other cases give the From address.
TEST(BounceCases, SpecialSubjectsAndHeaders) {
    struct Case {
        const char* mime;
        int type;
        const char* address;
    } cases[] = {
        {"From: a@example.com\nSubject: Returned mail: User unknown: <u1@example.net>\n\nx\n", 1, "u1@example.net"},
        {"From: a@example.com\nSubject: Delivery failure (u2@example.net)\n\nx\n", 1, "u2@example.net"},
        {"From: a@example.com\nSubject: Unable to deliver to  u3@example.net now\n\nx\n", 1, "u3@example.net"},
        {"From: a@example.com\nSubject: DELIVERY FAILURE: User u4 (u4@example.net) unknown\n\nx\n", 1,
         "u4@example.net"},
        {"From: a@example.com\nSubject: hi\nX-Autoreply: YES\n\nx\n", 6, "a@example.com"},
        {"From: a@example.com\nSubject: Undeliverable: hi\nX-Autoreply-From: u5@example.net\n\nx\n", 6,
         "u5@example.net"},
        {"From: \"Bluebottle Verification System\" <v@example.net>\nSubject: hi\n\nx\n", 12, "v@example.net"},
        {"From: a@example.com\nSubject: Out of Office\n\nx\n", 6, "a@example.com"},
        {"From: a@example.com\nSubject: hi\nPrecedence: auto_reply\n\nsorry for this one-time inconvenience\n", 12,
         "a@example.com"},
        {"From: a@example.com\nSubject: Undeliverable: hi\nX-Env-Sender: u6@example.net\n\nit contained the virus X\n",
         10, "u6@example.net"},
    };
    for (const Case& c : cases) {
        const Result r = viaClassifier(c.mime);
        EXPECT_EQ(r.type, c.type) << c.mime;
        EXPECT_EQ(r.address, c.address) << c.mime;
    }
}

TEST(BounceCases, ReportsDecideByActionAndFeedbackType) {
    // Builds a two-part report: a neutral text part, then a part of type statusType with fields as
    // its body. The fields end in a line break, and the one added before the closing boundary
    // belongs to the boundary.
    auto report = [](const std::string& statusType, const std::string& fields) {
        return "From: mta@example.net\nSubject: report\nMIME-Version: 1.0\n"
               "Content-Type: multipart/report; boundary=\"r\"\n\n--r\nContent-Type: text/plain\n\nA report.\n"
               "--r\nContent-Type: " +
               statusType + "\n\n" + fields + "\n--r--\n";
    };
    // The message is a std::string here because report builds it at run time. Among the cases,
    // Original-Recipient wins over Final-Recipient, and a failed action is type 1 unless the
    // diagnostic speaks of a quota, which makes it 2. The feedback reports name no recipient, so
    // their address is empty.
    struct Case {
        std::string mime;
        int type;
        const char* address;
    } cases[] = {
        {report("message/delivery-status", "Final-Recipient: rfc822;r1@example.net\nAction: delayed\n"), 7,
         "r1@example.net"},
        {report("message/delivery-status", "Final-Recipient: rfc822;r2@example.net\nAction: relayed\n"), 7,
         "r2@example.net"},
        {report("message/delivery-status",
                "Original-Recipient: rfc822;r3@example.net\n"
                "Final-Recipient: rfc822;other@example.net\nAction: failed\n"),
         1, "r3@example.net"},
        {report("message/delivery-status",
                "Final-Recipient: rfc822;r4@example.net\nAction: failed\n"
                "Diagnostic-Code: smtp; 552 Quota exceeded\n"),
         2, "r4@example.net"},
        {report("message/disposition-notification",
                "Final-Recipient: rfc822;r5@example.net\n"
                "Disposition: manual-action/MDN-sent-manually; displayed\n"),
         14, "r5@example.net"},
        {report("message/feedback-report", "Feedback-Type: virus\n"), 10, ""},
        {report("message/feedback-report", "Feedback-Type: fraud\n"), 15, ""},
        {report("message/feedback-report", "Feedback-Type: other\n"), 7, ""},
        // No action and no phrase: the last cascade rule.
        {report("message/delivery-status", "Final-Recipient: rfc822;r6@example.net\n"), 1, "r6@example.net"},
    };
    for (const Case& c : cases) {
        const Result r = viaClassifier(c.mime);
        EXPECT_EQ(r.type, c.type) << c.mime;
        EXPECT_EQ(r.address, c.address) << c.mime;
    }
}

TEST(BounceComponent, TheThreeEntriesAgree) {
    const std::string path = kDir + "report_failed.eml";
    const std::string mime = readFile(path);
    // One component for each entry, so a result left by one can't be taken for the result of
    // another.
    Held<ClsBounce> byEml(ClsBounce::createNewCls()), byMime(ClsBounce::createNewCls()),
        byEmail(ClsBounce::createNewCls());
    Held<ClsEmail> email(ClsEmail::createNewCls());
    Xs p(path), m(mime);
    ASSERT_TRUE(byEml->ExamineEml(p)) << lastError(*byEml);
    ASSERT_TRUE(byMime->ExamineMime(m));
    ASSERT_TRUE(email->SetFromMimeText(m));
    ASSERT_TRUE(byEmail->ExamineEmail(*email));
    const Result a = results(*byEml), b = results(*byMime), c = results(*byEmail);
    EXPECT_EQ(a.type, 1);
    EXPECT_EQ(a.address, "mia@example.net");
    // Makes sure there is data at all; otherwise the comparisons below could pass with three empty
    // strings.
    EXPECT_NE(a.data.find("Action: failed"), std::string::npos);
    for (const Result* r : {&b, &c}) {
        EXPECT_EQ(r->type, a.type);
        EXPECT_EQ(r->address, a.address);
        EXPECT_EQ(r->data, a.data);
    }
    EXPECT_NE(lastError(*byEml).find("Hard bounce"), std::string::npos);
}

// A good examination comes first so that there is something to clear: type 2 must be gone after
// the failure, together with address and data.
TEST(BounceComponent, FailedExaminationClearsTheResults) {
    Held<ClsBounce> b(ClsBounce::createNewCls());
    Xs good(kDir + "mailbox_full.eml");
    ASSERT_TRUE(b->ExamineEml(good));
    ASSERT_EQ(b->get_BounceType(), 2);

    Xs missing(kDir + "no_such_file.eml");
    EXPECT_FALSE(b->ExamineEml(missing));
    // The call returned false, yet the text must not hold this word; a caller has to go by the
    // return value.
    EXPECT_EQ(lastError(*b).find("Failed."), std::string::npos);
    Result r = results(*b);
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.address, "");
    EXPECT_EQ(r.data, "");

    // Puts type 2 back, so that "Not a bounce." below can come from the junk text alone.
    ASSERT_TRUE(b->ExamineEml(good));
    // Text that is no MIME still yields an email to classify.
    Xs junk("no header here at all");
    // True means that the text was examined, not that a bounce was found.
    EXPECT_TRUE(b->ExamineMime(junk));
    EXPECT_NE(lastError(*b).find("Not a bounce."), std::string::npos);
}

TEST(BounceComponent, Descriptions) {
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(0), "Not a bounce.");
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(11), "Suspected bounce.");
    EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(15), "Abuse/fraud feedback report");
    // 15 is the last type with a description; 16 is the first past it, and negative numbers must
    // not reach the table either.
    for (int n : {16, -1, 1000}) EXPECT_STREQ(ClsBounce::getBounceTypeDescrip(n), "Undefined");
}

}  // namespace
