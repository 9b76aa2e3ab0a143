// The crypto component's events: percent done from its file, stream and hash
// loops, through C callbacks and through an application's event object, and
// an abort asked for by the application stopping the call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "../pkcs/CmsTestUtil.h"
#include "lumvek/C_LvZorar2U.h"
#include "lumvek/LvBaseProgressU.h"
#include "lumvek/LvCertU.h"
#include "lumvek/LvPrivateKeyU.h"
#include "lumvek/LvStreamU.h"
#include "Zorar2Fixture.h"

using namespace zorar2test;

namespace {

// Runs file, stream, hash and signing calls over about 3 MB of data and records the percentages
// reported on the way. The C route collects them in g_percents through cPercentDone, the object
// route in a Recorder, and both ask for an abort once a percentage reaches a threshold. fileCalls
// and signCalls return tables of named calls, so one list serves both the full runs and the
// aborted ones. The callback's two globals outlive a test, so the callback tests set g_abortAt
// before a loop and clear g_percents before each call.
const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kIv = "0f0e0d0c0b0a09080706050403020100";

std::vector<int> g_percents;
// Percentages end at 100, so a threshold of 1000 means that no abort is asked for.
int g_abortAt = 1000;

// A plain function pointer carries no state of its own, which is why the record and the threshold
// are globals. The flag is set but not cleared here.
void cPercentDone(int pct, int* abort) {
    g_percents.push_back(pct);
    if (pct >= g_abortAt) *abort = 1;
}

// Percent done climbs in several steps, never back, and ends at 100.
void expectSane(const std::vector<int>& p, const std::string& what) {
    // Fewer than three reports would mean that the loop hardly reported on the way. The fatal
    // check also returns before p.back() could be read on an empty vector.
    ASSERT_GE(p.size(), 3u) << what;
    for (size_t i = 0; i < p.size(); ++i) {
        EXPECT_GE(p[i], 0) << what;
        EXPECT_LE(p[i], 100) << what;
        if (i) {
            // Equal neighbours pass, so 10, 10, 40, 100 is accepted and 40, 39 is not.
            EXPECT_GE(p[i], p[i - 1]) << what;
        }
    }
    EXPECT_EQ(p.back(), 100) << what;
}

struct Call {
    const char* name;
    std::function<bool(LvZorar2U&)> run;
};

// The members with a loop over a file or stream, run on a few megabytes so that the
// loop reports more than once; each checks its result.
std::vector<Call> fileCalls(const TempDir& d) {
    const std::string crc = runPython("import zlib\nprint(zlib.crc32(open('" + d.file("in") + "','rb').read()))");
    // Python reads the file here, so "in" must be written before fileCalls is called. stoul stops
    // at the newline that print adds.
    const uint32_t expectedCrc = static_cast<uint32_t>(std::stoul(crc));
    // The lambdas hold d by reference, so the TempDir must outlive the table. Order matters too:
    // the first entry writes "enc", which the second decrypts and the third compares with.
    return {
        {"LvEncryptFile", [&d](LvZorar2U& z) { return z.LvEncryptFile(U(d.file("in")), U(d.file("enc"))); }},
        {"LvDecryptFile", [&d](LvZorar2U& z) { return z.LvDecryptFile(U(d.file("enc")), U(d.file("back"))); }},
        {"EncryptStream",
         [&d](LvZorar2U& z) {
             LvStreamU stream;
             stream.put_SourceFile(U(d.file("in")));
             stream.put_SinkFile(U(d.file("streamed")));
             // Key and IV are the same as for LvEncryptFile, so the ciphertexts must match byte
             // for byte. After a failed call the files are not read.
             return z.EncryptStream(stream) && d.read("streamed") == d.read("enc");
         }},
        {"HashFile",
         [&d](LvZorar2U& z) {
             LvByteData out;
             return z.HashFile(U(d.file("in")), out) && out.getSize() == 32;
         }},
        {"CrcFile", [&d, expectedCrc](LvZorar2U& z) { return z.CrcFile(U("crc32"), U(d.file("in"))) == expectedCrc; }},
    };
}

// The signing members that read their content with percent done; each call
// leaves its signature in the file or buffer named by its output.
std::vector<Call> signCalls(const TempDir& d, LvByteData& sig) {
    // Both byte-signing entries write into the caller's sig, so it must outlive the table and
    // holds the result of the latest one.
    return {
        {"CreateP7M", [&d](LvZorar2U& z) { return z.CreateP7M(U(d.file("in")), U(d.file("in.p7m"))); }},
        {"CreateP7S", [&d](LvZorar2U& z) { return z.CreateP7S(U(d.file("in")), U(d.file("in.p7s"))); }},
        {"SignBytes",
         [&d, &sig](LvZorar2U& z) {
             LvByteData in;
             setBytes(in, d.read("in"));
             return z.SignBytes(in, sig);
         }},
        {"OpaqueSignBytes",
         [&d, &sig](LvZorar2U& z) {
             LvByteData in;
             setBytes(in, d.read("in"));
             return z.OpaqueSignBytes(in, sig);
         }},
    };
}

std::string bigInput() {
    // The extra 17 bytes are one AES block and one byte, so the data does not end on a block
    // boundary.
    std::string big(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
    return big;
}

void setUp(LvZorar2U& z) {
    configure(z, "aes", "cbc", kKey, kIv);
    z.put_HashAlgorithm(U("sha256"));
}

// Keeps its record and threshold per object, so it needs none of the globals.
class Recorder : public LvBaseProgressU {
public:
    void PercentDone(int pct, bool* abort) override {
        percents.push_back(pct);
        if (pct >= abortAt) *abort = true;
    }
    std::vector<int> percents;
    int abortAt = 1000;
};

}  // namespace

TEST(Zorar2Events, FileLoopsReportPercentDoneThroughCCallbacks) {
    TempDir d;
    const std::string big = bigInput();
    ASSERT_TRUE(d.write("in", big));
    LvZorar2U* z = LvZorar2U_Create2W(1);
    ASSERT_NE(z, nullptr);
    setUp(*z);
    LvZorar2U_setFnPercentDoneW(z, cPercentDone);
    g_abortAt = 1000;
    for (const Call& c : fileCalls(d)) {
        g_percents.clear();
        // Fatal, because later entries read the file that an earlier one wrote.
        ASSERT_TRUE(c.run(*z)) << c.name << err(*z);
        expectSane(g_percents, c.name);
    }
    // The events do not disturb the data.
    EXPECT_EQ(d.read("back"), big);
    LvZorar2U_DisposeW(z);
}

TEST(Zorar2Events, AnAbortFromTheCallbackStopsTheCallWithFalse) {
    TempDir d;
    ASSERT_TRUE(d.write("in", bigInput()));
    LvZorar2U* z = LvZorar2U_Create2W(1);
    ASSERT_NE(z, nullptr);
    setUp(*z);
    // LvDecryptFile in the loop needs a ciphertext to start on, and the loop's own encryption is
    // aborted, so one is made before the callback is set.
    ASSERT_TRUE(z->LvEncryptFile(U(d.file("in")), U(d.file("enc"))));  // no callback yet
    LvZorar2U_setFnPercentDoneW(z, cPercentDone);
    g_abortAt = 30;
    for (const Call& c : fileCalls(d)) {
        g_percents.clear();
        // CrcFile returns a number, so for that entry false means that the value differs from the
        // CRC of the whole file.
        EXPECT_FALSE(c.run(*z)) << c.name;
        ASSERT_FALSE(g_percents.empty()) << c.name;
        // The last report must be the one that asked for the abort: after 28 and 31 nothing more
        // may arrive, least of all 100.
        EXPECT_LT(g_percents.back(), 100) << c.name;
        EXPECT_GE(g_percents.back(), 30) << c.name;
    }
    // A decryption stopped half way leaves no output behind.
    EXPECT_NE(access(d.file("back").c_str(), F_OK), 0);
    g_abortAt = 1000;
    LvZorar2U_DisposeW(z);
}

TEST(Zorar2Events, AnEventObjectOnTheWrapperReceivesThemUntilDetached) {
    TempDir d;
    ASSERT_TRUE(d.write("in", bigInput()));
    LvZorar2U z;
    setUp(z);
    Recorder rec;
    // z reports to rec through this pointer. rec is declared later and so is destroyed first,
    // which makes the detach below matter for lifetime as well.
    z.put_EventCallbackObject(&rec);
    LvByteData digest;
    ASSERT_TRUE(z.HashFile(U(d.file("in")), digest)) << err(z);
    expectSane(rec.percents, "HashFile");
    // The same digest as without events, and as openssl computes it.
    const ToolResult r = runTool("openssl dgst -sha256 -r '" + d.file("in") + "'");
    ASSERT_EQ(r.status, 0);
    z.put_EncodingMode(U("hexlower"));
    LvString hex;
    ASSERT_TRUE(z.HashFileENC(U(d.file("in")), hex));
    // With -r openssl prints the digest first, as 64 lower-case hex digits for 32 bytes; hexlower
    // gives the same form.
    EXPECT_EQ(r.out.substr(0, 64), str(hex));

    rec.percents.clear();
    rec.abortAt = 50;
    EXPECT_FALSE(z.LvEncryptFile(U(d.file("in")), U(d.file("enc"))));
    ASSERT_FALSE(rec.percents.empty());
    EXPECT_LT(rec.percents.back(), 100);

    // Emptied before the detach, so an entry found afterwards could have come only from the
    // detached run.
    rec.percents.clear();
    z.put_EventCallbackObject(nullptr);
    EXPECT_TRUE(z.LvEncryptFile(U(d.file("in")), U(d.file("enc"))));
    EXPECT_TRUE(rec.percents.empty());
}

TEST(Zorar2Events, SigningReportsPercentDoneOverTheContentAndStopsOnAnAbort) {
    TempDir d;
    const std::string big = bigInput();
    ASSERT_TRUE(d.write("in", big));
    LvZorar2U* z = LvZorar2U_Create2W(1);
    ASSERT_NE(z, nullptr);
    LvCertU cert;
    LvPrivateKeyU key;
    ASSERT_TRUE(cert.LoadFromFile(U(cmstest::pkiPath("signer.pem"))));
    ASSERT_TRUE(key.LoadPem(U(cmstest::readFile(cmstest::pkiPath("signer.key")))));
    ASSERT_TRUE(z->SetSigningCert2(cert, key)) << err(*z);
    z->put_HashAlgorithm(U("sha256"));
    LvZorar2U_setFnPercentDoneW(z, cPercentDone);
    LvByteData sig;
    g_abortAt = 1000;
    for (const Call& c : signCalls(d, sig)) {
        g_percents.clear();
        ASSERT_TRUE(c.run(*z)) << c.name << err(*z);
        expectSane(g_percents, c.name);
    }
    // The events leave the signature sound.
    const ToolResult r =
        runTool("openssl cms -verify -binary -inform DER -in " + d.file("in.p7s") + " -content " + d.file("in") +
                " -CAfile " + cmstest::pkiPath("ca.pem") + " -purpose any -out /dev/null 2>&1");
    // The .p7s does not carry the content, so openssl gets it through -content, and -binary keeps
    // it from converting line ends. Its messages are in r.out to explain a failure.
    EXPECT_EQ(r.status, 0) << r.out;

    // The full run left these files behind; unless they go, the checks at the end would find them
    // and not the work of an aborted call.
    ASSERT_EQ(remove(d.file("in.p7m").c_str()), 0);
    ASSERT_EQ(remove(d.file("in.p7s").c_str()), 0);
    g_abortAt = 30;
    for (const Call& c : signCalls(d, sig)) {
        g_percents.clear();
        // Clears the signature of an earlier call, so a size of 0 afterwards shows that the
        // aborted call delivered nothing.
        setBytes(sig, "");
        EXPECT_FALSE(c.run(*z)) << c.name;
        ASSERT_FALSE(g_percents.empty()) << c.name;
        EXPECT_GE(g_percents.back(), 30) << c.name;
        EXPECT_LT(g_percents.back(), 100) << c.name;
        EXPECT_EQ(sig.getSize(), 0u) << c.name;
    }
    EXPECT_NE(access(d.file("in.p7m").c_str(), F_OK), 0);
    EXPECT_NE(access(d.file("in.p7s").c_str(), F_OK), 0);
    g_abortAt = 1000;
    LvZorar2U_DisposeW(z);
}
