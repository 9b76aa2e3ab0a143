/*
 * Turns hash names into numeric ids, and ids into lengths, display names and digests, and checks
 * every step through the static functions of _lvHash. Fixed hex digests anchor the one-shot call,
 * which then serves as the yardstick for the piecewise stream, for null input and for empty
 * sources. The data-source tests get their expected digests at run time, by running python3 and
 * php on a temporary file. Sources that fail, stall or get aborted then show what remains in the
 * output and copy buffers. The platform digest hook is shared state, so the test that registers
 * one must put the previous one back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/ToolRunner.h"
#include "SourceFixtures.h"
#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/_lvBufferSet.h"
#include "crypto/Hash.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileDataSource.h"

using lvtest::toHex;

namespace {

// Case, spaces, hyphens, underscores and a trailing line break do not count, and text may surround
// the name, as in hmacWithSHA224. The digits decide between families: "SHA3-384" reads as sha3384
// and gives 21, while "sha-384" reads as sha384 and gives 2, although it too begins with "sha3".
TEST(HashRegistry, NameParser) {
    struct Case {
        const char* name;
        int id;
    };
    const Case cases[] = {
        {"SHA-256", 7},
        {"sha256", 7},
        {"SHA 256", 7},
        {"Sha256Digest", 7},
        {" sha_256\r\n", 7},
        {"sha3", 20},
        {"SHA3-224", 19},
        {"SHA3-384", 21},
        {"sha3_512", 22},
        {"sha-384", 2},
        {"sha384", 2},
        {"sha512", 3},
        {"sha1", 1},
        {"SHA1_96", 15},
        {"blake2b", 25},
        {"BLAKE2b-128", 23},
        {"blake2b-512", 27},
        {"RIPEMD-256", 11},
        {"RIPEMD-160", 10},
        {"ripemd128", 9},
        {"ripemd320", 12},
        {"md5", 5},
        {"MD2", 4},
        {"md4", 8},
        {"gost", 13},
        {"sha256-tree-combine", 18},
        {"SHA256 tree hash", 17},
        {"CRC-32", 28},
        {"crc8", 29},
        {"none", 0},
        {"SHA-224", 30},
        {"hmacWithSHA224", 30},
        {"sha3224", 19},
        // Names that contain "sha3" but are SHA-384.
        {"hmac-sha384", 2},
        {"sha384WithRSAEncryption", 2},
        {"ecdsa-with-SHA384", 2},
        // Unknown names are errors, not SHA-1.
        {"", _lvHash::kUnknownHash},
        {"whirlpool", _lvHash::kUnknownHash},
        {"ripemd", _lvHash::kUnknownHash},
        // Truncated SHA-512 variants and longer digits are other hashes, not
        // the one whose name they begin with.
        {"sha512/256", _lvHash::kUnknownHash},
        {"SHA-512/224", _lvHash::kUnknownHash},
        {"sha512_256", _lvHash::kUnknownHash},
        {"hmac-sha512/256", _lvHash::kUnknownHash},
        {"sha12", _lvHash::kUnknownHash},
        {"md55", _lvHash::kUnknownHash},
        {"sha2560", _lvHash::kUnknownHash},
    };
    // The name is printed in quotes so that an empty one, or one with spaces around it, can be
    // recognised in a failure message.
    for (const Case& c : cases) EXPECT_EQ(_lvHash::hashId(c.name), c.id) << '"' << c.name << '"';
    // A null name gets the same answer as an empty one instead of being read.
    EXPECT_EQ(_lvHash::hashId(nullptr), _lvHash::kUnknownHash);
}

// A length is no sign that an id can be hashed: 99 is not a known id, yet it reports 16 bytes and
// the name "None".
TEST(HashRegistry, NamesAndLengths) {
    struct Case {
        int id;
        unsigned len;
        const char* name;
    };
    const Case cases[] = {{0, 16, "None"},    {1, 20, "SHA-1"},    {6, 16, "HAVAL"},       {13, 16, "GOST"},
                          {14, 16, "None"},   {15, 12, "SHA1_96"}, {16, 16, "ssl_shamd5"}, {28, 4, "CRC-32"},
                          {29, 1, "CRC-8"},   {99, 16, "None"},    {7, 32, "SHA-256"},     {27, 64, "Blake2b-512"},
                          {30, 28, "SHA-224"}};
    StringBuffer sb;
    for (const Case& c : cases) {
        EXPECT_EQ(_lvHash::hashLen(c.id), c.len) << c.id;
        // The same StringBuffer serves all rows without being cleared, so the exact comparison
        // also shows that hashName replaces the old text. If it appended, the second row would
        // read "NoneSHA-1".
        _lvHash::hashName(c.id, sb);
        EXPECT_STREQ(sb.getString(), c.name) << c.id;
    }
    _lvHash::hashNameNoHyphen(7, sb);
    EXPECT_STREQ(sb.getString(), "SHA256");
    // The form without hyphens also has no spaces for the tree hash, so the result is one unbroken
    // word.
    _lvHash::hashNameNoHyphen(17, sb);
    EXPECT_STREQ(sb.getString(), "SHA256TREEHASH");
}

// Every computable id over "abc", against published or independent values
// (php's hash(), Python's hashlib and zlib).
TEST(HashRegistry, OneShotDispatchesEveryId) {
    struct Case {
        int id;
        const char* digest;
    };
    const Case cases[] = {
        {1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {2, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {3,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d"
         "4423643ce80e2a9ac94fa54ca49f"},
        {4, "da853b0d3f88d99b30283a69e6ded6bb"},
        {5, "900150983cd24fb0d6963f7d28e17f72"},
        {7, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {8, "a448017aaf21d8525fc10ae87aa6729d"},
        {9, "c14a12199c66e4ba84636b0f69144c77"},
        {10, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
        {11, "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {12, "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d"},
        {15, "a9993e364706816aba3e2571"},
        {17, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {19, "e642824c3f8cf24ad09234ee7d3c766fc9a3a5168d0c94ad73b46fdf"},
        {20, "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {21, "ec01498288516fc926459f58e2c6ad8df9b473cb0fc08c2596da7cf0e49be4b298d88cea927ac7f539f1edf228376d25"},
        {22,
         "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e10e116e9192af3c91a7ec57647e3934057340b"
         "4cf408d5a56592f8274eec53f0"},
        {23, "cf4ab791c62b8d2b2109c90275287816"},
        {24, "9bd237b02a29e43bdd6738afa5b53ff0eee178d6210b618e4511aec8"},
        {25, "bddd813c634239723171ef3fee98579b94964e3bb1cb3e427262c8c068d52319"},
        {26, "6f56a82c8e7ef526dfe182eb5212f7db9df1317e57815dbda46083fc30f54ee6c66ba83be64b302d7cba6ce15bb556f4"},
        {27,
         "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d3"
         "8aa8dbf1925ab92386edd4009923"},
        {28, "352441c2"},
        {29, "5f"},
        {30, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    };
    for (const Case& c : cases) {
        // Taking the length from hashLen ties the length table to the algorithms. A length too
        // short would cut the hex, and one too long would pull guard bytes into it.
        const unsigned n = _lvHash::hashLen(c.id);
        // The raw form writes exactly the digest length: the guard bytes
        // after it stay.
        unsigned char out[_lvHash::kMaxDigestLen + 4];
        // The four spare bytes keep out[n] inside the array even for the longest digest.
        memset(out, 0xEE, sizeof(out));
        ASSERT_TRUE(_lvHash::doHash("abc", 3, c.id, out)) << c.id;
        EXPECT_EQ(toHex(out, n), c.digest) << c.id;
        EXPECT_EQ(out[n], 0xEE) << c.id;

        DataBuffer db;
        // A byte put in first shows that the DataBuffer form appends. For SHA-256 the buffer ends
        // up with 1 + 32 = 33 bytes, and the digest starts at offset 1.
        db.appendChar('x');
        ASSERT_TRUE(_lvHash::doHash("abc", 3, c.id, db)) << c.id;
        ASSERT_EQ(db.getSize(), n + 1);
        EXPECT_EQ(toHex(db.getData2() + 1, n), c.digest) << c.id;
    }
}

TEST(HashRegistry, ChecksumsAndTreeCombination) {
    unsigned char out[64];
    // The CRC is stored high byte first: the value 0xcbf43926 becomes the bytes cb f4 39 26, so
    // the hex dump reads like the number.
    ASSERT_TRUE(_lvHash::doHash("123456789", 9, 28, out));
    EXPECT_EQ(toHex(out, 4), "cbf43926");
    ASSERT_TRUE(_lvHash::doHash("123456789", 9, 29, out));
    EXPECT_EQ(out[0], 0xF4);
    // With no input the CRC-8 is zero, which is a valid result and not a failure.
    ASSERT_TRUE(_lvHash::doHash(nullptr, 0, 29, out));
    EXPECT_EQ(out[0], 0x00);
    // The direct function must agree with id 29. The variable starts at a value other than the
    // answer, so a call that wrote nothing would be noticed.
    unsigned char crc8 = 0xEE;
    _lvCrc8::calc_crc8(reinterpret_cast<const unsigned char*>("123456789"), 9, &crc8);
    EXPECT_EQ(crc8, 0xF4);
    // No result is checked here: the call has to return normally although both pointers are null.
    _lvCrc8::calc_crc8(nullptr, 0, nullptr);

    // Id 18 takes a row of 32-byte hashes and reduces it to one. The 64 bytes are two such hashes,
    // and combining a single pair is plain SHA-256 over both, so id 7 gives the expected value.
    std::vector<unsigned char> hashes = lvtest::pattern(64);
    unsigned char sha[32];
    ASSERT_TRUE(_lvHash::doHash(hashes.data(), 64, 18, out));
    ASSERT_TRUE(_lvHash::doHash(hashes.data(), 64, 7, sha));
    EXPECT_EQ(toHex(out, 32), toHex(sha, 32));
    // A single hash is already the root and comes back unchanged, without being hashed again.
    ASSERT_TRUE(_lvHash::doHash(hashes.data(), 32, 18, out));
    EXPECT_EQ(toHex(out, 32), toHex(hashes.data(), 32));
    // Refilled because the calls above left a digest here. 48 bytes are one and a half hashes and
    // 0 bytes are none, so both calls must fail and leave the marker in place.
    memset(out, 0xEE, sizeof(out));
    EXPECT_FALSE(_lvHash::doHash(hashes.data(), 48, 18, out));
    EXPECT_FALSE(_lvHash::doHash(hashes.data(), 0, 18, out));
    EXPECT_EQ(out[0], 0xEE);
}

TEST(HashRegistry, NullDataIsTheEmptyMessage) {
    for (int id : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 17, 19, 20, 21, 22, 23, 27, 28, 29}) {
        unsigned char fromNull[64], fromEmpty[64];
        // The length of 1234 goes with a null pointer and must be ignored, since reading that many
        // bytes from null would crash.
        ASSERT_TRUE(_lvHash::doHash(nullptr, 1234, id, fromNull)) << id;
        ASSERT_TRUE(_lvHash::doHash("", 0, id, fromEmpty)) << id;
        EXPECT_EQ(toHex(fromNull, _lvHash::hashLen(id)), toHex(fromEmpty, _lvHash::hashLen(id))) << id;
    }
    unsigned char out[64];
    ASSERT_TRUE(_lvHash::doHash(nullptr, 0, 28, out));
    EXPECT_EQ(toHex(out, 4), "00000000");
}

// A registered platform digest answers the one-shot SHA-1 and SHA-2 forms
// (it sees every range in order); for other ids, and when it declines, the
// library's own hash runs.
struct PlatformDigestLog {
    // Set back to zero by the test before each group of calls it counts.
    static int calls;
    // Decides whether the hook fills the output and also what it returns. False stands for a
    // platform that cannot compute the digest.
    static bool answer;
    // Holds the message of the latest call, joined from its ranges, because each call clears it
    // first.
    static std::string seen;
    // The hook is registered by its address and receives no context pointer, so what it records
    // has to live in static members. When it declines it leaves out untouched, and the caller
    // computes the digest itself.
    static bool digest(int id, const _lvBufferSet& parts, unsigned char* out) {
        ++calls;
        seen.clear();
        parts.forEachRange(
            [](const unsigned char* p, uint32_t n) { seen.append(reinterpret_cast<const char*>(p), n); });
        // The fill is not a real digest, so finding it in the output proves that the answer came
        // from here and not from the library.
        if (answer) memset(out, 0xA5, _lvHash::hashLen(id));
        return answer;
    }
};
int PlatformDigestLog::calls = 0;
bool PlatformDigestLog::answer = true;
std::string PlatformDigestLog::seen;

TEST(HashRegistry, PlatformDigestAnswersTheShaOneShotsFirst) {
    // Registering returns the hook that was in place before. It is kept so that the last line can
    // restore it for the tests that follow.
    const _lvHash::SystemDigest before = _lvHash::registerSystemDigest(&PlatformDigestLog::digest);
    // As long as the longest digest in the loop, SHA-512. It is cut to the length of each id, for
    // example 20 bytes for SHA-1.
    const std::string marked(64, char(0xA5));
    for (int id : {1, 2, 3, 7}) {
        PlatformDigestLog::calls = 0;
        unsigned char out[64];
        ASSERT_TRUE(_lvHash::doHash("abc", 3, id, out)) << id;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), _lvHash::hashLen(id)),
                  marked.substr(0, _lvHash::hashLen(id)));
        // The message "abc" is split over three slots, and the middle one has a null pointer with
        // a length of 5. That slot must add nothing, or the hook would see something other than
        // "abc".
        _lvBufferSet set;
        set.m_data[0] = reinterpret_cast<const unsigned char*>("ab");
        set.m_length[0] = 2;
        set.m_data[1] = nullptr;
        set.m_length[1] = 5;
        set.m_data[2] = reinterpret_cast<const unsigned char*>("c");
        set.m_length[2] = 1;
        set.m_count = 3;
        LogNull log;
        ASSERT_TRUE(_lvHash::doHashBs(set, id, out, log));
        EXPECT_EQ(PlatformDigestLog::seen, "abc");
        // One call came from doHash and one from doHashBs, so both forms ask the hook once.
        EXPECT_EQ(PlatformDigestLog::calls, 2) << id;
    }
    // Other ids never reach it.
    PlatformDigestLog::calls = 0;
    unsigned char out[64];
    // Id 30 is SHA-224. Although it belongs to the SHA-2 family, it is computed by the library
    // like the other three here.
    for (int id : {5, 30, 20, 10}) ASSERT_TRUE(_lvHash::doHash("abc", 3, id, out));
    EXPECT_EQ(PlatformDigestLog::calls, 0);
    // Declined: the library's own SHA-256.
    PlatformDigestLog::answer = false;
    ASSERT_TRUE(_lvHash::doHash("abc", 3, 7, out));
    EXPECT_EQ(toHex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The count shows that the hook was asked and declined, rather than passed over.
    EXPECT_EQ(PlatformDigestLog::calls, 1);
    // The flag is static and outlives the test, so it goes back to its initial value.
    PlatformDigestLog::answer = true;
    // Putting the old hook back returns the one being replaced, which confirms that the test's own
    // hook was registered all along.
    EXPECT_EQ(_lvHash::registerSystemDigest(before), &PlatformDigestLog::digest);
}

// Ids without an algorithm fail and write nothing; nothing silently becomes
// SHA-1.
TEST(HashRegistry, IdsWithoutAnAlgorithmFail) {
    // Ids 6, 13 and 16 have names of their own and a length, yet no digest can be computed for
    // them. 31, 99 and -1 lie outside the known ids, on both sides.
    for (int id : {0, 6, 13, 14, 16, 31, 99, -1}) {
        unsigned char out[64];
        memset(out, 0xEE, sizeof(out));
        EXPECT_FALSE(_lvHash::doHash("abc", 3, id, out)) << id;
        EXPECT_EQ(out[0], 0xEE) << id;
        DataBuffer db;
        EXPECT_FALSE(_lvHash::doHash("abc", 3, id, db)) << id;
        // The DataBuffer must stay empty, so a failed call does not leave room reserved for a
        // digest that was not written.
        EXPECT_EQ(db.getSize(), 0u) << id;
        EXPECT_FALSE(_lvHash::isComputable(id)) << id;
    }
    // SHA-1 itself can be computed; here it is the missing output that makes the call fail. The
    // cast names the raw-pointer form.
    EXPECT_FALSE(_lvHash::doHash("abc", 3, 1, static_cast<unsigned char*>(nullptr)));
}

TEST(HashRegistry, StreamFedInPiecesEqualsOneShot) {
    std::vector<unsigned char> msg = lvtest::pattern(1000);
    for (int id : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 17, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}) {
        unsigned char whole[64], pieces[64];
        ASSERT_TRUE(_lvHash::doHash(msg.data(), 1000, id, whole));
        // The order is begin, any number of updates, then finish. The stream is declared inside
        // the loop, so no state passes from one id to the next.
        _lvHashStream s;
        ASSERT_TRUE(s.begin(id));
        // 37 is prime, so the pieces drift across the 64-byte and 128-byte block edges instead of
        // lining up with them. 27 full pieces make 999 bytes, and the last piece is the one byte
        // left over.
        for (size_t off = 0; off < 1000; off += 37)
            s.update(msg.data() + off, static_cast<unsigned>(std::min<size_t>(37, 1000 - off)));
        ASSERT_TRUE(s.finish(pieces));
        EXPECT_EQ(toHex(pieces, _lvHash::hashLen(id)), toHex(whole, _lvHash::hashLen(id))) << id;
        EXPECT_FALSE(s.finish(pieces)) << "a finished stream must be begun again";
    }
}

// ---- Hashing byte sources ----

// The ids with a data-source form and the name of their digest in the
// reference tools' output.
const struct {
    int id;
    // Key into the map that referenceDigests returns. Ids 1 and 15 share "sha1" because 15 is the
    // same digest cut to 12 bytes.
    const char* reference;
} kSourceIds[] = {
    {1, "sha1"},   {15, "sha1"},     {2, "sha384"},    {3, "sha512"},     {4, "md2"},        {5, "md5"},
    {7, "sha256"}, {8, "md4"},       {9, "ripemd128"}, {10, "ripemd160"}, {11, "ripemd256"}, {12, "ripemd320"},
    {17, "tree"},  {19, "sha3_224"}, {20, "sha3_256"}, {21, "sha3_384"},  {22, "sha3_512"},
};

// The digests of a file by name: python3's hashlib (with the tree hash of
// 1 MiB leaves built from its SHA-256) and php's hash() for the rest.
std::map<std::string, std::string> referenceDigests(const TempDir& dir, const std::string& path) {
    // In the tree part, neighbouring hashes are joined in pairs, and a last one without a partner
    // moves up unchanged. Three leaves thus become two hashes, the pair's and the third leaf's
    // own, and those two give the root.
    dir.write("ref.py",
              "import hashlib, sys\n"
              "data = open(sys.argv[1], 'rb').read()\n"
              "for n in ['sha1', 'sha384', 'sha512', 'md5', 'sha256', 'ripemd160',\n"
              "          'sha3_224', 'sha3_256', 'sha3_384', 'sha3_512']:\n"
              "    print(n, hashlib.new(n, data).hexdigest())\n"
              "M = 1 << 20\n"
              "level = [hashlib.sha256(data[i:i + M]).digest() for i in range(0, len(data), M)]\n"
              "while len(level) > 1:\n"
              "    up = [hashlib.sha256(level[i] + level[i + 1]).digest() for i in range(0, len(level) - 1, 2)]\n"
              "    level = up + level[-1:] if len(level) % 2 else up\n"
              "print('tree', level[0].hex())\n");
    ToolResult py = runTool("/usr/bin/python3 " + dir.file("ref.py") + " " + path);
    ToolResult php = runTool(
        "php -r '$d = file_get_contents($argv[1]); foreach ([\"md2\", \"md4\", \"ripemd128\", "
        "\"ripemd256\", \"ripemd320\"] as $a) echo $a, \" \", hash($a, $d), \"\\n\";' " +
        path);
    // These are EXPECT and not ASSERT because gtest's fatal checks can be used only in functions
    // that return void. If a tool fails, digests go missing and the caller's size check stops the
    // test.
    EXPECT_EQ(py.status, 0) << py.out;
    EXPECT_EQ(php.status, 0) << php.out;
    std::map<std::string, std::string> digests;
    // Both tools print one "name hex" pair per line, so their outputs can be joined and read word
    // by word.
    std::istringstream lines(py.out + php.out);
    std::string name, hex;
    while (lines >> name >> hex) digests[name] = hex;
    return digests;
}

TEST(HashDataSource, EveryIdMatchesHashlibAndPhpOnAFile) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    // Three tree-hash leaves, the last one short; reads cross every chunk size.
    const std::string bytes = lvtest::sourceBytes(2200000);
    ASSERT_TRUE(dir.write("data", bytes));
    const std::map<std::string, std::string> want = referenceDigests(dir, dir.file("data"));
    // Eleven digests come from python3 and five from php. The table has 17 ids, but two of them
    // share "sha1".
    ASSERT_EQ(want.size(), 16u);

    for (const auto& c : kSourceIds) {
        const unsigned n = _lvHash::hashLen(c.id);
        // Two hex digits stand for one byte. For id 15 this keeps 24 of the 40 digits of the SHA-1
        // digest.
        const std::string expected = want.at(c.reference).substr(0, 2 * n);
        LogNull log;
        // Opened anew for each id, because hashing reads the source through to its end.
        _lvFileDataSource file;
        ASSERT_TRUE(file.openDataSourceFileUtf8(dir.file("data").c_str(), log));
        DataBuffer copy, out;
        out.appendChar('x');
        // The copy buffer receives the bytes as they are read, while the digest is appended to out
        // after the byte already there. The null argument means that no progress is reported.
        ASSERT_TRUE(_lvHash::hashDataSource(file, c.id, &copy, out, nullptr, log)) << c.id;
        ASSERT_EQ(out.getSize(), n + 1) << c.id;
        EXPECT_EQ(toHex(out.getData2() + 1, n), expected) << c.id;
        EXPECT_TRUE(copy.equals2(bytes.data(), unsigned(bytes.size()))) << c.id;

        // Reads of an odd size give the same digest: the tree hash still
        // cuts its leaves at exactly 1 MiB.
        lvtest::ChoppedSource chopped(bytes, 7777);
        DataBuffer again;
        // With 7777 bytes a read, 134 reads give 1042118 bytes. The next one crosses the 1 MiB
        // edge, so 6458 of its bytes belong to the first leaf and 1319 to the second. A null copy
        // pointer means that no copy is wanted.
        ASSERT_TRUE(_lvHash::hashDataSource(chopped, c.id, nullptr, again, nullptr, log)) << c.id;
        EXPECT_EQ(toHex(again.getData2(), again.getSize()), expected) << c.id;
    }
}

TEST(HashDataSource, EmptySource) {
    for (const auto& c : kSourceIds) {
        LogNull log;
        lvtest::ChoppedSource empty("", 100);
        DataBuffer out;
        // The source form differs here from the one-shot call, which accepts id 17 with no data
        // and returns a digest.
        if (c.id == 17) {
            // No bytes, no leaves: there is no tree hash to give.
            EXPECT_FALSE(_lvHash::hashDataSource(empty, c.id, nullptr, out, nullptr, log));
            EXPECT_EQ(out.getSize(), 0u);
            continue;
        }
        // For the other ids an empty source is a valid message, and its digest must equal that of
        // the one-shot call over no bytes.
        ASSERT_TRUE(_lvHash::hashDataSource(empty, c.id, nullptr, out, nullptr, log)) << c.id;
        unsigned char digest[64];
        ASSERT_TRUE(_lvHash::doHash(nullptr, 0, c.id, digest));
        EXPECT_EQ(toHex(out.getData2(), out.getSize()), toHex(digest, _lvHash::hashLen(c.id))) << c.id;
    }
}

TEST(HashDataSource, IdsWithoutASourceFormReadNothing) {
    // Ids 18, 23, 25, 27, 28 and 29 do work in the one-shot call, so being computable is not
    // enough to hash a source.
    for (int id : {0, 6, 13, 14, 16, 18, 23, 25, 27, 28, 29, 99}) {
        lvtest::ErrorLog log;
        lvtest::ChoppedSource src("abc", 100);
        DataBuffer copy, out;
        EXPECT_FALSE(_lvHash::hashDataSource(src, id, &copy, out, nullptr, log)) << id;
        EXPECT_TRUE(log.has("Invalid hash algorithm ID for hashing data source")) << id;
        EXPECT_EQ(log.m_data, "hashAlg=" + std::to_string(id) + "\n");
        // The id is checked before the first read, so a refused call leaves the source at its
        // start.
        EXPECT_EQ(src.m_reads, 0) << id;
        // A sum of zero means that both buffers are empty.
        EXPECT_EQ(out.getSize() + copy.getSize(), 0u) << id;
    }
}

// A read error, or a source that stops delivering without ending, is a
// failure: the digest of a prefix must not pass for that of the data.
TEST(HashDataSource, ReadFailuresFailTheCall) {
    for (const auto& c : kSourceIds) {
        for (bool stall : {false, true}) {
            lvtest::ErrorLog log;
            // Reads of 20000 bytes end at 20000 and 40000, so the limit of 30000 falls inside the
            // second read. That read still completes, and the third one fails or delivers nothing,
            // which is why the copy holds 40000 bytes.
            lvtest::ChoppedSource src(lvtest::sourceBytes(100000), 20000);
            (stall ? src.m_stallAt : src.m_failAt) = 30000;
            DataBuffer copy, out;
            EXPECT_FALSE(_lvHash::hashDataSource(src, c.id, &copy, out, nullptr, log)) << c.id;
            EXPECT_EQ(out.getSize(), 0u) << c.id;
            EXPECT_EQ(copy.getSize(), 40000u) << c.id;  // what was read is kept
            EXPECT_TRUE(log.has(stall ? "delivers no data and does not end" : "test source: read failed")) << c.id;
        }
    }
}

TEST(HashDataSource, AnAbortNamesTheAlgorithm) {
    const struct {
        int id;
        const char* error;
    } cases[] = {
        {1, "Digest SHA1 aborted by application"},
        {15, "Digest SHA1 aborted by application"},
        {2, "SHA-384 aborted by application"},
        {3, "SHA-512 aborted by application"},
        {7, "SHA-256 aborted by application"},
        {4, "Digest MD2 aborted by application"},
        {5, "Digest MD5 aborted by application"},
        {8, "MD4 aborted by application"},
        {9, "RIPEMD128 aborted by application"},
        {10, "RIPEMD160 aborted by application"},
        {11, "RIPEMD256 aborted by application"},
        {12, "RIPEMD320 aborted by application"},
        {17, "SHA256 tree hash aborted by application"},
        {19, "SHA3 aborted by application"},
        {22, "SHA3 aborted by application"},
    };
    for (const auto& c : cases) {
        lvtest::AbortAtPercent sink(30);
        // The monitor maps 100000 bytes onto 0 to 100, so a read of 20000 bytes moves it by 20
        // points and the second read passes the sink's limit of 30.
        ProgressMonitor pm(&sink, 0, 100, 100000);
        lvtest::ErrorLog log;
        lvtest::ChoppedSource src(lvtest::sourceBytes(100000), 20000);
        DataBuffer out;
        EXPECT_FALSE(_lvHash::hashDataSource(src, c.id, nullptr, out, &pm, log)) << c.id;
        // The message follows the algorithm rather than the id: 1 and 15 share one text, and so do
        // 19 and 22.
        EXPECT_TRUE(log.has(c.error)) << c.id << ": " << log.m_errors;
        EXPECT_EQ(out.getSize(), 0u);
        // Proves that the sink was called, so the failure comes from the abort and not from
        // something before it.
        ASSERT_FALSE(sink.m_seen.empty());
        EXPECT_LT(src.m_pos, 100000u) << "reading stops at the abort, id " << c.id;
    }
    // Without an abort the monitor sees every byte once.
    lvtest::AbortAtPercent sink(1000);
    ProgressMonitor pm(&sink, 0, 100, 100000);
    lvtest::ChoppedSource src(lvtest::sourceBytes(100000), 100000);
    DataBuffer out;
    LogNull log;
    ASSERT_TRUE(_lvHash::hashDataSource(src, 7, nullptr, out, &pm, log));
    // The total equals the source size, so no byte was reported twice or left out.
    EXPECT_EQ(pm.amountConsumed_64(), 100000);
    EXPECT_EQ(sink.m_seen.back(), 100);
}

}  // namespace
