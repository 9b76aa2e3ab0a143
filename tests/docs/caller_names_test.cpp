// The name lists of docs/calling.md come from the tables the code reads
// (hashes, encodings, charsets) and from the code's own name parsers
// (ciphers and modes): this test makes them and fails when the page differs.
// LV_UPDATE_DOCS=1 writes the page's lists anew.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypt/ClsZorar2.h"
#include "crypto/Hash.h"
#include "text/CharsetNaming.h"
#include "text/clsEncode.h"
#include "TestPaths.h"

namespace {

const std::string kPage = std::string(LV_TEST_DATA_DIR) + "/../../docs/calling.md";
// The markers include their line ends and belong to the compared text, so the page must hold them
// exactly in this form.
const char* const kBegin = "<!-- begin generated names -->\n";
const char* const kEnd = "<!-- end generated names -->\n";

std::string hashes() {
    std::ostringstream out;
    out << "| `HashAlgorithm` | digest bytes |\n|---|---|\n";
    // The ids are probed over a fixed range, and those that cannot be computed are passed over. A
    // hash with an id of 64 or more would need a higher limit to be listed.
    for (int id = 1; id < 64; ++id) {
        if (!_lvHash::isComputable(id)) continue;
        StringBuffer name;
        _lvHash::hashName(id, name);
        // Only names the parser reads back as the same hash are listed.
        if (_lvHash::hashId(name.getString()) != id) continue;
        out << "| " << name.getString() << " | " << _lvHash::hashLen(id) << " |\n";
    }
    return out.str();
}

std::string encodings() {
    std::ostringstream out;
    out << "| encoding | the bytes 01 AB FF 20 become |\n|---|---|\n";
    const unsigned char sample[] = {0x01, 0xAB, 0xFF, 0x20};
    DataBuffer bytes;
    bytes.append(sample, sizeof sample);
    std::set<std::string> seen;
    for (int id = 1; id < 64; ++id) {
        const char* name = _clsEncode::encodingIdToName(id);
        // A name that parses to another id is skipped, so a row stands for a name that leads back
        // to its own encoding.
        if (_clsEncode::parseEncodingName(name) != id || !seen.insert(name).second) continue;
        XString mode, text;
        mode.setFromUtf8(name);
        LogNull log;
        if (!_clsEncode::encodeBinary(mode, bytes, text, false, log)) continue;  // decode-only
        // Line ends as blanks; bytes outside printable ASCII as \xNN.
        std::string shown;
        // The loop uses unsigned chars because the range tests and the shift below need values
        // from 0 to 255. A bar or backtick would break the table cell or its code span, so these
        // are escaped too: a bar becomes \x7C.
        for (const unsigned char c : std::string(text.getUtf8())) {
            if (c == '\r' || c == '\n') {
                shown += ' ';
            } else if (c < 0x20 || c > 0x7e || c == '|' || c == '`') {
                static const char digits[] = "0123456789ABCDEF";
                shown += std::string("\\x") + digits[c >> 4] + digits[c & 15];
            } else {
                shown += char(c);
            }
        }
        out << "| " << name << " | `" << shown << "` |\n";
    }
    return out.str();
}

std::string ciphers() {
    // The names the parser accepts for each algorithm; the test fails when
    // it stops taking one, or takes two of a row for different ciphers.
    const char* const rows[][3] = {
        {"aes", "", ""},       {"twofish", "", ""}, {"3des", "des", "tripledes"},
        {"rc2", "", ""},       {"arc4", "rc4", ""}, {"chacha20", "", ""},
        {"blowfish2", "", ""}, {"pbes1", "", ""},   {"pbes2", "", ""},
        {"pki", "", ""},       {"none", "", ""},
    };
    std::ostringstream out;
    out << "`CryptAlgorithm`:";
    std::set<int> ids;
    for (const auto& row : rows) {
        StringBuffer first;
        first.append(row[0]);
        const int id = ClsZorar2::cipherIdOfName(first);
        EXPECT_NE(id, 0) << row[0];
        // The insertion fails when an earlier row already gave this id, so two rows cannot name
        // the same cipher. The size of the set then tells whether this is the first row, which
        // takes no comma.
        EXPECT_TRUE(ids.insert(id).second) << row[0];
        out << (ids.size() == 1 ? " " : ", ") << "\"" << row[0] << "\"";
        // An empty string ends the row's other names.
        for (int k = 1; k < 3 && *row[k]; ++k) {
            StringBuffer other;
            other.append(row[k]);
            EXPECT_EQ(ClsZorar2::cipherIdOfName(other), id) << row[k];
            // The bracket closes after the last name. For 3des the output is "3des" (or "des",
            // "tripledes"); for arc4 the third entry is empty, so it closes right after "rc4". At
            // k = 2 the first test already holds, so row[3] is not read.
            out << (k == 1 ? " (or " : ", ") << "\"" << row[k] << "\"" << (k == 2 || !*row[k + 1] ? ")" : "");
        }
    }
    out << ".\n\n`CipherMode`:";
    const char* const modes[] = {"ecb", "cbc", "cfb", "ofb", "ctr", "gcm", "xts", "aead"};
    ClsZorar2* crypt = ClsZorar2::createNewCls();
    for (const char* mode : modes) {
        XString in, back;
        in.setFromUtf8(mode);
        // The mode is set and read back on one object. A name that the setter does not take would
        // read back as something else and fail the comparison.
        crypt->put_CipherMode(in);
        crypt->get_CipherMode(back);
        // The check must not leave the function early: the object is released after the loop, and
        // a fatal assertion cannot be used in a function that returns a value.
        EXPECT_STREQ(back.getUtf8(), mode);
        out << (mode == modes[0] ? " " : ", ") << "\"" << mode << "\"";
    }
    // The object is reference counted and is given up this way, not with delete.
    crypt->decRefCount();
    out << ".\n";
    return out.str();
}

std::string charsets() {
    std::ostringstream out;
    bool first = true;
    for (int codePage = 1; codePage < 65536; ++codePage) {
        StringBuffer name;
        // Code pages below 100 are left out before any lookup is made, as are numbers without a
        // charset name.
        if (codePage < 100 || !CharsetNaming::GetCharsetName(codePage, name)) continue;
        // When several code pages share a name, only the one that the name leads back to is
        // listed.
        if (CharsetNaming::GetCodePage_p(name.getString()) != codePage) continue;
        out << (first ? "" : ", ") << name.getString() << " (" << codePage << ")";
        first = false;
    }
    out << ".\n";
    return out.str();
}

std::string generated() {
    // The text starts and ends with the markers, just like the slice cut from the page, so it can
    // be compared with that slice and also replace it.
    return std::string(kBegin) + "#### Hash algorithms\n\n" + hashes() + "\n#### Encodings\n\n" + encodings() +
           "\n#### Symmetric ciphers and modes\n\n" + ciphers() + "\n#### Charsets (with their code pages)\n\n" +
           charsets() + kEnd;
}

TEST(CallerNames, ThePageListsTheNamesTheCodeAccepts) {
    // Binary mode keeps the line ends as they are, so the comparison and any rewrite work on the
    // exact bytes.
    std::ifstream in(kPage, std::ios::binary);
    ASSERT_TRUE(in) << kPage;
    std::stringstream page;
    page << in.rdbuf();
    const std::string text = page.str();
    const size_t begin = text.find(kBegin), end = text.find(kEnd);
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The slice runs from the start of the first marker to the end of the last, both included.
    const std::string now = text.substr(begin, end + std::string(kEnd).size() - begin);
    const std::string want = generated();
    // Only the presence of the variable counts, not its value, so setting it to 0 also rewrites a
    // page that differs.
    if (now != want && std::getenv("LV_UPDATE_DOCS")) {
        // The text before and after the markers is written back unchanged. The stream is a
        // temporary, so the file is closed at the end of this statement.
        std::ofstream(kPage, std::ios::binary)
            << text.substr(0, begin) << want << text.substr(end + std::string(kEnd).size());
        return;
    }
    EXPECT_EQ(now, want) << "docs/calling.md is behind the code: run this test with LV_UPDATE_DOCS=1";
}

}  // namespace
