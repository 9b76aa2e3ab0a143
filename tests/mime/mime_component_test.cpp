// The MIME component through its C functions: properties, parts on a
// shared tree, header fields and bodies, loading and saving checked by
// python3's email package, and the XML form checked by xmllint.
#include <gtest/gtest.h>

#include <string>

#include "../support/ToolRunner.h"
#include "core/XString.h"
#include "lumvek/C_LvByteData.h"
#include "lumvek/C_LvMimeU.h"
#include "lumvek/C_LvStringArrayU.h"
#include "lumvek/LvMimeU.h"
#include "lumvek/LvString.h"
#include "mime/ClsMime.h"
#include "TestPaths.h"

namespace {

// Converts UTF-8 text to the UTF-16 pointer that the W functions take, and owns the converted
// text. The pointer is good while the U lives. A temporary U written as a call argument lives
// until the full expression ends, so it outlasts the call it is passed to.
class U {
public:
    explicit U(const std::string& utf8) {
        m_x.setFromUtf8N(utf8.data(), static_cast<int>(utf8.size()));
        // The pointer is fetched once, after m_x has its final text. Any later change to m_x would
        // need a new fetch, because the conversion operator just returns what was stored here.
        m_p = reinterpret_cast<const uint16_t*>(m_x.getUtf16_xe());
    }
    operator const uint16_t*() const { return m_p; }

private:
    XString m_x;
    const uint16_t* m_p;
};

// A null result turns into the text "<null>", so a test can tell a missing value from an empty
// one. A header field that does not exist compares equal to "<null>", while a field with no text
// compares equal to "".
std::string utf8(const uint16_t* text) {
    if (!text) return "<null>";
    XString x;
    x.setFromUtf16_xe(reinterpret_cast<const unsigned char*>(text));
    return x.getUtf8();
}

// Builds the string from pointer and size instead of looking for a terminator, so zero bytes
// survive, as in the four-byte body 00 01 02 ff. The result is a copy and stays usable after b is
// disposed.
std::string bytesOf(LvByteData* b) {
    return std::string(reinterpret_cast<const char*>(LvByteData_getData(b)), LvByteData_getSize(b));
}

// One component, disposed at scope end.
struct Mime {
    Mime() : h(LvMimeU_CreateW()) {}
    // Takes over a handle returned by GetPart. It may be null, as for a part index that does not
    // exist, so tests check h before using the object.
    explicit Mime(LvMimeU* p) : h(p) {}
    ~Mime() { LvMimeU_DisposeW(h); }
    // Copying is deleted because two objects holding one handle would both dispose it.
    Mime(const Mime&) = delete;
    Mime& operator=(const Mime&) = delete;
    operator LvMimeU*() const { return h; }
    bool load(const std::string& text) const { return LvMimeU_LoadMimeW(h, U(text)); }
    // Like the other text helpers here, this copies the result into a std::string at once, so the
    // caller's value does not depend on how long the component keeps the returned text.
    std::string mime() const { return utf8(LvMimeU_getMimeW(h)); }
    std::string type() const { return utf8(LvMimeU_contentTypeW(h)); }
    std::string log() const { return utf8(LvMimeU_lastErrorTextW(h)); }
    std::string header(const char* name) const { return utf8(LvMimeU_getHeaderFieldW(h, U(name))); }
    LvMimeU* h;
};

// A multipart with text/plain at index 0 and text/html at index 1. Tests depend on these
// positions, on the bodies "one" and "<b>two</b>", and on the boundary being b1.
const char* const kTwoParts =
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\none\r\n"
    "--b1\r\nContent-Type: text/html\r\n\r\n<b>two</b>\r\n--b1--\r\n";

// Returns what python's email package makes of the part structure, as text, so two files can be
// compared with a string comparison. The path is put into the command as it stands and must
// therefore be a single plain word.
std::string structureOf(const std::string& path) {
    return toolOutput("/usr/bin/python3 " + std::string(LV_TEST_DATA_DIR) + "/mime/email_oracle.py structure " + path);
}

}  // namespace

TEST(MimeComponent, DefaultsAndAlgorithmNames) {
    Mime m;
    EXPECT_EQ(m.type(), "");
    EXPECT_EQ(LvMimeU_getNumHeaderFieldsW(m), 0);
    EXPECT_EQ(LvMimeU_getNumPartsW(m), 0);
    EXPECT_FALSE(LvMimeU_getUseMmDescriptionW(m));
    EXPECT_EQ(LvMimeU_getNumSignerCertsW(m), 0);
    EXPECT_EQ(LvMimeU_getNumEncryptCertsW(m), 0);
    // The getters report normalized lower-case names for hashes and ciphers, and these defaults
    // are what a caller gets without setting anything. The two OAEP hashes differ: sha256 for the
    // padding and sha1 for its mask function.
    EXPECT_EQ(utf8(LvMimeU_signingHashAlgW(m)), "sha1");
    EXPECT_EQ(utf8(LvMimeU_pkcs7CryptAlgW(m)), "aes");
    EXPECT_EQ(LvMimeU_getPkcs7KeyLengthW(m), 128);
    EXPECT_EQ(utf8(LvMimeU_signingAlgW(m)), "PKCS1-V1_5");
    EXPECT_EQ(utf8(LvMimeU_oaepHashW(m)), "sha256");
    EXPECT_EQ(utf8(LvMimeU_oaepMgfHashW(m)), "sha1");
    EXPECT_TRUE(LvMimeU_getUseXPkcs7W(m));
    EXPECT_TRUE(LvMimeU_getUnwrapExtrasW(m));
    EXPECT_FALSE(LvMimeU_getOaepPaddingW(m));

    struct Case {
        const char* set;
        const char* reads;
    } signingAlgs[] = {{"pss", "RSASSA-PSS"},
                       {"RSASSA-PSS", "RSASSA-PSS"},
                       {"rsa-PsS", "RSASSA-PSS"},
                       {"pkcs1", "PKCS1-V1_5"},
                       {"", "PKCS1-V1_5"}};
    // One component goes through the cases in order. Names match without regard to case and in a
    // short or long form, so "pss" and "rsa-PsS" both read back as RSASSA-PSS.
    for (const Case& c : signingAlgs) {
        LvMimeU_putSigningAlgW(m, U(c.set));
        EXPECT_EQ(utf8(LvMimeU_signingAlgW(m)), c.reads) << c.set;
    }
    // The order matters: the unknown name comes after sha384, so reading sha1 shows that an
    // unknown hash goes back to the default and does not keep the earlier value.
    Case hashes[] = {{"SHA-256", "sha256"}, {"sha384", "sha384"}, {"no-such-hash", "sha1"}};
    for (const Case& c : hashes) {
        LvMimeU_putSigningHashAlgW(m, U(c.set));
        EXPECT_EQ(utf8(LvMimeU_signingHashAlgW(m)), c.reads) << c.set;
    }
    // The name read back may differ from the one set: 3des is reported as des. The unknown name
    // that follows returns to the default aes and not to des.
    LvMimeU_putPkcs7CryptAlgW(m, U("3des"));
    EXPECT_EQ(utf8(LvMimeU_pkcs7CryptAlgW(m)), "des");
    LvMimeU_putPkcs7CryptAlgW(m, U("unknown"));
    EXPECT_EQ(utf8(LvMimeU_pkcs7CryptAlgW(m)), "aes");

    ASSERT_TRUE(m.load("Content-Type: multipart/signed; micalg=md5; boundary=x\r\n\r\n--x--\r\n"));
    // The loaded header says md5. Setting micalg must change both the header parameter and the
    // hash used for signing, and both report SHA-512 in its normalized form sha512.
    LvMimeU_putMicalgW(m, U("SHA-512"));
    EXPECT_EQ(utf8(LvMimeU_signingHashAlgW(m)), "sha512");
    EXPECT_EQ(utf8(LvMimeU_micalgW(m)), "sha512");
}

TEST(MimeComponent, NullHandlesAndTheResultRing) {
    // A null handle gives -1 for counts and lengths, which cannot be confused with a real count of
    // 0, and a null pointer for text.
    EXPECT_EQ(LvMimeU_getNumPartsW(nullptr), -1);
    EXPECT_EQ(LvMimeU_getNumHeaderFieldsW(nullptr), -1);
    EXPECT_EQ(LvMimeU_getNumEncryptCertsW(nullptr), -1);
    EXPECT_EQ(LvMimeU_getNumSignerCertsW(nullptr), -1);
    EXPECT_EQ(LvMimeU_getPkcs7KeyLengthW(nullptr), -1);
    EXPECT_EQ(LvMimeU_getMimeW(nullptr), nullptr);

    Mime m;
    // The flag is set to false by hand first, so the true read after SetBody can come from nothing
    // but that successful call.
    LvMimeU_putLastMethodSuccessW(m, 0);
    EXPECT_FALSE(LvMimeU_AppendPartW(m, nullptr));
    EXPECT_FALSE(LvMimeU_getLastMethodSuccessW(m));
    LvMimeU_SetBodyW(m, U("x"));
    EXPECT_TRUE(LvMimeU_getLastMethodSuccessW(m));

    ASSERT_TRUE(m.load("Subject: ring\r\n\r\nbody"));
    // The raw pointer is kept on purpose, without a copy. Results live in a ring of slots, and a
    // caller must be able to hold one text while nine more are fetched from the same component.
    const uint16_t* first = LvMimeU_getHeaderFieldW(m, U("Subject"));
    for (int i = 0; i < 9; ++i) LvMimeU_getMimeW(m);
    EXPECT_EQ(utf8(first), "ring");
}

TEST(MimeComponent, PartsShareOneTree) {
    Mime parent;
    ASSERT_TRUE(parent.load(kTwoParts));
    ASSERT_EQ(LvMimeU_getNumPartsW(parent), 2);
    Mime first(LvMimeU_GetPartW(parent, 0));
    ASSERT_NE(first.h, nullptr);
    EXPECT_EQ(first.type(), "text/plain");
    // first is a view of a node in the parent's tree, not a copy, so a charset set through it
    // shows up in the text that the parent writes.
    LvMimeU_putCharsetW(first, U("iso-8859-1"));
    EXPECT_NE(parent.mime().find("text/plain; charset=iso-8859-1"), std::string::npos);

    // Indexes run from 0, so with two parts index 2 is the first one out of range. The failure
    // returns null, clears the success flag and logs both the count and the requested index.
    EXPECT_EQ(LvMimeU_GetPartW(parent, 2), nullptr);
    EXPECT_FALSE(LvMimeU_getLastMethodSuccessW(parent));
    const std::string log = parent.log();
    EXPECT_NE(log.find("Failed to get MIME message part"), std::string::npos);
    EXPECT_NE(log.find("num_parts: 2"), std::string::npos) << log;
    EXPECT_NE(log.find("requested_part_index: 2"), std::string::npos);

    // Removing a part that is not there fails and changes nothing.
    EXPECT_FALSE(LvMimeU_RemovePartW(parent, 5));
    EXPECT_EQ(LvMimeU_getNumPartsW(parent), 2);

    // Another component's part removed: it moves to a new empty document.
    Mime second(LvMimeU_GetPartW(parent, 1));
    // The flag is changed before child is fetched, because GetPart carries the parent's value over
    // to the new component. The signing hash behaves differently: a part fetched later in
    // StructureHeadBodyAndNewParts reads its own default.
    LvMimeU_putUseXPkcs7W(parent, 0);
    Mime child(LvMimeU_GetPartW(parent, 0));
    EXPECT_FALSE(LvMimeU_getUseXPkcs7W(child));
    EXPECT_TRUE(LvMimeU_RemovePartW(parent, 0));
    EXPECT_EQ(LvMimeU_getNumPartsW(parent), 1);
    // second was fetched as index 1 and its part is now at index 0. It still reads text/html
    // because a handle follows its node and not a position.
    EXPECT_EQ(second.type(), "text/html");
    // This is the first use of first since its node was removed. The call notices that the node is
    // gone, logs it and carries on with an empty document, which explains the zero fields here and
    // the empty type below.
    EXPECT_EQ(LvMimeU_getNumHeaderFieldsW(first), 0);
    EXPECT_NE(first.log().find("Internal MIME part no longer exists within the MIME document."), std::string::npos);
    EXPECT_EQ(first.type(), "");
    // A write through the detached component lands in its own new document, so the parent keeps
    // one part and its text does not contain text/csv.
    LvMimeU_putContentTypeW(first, U("text/csv"));
    EXPECT_EQ(LvMimeU_getNumPartsW(parent), 1);
    EXPECT_EQ(parent.mime().find("text/csv"), std::string::npos);
}

TEST(MimeComponent, AppendAndConvertToMultipart) {
    Mime text;
    ASSERT_TRUE(text.load("Content-Type: text/plain\r\n\r\nfirst body"));
    Mime oldView(LvMimeU_GetPartW(text, 0));  // no part 0 yet
    EXPECT_EQ(oldView.h, nullptr);
    Mime other;
    ASSERT_TRUE(other.load("Content-Type: text/html\r\n\r\n<i>second</i>"));
    // text is not a multipart yet, so the append wraps it first: the old content becomes part 0
    // and the new part becomes part 1. The count therefore goes from 0 to 2 in one call.
    ASSERT_TRUE(LvMimeU_AppendPartW(text, other));
    EXPECT_EQ(text.type(), "multipart/mixed");
    ASSERT_EQ(LvMimeU_getNumPartsW(text), 2);
    Mime p0(LvMimeU_GetPartW(text, 0)), p1(LvMimeU_GetPartW(text, 1));
    EXPECT_EQ(p0.type(), "text/plain");
    EXPECT_EQ(utf8(LvMimeU_getBodyDecodedW(p0)), "first body");
    EXPECT_EQ(p1.type(), "text/html");
    EXPECT_EQ(other.type(), "text/html");  // the appended component is untouched

    // Already multipart: appended in place, the tree kept.
    ASSERT_TRUE(LvMimeU_AppendPartW(text, other));
    EXPECT_EQ(LvMimeU_getNumPartsW(text), 3);
    // p1 was fetched before the second append and still reads its part, which would fail if the
    // append had rebuilt the tree.
    EXPECT_EQ(p1.type(), "text/html");

    Mime msg;
    ASSERT_TRUE(
        msg.load("From: a@example.com\r\nTo: b@example.com\r\nSubject: s\r\n"
                 "Content-Type: text/plain\r\n\r\nhello\r\n"));
    ASSERT_TRUE(LvMimeU_ConvertToMultipartMixedW(msg));
    EXPECT_EQ(msg.type(), "multipart/mixed");
    // The message fields stay on the outer level in their old order, with From, To and Subject at
    // indexes 0 to 2 and Content-Type after them.
    EXPECT_EQ(utf8(LvMimeU_getHeaderFieldNameW(msg, 0)), "From");
    EXPECT_EQ(utf8(LvMimeU_getHeaderFieldNameW(msg, 2)), "Subject");
    EXPECT_EQ(utf8(LvMimeU_getHeaderFieldNameW(msg, 3)), "Content-Type");
    ASSERT_EQ(LvMimeU_getNumPartsW(msg), 1);
    // The old body and its content type move down into a single new part. The message fields are
    // not copied along, so From reads as "<null>" there.
    Mime inner(LvMimeU_GetPartW(msg, 0));
    EXPECT_EQ(inner.type(), "text/plain");
    EXPECT_EQ(inner.header("From"), "<null>");
    EXPECT_EQ(utf8(LvMimeU_getBodyDecodedW(inner)), "hello\r\n");
}

TEST(MimeComponent, HeaderFieldsAndBodies) {
    Mime m;
    // AddHeaderField appends without looking for the same name, and it keeps an empty value, so
    // these three calls give three fields.
    ASSERT_TRUE(LvMimeU_AddHeaderFieldW(m, U("X-A"), U("1")));
    ASSERT_TRUE(LvMimeU_AddHeaderFieldW(m, U("X-A"), U("2")));
    ASSERT_TRUE(LvMimeU_AddHeaderFieldW(m, U("X-Empty"), U("")));
    EXPECT_EQ(LvMimeU_getNumHeaderFieldsW(m), 3);
    // SetHeaderField with an empty value deletes, and it matches the name without regard to case.
    // Both X-A fields go, leaving X-Empty: 3 - 2 = 1.
    ASSERT_TRUE(LvMimeU_SetHeaderFieldW(m, U("x-a"), U("")));
    EXPECT_EQ(LvMimeU_getNumHeaderFieldsW(m), 1);
    EXPECT_FALSE(LvMimeU_SetHeaderFieldW(m, U("  "), U("v")));  // a name is needed
    // The value is stored decoded: w6R3 in base64 is the bytes c3 a4 77, which read back as UTF-8
    // text.
    ASSERT_TRUE(LvMimeU_SetHeaderFieldW(m, U("Subject"), U("=?utf-8?B?w6R3?=")));
    EXPECT_EQ(m.header("subject"), "\xc3\xa4w");

    // The body text decides the charset and encoding. Pure ASCII gets no charset and 7bit, while
    // the accented text in n below gets utf-8 and 8bit.
    ASSERT_TRUE(LvMimeU_SetBodyFromHtmlW(m, U("<p>plain</p>")));
    EXPECT_EQ(m.type(), "text/html");
    EXPECT_EQ(utf8(LvMimeU_charsetW(m)), "");
    EXPECT_EQ(utf8(LvMimeU_encodingW(m)), "7bit");
    Mime n;
    ASSERT_TRUE(LvMimeU_SetBodyFromHtmlW(n, U("<p>\xc3\xa9t\xc3\xa9</p>")));
    EXPECT_EQ(utf8(LvMimeU_charsetW(n)), "utf-8");
    EXPECT_EQ(utf8(LvMimeU_encodingW(n)), "8bit");
    EXPECT_TRUE(LvMimeU_IsHtmlW(n));
    EXPECT_TRUE(LvMimeU_IsTextW(n));

    // The second call must replace the field from the first, which shows as find and rfind
    // stopping at the same position.
    LvMimeU_AddContentLengthW(n);
    LvMimeU_AddContentLengthW(n);
    const std::string text = n.mime();
    EXPECT_EQ(text.find("Content-Length"), text.rfind("Content-Length"));
    // The length counts bytes, not characters: 3 for <p>, 5 for the accented word with its two
    // 2-byte letters, and 4 for </p> make 12, although the text has 10 characters.
    EXPECT_NE(text.find("Content-Length: 12"), std::string::npos) << text;

    Mime b;
    // The encoding name is matched without regard to case. It also sets the type: base64 input
    // becomes application/octet-stream, and quoted-printable input becomes text/plain further
    // down.
    ASSERT_TRUE(LvMimeU_SetBodyFromEncodedW(b, U("BASE64"), U("AAEC/w==")));
    EXPECT_EQ(b.type(), "application/octet-stream");
    LvByteData* out = LvByteData_CreateA();
    ASSERT_TRUE(LvMimeU_GetBodyBinaryW(b, out));
    // The explicit length is needed because the expected bytes start with a zero, which would
    // otherwise end the literal at once.
    EXPECT_EQ(bytesOf(out), std::string("\x00\x01\x02\xff", 4));
    LvByteData_DisposeA(out);
    Mime q;
    ASSERT_TRUE(LvMimeU_SetBodyFromEncodedW(q, U("quoted-printable"), U("a=3Db")));
    EXPECT_EQ(q.type(), "text/plain");
    EXPECT_EQ(utf8(LvMimeU_getBodyDecodedW(q)), "a=b");

    Mime x;
    LvMimeU_putContentTypeW(x, U("Text/XML"));
    EXPECT_TRUE(LvMimeU_IsXmlW(x));
    LvMimeU_putContentTypeW(x, U("application/xml"));
    EXPECT_TRUE(LvMimeU_IsXmlW(x));
    // Loading replaces what x held, so the type set before is gone. The boundary is quoted in the
    // input and comes back without its quotes.
    ASSERT_TRUE(x.load(kTwoParts));
    EXPECT_EQ(utf8(LvMimeU_getHeaderFieldAttributeW(x, U("Content-Type"), U("boundary"))), "b1");
}

TEST(MimeComponent, HeadlessInputAndTheCallersBytes) {
    // The data starts straight with a delimiter line and has no header block, so the loader has to
    // make a multipart header itself, taking the boundary abc from that first line.
    const std::string headless = "--abc\r\nContent-Type: text/plain\r\n\r\nhi\r\n--abc--\r\n";
    Mime t;
    ASSERT_TRUE(t.load(headless));
    EXPECT_NE(t.log().find("MIME has no header.  Auto-detecting boundary string (1)"), std::string::npos);
    EXPECT_EQ(t.type(), "multipart/mixed");
    EXPECT_EQ(utf8(LvMimeU_boundaryW(t)), "abc");
    EXPECT_EQ(LvMimeU_getNumPartsW(t), 1);

    // Leading blank lines: one blank line between the made header and the data.
    for (const std::string lead : {"\n", "\r\n", "  \r\n"}) {
        Mime m;
        LvByteData* in = LvByteData_CreateA();
        const std::string data = lead + headless;
        LvByteData_append2(in, data.data(), static_cast<int>(data.size()));
        ASSERT_TRUE(LvMimeU_LoadMimeBytesW(m, in));
        // The number in the log tells the detection paths apart: (1) for data that opens with the
        // delimiter, (2) when blank lines come first. A line holding just spaces counts as blank,
        // as the third lead shows.
        EXPECT_NE(m.log().find("Auto-detecting boundary string (2)"), std::string::npos);
        EXPECT_EQ(LvMimeU_getNumPartsW(m), 1) << lead.size();
        LvByteData_DisposeA(in);
    }
    Mime notHeadless;
    // A single dash is not a delimiter, so this input must go through normal header parsing
    // without any boundary detection.
    ASSERT_TRUE(notHeadless.load("-x\r\n\r\nbody"));
    EXPECT_EQ(notHeadless.log().find("Auto-detecting"), std::string::npos);

    // The options that rewrite the input work on a copy.
    Mime m;
    LvMimeU_putUncommonOptionsW(m, U("DropUtf16NullBytes"));
    // Twelve characters of two bytes each give the length 24, which must be stated because every
    // second byte is zero. Dropping those zeros makes the field name readable, while the caller's
    // buffer must still equal this text afterwards.
    const std::string wide("S\0u\0b\0j\0:\0 \0x\0\r\0\n\0\r\0\n\0b\0", 24);
    LvByteData* in = LvByteData_CreateA();
    LvByteData_append2(in, wide.data(), static_cast<int>(wide.size()));
    ASSERT_TRUE(LvMimeU_LoadMimeBytesW(m, in));
    EXPECT_EQ(m.header("Subj"), "x");
    EXPECT_EQ(bytesOf(in), wide);
    LvByteData_DisposeA(in);

    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Two bytes of byte order mark and twelve 2-byte characters make 26. The mark triggers the
    // conversion from UTF-16, and the character e4 00 comes out as the UTF-8 bytes c3 a4.
    ASSERT_TRUE(dir.write("u16.eml", std::string("\xff\xfeS\0u\0b\0j\0:\0 \0\xe4\0\r\0\n\0\r\0\n\0b\0", 26)));
    Mime u;
    ASSERT_TRUE(LvMimeU_LoadMimeFileW(u, U(dir.file("u16.eml"))));
    EXPECT_NE(u.log().find("Converting from unicode..."), std::string::npos);
    EXPECT_EQ(u.header("Subj"), "\xc3\xa4");
}

TEST(MimeComponent, LoadAndSaveAgreeWithPythonEmail) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const char* name : {"nested.eml", "attachments.eml"}) {
        const std::string in = (std::string(LV_TEST_DATA_DIR) + "/mime/") + name;
        const std::string expected = structureOf(in);
        // If the script printed nothing, two empty structures would compare equal further down and
        // the test would prove nothing, so an empty reference stops it here.
        ASSERT_FALSE(expected.empty());
        Mime m;
        ASSERT_TRUE(LvMimeU_LoadMimeFileW(m, U(in)));
        ASSERT_TRUE(LvMimeU_SaveMimeW(m, U(dir.file("saved.eml"))));
        EXPECT_EQ(structureOf(dir.file("saved.eml")), expected) << name;

        // Text out and in again, and the XML form out and in again.
        Mime text;
        // This round trip goes through the UTF-16 text interface, whereas the one above went from
        // file to file. Both must leave the structure as python saw it in the input.
        ASSERT_TRUE(text.load(m.mime()));
        ASSERT_TRUE(LvMimeU_SaveMimeW(text, U(dir.file("text.eml"))));
        EXPECT_EQ(structureOf(dir.file("text.eml")), expected) << name;

        ASSERT_TRUE(LvMimeU_SaveXmlW(m, U(dir.file("form.xml"))));
        // xmllint exits with 0 for well-formed input. --noout keeps it from printing the tree, and
        // stderr is merged into the captured output.
        EXPECT_EQ(runTool("xmllint --noout " + dir.file("form.xml") + " 2>&1").status, 0) << name;
        Mime fromXml;
        ASSERT_TRUE(LvMimeU_LoadXmlFileW(fromXml, U(dir.file("form.xml"))));
        ASSERT_TRUE(LvMimeU_SaveMimeW(fromXml, U(dir.file("xml.eml"))));
        EXPECT_EQ(structureOf(dir.file("xml.eml")), expected) << name;
        EXPECT_EQ(fromXml.header("Subject"), m.header("Subject"));
    }
}

TEST(MimeComponent, TextResultsInTheirCharset) {
    Mime m;
    LvByteData* in = LvByteData_CreateA();
    const std::string latin =
        "Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
        "K\xf6ln";
    // Loaded as bytes because f6 on its own is not valid UTF-8 and could not be passed through U.
    // The text result then has to use the declared charset to turn f6 into c3 b6.
    LvByteData_append2(in, latin.data(), static_cast<int>(latin.size()));
    ASSERT_TRUE(LvMimeU_LoadMimeBytesW(m, in));
    LvByteData_DisposeA(in);
    EXPECT_NE(m.mime().find("K\xc3\xb6ln"), std::string::npos);

    Mime png;
    LvMimeU_putContentTypeW(png, U("image/png"));
    LvByteData* raw = LvByteData_CreateA();
    LvByteData_append2(raw, "\x89PNG\x00\x01", 6);
    ASSERT_TRUE(LvMimeU_SetBodyFromBinaryW(png, raw));
    // Clearing the encoding leaves the writer to choose one. Binary data cannot go out as text, so
    // base64 is written: 89 50 4e gives iVBO and 47 00 01 gives RwAB.
    LvMimeU_putEncodingW(png, U(""));
    const std::string text = png.mime();
    EXPECT_NE(text.find("Content-Transfer-Encoding: base64"), std::string::npos);
    EXPECT_NE(text.find("iVBORwAB"), std::string::npos);
    // The base64 choice applies to the written text alone, and the property itself stays empty.
    EXPECT_EQ(utf8(LvMimeU_encodingW(png)), "");
    LvByteData_DisposeA(raw);
}

TEST(MimeComponent, XmlFormKeepsEveryBodyWellFormed) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // The cases cover what XML has trouble carrying: "]]>" and markup characters inside text,
    // control and zero bytes that XML does not allow, and readable words under a base64 encoding.
    struct Case {
        const char* type;
        const char* encoding;
        std::string body;
    } cases[] = {
        {"text/plain", "8bit", "a ]]> b <tag> & \xc3\xa9\r\nline"},
        {"application/octet-stream", "binary", std::string("\x01\x02\xff\x00z", 5)},
        {"text/plain", "base64", "plain words"},
    };
    for (const Case& c : cases) {
        Mime m;
        LvMimeU_putContentTypeW(m, U(c.type));
        LvByteData* raw = LvByteData_CreateA();
        LvByteData_append2(raw, c.body.data(), static_cast<int>(c.body.size()));
        ASSERT_TRUE(LvMimeU_SetBodyFromBinaryW(m, raw));
        // Set after the body, so the encoding named by the case is the one in force when the XML
        // is written.
        LvMimeU_putEncodingW(m, U(c.encoding));
        const std::string xml = utf8(LvMimeU_getXmlW(m));
        ASSERT_TRUE(dir.write("b.xml", xml));
        EXPECT_EQ(runTool("xmllint --noout " + dir.file("b.xml") + " 2>&1").status, 0) << xml;

        Mime back;
        ASSERT_TRUE(LvMimeU_LoadXmlW(back, U(xml)));
        LvByteData* out = LvByteData_CreateA();
        ASSERT_TRUE(LvMimeU_GetBodyBinaryW(back, out));
        std::string got = bytesOf(out), want = c.body;
        // XML reads a CR LF as LF.
        for (std::string* s : {&got, &want})
            for (size_t i; (i = s->find("\r\n")) != std::string::npos;) s->erase(i, 1);
        EXPECT_EQ(got, want) << c.type << " " << c.encoding;
        EXPECT_EQ(back.type(), c.type);
        LvByteData_DisposeA(out);
        LvByteData_DisposeA(raw);
    }

    // A field whose name cannot be a tag is left out, not written broken.
    Mime oddName;
    // An XML element name can neither contain angle brackets nor start with a digit, which rules
    // out the first two fields. Subject is kept and written as a lower-case tag.
    ASSERT_TRUE(oddName.load("X<Odd>: 1\r\n9lives: 2\r\nSubject: s\r\n\r\nbody"));
    const std::string oddXml = utf8(LvMimeU_getXmlW(oddName));
    ASSERT_TRUE(dir.write("odd.xml", oddXml));
    EXPECT_EQ(runTool("xmllint --noout " + dir.file("odd.xml") + " 2>&1").status, 0) << oddXml;
    EXPECT_NE(oddXml.find("<subject>s</subject>"), std::string::npos) << oddXml;

    Mime bad;
    // Well-formed XML with the wrong root element has to fail just like a file that is not XML,
    // and with the same log text.
    EXPECT_FALSE(LvMimeU_LoadXmlW(bad, U("<other/>")));
    EXPECT_NE(bad.log().find("Failed to create MIME from XML"), std::string::npos);
    ASSERT_TRUE(dir.write("not.xml", "no xml here"));
    EXPECT_FALSE(LvMimeU_LoadXmlFileW(bad, U(dir.file("not.xml"))));
    EXPECT_NE(bad.log().find("Failed to create MIME from XML"), std::string::npos);

    // Address elements without both children give an empty field; escaped
    // parameter names and the preamble of a multipart without body text.
    Mime form;
    // Must be set before loading: with it on, a multipart without body text of its own gets the
    // standard preamble, which the last check of this test reads back.
    LvMimeU_putUseMmDescriptionW(form, 1);
    ASSERT_TRUE(LvMimeU_LoadXmlW(
        form, U("<mime_message><header><to><address><addr>a@b</addr></address></to>"
                "<subject>hi&#10;X-Injected: 1</subject>"
                "<content-type boundary=\"zz\">multipart/mixed</content-type>"
                "<content-disposition filename__ASTERISK__=\"utf-8''x.txt\">attachment</content-disposition>"
                "</header><body><subpart><mime_message><header><content-type>text/plain</content-type></header>"
                "<body>inner</body></mime_message></subpart></body></mime_message>")));
    // The address element has an addr but no name, so the field is created with an empty value. It
    // reads as "" and not as "<null>".
    EXPECT_EQ(form.header("to"), "");
    EXPECT_EQ(form.header("X-Injected"), "<null>");  // a value stays one field
    // An asterisk is not allowed in an XML attribute name, so filename* is spelled
    // filename__ASTERISK__ in this form. The charset and the empty language in front of the value
    // are stripped, leaving x.txt.
    EXPECT_EQ(utf8(LvMimeU_filenameW(form)), "x.txt");
    EXPECT_EQ(LvMimeU_getNumPartsW(form), 1);
    EXPECT_EQ(utf8(LvMimeU_getBodyDecodedW(form)), "This is a multi-part message in MIME format.");
}

TEST(MimeComponent, FilesBecomeParts) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_TRUE(dir.write("photo.jpg", std::string("\xff\xd8\xff\xe0\x00\x10JFIF", 10)));
    ASSERT_TRUE(dir.write("doc.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>K\xf6ln</a>"));
    Mime m;
    ASSERT_TRUE(LvMimeU_AppendPartFromFileW(m, U(dir.file("photo.jpg"))));
    // m was empty and not a multipart, so appending wrapped its empty content as part 0 and put
    // the file at index 1.
    ASSERT_EQ(LvMimeU_getNumPartsW(m), 2);
    Mime photo(LvMimeU_GetPartW(m, 1));
    EXPECT_EQ(photo.type(), "image/jpeg");
    EXPECT_EQ(utf8(LvMimeU_nameW(photo)), "photo.jpg");
    EXPECT_EQ(utf8(LvMimeU_dispositionW(photo)), "attachment");
    EXPECT_EQ(utf8(LvMimeU_filenameW(photo)), "photo.jpg");
    EXPECT_EQ(utf8(LvMimeU_charsetW(photo)), "");
    EXPECT_EQ(utf8(LvMimeU_encodingW(photo)), "base64");
    EXPECT_TRUE(LvMimeU_IsAttachmentW(photo));

    Mime x;
    ASSERT_TRUE(LvMimeU_SetBodyFromFileW(x, U(dir.file("doc.xml"))));
    EXPECT_EQ(x.type(), "text/xml");
    // The charset comes from the XML declaration inside the file, in lower case. The eight-bit
    // byte f6 in the text then calls for an encoding, here quoted-printable.
    EXPECT_EQ(utf8(LvMimeU_charsetW(x)), "iso-8859-1");
    EXPECT_EQ(utf8(LvMimeU_encodingW(x)), "quoted-printable");
    EXPECT_NE(utf8(LvMimeU_getBodyDecodedW(x)).find("K\xc3\xb6ln"), std::string::npos);
    ASSERT_TRUE(LvMimeU_SaveBodyW(x, U(dir.file("body.xml"))));
    // SaveBody writes in the body's own charset, so the file has the single byte f6, while the
    // decoded text above had c3 b6.
    EXPECT_NE(dir.read("body.xml").find("K\xf6ln"), std::string::npos);
    EXPECT_FALSE(LvMimeU_SetBodyFromFileW(x, U(dir.file("missing.txt"))));

    Mime parts;
    ASSERT_TRUE(LvMimeU_LoadMimeFileW(parts, U(std::string(LV_TEST_DATA_DIR) + "/mime/attachments.eml")));
    // The returned array lists the files that were written and belongs to the caller, who disposes
    // it.
    LvStringArrayU* paths = LvMimeU_ExtractPartsToFilesW(parts, U(dir.path()));
    ASSERT_NE(paths, nullptr);
    EXPECT_EQ(LvStringArrayU_getCountW(paths), 1);
    // A PNG file starts with the byte 89, and the letters PNG follow at offsets 1 to 3.
    EXPECT_EQ(dir.read("dot.png").substr(1, 3), "PNG");
    LvStringArrayU_DisposeW(paths);
}

TEST(MimeComponent, UnreadableSecureMimeLayerFailsAndSaysWhy) {
    Mime m;
    ASSERT_TRUE(m.load("Content-Type: application/pkcs7-mime; smime-type=enveloped-data\r\n\r\nAAAA"));
    // These answers come from the content type and its smime-type parameter, so they hold even
    // though the body cannot be read as PKCS7.
    EXPECT_TRUE(LvMimeU_IsEncryptedW(m));
    EXPECT_FALSE(LvMimeU_IsSignedW(m));
    EXPECT_TRUE(LvMimeU_ContainsEncryptedPartsW(m));
    EXPECT_FALSE(LvMimeU_ContainsSignedPartsW(m));
    EXPECT_FALSE(LvMimeU_DecryptW(m));
    EXPECT_NE(m.log().find("Not PKCS7 DER"), std::string::npos);
    EXPECT_FALSE(LvMimeU_VerifyW(m));
    // A layer that cannot be read is never reported as decrypted.
    EXPECT_FALSE(LvMimeU_UnwrapSecurityW(m));
    EXPECT_FALSE(LvMimeU_getLastMethodSuccessW(m));
    // The failed unwrapping leaves a trace in the message itself: the X-Decrypted field says "no".
    EXPECT_EQ(m.header("X-Decrypted"), "no");
    EXPECT_FALSE(LvMimeU_HasSignatureSigningTimeW(m, 0));
}

TEST(MimeComponent, StructureHeadBodyAndNewParts) {
    Mime m;
    ASSERT_TRUE(m.load(kTwoParts));
    // Each nesting level is indented by four spaces and each line ends in CR LF. In the XML form
    // below the slash becomes a hyphen, because a tag name cannot contain one.
    EXPECT_EQ(utf8(LvMimeU_getStructureW(m, U("text"))), "multipart/mixed\r\n    text/plain\r\n    text/html\r\n");
    const std::string xml = utf8(LvMimeU_getStructureW(m, U("XML")));
    EXPECT_NE(xml.find("<multipart-mixed>"), std::string::npos) << xml;
    // The head is returned without a closing line break, and the boundary is written without the
    // quotes it had in the input.
    EXPECT_EQ(utf8(LvMimeU_getEntireHeadW(m)), "Content-Type: multipart/mixed; boundary=b1");
    const std::string body = utf8(LvMimeU_getEntireBodyW(m));
    // rfind with position 0 tests for a prefix: the body must begin with the first delimiter line
    // and carry no header.
    EXPECT_EQ(body.rfind("--b1", 0), 0u) << body;
    EXPECT_EQ(body.find("Content-Type: multipart/mixed"), std::string::npos);

    Mime wrapper;
    ASSERT_TRUE(LvMimeU_NewMessageRfc822W(wrapper, m));
    EXPECT_EQ(wrapper.type(), "message/rfc822");
    // The wrapped message is stored as the text of the body, so its content is found by searching
    // that text.
    EXPECT_NE(utf8(LvMimeU_getBodyDecodedW(wrapper)).find("<b>two</b>"), std::string::npos);

    Mime related;
    // A value other than the default is needed here. Otherwise the sha1 read from sub below would
    // not show that the setting stays with related.
    LvMimeU_putSigningHashAlgW(related, U("sha256"));
    ASSERT_TRUE(LvMimeU_NewMultipartRelatedW(related));
    EXPECT_TRUE(LvMimeU_IsMultipartRelatedW(related));
    ASSERT_TRUE(LvMimeU_AppendPartW(related, m));
    Mime sub(LvMimeU_GetPartW(related, 0));
    EXPECT_EQ(utf8(LvMimeU_signingHashAlgW(sub)), "sha1");  // settings are the new component's own
    // Appending m brings its whole subtree along, so the new part has both of m's parts under it.
    EXPECT_EQ(LvMimeU_getNumPartsW(sub), 2);

    // The report form is a member of the component only.
    ClsMime* report = ClsMime::createNewCls();
    ASSERT_NE(report, nullptr);
    XString type(" Delivery-Status "), out, field("content-type"), param("report-type");
    // The type is given with capitals and surrounding blanks and has to arrive trimmed and in
    // lower case in the report-type parameter.
    ASSERT_TRUE(report->NewMultipartReport(type));
    ASSERT_TRUE(report->GetHeaderFieldAttribute(field, param, out));
    EXPECT_STREQ(out.getUtf8(), "delivery-status");
    // Objects from createNewCls are released through deleteSelf, not with delete.
    report->deleteSelf();
}

TEST(MimeComponent, TheWrapperClassHandsOutPartsAndText) {
    LvMimeU parent;
    ASSERT_TRUE(parent.LoadMime(U(kTwoParts)));
    // GetPart returns a new wrapper that the caller owns and deletes, and null when the index is
    // out of range, as index 7 shows below.
    LvMimeU* second = parent.GetPart(1);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(parent.get_LastMethodSuccess());
    EXPECT_EQ(utf8(second->contentType()), "text/html");
    EXPECT_EQ(utf8(second->bodyDecoded()), "<b>two</b>");
    LvString text;
    ASSERT_TRUE(second->GetMime(text));
    EXPECT_NE(std::string(text.getUtf8()).find("<b>two</b>"), std::string::npos);
    delete second;
    EXPECT_EQ(parent.GetPart(7), nullptr);
    EXPECT_FALSE(parent.get_LastMethodSuccess());
    EXPECT_EQ(parent.get_NumParts(), 2);  // disposing a part's wrapper leaves the tree
}
