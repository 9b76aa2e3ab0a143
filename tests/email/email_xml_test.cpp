// The email's XML form: xmllint accepts what is written, python's
// ElementTree reads the structure the form promises, and an email read back
// from it writes the MIME python read in the original.
#include <gtest/gtest.h>

#include "EmailComponentRef.h"

namespace {

// A message with every kind of body the form must carry: 8-bit text that
// holds "]]>" and markup, an HTML alternative, a binary attachment and a
// text attachment in 8bit.
const char* const kMessage = R"PY(
msg = EmailMessage()
msg['From'] = 'Jos\u00e9 <jose@example.com>'
msg['To'] = 'Ann <ann@example.com>, bob@example.com'
msg['Subject'] = 'caf\u00e9 ]]> <mime_message>'
msg.set_content('Body with ]]> and </body></mime_message> and caf\u00e9\n', cte='8bit')
msg.add_alternative('<p>caf\u00e9 ]]&gt;</p>', subtype='html')
msg.add_attachment(bytes(range(256)), maintype='application', subtype='octet-stream', filename='all.bin')
msg.add_attachment(b'line ]]> one\nline two\n', maintype='text', subtype='plain', filename='t.txt', cte='8bit')
open(out, 'wb').write(msg.as_bytes(policy=email.policy.SMTP))
)PY";

// The document's structure as python's ElementTree reads it: one line per
// element, "depth tag [attributes] text-length".
std::string pythonTree(TempDir& dir, const std::string& xml) {
    dir.write("e.xml", xml);
    return runPython(
        "import xml.etree.ElementTree as ET\n"
        "def walk(e, d):\n"
        "    attrs = ' '.join('%s=%s' % kv for kv in sorted(e.attrib.items()))\n"
        "    print(d, e.tag, attrs, (e.text or '').strip()[:40].encode('unicode_escape').decode())\n"
        "    for c in e: walk(c, d + 1)\n"
        "walk(ET.parse('" +
        dir.file("e.xml") + "').getroot(), 0)\n");
}

TEST(EmailXml, WrittenFormIsWellFormedAndReadsBackToTheSameMessage) {
    TempDir dir;
    const std::string original = pythonMessage(kMessage);
    const auto theirs = oracleFacts(original);
    EmailRef e;
    ASSERT_TRUE(load(e, original));
    Xs n1("Hidden One"), a1("h1@example.com"), n2(""), a2("h2@example.com");
    ASSERT_TRUE(e->AddBcc(n1, a1));
    ASSERT_TRUE(e->AddBcc(n2, a2));
    Xs list("/tmp/list.txt");
    e->put_FileDistList(list);
    XString xml;
    ASSERT_TRUE(e->GetXml(xml));
    ASSERT_TRUE(dir.write("e.xml", S(xml)));
    EXPECT_EQ(runTool("xmllint --noout " + dir.file("e.xml")).status, 0);

    const std::string tree = pythonTree(dir, S(xml));
    EXPECT_EQ(tree.rfind("0 mime_message", 0), 0u) << tree;
    EXPECT_NE(tree.find("2 content-type boundary="), std::string::npos) << tree;
    EXPECT_NE(tree.find(" multipart/mixed\n"), std::string::npos) << tree;
    EXPECT_NE(tree.find("2 bcc"), std::string::npos) << tree;
    EXPECT_NE(tree.find("4 addr  h1@example.com"), std::string::npos) << tree;
    EXPECT_NE(tree.find("4 name  Hidden One"), std::string::npos) << tree;
    // Bodies never add elements: one mime_message per part (root, two
    // alternatives under one, two attachments) and no more.
    size_t count = 0;
    for (size_t at = tree.find(" mime_message"); at != std::string::npos; at = tree.find(" mime_message", at + 1))
        ++count;
    EXPECT_EQ(count, 6u) << tree;

    for (bool viaFile : {false, true}) {
        SCOPED_TRACE(viaFile);
        EmailRef back;
        if (viaFile) {
            Xs path(dir.file("saved.xml"));
            ASSERT_TRUE(e->SaveXml(path));
            ASSERT_TRUE(back->LoadXml(path));
        } else {
            ASSERT_TRUE(back->SetFromXmlText(xml));
        }
        EXPECT_EQ(leaves(oracleFacts(mimeOf(back))), leaves(theirs));
        EXPECT_EQ(back->get_NumBcc(), 2);
        Xs bcc("Bcc");
        EXPECT_FALSE(back->HasHeaderField(bcc));
        XString name, subject, got;
        ASSERT_TRUE(back->GetBccName(0, name));
        EXPECT_EQ(S(name), "Hidden One");
        back->get_Subject(subject);
        EXPECT_EQ(S(subject), "caf\xC3\xA9 ]]> <mime_message>");
        back->get_FileDistList(got);
        EXPECT_EQ(S(got), "/tmp/list.txt");
    }
}

TEST(EmailXml, ReadingFindsTheElementAndFailsCleanly) {
    EmailRef e;
    Xs subject("kept");
    e->put_Subject(subject);
    XString xml;
    ASSERT_TRUE(e->GetXml(xml));
    std::string text = S(xml);
    text = "<wrapper><inner>" + text.substr(text.find("<mime_message")) + "</inner></wrapper>";
    EmailRef nested;
    Xs wrapped(text);
    ASSERT_TRUE(nested->LoadXmlString(wrapped));
    XString got;
    nested->get_Subject(got);
    EXPECT_EQ(S(got), "kept");

    const char* bad[] = {"not xml at all", "<other><x/></other>", "<mime_message><header/></mime_message>",
                         "<mime_message><header><subject>x</subject>"};
    for (const char* b : bad) {
        SCOPED_TRACE(b);
        Xs input(b);
        EXPECT_FALSE(nested->SetFromXmlText(input));
        nested->get_Subject(got);
        EXPECT_EQ(S(got), "kept");
    }
    Xs empty("  ");
    EXPECT_FALSE(e->SaveXml(empty));
    Xs missing("/nonexistent/dir/e.xml");
    EXPECT_FALSE(e->LoadXml(missing));
}

}  // namespace
