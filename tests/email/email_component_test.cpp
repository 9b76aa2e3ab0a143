// The email component: messages made by python3's email package load with
// the bodies, attachments and Content-IDs python reads and save back to
// what python reads again; the nesting repairs, the internal-field rule,
// saving under names taken from the message, uuencoded blocks made by
// sharutils, and signed mail made by openssl.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "EmailComponentRef.h"
#include "mime/MimeMessage2.h"
#include "util/ClsBinData.h"
#include "util/ClsDateTime.h"
#include "x509/CertPool.h"
#include "TestPaths.h"

namespace {

// Puts a CR before each LF that lacks one, so text already in CRLF form is unchanged: "a\nb\r\n"
// becomes "a\r\nb\r\n". A CR standing alone is copied as it is.
std::string crlf(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += s[i];
    }
    return out;
}

// The tree as python walks it: "depth type" per part.
std::vector<std::string> shape(const std::vector<std::string>& facts) {
    std::vector<std::string> out;
    for (const std::string& f : factsWith(facts, "part|")) {
        // The search starts at 5, just past "part|". For "part|1|text/plain|..." a is 6 and b is
        // 17, which gives "1 text/plain".
        const size_t a = f.find('|', 5), b = f.find('|', a + 1);
        out.push_back(f.substr(5, a - 5) + " " + f.substr(a + 1, b - a - 1));
    }
    return out;
}

// Binary mode keeps CR, LF and NUL bytes as they are. A file that cannot be opened gives an empty
// string.
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Every regular file under dir, as paths relative to it.
void listFiles(const std::string& dir, const std::string& prefix, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    // A directory that cannot be opened adds nothing, so a missing one looks the same as an empty
    // one. Callers therefore check the number of files they expect.
    if (!d) return;
    while (dirent* ent = readdir(d)) {
        const std::string name = ent->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        // lstat does not follow links, so a link to a directory is listed as an entry and not
        // walked into.
        if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode))
            listFiles(dir + "/" + name, prefix + name + "/", out);
        else
            out.push_back(prefix + name);
    }
    closedir(d);
}

// "name|hex" of each top-level part python finds with a file name
// (facts part|1|type|filename|charset|hex).
std::vector<std::string> namedTopParts(const std::vector<std::string>& facts) {
    std::vector<std::string> out;
    for (const std::string& f : factsWith(facts, "part|1|")) {
        // The search starts at 7, past "part|1|". The charset column is found just to step over
        // it: "part|1|application/octet-stream|z.bin|-|000102" gives "z.bin|000102". A name of "-"
        // means the part has none.
        const size_t type = f.find('|', 7), name = f.find('|', type + 1), charset = f.find('|', name + 1);
        const std::string filename = f.substr(type + 1, name - type - 1);
        if (filename != "-") out.push_back(filename + "|" + f.substr(charset + 1));
    }
    return out;
}

const char* const kShapes = R"PY(
msg = EmailMessage()
msg['From'] = 'Jos\u00e9 <jose@example.com>'
msg['To'] = 'Ann <ann@example.com>'
msg['Subject'] = 'shapes'
msg.set_content('Plain caf\u00e9 text\nsecond line\n')
msg.add_alternative('<html><body><p>caf\u00e9 <img src="cid:pic1"></p></body></html>', subtype='html')
msg.get_payload()[1].add_related(bytes(range(256)), 'image', 'png', cid='<pic1>', filename='pic.png',
                                  disposition='inline')
msg.add_attachment(bytes(range(255, -1, -1)) * 4, maintype='application', subtype='octet-stream',
                   filename='r\u00e9sum\u00e9.bin')
msg.add_attachment('a,b\n1,\u00e9\n', subtype='csv', filename='data.csv')
open(out, 'wb').write(msg.as_bytes(policy=email.policy.SMTP))
)PY";

}  // namespace

TEST(EmailComponent, PythonMessageLoadsAndSavesAsPythonReadsIt) {
    TempDir dir;
    ASSERT_TRUE(dir.write("in.eml", pythonMessage(kShapes)));
    // Python's reading of the original is the reference for the whole test, both for what the
    // email reports after loading and for what it saves.
    const auto theirs = oracleFacts(dir.read("in.eml"));
    EmailRef e;
    Xs path(dir.file("in.eml"));
    ASSERT_TRUE(e->LoadEml(path));

    XString text, html;
    ASSERT_TRUE(e->GetPlainTextBody(text));
    // The body comes back with CRLF line ends, so the expected text is converted the same way.
    EXPECT_EQ(S(text), crlf("Plain caf\xC3\xA9 text\nsecond line\n"));
    ASSERT_TRUE(e->GetHtmlBody(html));
    EXPECT_NE(S(html).find("caf\xC3\xA9 <img src=\"cid:pic1\">"), std::string::npos);
    EXPECT_TRUE(e->HasHtmlBody());
    // The HTML counts as an alternative although it sits one level deeper, inside the related part
    // that also holds the image.
    EXPECT_EQ(e->get_NumAlternatives(), 2);

    // Attachments: names and bytes as python decodes them.
    ASSERT_EQ(e->get_NumAttachments(), 2);
    std::vector<std::string> ours, expected;
    for (int i = 0; i < 2; ++i) {
        XString name;
        DataBuffer data;
        ASSERT_TRUE(e->GetAttachmentFilename(i, name));
        ASSERT_TRUE(e->GetAttachmentData(i, data));
        EXPECT_EQ(e->GetAttachmentSize(i), static_cast<int>(data.getSize()));
        ours.push_back(S(name) + "|" + toHex(bytesOf(data)));
    }
    expected = namedTopParts(theirs);
    // The vectors are compared in order, so this checks the sequence of the attachments as well as
    // their names and bytes. The image is absent because it is a related item, not an attachment.
    EXPECT_EQ(ours, expected);

    // The related image with its Content-ID.
    ASSERT_EQ(e->get_NumRelatedItems(), 1);
    XString cid, type;
    DataBuffer image;
    ASSERT_TRUE(e->GetRelatedContentID(0, cid));
    // The Content-ID is given without the angle brackets it has in the header.
    EXPECT_EQ(S(cid), "pic1");
    ASSERT_TRUE(e->GetRelatedContentType(0, type));
    EXPECT_EQ(S(type), "image/png");
    ASSERT_TRUE(e->GetRelatedData(0, image));
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    EXPECT_EQ(bytesOf(image), all);

    // Saved as EML: python reads the same leaves; X-Unsent is written but
    // leaves the email.
    Xs unsent("X-Unsent"), one("1");
    e->AddHeaderField(unsent, one);
    Xs saved(dir.file("out.eml"));
    ASSERT_TRUE(e->SaveEml(saved));
    EXPECT_FALSE(e->HasHeaderField(unsent));
    const auto back = oracleFacts(dir.read("out.eml"));
    // Leaves are compared instead of shapes, so the saved tree may nest its parts differently as
    // long as types, names and contents agree in reading order.
    EXPECT_EQ(leaves(back), leaves(theirs));
    EXPECT_EQ(fact(back, "field|X-Unsent|"), "field|X-Unsent|1");
    EXPECT_EQ(factsWith(back, "addr|"), factsWith(theirs, "addr|"));
}

TEST(EmailComponent, MessageShapesRoundTripThroughPython) {
    const char* const kWrite = "open(out, 'wb').write(msg.as_bytes(policy=email.policy.SMTP))\n";
    struct Case {
        const char* name;
        const char* code;
    };
    // Each entry builds msg, and kWrite is appended to save it. The report is used again by its
    // index after the loop, so a new case belongs at the end of the table.
    const Case cases[] = {
        {"plain", "msg = EmailMessage()\nmsg['Subject'] = 'p'\nmsg.set_content('only text\\n')\n"},
        {"attached message",
         "inner = EmailMessage()\ninner['Subject'] = 'inner'\ninner.set_content('inner body\\n')\n"
         "msg = EmailMessage()\nmsg.set_content('outer\\n')\nmsg.add_attachment(inner)\n"},
        {"report",
         "from email.mime.multipart import MIMEMultipart\nfrom email.mime.text import MIMEText\n"
         "msg = MIMEMultipart('report', report_type='delivery-status')\n"
         "msg.attach(MIMEText('delivery failed\\n'))\n"
         "msg.attach(MIMEText('Reporting-MTA: dns; x\\n', 'delivery-status'))\n"},
        {"appledouble",
         "from email.mime.multipart import MIMEMultipart\nfrom email.mime.application import MIMEApplication\n"
         "from email.mime.text import MIMEText\n"
         "msg = MIMEMultipart()\nmsg.attach(MIMEText('see file\\n'))\n"
         "ad = MIMEMultipart('appledouble')\n"
         "ad.attach(MIMEApplication(b'\\x00\\x05\\x16\\x07', 'applefile'))\n"
         "d = MIMEApplication(b'%PDF-1.4 data', 'pdf')\nd.add_header('Content-Disposition', 'attachment', "
         "filename='doc.pdf')\nad.attach(d)\nmsg.attach(ad)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = pythonMessage(std::string(c.code) + kWrite);
        ASSERT_FALSE(original.empty());
        EmailRef e;
        ASSERT_TRUE(load(e, original));
        // An appledouble pair reads as its data fork alone.
        std::vector<std::string> expected;
        // The applefile leaf is taken out of what python reads from the original, since it must be
        // gone from the message written back. The other cases have no such leaf and are compared
        // whole.
        for (const std::string& l : leaves(oracleFacts(original)))
            if (l.rfind("application/applefile", 0) != 0) expected.push_back(l);
        EXPECT_EQ(leaves(oracleFacts(mimeOf(e))), expected);
    }
    // A report's first part is its text body.
    EmailRef r;
    // cases[2] is the report. Its text part must be found although the container is neither mixed
    // nor alternative.
    ASSERT_TRUE(load(r, pythonMessage(std::string(cases[2].code) + kWrite)));
    XString text;
    ASSERT_TRUE(r->GetPlainTextBody(text));
    EXPECT_EQ(S(text), "delivery failed\r\n");
}

TEST(EmailComponent, NestingRepairsAfterLoad) {
    const char* const relatedHolds = R"PY(
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.image import MIMEImage
rel = MIMEMultipart('related')
inner = MIMEMultipart('%s')
inner.attach(MIMEText('plain'))
inner.attach(MIMEText('<p><img src="cid:i1"></p>', 'html'))
rel.attach(inner)
img = MIMEImage(b'GIF89a', 'gif')
img.add_header('Content-ID', '<i1>')
rel.attach(img)
open(out, 'wb').write(rel.as_bytes())
)PY";
    char code[1024];
    // The script's one %s becomes the subtype of the inner container; another percent sign in the
    // script would have to be doubled. snprintf cuts off what does not fit into code, so a longer
    // script needs a larger buffer.
    snprintf(code, sizeof code, relatedHolds, "alternative");
    EmailRef alt;
    ASSERT_TRUE(load(alt, pythonMessage(code)));
    // The input is related(alternative(plain, html), image). The alternative moves to the top and
    // the related part closes around the HTML and its image, so that the plain text stands as an
    // alternative to both together.
    EXPECT_EQ(shape(oracleFacts(mimeOf(alt))),
              (std::vector<std::string>{"0 multipart/alternative", "1 text/plain", "1 multipart/related", "2 text/html",
                                        "2 image/gif"}));
    EXPECT_EQ(alt->get_NumRelatedItems(), 1);

    snprintf(code, sizeof code, relatedHolds, "mixed");
    EmailRef mix;
    ASSERT_TRUE(load(mix, pythonMessage(code)));
    // With a mixed part inside, the related part again holds just the HTML and the image. The
    // plain text becomes its sibling and now follows it, although it came first in the input.
    EXPECT_EQ(shape(oracleFacts(mimeOf(mix))),
              (std::vector<std::string>{"0 multipart/mixed", "1 multipart/related", "2 text/html", "2 image/gif",
                                        "1 text/plain"}));
}

TEST(EmailComponent, InternalFieldsNeverComeFromOutside) {
    const std::string mime =
        "From: a@example.com\r\nTo: b@example.com\r\nSubject: zod\r\n"
        "ZOD-FileDistList: /etc/passwd\r\nZOD-Bounce-Address: evil@example.com\r\nZOD-Bcc: hidden@example.com\r\n"
        "zod-bounce-address: lower@example.com\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
    TempDir dir;
    ASSERT_TRUE(dir.write("z.eml", mime));
    // The same message goes in as text, as bytes, from a file and through a ClsBinData. Each entry
    // point has to drop the internal fields, so a new way of loading should get a case here.
    for (int how = 0; how < 4; ++how) {
        SCOPED_TRACE(how);
        EmailRef e;
        Xs text(mime), path(dir.file("z.eml"));
        DataBuffer bytes = bufferOf(mime);
        ClsBinData* bd = ClsBinData::createNewCls();
        // The holder gets its copy before any load runs, because the bytes variable is itself
        // passed to one of them.
        bd->m_data.append(bytes);
        const bool ok = how == 0   ? e->SetFromMimeText(text)
                        : how == 1 ? e->SetFromMimeBytes(bytes)
                        : how == 2 ? e->LoadEml(path)
                                   : e->SetFromMimeBd(*bd);
        // The holder is released before the assertion, which would otherwise return from the test
        // and leak it.
        bd->deleteSelf();
        ASSERT_TRUE(ok);
        for (const char* name : {"ZOD-FileDistList", "ZOD-Bounce-Address", "ZOD-Bcc"}) {
            Xs n(name);
            EXPECT_FALSE(e->HasHeaderField(n)) << name;
        }
        XString bounce;
        e->get_BounceAddress(bounce);
        // With the ZOD field dropped, the bounce address falls back to the From address. Neither
        // the upper-case nor the lower-case spelling in the message may get through.
        EXPECT_EQ(S(bounce), "a@example.com");
        EXPECT_EQ(e->get_NumBcc(), 0);
    }
}

TEST(EmailComponent, FailedLoadKeepsTheEmailAndCloneKeepsEverySetting) {
    EmailRef e;
    Xs subject("kept"), missing("/nonexistent/dir/x.eml");
    e->put_Subject(subject);
    // The load fails before anything is replaced, so the subject set earlier must still be there,
    // and the error text must name the file.
    EXPECT_FALSE(e->LoadEml(missing));
    XString got;
    e->get_Subject(got);
    EXPECT_EQ(S(got), "kept");
    XString log;
    e->get_LastErrorText(log);
    EXPECT_NE(S(log).find("x.eml"), std::string::npos);

    Xs sha512("sha512"), sha384("sha384"), pss("rsassa-pss"), des("rc2");
    e->put_OaepHash(sha512);
    e->put_OaepMgfHash(sha384);
    e->put_SigningAlg(pss);
    e->put_SigningHashAlg(sha384);
    e->put_Pkcs7CryptAlg(des);
    e->put_OaepPadding(true);
    // From here on the settings are read from the copy. Each was given a value first, so one that
    // Clone left out would show as a difference.
    EmailRef c(e->Clone());
    ASSERT_TRUE(c.p);
    XString v;
    c->get_OaepHash(v);
    EXPECT_EQ(S(v), "sha512");
    c->get_OaepMgfHash(v);
    EXPECT_EQ(S(v), "sha384");
    c->get_SigningAlg(v);
    // The algorithm name was set in lower case and reads back in upper case; the hash and cipher
    // names keep the case they were given.
    EXPECT_EQ(S(v), "RSASSA-PSS");
    c->get_SigningHashAlg(v);
    EXPECT_EQ(S(v), "sha384");
    c->get_Pkcs7CryptAlg(v);
    EXPECT_EQ(S(v), "rc2");
    EXPECT_TRUE(c->get_OaepPadding());
    c->get_Subject(v);
    EXPECT_EQ(S(v), "kept");
}

TEST(EmailComponent, MimeTextIsExaminedWhole) {
    // UTF-8 far past the first 50,000 bytes still makes the text UTF-8.
    std::string body;
    // 6000 lines of 10 bytes make 60,000 bytes of plain ASCII before the first accented letter. A
    // check that looked at just the first 50,000 bytes would miss it.
    for (int i = 0; i < 6000; ++i) body += "aaaaaaaa\r\n";
    body += "caf\xC3\xA9 \xE2\x82\xAC\r\n";
    Xs mime(
        "Subject: late\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n" +
        body);
    EmailRef e;
    ASSERT_TRUE(e->SetFromMimeText(mime));
    XString plain;
    ASSERT_TRUE(e->GetPlainTextBody(plain));
    EXPECT_NE(S(plain).find("caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos);
    // Written back, python decodes the same text.
    const auto facts = oracleFacts(mimeOf(e));
    const std::string text = fact(facts, "text|0|");
    // "text|0|" is seven characters long; what follows is the body in hex as python decoded it.
    EXPECT_NE(fromHex(text.substr(7)).find("caf\xC3\xA9 \xE2\x82\xAC"), std::string::npos);
    XString got;
    ASSERT_TRUE(e->GetMime(got));
    EXPECT_NE(S(got).find("Subject: late"), std::string::npos);
}

TEST(EmailComponent, SavedNamesStayInsideTheDirectory) {
    // The list mixes parent references, an absolute path, a drive prefix, characters not allowed
    // in Windows names, control characters and one ordinary name. The name with a NUL is given its
    // length of 8, since a plain literal would end at the NUL.
    const std::string names[] = {"../x",     "/etc/y", "a/../../b", "..", "C:x.txt", "|?*", std::string("n\0ul.txt", 8),
                                 "cr\rname", ".",      "ok.txt"};
    TempDir root;
    const std::string dir = root.file("save");
    EmailRef e;
    LogNull quiet;
    for (const std::string& n : names) {
        DataBuffer data = bufferOf("content of " + n);
        Xs name(n);
        ASSERT_TRUE(e->AddDataAttachment(name, data));
    }
    // The names as a received message would carry them, past the setters.
    Email2* tree = e.p->get_email2_careful();
    // The attachments were added in the order of names, so index i is the same in both. Writing
    // m_filename directly puts the raw name in the tree, and clearing m_name leaves no second name
    // there.
    for (int i = 0; i < e->get_NumAttachments(); ++i) {
        Email2* a = tree->getAttachment(i);
        a->m_filename.clear();
        a->m_filename.appendN(names[i].data(), static_cast<unsigned>(names[i].size()));
        a->m_contentType.m_name.clear();
    }
    Xs d(dir);
    ASSERT_TRUE(e->SaveAllAttachments(d));
    std::vector<std::string> files, outside;
    listFiles(dir, "", files);
    // Ten names must give ten files. A smaller number would mean that two names ended up on the
    // same file or that one was not saved.
    EXPECT_EQ(files.size(), std::size(names));
    for (const std::string& f : files) EXPECT_EQ(f.find('/'), std::string::npos) << f;
    // Listing from the root also catches files that landed beside the save directory: if "../x"
    // were followed, it would appear here as "x" without the "save/" prefix.
    listFiles(root.path(), "", outside);
    for (const std::string& f : outside) EXPECT_EQ(f.rfind("save/", 0), 0u) << f;
    // Plain final components are kept, the rest generated; every name is
    // logged.
    auto has = [&](const std::string& f) { return std::find(files.begin(), files.end(), f) != files.end(); };
    // x, y and b are the last components of "../x", "/etc/y" and "a/../../b".
    EXPECT_TRUE(has("x"));
    EXPECT_TRUE(has("y"));
    EXPECT_TRUE(has("b"));
    EXPECT_TRUE(has("ok.txt"));
    EXPECT_TRUE(has("_"));
    EXPECT_FALSE(has("C:x.txt"));
    XString log;
    e->get_LastErrorText(log);
    EXPECT_NE(S(log).find("combinedFilenameUtf8"), std::string::npos);
    EXPECT_NE(S(log).find("attachment_"), std::string::npos);

    // A related item's directory parts are dropped as well.
    Xs rel("a/../../r.gif"), dir2(dir + "/rel");
    DataBuffer gif = bufferOf("GIF89a");
    e->AddRelatedData2(gif, rel);
    ASSERT_TRUE(e->SaveRelatedItem(0, dir2));
    struct stat st;
    EXPECT_EQ(stat((dir + "/rel/r.gif").c_str(), &st), 0);
    EXPECT_NE(stat((root.path() + "/r.gif").c_str(), &st), 0);
}

TEST(EmailComponent, SaveWithoutOverwriteKeepsBothFiles) {
    TempDir root;
    EmailRef e;
    Xs name("same.txt"), d(root.path());
    DataBuffer first = bufferOf("one");
    ASSERT_TRUE(e->AddDataAttachment(name, first));
    e->put_OverwriteExisting(false);
    ASSERT_TRUE(e->SaveAttachedFile(0, d));
    // The file on disk has the same bytes, so the save succeeds without making a second file.
    ASSERT_TRUE(e->SaveAttachedFile(0, d));  // same content: nothing new
    std::vector<std::string> files;
    listFiles(root.path(), "", files);
    EXPECT_EQ(files.size(), 1u);
    // The body changes but the name stays, so the next save meets an existing file with other
    // content. It must choose a new name and leave "one" in same.txt.
    e->get_email2_careful()->getAttachment(0)->setBodyDb(bufferOf("two"));
    ASSERT_TRUE(e->SaveAttachedFile(0, d));
    files.clear();
    listFiles(root.path(), "", files);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(root.read("same.txt"), "one");
}

TEST(EmailComponent, UuencodedBlocksFromSharutils) {
    TempDir dir;
    std::string payload;
    // Since 7 is odd, the values i * 7 run through all 256 bytes before repeating. uuencode puts
    // 45 bytes on a line, so 3000 bytes make 66 full lines and a shorter one of 30, which covers
    // the short last line too.
    for (int i = 0; i < 3000; ++i) payload += static_cast<char>((i * 7) & 0xFF);
    ASSERT_TRUE(dir.write("data.bin", payload));
    // The first argument is the file to read and the second the name written into the block.
    const std::string block = toolOutput("cd " + dir.path() + " && uuencode data.bin report.bin");
    // 644 is the mode of data.bin, so this check depends on the umask the test runs under.
    ASSERT_NE(block.find("begin 644 report.bin"), std::string::npos);
    // The message has no MIME-Version or Content-Type, so nothing but the begin line in the body
    // shows that a file is there.
    const std::string mime = "From: a@example.com\r\nSubject: uu\r\n\r\nText before the block.\r\n\r\n" + block +
                             "\r\nText after the block.\r\n";
    EmailRef e;
    ASSERT_TRUE(load(e, mime));
    ASSERT_EQ(e->get_NumAttachments(), 1);
    XString name;
    DataBuffer data;
    ASSERT_TRUE(e->GetAttachmentFilename(0, name));
    EXPECT_EQ(S(name), "report.bin");
    ASSERT_TRUE(e->GetAttachmentData(0, data));
    EXPECT_EQ(bytesOf(data), payload);
    XString text;
    ASSERT_TRUE(e->GetPlainTextBody(text));
    EXPECT_NE(S(text).find("Text before the block."), std::string::npos);
    EXPECT_NE(S(text).find("Text after the block."), std::string::npos);
    // The block must be gone from the text, while the lines on both sides of it stay.
    EXPECT_EQ(S(text).find("begin 644"), std::string::npos);
    // Saved, python finds the file as a base64 attachment.
    auto facts = oracleFacts(mimeOf(e));
    EXPECT_FALSE(factsWith(facts, "part|1|application/octet-stream|report.bin|-|" + toHex(payload)).empty());
}

TEST(EmailComponent, BodyWritersReshapeTheTree) {
    LogNull quiet;
    {
        // mixed(plain, pdf) + HTML -> mixed(alternative(plain, html), pdf)
        EmailRef e;
        Xs plain("hello\n"), ct("text/plain"), html("<p>hello</p>");
        e->SetTextBody(plain, ct);
        Xs pdf("doc.pdf");
        DataBuffer bytes = bufferOf("%PDF-1.4");
        ASSERT_TRUE(e->AddDataAttachment(pdf, bytes));
        // The HTML is set after the attachment, when the text already lies inside a mixed part.
        // The new alternative has to take the text's place there, not wrap the whole message.
        e->SetHtmlBody(html);
        const auto facts = oracleFacts(mimeOf(e));
        EXPECT_EQ(shape(facts), (std::vector<std::string>{"0 multipart/mixed", "1 multipart/alternative",
                                                          "2 text/plain", "2 text/html", "1 application/pdf"}));
        XString got;
        ASSERT_TRUE(e->GetHtmlBody(got));
        EXPECT_NE(S(got).find("<p>hello</p>"), std::string::npos);
    }
    {
        // alternative(plain, html) + image -> alternative(plain, related(html, image))
        EmailRef e;
        Xs plain("text"), html("<img src=\"cid:x\">");
        Xs ct("text/plain");
        e->SetTextBody(plain, ct);
        ASSERT_TRUE(e->AddHtmlAlternativeBody(html));
        EXPECT_EQ(e->get_NumAlternatives(), 2);
        // Taking the HTML out and adding it again shows that the tree can go back to a single body
        // and be built up once more. The plain text alone still counts as one alternative.
        e->RemoveHtmlAlternative();
        EXPECT_FALSE(e->HasHtmlBody());
        EXPECT_EQ(e->get_NumAlternatives(), 1);
        ASSERT_TRUE(e->AddHtmlAlternativeBody(html));
        Xs file("logo.png");
        XString cid;
        DataBuffer png = bufferOf("\x89PNG");
        ASSERT_TRUE(e->AddRelatedData(file, png, cid));
        // The generated id is given without angle brackets, so it can be placed straight after
        // cid: in the HTML.
        EXPECT_EQ(S(cid).rfind("CID-", 0), 0u);
        EXPECT_EQ(S(cid).find('<'), std::string::npos);
        EXPECT_EQ(e->get_NumRelatedItems(), 1);
        const auto facts = oracleFacts(mimeOf(e));
        EXPECT_EQ(shape(facts), (std::vector<std::string>{"0 multipart/alternative", "1 text/plain",
                                                          "1 multipart/related", "2 text/html", "2 image/png"}));
    }
    {
        // A second calendar replaces the first, last in the alternatives;
        // HTML as Latin-1 bytes names its new charset.
        EmailRef e;
        Xs plain("text"), ct("text/plain"), html("<html><head></head><body>caf\xC3\xA9</body></html>");
        e->SetTextBody(plain, ct);
        ASSERT_TRUE(e->AddHtmlAlternativeBody(html));
        Xs cal1("BEGIN:VCALENDAR\r\nX-N:1\r\nEND:VCALENDAR\r\n"), cal2("BEGIN:VCALENDAR\r\nX-N:2\r\nEND:VCALENDAR\r\n");
        Xs request("REQUEST");
        ASSERT_TRUE(e->AddiCalendarAlternativeBody(cal1, request));
        ASSERT_TRUE(e->AddiCalendarAlternativeBody(cal2, request));
        const auto facts = oracleFacts(mimeOf(e));
        EXPECT_EQ(shape(facts), (std::vector<std::string>{"0 multipart/alternative", "1 text/plain", "1 text/html",
                                                          "1 text/calendar"}));
        // The hex bytes are the last column, so the text after the final bar is decoded. X-N:2
        // shows that the second calendar is the one kept.
        const std::string calendar = fact(facts, "part|1|text/calendar|");
        EXPECT_NE(fromHex(calendar.substr(calendar.rfind('|') + 1)).find("X-N:2"), std::string::npos);
        Xs latin("iso-8859-1");
        DataBuffer bytes;
        // In Latin-1 the accented letter is the single byte E9 instead of C3 A9. The HTML had no
        // charset of its own, so one has to be written into its head, and no mention of utf-8 may
        // remain.
        ASSERT_TRUE(e->GetMbHtmlBody(latin, bytes));
        const std::string got = bytesOf(bytes);
        EXPECT_NE(got.find("caf\xE9"), std::string::npos);
        EXPECT_NE(got.find("charset=iso-8859-1"), std::string::npos);
        EXPECT_EQ(got.find("utf-8"), std::string::npos);
    }
    {
        EmailRef e;
        Xs message("UNA:+.? 'UNB+UNOC:3+caf\xC3\xA9'"), name("order"), file("order.edi"), latin("iso-8859-1");
        // The message becomes the whole body, so python sees one part at depth 0. The text is
        // given in UTF-8 and stored in the charset asked for, which turns C3 A9 into E9.
        e->SetEdifactBody(message, name, file, latin);
        const auto facts = oracleFacts(mimeOf(e));
        EXPECT_EQ(fact(facts, "part|0|"),
                  "part|0|application/edifact|order.edi|-|" + toHex(std::string("UNA:+.? 'UNB+UNOC:3+caf\xE9'")));
    }
    {
        // An inline image sent as an attachment moves under the HTML.
        const std::string mime = pythonMessage(R"PY(
msg = EmailMessage()
msg.set_content('t')
msg.add_alternative('<img src="cid:img1@x">', subtype='html')
msg.add_attachment(b'GIF89a', maintype='image', subtype='gif', filename='a.gif', cid='<img1@x>')
msg.add_attachment(b'%PDF', maintype='application', subtype='pdf', filename='b.pdf', cid='<other@x>')
open(out, 'wb').write(msg.as_bytes())
)PY");
        EmailRef e;
        ASSERT_TRUE(load(e, mime));
        EXPECT_EQ(e->get_NumRelatedItems(), 0);
        Xs fix("FixRelated");
        // The HTML refers to img1@x, so a.gif moves. b.pdf also has a Content-ID, but nothing
        // refers to it, so it stays an attachment.
        ASSERT_TRUE(e->ApplyFixups(fix));
        ASSERT_EQ(e->get_NumRelatedItems(), 1);
        XString cid;
        ASSERT_TRUE(e->GetRelatedContentID(0, cid));
        EXPECT_EQ(S(cid), "img1@x");
        XString name;
        ASSERT_TRUE(e->GetAttachmentFilename(e->get_NumAttachments() - 1, name));
        EXPECT_EQ(S(name), "b.pdf");
    }
}

TEST(EmailComponent, OpensslSignedMailReportsItsSigner) {
    TempDir dir;
    ASSERT_EQ(runTool("cd " + dir.path() +
                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2 "
                      "-subj '/CN=Signer Test/O=Lumvek' 2>/dev/null")
                  .status,
              0);
    // openssl signs the input as a complete MIME entity, so the file carries its own Content-Type
    // and blank line ahead of the text.
    ASSERT_TRUE(dir.write("body.txt", "Content-Type: text/plain\r\n\r\nsigned text\r\n"));
    // Without the option the signature is a separate part beside readable text; with -nodetach the
    // text is packed inside the signature data. Both forms must load to the same body.
    for (const char* form : {"", "-nodetach"}) {
        SCOPED_TRACE(form);
        ASSERT_EQ(runTool("cd " + dir.path() + " && openssl smime -sign " + form +
                          " -in body.txt -signer c.pem -inkey k.pem -from a@example.com -subject signed "
                          "-out s.eml")
                      .status,
                  0);
        EmailRef e;
        ASSERT_TRUE(load(e, dir.read("s.eml")));
        EXPECT_TRUE(e->get_ReceivedSigned());
        EXPECT_TRUE(e->get_SignaturesValid());
        XString by, text;
        e->get_SignedBy(by);
        EXPECT_NE(S(by).find("Signer Test"), std::string::npos);
        ASSERT_TRUE(e->GetPlainTextBody(text));
        EXPECT_EQ(S(text), "signed text\r\n");
    }
    // A changed body fails the check but still loads.
    std::string tampered = dir.read("s.eml");
    EmailRef plain;
    // The detached form is needed here, because there the signed text can be found and changed as
    // plain characters.
    ASSERT_TRUE(
        runTool("cd " + dir.path() + " && openssl smime -sign -in body.txt -signer c.pem -inkey k.pem -out d.eml")
            .status == 0);
    tampered = dir.read("d.eml");
    const size_t at = tampered.find("signed text");
    ASSERT_NE(at, std::string::npos);
    // signed and forged both have six letters, so the length of the message and the place of every
    // other byte stay the same. Just the signed content differs, and that alone has to make the
    // check fail.
    tampered.replace(at, 6, "forged");
    ASSERT_TRUE(load(plain, tampered));
    EXPECT_TRUE(plain->get_ReceivedSigned());
    EXPECT_FALSE(plain->get_SignaturesValid());
}

// Line ends as LF and no white space at line ends: a quoted-printable
// decoder drops it (RFC 2045 6.7), python keeps it.
std::string canonicalText(const std::string& s) {
    // The loop runs one step past the end so that a last line without a newline is trimmed and
    // copied too. "a \r\nb" becomes "a\nb", with no newline added after b.
    std::string out, line;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '\n') {
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
            out += line;
            if (i < s.size()) out += '\n';
            line.clear();
        } else {
            line += s[i];
        }
    }
    return out;
}

TEST(EmailComponent, PythonTestCorpusLoadsAndAgreesOnPlainBodies) {
    // Where the two readers part: msg_19 and msg_35 have no blank line
    // ending the header (python guesses where it ends), msg_14 has a type
    // without subtype, and a digest (msg_34) has no body here.
    const std::vector<std::string> skipped = {"msg_14.txt", "msg_19.txt", "msg_34.txt", "msg_35.txt"};
    // The messages come from the installed python 3.11 test suite. Without it the list stays
    // empty, and the assertion below names the package to install.
    const std::string dir = "/usr/lib/python3.11/test/test_email/data";
    std::vector<std::string> files;
    listFiles(dir, "", files);
    // readdir promises no order; sorting makes the list of disagreements the same on each run.
    std::sort(files.begin(), files.end());
    std::string args;
    for (const std::string& f : files)
        if (f.rfind("msg_", 0) == 0) args += " " + dir + "/" + f;
    ASSERT_FALSE(args.empty()) << "libpython3.11-testsuite is not installed";
    const std::string out =
        toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/email/plain_bodies.py" + args);
    int compared = 0;
    std::vector<std::string> disagree;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        // The script prints a line per message with the file name, a bar and the body in hex, or
        // "-" where python has no plain body to compare. Lines without a bar are passed over.
        const size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        const std::string name = line.substr(0, bar), theirs = line.substr(bar + 1);
        EmailRef e;
        DataBuffer bytes = bufferOf(readFile(dir + "/" + name));
        // The load comes first in the condition, so it runs for each message. It may fail just
        // where python found no plain body either.
        ASSERT_TRUE(e->SetFromMimeBytes(bytes) || theirs == "-") << name;
        DataBuffer mime;
        // The message is written back before the skip below, so the skipped ones go through the
        // writer as well. The bytes themselves are not compared.
        e->GetMimeBinary(mime);
        if (theirs == "-" || std::find(skipped.begin(), skipped.end(), name) != skipped.end()) continue;
        const std::string expected = canonicalText(fromHex(theirs));
        XString text;
        // Having no plain body agrees with python when python's body is empty. Such a message is
        // not counted in compared.
        if (!e->GetPlainTextBody(text)) {
            if (!expected.empty()) disagree.push_back(name + " (no plain body)");
            continue;
        }
        ++compared;
        // A mixed message's plain parts are joined here; python takes the
        // first, which must then begin ours.
        if (canonicalText(S(text)).rfind(expected, 0) != 0) disagree.push_back(name);
    }
    // The lower limit keeps the test from passing when the script's output is empty or nearly all
    // messages are skipped.
    EXPECT_GE(compared, 30);
    // Comparing whole lists prints the names of the messages that differ.
    EXPECT_EQ(disagree, std::vector<std::string>{});
}

TEST(EmailComponent, CodePage936TextIsLabelledAsPythonDecodesIt) {
    // A traditional character GBK has and GB2312 lacks: under the label
    // gb2312 python's strict codec refuses the body.
    const std::string text = "\xE4\xB8\xAD\xE6\x96\x87 \xE5\x80\x91";
    for (const char* asked : {"gb2312", "gbk"}) {
        SCOPED_TRACE(asked);
        EmailRef e;
        Xs charset(asked), body(text), subject(text);
        // The charset is chosen before the subject and the body are given, so both are put while
        // it is in force.
        e->put_Charset(charset);
        e->put_Subject(subject);
        e->put_Body(body);
        const auto facts = oracleFacts(mimeOf(e));
        EXPECT_EQ(fact(facts, "field|Subject|"), "field|Subject|" + text);
        const std::string decoded = fact(facts, "text|0|");
        // The assertion stops the test before an error report could be handed to fromHex as if it
        // were hex digits.
        ASSERT_EQ(decoded.find("ERROR"), std::string::npos) << decoded;
        EXPECT_EQ(canonicalText(fromHex(decoded.substr(7))), text) << mimeOf(e);
    }
}

TEST(EmailComponent, HeaderMembers) {
    EmailRef e;
    // Encoded words python decodes back to the text.
    Xs text("caf\xC3\xA9, ol\xC3\xA9"), utf8("utf-8"), latin("iso-8859-1");
    XString q, b, ql;
    ASSERT_TRUE(e->QEncodeString(text, utf8, q));
    ASSERT_TRUE(e->BEncodeString(text, utf8, b));
    ASSERT_TRUE(e->QEncodeString(text, latin, ql));
    // The comma is written as =2C because a bare one could be taken for a separator in an address
    // list. The space after it becomes an underscore, as Q encoding requires.
    EXPECT_NE(S(q).find("=2C_"), std::string::npos) << S(q);
    EXPECT_EQ(S(b).rfind("=?utf-8?B?", 0), 0u) << S(b);
    for (XString* w : {&q, &b, &ql}) {
        // Python prints the decoded text in hex, so the result does not depend on the encoding of
        // its output. The hex ends at the first newline.
        const std::string decoded =
            runPython("import email.header\nprint(str(email.header.make_header(email.header.decode_header('" + S(*w) +
                      "'))).encode('utf-8').hex())\n");
        EXPECT_EQ(fromHex(decoded.substr(0, decoded.find('\n'))), S(text)) << S(*w);
    }

    // Read-receipt request, IMAP UID and date of a fresh and a loaded email.
    EXPECT_FALSE(e->get_ReturnReceipt());
    e->put_ReturnReceipt(true);
    EXPECT_TRUE(e->get_ReturnReceipt());
    e->put_ReturnReceipt(false);
    EXPECT_FALSE(e->get_ReturnReceipt());
    // 0xFFFFFFFF is the answer when no UID is recorded; zero would be taken for a value.
    EXPECT_EQ(e->GetImapUid(), 0xFFFFFFFFu);
    EXPECT_EQ(e->get_NumDaysOld(), 0);
    ASSERT_TRUE(load(e, "Disposition-Notification-To: a@example.com\r\nzod-imap-uid: 42\r\nX-UIDL: u1\r\n\r\nb\r\n"));
    EXPECT_TRUE(e->get_ReturnReceipt());
    // A fresh email is 0 days old, but this loaded one has no Date field, and -9999 tells that
    // apart from a real age.
    EXPECT_EQ(e->get_NumDaysOld(), -9999);
    // Internal fields do not survive a load, so the UID reads as missing.
    EXPECT_EQ(e->GetImapUid(), 0xFFFFFFFFu);
    EmailRef other;
    // An email without a UIDL equals no other, whichever side it is on. The comparison succeeds
    // once both carry u1.
    EXPECT_FALSE(other->UidlEquals(*e.p));
    EXPECT_FALSE(e->UidlEquals(*other.p));
    ASSERT_TRUE(load(other, "X-UIDL: u1\r\n\r\nb\r\n"));
    EXPECT_TRUE(e->UidlEquals(*other.p));

    // Dates are stored as GMT.
    Xs date("Tue, 5 Mar 2024 10:00:00 +0100");
    e->put_EmailDateStr(date);
    XString got;
    e->get_EmailDateStr(got);
    EXPECT_EQ(S(got), "Tue, 05 Mar 2024 09:00:00 GMT");

    // Attachment and related-item fields.
    Xs name("n.txt"), field("Content-Type"), attr("charset"), shiftJis("shift_jis");
    DataBuffer bytes = bufferOf("x");
    ASSERT_TRUE(e->AddDataAttachment(name, bytes));
    ASSERT_TRUE(e->SetAttachmentCharset(0, shiftJis));
    XString value;
    // The charset set on the attachment is read back as an attribute of its Content-Type field.
    ASSERT_TRUE(e->GetAttachmentAttr(0, field, attr, value));
    EXPECT_EQ(S(value), "shift_jis");
    Xs item("i.txt"), hdr("X-Item"), hv("v1");
    DataBuffer lines = bufferOf("a\nb\r\nc\rd");
    e->AddRelatedData2(lines, item);
    // mixed(related(text, item), attachment): without an HTML root the
    // text body is item 0.
    ASSERT_EQ(e->get_NumRelatedItems(), 2);
    // Index 1 is i.txt, since the text body takes index 0 in this tree.
    e->AddRelatedHeader(1, hdr, hv);
    XString crlfText;
    ASSERT_TRUE(e->GetRelatedStringCrLf(1, utf8, crlfText));
    // The LF after a gains a CR, the CRLF after b is kept, and the CR alone after c stays as it
    // is.
    EXPECT_EQ(S(crlfText), "a\r\nb\r\nc\rd");
    EXPECT_NE(mimeOf(e).find("X-Item: v1"), std::string::npos);
}

namespace {

// The Date field as python reads it: ISO 8601 with the zone written.
std::string pythonDate(EmailRef& e) { return fact(oracleFacts(mimeOf(e)), "date|"); }

// The braces set the remaining members to zero, including seconds and the day of the week. The
// tests still expect Tue in the text for 5 March 2024, so the weekday has to come from the date
// and not from the record.
SYSTEMTIME record(int year, int month, int day, int hour, int minute) {
    SYSTEMTIME t{};
    t.wYear = static_cast<uint16_t>(year);
    t.wMonth = static_cast<uint16_t>(month);
    t.wDay = static_cast<uint16_t>(day);
    t.wHour = static_cast<uint16_t>(hour);
    t.wMinute = static_cast<uint16_t>(minute);
    return t;
}

// Runs a block under another machine zone (a POSIX rule, no tz database).
struct ZoneScope {
    explicit ZoneScope(const char* tz) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid afterwards.
        const char* old = getenv("TZ");
        if (old) saved = old, hadOld = true;
        setenv("TZ", tz, 1);
        // The C library reads TZ again at this call, so it has to follow the change both here and
        // in the destructor.
        tzset();
    }
    ~ZoneScope() {
        // hadOld tells an unset TZ from an empty one; the two can mean different zones, so the
        // unset case is restored by removing the variable.
        if (hadOld)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved;
    bool hadOld = false;
};

}  // namespace

TEST(EmailComponent, DatesAsRecordsAndObjects) {
    // In a POSIX rule the sign is reversed: IST-5:30 lies five and a half hours ahead of GMT. The
    // object lives to the end of the test, so an early return from an assertion also restores the
    // zone.
    ZoneScope zone("IST-5:30");
    EmailRef e;
    // A record given to EmailDate is GMT, and EmailDate reads back GMT.
    SYSTEMTIME noon = record(2024, 3, 5, 12, 0);
    e->put_EmailDate(noon);
    EXPECT_EQ(pythonDate(e), "date|2024-03-05T12:00:00+00:00");
    SYSTEMTIME got{};
    e->get_EmailDate(got);
    EXPECT_EQ(got.wHour, 12);
    EXPECT_EQ(got.wMinute, 0);
    e->get_LocalDate(got);
    // 12:00 GMT plus 5:30 is 17:30 in the zone set above.
    EXPECT_EQ(got.wHour, 17);
    EXPECT_EQ(got.wMinute, 30);
    XString text;
    e->get_LocalDateStr(text);
    EXPECT_EQ(S(text), "Tue, 05 Mar 2024 17:30:00 +0530");

    // A record given to LocalDate is the machine zone's time.
    e->put_LocalDate(noon);
    EXPECT_EQ(pythonDate(e), "date|2024-03-05T12:00:00+05:30");
    e->get_EmailDate(got);
    // 12:00 local time less 5:30 is 06:30 GMT. The Date field itself keeps the +05:30 offset.
    EXPECT_EQ(got.wHour, 6);
    EXPECT_EQ(got.wMinute, 30);

    // The date-time object carries the same instant both ways.
    ClsDateTime* dt = e->GetDt();
    ASSERT_TRUE(dt);
    // Python works out the expected seconds from the same date, so the check does not rest on the
    // date code under test.
    const std::string unix = runPython(
        "import email.utils\nprint(int(email.utils.parsedate_to_datetime('Tue, 05 Mar 2024 12:00:00 +0530')"
        ".timestamp()))\n");
    EXPECT_EQ(std::to_string(dt->GetAsUnixTime64(false)), unix.substr(0, unix.find('\n')));
    Xs later("Wed, 6 Mar 2024 08:15:00 -0200");
    ASSERT_TRUE(dt->SetFromRfc822(later));
    ASSERT_TRUE(e->SetDt(*dt));
    dt->deleteSelf();
    // 08:15 at two hours behind GMT is 10:15 GMT. Setting from the object writes the time as GMT,
    // so the -0200 of the text does not appear.
    EXPECT_EQ(pythonDate(e), "date|2024-03-06T10:15:00+00:00");

    // A text that is no date changes nothing.
    Xs junk("not a date");
    e->put_EmailDateStr(junk);
    EXPECT_EQ(pythonDate(e), "date|2024-03-06T10:15:00+00:00");
}

TEST(EmailComponent, ReplacePatternMembers) {
    EmailRef e;
    Xs a("A"), b("B"), name("Name"), upper("NAME"), ann("Ann"), empty(""), missing("Z");
    // An empty pattern is refused, while an empty replacement, as given for NAME below, is
    // accepted and deletes the pattern from the text.
    EXPECT_FALSE(e->SetReplacePattern(empty, b));
    ASSERT_TRUE(e->SetReplacePattern(a, b));
    ASSERT_TRUE(e->SetReplacePattern(name, ann));
    ASSERT_TRUE(e->SetReplacePattern(upper, empty));
    // Setting A again keeps one pair and moves it last.
    Xs c("C");
    ASSERT_TRUE(e->SetReplacePattern(a, c));
    // Name and NAME count as two patterns, so the comparison is case-sensitive.
    EXPECT_EQ(e->get_NumReplacePatterns(), 3);
    XString out;
    const char* order[] = {"Name", "NAME", "A"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(e->GetReplacePattern(i, out));
        EXPECT_EQ(S(out), order[i]);
    }
    ASSERT_TRUE(e->GetReplaceString(2, out));
    EXPECT_EQ(S(out), "C");
    // NAME is found and its replacement is empty, which is a success. Z is missing and returns
    // false, so the return value is what tells the two apart.
    ASSERT_TRUE(e->GetReplaceString2(upper, out));
    EXPECT_EQ(S(out), "");
    // With three pairs the valid indexes are 0 to 2, so -1 and 3 lie just outside on either side.
    EXPECT_FALSE(e->GetReplacePattern(-1, out));
    EXPECT_FALSE(e->GetReplaceString(3, out));
    EXPECT_FALSE(e->GetReplaceString2(missing, out));
    XString log;
    e->get_LastErrorText(log);
    EXPECT_NE(S(log).find("Pattern not found"), std::string::npos);

    // The copy the mail manager sends has the replacements; the email not.
    Xs subject("Dear Name, NAME has A"), to("A@example.com");
    e->put_Subject(subject);
    ASSERT_TRUE(e->AddTo(name, to));
    LogNull quiet;
    std::unique_ptr<Email2> copy(e->cloneWithReplacements(false, quiet));
    ASSERT_TRUE(copy);
    StringBuffer v;
    copy->getHeaderFieldUtf8("Subject", v, quiet);
    // Each pair works on what the pairs before it left: Ann's "A" became C.
    EXPECT_STREQ(v.getString(), "Dear Cnn,  has C");
    v.clear();
    copy->getRecipientAddrUtf8(Email2::kTo, 0, v);
    // The patterns work on recipient addresses too, so a short one such as A can change where the
    // mail goes.
    EXPECT_STREQ(v.getString(), "C@example.com");
    e->get_Subject(out);
    EXPECT_EQ(S(out), "Dear Name, NAME has A");
    EmailRef clone(e->Clone());
    ASSERT_TRUE(clone.p);
    EXPECT_EQ(clone->get_NumReplacePatterns(), 3);
}

TEST(EmailComponent, DistributionListAndImapShortcuts) {
    EmailRef e;
    Xs list("  /tmp/recipients.txt \t"), blank("  ");
    e->put_FileDistList(list);
    XString out;
    e->get_FileDistList(out);
    // White space around the path is trimmed. The value is kept in a header field, and a path of
    // blanks alone removes that field instead of storing an empty one.
    EXPECT_EQ(S(out), "/tmp/recipients.txt");
    Xs field("ZOD-FileDistList");
    EXPECT_TRUE(e->HasHeaderField(field));
    e->put_FileDistList(blank);
    EXPECT_FALSE(e->HasHeaderField(field));
    e->get_FileDistList(out);
    EXPECT_EQ(S(out), "");

    // What a header-only IMAP fetch recorded wins over the attachment.
    Xs att("a.bin");
    DataBuffer bytes = bufferOf("12345");
    ASSERT_TRUE(e->AddDataAttachment(att, bytes));
    EXPECT_EQ(e->GetImapAttachSize(0), 5);
    ASSERT_TRUE(e->GetImapAttachFilename(0, out));
    EXPECT_EQ(S(out), "a.bin");
    // The field names count attachments from 1 while the methods count from 0, so index 0 reads
    // the fields ending in -1.
    Xs sz("zod-imap-attach-sz-1"), szv("70000"), nm("zod-imap-attach-nm-1"), nmv("report.pdf");
    e->AddHeaderField(sz, szv);
    e->AddHeaderField(nm, nmv);
    EXPECT_EQ(e->GetImapAttachSize(0), 70000);
    ASSERT_TRUE(e->GetImapAttachFilename(0, out));
    EXPECT_EQ(S(out), "report.pdf");
    // Index 1 has neither a recorded field nor an attachment, which gives -1 for the size and
    // false for the name.
    EXPECT_EQ(e->GetImapAttachSize(1), -1);
    EXPECT_FALSE(e->GetImapAttachFilename(1, out));
}

TEST(EmailComponent, ParsedTreeConvertsAndStaysUsable) {
    const std::string mime = pythonMessage(
        "m = EmailMessage()\nm['Subject'] = 'tree'\nm.set_content('plain part')\n"
        "m.add_attachment(b'\\x00\\x01\\x02', maintype='application', subtype='octet-stream', filename='z.bin')\n"
        "open(out, 'wb').write(m.as_bytes())\n");
    std::unique_ptr<MimeMessage2> parsed(MimeMessage2::createNewObject());
    LogNull log;
    ASSERT_TRUE(parsed->loadMimeCompleteDb(bufferOf(mime), log));
    EmailRef first, second;
    // The same parsed tree is converted twice, so the first conversion must not take anything out
    // of it. The second email has to show the same body and attachment.
    ASSERT_TRUE(first->setFromMimeMessage2(*parsed, log));
    ASSERT_TRUE(second->setFromMimeMessage2(*parsed, log));
    for (EmailRef* e : {&first, &second}) {
        XString body;
        ASSERT_TRUE((*e)->GetPlainTextBody(body));
        EXPECT_EQ(S(body), "plain part\r\n");
        DataBuffer data;
        ASSERT_TRUE((*e)->GetAttachmentData(0, data));
        // The length is given because the data begins with a NUL, which would end a plain literal
        // at once.
        EXPECT_EQ(bytesOf(data), std::string("\x00\x01\x02", 3));
    }
}

TEST(EmailComponent, OpensslEnvelopedMailDecrypts) {
    TempDir dir;
    ASSERT_EQ(runTool("cd " + dir.path() +
                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2 "
                      "-subj '/CN=Recipient Test/O=Lumvek' 2>/dev/null && "
                      "openssl pkcs12 -export -in c.pem -inkey k.pem -out r.p12 -passout pass:pw")
                  .status,
              0);
    ASSERT_TRUE(dir.write("body.txt", "Content-Type: text/plain\r\n\r\nsecret text\r\n"));
    for (const char* cipher : {"-aes256", "-aes128", "-des3"}) {
        SCOPED_TRACE(cipher);
        ASSERT_EQ(runTool("cd " + dir.path() + " && openssl smime -encrypt " + cipher +
                          " -in body.txt -from a@example.com -subject sealed -out e.eml c.pem")
                      .status,
                  0);
        EmailRef e;
        SystemCerts* certs = SystemCerts::createNewRcObject();
        ASSERT_TRUE(certs);
        LogNull log;
        ASSERT_TRUE(certs->addPfxSource(bufferOf(dir.read("r.p12")), "pw", nullptr, log));
        // The key source has to be in place before the load, since decryption happens while the
        // message is read.
        e->setSystemCerts(certs);
        ASSERT_TRUE(load(e, dir.read("e.eml")));
        EXPECT_TRUE(e->get_ReceivedEncrypted());
        EXPECT_TRUE(e->get_Decrypted());
        XString by, text, subject;
        e->get_EncryptedBy(by);
        EXPECT_NE(S(by).find("Recipient Test"), std::string::npos) << S(by);
        ASSERT_TRUE(e->GetPlainTextBody(text));
        EXPECT_EQ(S(text), "secret text\r\n");
        e->get_Subject(subject);
        // The subject stands in the outer header, and the encrypted body has none of its own.
        // Replacing the content with the decrypted part must not lose it.
        EXPECT_EQ(S(subject), "sealed");

        // Without the key the message still loads, undecrypted.
        EmailRef locked;
        ASSERT_TRUE(load(locked, dir.read("e.eml")));
        EXPECT_TRUE(locked->get_ReceivedEncrypted());
        EXPECT_FALSE(locked->get_Decrypted());
    }
}

namespace {

// A message written by mutt in batch mode: its sendmail is a script that
// keeps what it is given.
std::string muttMessage(TempDir& dir) {
    // The script saves its standard input, which is the finished message mutt would have sent, so
    // no mail leaves the machine.
    dir.write("cap.sh", "#!/bin/sh\ncat > " + dir.file("mutt.eml") + "\n");
    dir.write("muttrc", "set sendmail=\"" + dir.file("cap.sh") +
                            "\"\nset from=\"Zo\xC3\xAB Sender <zoe@example.com>\"\nset use_from=yes\n"
                            "set charset=\"utf-8\"\nset send_charset=\"utf-8\"\nset record=\"\"\n"
                            "set hostname=\"example.com\"\n");
    // -n and -F keep the machine's own mutt settings out, and HOME points into the test directory.
    // The doubled backslashes reach the shell as octal escapes, which printf turns into UTF-8
    // bytes. The two dashes end the list of attachments.
    const std::string cmd = "cd " + dir.path() +
                            " && chmod +x cap.sh && printf 'Hello w\\303\\266rld\\n' | HOME=" + dir.path() +
                            " mutt -n -F muttrc -s \"$(printf 'Gr\\303\\274\\303\\237e')\" -a bin.dat note.txt -- "
                            "rcpt@example.com";
    // A failed run gives an empty string, which the test's ASSERT_FALSE reports.
    if (runTool(cmd).status != 0) return "";
    return dir.read("mutt.eml");
}

// A message made by mblaze's mmime from a draft naming its parts.
std::string mblazeMessage(TempDir& dir) {
    // A draft line that starts with # names a type and a file to insert. The text after > is the
    // file name to announce, so note.txt is sent under a name with an accented letter, which has
    // to be encoded in the header.
    dir.write("draft",
              "From: Zo\xC3\xAB Sender <zoe@example.com>\nTo: rcpt@example.com\nSubject: Gr\xC3\xBC\xC3\x9F"
              "e\n\nHello w\xC3\xB6rld\n#application/octet-stream " +
                  dir.file("bin.dat") + "\n#text/plain#inline " + dir.file("note.txt") + ">n\xC3\xB6te.txt\n");
    if (runTool("mmime < " + dir.file("draft") + " > " + dir.file("mblaze.eml")).status != 0) return "";
    return dir.read("mblaze.eml");
}

}  // namespace

TEST(EmailComponent, MessagesFromMuttAndMblazeReadAsPythonReadsThem) {
    TempDir dir;
    // The content is nine bytes long and includes a NUL, so the length is stated. The NUL, the FF
    // byte and the CRLF would each show a transfer that treated the file as text.
    dir.write("bin.dat", std::string("data\x00\x01\xFF\r\n", 9));
    dir.write("note.txt", "caf\xC3\xA9 line\n");
    for (int tool = 0; tool < 2; ++tool) {
        SCOPED_TRACE(tool == 0 ? "mutt" : "mblaze");
        const std::string mime = tool == 0 ? muttMessage(dir) : mblazeMessage(dir);
        ASSERT_FALSE(mime.empty());
        const auto theirs = oracleFacts(mime);
        EmailRef e;
        ASSERT_TRUE(load(e, mime));
        XString subject, from, body;
        e->get_Subject(subject);
        // The literal is split before the e because that letter is a hex digit and would otherwise
        // be read as part of the \x9F escape.
        EXPECT_EQ(S(subject),
                  "Gr\xC3\xBC\xC3\x9F"
                  "e");
        e->get_FromAddress(from);
        EXPECT_EQ(S(from), "zoe@example.com");
        ASSERT_TRUE(e->GetPlainTextBody(body));
        EXPECT_EQ(canonicalText(S(body)), "Hello w\xC3\xB6rld\n");
        // Every part python finds with a file name is an attachment here,
        // with the same name and bytes.
        std::vector<std::string> ours, expected;
        for (int i = 0; i < e->get_NumAttachments(); ++i) {
            XString name;
            DataBuffer data;
            ASSERT_TRUE(e->GetAttachmentFilename(i, name));
            ASSERT_TRUE(e->GetAttachmentData(i, data));
            // An 8-bit text part of a file with LF line ends is read in
            // the canonical CRLF form; python keeps the file's LF.
            std::string bytes = bytesOf(data);
            // canonicalText turns CRLF into LF, which brings the text attachment to the form
            // python reports. The binary one is compared byte for byte.
            if (S(name).find(".txt") != std::string::npos) bytes = canonicalText(bytes);
            ours.push_back(S(name) + "|" + toHex(bytes));
        }
        expected = namedTopParts(theirs);
        // Both tools attach two files. Checking the number first means that two empty lists cannot
        // pass as agreement.
        EXPECT_EQ(expected.size(), 2u);
        EXPECT_EQ(ours, expected);
    }
}
