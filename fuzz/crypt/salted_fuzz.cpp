// Ciphertext from outside as the crypto component decrypts it: the salted
// header, the key derivation from it, padding and tag checks. The first
// byte picks the cipher and mode; the rest is the input. Every path must
// fail cleanly or succeed, never crash.
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypt/ClsZorar2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    static const char* const kSetups[][2] = {
        {"aes", "cbc"}, {"aes", "gcm"},       {"chacha20", "aead"}, {"3des", "cbc"},
        {"aes", "ctr"}, {"blowfish2", "ecb"}, {"aes", "xts"},       {"pbes2", "cbc"},
    };
    const auto& setup = kSetups[data[0] % 8];
    ClsZorar2* z = ClsZorar2::createNewCls();
    if (!z) return 0;
    XString s;
    s.setFromUtf8(setup[0]);
    z->put_CryptAlgorithm(s);
    s.setFromUtf8(setup[1]);
    z->put_CipherMode(s);
    s.setFromUtf8(data[0] & 8 ? "md5" : "sha256");
    z->put_HashAlgorithm(s);
    XString pw;
    pw.setFromUtf8("password");
    z->SetSecretKeyViaPassword(pw);
    z->put_PbesPassword(pw);
    XString iv, hex;
    iv.setFromUtf8("000102030405060708090a0b");
    hex.setFromUtf8("hex");
    z->SetEncodedIV(iv, hex);
    z->XtsSetEncodedTweakKey(iv, hex);
    // Chunked when bit 4 is set: the same bytes in two calls.
    DataBuffer in, out;
    in.append(data + 1, static_cast<uint32_t>(size - 1));
    if (data[0] & 16) {
        DataBuffer a, b;
        a.append(data + 1, static_cast<uint32_t>((size - 1) / 2));
        b.append(data + 1 + (size - 1) / 2, static_cast<uint32_t>(size - 1 - (size - 1) / 2));
        z->put_FirstChunk(true);
        z->put_LastChunk(false);
        z->DecryptBytes(a, out);
        z->put_FirstChunk(false);
        z->put_LastChunk(true);
        z->DecryptBytes(b, out);
    } else {
        z->DecryptBytes(in, out);
    }
    z->deleteSelf();
    return 0;
}
