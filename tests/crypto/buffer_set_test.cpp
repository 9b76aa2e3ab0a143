/*
 * Checks that hashing or authenticating a list of memory ranges gives the same result as one
 * joined buffer. The hash tests share one awkwardly split 300-byte message and take the expected
 * digest from _lvHash::doHash, first against each algorithm's own function and then through the
 * registry call doHashBs. The HMAC test uses a different layout, in which the first slot is not
 * part of the message.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VectorFile.h"
#include "core/_lvBufferSet.h"
#include "crypto/Hash.h"
#include "crypto/Hmac.h"
#include "crypto/Md2.h"
#include "crypto/Md5.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/Sha3.h"
#include "core/LogBase.h"

using lvtest::toHex;
using Bytes = std::vector<unsigned char>;

namespace {

// A message split into three ranges with a null and an empty range between.
struct SplitMessage {
    // The set holds pointers into this vector, so it must stay alive and must not be resized while
    // the set is in use.
    Bytes whole = lvtest::pattern(300);
    _lvBufferSet set;
    SplitMessage() {
        set.m_data[0] = whole.data();
        set.m_length[0] = 100;
        set.m_data[1] = nullptr;
        // A null range is skipped even though its length is 50: the other lengths, 100 + 0 + 1 +
        // 199, already make up the 300 bytes.
        set.m_length[1] = 50;
        set.m_data[2] = whole.data() + 100;
        set.m_length[2] = 0;
        set.m_data[3] = whole.data() + 100;
        // A single byte makes the last range start at offset 101, so the ranges do not line up
        // with the hash blocks.
        set.m_length[3] = 1;
        set.m_data[4] = whole.data() + 101;
        set.m_length[4] = 199;
        set.m_count = 5;
    }
};

TEST(BufferSet, EveryAlgorithmHashesTheRangesAsOneMessage) {
    SplitMessage m;
    LogNull log;
    // The functions differ in whether they take a log or need an object, so each is wrapped to one
    // signature and paired with the registry id that gives its expected digest.
    struct Form {
        int id;
        std::function<void(const _lvBufferSet&, unsigned char*)> hash;
    };
    const Form forms[] = {
        {1, [&](const _lvBufferSet& s, unsigned char* o) { _lvSha1::sha1_bufferSet(s, o, log); }},
        {7, [&](const _lvBufferSet& s, unsigned char* o) { _lvSha2::calcSha256_bufferSet(s, o, log); }},
        {2, [&](const _lvBufferSet& s, unsigned char* o) { _lvSha2::calcSha384_bufferSet(s, o, log); }},
        {3, [&](const _lvBufferSet& s, unsigned char* o) { _lvSha2::calcSha512_bufferSet(s, o, log); }},
        {4, [](const _lvBufferSet& s, unsigned char* o) { _lvMd2::md2_bufferSet(s, o); }},
        {5, [](const _lvBufferSet& s, unsigned char* o) { _lvMd5().digestBufferSet(s, o); }},
        {19, [](const _lvBufferSet& s, unsigned char* o) { _lvSha3::calcSha3_224_bufferSet(s, o); }},
        {20, [](const _lvBufferSet& s, unsigned char* o) { _lvSha3::calcSha3_256_bufferSet(s, o); }},
        {21, [](const _lvBufferSet& s, unsigned char* o) { _lvSha3::calcSha3_384_bufferSet(s, o); }},
        {22, [](const _lvBufferSet& s, unsigned char* o) { _lvSha3::calcSha3_512_bufferSet(s, o); }},
    };
    // A set with no ranges added must hash like a message of zero bytes, not be left without a
    // digest.
    _lvBufferSet empty;
    for (const Form& f : forms) {
        const unsigned n = _lvHash::hashLen(f.id);
        unsigned char expected[64], got[64];
        ASSERT_TRUE(_lvHash::doHash(m.whole.data(), 300, f.id, expected));
        f.hash(m.set, got);
        EXPECT_EQ(toHex(got, n), toHex(expected, n)) << f.id;
        ASSERT_TRUE(_lvHash::doHash(nullptr, 0, f.id, expected));
        f.hash(empty, got);
        EXPECT_EQ(toHex(got, n), toHex(expected, n)) << "empty set, id " << f.id;
    }
}

TEST(BufferSet, RegistryHashesEveryComputableId) {
    SplitMessage m;
    LogNull log;
    for (int id : {1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 15, 17, 19, 20, 21, 22, 23, 25, 27, 28, 29}) {
        const unsigned n = _lvHash::hashLen(id);
        // The extra byte keeps got[n] inside the array when the digest is the full 64 bytes. For
        // id 7, whose digest is 32 bytes, the marker sits at index 32, and any change to it means
        // the hash wrote too far.
        unsigned char expected[64], got[64 + 1];
        got[n] = 0xEE;
        ASSERT_TRUE(_lvHash::doHash(m.whole.data(), 300, id, expected));
        ASSERT_TRUE(_lvHash::doHashBs(m.set, id, got, log)) << id;
        EXPECT_EQ(toHex(got, n), toHex(expected, n)) << id;
        EXPECT_EQ(got[n], 0xEE) << "wrote past the digest, id " << id;
    }
    unsigned char out[64];
    // Ids 6 and 0 are refused, and so is a valid id with a null output pointer.
    EXPECT_FALSE(_lvHash::doHashBs(m.set, 6, out, log));
    EXPECT_FALSE(_lvHash::doHashBs(m.set, 0, out, log));
    EXPECT_FALSE(_lvHash::doHashBs(m.set, 1, nullptr, log));
}

// The SSH transport's form: slot 0 is the caller's spare, the pieces follow.
TEST(BufferSet, HmacOverPiecesEqualsHmacOverTheJoinedMessage) {
    LogNull log;
    const unsigned char* key = reinterpret_cast<const unsigned char*>("key");
    const unsigned char* spare = reinterpret_cast<const unsigned char*>("ignored");
    _lvBufferSet set;
    // Slot 0 holds seven real bytes here, so counting them as message would change the result.
    // m_count still includes the slot, which makes it 3 for two pieces.
    set.m_data[0] = spare;
    set.m_length[0] = 7;
    set.m_data[1] = reinterpret_cast<const unsigned char*>("abc");
    set.m_length[1] = 3;
    set.m_data[2] = reinterpret_cast<const unsigned char*>("def");
    set.m_length[2] = 3;
    set.m_count = 3;
    for (int id : {1, 5, 7, 3, 20, 15}) {
        unsigned char joined[64], pieces[64];
        ASSERT_TRUE(Hmac::doHMAC(reinterpret_cast<const unsigned char*>("abcdef"), 6, key, 3, id, joined, log));
        ASSERT_TRUE(Hmac::doHMAC_bs(set, key, 3, id, pieces, log));
        EXPECT_EQ(toHex(pieces, _lvHash::hashLen(id)), toHex(joined, _lvHash::hashLen(id))) << id;
    }
    // The DataBuffer overload sizes its own output, 32 bytes for id 7.
    DataBuffer out;
    ASSERT_TRUE(Hmac::doHMAC_bs(set, key, 3, 7, out, log));
    EXPECT_EQ(out.getSize(), 32u);
    // Whatever the call does with the spare slot while it works, the caller's pointer must be back
    // in it at the end.
    EXPECT_EQ(set.m_data[0], spare);
}

}  // namespace
