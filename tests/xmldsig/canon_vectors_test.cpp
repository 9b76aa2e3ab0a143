// The worked examples of the Canonical XML 1.0 recommendation: inputs and
// canonical forms are published facts, kept under tests/data/xmldsig.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "XmlDsigTestUtil.h"
#include "TestPaths.h"

using xmldsigtest::canon;

namespace {

// Canonicalizes stored example documents with and without comments and compares the results with
// stored canonical forms. Files are read in binary mode so that line ends reach canon and the
// comparison unchanged.
std::string readData(const std::string& name) {
    std::ifstream f(std::string(LV_TEST_DATA_DIR) + "/xmldsig/" + name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

TEST(XmlCanonVectors, RecommendationExamples) {
    for (const char* name : {"c14n-3.1", "c14n-3.2", "c14n-3.3", "c14n-3.4"}) {
        SCOPED_TRACE(name);
        const std::string in = readData(std::string(name) + ".xml");
        // A file that cannot be opened reads as an empty string, so this stops on a missing input
        // before anything is canonicalized.
        ASSERT_FALSE(in.empty());
        auto with = canon(in, XML_CANON_C14N, true);
        ASSERT_TRUE(with.ok);
        EXPECT_EQ(readData(std::string(name) + ".c14n-comments"), with.out);
        auto without = canon(in, XML_CANON_C14N, false);
        ASSERT_TRUE(without.ok);
        EXPECT_EQ(readData(std::string(name) + ".c14n"), without.out);
    }
}
