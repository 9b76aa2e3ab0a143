// The x509-limbo suite of path-validation cases, read from the shared test
// data at run time, through the checks a TLS client makes of a server's
// chain (verifyChain, then the host name) and a TLS server of a client's.
// Only the cases those checks can express run: none with CRLs, a depth
// limit under the fixed one, or a key-usage or signature-algorithm demand.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../support/RecordingLog.h"
#include "ChainTestRoots.h"
#include "TestPaths.h"
#include "core/RcRef.h"
#include "core/StringBuffer.h"
#include "frame/LvSettings.h"
#include "json/ClsJsonObject.h"
#include "platform/LumvekSysTime.h"
#include "tls/TlsServerCertCheck.h"
#include "x509/LumvekX509.h"

namespace {

// The chains that must fail and are accepted may not grow past this, and
// the agreeing cases may not fall under the floor: both guard the count
// reached against regressions.
constexpr int kAgreeFloor = 181;
constexpr int kMaxWrongAccepts = 10;
constexpr int kExpressible = 193;
// The fixed limit of the chain search; a case that asks for a shorter one
// cannot be expressed.
constexpr int kChainLengthLimit = 32;

bool gunzipFile(const std::string& path, std::string& out) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    int n = 0;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    return gzclose(f) == Z_OK && n == 0;
}

std::vector<DataBuffer> pemDers(const StringBuffer& pem) { return tlstest::pemDers(pem.getString(), pem.getSize()); }

// "2024-01-01T00:00:00+00:00" (or "Z") as Unix seconds; 0 when absent.
int64_t unixTimeOf(const StringBuffer& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.getString(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
    LumvekSysTime t;
    t.setGmtFields(y, mo, d, h, mi, s);
    return t.toUnixTime_gmt64();
}

class LimboCases {
public:
    explicit LimboCases(ClsJsonObject& json) : m_json(json) {}

    std::string text(int i, const char* member) {
        StringBuffer out;
        read(i, member, out);
        return out.getString();
    }
    bool read(int i, const char* member, StringBuffer& out) {
        const std::string path = "testcases[" + std::to_string(i) + "]." + member;
        LogNull log;
        return m_json.sbOfPathUtf8(path.c_str(), out, log);
    }
    int count(int i, const char* member) {
        XString path;
        path.appendUtf8(("testcases[" + std::to_string(i) + "]." + member).c_str());
        return m_json.SizeOfArray(path);
    }

    bool expressible(int i) {
        if (count(i, "crls") > 0 || count(i, "key_usage") > 0 || count(i, "signature_algorithms") > 0) return false;
        StringBuffer depth;
        return !read(i, "max_chain_depth", depth) || depth.getSize() == 0 || depth.equals("null") ||
               std::stoi(depth.getString()) >= kChainLengthLimit;
    }

    std::vector<DataBuffer> certs(int i, const char* member) {
        std::vector<DataBuffer> out;
        const int n = count(i, member);
        for (int k = 0; k < n; ++k) {
            StringBuffer pem;
            read(i, (std::string(member) + "[" + std::to_string(k) + "]").c_str(), pem);
            for (DataBuffer& d : pemDers(pem)) out.push_back(d);
        }
        return out;
    }

private:
    ClsJsonObject& m_json;
};

// The host-name check of a server's leaf against the name the case
// expects; a case without one leaves it out, as does a client's.
bool nameMatches(LimboCases& cases, int i, const DataBuffer& leafDer, LogBase& log) {
    if (cases.text(i, "validation_kind") != "SERVER") return true;
    StringBuffer name;
    if (!cases.read(i, "expected_peer_name.value", name) || name.getSize() == 0) return true;
    RcRef<LumvekX509> leaf = RcRef<LumvekX509>::share(LumvekX509::createNewX509());
    return leaf && leaf->loadX509Der(leafDer, log) && TlsCertCheck::matchesHostName(*leaf, name.getString(), log);
}

}  // namespace

TEST(Limbo, ExpressibleCasesAgree) {
    const std::string path = std::string(LV_SHARED_DATA_DIR) + "/x509-limbo.json.gz";
    std::string jsonText;
    if (!gunzipFile(path, jsonText)) GTEST_SKIP() << "The x509-limbo data is not at " << path;
    ClsJsonObject* json = ClsJsonObject::createNewCls();
    ASSERT_NE(json, nullptr);
    std::unique_ptr<ClsJsonObject, void (*)(ClsJsonObject*)> held(json, [](ClsJsonObject* j) { j->deleteSelf(); });
    LogNull quiet;
    ASSERT_TRUE(json->load(jsonText.data(), unsigned(jsonText.size()), quiet));
    LimboCases cases(*json);
    XString arrayPath;
    arrayPath.appendUtf8("testcases");
    const int total = json->SizeOfArray(arrayPath);
    ASSERT_GT(total, 0);

    LvSettings::m_trustSystemCaRoots = false;
    int run = 0, agree = 0, wrongAccepts = 0;
    std::string mismatches;
    for (int i = 0; i < total; ++i) {
        if (!cases.expressible(i)) continue;
        ++run;
        const std::string id = cases.text(i, "id");
        const bool valid = cases.text(i, "expected_result") == "SUCCESS";
        // A case may hand a malformed root on purpose: the check must then refuse.
        tlstest::setRoots(cases.certs(i, "trusted_certs"));
        StringBuffer leafPem;
        cases.read(i, "peer_certificate", leafPem);
        std::vector<DataBuffer> ders = pemDers(leafPem);
        ASSERT_EQ(ders.size(), 1u) << id;
        for (DataBuffer& d : cases.certs(i, "untrusted_intermediates")) ders.push_back(d);
        StringBuffer when;
        cases.read(i, "validation_time", when);
        const bool client = cases.text(i, "validation_kind") == "CLIENT";
        lvtest::RecordingLog log;
        const bool ours = TlsCertCheck::verifyChain(ders, client, log, nullptr, unixTimeOf(when)) &&
                          nameMatches(cases, i, ders[0], log);
        if (ours == valid) {
            ++agree;
            continue;
        }
        if (ours) ++wrongAccepts;
        std::string why;
        for (const std::string& line : log.lines)
            if (line.compare(0, 7, "error: ") == 0) why = line.substr(7);
        mismatches += (ours ? "  accepted " : "  refused  ") + id + (ours ? "" : ": " + why) + "\n";
    }
    std::printf("x509-limbo: %d of %d agree, %d chains that must fail accepted\n%s", agree, run, wrongAccepts,
                mismatches.c_str());
    EXPECT_EQ(run, kExpressible);
    EXPECT_GE(agree, kAgreeFloor);
    EXPECT_LE(wrongAccepts, kMaxWrongAccepts);
}
