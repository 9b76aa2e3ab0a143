// The part tree: a new email's fields, content-type rules, enclosure
// searches, conversion to multipart, cloning and the attachment walk.
#include <gtest/gtest.h>

#include "EmailOracle.h"

namespace {

// Reads the names by index, so the result keeps the order in which the fields are stored. The
// order can then be compared as well as the set of names.
std::vector<std::string> fieldNames(const Email2& e) {
    std::vector<std::string> names;
    LogNull log;
    for (int i = 0; i < e.getNumHeaderFields(); ++i) {
        StringBuffer n;
        e.getHeaderFieldName(i, n, log);
        names.push_back(n.getString());
    }
    return names;
}

// The buffer starts out empty, so a field that is absent and one with an empty value both come
// back as "". A test that must tell the two apart has to ask hasHeaderField instead.
std::string field(const Email2& e, const char* name) {
    StringBuffer v;
    LogNull log;
    e.getHeaderFieldUtf8(name, v, log);
    return v.getString();
}

// Gives the name the part presents, which need not be one that was set. It can come from
// Content-Location or be made up from the content type, as the test of presented names shows.
std::string filenameOf(const Email2& e) {
    StringBuffer n;
    LogNull log;
    e.getFilenameUtf8(n, log);
    return n.getString();
}

// A multipart part of type with the given children.
Email2* enclosure(Email2& email, const char* type, std::initializer_list<Email2*> children) {
    LogNull log;
    // The new part shares the common object of email and comes back as a raw pointer. The caller
    // holds it until it is inserted into a parent, which then takes it over. That is why the tests
    // keep only the outermost part in a unique_ptr.
    Email2* p = Email2::createNewObject0(email.getCommon());
    p->setContentTypeUtf8(type, nullptr, nullptr, nullptr, 0, "b-123", nullptr, nullptr, log);
    // Index -1 appends, so the children end up in the order of the list.
    for (Email2* c : children) p->insertSubPartAtIndex(c, -1);
    return p;
}

// Builds on newPart and then marks the part as a named attachment. As with enclosure, the raw
// pointer belongs to the caller until the part is inserted somewhere.
Email2* attachmentPart(Email2& email, const char* type, const char* filename, const std::string& body) {
    LogNull log;
    Email2* p = newPart(email, type, body, log);
    p->setDisposition("attachment", log);
    p->setFilenameUtf8(filename, log);
    return p;
}

}  // namespace

TEST(EmailTree, NewEmailHasTheDefaultFieldsInOrderAndWritesThemAlone) {
    TestEmail e;
    EXPECT_EQ(fieldNames(*e), (std::vector<std::string>{"MIME-Version", "Date", "Message-ID", "Content-Type",
                                                        "Content-Transfer-Encoding", "X-Priority"}));
    EXPECT_EQ(field(*e, "MIME-Version"), "1.0");
    EXPECT_EQ(field(*e, "Content-Type"), "text/plain; charset=us-ascii; format=flowed");
    EXPECT_EQ(field(*e, "Content-Transfer-Encoding"), "7bit");
    EXPECT_EQ(field(*e, "X-Priority"), "3 (Normal)");

    const std::string mime = writeMime(*e);
    // Without at least four characters the offset size() - 4 below would wrap round and substr
    // would throw, so this check has to stop the test.
    ASSERT_GE(mime.size(), 4u);
    EXPECT_EQ(mime.substr(mime.size() - 4), "\r\n\r\n");
    // The first blank line is also the end of the text, so the output is the header alone with
    // nothing after it.
    EXPECT_EQ(mime.find("\r\n\r\n"), mime.size() - 4);
    // python reads the same six fields, a date and a Message-ID it can parse.
    auto facts = oracleFacts(mime);
    EXPECT_EQ(fact(facts, "rawnames|"),
              "rawnames|MIME-Version,Date,Message-ID,Content-Type,Content-Transfer-Encoding,X-Priority");
    EXPECT_NE(fact(facts, "date|"), "(none)");
    const std::string id = fact(facts, "msgid|");
    // The fact keeps its key in front: "msgid|" fills positions 0 to 5, the 40 hex digits 6 to 45,
    // and the '@' stands at 46. A length above 48 leaves at least two characters for the domain
    // and keeps the index below in range.
    ASSERT_GT(id.size(), 48u);
    EXPECT_TRUE(matchesHexId(id.substr(6, 40)));
    EXPECT_EQ(id[46], '@');
}

TEST(EmailTree, NoFormatFlowedSwitchDropsTheParameter) {
    // The switch is static and so shared by all tests in the process. It takes effect while the
    // email is being built, so it is set just before the constructor and put back right after it.
    // The email keeps the header it was built with.
    _lvContentType::m_noFormatFlowed = true;
    TestEmail e;
    _lvContentType::m_noFormatFlowed = false;
    EXPECT_EQ(field(*e, "Content-Type"), "text/plain; charset=us-ascii");
}

TEST(EmailTree, ContentTypeRules) {
    TestEmail e;
    LogNull log;
    e->setContentTypeUtf8("image/png", "a.png", nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    // An empty type is ignored and does not reset the field, so image/png from the call before is
    // still there.
    e->setContentTypeUtf8("", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    EXPECT_EQ(field(*e, "Content-Type"), "image/png");

    // The media type is stored in lower case and the boundary is written in quotes. The text/html
    // passed as the last argument does not show up in the field.
    e->setContentTypeUtf8("Multipart/Related", nullptr, nullptr, nullptr, 0, "xyz", nullptr, "text/html", log);
    EXPECT_EQ(field(*e, "Content-Type"), "multipart/related; boundary=\"xyz\"");

    // A text attachment without its own code page names no charset; a text
    // body without any charset is us-ascii.
    Email2* att = attachmentPart(*e, "text/plain", "notes.txt", "hi");
    // attachmentPart sets the disposition after newPart has already set the type. The field has to
    // be rebuilt before it can reflect that the part is now an attachment and drop the charset.
    att->refreshContentTypeHeader(log);
    EXPECT_EQ(field(*att, "Content-Type"), "text/plain");
    Email2* body = newPart(*e, "text/plain", "hi", log);
    EXPECT_EQ(field(*body, "Content-Type"), "text/plain; charset=us-ascii; format=flowed");
    // Neither part was inserted into e, so nothing else frees them.
    delete att;
    delete body;
}

TEST(EmailTree, EnclosureSearchLooksFourLevelsDown) {
    TestEmail e;
    LogNull log;
    // Builds from the inside out. chain(1) is the related part itself, and each further level
    // wraps it in one more mixed. Placed under the alternative root at depth 0, chain(4) puts the
    // related part at depth 4, the last one searched, and chain(5) puts it at depth 5, where it is
    // missed.
    auto chain = [&](int levels) {
        // mixed > mixed > ... > related, the related part at depth `levels`.
        Email2* inner = enclosure(*e, "multipart/related", {newPart(*e, "text/html", "<p>x</p>", log)});
        for (int i = 1; i < levels; ++i) inner = enclosure(*e, "multipart/mixed", {inner});
        return inner;
    };
    std::unique_ptr<Email2> four(enclosure(*e, "multipart/alternative", {chain(4)}));
    std::unique_ptr<Email2> five(enclosure(*e, "multipart/alternative", {chain(5)}));
    EXPECT_NE(four->findMultipartEnclosure(Email2::kRelated, 0), nullptr);
    EXPECT_EQ(five->findMultipartEnclosure(Email2::kRelated, 0), nullptr);

    std::unique_ptr<Email2> replace(enclosure(*e, "multipart/x-mixed-replace", {}));
    _lvParentEmailPtr where;
    // multipart/x-mixed-replace counts as mixed. The search tests the starting part first, so a
    // match there has no parent and depth 0.
    EXPECT_EQ(replace->findMultipartEnclosureV2(Email2::kMixed, 0, where), replace.get());
    EXPECT_EQ(where.m_parent, nullptr);
    EXPECT_EQ(where.m_depth, 0);

    // This is the second mixed part of the chain. The related part lies two levels further down.
    Email2* rel = four->getPart(0)->getPart(0);
    EXPECT_EQ(four->getPart(0)->findMultipartEnclosureV2(Email2::kMixed, 0, where), four->getPart(0));
    // Several mixed parts are nested here, and the search returns the one nearest the root. The
    // output then tells where it hangs: child 0 of the alternative, one level down.
    EXPECT_EQ(four->findMultipartEnclosureV2(Email2::kMixed, 0, where), four->getPart(0));
    EXPECT_EQ(where.m_parent, four.get());
    EXPECT_EQ(where.m_index, 0);
    EXPECT_EQ(where.m_depth, 1);
    EXPECT_NE(rel, nullptr);
}

TEST(EmailTree, ConvertToMultipartMovesTheFormerContentDown) {
    LogNull log;
    TestEmail empty;
    // With no body there is nothing to move, so the result is a multipart without children, not
    // one holding an empty text part.
    empty->convertToMultipartX("multipart/mixed", log);
    EXPECT_EQ(empty->getNumParts(), 0);
    EXPECT_TRUE(empty->isMultipartMixed());

    TestEmail e;
    e->setBodyDb(bufferOf("hello"));
    e->convertToMultipartX("multipart/mixed", log);
    ASSERT_EQ(e->getNumParts(), 1);
    EXPECT_STREQ(e->getPart(0)->contentTypeText(), "text/plain");
    EXPECT_EQ(bytesOf(e->getPart(0)->m_body), "hello");
    // The call passes no boundary, so the conversion has to make one up. The transfer encoding
    // described the old body and must not stay on the enclosing part.
    EXPECT_GT(e->m_contentType.m_boundary.getSize(), 10u);
    EXPECT_FALSE(e->hasHeaderField("Content-Transfer-Encoding", log));

    TestEmail alt;
    alt->setContentTypeUtf8("multipart/alternative", nullptr, nullptr, nullptr, 0, "alt-1", nullptr, nullptr, log);
    alt->insertSubPartAtIndex(newPart(*alt, "text/plain", "p", log), -1);
    alt->insertSubPartAtIndex(newPart(*alt, "text/html", "<b>h</b>", log), -1);
    // An email that is already multipart moves down as a whole. The new mixed root gets one child,
    // the alternative, which still holds its own two parts.
    alt->convertToMultipartX("multipart/mixed", log);
    ASSERT_EQ(alt->getNumParts(), 1);
    EXPECT_TRUE(alt->getPart(0)->isMultipartAlternative());
    EXPECT_EQ(alt->getPart(0)->getNumParts(), 2);
    // What python reads: mixed > alternative > plain, html.
    auto parts = factsWith(oracleFacts(writeMime(*alt)), "part|");
    // The number after "part|" is the nesting depth. Each substr length is that of the expected
    // text, for example 7 + 15 + 1 = 23 for "part|0|multipart/mixed|", so whatever follows on the
    // line is not compared.
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(parts[0].substr(0, 23), "part|0|multipart/mixed|");
    EXPECT_EQ(parts[1].substr(0, 29), "part|1|multipart/alternative|");
    EXPECT_EQ(parts[2].substr(0, 18), "part|2|text/plain|");
    EXPECT_EQ(parts[3].substr(0, 17), "part|2|text/html|");
}

TEST(EmailTree, RecursiveEncodingChangesOnlyTextParts) {
    TestEmail e;
    LogNull log;
    e->setContentTypeUtf8("multipart/mixed", nullptr, nullptr, nullptr, 0, "m-1", nullptr, nullptr, log);
    e->insertSubPartAtIndex(newPart(*e, "text/plain", "t", log), -1);
    e->insertSubPartAtIndex(newPart(*e, "image/png", "\x89PNG", log), -1);
    // The call on the root reaches the children, but the image is skipped: its field still reads
    // as empty, while the text part says base64.
    e->setContentEncodingRecursive("base64", log);
    EXPECT_EQ(field(*e->getPart(0), "Content-Transfer-Encoding"), "base64");
    EXPECT_EQ(field(*e->getPart(1), "Content-Transfer-Encoding"), "");
}

TEST(EmailTree, TermValuesAndUniqueAlternatives) {
    TestEmail e;
    e->setBodyDb(bufferOf("the body"));
    StringBuffer subject, body;
    e->supplyTermValue("Subject", subject);
    // Term names are matched without regard to case. A new email has no subject, so that term
    // leaves its buffer empty.
    e->supplyTermValue("BODY", body);
    EXPECT_EQ(subject.getSize(), 0u);
    EXPECT_STREQ(body.getString(), "the body");

    LogNull log;
    std::unique_ptr<Email2> html(newPart(*e, "text/html", "a", log)), upper(newPart(*e, "TEXT/HTML", "b", log));
    // The type is written straight into the member because setContentTypeUtf8 turns it into lower
    // case, and the comparison below needs two spellings. Only the first part enters the list: the
    // second differs just in case, and the third is the first one again.
    upper->m_contentType.m_mediaType.setString("TEXT/HTML");
    ExtPtrArray list;
    Email2::checkAddEmailUniqueContentType(html.get(), list);
    Email2::checkAddEmailUniqueContentType(upper.get(), list);
    Email2::checkAddEmailUniqueContentType(html.get(), list);
    EXPECT_EQ(list.getSize(), 1);
}

TEST(EmailTree, CloneIsDeepAndWritesTheSameMime) {
    TestEmail e;
    LogNull log;
    e->setContentTypeUtf8("multipart/mixed", nullptr, nullptr, nullptr, 0, "m-2", nullptr, nullptr, log);
    e->insertSubPartAtIndex(newPart(*e, "text/plain", "text", log), -1);
    // The length 6 is given because the data holds a zero byte, at which a plain C string would
    // end.
    e->insertSubPartAtIndex(attachmentPart(*e, "image/png", "p.png", std::string("\x89PNG\0\1", 6)), -1);
    e->addRecipient(Email2::kTo, "Ann", "ann@example.com", log);
    e->getCommon()->m_charset.setByCodePage(65001);

    // With true, the clone borrows the attachment's bytes from the original but still copies the
    // text body. With false it copies both. The common object is new in either mode as far as the
    // settings go: the code page is carried over, the object is not shared.
    std::unique_ptr<Email2> copy(e->clone_v3(true, log));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->getCommon(), e->getCommon());
    EXPECT_EQ(copy->getCommon()->m_charset.getCodePage(), 65001);
    EXPECT_EQ(copy->getNumRecipients(Email2::kTo), 1);
    EXPECT_TRUE(copy->getPart(1)->m_body.isBorrowed());
    EXPECT_FALSE(copy->getPart(0)->m_body.isBorrowed());
    EXPECT_EQ(writeMime(*copy), writeMime(*e));
    std::unique_ptr<Email2> own(e->clone_v3(false, log));
    EXPECT_FALSE(own->getPart(1)->m_body.isBorrowed());
    // Destroying the original shows that the second clone stands on its own. The first one still
    // refers to the original's attachment bytes, so its second part must not be read from here on.
    e.root.reset();
    EXPECT_EQ(bytesOf(own->getPart(1)->m_body), std::string("\x89PNG\0\1", 6));
}

TEST(EmailAttachments, WalkOrderAndRules) {
    LogNull log;
    {
        TestEmail e;
        e->setContentTypeUtf8("application/pdf", nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
        e->setBodyDb(bufferOf("%PDF"));
        // A single-part email that is not text counts as its own attachment. It has no parent to
        // be taken out of, so dropping and extracting it both fail.
        EXPECT_EQ(e->getNumAttachments(log), 1);
        EXPECT_EQ(e->getAttachment(0), e.root.get());
        EXPECT_FALSE(e->dropSingleAttachment(0, log));
        EXPECT_EQ(e->extractAttachment(0), nullptr);
    }
    {
        // After an alternative, a plain text part is an attachment; before it, not.
        TestEmail e;
        e->setContentTypeUtf8("multipart/mixed", nullptr, nullptr, nullptr, 0, "m", nullptr, nullptr, log);
        e->insertSubPartAtIndex(newPart(*e, "text/plain", "before", log), -1);
        e->insertSubPartAtIndex(enclosure(*e, "multipart/alternative",
                                          {newPart(*e, "text/plain", "a", log), newPart(*e, "text/html", "b", log)}),
                                -1);
        e->insertSubPartAtIndex(newPart(*e, "text/plain", "after", log), -1);
        Email2* inlineImage = newPart(*e, "image/gif", "GIF89a", log);
        inlineImage->setDisposition("inline", log);
        e->insertSubPartAtIndex(inlineImage, -1);
        Email2* rfc822 = newPart(*e, "message/rfc822", "Subject: x\r\n\r\nx", log);
        e->insertSubPartAtIndex(rfc822, -1);
        // Two of the five parts count: the text after the alternative and the inline GIF. The text
        // before it, the alternative's own bodies and the unnamed message/rfc822 part do not.
        ASSERT_EQ(e->getNumAttachments(log), 2);
        EXPECT_EQ(bytesOf(e->getAttachment(0)->m_body), "after");
        EXPECT_EQ(e->getAttachment(1), inlineImage);
        rfc822->setDisposition("attachment", log);
        rfc822->setFilenameUtf8("Saved.MHT", log);
        EXPECT_EQ(e->getNumAttachments(log), 3);
        // Extracting unlinks the part from the tree and hands it to the caller, who must delete
        // it. Five parts become four.
        std::unique_ptr<Email2> taken(e->extractAttachment(1));
        EXPECT_EQ(taken.get(), inlineImage);
        EXPECT_EQ(e->getNumParts(), 4);
    }
    {
        // An inline image without a name under related is not one.
        TestEmail e;
        Email2* img = newPart(*e, "image/png", "PNG", log);
        img->setDisposition("inline", log);
        e->setContentTypeUtf8("multipart/related", nullptr, nullptr, nullptr, 0, "r", nullptr, nullptr, log);
        e->insertSubPartAtIndex(newPart(*e, "text/html", "<img>", log), -1);
        e->insertSubPartAtIndex(img, -1);
        EXPECT_EQ(e->getNumAttachments(log), 0);
        img->setDisposition("attachment", log);
        EXPECT_EQ(e->getNumAttachments(log), 1);
    }
    {
        // PDFs under an alternative are attachments 0 and 1; dropping 1
        // removes the second. Nested related hides its attachment.
        TestEmail e;
        e->setContentTypeUtf8("multipart/alternative", nullptr, nullptr, nullptr, 0, "a", nullptr, nullptr, log);
        e->insertSubPartAtIndex(newPart(*e, "text/plain", "p", log), -1);
        e->insertSubPartAtIndex(newPart(*e, "text/html", "h", log), -1);
        e->insertSubPartAtIndex(newPart(*e, "application/pdf", "one", log), -1);
        e->insertSubPartAtIndex(newPart(*e, "application/pdf", "two", log), -1);
        ASSERT_EQ(e->getNumAttachments(log), 2);
        // The index counts attachments, not parts: attachment 1 is the child at index 3 here,
        // behind the two text bodies and the first PDF.
        EXPECT_TRUE(e->dropSingleAttachment(1, log));
        EXPECT_EQ(e->getNumParts(), 3);
        EXPECT_EQ(bytesOf(e->getAttachment(0)->m_body), "one");

        TestEmail r;
        r->setContentTypeUtf8("multipart/related", nullptr, nullptr, nullptr, 0, "r", nullptr, nullptr, log);
        r->insertSubPartAtIndex(
            enclosure(*r, "multipart/related", {attachmentPart(*r, "application/pdf", "x.pdf", "x")}), -1);
        EXPECT_EQ(r->getNumAttachments(log), 0);
    }
}

TEST(EmailAttachments, DropAttachmentsKeepsWhatOnlyTheWalkFinds) {
    TestEmail e;
    LogNull log;
    e->setContentTypeUtf8("multipart/mixed", nullptr, nullptr, nullptr, 0, "m", nullptr, nullptr, log);
    e->insertSubPartAtIndex(
        enclosure(*e, "multipart/alternative",
                  {newPart(*e, "text/plain", "a", log), newPart(*e, "application/pdf", "in alt", log)}),
        -1);
    e->insertSubPartAtIndex(attachmentPart(*e, "application/zip", "z.zip", "PK"), -1);
    e->insertSubPartAtIndex(newPart(*e, "text/plain", "follows", log), -1);
    EXPECT_EQ(e->getNumAttachments(log), 3);
    // Goes by a narrower rule than the count above. Only the zip goes; the PDF inside the
    // alternative and the text after it stay, so both the parts and the attachments fall from
    // three to two.
    e->dropAttachments();
    EXPECT_EQ(e->getNumParts(), 2);
    EXPECT_EQ(e->getNumAttachments(log), 2);
}

TEST(EmailAttachments, PresentedNamesAndTypeTable) {
    TestEmail e;
    LogNull log;
    std::unique_ptr<Email2> gif(newPart(*e, "image/gif", "", log)), odd(newPart(*e, "x-odd/thing", "", log)),
        octet(newPart(*e, "application/octet-stream", "", log));
    // Without a name of its own, a part gets one made from its type. An unknown type and
    // application/octet-stream both end in .dat.
    EXPECT_EQ(filenameOf(*gif), "attachedFile.gif");
    EXPECT_EQ(filenameOf(*odd), "attachedFile.dat");
    EXPECT_EQ(filenameOf(*octet), "attachedFile.dat");
    gif->setHeaderField("Content-Location", "http://example.com/pic.gif", log);
    EXPECT_EQ(filenameOf(*gif), "http://example.com/pic.gif");
    // A file name wins over the Content-Location used before it, and an encoded word is decoded:
    // =C3=A9 becomes the two UTF-8 bytes of the accented e.
    gif->setFilenameUtf8("=?utf-8?Q?caf=C3=A9.gif?=", log);
    EXPECT_EQ(filenameOf(*gif), "caf\xC3\xA9.gif");

    e->setContentTypeUtf8("multipart/mixed", nullptr, nullptr, nullptr, 0, "m", nullptr, nullptr, log);
    e->insertSubPartAtIndex(attachmentPart(*e, "application/pdf", "dir/sub\\report.pdf", "%PDF"), -1);
    // Both kinds of separator are cut, so dir/sub\report.pdf leaves report.pdf.
    e->removeAttachmentPaths(log);
    EXPECT_EQ(filenameOf(*e->getPart(0)), "report.pdf");
    auto facts = factsWith(oracleFacts(writeMime(*e)), "part|1|");
    ASSERT_EQ(facts.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the beginning of the line
    // and ignores the rest.
    EXPECT_EQ(facts[0].rfind("part|1|application/pdf|report.pdf|", 0), 0u) << facts[0];

    StringBuffer ext, type;
    EXPECT_TRUE(Email2::getExtensionFromType("IMAGE/JPEG", ext));
    EXPECT_STREQ(ext.getString(), "jpg");
    ext.clear();
    EXPECT_TRUE(Email2::getExtensionFromType("text/html", ext));
    EXPECT_STREQ(ext.getString(), "html");
    EXPECT_FALSE(Email2::getExtensionFromType("x-none/none", ext));
    Email2::getTypeFromExtension("pdf", type);
    EXPECT_STREQ(type.getString(), "application/pdf");
}
