// The byte scanners and the direct-value scanner: positions, copies, the
// /Length lookahead, failures and the nesting bound.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "PdfTestSupport.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArray.h"

using pdftest::bytes;
using pdftest::str;

namespace {

// The scanners take an inclusive end, the last readable byte, so each call below passes last(s)
// and not one past it. An empty string would put the pointer before its start; the tests pass at
// least one character.
const unsigned char* last(const std::string& s) { return bytes(s) + s.size() - 1; }

TEST(PdfLexer, SkipsWhitespaceAndComments) {
    // Built from a C string, so the text ends before the \0: blank, tab, 8 bytes of comment, CR
    // and LF make 12, and the position expected from skipWs is one past last(s).
    const std::string s = " \t%comment\r\n\0x";
    // The explicit length 8 keeps the NUL and the x inside the string, so the scan has to step
    // over a real NUL to reach the x at offset 7.
    const std::string withNul(" \t%c\r\n\0x", 8);
    EXPECT_EQ(_lvPdf::skipWs(bytes(s), last(s)), bytes(s) + 12);  // stops at the NUL
    EXPECT_EQ(_lvPdf::skipWs_includingNull(bytes(withNul), last(withNul)), last(withNul));
    EXPECT_EQ(_lvPdf::skipWs_Only(bytes(s), last(s)), bytes(s) + 2);  // "%" is no whitespace here
    // A comment with no line end runs to the end of the input, and the result is then one past the
    // last byte.
    const std::string tail = "  % open comment";
    EXPECT_EQ(_lvPdf::skipWs(bytes(tail), last(tail)), last(tail) + 1);
    EXPECT_EQ(_lvPdf::skipWs(nullptr, nullptr), nullptr);
}

TEST(PdfLexer, TwoNumbersAndReferences) {
    // Starting from 9 shows that both outputs are really written.
    uint32_t a = 9, b = 9;
    // The dot ends the first number, so the 5 of the fraction is read as the second one and the
    // final 0 isn't reached.
    std::string s = "12.5 0";
    EXPECT_NE(_lvPdf::scanTwoDecimalNumbers(bytes(s), last(s), a, b), nullptr);
    EXPECT_EQ(a, 12u);
    EXPECT_EQ(b, 5u);
    // Offset 5 is the blank right after the 3: the scan stops behind the second number and leaves
    // the R to the caller.
    s = "  7 3 R";
    EXPECT_EQ(_lvPdf::scanTwoDecimalNumbers(bytes(s), last(s), a, b), bytes(s) + 5);
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 3u);
    s = "7";
    EXPECT_EQ(_lvPdf::scanTwoDecimalNumbers(bytes(s), last(s), a, b), nullptr);

    struct Case {
        const char* text;
        // The R needs no delimiter after it, as "12 0 Rx" shows; line ends between the parts are
        // accepted, a comment between them is not.
        bool ref;
    } cases[] = {{"12 0 R", true}, {"12 0 Rx", true},  {"12 R", false},     {"12 0 obj", false},
                 {"12 0", false},  {"12  0\nR", true}, {"12%c\n0 R", false}};
    LogNull log;
    for (const Case& c : cases) {
        const std::string t = c.text;
        EXPECT_EQ(_lvPdf::lookaheadForRef(bytes(t), last(t), log), c.ref) << c.text;
    }

    s = "[1 0 R 22 3 R]";
    ExtIntArray nums, gens;
    EXPECT_TRUE(_lvPdf::scanArrayOfReferences(bytes(s), last(s), nums, gens));
    // The two arrays run in parallel: index 1 holds 22 in nums and 3 in gens, from "22 3 R".
    ASSERT_EQ(nums.getSize(), 2);
    EXPECT_EQ(nums.elementAt(1), 22);
    EXPECT_EQ(gens.elementAt(1), 3);
    s = "[1 0 X]";
    EXPECT_FALSE(_lvPdf::scanArrayOfReferences(bytes(s), last(s), nums, gens));
}

TEST(PdfLexer, FindEndObjLooksAtTheFirstOccurrenceOnly) {
    LogNull log;
    // The match at offset 1 is rejected because a regular character precedes it, and the
    // free-standing endobj further on isn't tried. In the next string a closing parenthesis
    // precedes the word, which is accepted.
    std::string s = "xendobj endobj  ";
    EXPECT_EQ(_lvPdf::findEndObj(bytes(s), last(s), log), nullptr);
    s = "(a)endobj\n    ";
    EXPECT_EQ(_lvPdf::findEndObj(bytes(s), last(s), log), bytes(s) + 3);
}

// What the scanner copies, and where it stops.
TEST(PdfLexer, DirectValuesAreCopiedAsWritten) {
    _lvPdf pdf;
    struct Case {
        const char* text;
        const char* copy;  // null: the scan fails
        // The number expected in the log as pdfParseError when the scan fails; empty in the rows
        // that succeed.
        const char* code;
    } cases[] = {
        {"[1 %c\n 2]tail", "[1 %c\n 2]", ""},
        {"<</A [1 (x\\)y)] /B <</C null>>>>", "<</A [1 (x\\)y)] /B <</C null>>>>", ""},
        {"(a(b)c) x", "(a(b)c)", ""},
        {"<48 69> x", "<48 69>", ""},
        {"/T#79pe/x", "/Type", ""},  // names are copied in their canonical form
        {"/A#20B ", "/A#20B", ""},   // a blank stays escaped
        {"12 0 Rx", "12 0 R", ""},
        {"-.5]", "-.5", ""},
        {"true ", "true", ""},
        {"(unterminated", nullptr, "3451"},
        {"<4869", nullptr, "3453"},
        {"<<", nullptr, "3454"},
        {"<</A 1", nullptr, "3455"},
        {"[", nullptr, "3456"},
        {"[1 2", nullptr, "3457"},
        {"tru ", nullptr, "3459"},
        {"nul ", nullptr, "3460"},
    };
    for (const Case& c : cases) {
        const std::string t = c.text;
        // The parser moves p forward through t's buffer, so the end position can be compared with
        // the start of t.
        const unsigned char* p = bytes(t);
        DataBuffer out;
        lvtest::RecordingLog log;
        const bool ok = pdf.parseDirectObject(p, last(t), 0, 0, _lvPdf::kCryptDecrypt, &out, nullptr, log);
        if (c.copy) {
            EXPECT_TRUE(ok) << c.text << "\n" << log.all();
            EXPECT_EQ(str(out), c.copy) << c.text;
            // Where the copy equals the start of the text, its length is what was consumed.
            // "/T#79pe/x" is copied as the 5 bytes "/Type" but takes 7 in the source, so there the
            // end is the next slash or blank after index 0.
            const size_t consumed = t.find(c.copy) == 0 ? strlen(c.copy) : t.find_first_of(" /", 1);
            EXPECT_EQ(p, bytes(t) + consumed) << c.text;
        } else {
            EXPECT_FALSE(ok) << c.text;
            EXPECT_NE(log.all().find(std::string("pdfParseError=") + c.code), std::string::npos) << c.text << "\n"
                                                                                                 << log.all();
        }
    }
    lvtest::RecordingLog log;
    const std::string bad = "}";
    const unsigned char* p = bytes(bad);
    EXPECT_FALSE(pdf.parseDirectObject(p, last(bad), 0, 0, 0, nullptr, nullptr, log));
    EXPECT_TRUE(log.hasError("Unrecognized PDF object (2)"));
}

TEST(PdfLexer, LengthOfADictionary) {
    _lvPdf pdf;
    // Object 7 holds the length an indirect /Length names.
    pdftest::loadImage(pdf, "%PDF-1.7\n7 0 obj 42 endobj\n");
    LogNull quiet;
    // The header line "%PDF-1.7\n" is 9 bytes long, so this points at "7 0 obj".
    const unsigned char* at = pdf.fileStart() + 9;
    // The image has no cross-reference table; putting the parsed object into the cache is what
    // lets "7 0 R" resolve below.
    pdf.cachePdfObject(7, 0, pdf.parseIndirectObject(at, pdf.fileStart(), pdf.fileEnd(), quiet));
    struct Case {
        const char* text;
        uint32_t length;
    } cases[] = {{"<</Length 42>>", 42},    {"<</Length1 9/Length 3>>", 3}, {"<</Length1 42>>", 0},
                 {"<</Length 7 0 R>>", 42}, {"<</Length 5/Length 6>>", 5},  {"<</X <</Length 9>> >>", 0}};
    for (const Case& c : cases) {
        const std::string t = c.text;
        const unsigned char* p = bytes(t);
        // The 99 must be overwritten even without a /Length of the dictionary's own: /Length1 and
        // a nested /Length both give 0. Of two /Length entries the first counts.
        uint32_t length = 99;
        lvtest::RecordingLog log;
        EXPECT_TRUE(pdf.parseDirectObject(p, last(t), 0, 0, 0, nullptr, &length, log)) << c.text << log.all();
        EXPECT_EQ(length, c.length) << c.text;
    }
    // Object 8 is neither cached nor in the image, so the length can't be resolved and the whole
    // dictionary fails: 6091 is logged as well as the dictionary's own 3455.
    const std::string missing = "<</Length 8 0 R>>";
    const unsigned char* p = bytes(missing);
    uint32_t length;
    lvtest::RecordingLog log;
    EXPECT_FALSE(pdf.parseDirectObject(p, last(missing), 0, 0, 0, nullptr, &length, log));
    EXPECT_EQ(log.valueOf("pdfParseError"), "3455");
    EXPECT_NE(log.all().find("pdfParseError=6091"), std::string::npos);
}

TEST(PdfLexer, DeepNestingFailsWithinBounds) {
    _lvPdf pdf;
    for (const char* open : {"[", "<</A "}) {
        std::string deep;
        // 100000 unclosed levels, far beyond the bound, which has to stop the recursion before the
        // stack runs out.
        for (int i = 0; i < 100000; ++i) deep += open;
        lvtest::RecordingLog log;
        const auto start = std::chrono::steady_clock::now();
        const unsigned char* p = bytes(deep);
        DataBuffer out;
        EXPECT_FALSE(pdf.parseDirectObject(p, last(deep), 1, 0, _lvPdf::kCryptDecrypt, &out, nullptr, log));
        EXPECT_NE(log.all().find("pdfParseError=3458"), std::string::npos);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        // Unwinding must not log a line per level, or one bad input would flood the log.
        EXPECT_LT(log.lines.size(), 20u);
    }
    // Nesting within the bound parses.
    std::string ok(400, '[');
    ok += std::string(400, ']');
    const unsigned char* p = bytes(ok);
    LogNull log;
    EXPECT_TRUE(pdf.parseDirectObject(p, last(ok), 0, 0, 0, nullptr, nullptr, log));
}

TEST(PdfLexer, Paths) {
    LogNull log;
    ExtPtrArraySb parts;
    // The parts are allocated by splitPdfPath; owning them makes the array free them.
    parts.setOwnsObjects(true);
    // Names keep their slash and an index becomes a part of its own with its brackets, hence 4
    // parts.
    ASSERT_TRUE(_lvPdf::splitPdfPath("/Root/Pages/Kids[0]", parts, log));
    ASSERT_EQ(parts.getSize(), 4);
    EXPECT_STREQ(parts.strAt(2), "/Kids");
    EXPECT_STREQ(parts.strAt(3), "[0]");
    EXPECT_FALSE(_lvPdf::splitPdfPath("Root", parts, log));
    int out = 0;
    const char* text = "[12]/x";
    // The result points behind the closing bracket: "[12]" is 4 characters.
    EXPECT_EQ(_lvPdf::parseArrayIndex(text, 1, 2, 3, out, log), text + 4);
    EXPECT_EQ(out, 12);
    // A letter picks one of the three numbers passed in; j takes the second, 2.
    _lvPdf::parseArrayIndex("[j]", 1, 2, 3, out, log);
    EXPECT_EQ(out, 2);
    lvtest::RecordingLog rec;
    _lvPdf::parseArrayIndex("[3", 1, 2, 3, out, rec);
    EXPECT_TRUE(rec.hasError("Did not find closing ']' in PDF path."));
}

}  // namespace
