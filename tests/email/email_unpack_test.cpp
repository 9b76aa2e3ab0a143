// HTML emails unpacked into files, compared with what munpack (mpack) and
// ripmime extract from the same email; hostile part names stay inside the
// directory; the temporary MHT file; data-URL images made related items.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "EmailComponentRef.h"

namespace {

// The tests use this text both as the message of a failed check and to look for the reason of an
// expected failure.
std::string lastError(EmailRef& e) {
    XString t;
    e->get_LastErrorText(t);
    return S(t);
}

// Must produce the same bytes as the Python expression in pythonHtmlEmail, since extracted files
// are compared with it. As 13 is odd, i * 13 + 1 runs through all 256 byte values, zero, CR and LF
// among them, so any text conversion on the way would show.
std::string binaryImage() {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 3000; ++i) png.push_back(static_cast<char>(i * 13 + 1));
    return png;
}

// An HTML email whose image is named by cid: and whose style sheet by its
// file name, as python's email package writes it.
std::string pythonHtmlEmail(const std::string& imageName) {
    // The image name is pasted into a Python string in single quotes. Escapes in it are therefore
    // resolved by Python, and a quote in the name would end the string early.
    return pythonMessage(
        "from email.mime.multipart import MIMEMultipart\n"
        "from email.mime.text import MIMEText\n"
        "from email.mime.image import MIMEImage\n"
        "from email.mime.base import MIMEBase\n"
        "png = b'\\x89PNG\\r\\n\\x1a\\n' + bytes((i * 13 + 1) % 256 for i in range(3000))\n"
        "m = MIMEMultipart('related')\n"
        "m['Subject'] = 'page'\n"
        "m['From'] = 'a@example.com'\n"
        "m.attach(MIMEText('<html><body><img src=\"cid:img1@x\"><link href=\"style.css\"></body></html>', "
        "'html'))\n"
        "img = MIMEImage(png, 'png')\n"
        "img['Content-ID'] = '<img1@x>'\n"
        "img.add_header('Content-Disposition', 'inline', filename='" +
        imageName +
        "')\n"
        "m.attach(img)\n"
        "css = MIMEText('p { color: red }', 'css')\n"
        "css.add_header('Content-Disposition', 'inline', filename='style.css')\n"
        "css['Content-Location'] = 'style.css'\n"
        "m.attach(css)\n"
        "open(out, 'wb').write(m.as_bytes())\n");
}

TEST(EmailUnpack, UnpackHtmlWritesWhatMunpackAndRipmimeExtract) {
    EmailRef e;
    const std::string mime = pythonHtmlEmail("photo.png");
    ASSERT_TRUE(load(e, mime));
    TempDir out, tools;
    // An empty parts name selects the default directory html_parts, which the references below and
    // the files read later both use.
    Xs dir(out.path()), name("page.html"), parts("");
    ASSERT_TRUE(e->UnpackHtml(dir, name, parts)) << lastError(e);
    const std::string html = out.read("page.html");
    // The two references start out differently, one as a cid: and one as a bare file name. Both
    // must end up as paths relative to the page.
    EXPECT_NE(html.find("src=\"html_parts/photo.png\""), std::string::npos) << html;
    EXPECT_NE(html.find("href=\"html_parts/style.css\""), std::string::npos) << html;

    tools.write("m.eml", mime);
    // The two tools write files of the same names, so each gets a directory of its own.
    runTool("mkdir " + tools.file("mp") + " " + tools.file("rm"));
    const ToolResult mp = runTool("munpack -q -f -C " + tools.file("mp") + " " + tools.file("m.eml") + " 2>&1");
    ASSERT_EQ(mp.status, 0) << mp.out;
    const ToolResult rm = runTool("ripmime -i " + tools.file("m.eml") + " -d " + tools.file("rm") + " 2>&1");
    ASSERT_EQ(rm.status, 0) << rm.out;
    for (const char* file : {"photo.png", "style.css"}) {
        SCOPED_TRACE(file);
        const std::string ours = out.read(std::string("html_parts/") + file);
        // A missing file reads as an empty string, so without this check two missing files would
        // compare as equal.
        EXPECT_FALSE(ours.empty());
        EXPECT_EQ(ours, tools.read(std::string("mp/") + file));
    }
    // ripmime writes text parts in its own line form: the image compared.
    EXPECT_EQ(out.read("html_parts/photo.png"), tools.read("rm/photo.png"));
    // The tools only show that the extractors agree. This compares with the bytes that went into
    // the email.
    EXPECT_EQ(out.read("html_parts/photo.png"), binaryImage());

    // A plain-text email has nothing to unpack and writes nothing.
    EmailRef plain;
    ASSERT_TRUE(load(plain, "From: a@example.com\r\nSubject: t\r\n\r\ntext\r\n"));
    TempDir empty;
    EXPECT_FALSE(plain->UnpackHtml(dir, name, parts));
    EXPECT_NE(lastError(plain).find("This email does not have an HTML body!"), std::string::npos);
}

TEST(EmailUnpack, HostilePartNamesStayInsideTheDirectory) {
    // The names climb out with .., give an absolute path, name the parent directory itself, or
    // hold a control character, which Python makes from the \x01 escape.
    for (const char* hostile : {"../../escaped.png", "/tmp/lv_unpack_abs.png", "..", "a\\x01b.png"}) {
        SCOPED_TRACE(hostile);
        TempDir root;
        // The output directory lies one level below root. From out/parts, ../../escaped.png would
        // land in root itself, where the find below still sees it.
        runTool("mkdir -p " + root.file("out"));
        EmailRef e;
        ASSERT_TRUE(load(e, pythonHtmlEmail(hostile)));
        Xs dir(root.file("out")), name("page.html"), parts("parts");
        // The result is not checked, because either outcome is accepted. What counts is where
        // files were written.
        e->UnpackHtml(dir, name, parts);
        // Every file written is below out/parts or is the page itself.
        const std::string listed = toolOutput("cd " + root.path() + " && find . -type f | sort");
        // Takes one line at a time, and needs the newline that find puts after each name, the last
        // one included, to come to an end.
        for (size_t at = 0, end; at < listed.size(); at = end + 1) {
            end = listed.find('\n', at);
            const std::string f = listed.substr(at, end - at);
            EXPECT_TRUE(f == "./out/page.html" || f.rfind("./out/parts/", 0) == 0) << f;
        }
        struct stat st;
        // An absolute path would escape the listing of root, so it is looked up directly. A file
        // left there by anything else would fail the check as well.
        EXPECT_NE(stat("/tmp/lv_unpack_abs.png", &st), 0);
    }
}

TEST(EmailUnpack, AspUnpackCleansOnlyItsPrefix) {
    EmailRef e;
    ASSERT_TRUE(load(e, pythonHtmlEmail("photo.png")));
    TempDir d;
    d.write("web_old.txt", "old");
    d.write("other.txt", "keep");
    Xs prefix("web_"), dir(d.path()), url("/img");
    // The last argument asks for old files to be cleaned first. web_old.txt starts with the prefix
    // and goes, other.txt does not and stays.
    ASSERT_TRUE(e->AspUnpack(prefix, dir, url, true)) << lastError(e);
    EXPECT_TRUE(d.read("web_old.txt").empty());
    EXPECT_EQ(d.read("other.txt"), "keep");
    const std::string html = d.read("web_Email.html");
    // The reference is made of the URL, a slash, the prefix and the part's name, while the file is
    // stored in the directory under prefix and name.
    EXPECT_NE(html.find("src=\"/img/web_photo.png\""), std::string::npos) << html;
    EXPECT_EQ(d.read("web_photo.png"), binaryImage());

    // No prefix: cleaning takes nothing.
    Xs none("");
    // Each file name begins with the empty prefix, so matching by prefix alone would clear the
    // whole directory.
    ASSERT_TRUE(e->AspUnpack(none, dir, url, true)) << lastError(e);
    EXPECT_EQ(d.read("other.txt"), "keep");

    // A plain-text email comes back escaped in a pre element.
    EmailRef plain;
    ASSERT_TRUE(load(plain, "From: a@example.com\r\nSubject: t\r\n\r\na < b & c\r\n"));
    DataBuffer out;
    TempDir nothing;
    Xs where(nothing.path());
    ASSERT_TRUE(plain->AspUnpack2(prefix, where, url, false, out)) << lastError(plain);
    // AspUnpack2 hands the page back in the buffer instead of writing it, so the directory stays
    // empty. The line break of the body is kept inside the element.
    EXPECT_EQ(bytesOf(out), "<pre>a &lt; b &amp; c\r\n</pre>");
    EXPECT_EQ(toolOutput("ls -A " + nothing.path()), "");
}

TEST(EmailUnpack, TempMhtKeepsWhatTheHtmlUses) {
    EmailRef e;
    // Both attachments have a Content-ID, but the HTML refers only to used@x, and that decides
    // which one reaches the MHT file.
    ASSERT_TRUE(load(e, pythonMessage("from email.mime.multipart import MIMEMultipart\n"
                                      "from email.mime.text import MIMEText\n"
                                      "from email.mime.application import MIMEApplication\n"
                                      "m = MIMEMultipart('mixed')\n"
                                      "m['Subject'] = 'mht'\n"
                                      "m.attach(MIMEText('<p><img src=\"cid:used@x\"></p>', 'html'))\n"
                                      "for cid, name in (('used@x', 'used.bin'), ('unused@x', 'unused.bin')):\n"
                                      "    a = MIMEApplication(b'data ' + name.encode())\n"
                                      "    a['Content-ID'] = '<' + cid + '>'\n"
                                      "    a.add_header('Content-Disposition', 'attachment', filename=name)\n"
                                      "    m.attach(a)\n"
                                      "open(out, 'wb').write(m.as_bytes())\n")));
    XString path;
    Xs none("");
    // An empty path asks for a generated one, which comes back in the second argument.
    ASSERT_TRUE(e->CreateTempMht(none, path)) << lastError(e);
    const std::string file = S(path);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0) << file;
#ifndef _WIN32
    // The file holds the content of an email, so only its owner may read and write it. Windows has
    // no such permission bits to compare.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
    EXPECT_NE(file.find("tmpMht"), std::string::npos) << file;
    const std::string facts = runPython("import email\nm = email.message_from_binary_file(open('" + file +
                                        "', 'rb'))\nprint(sorted(p.get_filename() or '' for p in m.walk() "
                                        "if p.get_filename()))\n");
    EXPECT_EQ(facts, "['used.bin']\n");
    // The generated path is not inside a TempDir, so the test has to remove the file itself.
    unlink(file.c_str());
    EXPECT_EQ(e->get_NumAttachments(), 2) << "the email itself is unchanged";

    // A plain-text email becomes one HTML page in a pre element.
    EmailRef plain;
    ASSERT_TRUE(load(plain, "From: a@example.com\r\nSubject: t\r\nContent-Type: text/plain\r\n\r\nline one\r\n"));
    TempDir d;
    Xs given(d.file("p.mht"));
    // A given path is used as it stands and returned unchanged.
    ASSERT_TRUE(plain->CreateTempMht(given, path));
    EXPECT_EQ(S(path), d.file("p.mht"));
    const std::string mht = d.read("p.mht");
    EXPECT_NE(mht.find("Content-Type: text/html"), std::string::npos) << mht;
    EXPECT_NE(mht.find("<pre>line one"), std::string::npos) << mht;
    // The page's META charset is made to agree with the part's.
    EXPECT_NE(mht.find("content=\"text/html;charset=us-ascii\""), std::string::npos) << mht;
}

TEST(EmailUnpack, InlineImagesBecomeRelatedItems) {
    EmailRef e;
    ASSERT_TRUE(load(e, "From: a@example.com\r\nSubject: t\r\n\r\nx\r\n"));
    const std::string url = "data:jpg;base64,/9j/4AAQSkZJRg==";
    // The same data URL appears twice but must give a single related item, with both img elements
    // pointing to its Content-ID.
    Xs html("<p><img src=\"" + url + "\"> and <img src=\"" + url + "\"></p>");
    e->SetHtmlBody(html);
    ASSERT_TRUE(e->ConvertInlineImages()) << lastError(e);
    ASSERT_EQ(e->get_NumRelatedItems(), 1);
    XString type, filename, cid, body;
    e->GetRelatedContentType(0, type);
    e->GetRelatedFilename(0, filename);
    e->GetRelatedContentID(0, cid);
    // The URL says only "jpg", without "image/". It is turned into the full type image/jpeg, and
    // the made-up file name takes its extension from that.
    EXPECT_EQ(S(type), "image/jpeg");
    EXPECT_EQ(S(filename).substr(S(filename).size() - 5), ".jpeg") << S(filename);
    DataBuffer image;
    e->GetRelatedData(0, image);
    // The 16 base64 characters with two padding signs decode to 10 bytes. One of them is zero,
    // hence the explicit length.
    EXPECT_EQ(bytesOf(image), std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10));
    e->GetHtmlBody(body);
    const std::string ref = "src=\"cid:" + S(cid) + "\"";
    const std::string text = S(body);
    EXPECT_NE(text.find(ref), std::string::npos) << text;
    // Searching again from one past the first hit finds the second reference.
    EXPECT_NE(text.find(ref, text.find(ref) + 1), std::string::npos) << "both occurrences";
    EXPECT_EQ(text.find("data:"), std::string::npos);

    struct Bad {
        const char* html;
        const char* error;
    };
    // Each case lacks one delimiter of the data URL: the semicolon after the type, the comma
    // before the data, or the closing quote. The conversion must fail and name the one it missed.
    for (const Bad& b : {Bad{"<img src=\"data:image/png base64\">", "semicolon"},
                         Bad{"<img src=\"data:image/png;base64 AAAA\">", "comma"},
                         Bad{"<img src=\"data:image/png;base64,AAAA", "end quote"}}) {
        EmailRef bad;
        Xs h(b.html);
        bad->SetHtmlBody(h);
        EXPECT_FALSE(bad->ConvertInlineImages());
        EXPECT_NE(lastError(bad).find(b.error), std::string::npos) << lastError(bad);
    }
}

}  // namespace
