// The JWE reader on arbitrary text (compact, flattened and general JSON),
// then decryption for two recipients with AES keys of the wrap and direct
// sizes. PBES2 has no password here, so the iteration count cannot make a
// run slow.
#include <cstddef>
#include <cstdint>

#include "core/XString.h"
#include "crypt/ClsJwe.h"
#include "util/ClsBinData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    XString text, k16, k32, enc;
    text.appendUtf8N(reinterpret_cast<const char*>(data), unsigned(size));
    k16.appendUtf8("GawgguFyGrWKav7AX4VKUg");
    k32.appendUtf8("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8");
    enc.appendUtf8("base64url");
    jose::ClsPtr<ClsJwe> jwe(ClsJwe::createNewCls());
    jwe->SetWrappingKey(0, k32, enc);
    jwe->SetWrappingKey(1, k16, enc);
    jwe->setInflateLimit(1u << 20);
    if (jwe->LoadJwe(text)) {
        jose::ClsPtr<ClsBinData> out(ClsBinData::createNewCls());
        jwe->DecryptBd(0, *out);
        jwe->DecryptBd(1, *out);
        XString charset, back;
        charset.appendUtf8("utf-8");
        jwe->Decrypt(0, charset, back);
    }
    return 0;
}
