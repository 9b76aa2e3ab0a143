// Header fields, addresses, dates, Message-IDs and replacement patterns,
// read back by python3's email package.
#include <gtest/gtest.h>

#include <functional>

#include "EmailOracle.h"
#include "core/StringPair.h"
#include "../support/RecordingLog.h"

namespace {

// Gives a field's value as UTF-8 text. Nothing here checks that the field exists, so a test that
// cares about presence must ask hasHeaderField instead of comparing with an empty string.
std::string field(const Email2& e, const char* name) {
    StringBuffer v;
    LogNull log;
    e.getHeaderFieldUtf8(name, v, log);
    return v.getString();
}

// Drops the log. A test that needs to know which field supplied the path calls
// getSmtpReversePathUtf8 itself with a recording log, as the bounce test does.
std::string reversePath(Email2& e) {
    StringBuffer v;
    LogNull log;
    e.getSmtpReversePathUtf8(v, log);
    return v.getString();
}

}  // namespace

// Setting replaces and adding repeats: two sets of X-Thing leave one value, "two", while two adds
// of X-Multi must reach python as two separate fields.
TEST(EmailHeader, SetAddAndRemoveFollowTheirRules) {
    TestEmail e;
    LogNull log;
    e->setHeaderField("X-Thing", "one", log);
    e->setHeaderField("X-Thing", "two", log);
    e->addHeaderField2("X-Multi", "a", log);
    e->addHeaderField2("X-Multi", "b", log);
    // The true argument puts the field at the front: X-First is added after X-Thing and X-Multi,
    // yet index 0 must name it.
    e->addHeaderField2_a("X-First", "f", true, log);
    // For an ordinary name an empty value still makes a field. Reply-To below follows another
    // rule: setting it to empty removes it.
    e->setHeaderField("X-Empty", "", log);
    EXPECT_EQ(field(*e, "X-Thing"), "two");
    EXPECT_TRUE(e->hasHeaderField("X-Empty", log));
    StringBuffer first;
    e->getHeaderFieldName(0, first, log);
    EXPECT_STREQ(first.getString(), "X-First");

    e->setReplyToUtf8("r@example.com", log);
    e->setHeaderField("Reply-To", "", log);
    EXPECT_FALSE(e->hasHeaderField("Reply-To", log));

    e->addRecipient(Email2::kTo, "", "t@example.com", log);
    // The name is given in lower case, so removal must ignore case. Removing the To field also
    // empties the To recipients, since both must describe the same people.
    e->removeHeaderField("to");
    EXPECT_EQ(e->getNumRecipients(Email2::kTo), 0);
    // Bcc recipients are kept in a list with no matching header field. Removing the "Bcc" field
    // therefore finds nothing to remove and leaves the count at 1, unlike To just above.
    e->addRecipient(Email2::kBcc, "", "b@example.com", log);
    EXPECT_FALSE(e->hasHeaderField("Bcc", log));
    e->removeHeaderField("Bcc");
    EXPECT_EQ(e->getNumRecipients(Email2::kBcc), 1);

    e->setHeaderField("Subject", "Quarterly REPORT due", log);
    // The third argument makes the match ignore case: "*report*" finds "REPORT" with true and
    // misses it with false.
    EXPECT_TRUE(e->hasHeaderMatchingUtf8("Subject", "*report*", true, log));
    EXPECT_FALSE(e->hasHeaderMatchingUtf8("Subject", "*report*", false, log));

    auto facts = oracleFacts(writeMime(*e));
    EXPECT_EQ(factsWith(facts, "field|X-Multi|").size(), 2u);
    EXPECT_EQ(fact(facts, "field|X-Thing|"), "field|X-Thing|two");
}

TEST(EmailHeader, RecipientsAndDisplayNamesReadBackByPython) {
    TestEmail e;
    LogNull log;
    // Code page 65001 is UTF-8, which can hold both the Latin and the Cyrillic names used below.
    e->getCommon()->m_charset.setByCodePage(65001);
    e->setFromFullUtf8("\"Jos\xC3\xA9 M\xC3\xBCller\" <jose@example.com>", log);
    // The comma belongs to the name. Written without quotes or encoding, it would split the field
    // into two addresses when python parses it.
    e->addRecipient(Email2::kTo, "Smith, John", "john@example.com", log);
    e->addRecipient(Email2::kTo, "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "ivan@example.ru", log);
    e->addRecipient(Email2::kCc, "", "cc@example.com", log);
    // The comma between the quotes must not split the list. The result counts the recipients this
    // call added, 2, and not the three that Cc then holds.
    EXPECT_EQ(e->addMultipleRecip(Email2::kCc, "a@example.com, \"B, Q\" <b@example.com>", log), 2);
    e->setReplyToUtf8("Help Desk <help@example.com>", log);
    // Builds 362 bytes of UTF-8: 12 to begin with, ten words of 8 bytes and thirty of 9. With an
    // accented letter in each word, the text has to be folded over several encoded words, and
    // comparing the whole value shows that no space or letter is lost where they join.
    std::string subject = "Long subject";
    for (int i = 0; i < 40; ++i) subject += " word\xC3\xA9" + std::to_string(i);
    e->setHeaderField("Subject", subject.c_str(), log);

    auto facts = oracleFacts(writeMime(*e));
    // RFC 5322 allows at most 998 characters in a line, not counting its CRLF.
    EXPECT_LE(maxLine(facts), 998);
    // Comparing whole vectors fixes the order too: From, Reply-To, To, then Cc, with recipients in
    // the order they were added. A recipient without a name leaves the name column empty.
    EXPECT_EQ(factsWith(facts, "addr|"),
              (std::vector<std::string>{
                  "addr|From|Jos\xC3\xA9 M\xC3\xBCller|jose@example.com", "addr|Reply-To|Help Desk|help@example.com",
                  "addr|To|Smith, John|john@example.com", "addr|To|\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD|ivan@example.ru",
                  "addr|Cc||cc@example.com", "addr|Cc||a@example.com", "addr|Cc|B, Q|b@example.com"}));
    EXPECT_EQ(fact(facts, "field|Subject|"), "field|Subject|" + subject);
    // The recipient field took the name the list member spells.
    EXPECT_NE(fact(facts, "rawnames|").find(",CC,"), std::string::npos);
}

TEST(EmailHeader, BFormCharsetsEncodeNamesInB) {
    // Shift_JIS takes the B form; the name still decodes to the same text.
    TestEmail e;
    LogNull log;
    // Code page 932 is Shift_JIS. The name below is given as UTF-8, so it must be converted before
    // it is encoded.
    e->getCommon()->m_charset.setByCodePage(932);
    const char* name = "\xE5\xB1\xB1\xE7\x94\xB0";  // two kanji
    e->addRecipient(Email2::kTo, name, "yamada@example.jp", log);
    const std::string mime = writeMime(*e);
    EXPECT_NE(mime.find("=?shift_jis?B?"), std::string::npos) << mime;
    EXPECT_EQ(fact(oracleFacts(mime), "addr|To|"), std::string("addr|To|") + name + "|yamada@example.jp");
    // False goes with the B form seen in the message above. The Japanese code pages 932 and 50220
    // give false, while UTF-8 and code page 0 give true.
    EXPECT_FALSE(Email2::qbChooseForEmailAddrEncoding(932));
    EXPECT_FALSE(Email2::qbChooseForEmailAddrEncoding(50220));
    EXPECT_TRUE(Email2::qbChooseForEmailAddrEncoding(65001));
    EXPECT_TRUE(Email2::qbChooseForEmailAddrEncoding(0));
}

// Each case brings a line break followed by a Bcc line in through a different setter. The finished
// message is then parsed by python, so what counts is what a reader of the mail would see and not
// how a setter cleans its input.
TEST(EmailHeader, InjectionAttemptsAddNoField) {
    struct Case {
        const char* what;
        std::function<void(Email2&, LogBase&)> apply;
    };
    // The breaks come in several forms: CR LF, a lone LF, and =0D=0A inside an encoded word, which
    // turns into CR LF only after decoding. A check of the raw input alone would miss the last
    // form.
    const std::vector<Case> cases = {
        {"subject", [](Email2& e, LogBase& l) { e.setHeaderField("Subject", "Hi\r\nBcc: evil@example.com", l); }},
        {"other field", [](Email2& e, LogBase& l) { e.addHeaderField2("X-Note", "a\nBcc: evil@example.com", l); }},
        {"field name", [](Email2& e, LogBase& l) { e.setHeaderField("X-A: b\r\nBcc", "evil@example.com", l); }},
        {"from name", [](Email2& e, LogBase& l) { e.setFromName("Ann\r\nBcc: evil@example.com", l); }},
        {"from full",
         [](Email2& e, LogBase& l) { e.setFromFullUtf8("\"Ann\r\nBcc: evil@example.com\" <ann@example.com>", l); }},
        {"recipient name",
         [](Email2& e, LogBase& l) { e.addRecipient(Email2::kTo, "T\r\nBcc: evil@example.com", "t@example.com", l); }},
        {"recipient address",
         [](Email2& e, LogBase& l) { e.addRecipient(Email2::kTo, "", "t@example.com\r\nBcc: evil@example.com", l); }},
        {"encoded subject",
         [](Email2& e, LogBase& l) { e.setHeaderField("Subject", "=?utf-8?Q?Hi=0D=0ABcc:_evil@example.com?=", l); }},
        {"encoded name",
         [](Email2& e, LogBase& l) { e.setHeaderField("To", "=?utf-8?Q?x=0D=0ABcc:_evil?= <t@example.com>", l); }},
        {"content id", [](Email2& e, LogBase& l) { e.setContentId("<a@b>\r\nBcc: evil@example.com", l); }},
        {"file name", [](Email2& e, LogBase& l) { e.setFilenameUtf8("a.txt\r\nBcc: evil@example.com", l); }},
        {"date", [](Email2& e, LogBase& l) { e.setDate("Mon, 1 Jan 2024 10:00:00 +0000\r\nBcc: x@y", l, true); }},
        {"pattern",
         [](Email2& e, LogBase& l) {
             // These two values hold no line break themselves. It arrives with the replacement
             // text for NAME, after the setters have already run, so the replacing step has to
             // deal with it.
             e.setHeaderField("Subject", "Dear NAME", l);
             e.addRecipient(Email2::kTo, "NAME", "t@example.com", l);
         }},
    };
    for (const Case& c : cases) {
        TestEmail e;
        LogNull log;
        c.apply(*e, log);
        // Patterns apply to a copy: the one that goes out.
        ExtPtrArray patterns;
        // The array owns the pairs and frees them when it goes out of scope at the end of each
        // round.
        patterns.setOwnsObjects(true);
        // The pattern is applied in every round, but only the last case contains the text NAME, so
        // the other copies go out without a replacement.
        patterns.appendObject(StringPair::createNewObject2("NAME", "x\r\nBcc: evil@example.com"));
        std::unique_ptr<Email2> copy(e->cloneAndReplace_v3(false, patterns, log));
        ASSERT_TRUE(copy);
        const std::string mime = writeMime(*copy);
        auto facts = oracleFacts(mime);
        // The check is on field names and parsed Bcc addresses, not on the message text, because
        // the letters "Bcc" may rightly remain inside some field's value.
        const std::string names = fact(facts, "rawnames|");
        EXPECT_EQ(names.find("Bcc"), std::string::npos) << c.what << "\n" << mime;
        EXPECT_TRUE(factsWith(facts, "addr|Bcc|").empty()) << c.what;
    }
}

// A refusal has three visible effects: the call returns false, the log gives the reason, and the
// recipient list stays empty.
TEST(EmailHeader, RefusedAddressesSayWhy) {
    struct Case {
        const char* address;
        const char* reason;
    };
    const Case cases[] = {{"a@b\r\nc@d", "line break"},
                          {"<>", "null path"},
                          {"<a@b", "unbalanced"},
                          {"a@b>", "unbalanced"},
                          {"<<a@b>>", "unbalanced"}};
    for (const Case& c : cases) {
        TestEmail e;
        lvtest::RecordingLog log;
        EXPECT_FALSE(e->addRecipient(Email2::kTo, "x", c.address, log)) << c.address;
        EXPECT_TRUE(log.hasError(c.reason)) << c.address << "\n" << log.all();
        EXPECT_EQ(e->getNumRecipients(Email2::kTo), 0);
    }
    TestEmail e;
    LogNull log;
    EXPECT_TRUE(e->addRecipient(Email2::kTo, "x", "<ok@example.com>", log));
}

// ZOD-Bounce-Address copies the From address until it is given a value of its own; from then on
// changes to From leave it alone. The reverse path is read from it first.
TEST(EmailHeader, BounceAddressFollowsFromUntilSetApart) {
    TestEmail e;
    LogNull log;
    e->setFromFullUtf8("First <first@example.com>", log);
    // Only the address is copied, without the display name.
    EXPECT_EQ(field(*e, "ZOD-Bounce-Address"), "first@example.com");
    e->setFromFullUtf8("Second <second@example.com>", log);
    EXPECT_EQ(field(*e, "ZOD-Bounce-Address"), "second@example.com");
    EXPECT_EQ(reversePath(*e), "second@example.com");
    // This value differs from the current From address, which is what sets the field apart: the
    // setFromAddr call after it must not overwrite it.
    e->setHeaderField("ZOD-Bounce-Address", "bounce@example.com", log);
    e->setFromAddr("third@example.com", log);
    EXPECT_EQ(field(*e, "ZOD-Bounce-Address"), "bounce@example.com");
    EXPECT_EQ(reversePath(*e), "bounce@example.com");

    TestEmail r;
    // With the bounce field empty, the reverse path falls back to Return-Path and drops its angle
    // brackets. The log entry fromReturnPath proves which source was used, which the address alone
    // could not.
    r->setHeaderField("ZOD-Bounce-Address", "", log);
    r->setHeaderField("Return-Path", "<rp@example.com>", log);
    lvtest::RecordingLog rec;
    StringBuffer path;
    r->getSmtpReversePathUtf8(path, rec);
    EXPECT_STREQ(path.getString(), "rp@example.com");
    EXPECT_EQ(rec.valueOf("fromReturnPath"), "rp@example.com");

    // Internal fields stay out of what goes to a server.
    StringBuffer out;
    _lvIoParams io;
    // This email still holds the bounce field set above, so the missing prefix is the writer's
    // doing and not a sign that there was nothing to leave out.
    e->assembleMimeBody2(out, nullptr, false, "ZOD-", io, log, 0, false);
    EXPECT_EQ(std::string(out.getString()).find("ZOD-"), std::string::npos);
}

TEST(EmailHeader, FromVariants) {
    TestEmail e;
    LogNull log;
    e->setFromFullUtf8("\"Smith, Ann\" <ann@example.com>", log);
    StringBuffer name, full, addr;
    e->getFromNameUtf8(name, log);
    // The quotes are syntax and are removed; the comma they protected is part of the name and
    // stays.
    EXPECT_STREQ(name.getString(), "Smith, Ann");
    // An empty name does not clear the old one.
    e->setFromName("", log);
    EXPECT_NE(field(*e, "From").find("Smith"), std::string::npos);
    // An address without "@" is ignored, and the previous address stays in force.
    e->setFromAddr("no-at-sign", log);
    e->getFromAddrUtf8(addr);
    EXPECT_STREQ(addr.getString(), "ann@example.com");
    // Text with no address in it is kept as it is and can be read back both from the field and
    // from the full From value.
    e->setHeaderField("From", "Just A Name", log);
    EXPECT_EQ(field(*e, "From"), "Just A Name");
    e->getFromFullUtf8(full, log);
    EXPECT_NE(std::string(full.getString()).find("Just A Name"), std::string::npos);
}

TEST(EmailHeader, EnvelopeRecipientsAreUniqueAndReplaced) {
    TestEmail e;
    LogNull log;
    e->addRecipient(Email2::kTo, "", "USER@example.com", log);
    e->addRecipient(Email2::kCc, "", "KEY@example.com", log);
    e->addRecipient(Email2::kBcc, "", "other@example.com", log);
    ExtPtrArray patterns;
    patterns.setOwnsObjects(true);
    patterns.appendObject(StringPair::createNewObject2("KEY", "user"));
    ExtPtrArraySb out;
    out.setOwnsObjects(true);
    ASSERT_TRUE(e->getAllRecipientAddressesA(out, &patterns, log));
    ASSERT_EQ(out.getSize(), 2);
    EXPECT_STREQ(out.sbAt(0)->getString(), "USER@example.com");
    EXPECT_STREQ(out.sbAt(1)->getString(), "other@example.com");
    StringBuffer all;
    // This form uses no patterns, so all three addresses stay distinct. They come in the order To,
    // Cc, Bcc, and Bcc is included although no header field shows it.
    e->getAllRecipientAddresses(all);
    EXPECT_STREQ(all.getString(), "USER@example.com,KEY@example.com,other@example.com");
}

TEST(EmailHeader, DatesAndMessageIds) {
    TestEmail e;
    lvtest::RecordingLog log;
    // The offset is applied when the date is read, so 10:00 at +0100 gives hour 9, but it is kept
    // in the message, where python still reads +01:00.
    e->setDate("Tue, 5 Mar 2024 10:00:00 +0100", log, true);
    LumvekSysTime t;
    e->getDate(t);
    EXPECT_EQ(t.m_hour, 9);
    EXPECT_EQ(t.m_day, 5);
    auto facts = oracleFacts(writeMime(*e));
    EXPECT_EQ(fact(facts, "date|"), "date|2024-03-05T10:00:00+01:00");

    StringBuffer before;
    e->getHeaderFieldUtf8("Message-ID", before, log);
    // Generating replaces any ID already there, so the value is read before and after and the two
    // must differ.
    ASSERT_TRUE(e->generateMessageID(log));
    StringBuffer after;
    e->getHeaderFieldUtf8("Message-ID", after, log);
    EXPECT_FALSE(after.equals(before));
    // The minimum of 44 is made up of "<", the 40 characters checked next, at least two more, and
    // ">".
    EXPECT_EQ(after.getSize() >= 44 && after.charAt(0) == '<' && after.lastChar() == '>', true);
    EXPECT_TRUE(matchesHexId(std::string(after.getString() + 1, 40)));
}

// The copy takes all replacements while the source keeps its text. Parts are appended with index
// -1, so they stay at 0, 1 and 2 in the order of insertion.
TEST(EmailReplace, PatternsChangeOnlyTheCopy) {
    TestEmail e;
    LogNull log;
    e->setContentTypeUtf8("multipart/mixed", nullptr, nullptr, nullptr, 0, "m-7", nullptr, nullptr, log);
    e->insertSubPartAtIndex(newPart(*e, "text/plain", "Hello A and Name and NAME", log), -1);
    // A part that is not text must keep its bytes, even though "A-bytes" contains a pattern. The
    // text attachment after it is replaced, so the type decides and not the disposition.
    e->insertSubPartAtIndex(newPart(*e, "image/png", "A-bytes", log), -1);
    Email2* textAtt = newPart(*e, "text/plain", "A in attachment", log);
    textAtt->setDisposition("attachment", log);
    e->insertSubPartAtIndex(textAtt, -1);
    e->setHeaderField("Subject", "For A", log);
    e->addRecipient(Email2::kTo, "A", "A@example.com", log);

    ExtPtrArray patterns;
    patterns.setOwnsObjects(true);
    // Patterns run in order, each over the result of the one before, and they mind case. "A"
    // becomes "B" and then "C", and "NAME" becomes "NBME" and then "NCME". "Name" becomes "Ann",
    // whose A survives because the first pattern has already run.
    patterns.appendObject(StringPair::createNewObject2("A", "B"));
    patterns.appendObject(StringPair::createNewObject2("B", "C"));
    patterns.appendObject(StringPair::createNewObject2("Name", "Ann"));
    std::unique_ptr<Email2> copy(e->cloneAndReplace_v3(false, patterns, log));
    ASSERT_TRUE(copy);
    EXPECT_EQ(bytesOf(copy->getPart(0)->m_body), "Hello C and Ann and NCME");
    EXPECT_EQ(bytesOf(copy->getPart(1)->m_body), "A-bytes");
    EXPECT_EQ(bytesOf(copy->getPart(2)->m_body), "C in attachment");
    EXPECT_EQ(field(*copy, "Subject"), "For C");
    StringBuffer to;
    copy->getRecipientAddrUtf8(Email2::kTo, 0, to);
    EXPECT_STREQ(to.getString(), "C@example.com");
    EXPECT_EQ(bytesOf(e->getPart(0)->m_body), "Hello A and Name and NAME");
    // The boundary stays in step with the field the copy writes.
    EXPECT_EQ(copy->m_contentType.m_boundary.getString(), std::string("m-7"));
    auto parts = factsWith(oracleFacts(writeMime(*copy)), "part|");
    // The multipart itself counts as a part, which makes four with its three children.
    EXPECT_EQ(parts.size(), 4u);

    // The same pairs in the opposite order give another result: B to C finds nothing, then A
    // becomes B, and no earlier pattern is run again.
    StringBuffer text("A");
    ExtPtrArray reversed;
    reversed.setOwnsObjects(true);
    reversed.appendObject(StringPair::createNewObject2("B", "C"));
    reversed.appendObject(StringPair::createNewObject2("A", "B"));
    Email2::replaceStringsSb(reversed, text);
    EXPECT_STREQ(text.getString(), "B");
}

TEST(EmailHeader, EncodedWordHelpers) {
    StringBuffer q, b, bom;
    // In the Q form a space is written as "_" and the comma as "=2C", because a bare comma would
    // separate addresses.
    Email2::qEncodeData(reinterpret_cast<const unsigned char*>("a, b"), 4, "utf-8", q);
    EXPECT_STREQ(q.getString(), "=?utf-8?Q?a=2C_b?=");
    // Three bytes fill exactly four base64 characters, so no "=" padding appears before the
    // closing "?=".
    Email2::bEncodeData(reinterpret_cast<const unsigned char*>("abc"), 3, "", b);
    EXPECT_STREQ(b.getString(), "=?utf-8?B?YWJj?=");
    // The three bytes are the UTF-8 byte order mark. Alone it carries no text, so no encoded word
    // is written; the null charset after it writes nothing either, and the buffer stays empty
    // throughout.
    Email2::bEncodeData(reinterpret_cast<const unsigned char*>("\xEF\xBB\xBF"), 3, "utf-8", bom);
    EXPECT_EQ(bom.getSize(), 0u);
    Email2::qEncodeData(reinterpret_cast<const unsigned char*>("x"), 1, nullptr, bom);
    EXPECT_EQ(bom.getSize(), 0u);
}

TEST(EmailHeader, Iso88591HeadersNeverCarryWindows1252Bytes) {
    // The en dash and the euro sign have windows-1252 bytes only: under an
    // iso-8859-1 email they are written in a charset that holds them.
    TestEmail e;
    LogNull log;
    // Code page 28591 is ISO-8859-1. In windows-1252 the en dash is byte 0x96 and the euro sign
    // 0x80; under the label iso-8859-1 python would read both as control characters, and the
    // Subject comparison would fail.
    e->set_charset(28591);
    const char* subject =
        "caf\xC3\xA9 \xE2\x80\x93 \xE2\x82\xAC"
        "5";
    e->setHeaderField("Subject", subject, log);
    // This word fits in ISO-8859-1, so the field shows that ordinary accented text still reads
    // back correctly under the same charset.
    e->setHeaderField("Keywords", "cr\xC3\xA8me", log);
    auto facts = oracleFacts(writeMime(*e));
    EXPECT_EQ(fact(facts, "field|Subject|"), std::string("field|Subject|") + subject);
    EXPECT_EQ(fact(facts, "field|Keywords|"), "field|Keywords|cr\xC3\xA8me");
}
