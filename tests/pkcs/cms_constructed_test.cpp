// The process-wide constructed-encoding setting: SignedData and EnvelopedData
// content octets written as chunks of the process-wide size, read by openssl
// as it reads any BER, and by our own reader.
#include "CmsTestUtil.h"

#include <cstdlib>
#include <sstream>
#include <vector>

#include "crypto/Hash.h"
#include "crypto/_lvCrypt.h"
#include "frame/LvSettings.h"

using namespace cmstest;

namespace {

// Turns the setting on with a chunk size for one scope.
struct ConstructedSetting {
    explicit ConstructedSetting(int32_t chunk)
        : m_use(LvSettings::m_usePkcsConstructedEncoding), m_chunk(LvSettings::m_pkcsConstructedChunkSize) {
        LvSettings::m_usePkcsConstructedEncoding = true;
        LvSettings::m_pkcsConstructedChunkSize = chunk;
    }
    ~ConstructedSetting() {
        LvSettings::m_usePkcsConstructedEncoding = m_use;
        LvSettings::m_pkcsConstructedChunkSize = m_chunk;
    }
    bool m_use;
    int32_t m_chunk;
};

// The lengths of the primitive OCTET STRINGs directly inside the first
// element of that kind ("cons: OCTET STRING", "cons: cont [ 0 ]") that holds
// any, as openssl asn1parse lists them.
std::vector<int> chunkLengths(const std::string& path, const std::string& kind) {
    std::vector<std::pair<int, std::string>> lines;  // depth, line
    std::istringstream text(toolOutput("openssl asn1parse -inform DER -in " + path));
    for (std::string line; std::getline(text, line);) {
        const size_t d = line.find(":d=");
        if (d != std::string::npos) lines.emplace_back(std::atoi(line.c_str() + d + 3), line);
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].second.find(kind) == std::string::npos) continue;
        std::vector<int> lengths;
        for (size_t j = i + 1; j < lines.size() && lines[j].first > lines[i].first; ++j) {
            const std::string& line = lines[j].second;
            if (lines[j].first != lines[i].first + 1) continue;
            if (line.find("prim: OCTET STRING") == std::string::npos) break;
            lengths.push_back(std::atoi(line.c_str() + line.find(" l=") + 3));
        }
        if (!lengths.empty()) return lengths;
    }
    return {};
}

const std::string kContent(2500, 'k');

}  // namespace

TEST(CmsConstructed, SignedContentInChunks) {
    Pool pool;
    addPkiCerts(*pool);
    _clsCades opts;
    std::string sig;
    {
        ConstructedSetting on(700);
        lvtest::RecordingLog log;
        sig = signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha256, false, opts, log);
        ASSERT_FALSE(sig.empty()) << log.all();
    }
    Scratch s;
    writeFile(s.path("sig"), sig);
    EXPECT_EQ(chunkLengths(s.path("sig"), "cons: OCTET STRING"), (std::vector<int>{700, 700, 700, 400}));
    const ToolResult v = runTool("openssl cms -verify -binary -inform DER -in " + s.path("sig") + " -CAfile " +
                                 pkiPath("ca.pem") + " -out " + s.path("out") + " 2>&1");
    EXPECT_EQ(v.status, 0) << v.out;
    EXPECT_EQ(readFile(s.path("out")), kContent);
    const std::string printed = toolOutput("openssl cms -cmsout -print -inform DER -in " + s.path("sig"));
    EXPECT_NE(printed.find("eContentType: pkcs7-data"), std::string::npos) << printed;
    lvtest::RecordingLog vlog;
    std::string out;
    EXPECT_TRUE(verifyCms(sig, nullptr, opts, *pool, vlog, &out)) << vlog.all();
    EXPECT_EQ(out, kContent);

    // Off again: one primitive OCTET STRING.
    LogNull quiet;
    writeFile(s.path("plain"), signWith(*pool, {"signer"}, kContent, false, _lvHash::kSha256, false, opts, quiet));
    EXPECT_TRUE(chunkLengths(s.path("plain"), "cons: OCTET STRING").empty());
    EXPECT_NE(toolOutput("openssl asn1parse -inform DER -in " + s.path("plain")).find("l=2500 prim: OCTET STRING"),
              std::string::npos);
}

TEST(CmsConstructed, EnvelopedContentInChunksAndClampedSize) {
    // A chunk size under 16 is taken as 16.
    struct Case {
        int32_t setting;
        int chunk;
    };
    for (const Case c : {Case{500, 500}, Case{3, 16}}) {
        SCOPED_TRACE(c.setting);
        Pool pool;
        std::vector<Certificate*> recips{loadSigner(*pool, "signer")};
        DataBuffer content, env;
        {
            ConstructedSetting on(c.setting);
            lvtest::RecordingLog log;
            ASSERT_TRUE(Pkcs7::createPkcs7Enveloped(db(content, kContent), recips, _lvCrypt::kAes, 256, false, 1, 1,
                                                    false, env, log))
                << log.all();
        }
        Scratch s;
        writeFile(s.path("env"), str(env));
        // AES-CBC pads 2500 bytes to 2512, in the chunks of the implicit [0].
        const std::vector<int> lengths = chunkLengths(s.path("env"), "cons: cont [ 0 ]");
        ASSERT_EQ(lengths.size(), size_t((2512 + c.chunk - 1) / c.chunk));
        for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], c.chunk);
        EXPECT_EQ(lengths.back(), 2512 - c.chunk * int(lengths.size() - 1));
        const ToolResult r =
            runTool("openssl cms -decrypt -binary -inform DER -in " + s.path("env") + " -recip " +
                    pkiPath("signer.pem") + " -inkey " + pkiPath("signer.key") + " -out " + s.path("out") + " 2>&1");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(readFile(s.path("out")), kContent);
    }
}
