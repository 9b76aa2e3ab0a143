// Runs the cipher framework the way its callers do, on byte vectors, for the
// cipher tests: whole-buffer calls, and segment runs split into pieces.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CpuPaths.h"
#include "VectorFile.h"
#include "crypto/_lvCrypt.h"
#include "core/LogBase.h"

namespace lvtest {

using Bytes = std::vector<unsigned char>;

// The cipher paths: everything on, no 256-bit vector AES (the 128-bit
// AES-NI loops), AES-NI without PCLMULQDQ (masked GHASH),
// PCLMULQDQ without AES-NI (bit-sliced AES), no AVX-512 (eight-block
// ChaCha20), no AVX2 (four-block ChaCha20), and the portable code
// throughout. Tests use lvtest::EveryPath as their fixture.
inline std::string cipherPathName(const ::testing::TestParamInfo<uint32_t>& info) {
    switch (info.param) {
        case 0: return "Accelerated";
        case CpuFeatures::kVaes: return "NoVaes";
        case CpuFeatures::kPclmul: return "NoPclmul";
        case CpuFeatures::kAesNi: return "NoAesNi";
        case CpuFeatures::kAvx2: return "NoAvx2";
        case CpuFeatures::kAvx512: return "NoAvx512";
        default: return "Portable";
    }
}

#define LV_CIPHER_PATHS(suite)                                                                                   \
    INSTANTIATE_TEST_SUITE_P(Paths, suite,                                                                       \
                             ::testing::Values(0u, uint32_t(CpuFeatures::kVaes), uint32_t(CpuFeatures::kPclmul), \
                                               uint32_t(CpuFeatures::kAesNi), uint32_t(CpuFeatures::kAvx2),      \
                                               uint32_t(CpuFeatures::kAvx512), ~0u),                             \
                             ::lvtest::cipherPathName)

struct CipherSetup {
    int cipherId = _lvCrypt::kAes;
    int mode = _lvSymSettings::kModeCbc;
    int padding = _lvSymSettings::kPadZeros;  // no padding on whole blocks
    Bytes key;
    int keyBits = 0;  // 0: eight times the key's size
    Bytes iv;
};

inline std::string hex(const Bytes& b) { return toHex(b.data(), b.size()); }

inline void fillSettings(const CipherSetup& setup, _lvSymSettings& s) {
    s.m_cipherMode = setup.mode;
    s.m_paddingScheme = setup.padding;
    s.m_key.append(setup.key.data(), unsigned(setup.key.size()));
    s.m_keyLength = setup.keyBits ? setup.keyBits : int(setup.key.size() * 8);
    if (!setup.iv.empty()) s.setIV2(setup.iv.data(), unsigned(setup.iv.size()));
}

inline Bytes toBytes(const DataBuffer& db) { return Bytes(db.getData2(), db.getData2() + db.getSize()); }

inline DataBuffer& fromBytes(DataBuffer& db, const Bytes& b) {
    db.clear();
    db.append(b.data(), unsigned(b.size()));
    return db;
}

// encryptAll or decryptAll; ok tells the result.
inline Bytes runAll(bool encrypt, const CipherSetup& setup, const Bytes& input, bool* ok = nullptr) {
    std::unique_ptr<_lvCrypt> crypt(_lvCrypt::createNewCrypt(setup.cipherId));
    _lvSymSettings s;
    fillSettings(setup, s);
    DataBuffer in, out;
    fromBytes(in, input);
    LogNull log;
    bool result = crypt && (encrypt ? crypt->encryptAll(s, in, out, log) : crypt->decryptAll(s, in, out, log));
    if (ok) *ok = result;
    return toBytes(out);
}

// One context, the input in segment calls of the given sizes (the last size
// repeats).
inline Bytes runSegments(bool encrypt, const CipherSetup& setup, const Bytes& input,
                         const std::vector<size_t>& pieces) {
    std::unique_ptr<_lvCrypt> crypt(_lvCrypt::createNewCrypt(setup.cipherId));
    _lvSymSettings s;
    fillSettings(setup, s);
    _lvCryptContext ctx;
    LogNull log;
    ctx.loadInitialIv(int(crypt->m_blockSize), s);
    if (!crypt->_initCrypt(encrypt, s, &ctx, log)) return {};
    DataBuffer out;
    size_t off = 0, k = 0;
    while (off < input.size()) {
        size_t n = pieces[k < pieces.size() ? k : pieces.size() - 1];
        ++k;
        if (n > input.size() - off) n = input.size() - off;
        bool ok = encrypt ? crypt->encryptSegment(&ctx, s, input.data() + off, unsigned(n), out, log)
                          : crypt->decryptSegment(&ctx, s, input.data() + off, unsigned(n), out, log);
        if (!ok) return {};
        off += n;
    }
    return toBytes(out);
}

}  // namespace lvtest
