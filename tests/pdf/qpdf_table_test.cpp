// Every object of files written by qpdf, mutool and Ghostscript, parsed and
// compared with what qpdf reads from the same file: kinds, numbers, name
// bytes, string bytes, and the decoded bytes of every stream. Encrypted
// files are read with the file key qpdf reports, so each string must be
// decrypted exactly once.
#include <gtest/gtest.h>

#include <string>

#include "PdfTestSupport.h"
#include "TestPaths.h"

namespace {

const std::string kFeatures = std::string(LV_TEST_DATA_DIR) + "/pdf/features.pdf";

struct Variant {
    const char* name;
    const char* command;  // %s: source, %o: output; empty: the source itself
};

std::string expand(std::string cmd, const std::string& src, const std::string& out) {
    for (size_t at; (at = cmd.find("%s")) != std::string::npos;) cmd.replace(at, 2, "'" + src + "'");
    for (size_t at; (at = cmd.find("%o")) != std::string::npos;) cmd.replace(at, 2, "'" + out + "'");
    return cmd;
}

// The file key of an encrypted file as qpdf computes it.
bool installQpdfKey(_lvPdf& pdf, const std::string& path) {
    const std::string info = toolOutput("qpdf --password= --show-encryption-key --show-encryption '" + path + "'");
    const size_t at = info.find("Encryption key = ");
    const size_t r = info.find("R = ");
    if (at == std::string::npos || r == std::string::npos) return false;
    std::string hex = info.substr(at + 17);
    hex = hex.substr(0, hex.find('\n'));
    const int revision = std::stoi(info.substr(r + 4));
    const bool aes = info.find("AESv") != std::string::npos;
    const std::string key = fromHex(hex);
    // The encryption dictionary, whose strings are stored in clear.
    const std::string trailer = toolOutput("qpdf --show-object=trailer '" + path + "' 2>/dev/null");
    const size_t enc = trailer.find("/Encrypt ");
    if (enc == std::string::npos) return false;
    pdf.m_encryptDictObjNum = uint32_t(std::stoul(trailer.substr(enc + 9)));
    return pdf.m_readCrypt.setFileKey(revision, aes ? _lvPdfEncrypt::kAes : _lvPdfEncrypt::kRc4, pdftest::bytes(key),
                                      uint32_t(key.size()));
}

class PdfAgainstQpdf : public ::testing::TestWithParam<Variant> {};

TEST_P(PdfAgainstQpdf, EveryObjectAgrees) {
    const Variant v = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string path = kFeatures;
    if (*v.command) {
        path = dir.file("variant.pdf");
        ASSERT_TRUE(runTool(expand(v.command, kFeatures, path) + " >/dev/null 2>&1").status == 0 ||
                    !pdftest::readFile(path).empty())
            << v.command;
    }
    _lvPdf pdf;
    pdftest::loadImage(pdf, pdftest::readFile(path));
    if (std::string(v.name).find("encrypt") != std::string::npos) {
        ASSERT_TRUE(installQpdfKey(pdf, path));
    }
    lvtest::RecordingLog log;
    const std::string verdict = pdftest::compareWithQpdf(pdf, path, dir.path(), log);
    std::string logText;
    for (const std::string& line : log.lines)
        if (line.find("rror") != std::string::npos) logText += line + "\n";
    EXPECT_EQ(verdict.substr(0, 3), "OK ")
        << v.name << ":\n"
        << verdict << logText.substr(logText.size() > 3000 ? logText.size() - 3000 : 0);
    // Every object of the source is there, and so are its streams.
    EXPECT_GE(atoi(verdict.c_str() + 3), 5) << verdict;
}

const Variant kVariants[] = {
    {"hand_built", ""},
    {"qpdf_qdf", "qpdf --qdf --object-streams=disable %s %o"},
    {"qpdf_objstm", "qpdf --object-streams=generate %s %o"},
    {"qpdf_objstm_compressed", "qpdf --object-streams=generate --compress-streams=y --recompress-flate %s %o"},
    {"mutool_clean", "mutool clean %s %o"},
    {"mutool_clean_deflate", "mutool clean -z %s %o"},
    {"ghostscript", "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile=%o %s"},
    {"encrypt_rc4", "qpdf --allow-weak-crypto --encrypt '' owner 128 --use-aes=n -- %s %o"},
    {"encrypt_aes128_objstm", "qpdf --object-streams=generate --encrypt '' owner 128 --use-aes=y -- %s %o"},
    {"encrypt_aes256", "qpdf --encrypt '' owner 256 -- %s %o"},
};

INSTANTIATE_TEST_SUITE_P(Writers, PdfAgainstQpdf, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
