// The request-signing percent-encodings, checked against the AWS Signature
// Version 4 test-suite vectors, botocore's own encoder and urllib.parse (run
// by the test under Debian's python3), and the documented edge cases.
#include "core/StringBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"

namespace {

std::string str(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

using Encoder = bool (StringBuffer::*)();

struct Variant {
    const char* name;
    Encoder encode;
    // The python expression over the str s that encodes like the variant.
    const char* python;
};

const Variant kVariants[] = {
    {"awsNormalizeUriUtf8", &StringBuffer::awsNormalizeUriUtf8, "quote(s, safe='/~%')"},
    {"nonAwsNormalizePath", &StringBuffer::nonAwsNormalizePath, "quote(s, safe=\"!$%'()*+,-./:<=>@_~\")"},
    {"awsNormalizeQueryParams", &StringBuffer::awsNormalizeQueryParams, "quote(s, safe='-._~/%&=?')"},
    // botocore's encoder of SigV4 query names and values.
    {"mwsNormalizeQueryParams", &StringBuffer::mwsNormalizeQueryParams, "percent_encode(s)"},
    {"nonAwsNormalizeQueryParamValue", &StringBuffer::nonAwsNormalizeQueryParamValue,
     "quote_plus(s, safe=\"!$'()-./:<>?@_~\")"},
    {"nonAwsNormalizeAllQueryParams", &StringBuffer::nonAwsNormalizeAllQueryParams,
     "quote_plus(s, safe=\"!$%&'()-./:<=>?@_~\")"},
};

std::string encode(Encoder e, const std::string& in) {
    StringBuffer sb;
    sb.appendN(in.data(), (unsigned)in.size());
    EXPECT_TRUE((sb.*e)());
    return str(sb);
}

// Random well-formed UTF-8 over ASCII, the reserved characters and a few
// characters of every sequence length.
std::string randomText(std::mt19937& rng) {
    static const char* const kPieces[] = {
        " ",
        "%",
        "+",
        "&",
        "=",
        "?",
        "/",
        ",",
        ";",
        ":",
        "@",
        "!",
        "$",
        "'",
        "(",
        ")",
        "*",
        "<",
        ">",
        "[",
        "]",
        "{",
        "}",
        "\"",
        "#",
        "~",
        "-",
        "_",
        ".",
        "\t",
        "\x7f",
        "\x01",
        "\xC2\x80",
        "\xC3\xA9",
        "\xDF\xBF",
        "\xE1\x88\xB4",
        "\xEF\xBF\xBD",
        "\xF0\x9F\x98\x80",
    };
    std::string s;
    const int n = (int)(rng() % 24);
    for (int i = 0; i < n; ++i) {
        if (rng() % 3 == 0)
            s += kPieces[rng() % (sizeof kPieces / sizeof kPieces[0])];
        else
            s += (char)('0' + rng() % 75);  // digits, letters and a few signs
    }
    return s;
}

}  // namespace

// Canonical URI and query forms from the AWS Signature Version 4 test suite.
TEST(StringBufferSigning, AwsSigV4TestSuiteVectors) {
    struct Case {
        const char* name;
        Encoder encode;
        const char* in;
        const char* out;
    };
    const std::string unreserved = "-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const Case cases[] = {
        {"get-space", &StringBuffer::awsNormalizeUriUtf8, "/example space/", "/example%20space/"},
        {"get-utf8", &StringBuffer::awsNormalizeUriUtf8, "/\xE1\x88\xB4", "/%E1%88%B4"},
        {"get-unreserved", &StringBuffer::awsNormalizeUriUtf8, unreserved.c_str(), unreserved.c_str()},
        {"get-vanilla-query-unreserved", &StringBuffer::mwsNormalizeQueryParams, unreserved.c_str(),
         unreserved.c_str()},
        {"get-vanilla-utf8-query", &StringBuffer::mwsNormalizeQueryParams, "\xE1\x88\xB4", "%E1%88%B4"},
        {"get-vanilla-query-order-key", &StringBuffer::awsNormalizeQueryParams, "Param1=value1&Param2=value2",
         "Param1=value1&Param2=value2"},
        {"get-vanilla-empty-query-key", &StringBuffer::awsNormalizeQueryParams, "Param1=value1", "Param1=value1"},
    };
    for (const Case& c : cases) EXPECT_EQ(encode(c.encode, c.in), c.out) << c.name;
}

TEST(StringBufferSigning, EdgeCases) {
    struct Case {
        Encoder encode;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {&StringBuffer::mwsNormalizeQueryParams, "a%41b", "a%2541b"},
        {&StringBuffer::mwsNormalizeQueryParams, "/", "%2F"},
        {&StringBuffer::awsNormalizeUriUtf8, "/a%41/", "/a%41/"},
        {&StringBuffer::nonAwsNormalizeQueryParamValue, "a b", "a+b"},
        {&StringBuffer::nonAwsNormalizeQueryParamValue, "a%zz", "a%25zz"},
        {&StringBuffer::nonAwsNormalizeQueryParamValue, "a%4", "a%254"},
        {&StringBuffer::nonAwsNormalizeQueryParamValue, "a%", "a%25"},
        {&StringBuffer::nonAwsNormalizeQueryParamValue, "=&", "%3D%26"},
        {&StringBuffer::nonAwsNormalizeQueryParamValue, "a%41b", "a%41b"},
        {&StringBuffer::nonAwsNormalizeQueryParamValue, "%aF", "%aF"},
        {&StringBuffer::nonAwsNormalizeAllQueryParams, "a=1&b=%41", "a=1&b=%41"},
        {&StringBuffer::nonAwsNormalizeAllQueryParams, "+,", "%2B%2C"},
        {&StringBuffer::nonAwsNormalizePath, "/a b", "/a%20b"},
        // A lone continuation byte, and a sequence cut short by the end.
        {&StringBuffer::awsNormalizeUriUtf8, "\x80", "%80"},
        {&StringBuffer::awsNormalizeUriUtf8, "a\xE1\x88", "a%E1%88"},
        // Bytes announced by a lead byte are encoded with it.
        {&StringBuffer::awsNormalizeUriUtf8,
         "\xC3"
         "A",
         "%C3%41"},
        {&StringBuffer::awsNormalizeUriUtf8, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encode(c.encode, c.in), c.out) << c.in;
    for (const Variant& v : kVariants) {
        EXPECT_EQ(encode(v.encode, "\xC3\xA9"), "%C3%A9") << v.name;
        EXPECT_EQ(encode(v.encode, "\x01\x7f"), "%01%7F") << v.name;
    }
}

// Text with nothing to encode keeps its storage; the '+' forms still turn
// spaces into '+' in place.
TEST(StringBufferSigning, NothingToEncodeLeavesTextInPlace) {
    StringBuffer sb("plain text");
    const char* before = sb.getString();
    ASSERT_TRUE(sb.nonAwsNormalizeAllQueryParams());
    EXPECT_EQ(sb.getString(), before);
    EXPECT_EQ(str(sb), "plain+text");
    StringBuffer path("/a/b~c");
    before = path.getString();
    ASSERT_TRUE(path.awsNormalizeUriUtf8());
    EXPECT_EQ(path.getString(), before);
}

// Every variant against botocore or urllib.parse over random text.
TEST(StringBufferSigning, MatchesBotocoreAndUrllib) {
    std::mt19937 rng(20260219);
    std::vector<std::string> inputs;
    for (int i = 0; i < 300; ++i) inputs.push_back(randomText(rng));

    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string lines;
    for (const std::string& in : inputs) lines += toHex(in) + "\n";
    ASSERT_TRUE(dir.write("in.txt", lines));
    std::string script =
        "import sys\n"
        "from urllib.parse import quote, quote_plus, unquote_to_bytes\n"
        "from botocore.utils import percent_encode\n"
        "for line in open(sys.argv[1]):\n"
        "    s = bytes.fromhex(line.strip()).decode('utf-8')\n"
        "    print(' '.join(x.encode().hex() for x in [\n";
    for (const Variant& v : kVariants) script += std::string("        ") + v.python + ",\n";
    script += "    ]))\n";
    ASSERT_TRUE(dir.write("ref.py", script));
    ToolResult r = runTool("/usr/bin/python3 " + dir.file("ref.py") + " " + dir.file("in.txt"));
    ASSERT_EQ(r.status, 0) << r.out;

    std::istringstream ss(r.out);
    size_t row = 0;
    for (std::string line; std::getline(ss, line); ++row) {
        ASSERT_LT(row, inputs.size());
        const std::string& in = inputs[row];
        std::istringstream fields(line);
        for (const Variant& v : kVariants) {
            std::string expectedHex;
            fields >> expectedHex;
            std::string ours = encode(v.encode, in);
            // A '%' kept only before two hex digits has no urllib twin; the
            // edge cases cover it.
            if (v.encode == &StringBuffer::nonAwsNormalizeQueryParamValue && in.find('%') != std::string::npos)
                continue;
            EXPECT_EQ(toHex(ours), expectedHex) << v.name << " of " << in;
        }
    }
    EXPECT_EQ(row, inputs.size());
}
