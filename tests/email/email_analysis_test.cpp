// Content analysis: the language guess over counted scripts, the global
// keys against md5sum, linked domains and unspamming of obfuscated links.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "EmailComponentRef.h"
#include "email/Email2.h"
#include "util/ClsStringArray.h"

namespace {

// n counts copies, not bytes: repeat(kCyr, 40) is 40 letters in 80 bytes. A count of zero gives an
// empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Each constant is one letter in its two UTF-8 bytes, so the count given to repeat is the number
// of letters of that script in the text.
const std::string kCyr = "\xd0\x96", kGreek = "\xce\xa9", kHebrew = "\xd7\x90", kArabic = "\xd8\xb9",
                  kAccented = "\xc3\xa9";

// Loads a stub message just to set the charset, then overwrites subject and body in the tree with
// UTF-8. This lets a case pair a charset with letters it could not encode, such as Cyrillic under
// iso-8859-1.
std::string language(const std::string& charset, const std::string& subject, const std::string& body) {
    EmailRef e;
    EXPECT_TRUE(
        load(e, "From: a@example.com\r\nSubject: x\r\nContent-Type: text/plain; charset=" + charset + "\r\n\r\nx\r\n"));
    // The tree holds UTF-8 whatever the charset.
    Email2* root = e->get_email2_careful();
    LogNull log;
    root->setHeaderField("Subject", subject.c_str(), log);
    root->setBodyDb(bufferOf(body));
    XString out;
    e->get_Language(out);
    return S(out);
}

TEST(EmailAnalysis, LanguageFromCharsetAndCounts) {
    struct Case {
        const char* name;
        const char* charset;
        std::string subject, body;
        const char* expected;
    };
    // The counts sit around the limits where the guess changes. Hebrew 25 against Arabic 21 still
    // gives arabic although Hebrew has more letters, while 31 against 21 gives hebrew. Changing a
    // count by a few letters can move a case to another rule.
    const Case cases[] = {
        {"latin1 charset wins", "iso-8859-1", repeat(kCyr, 5), repeat(kCyr, 40), "latin1"},
        {"cyrillic first at a tie", "utf-8", repeat(kCyr, 3) + repeat(kGreek, 3), "plain", "russian"},
        {"more greek", "utf-8", repeat(kCyr, 3) + repeat(kGreek, 4), "plain", "greek"},
        {"body arabic", "utf-8", "Hello", repeat(kHebrew, 12) + repeat(kArabic, 15), "arabic"},
        {"both past the level", "utf-8", "Hello", repeat(kHebrew, 25) + repeat(kArabic, 21), "arabic"},
        {"hebrew a level higher", "utf-8", "Hello", repeat(kHebrew, 31) + repeat(kArabic, 21), "hebrew"},
        {"charset rule falls through", "windows-1251", "Hello", repeat(kCyr, 10) + repeat(kAccented, 30), "russian"},
        {"ascii only", "utf-8", "Hello there", "Only ASCII here.", "latin1"},
        {"turkish charset", "iso-8859-9", "x", "x", "turkish"},
    };
    for (const Case& c : cases) EXPECT_EQ(language(c.charset, c.subject, c.body), c.expected) << c.name;
}

// second selects ComputeGlobalKey2. The encoded key is returned as text; with hex, folding halves
// it from 32 digits to 16, that is from 16 bytes to 8.
std::string key(EmailRef& e, bool second, const char* encoding, bool fold) {
    Xs enc(encoding);
    XString out;
    EXPECT_TRUE(second ? e->ComputeGlobalKey2(enc, fold, out) : e->ComputeGlobalKey(enc, fold, out));
    return S(out);
}

TEST(EmailAnalysis, GlobalKeys) {
    const std::string head =
        "Message-ID: <id1@x>\r\nSubject:  Big   news \r\nFrom: Ann <Ann@X.test>\r\nDate: Mon, 1 Jan 2024 00:00:00 "
        "+0000\r\n";
    EmailRef a, b;
    ASSERT_TRUE(load(a, head + "To: bob@y.test, Carol@y.test\r\nCC: dave@z.test\r\n\r\nbody\r\n"));
    ASSERT_TRUE(load(b, head + "To: DAVE@z.test\r\nCC: carol@Y.test, bob@y.test\r\n\r\nbody\r\n"));
    // Both emails name bob, Carol and dave, but in another order, in other letter case and split
    // differently between To and CC. The second key must ignore all that; the first one uses the
    // To field as stored and so differs.
    EXPECT_EQ(key(a, true, "hex", false), key(b, true, "hex", false));
    EXPECT_EQ(key(a, true, "hex", false).size(), 32u);
    EXPECT_EQ(key(a, true, "hex", true).size(), 16u);
    EXPECT_NE(key(a, false, "hex", false), key(b, false, "hex", false));

    // The first key is the MD5 of the stored values joined.
    StringBuffer id, subject, from, date, to;
    LogNull log;
    Email2* root = a->get_email2_careful();
    root->getHeaderFieldUtf8("Message-ID", id, log);
    root->getHeaderFieldUtf8("Subject", subject, log);
    root->getHeaderFieldUtf8("From", from, log);
    root->getHeaderFieldUtf8("Date", date, log);
    root->getHeaderFieldUtf8("To", to, log);
    TempDir d;
    // The order of the five values matters and nothing is put between them. CC takes no part in
    // this key.
    d.write("data",
            std::string(id.getString()) + subject.getString() + from.getString() + date.getString() + to.getString());
    std::string hex = key(a, false, "hex", false);
    // md5sum prints lower-case digits followed by the file name, hence the lowering here and the
    // cut to 32 characters below.
    for (char& c : hex) c = static_cast<char>(tolower(c));
    EXPECT_EQ(hex, toolOutput("md5sum " + d.file("data")).substr(0, 32));
}

TEST(EmailAnalysis, LinkedDomainsAndUnSpamify) {
    EmailRef e;
    ASSERT_TRUE(load(e,
                     "From: a@example.com\r\nSubject: links\r\n\r\nsee https://docs.example.org/x, "
                     "http://nodot and https://docs.example.org/y\r\n"));
    Xs html(
        "<html><body><!-- hidden --><a href=\"http://user@%77%77%77.Example.com/path\">x</a>"
        "<A HREF=\"&#104;&#116;&#116;&#112;&#58;&#47;&#47;shop.test/buy\">y</a><!--[if mso]>z<![endif]--></body></html>");
    ASSERT_TRUE(e->AddHtmlAlternativeBody(html));
    ClsStringArray* links = e->GetLinkedDomains();
    ASSERT_TRUE(links);
    std::set<std::string> found;
    for (int i = 0; i < links->get_Count(); ++i) {
        XString s;
        links->GetString(i, s);
        found.insert(S(s));
    }
    EXPECT_EQ(links->get_Count(), 3) << "each link once";
    links->deleteSelf();
    EXPECT_EQ(found, (std::set<std::string>{"https://docs.example.org", "http://www.example.com", "http://shop.test"}));

    e->UnSpamify();
    XString out;
    e->GetHtmlBody(out);
    const std::string cleaned = S(out);
    // Unspamming decodes the link but keeps the user name and the capital in Example; the comments
    // go, together with the text inside them.
    EXPECT_NE(cleaned.find("<A HREF=\"http://shop.test/buy\">"), std::string::npos) << cleaned;
    EXPECT_NE(cleaned.find("href=\"http://user@www.Example.com/path\""), std::string::npos) << cleaned;
    EXPECT_EQ(cleaned.find("<!"), std::string::npos) << cleaned;
    EXPECT_EQ(cleaned.find("hidden"), std::string::npos) << cleaned;
}

}  // namespace
