// The MIME writer and the charset choice, checked by python3's email
// package reading what was written.
#include <gtest/gtest.h>

#include "EmailOracle.h"
#include "platform/OutputDataBuffer.h"
#include "../support/RecordingLog.h"

namespace {

std::string hexOf(const std::string& bytes) { return toHex(bytes); }

// Sets a text body the way the body writers do: the charset is chosen
// for the text first.
void setText(Email2& e, const char* type, const std::string& utf8, LogBase& log) {
    DataBuffer body = bufferOf(utf8);
    e.chooseCharsetIfNecessary(body, log);
    Email2::replaceEmailBody(e, body, true, e.get_charset_codepage(), type, log);
}

std::string writeToStream(Email2& e, bool dotStuff) {
    DataBuffer bytes;
    OutputDataBuffer sink(&bytes);
    StringBuffer unused;
    _lvIoParams io;
    LogNull log;
    e.assembleMimeBody2(unused, &sink, dotStuff, nullptr, io, log, 0, false);
    return bytesOf(bytes);
}

}  // namespace

TEST(EmailWriter, NestedTreeRoundTripsThroughPython) {
    TestEmail e;
    LogNull log;
    e->getCommon()->m_charset.setByCodePage(65001);
    e->setHeaderField("Subject", "Tree", log);
    e->setContentTypeUtf8("multipart/mixed", nullptr, nullptr, nullptr, 0, "outer-b", nullptr, nullptr, log);
    const std::string plain =
        "Gr\xC3\xBC\xC3\x9F"
        "e\r\n.leading dot\r\nline three";
    const std::string html =
        "<html><head></head><body><p>Gr\xC3\xBC\xC3\x9F"
        "e <img src=\"cid:pic\"></p></body></html>";
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    const std::string textAttachment = "col1,col2\r\nx,\xC3\xA9\r\n";

    Email2* alt = Email2::createNewObject0(e->getCommon());
    alt->setContentTypeUtf8("multipart/alternative", nullptr, nullptr, nullptr, 0, "alt-b", nullptr, nullptr, log);
    alt->setContentEncodingNonRecursive("7bit", log);
    Email2* p = newPart(*e, "text/plain", plain, log);
    p->setContentEncodingNonRecursive("8bit", log);
    alt->insertSubPartAtIndex(p, -1);
    Email2* rel = Email2::createNewObject0(e->getCommon());
    rel->setContentTypeUtf8("multipart/related", nullptr, nullptr, nullptr, 0, "rel-b", nullptr, nullptr, log);
    rel->insertSubPartAtIndex(newPart(*e, "text/html", html, log), -1);
    Email2* pic = newPart(*e, "image/png", binary, log);
    pic->setContentEncodingNonRecursive("binary", log);
    pic->setContentId("<pic>", log);
    rel->insertSubPartAtIndex(pic, -1);
    alt->insertSubPartAtIndex(rel, -1);
    e->insertSubPartAtIndex(alt, -1);

    Email2* csv = newPart(*e, "text/csv", textAttachment, log);
    csv->setDisposition("attachment", log);
    csv->setFilenameUtf8("data \xC3\xA9t\xC3\xA9.csv", log);
    csv->m_partCodePage = 65001;
    csv->setContentEncodingNonRecursive("8bit", log);
    csv->refreshContentTypeHeader(log);
    e->insertSubPartAtIndex(csv, -1);
    Email2* bin = newPart(*e, "application/octet-stream", binary, log);
    bin->setDisposition("attachment", log);
    bin->setFilenameUtf8("all.bin", log);
    bin->setContentEncodingNonRecursive("base64", log);
    e->insertSubPartAtIndex(bin, -1);

    const std::string mime = writeMime(*e);
    auto facts = oracleFacts(mime);
    EXPECT_LE(maxLine(facts), 998);
    // The alternative's transfer encoding is not written.
    EXPECT_EQ(mime.find("Content-Transfer-Encoding: 7bit\r\n\r\n--rel-b"), std::string::npos);
    const std::vector<std::string> expected = {
        "part|0|multipart/mixed|-|-|-",
        "part|1|multipart/alternative|-|-|-",
        "part|2|text/plain|-|utf-8|" + hexOf(plain),
        "text|2|" + hexOf(plain),
        "part|2|multipart/related|-|-|-",
        "part|3|text/html|-|utf-8|" + hexOf(html),
        "text|3|" + hexOf(html),
        "part|3|image/png|-|-|" + hexOf(binary),
        "part|1|text/csv|data \xC3\xA9t\xC3\xA9.csv|utf-8|" + hexOf(textAttachment),
        "text|1|" + hexOf(textAttachment),
        "part|1|application/octet-stream|all.bin|-|" + hexOf(binary),
    };
    std::vector<std::string> got = factsWith(facts, "part|"), texts = factsWith(facts, "text|");
    std::vector<std::string> merged;
    for (const std::string& f : facts)
        if (f.rfind("part|", 0) == 0 || f.rfind("text|", 0) == 0) merged.push_back(f);
    EXPECT_EQ(merged, expected) << mime;
    EXPECT_EQ(fact(facts, "field|Subject|"), "field|Subject|Tree");
}

TEST(EmailWriter, CharsetChoiceTableDecodesInPython) {
    struct Case {
        int presetCodePage;  // 0: chosen from the text
        std::string text;
        const char* charset;
    };
    const Case cases[] = {
        {0, "plain ascii", "us-ascii"},
        {0, "caf\xC3\xA9 cr\xC3\xA8me", "iso-8859-1"},
        {1252,
         "price \xE2\x82\xAC"
         "5",
         "windows-1252"},
        {0, "\xE2\x82\xAC and \xD0\x96 and \xCE\xA9", "utf-8"},
        {0, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "iso-8859-5"},
        {0, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99", "shift_jis"},
    };
    for (const Case& c : cases) {
        TestEmail e;
        LogNull log;
        if (c.presetCodePage) e->set_charset(c.presetCodePage);
        setText(*e, "text/plain", c.text, log);
        EXPECT_STREQ(e->get_charset_name(), c.charset) << c.text;
        const std::string mime = writeMime(*e);
        auto facts = oracleFacts(mime);
        EXPECT_EQ(fact(facts, "part|0|text/plain|-|" + std::string(c.charset) + "|").empty(), false);
        EXPECT_EQ(fact(facts, "text|0|"), "text|0|" + hexOf(c.text)) << c.charset << "\n" << mime;
    }
}

TEST(EmailCharset, ChoiceMovesOnlyWhenTheTextDoesNotFit) {
    LogNull log;
    auto after = [&](int start, const char* preferred, const std::string& text) {
        TestEmail e;
        if (start) e->set_charset(start);
        if (preferred) e->getCommon()->m_preferredCharset.setFromUtf8(preferred);
        e->chooseCharsetIfNecessary(bufferOf(text), log);
        return std::string(e->get_charset_name());
    };
    EXPECT_EQ(after(20127, nullptr, "\xC3\xA9"), "utf-8");
    EXPECT_EQ(after(20127, "iso-8859-1", "\xC3\xA9"), "iso-8859-1");
    EXPECT_EQ(after(20127, "utf-8", "\xC3\xA9"), "utf-8");
    EXPECT_EQ(after(28591, nullptr, "\xE2\x82\xAC"), "utf-8");
    EXPECT_EQ(after(1252, nullptr, "\xE2\x82\xAC"), "windows-1252");
    EXPECT_EQ(after(0, nullptr, ""), "");

    lvtest::RecordingLog verbose;
    verbose.m_verboseLogging = true;
    TestEmail e;
    e->set_charset(20127);
    e->chooseCharsetIfNecessary(bufferOf("\xC3\xA9"), verbose);
    EXPECT_NE(verbose.all().find("Unable to convert text body to existing code page."), std::string::npos);

    // Encoded words in windows-1252 in a loaded header point the choice there.
    TestEmail h;
    const char* header = "Subject: =?windows-1252?Q?caf=E9?=\r\n\r\n";
    h->m_header.loadMimeHeaderText(header, static_cast<unsigned>(strlen(header)), nullptr, 0, StringBuffer(), log);
    h->m_header.m_detectedCodePage = h->m_header.getDetectedCP();
    h->chooseCharsetIfNecessary(bufferOf("caf\xC3\xA9"), log);
    EXPECT_STREQ(h->get_charset_name(), "windows-1252");
}

TEST(EmailWriter, BodiesGoOutInTheEmailCharset) {
    LogNull log;
    {
        TestEmail e;
        e->set_charset(28591);
        e->setBodyDb(bufferOf("caf\xC3\xA9"));
        e->setContentEncodingNonRecursive("quoted-printable", log);
        const std::string mime = writeMime(*e);
        EXPECT_NE(mime.find("charset=iso-8859-1"), std::string::npos);
        EXPECT_NE(mime.find("caf=E9"), std::string::npos) << mime;
    }
    {
        // 8-bit text under us-ascii cannot be sent as us-ascii: it goes out
        // as UTF-8 under a label that says so.
        TestEmail e;
        e->setBodyDb(bufferOf("caf\xC3\xA9"));
        const std::string mime = writeMime(*e);
        EXPECT_NE(mime.find("charset=utf-8"), std::string::npos) << mime;
        EXPECT_EQ(fact(oracleFacts(mime), "text|0|"), "text|0|" + hexOf("caf\xC3\xA9"));
    }
    {
        TestEmail e;
        e->set_charset(1252);
        const std::string html =
            "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>"
            "<body>\xE2\x82\xAC</body></html>";
        Email2::replaceEmailBody(*e, bufferOf(html), true, 1252, "text/html", log);
        const std::string part = fact(oracleFacts(writeMime(*e)), "part|0|text/html|-|windows-1252|");
        ASSERT_NE(part, "(none)");
        const std::string written = fromHex(part.substr(part.rfind('|') + 1));
        EXPECT_NE(written.find("charset=windows-1252\""), std::string::npos) << written;
        EXPECT_EQ(written.find("utf-8"), std::string::npos);
        EXPECT_NE(written.find("\x80"), std::string::npos);
    }
    {
        // Unlabelled 8-bit text in an email without a charset.
        TestEmail e;
        e->getCommon()->m_charset.clear();
        e->removeHeaderField("Content-Type");
        e->removeHeaderField("Content-Transfer-Encoding");
        e->setBodyDb(bufferOf("na\xC3\xAFve"));
        const std::string mime = writeMime(*e);
        EXPECT_NE(mime.find("Content-Type: text/plain"), std::string::npos);
        EXPECT_NE(mime.find("Content-Transfer-Encoding: quoted-printable"), std::string::npos) << mime;
    }
    {
        // No line passes 998 octets: a long 8bit line goes quoted-printable.
        TestEmail e;
        e->set_charset(65001);
        e->setBodyDb(bufferOf(std::string(3000, 'x') + "\xC3\xA9"));
        e->setContentEncodingNonRecursive("8bit", log);
        const std::string mime = writeMime(*e);
        auto facts = oracleFacts(mime);
        EXPECT_LE(maxLine(facts), 998);
        EXPECT_EQ(fact(facts, "text|0|"), "text|0|" + hexOf(std::string(3000, 'x') + "\xC3\xA9"));
    }
}

TEST(EmailWriter, DotStuffingOnlyOnStreams) {
    TestEmail e;
    LogNull log;
    e->set_charset(20127);
    e->setBodyDb(bufferOf(".first\r\n.second\r\nthird"));
    e->setContentEncodingNonRecursive("8bit", log);
    const std::string text = writeMime(*e);
    const std::string stuffed = writeToStream(*e, true);
    const std::string plain = writeToStream(*e, false);
    EXPECT_EQ(plain, text);
    EXPECT_NE(text.find("\r\n\r\n.first\r\n.second\r\nthird"), std::string::npos);
    EXPECT_NE(stuffed.find("\r\n\r\n..first\r\n..second\r\nthird"), std::string::npos) << stuffed;
}

TEST(EmailWriter, EncodingsSizesAndCosts) {
    struct Case {
        int codePage;
        const char* encoding;
    };
    for (const Case& c : {Case{936, "base64"}, Case{51932, "base64"}, Case{20127, "7bit"},
                          Case{1252, "quoted-printable"}, Case{65001, "quoted-printable"}})
        EXPECT_STREQ(Email2::encodingForCodePage(c.codePage), c.encoding) << c.codePage;

    struct Safeguard {
        int codePage;
        const char* type;
        const char* before;
        const char* body;
        const char* after;
    };
    const Safeguard table[] = {
        {65001, "text/plain", "8bit", "x", "quoted-printable"},
        {932, "text/plain", "8bit", "x", "base64"},
        {20127, "text/plain", "8bit", "x", "7bit"},
        {65001, "image/png", "binary", "x", "base64"},
        {28591, "text/html", "7bit", "x", "quoted-printable"},
        {20127, "text/html", "7bit", "x", "7bit"},
        {65001, "text/plain", "7bit", "x", "7bit"},
    };
    LogNull log;
    for (const Safeguard& s : table) {
        TestEmail e;
        e->set_charset(s.codePage);
        Email2* part = newPart(*e, s.type, s.body, log);
        part->setContentEncodingNonRecursive(s.before, log);
        e->setContentTypeUtf8("multipart/mixed", nullptr, nullptr, nullptr, 0, "m", nullptr, nullptr, log);
        e->insertSubPartAtIndex(part, -1);
        e->safeguardBodies(log);
        EXPECT_EQ(std::string(part->m_encoding.getString()), s.after) << s.codePage << " " << s.type;
    }

    TestEmail e;
    e->setHeaderField("LVZ-HeaderOnly", "YES", log);
    e->setHeaderField("LVZ-Size", "12345", log);
    EXPECT_EQ(e->getEmailSize(log), 12345u);
    TestEmail sized;
    sized->setBodyDb(bufferOf(std::string(100, 'a')));
    const unsigned plainCost = sized->getSendCost();
    EXPECT_EQ(plainCost, 100u + 60u * 6);
    sized->getCommon()->m_sendSigned = true;
    sized->getCommon()->m_sendEncrypted = true;
    EXPECT_EQ(sized->getSendCost(), (plainCost + 2000) * 100 / 80);
    const unsigned estimate = sized->getEmailSize(log);
    const unsigned actual = static_cast<unsigned>(writeMime(*sized).size());
    EXPECT_NEAR(static_cast<double>(estimate), static_cast<double>(actual), 40.0);
}

TEST(EmailCharset, HtmlMetaAgreesWithTheCharset) {
    LogNull log;
    auto prepared = [&](int codePage, const std::string& html) {
        TestEmail e;
        e->set_charset(codePage);
        DataBuffer b = bufferOf(html);
        e->prepHtmlBody(b, log);
        return bytesOf(b);
    };
    const std::string seven = "<html><head></head><body>x</body></html>";
    EXPECT_EQ(prepared(65001, seven), seven);
    EXPECT_NE(prepared(28591, "<html><head></head><body>\xC3\xA9</body></html>").find("charset=iso-8859-1"),
              std::string::npos);
    const std::string replaced =
        prepared(28591,
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                 "</head><body>x</body></html>");
    EXPECT_NE(replaced.find("charset=iso-8859-1"), std::string::npos);
    EXPECT_EQ(replaced.find("charset=utf-8"), std::string::npos);
}

TEST(EmailCharset, ReceivedBodyRepairs) {
    LogNull log;
    {
        TestEmail e;
        e->getCommon()->m_charset.clear();
        e->setBodyDb(bufferOf("caf\xC3\xA9"));
        e->detectAndSetCharset(log);
        EXPECT_EQ(bytesOf(e->m_body), "caf\xC3\xA9");
        EXPECT_STREQ(e->get_charset_name(), "utf-8");
    }
    {
        TestEmail e;
        e->getCommon()->m_charset.clear();
        e->setBodyDb(bufferOf("caf\xE9"));
        e->detectAndSetCharset(log);
        EXPECT_EQ(bytesOf(e->m_body), "caf\xC3\xA9");
        EXPECT_STREQ(e->get_charset_name(), "iso-8859-1");
    }
    {
        TestEmail e;
        e->getCommon()->m_charset.clear();
        e->setContentTypeUtf8("text/html", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
        e->getCommon()->m_charset.clear();
        e->setBodyDb(bufferOf(std::string("<\0b\0>\0\xE9\0", 8)));
        e->checkFixUnicodeHtml(log);
        EXPECT_EQ(bytesOf(e->m_body), "<b>\xC3\xA9");
        EXPECT_STREQ(e->get_charset_name(), "utf-8");
    }
    {
        TestEmail e;
        e->setBodyDb(bufferOf(std::string("\xFF\xFEh\0i\0", 6)));
        e->checkFixEmailTextBody(log);
        EXPECT_EQ(bytesOf(e->m_body), "hi");
    }
}
