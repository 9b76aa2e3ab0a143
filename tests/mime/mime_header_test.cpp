// Header fields, header lists, content types, addresses and boundaries,
// checked against python3's email package where it has an answer.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "MimeOracle.h"
#include "core/ExtPtrArray.h"
#include "mime/BoundaryGen.h"
#include "mime/MimeField.h"
#include "mime/MimeHeader.h"
#include "mime/MimeMessage2.h"
#include "mime/_lvContentType.h"
#include "mime/_lvEmailAddress.h"
#include "core/LogBase.h"
#include "text/lvCharset.h"
#include "xml/ClsXml.h"

namespace {

std::string s(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Parses a list and prints each address as name|address on its own line, the same layout the
// python oracle prints, so both can be compared as text.
std::string addressesOf(const char* text) {
    ExtPtrArray list;
    // The parser fills the list with new objects. Making the list their owner frees them when it
    // goes out of scope.
    list.setOwnsObjects(true);
    LogNull log;
    _lvEmailAddress::parseAndLoadList(text, list, 0, log);
    std::string out;
    for (int i = 0; i < list.getSize(); ++i) {
        auto* a = static_cast<_lvEmailAddress*>(list.elementAt(i));
        out += s(a->m_friendlyName) + "|" + s(a->m_address) + "\n";
    }
    return out;
}

// Writes the header as text without a closing line break. The default code page 65001 is UTF-8,
// and a test passes 20127, which is US-ASCII, to see non-ASCII text encoded.
std::string headerText(MimeHeader& h, int codePage = 65001) {
    StringBuffer out;
    LogNull log;
    h.getMimeHeader(out, nullptr, codePage, false, log);
    return s(out);
}

// python3's reading of a header block we wrote.
std::string pythonReads(const std::string& header, const std::string& names) {
    TempDir dir;
    // headerText leaves out the last line break, so both the break that ends the header and the
    // blank line before the body are added here.
    dir.write("h.eml", header + "\r\n\r\nbody\r\n");
    return oracle("parsedheader " + dir.file("h.eml") + " " + names);
}

}  // namespace

TEST(MimeAddress, ListsParseLikePython) {
    const char* const cases[] = {
        "\"Smith, John\" <john@example.com>",
        "a@example.com, b@example.org",
        "John Smith <john@example.com>, Jane <jane@example.org>",
        "<bare@example.com>",
        "\"quoted \\\"inner\\\" name\" <q@example.com>",
        "=?utf-8?Q?J=C3=B6rg?= <joerg@example.org>",
        "=?utf-8?Q?Zo=C3=AB?= Sender <zoe@example.org>",
        "Sender =?utf-8?Q?Zo=C3=AB?= <zoe@example.org>",
        "\"John\" Smith <john@example.com>",
    };
    // The cases hold quotes, backslashes and angle brackets that a shell would interpret, so each
    // is quoted before it becomes a command argument.
    for (const char* c : cases) {
        EXPECT_EQ(addressesOf(c), oracle("addresses " + shellQuote(c))) << c;
    }
}

TEST(MimeAddress, ForgivingForms) {
    // A blank alone is enough to separate two plain addresses, and the semicolon in the next case
    // works like a comma.
    EXPECT_EQ(addressesOf("a@x.com b@y.com"), "|a@x.com\n|b@y.com\n");
    EXPECT_EQ(addressesOf("Ann <a@x.com>; b@y.com"), "Ann|a@x.com\n|b@y.com\n");
    // Text that directly follows a closing quote is joined to the name without a blank, giving
    // Nameword.
    EXPECT_EQ(addressesOf("\"Name\"word <n@x.com>"), "Nameword|n@x.com\n");
    // Text with no @ and no angle brackets is taken as the address and leaves the name empty.
    EXPECT_EQ(addressesOf("Only A Name"), "|Only A Name\n");
    // Here one encoded word holds a complete address. It must be decoded before the name and
    // address are split, or the angle brackets inside it would not be seen.
    EXPECT_EQ(addressesOf("=?utf-8?B?QWxpY2UgPGFsaWNlQHguY29tPg==?="), "Alice|alice@x.com\n");
    EXPECT_EQ(addressesOf("\"/C=US/O=Org/PN=Bob\"@x400.example"), "|\"/C=US/O=Org/PN=Bob\"@x400.example\n");
    StringBuffer domain;
    LogNull log;
    EXPECT_TRUE(_lvEmailToDomain("Joe <joe@mail.example.com>", domain, log));
    EXPECT_EQ(s(domain), "mail.example.com");
    // With no @ in the input, the trimmed text itself is the domain. The buffer still holds the
    // previous domain, which has to be replaced and not extended.
    EXPECT_TRUE(_lvEmailToDomain("  example.net ", domain, log));
    EXPECT_EQ(s(domain), "example.net");
}

// Names written by us come back from python's parser as the same name and
// address; quotes, backslashes and line breaks in a name stay inside it.
TEST(MimeAddress, WrittenListsReadBackInPython) {
    // The third and fourth names are the hard ones: one tries to close its quotes and add an
    // address, the other contains a line break followed by what looks like a field.
    struct Entry {
        const char* name;
        const char* addr;
    };
    const Entry entries[] = {
        {"John Q. Public", "jqp@example.com"},
        {"J\xc3\xb6rg M\xc3\xbcller", "joerg@example.org"},
        {"Evil\", <x@evil.example>\\", "victim@example.com"},
        {"Line\r\nBcc: injected@evil.example", "target@example.com"},
        {"", "bare@example.net"},
    };
    ExtPtrArray list;
    list.setOwnsObjects(true);
    for (const auto& e : entries) {
        auto* a = _lvEmailAddress::createNewObject();
        a->m_friendlyName.setString(e.name);
        a->m_address.setString(e.addr);
        // The list owns its objects, so it deletes each address created here.
        list.appendObject(a);
    }
    StringBuffer value;
    LogNull log;
    _lvEmailAddress::emitAsMimeField(list, 65001, true, true, true, value, log);
    const std::string header = "To: " + s(value);
    // A field starts right after a line break, so "\nBcc" in the output would mean that the name
    // had broken out of the To field.
    EXPECT_EQ(header.find("\nBcc"), std::string::npos);
    TempDir dir;
    dir.write("a.eml", header + "\r\n\r\nx\r\n");
    // Prints the number of header fields first and then one line per address. A count of 1 shows
    // that python saw nothing but the To field.
    const std::string py = runPython(
        "import email, email.policy\n"
        "m = email.message_from_bytes(open('" +
        dir.file("a.eml") +
        "','rb').read(), policy=email.policy.default)\n"
        "print(len(m.keys()))\n"
        "for a in m['To'].addresses: print(a.display_name + '|' + a.addr_spec)\n");
    // The CR and the LF in the fourth name were each replaced by a blank, which is why two blanks
    // stand between Line and Bcc.
    EXPECT_EQ(py,
              "1\nJohn Q. Public|jqp@example.com\nJ\xc3\xb6rg M\xc3\xbcller|joerg@example.org\n"
              "Evil\", <x@evil.example>\\|victim@example.com\nLine  Bcc: injected@evil.example|target@example.com\n"
              "|bare@example.net\n");
}

// One address written as python's formataddr writes it.
TEST(MimeAddress, SingleAddressMatchesFormataddr) {
    const std::pair<const char*, const char*> cases[] = {
        {"John", "john@example.com"},
        {"John Q. Public", "jqp@example.com"},
        {"a\"b\\c", "q@example.com"},
        {"", "bare@example.com"},
    };
    LogNull log;
    for (const auto& c : cases) {
        _lvEmailAddress a;
        a.m_friendlyName.setString(c.first);
        a.m_address.setString(c.second);
        StringBuffer ours;
        a.emitSelfAsMimeField(0, true, true, false, ours, log);
        // The name travels as hex digits, so its quotes and backslashes need no escaping on the
        // way through the shell and the python source. sys.stdout.write adds no line break, so the
        // output can be compared directly.
        const std::string theirs =
            runPython("import email.utils, sys\nsys.stdout.write(email.utils.formataddr((bytes.fromhex(\"" +
                      toHex(c.first) + "\").decode(), \"" + c.second + "\")))");
        EXPECT_EQ(s(ours), theirs) << c.first;
    }
}

TEST(MimeAddress, LongListsFoldAfterCommas) {
    ExtPtrArray list;
    list.setOwnsObjects(true);
    // Each address has 53 characters, so two on one line would take more than 100, and every comma
    // becomes a place to fold.
    for (int i = 0; i < 3; ++i) {
        auto* a = _lvEmailAddress::createNewObject();
        a->m_address.setString(
            ("a-rather-long-mailbox-name-" + std::to_string(i) + "@some-long-domain.example").c_str());
        list.appendObject(a);
    }
    StringBuffer value;
    LogNull log;
    _lvEmailAddress::emitAsMimeField(list, 65001, true, true, true, value, log);
    const std::string v = s(value);
    // A comma followed by a blank would mean two addresses on one line. Instead each comma is
    // followed by CR LF and a single blank, which marks a continuation line and leaves the
    // addresses whole.
    EXPECT_EQ(v.find(", "), std::string::npos);
    EXPECT_NE(v.find(",\r\n a-rather"), std::string::npos);
}

TEST(MimeBoundary, ShapeAndFreshness) {
    // a starts with text in it: the length of exactly 36 checked below shows that generating
    // replaces the content instead of appending to it.
    StringBuffer a("old content"), b;
    BoundaryGen::generateBoundary(a);
    BoundaryGen::generateBoundary(b);
    ASSERT_EQ(a.getSize(), 36u);
    EXPECT_TRUE(a.beginsWith("------------"));
    // After 12 dashes come 24 characters in twelve pairs. The even positions hold 0 and the odd
    // ones a digit, so each pair lies between 00 and 09.
    for (unsigned i = 12; i < 36; i += 2) EXPECT_EQ(a.charAt(i), '0');
    for (unsigned i = 13; i < 36; i += 2) EXPECT_TRUE(a.charAt(i) >= '0' && a.charAt(i) <= '9');
    EXPECT_FALSE(a.equals(b));
}

TEST(MimeContentType, ReadsAndBuilds) {
    _lvContentType ct;
    _lvCharset cs;
    LogNull log;
    ct.loadFromMimeHeaderValue(
        "multipart/signed; protocol=\"Application/PKCS7-Signature\"; micalg=SHA-256; "
        "boundary=\"MiXed Case\"; x-other = val ue",
        cs, log);
    // Media type, protocol and micalg are stored in lower case. The boundary keeps its case,
    // because delimiter lines in the body have to match it exactly.
    EXPECT_EQ(s(ct.m_mediaType), "multipart/signed");
    EXPECT_EQ(s(ct.m_protocol), "application/pkcs7-signature");
    EXPECT_EQ(s(ct.m_micalg), "sha-256");
    EXPECT_EQ(s(ct.m_boundary), "MiXed Case");
    StringBuffer n, v;
    // Parameters with a field of their own do not go into m_params, so the unknown x-other is at
    // index 0. Its unquoted value loses the blank inside it.
    ct.m_params.getParamByIndex(0, n, v);
    EXPECT_EQ(s(n) + "=" + s(v), "x-other=value");

    // The same object is loaded again. The built value shows that the boundary, protocol and
    // micalg from the first load are gone.
    ct.loadFromMimeHeaderValue("text/plain; charset=UTF-8", cs, log);
    StringBuffer built;
    ct.buildMimeHeaderValue(built, cs, false, false, log);
    EXPECT_EQ(s(built), "text/plain; charset=utf-8");  // no format=flowed added

    for (const char* format : {"flowed", "fixed"}) {
        ct.loadFromMimeHeaderValue((std::string("text/plain; format=") + format).c_str(), cs, log);
        built.clear();
        ct.buildMimeHeaderValue(built, cs, false, false, log);
        // The second letter tells the two cases apart, l in flowed and i in fixed. flowed is
        // written without quotes and fixed with them.
        EXPECT_NE(s(built).find(std::string("format") + (format[1] == 'l' ? "=flowed" : "=\"fixed\"")),
                  std::string::npos)
            << s(built);
    }

    ct.loadFromMimeHeaderValue("multipart/related; type=\"text/html\"; boundary=b", cs, log);
    built.clear();
    ct.buildMimeHeaderValue(built, cs, false, false, log);
    // The type parameter is read into its own field but is not part of the built value, while the
    // boundary is written with quotes even though it came in without them.
    EXPECT_EQ(s(ct.m_typeParam), "text/html");
    EXPECT_EQ(s(built), "multipart/related; boundary=\"b\"");

    // Extensions match without regard to case, and an unknown one falls back to
    // application/octet-stream, so there is a usable type in either case.
    EXPECT_STREQ(lvExtensionToContentType("PDF"), "application/pdf");
    EXPECT_STREQ(lvExtensionToContentType("nope"), "application/octet-stream");
    EXPECT_STREQ(lvExtensionToContentType("Z"), "application/x-compress");
    EXPECT_TRUE(lvIsTextContentType("Application/JSON"));
    StringBuffer t;
    MimeMessage2::getTypeFromExtension("p7m", t);
    EXPECT_EQ(s(t), "application/x-pkcs7-mime");
}

// RFC 2231 names against python's collapse_rfc2231_value.
TEST(MimeContentType, ContinuedNamesMatchPython) {
    // The pieces are joined in number order, and the charset given in the first one applies to the
    // whole: E9 in iso-8859-1 is an accented e and %20 a blank.
    const std::string value = "application/octet-stream; name*0*=iso-8859-1''caf%E9; name*1*=%20menu; name*2*=.txt";
    TempDir dir;
    dir.write("n.eml", "Content-Type: " + value + "\r\n\r\nx\r\n");
    std::string theirs = oracle("param " + dir.file("n.eml") + " name");
    // The oracle ends its output with a line break that is not part of the value.
    theirs.pop_back();
    _lvContentType ct;
    _lvCharset cs;
    LogNull log;
    ct.loadFromMimeHeaderValue(value.c_str(), cs, log);
    EXPECT_EQ(s(ct.m_name), theirs);
}

TEST(MimeField, ReadsLines) {
    MimeControl control;
    LogNull log;
    MimeField f;
    StringBuffer line("Subject: Hello");
    ASSERT_TRUE(f.setMfContentsSb(line, control, log));
    EXPECT_EQ(s(f.m_mfName) + "|" + s(f.m_value), "Subject|Hello");
    // The blank after the colon is optional, so both spellings give the value Hello. A line
    // without a colon is rejected below.
    line.setString("Subject:Hello");
    ASSERT_TRUE(f.setMfContentsSb(line, control, log));
    EXPECT_EQ(s(f.m_value), "Hello");
    line.setString("no colon here");
    EXPECT_FALSE(f.setMfContentsSb(line, control, log));

    // An address field keeps its encoded words, while the same word in a Subject is decoded just
    // below. A decoded name could contain a comma, which would then look like a separator between
    // addresses.
    f.setMfContents("To", "=?utf-8?Q?J=C3=B6rg?= <j@x.org>", control, log);
    EXPECT_EQ(s(f.m_value), "=?utf-8?Q?J=C3=B6rg?= <j@x.org>");
    f.setMfContents("Subject", "=?utf-8?Q?J=C3=B6rg?=", control, log);
    EXPECT_EQ(s(f.m_value), "J\xc3\xb6rg");
    f.setMfContents("Content-Type", "text/plain;\tcharset=utf-8", control, log);
    EXPECT_EQ(s(f.m_value), "text/plain; charset=utf-8");
    // Blanks inside a field name are turned into hyphens, since a header field name cannot contain
    // them.
    f.setMfContents("Three Word Name", "v", control, log);
    EXPECT_EQ(s(f.m_mfName), "Three-Word-Name");
    // The numbered pieces are joined under one plain filename, and the encoded word in each piece
    // is decoded on the way.
    f.setMfContents("Content-Disposition",
                    "attachment; filename*0=\"=?utf-8?Q?r=C3=A9?=\"; filename*1=\"=?utf-8?Q?sum=C3=A9?=\"", control,
                    log);
    EXPECT_EQ(s(f.m_value), "attachment; filename=\"r\xc3\xa9sum\xc3\xa9\";");
}

// Encoded Subject values decode as python decodes them; what we write for
// them python reads back as the same text, with no line over the limit.
TEST(MimeField, EncodedWordsAgreeWithPython) {
    const char* const encoded[] = {
        "=?iso-8859-1?Q?Gr=FC=DFe?= aus =?utf-8?B?TcO8bmNoZW4=?=",
        "=?koi8-r?B?8NLJ18XU?=",
        "plain =?utf-8?q?with_underscore?= text",
    };
    MimeControl control;
    LogNull log;
    for (const char* e : encoded) {
        MimeField f;
        f.setMfContents("Subject", e, control, log);
        std::string theirs = oracle("header " + shellQuote(e));
        theirs.pop_back();
        EXPECT_EQ(s(f.m_value), theirs) << e;
    }

    MimeHeader h;
    // The first value has non-ASCII text and a run of 200 letters with no blank to fold at, and
    // the third is plain ASCII of 182 characters. Both must come back unchanged after folding or
    // encoding.
    const std::string values[] = {
        "J\xc3\xb6rg's caf\xc3\xa9 \xe2\x80\x94 " + std::string(200, 'x') + " and more words after it",
        std::string("Short 7-bit subject"),
        std::string(60, 'w') + " " + std::string(60, 'v') + " " + std::string(60, 'u'),
    };
    for (const auto& v : values) {
        h.clear();
        h.addMimeField("Subject", v.c_str(), false, log);
        const std::string text = headerText(h);
        size_t start = 0;
        while (start < text.size()) {
            size_t e = text.find("\r\n", start);
            // The last line has no CR LF, so it ends at the end of the text. start then moves past
            // the size and the loop stops.
            if (e == std::string::npos) e = text.size();
            // 998 is the limit that the mail standard sets for a line without its CR LF.
            EXPECT_LE(e - start, 998u);
            start = e + 2;
        }
        EXPECT_EQ(pythonReads(text, "Subject"), "Subject|" + v + "\n") << text;
    }
    h.clear();
    h.addMimeField("Subject", "Short 7-bit subject", false, log);
    // In US-ASCII a plain value is written as it is. The accented value below does not fit into
    // that code page and becomes a base64 encoded word in utf-8.
    EXPECT_EQ(headerText(h, 20127), "Subject: Short 7-bit subject");
    h.clear();
    h.addMimeField("Subject", "caf\xc3\xa9", false, log);
    EXPECT_EQ(headerText(h, 20127), "Subject: =?utf-8?B?Y2Fmw6k=?=");
}

// A caller's value never starts a header field of its own, and quoted
// parameters keep their quotes closed.
TEST(MimeField, CallerValuesCannotInjectFields) {
    MimeMessage2 m;
    LogNull log;
    m.addHeaderFieldUtf8("Subject", "hello\r\nBcc: evil@example.com", false, log);
    m.addHeaderFieldUtf8("X-Note", "=?utf-8?Q?x?=\r\nX-Injected: 1", false, log);
    m.addHeaderFieldUtf8("To", "a@example.com\r\nBcc: evil@example.com", false, log);
    // The quote in this name would close the parameter and start a second one called name, unless
    // it is escaped when written.
    m.setFilenameUtf8("a\"; name=\"evil.exe", log);
    StringBuffer header;
    m.getMimeHeader(header, log);
    const std::string text = s(header);
    for (const char* bad : {"\nBcc", "\nX-Injected"}) EXPECT_EQ(text.find(bad), std::string::npos) << text;
    TempDir dir;
    dir.write("i.eml", text + "\r\n\r\nx\r\n");
    // python must read the entire text back as one filename, including the quote and the
    // semicolon.
    EXPECT_EQ(oracle("filename " + dir.file("i.eml")), "a\"; name=\"evil.exe\n");
    EXPECT_EQ(oracle("parsedheader " + dir.file("i.eml") + " Bcc X-Injected"), "Bcc|None\nX-Injected|None\n");
}

// Text that merely holds something like an encoded word, beside raw 8-bit
// bytes, is still encoded: no raw 8-bit byte reaches the written header.
TEST(MimeField, LooksEncodedIsNotEnough) {
    MimeHeader h;
    LogNull log;
    // The first name is already an encoded word and the second has raw bytes. Finding the one must
    // not lead the writer to pass the other through.
    h.addMimeField("To", "=?utf-8?Q?J=C3=B6rg?= <j@x.de>, M\xc3\xbcller <m@x.de>", false, log);
    h.addMimeField("X-Q", "why?B?not caf\xc3\xa9", false, log);
    const std::string text = headerText(h);
    // The loop variable is unsigned: with a signed char, bytes above 7f would be negative and pass
    // the comparison unnoticed.
    for (unsigned char c : text) EXPECT_LT(c, 0x80) << text;
    EXPECT_EQ(pythonReads(text, "X-Q"), "X-Q|why?B?not caf\xc3\xa9\n");
}

TEST(MimeField, AttributeQuoting) {
    MimeHeader h;
    LogNull log;
    h.addMimeField("Content-Type", "text/plain; charset=\"utf-8\"; name=\"my file.txt\"", false, log);
    h.addMimeField("X-B", "v", false, log);
    h.addMimeField("Content-Disposition", "attachment; filename=\"abc123\"", false, log);
    h.addMimeField("Content-Type", "multipart/mixed; boundary=a-b", false, log);
    const std::string text = headerText(h);
    // Quotes depend on the parameter and its value, not on how the input was written. utf-8 and
    // abc123 lose theirs, the name with a blank keeps them, and the boundary a-b gains them.
    EXPECT_NE(text.find("charset=utf-8;"), std::string::npos) << text;
    EXPECT_NE(text.find("name=\"my file.txt\""), std::string::npos) << text;
    EXPECT_NE(text.find("filename=abc123"), std::string::npos) << text;
    EXPECT_NE(text.find("boundary=\"a-b\""), std::string::npos) << text;
}

TEST(MimeHeaderList, ReadsEveryLineEndForm) {
    const char* const forms[] = {
        "Subject: one\r\nX-Two: two\r\n\r\nbody",
        "Subject: one\nX-Two: two\n\nbody",
        "Subject: one\nX-Two: two\n\r\nbody",
        "From someone@example.com Sat Dec 19\r\nSubject: one\r\nX-Two: two\r\n\r\nbody",
    };
    LogNull log;
    StringBuffer clue;
    for (const char* f : forms) {
        MimeHeader h;
        h.loadMimeHeaderText(f, static_cast<unsigned>(strlen(f)), nullptr, 0, clue, log);
        // Whatever line ends come in, CR LF is written. Reading stops at the first blank line, so
        // the body is not taken as a field, and the leading mailbox line of the last form is
        // dropped.
        EXPECT_EQ(headerText(h), "Subject: one\r\nX-Two: two") << f;
    }
    MimeHeader h;
    const char* folded =
        "Subject: a long\r\n  folded value\r\nContent-Type: text/plain\r\nReceived: x\r\n"
        "Content-Type: text/html\r\nReceived: y\r\n\r\n";
    h.loadMimeHeaderText(folded, static_cast<unsigned>(strlen(folded)), nullptr, 0, clue, log);
    StringBuffer v;
    EXPECT_TRUE(h.getMimeFieldUtf8("subject", v));
    // Unfolding removes the line break alone. The two blanks that start the continuation line both
    // stay.
    EXPECT_EQ(s(v), "a long  folded value");
    // The input has five fields. The second Content-Type replaces the first, so that text/html is
    // read below, while both Received fields are kept: 5 - 1 = 4.
    EXPECT_EQ(h.getNumFields(), 4);
    v.clear();
    h.getMimeFieldUtf8("Content-Type", v);
    EXPECT_EQ(s(v), "text/html");

    const char* latin = "Subject: caf\xe9 ol\xe9\r\n\r\n";
    // 28591 is the code page of ISO-8859-1. With this hint the byte e9 is converted to c3 a9 on
    // loading, and the new Subject takes the place of the one loaded before.
    h.loadMimeHeaderText(latin, static_cast<unsigned>(strlen(latin)), nullptr, 28591, clue, log);
    v.clear();
    h.getMimeFieldUtf8("Subject", v);
    EXPECT_EQ(s(v), "caf\xc3\xa9 ol\xc3\xa9");
}

TEST(MimeHeaderList, SetSemanticsAndParameters) {
    MimeHeader h;
    LogNull log;
    for (const char* v : {"1", "2", "3"}) h.addMimeField("X-A", v, false, log);
    // Replacing matches the name without regard to case and folds the three fields into one, which
    // takes the caller's spelling x-a. An empty value, as in the next call, removes the field.
    h.replaceMimeFieldUtf8("x-a", "new", log);
    EXPECT_EQ(headerText(h), "x-a: new");
    h.replaceMimeFieldUtf8("X-A", "", log);
    EXPECT_EQ(h.getNumFields(), 0);

    // The quoted value of x contains text that looks like a boundary parameter. Parameters must be
    // split with the quotes in mind, so that the answer is abc and zzz is not taken for a name.
    h.addMimeField("Content-Type", "multipart/mixed; boundary=\"abc\"; x=\"boundary=zzz\"", false, log);
    StringBuffer out;
    EXPECT_TRUE(h.getSubFieldUtf8("Content-Type", "boundary", out));
    EXPECT_EQ(s(out), "abc");
    EXPECT_FALSE(h.getSubFieldUtf8("Content-Type", "zzz", out));

    h.clear();
    h.addMimeField("Content-Type", "multipart/mixed", false, log);
    // The multipart has no boundary yet, so one is generated, with the same 36 characters as in
    // the boundary test. A text/plain header gets none, and the call returns false.
    EXPECT_TRUE(h.getAddBoundary(out, log));
    EXPECT_EQ(out.getSize(), 36u);
    h.replaceMimeFieldUtf8("Content-Type", "text/plain", log);
    EXPECT_FALSE(h.getAddBoundary(out, log));
}

TEST(MimeEntity, CachesFollowTheHeader) {
    MimeMessage2 m;
    LogNull log;
    m.setContentType("text/plain", true, log);
    m.setProtocol("application/pkcs7-signature", log);
    // Changing the type to application/pdf keeps the protocol, while the change to text/plain
    // below clears it from the content type.
    m.setContentType("application/pdf", true, log);
    EXPECT_STRNE(m.contentType().m_protocol.getString(), "");
    m.setContentType("text/plain", true, log);
    EXPECT_STREQ(m.contentType().m_protocol.getString(), "");

    // No disposition is set yet, so giving a file name also makes the part an attachment. Clearing
    // the disposition further down removes the whole field together with the name.
    m.setFilenameUtf8("report.pdf", log);
    StringBuffer v;
    m.getHeaderFieldUtf8("Content-Disposition", v, log);
    EXPECT_EQ(s(v), "attachment; filename=\"report.pdf\"");
    m.setDisposition("", log);
    EXPECT_FALSE(m.getHeaderFieldUtf8("Content-Disposition", v, log));

    m.addReplaceHeaderFieldUtf8("Content-Disposition", "attachment; filename*0*=utf-8''a%C3%A9; filename*1*=b.txt",
                                log);
    StringBuffer name;
    m.getMimeFilename(name);
    // The expected text is split into two literals because the b of b.txt would otherwise be read
    // as another hex digit of the escape before it.
    EXPECT_EQ(s(name),
              "a\xc3\xa9"
              "b.txt");

    m.setCharset("iso-8859-1", log);
    m.newMultipartMixed(log);
    m.getHeaderFieldUtf8("Content-Type", v, log);
    // A charset set earlier is carried into the multipart type. The end of the boundary changes
    // from run to run, so the check compares just the start of the value, up to its dashes.
    EXPECT_EQ(s(v).rfind("multipart/mixed; charset=iso-8859-1; boundary=\"------------", 0), 0u) << s(v);

    MimeMessage2* child = MimeMessage2::createNewObject();
    // m owns the child from here on, until extractPart takes it out again and hands it back to the
    // test to delete.
    m.addPart(child);
    EXPECT_EQ(m.findByLumvekObjectId(child->getObjectId()), child);
    // m itself is multipart/mixed by now, yet the result is null, so a match on the message the
    // search starts from is not reported.
    EXPECT_EQ(m.findContentType(nullptr, "multipart/mixed"), nullptr);
    MimeMessage2* taken = m.extractPart(0);
    EXPECT_EQ(taken, child);
    delete taken;
}

TEST(MimeEntity, DeepTreesAreFreedAndWalkedSafely) {
    MimeMessage2* root = MimeMessage2::createNewObject();
    MimeMessage2* p = root;
    // p moves down with each new part, so this builds a single chain 100000 levels deep. Recursing
    // once per level over such a chain could use up the stack.
    for (int i = 0; i < 100000; ++i) {
        MimeMessage2* c = MimeMessage2::createNewObject();
        p->addPart(c);
        p = c;
    }
    EXPECT_EQ(root->findByLumvekObjectId(p->getObjectId()), nullptr);  // beyond the walk limit
    DataBuffer out;
    LogNull log;
    // Writing the text has to report failure here rather than return output that lacks the deeper
    // levels.
    EXPECT_FALSE(root->getMimeTextDb(out, false, log));
    // Deleting the root must free the whole chain, and the depth matters for this step as well.
    delete root;
}

TEST(MimeHeaderList, RequestForms) {
    MimeHeader h;
    // Set before any field is added, so that the list is in request style from its first field on.
    h.m_control.m_httpStyle = true;
    LogNull log;
    h.addMimeField("Host", "example.com", false, log);
    StringBuffer out;
    h.getHttpQuickRequestHdr(out, "GET", 0, false, false, nullptr, log);
    // The generated Accept-Encoding line comes before the stored fields. A GET without a body gets
    // no Content-Length, whereas the POST below states a length of 0.
    EXPECT_EQ(s(out), "Accept-Encoding: identity\r\nHost: example.com\r\n");
    out.clear();
    h.getHttpQuickRequestHdr(out, "POST", 0, true, false, "Cookie: a=b\r\n", log);
    EXPECT_EQ(s(out), "Accept-Encoding: gzip\r\nCookie: a=b\r\nHost: example.com\r\nContent-Length: 0\r\n");

    h.addMimeField("Content-Type", "application/json", false, log);
    h.addMimeField("User-Agent", "ua", false, log);
    out.clear();
    h.getMimeHeaderHttp2(out, 0, true, false, false, false, false, false, log);
    // User-Agent is written before Host although it was added last, and the stored Content-Type is
    // left out of this form.
    EXPECT_EQ(s(out), "User-Agent: ua\r\nHost: example.com\r\n");
    out.clear();
    h.getMimeHeaderHttp3(out, 0, "", "Content-Type: text/plain\r\n", "", true, log);
    // The Content-Type line passed in by the caller appears in place of the stored
    // application/json, and the Expect line comes before Host.
    EXPECT_EQ(s(out), "User-Agent: ua\r\nContent-Type: text/plain\r\nExpect: 100-continue\r\nHost: example.com\r\n");
}

TEST(MimeHeaderList, XmlForm) {
    MimeHeader h;
    LogNull log;
    h.addMimeField("From", "\"Smith, John\" <john@example.com>", false, log);
    h.addMimeField("To", "a@example.com, B <b@example.org>", false, log);
    h.addMimeField("Content-Type", "text/plain; charset=\"utf-8\"; format=flowed", false, log);
    h.addMimeField("Subject", "caf\xc3\xa9", false, log);
    ClsXml* xml = ClsXml::createNewCls();
    ASSERT_NE(xml, nullptr);
    // Address fields become nested address elements with a name and an addr each. The parameters
    // of Content-Type become attributes of its element.
    ASSERT_TRUE(h.mimeHeaderToXml(*xml, 65001, nullptr, log));
    StringBuffer text;
    xml->getXml(true, text, log);
    xml->deleteSelf();
    TempDir dir;
    dir.write("h.xml", s(text));
    // python navigates the tree by element names, so this checks the nesting as well as the text.
    // The To field must give two separate address elements.
    const std::string py = runPython(
        "import xml.etree.ElementTree as E\n"
        "r = E.parse('" +
        dir.file("h.xml") +
        "').getroot().find('header')\n"
        "print(r.find('from/address/name').text, r.find('from/address/addr').text)\n"
        "print([a.findtext('addr') for a in r.findall('to/address')])\n"
        "ct = r.find('content-type'); print(ct.text, ct.get('charset'), ct.get('format'))\n"
        "print(r.findtext('subject'))\n");
    // The comma inside the quoted name does not split the From address. The Subject stays an
    // encoded word in the XML form, although it was added as raw UTF-8.
    EXPECT_EQ(py,
              "Smith, John john@example.com\n['a@example.com', 'b@example.org']\ntext/plain utf-8 flowed\n"
              "=?utf-8?B?Y2Fmw6k=?=\n");
}

// Raw 8-bit header text with no hints: valid UTF-8 is taken as UTF-8, and
// python reads the header we write back as the same text.
TEST(MimeHeaderList, RawEightBitHeaders) {
    // The literal is split after \x9f because the letter e that follows would otherwise be read as
    // one more hex digit.
    const char* raw =
        "Subject: Gr\xc3\xbc\xc3\x9f"
        "e aus M\xc3\xbcnchen\r\nX-Name: \xe6\x97\xa5\xe6\x9c\xac\r\n\r\n";
    MimeHeader h;
    StringBuffer clue;
    LogNull log;
    h.loadMimeHeaderText(raw, static_cast<unsigned>(strlen(raw)), nullptr, 0, clue, log);
    // The loader was given code page 0 and has to find the charset from the bytes. 65001 is UTF-8.
    EXPECT_EQ(h.getDetectedCP(), 65001);
    StringBuffer v;
    h.getMimeFieldUtf8("X-Name", v);
    EXPECT_EQ(s(v), "\xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(pythonReads(headerText(h), "Subject X-Name"),
              "Subject|Gr\xc3\xbc\xc3\x9f"
              "e aus M\xc3\xbcnchen\nX-Name|\xe6\x97\xa5\xe6\x9c\xac\n");

    const char* latin = "Subject: caf\xe9\r\n\r\n";
    // A lone e9 is not valid UTF-8 and no charset is given, so the test does not fix the resulting
    // text. It requires just that the stored value is valid UTF-8.
    h.loadMimeHeaderText(latin, static_cast<unsigned>(strlen(latin)), nullptr, 0, clue, log);
    v.clear();
    h.getMimeFieldUtf8("Subject", v);
    EXPECT_TRUE(v.isValidUtf8());
}
