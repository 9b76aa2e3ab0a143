// TLS PRFs, HKDF and the TLS 1.3 key schedule against published vectors and
// python3's own HMAC.
#include <gtest/gtest.h>

#include <sstream>

#include "../support/RecordingLog.h"
#include "tls/TlsKeyDerivation.h"
#include "tls/TlsProtocol.h"
#include "TlsTestSupport.h"

using namespace tlstest;

namespace {

// Checks TLS key derivation against fixed hex vectors and against values that Python scripts
// compute while the test runs. The PRF, HKDF and key schedule functions are called directly, with
// prfHex turning hex into bytes and back for the PRF cases. The engine cases write secrets,
// randoms and transcript straight into a TlsProtocol, call a derivation step and read the
// resulting members. The scripts build their inputs by the same byte formulas as the C++ beside
// them, so a change to a secret, seed, transcript or output order has to be made on both sides.
std::string prfHex(int minor, int hash, const std::string& secretHex, const char* label, const std::string& seedHex,
                   unsigned n) {
    lvtest::RecordingLog log;
    DataBuffer secret = hexBytes(secretHex), seed = hexBytes(seedHex), out;
    EXPECT_TRUE(TlsPrf::prf(minor, hash, secret.getData2(), secret.getSize(), label, seed.getData2(), seed.getSize(), n,
                            out, log));
    EXPECT_EQ(out.getSize(), n);
    return hexOf(out);
}

}  // namespace

// The P_SHA256 vector published for TLS 1.2 implementers (100 bytes).
TEST(TlsPrf, PublishedSha256Vector) {
    EXPECT_EQ(prfHex(3, 7, "9bbe436ba940f017b17652849a71db35", "test label", "a0ba9f936cda311827a6f796ffd5198c", 100),
              "e3f229ba727be17b8d122620557cd453c2aab21d07c3d495329b52d4e61edb5a6b301791e90d35c9c9a46b4e14baf9af0fa0"
              "22f7077def17abfd3797c0564bab4fbc91666e9def9b97fce34f796789baa48082d122ee42c5a72e5a5110fff70187347b66");
}

// The PRFs of TLS 1.2 (SHA-256, SHA-384) and TLS 1.0 against python3's hmac
// module, for odd and even secret lengths and outputs across block edges.
TEST(TlsPrf, AgreesWithPython) {
    // The script's seed already starts with the label, while prfHex passes the label apart. For
    // TLS 1.0 an odd secret is split into halves that share the middle byte: 47 bytes give half =
    // 24, so MD5 takes bytes 0 to 23 and SHA-1 bytes 23 to 46. Of the output lengths, 12 needs
    // part of one block, 64 is exactly two SHA-256 blocks, and 104 leaves 8 bytes in a fourth.
    const char* script = R"PY(
import hmac, hashlib
def p_hash(h, secret, seed, n):
    out, a = b"", seed
    while len(out) < n:
        a = hmac.new(secret, a, h).digest()
        out += hmac.new(secret, a + seed, h).digest()
    return out[:n]
def tls10(secret, seed, n):
    half = (len(secret) + 1) // 2
    a = p_hash(hashlib.md5, secret[:half], seed, n)
    b = p_hash(hashlib.sha1, secret[len(secret) - half:], seed, n)
    return bytes(x ^ y for x, y in zip(a, b))
for slen, n in ((48, 12), (47, 104), (20, 64), (33, 200)):
    secret = bytes((i * 7 + slen) & 255 for i in range(slen))
    seed = b"key expansion" + bytes(range(64))
    print(slen, n, p_hash(hashlib.sha256, secret, seed, n).hex(), p_hash(hashlib.sha384, secret, seed, n).hex(),
          tls10(secret, seed, n).hex())
)PY";
    const std::string out = runPython(script);
    ASSERT_FALSE(out.empty());
    size_t pos = 0;
    int rows = 0;
    while (pos < out.size()) {
        const size_t eol = out.find('\n', pos);
        const std::string line = out.substr(pos, eol - pos);
        pos = eol == std::string::npos ? out.size() : eol + 1;
        unsigned slen = 0, n = 0;
        // The longest row has n = 200, which is 400 hex digits and fits the 511 that sscanf may
        // store.
        char s256[512], s384[512], s10[512];
        ASSERT_EQ(sscanf(line.c_str(), "%u %u %511s %511s %511s", &slen, &n, s256, s384, s10), 5);
        std::string secret;
        for (unsigned i = 0; i < slen; ++i) secret += char((i * 7 + slen) & 255);
        std::string seed;
        for (int i = 0; i < 64; ++i) seed += char(i);
        const std::string sh = toHex(secret), seedHex = toHex(seed);
        EXPECT_EQ(prfHex(3, 7, sh, "key expansion", seedHex, n), s256) << slen;
        EXPECT_EQ(prfHex(3, 2, sh, "key expansion", seedHex, n), s384) << slen;
        // Hash 7 is passed here too, although the expected bytes come from MD5 and SHA-1: at minor
        // version 1 the hash argument must not change the result.
        EXPECT_EQ(prfHex(1, 7, sh, "key expansion", seedHex, n), s10) << slen;
        ++rows;
    }
    // Catches a script that printed fewer rows, since the loop alone would pass on them.
    EXPECT_EQ(rows, 4);
}

// RFC 5869 appendix A.1.
TEST(TlsHkdf, Rfc5869Case1) {
    lvtest::RecordingLog log;
    DataBuffer ikm = bytesOf(std::string(22, '\x0b'));
    DataBuffer salt = hexBytes("000102030405060708090a0b0c"), info = hexBytes("f0f1f2f3f4f5f6f7f8f9");
    DataBuffer prk, okm;
    ASSERT_TRUE(
        Tls13KeySchedule::hkdfExtract(7, salt.getData2(), salt.getSize(), ikm.getData2(), ikm.getSize(), prk, log));
    EXPECT_EQ(hexOf(prk), "077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5");
    // 42 bytes are one whole SHA-256 block of 32 and 10 bytes of a second, so chaining between
    // blocks is covered.
    ASSERT_TRUE(Tls13KeySchedule::hkdfExpand(7, prk, info.getData2(), info.getSize(), 42, okm, log));
    EXPECT_EQ(hexOf(okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    EXPECT_TRUE(prk.getSecure() && okm.getSecure());
    // More than 255 blocks cannot be expanded.
    EXPECT_FALSE(Tls13KeySchedule::hkdfExpand(7, prk, nullptr, 0, 255 * 32 + 1, okm, log));
}

// The key schedule of the simple 1-RTT handshake of RFC 8448 section 3,
// from its X25519 shared secret and its traffic secrets.
TEST(Tls13KeySchedule, Rfc8448Simple1Rtt) {
    lvtest::RecordingLog log;
    DataBuffer early, none, handshake;
    // Without a pre-shared key both salt and input are absent. The vector expects the input to
    // count as 32 zero bytes, not as an empty message, so hkdfExtract has to put them in for the
    // null pointer.
    ASSERT_TRUE(Tls13KeySchedule::hkdfExtract(7, nullptr, 0, nullptr, 0, early, log));
    EXPECT_EQ(hexOf(early), "33ad0a1c607ec03b09e6cd9893680ce210adf300aa1f2660e1b22e10f170f92a");
    DataBuffer derived;
    // Having no messages still gives a context: the hash of zero bytes goes in, not an empty
    // context field.
    ASSERT_TRUE(Tls13KeySchedule::deriveSecret(7, early, "derived", nullptr, 0, derived, log));
    EXPECT_EQ(hexOf(derived), "6f2615a108c702c5678f54fc9dbab69716c076189c48250cebeac3576c3611ba");
    DataBuffer shared = hexBytes("8bd4054fb55b9d63fdfbacf9f04b9f0d35e6d63f537563efd46272900f89492d");
    // nextStage is given early and not derived, so it does the derived step itself before
    // extracting with the shared secret. The deriveSecret call above only lets that middle value
    // be checked.
    ASSERT_TRUE(Tls13KeySchedule::nextStage(7, early, shared, handshake, log));
    EXPECT_EQ(hexOf(handshake), "1dc826e93606aa6fdc0aadc12f741b01046aa6b99f691ed221a9f0ca043fbeac");
    DataBuffer master;
    // The last stage brings no new secret; the empty buffer stands for 32 zero bytes, as in the
    // first extraction.
    ASSERT_TRUE(Tls13KeySchedule::nextStage(7, handshake, none, master, log));
    EXPECT_EQ(hexOf(master), "18df06843d13a08bf2a449844c5f8a478001bc4d4c627984d5a41da8d0402919");

    struct {
        const char* secret;
        const char* key;
        const char* iv;
    } const traffic[] = {
        {"b67b7d690cc16c4e75e54213cb2d37b4e9c912bcded9105d42befd59d391ad38", "3fce516009c21727d0f2e4e86ee403bc",
         "5d313eb2671276ee13000b30"},
        {"b3eddb126e067f35a780b3abf45e2d8f3b1a950738f52e9600746a0e27a55a21", "dbfaa693d1762c5b666af5d950258d01",
         "5bd3c71b836e0b76bb73265f"},
        {"a11af9f05531f856ad47116b45a950328204b4f44bfb6b3a4b4f1f3fcb631643", "9f02283b6c9c07efc26bb9f2ac92e356",
         "cf782b88dd83549aadf1e984"},
        {"9e40646ce79a7f9dc05af8889bce6552875afa0b06df0087f792ebb7c17504a5", "17422dda596ed5d9acd890e3c63f5051",
         "5b78923dee08579033e523d9"},
    };
    for (const auto& t : traffic) {
        DataBuffer key, iv;
        ASSERT_TRUE(Tls13KeySchedule::trafficKeys(7, hexBytes(t.secret), 16, key, iv, log));
        EXPECT_EQ(hexOf(key), t.key) << t.secret;
        EXPECT_EQ(hexOf(iv), t.iv) << t.secret;
    }
}

// The engine's master secret, plain and extended (RFC 7627), and its Finished
// data, against python3's hmac over the same transcript.
TEST(TlsPrf, MasterSecretAndFinishedAgreeWithPython) {
    // The transcript holds two made-up messages, types 1 and 16, each with a three-byte length.
    // The plain secret is seeded with client random then server random, while the extended one is
    // seeded with the transcript hash and ignores the randoms. The Finished value is computed from
    // the extended secret, so only that pass below compares it.
    const char* script = R"PY(
import hmac, hashlib
def prf(secret, label, seed, n):
    seed = label + seed
    out, a = b"", seed
    while len(out) < n:
        a = hmac.new(secret, a, hashlib.sha256).digest()
        out += hmac.new(secret, a + seed, hashlib.sha256).digest()
    return out[:n]
pre = bytes([3, 3]) + bytes(range(46))
cr, sr = bytes(range(100, 132)), bytes(range(200, 232))
transcript = b"\x01\x00\x00\x05hello" + b"\x10\x00\x00\x02ok"
plain = prf(pre, b"master secret", cr + sr, 48)
ems = prf(pre, b"extended master secret", hashlib.sha256(transcript).digest(), 48)
fin = prf(ems, b"client finished", hashlib.sha256(transcript).digest(), 12)
print(plain.hex(), ems.hex(), fin.hex())
)PY";
    char plainHex[200], emsHex[200], finHex[100];
    ASSERT_EQ(sscanf(runPython(script).c_str(), "%199s %199s %99s", plainHex, emsHex, finHex), 3);
    std::string pre = {3, 3}, cr, sr;
    for (int i = 0; i < 46; ++i) pre += char(i);
    for (int i = 0; i < 32; ++i) cr += char(100 + i), sr += char(200 + i);
    // The length is given because the text contains zero bytes; without it the string would end
    // after the first byte. It is 4 + 5 for the first message and 4 + 2 for the second.
    const std::string transcript = std::string("\x01\x00\x00\x05hello\x10\x00\x00\x02ok", 15);
    for (bool extended : {false, true}) {
        lvtest::RecordingLog log;
        TlsProtocol engine;
        engine.m_majorVersion = 3;
        engine.m_minorVersion = 3;
        engine.m_cipherSuite = *TlsCipherSuites::findById(0xC02F);
        setBytes(engine.m_preMasterSecret, pre);
        setBytes(engine.m_clientRandom, cr);
        setBytes(engine.m_serverRandom, sr);
        setBytes(engine.m_handshakeTranscript, transcript);
        engine.m_extendedMasterSecret = extended;
        ASSERT_TRUE(engine.computeMasterSecret(log)) << log.all();
        EXPECT_EQ(hexOf(engine.m_masterSecret), extended ? emsHex : plainHex);
        EXPECT_EQ(engine.m_preMasterSecret.getSize(), 0u);
        if (extended) {
            DataBuffer fin;
            ASSERT_TRUE(engine.calcFinishedVerifyData(true, true, fin, log));
            EXPECT_EQ(hexOf(fin), finHex);
        }
        // Clearing wipes every secret.
        engine.tlsClearAll(true, log);
        EXPECT_EQ(engine.m_masterSecret.getSize(), 0u);
        // Clearing must leave an incoming parameter object in place, inactive, instead of a null
        // pointer.
        EXPECT_TRUE(engine.m_currentIncoming && !engine.m_currentIncoming->m_active);
    }
}

// A pre-master secret whose version is not the ClientHello's is replaced by
// a random one (RFC 5246 section 7.4.7.1), so the handshake fails later.
TEST(TlsPrf, PreMasterVersionMismatch) {
    lvtest::RecordingLog log;
    TlsProtocol a, b;
    // Both engines get identical inputs, so master secrets computed from the given pre-master
    // would be equal. Only a random replacement in each lets the final comparison find them
    // different.
    for (TlsProtocol* e : {&a, &b}) {
        e->m_majorVersion = 3;
        e->m_minorVersion = 3;
        e->m_cipherSuite = *TlsCipherSuites::findById(0x002F);
        setBytes(e->m_preMasterSecret, std::string("\x03\x01", 2) + std::string(46, 'p'));
        setBytes(e->m_clientRandom, std::string(32, 'c'));
        setBytes(e->m_serverRandom, std::string(32, 's'));
        // A mismatch is not reported through the return value; it shows only in the log.
        ASSERT_TRUE(e->computeMasterSecret(log));
    }
    EXPECT_TRUE(log.hasError("PreMasterSecret version number does not match"));
    EXPECT_NE(hexOf(a.m_masterSecret), hexOf(b.m_masterSecret));
}

// The ServerKeyExchange digest: MD5 and SHA-1 before TLS 1.2, whatever the
// hash asked for; the named hash under TLS 1.2.
TEST(TlsPrf, ServerKeyExchangeDigest) {
    lvtest::RecordingLog log;
    TlsProtocol engine;
    engine.m_majorVersion = 3;
    setBytes(engine.m_clientRandom, std::string(32, 'c'));
    setBytes(engine.m_serverRandom, std::string(32, 's'));
    DataBuffer params = bytesOf("params"), out;
    engine.m_minorVersion = 1;
    ASSERT_TRUE(engine.composeVerifyData(7, params, out, log));
    // 36 bytes are 16 of MD5 and 20 of SHA-1, so the requested hash 7 had no effect at minor
    // version 1.
    EXPECT_EQ(out.getSize(), 36u);
    engine.m_minorVersion = 3;
    ASSERT_TRUE(engine.composeVerifyData(7, params, out, log));
    // The digest input is client random, server random, then the parameters. The newline added
    // below matches the one print writes.
    const std::string expected =
        runPython("import hashlib; print(hashlib.sha256(b\"c\"*32 + b\"s\"*32 + b\"params\").hexdigest())");
    EXPECT_EQ(hexOf(out) + "\n", expected);
    EXPECT_FALSE(engine.composeVerifyData(4, params, out, log));
    EXPECT_TRUE(log.hasError("Unsupported server key exchange hash algorithm"));
}

// The engine's TLS 1.3 stages for both hashes against the key schedule
// written with python3's cryptography (HKDFExpand) and hmac.
TEST(Tls13KeySchedule, EngineStagesAgreeWithPython) {
    // label builds the HKDF info field: a two-byte output length, the label length including the
    // six characters of "tls13 ", the label, then the context behind its own length byte. For the
    // key of the first suite that is 00 10, 09, "tls13 key", 00. A printed line holds twelve
    // values: traffic secret, key and IV for client then server, first for the handshake and then
    // for the application stage.
    const char* script = R"PY(
import hashlib, hmac
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.kdf.hkdf import HKDFExpand
def run(h, hc, keylen):
    L = h().digest_size
    def extract(salt, ikm): return hmac.new(salt, ikm, h).digest()
    def label(secret, lab, ctx, n):
        info = n.to_bytes(2, "big") + bytes([len(lab) + 6]) + b"tls13 " + lab + bytes([len(ctx)]) + ctx
        return HKDFExpand(hc(), n, info).derive(secret)
    def derive(secret, lab, msgs): return label(secret, lab, h(msgs).digest(), L)
    shared = bytes(range(32))
    t1 = b"\x01\x00\x00\x03abc\x02\x00\x00\x02de"
    t2 = t1 + b"\x08\x00\x00\x02\x00\x00\x14\x00\x00\x01f"
    early = extract(b"\0" * L, b"\0" * L)
    hs = extract(derive(early, b"derived", b""), shared)
    out = []
    for secret, t, c, s in ((hs, t1, b"c hs traffic", b"s hs traffic"), (None, t2, b"c ap traffic", b"s ap traffic")):
        if secret is None:
            secret = extract(derive(hs, b"derived", b""), b"\0" * L)
        for lab in (c, s):
            ts = derive(secret, lab, t)
            out += [ts.hex(), label(ts, b"key", b"", keylen).hex(), label(ts, b"iv", b"", 12).hex()]
    print(" ".join(out))
run(hashlib.sha256, hashes.SHA256, 16)
run(hashlib.sha384, hashes.SHA384, 32)
)PY";
    std::istringstream lines(runPython(script));
    // The literals are split before abc and de because those letters are hex digits and would be
    // read as part of the escapes in front of them. The length of 13 keeps the zero bytes.
    const std::string t1(
        "\x01\x00\x00\x03"
        "abc"
        "\x02\x00\x00\x02"
        "de",
        13);
    const std::string t2 = t1 + std::string(
                                    "\x08\x00\x00\x02\x00\x00\x14\x00\x00\x01"
                                    "f",
                                    11);
    std::string shared;
    for (int i = 0; i < 32; ++i) shared += char(i);
    // The suites must come in the order of the script's two run calls, since each takes the next
    // line.
    for (uint16_t suiteId : {0x1301, 0x1302}) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line)) << suiteId;
        std::istringstream expected(line);
        lvtest::RecordingLog log;
        TlsProtocol engine;
        engine.m_cipherSuite = *TlsCipherSuites::findById(suiteId);
        setBytes(engine.m_handshakeTranscript, t1);
        // The traffic secrets hash the transcript, so it has to be set before each derivation: t1
        // for the handshake stage, t2 for the application stage.
        ASSERT_TRUE(engine.deriveTls13HandshakeSecrets(bytesOf(shared), log)) << log.all();
        for (int stage = 0; stage < 2; ++stage) {
            if (stage == 1) {
                setBytes(engine.m_handshakeTranscript, t2);
                ASSERT_TRUE(engine.deriveTls13ApplicationSecrets(log)) << log.all();
                EXPECT_EQ(engine.m_tls13Secret.getSize(), 0u);  // the master secret is gone
            }
            // This list follows the order of the script's values, which are taken one word at a
            // time. If the line is short, want stays empty and the comparison fails.
            for (const DataBuffer* b :
                 {&engine.m_clientTrafficSecret, &engine.m_clientWriteKey, &engine.m_clientWriteIv,
                  &engine.m_serverTrafficSecret, &engine.m_serverWriteKey, &engine.m_serverWriteIv}) {
                std::string want;
                expected >> want;
                EXPECT_EQ(hexOf(*b), want) << suiteId << " stage " << stage;
            }
        }
        // Both directions install, and a record sealed by the client opens at
        // a server holding the same keys.
        ASSERT_TRUE(engine.installTls13Keys(true, true, log));
        TlsProtocol server;
        server.m_isServer = true;
        server.m_cipherSuite = engine.m_cipherSuite;
        // By now these members hold the application keys. The client's write pair is enough
        // because the server installs only the incoming direction.
        server.m_clientWriteKey.append(engine.m_clientWriteKey);
        server.m_clientWriteIv.append(engine.m_clientWriteIv);
        ASSERT_TRUE(server.installTls13Keys(true, false, log));
        MemoryTransport wire;
        ASSERT_TRUE(engine.sendApplicationData((const unsigned char*)"ping", 4, wire, 100, log));
        MemoryTransport in(wire.m_sent);
        DataBuffer got;
        ASSERT_TRUE(server.receiveApplicationData(in, got, 100, log)) << log.all();
        EXPECT_EQ(hexOf(got), "70696e67");
    }
}
