/*
 * Checks the four RIPEMD widths against stored digests and a few fixed ones. A table entry per
 * width hides the concrete class behind plain function pointers, so one loop drives the one-shot
 * and streaming forms alike. Within that loop a single engine object serves a whole vector file,
 * so any state left behind by one digest would spoil the next. The second test turns to ignored
 * null input, a final step without an output buffer, and the empty message.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "VectorFile.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Ripemd.h"

using lvtest::recordMessage;
using lvtest::toHex;
using Bytes = std::vector<unsigned char>;

namespace {

struct Width {
    const char* file;
    std::unique_ptr<RipemdEngine> (*make)();
    // The width's own one-shot members.
    void (*bytes)(RipemdEngine&, const Bytes&, unsigned char*);
    void (*buffer)(RipemdEngine&, const DataBuffer&, unsigned char*);
    void (*text)(RipemdEngine&, const StringBuffer&, unsigned char*);
};

// The member pointers are template arguments, not function parameters, so the lambdas below
// capture nothing and can convert to the plain function pointers that Width holds.
template <class R, void (R::*Bytes_)(const unsigned char*, unsigned, unsigned char*),
          void (R::*Db)(const DataBuffer&, unsigned char*), void (R::*Sb)(const StringBuffer&, unsigned char*)>
Width width(const char* file) {
    // The casts down to R are valid only on an engine from the same entry's make(), so an entry's
    // pointers must not be mixed with those of another width.
    return {file, [] { return std::unique_ptr<RipemdEngine>(new R()); },
            [](RipemdEngine& e, const Bytes& m, unsigned char* o) {
                (static_cast<R&>(e).*Bytes_)(m.data(), static_cast<unsigned>(m.size()), o);
            },
            [](RipemdEngine& e, const DataBuffer& d, unsigned char* o) { (static_cast<R&>(e).*Db)(d, o); },
            [](RipemdEngine& e, const StringBuffer& s, unsigned char* o) { (static_cast<R&>(e).*Sb)(s, o); }};
}

std::vector<Width> widths() {
    return {width<Ripemd128, &Ripemd128::ripemd128_bytes, &Ripemd128::ripemd128_db, &Ripemd128::ripemd128_sb>(
                "ripemd128.txt"),
            width<Ripemd160, &Ripemd160::ripemd160_bytes, &Ripemd160::ripemd160_db, &Ripemd160::ripemd160_sb>(
                "ripemd160.txt"),
            width<Ripemd256, &Ripemd256::ripemd256_bytes, &Ripemd256::ripemd256_db, &Ripemd256::ripemd256_sb>(
                "ripemd256.txt"),
            width<Ripemd320, &Ripemd320::ripemd320_bytes, &Ripemd320::ripemd320_db, &Ripemd320::ripemd320_sb>(
                "ripemd320.txt")};
}

// The RIPEMD-160 file holds the authors' published values; the others come
// from php's hash() over the same messages and the padding edge lengths.
TEST(Ripemd, VectorsThroughEveryForm) {
    for (const Width& w : widths()) {
        std::unique_ptr<RipemdEngine> e = w.make();
        const unsigned n = e->digestLen();
        for (const auto& r : lvtest::loadVectors(w.file)) {
            Bytes msg = recordMessage(r);
            const std::string& md = r.at("MD");
            // 40 bytes hold the longest digest, RIPEMD-320; only the first n are compared.
            unsigned char out[40];
            w.bytes(*e, msg, out);
            ASSERT_EQ(toHex(out, n), md) << w.file << " Len=" << r.at("Len");
            DataBuffer db;
            db.append(msg.data(), static_cast<unsigned>(msg.size()));
            w.buffer(*e, db, out);
            ASSERT_EQ(toHex(out, n), md);
            StringBuffer sb;
            sb.appendN(reinterpret_cast<const char*>(msg.data()), static_cast<unsigned>(msg.size()));
            w.text(*e, sb, out);
            ASSERT_EQ(toHex(out, n), md);
            // RIPEMD works on 64-byte blocks, so 63, 64 and 65 end a piece just before, on and
            // just after a block edge. An empty message skips the inner loop and is finalised
            // straight after initialize().
            for (size_t piece : {1, 63, 64, 65, 100}) {
                e->initialize();
                for (size_t off = 0; off < msg.size(); off += piece)
                    e->process(msg.data() + off, static_cast<unsigned>(std::min(piece, msg.size() - off)));
                e->finalize(out);
                ASSERT_EQ(toHex(out, n), md) << w.file << " piece " << piece;
            }
        }
    }
}

TEST(Ripemd, NullArgumentsChangeNothing) {
    Ripemd160 r;
    r.initialize();
    r.process(reinterpret_cast<const unsigned char*>("ab"), 2);
    // Neither a null pointer with a length nor a valid pointer with length 0 may add input. The
    // expected digest is that of "abc", so a stray byte, or padding done by the null finalize,
    // would show.
    r.process(nullptr, 5);
    r.process(reinterpret_cast<const unsigned char*>("c"), 0);
    r.finalize(nullptr);  // leaves the state as it was
    r.process(reinterpret_cast<const unsigned char*>("c"), 1);
    unsigned char out[20];
    r.finalize(out);
    EXPECT_EQ(toHex(out, 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");

    std::unique_ptr<Ripemd320> heap(Ripemd320::createNewObject());
    ASSERT_TRUE(heap);
    StringBuffer empty;
    unsigned char out40[40];
    heap->ripemd320_sb(empty, out40);
    // The known RIPEMD-320 digest of the empty message, which shows that the one-shot form needs
    // no initialize() from the caller.
    EXPECT_EQ(toHex(out40, 40), "22d65d5661536cdc75c1fdf5c6de7b41b9f27325ebc61e8557177d705a0ec880151c3a32a00899b8");
}

}  // namespace
