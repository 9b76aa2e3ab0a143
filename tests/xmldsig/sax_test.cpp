// The streaming reader's events and byte offsets against expat's (python3
// xml.parsers.expat, CurrentByteIndex), its echo, and its failures.
#include <gtest/gtest.h>

#include <string>

#include "../support/RecordingLog.h"
#include "../support/ToolRunner.h"
#include "core/StringPair.h"
#include "xmldsig/_lvXmlDtd.h"
#include "xmldsig/_lvXmlSax.h"

namespace {

// Writes one line per event: "S offset name attr=value... ns:prefix=uri...",
// "E offset" (after an empty-element tag, the offset after it, as expat
// reports it), "T offset" for the first text of a run, "M offset" for a
// comment or processing instruction.
class EventRecorder : public _lvXmlSax {
public:
    // The line layout has to match the one the Python script in expatEvents builds, because the
    // test compares plain text. In the first document the root starts at byte 90 and gives "S 90 r
    // a=1 b=2". Change spacing or order here only together with the script.
    void startElement(unsigned offset, StringBuffer& qname, bool, _lvXmlContext& ns, ExtPtrArray& attrs, bool& abort,
                      LogBase&) override {
        // Each handler writes abort itself instead of relying on the value it comes in with.
        abort = false;
        std::string line = "S " + std::to_string(offset) + " " + qname.getString();
        for (int i = 0; i < attrs.getSize(); ++i) {
            // The cast is unchecked, so it holds only while each entry of attrs is a StringPair.
            const StringPair* a = static_cast<const StringPair*>(attrs.elementAt(i));
            line += std::string(" ") + a->getKey() + "=" + a->getValue();
        }
        // A default declaration has an empty prefix and prints as " ns:=urn:d", the same text the
        // script gets from 'xmlns'[6:]. The match also needs ns to hold only what this very
        // element declares, since expat lists nothing inherited.
        for (int i = 0; i < ns.getSize(); ++i)
            line += " ns:" + std::string(ns.declAt(i)->m_prefix.getString()) + "=" + ns.declAt(i)->m_uri.getString();
        add(line);
    }
    void endElement(unsigned offset, unsigned, const char*, bool& abort, LogBase&) override {
        abort = false;
        add("E " + std::to_string(offset));
    }
    // For <c/> at byte 106 of the first document the '>' is at 109, so the line is "E 110".
    void endElement2(unsigned, unsigned gtOffset, const char*, bool& abort, LogBase&) override {
        abort = false;
        add("E " + std::to_string(gtOffset + 1));
    }
    // Nothing is merged here, so the reader must call this once for a whole run, even when the run
    // goes on through an entity reference and a CDATA section as in the first document. On the
    // expat side the script does the merging.
    void characters(unsigned offset, const char*, unsigned, bool& abort, LogBase&) override {
        abort = false;
        add("T " + std::to_string(offset));
    }
    void comment(unsigned offset, const char*, unsigned, bool, bool& abort, LogBase&) override {
        abort = false;
        add("M " + std::to_string(offset));
    }
    void processingInstruction(unsigned offset, const char*, unsigned, bool, bool& abort, LogBase&) override {
        abort = false;
        add("M " + std::to_string(offset));
    }
    std::string events;

private:
    void add(const std::string& line) { events += line + "\n"; }
};

// The same lines from expat. Attribute values are compared raw, so the
// documents keep references out of them.
std::string expatEvents(const std::string& doc) {
    // The document travels as hex, so its quotes, line ends and non-ASCII bytes need no escaping
    // and expat sees the same bytes. With specified_attributes the default d="v" that the DTD
    // gives to c stays out of the output. Expat delivers text in pieces, hence a T right after
    // another T is dropped. The CDATA start handler makes a run that opens with a CDATA section
    // count from its "<![CDATA[".
    return runPython(
        "import sys, xml.parsers.expat as E\n"
        "d = bytes.fromhex('" +
        toHex(doc) +
        "')\n"
        "p = E.ParserCreate()\n"
        "p.specified_attributes = True\n"
        "p.ordered_attributes = True\n"
        "out = []\n"
        "last = ['']\n"
        "def ev(kind, extra=''):\n"
        "    if kind == 'T' and last[0] == 'T': return\n"
        "    last[0] = kind\n"
        "    out.append(kind + ' ' + str(p.CurrentByteIndex) + extra)\n"
        "def start(n, a):\n"
        "    pairs = list(zip(a[0::2], a[1::2]))\n"
        "    s = ' ' + n + ''.join(' %s=%s' % kv for kv in pairs if not kv[0].startswith('xmlns'))\n"
        "    s += ''.join(' ns:%s=%s' % (k[6:], v) for k, v in pairs if k == 'xmlns' or k.startswith('xmlns:'))\n"
        "    ev('S', s)\n"
        "p.StartElementHandler = start\n"
        "p.EndElementHandler = lambda n: ev('E')\n"
        "p.CharacterDataHandler = lambda t: ev('T')\n"
        "p.StartCdataSectionHandler = lambda: ev('T')\n"
        "p.CommentHandler = lambda t: ev('M')\n"
        "p.ProcessingInstructionHandler = lambda t, d: ev('M')\n"
        "p.Parse(d, True)\n"
        "sys.stdout.write(''.join(l + '\\n' for l in out))\n");
}

// Offsets count bytes, not characters: the byte order mark of the second document puts its root at
// 3. That document also has CRLF line ends, an undeclared default namespace and characters of two,
// three and four bytes. The truncation test cuts up the first entry and needs its root to be r.
// The entries are NUL-terminated, so none can contain a NUL.
const char* const kDocs[] = {
    "<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY e \"x\"><!ATTLIST c d CDATA \"v\">]>\n<!-- top -->\n<r a=\"1\" "
    "b='2'>t<c/>u&e;<![CDATA[<c>]]><!--c--><?p d?>v<c  x = \"y\" ></c  ></r>\n<?after?>",
    "\xEF\xBB\xBF<a:r xmlns:a=\"urn:a\" xmlns=\"urn:d\"><x xmlns=\"\">\r\n\t<y a:k=\"v\"/>\r\n</x>"
    "<\xC3\xA9 \xC3\xA0=\"\xE2\x82\xAC\">\xF0\x9F\x98\x80</\xC3\xA9></a:r>",
    "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"s1\"><ds:SignedInfo><ds:Reference URI=\"\">"
    "<ds:DigestValue>\n  YWJj\n  ZGVm\n</ds:DigestValue></ds:Reference></ds:SignedInfo><ds:SignatureValue>x"
    "</ds:SignatureValue></ds:Signature>",
};

// The DTD lives for one call, so entities declared by one document cannot reach the next. The
// reader belongs to the caller, who can still ask it for events or the error offset afterwards.
bool parse(_lvXmlSax& sax, const std::string& doc, lvtest::RecordingLog& log) {
    _lvXmlDtd dtd;
    return sax.saxParse(doc.data(), (unsigned)doc.size(), dtd, log);
}

}  // namespace

TEST(XmlSax, EventsAndOffsetsMatchExpat) {
    for (const char* doc : kDocs) {
        SCOPED_TRACE(doc);
        EventRecorder rec;
        lvtest::RecordingLog log;
        ASSERT_TRUE(parse(rec, doc, log)) << log.all();
        const std::string expected = expatEvents(doc);
        // Stops when the script printed nothing, since a comparison with an empty list would say
        // nothing about the offsets.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected, rec.events);
    }
}

TEST(XmlSax, EchoCopiesTheDocumentByteForByte) {
    for (const char* doc : kDocs) {
        _lvXmlSax sax;
        StringBuffer echo;
        sax.m_echoOut = &echo;
        sax.m_echoOn = true;
        lvtest::RecordingLog log;
        ASSERT_TRUE(parse(sax, doc, log));
        // Built from the size, so a NUL in the echo shows as a difference instead of ending the
        // string early.
        EXPECT_EQ(std::string(doc), std::string(echo.getString(), echo.getSize()));
    }
}

// Every malformed input is a logged failure at a known place, never a
// silently shortened read.
TEST(XmlSax, MalformedInputFails) {
    // By plain decoding ED A0 80 would give U+D800 and F4 90 80 80 would give U+110000. A hex
    // escape swallows any hex digit after it, so a new case with such a letter next must split its
    // literal.
    const struct {
        const char* doc;
        const char* error;
    } cases[] = {
        {"<r>\xC3</r>", "Invalid UTF-8"},
        {"<r>\xC0\xAF</r>", "Invalid UTF-8"},          // overlong "/"
        {"<r>\xED\xA0\x80</r>", "Invalid UTF-8"},      // a surrogate
        {"<r>\xF4\x90\x80\x80</r>", "Invalid UTF-8"},  // past U+10FFFF
        {"<r>\x01</r>", "Invalid UTF-8"},              // a control character
        {"<r></r><r/>", "A second element"},
        {"<r></r>tail", "Text outside"},
        {"<r><a></b></r>", "Mismatched end tag"},
        {"<r>a&b</r>", "Non-terminated entity"},
        {"<r><![CDATA[x</r>", "Error emitting text node"},
        {"<r a=\"1\" a=\"2\"/>", "Duplicate attribute"},
        {"<r a=1/>", "missing quotes"},
        {"<r a=\"<\"/>", "holds a '<'"},
        {"<r><!-- x </r>", "Unterminated XML comment"},
        {"<r><!DOCTYPE x></r>", "Expected an XML comment.."},
        {"<r><?pi </r>", "Unclosed processing instruction"},
        {"<r", "Failed to capture initial doc node"},
        {"<r><a", "Failed to capture inner element node"},
        {"<r>text", "ends inside an element"},
        {"<!DOCTYPE r [<!ENTITY a \"x\">", "No closing ']>'"},
        {" <?xml version=\"1.0\"?><r/>", "XML declaration not at the start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        _lvXmlSax sax;
        lvtest::RecordingLog log;
        EXPECT_FALSE(parse(sax, c.doc, log));
        // The message is checked as well, so that a case which fails for some other reason does
        // not pass.
        EXPECT_TRUE(log.hasError(c.error)) << log.all();
    }
}

// Cut anywhere, a small document never reads as complete: every proper
// prefix that is not itself a whole document fails.
TEST(XmlSax, TruncationAtEveryByteFails) {
    const std::string doc = kDocs[0];
    // Points just past the '>' of the root's end tag. The longest prefix tried lacks only that
    // '>'; from rootEnd on a prefix can be a whole document, such as the root without the closing
    // instruction.
    const size_t rootEnd = doc.rfind("</r>") + 4;
    for (size_t n = 1; n < rootEnd; ++n) {
        _lvXmlSax sax;
        lvtest::RecordingLog log;
        EXPECT_FALSE(parse(sax, doc.substr(0, n), log)) << "cut at " << n;
    }
}

TEST(XmlSax, NestingIsCappedWithoutRecursion) {
    std::string deep;
    const unsigned n = 100000;
    // "<a>" and "</a>" take 3 + 4 = 7 bytes per level. The depth must stay above kMaxElementDepth
    // or the first half of the test loses its point.
    deep.reserve(n * 7);
    for (unsigned i = 0; i < n; ++i) deep += "<a>";
    for (unsigned i = 0; i < n; ++i) deep += "</a>";
    _lvXmlSax sax;
    lvtest::RecordingLog log;
    EXPECT_FALSE(parse(sax, deep, log));
    EXPECT_TRUE(log.hasError("nested too deeply"));
    // Start tags lie 3 bytes apart from offset 0, so the first one past the cap begins at three
    // times the cap. With a cap of 2, the third tag would start at 6.
    EXPECT_EQ(3u * _lvXmlSax::kMaxElementDepth, sax.errorOffset());

    // At the cap itself the document still reads.
    std::string atCap;
    for (unsigned i = 0; i < _lvXmlSax::kMaxElementDepth; ++i) atCap += "<a>";
    for (unsigned i = 0; i < _lvXmlSax::kMaxElementDepth; ++i) atCap += "</a>";
    lvtest::RecordingLog log2;
    // The same reader is used again after its failure, so depth and error state must start afresh
    // with each parse.
    EXPECT_TRUE(parse(sax, atCap, log2)) << log2.all();
}
