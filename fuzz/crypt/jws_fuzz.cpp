// The JWS reader on arbitrary text (compact, flattened and general JSON),
// then validation of the first two signatures with a MAC key, and the JWT
// part reader and time check on the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/XString.h"
#include "crypt/ClsJws.h"
#include "crypt/ClsJwt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    XString text, key, enc;
    text.appendUtf8N(reinterpret_cast<const char*>(data), unsigned(size));
    key.appendUtf8("fuzzing key");
    enc.appendUtf8("utf-8");
    jose::ClsPtr<ClsJws> jws(ClsJws::createNewCls());
    jws->SetMacKey(0, key, enc);
    jws->SetMacKey(1, key, enc);
    if (jws->LoadJws(text)) {
        jws->Validate(0);
        jws->Validate(1);
        XString payload;
        jws->GetPayload(enc, payload);
    }
    jose::ClsPtr<ClsJwt> jwt(ClsJwt::createNewCls());
    XString out;
    jwt->GetHeader(text, out);
    jwt->IsTimeValid(text, 60);
    jwt->VerifyJwt(text, key);
    return 0;
}
