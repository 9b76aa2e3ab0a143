// A server's NTLM challenge (TYPE2) as the client decodes it and answers it.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "httpengine/ClsNtlm.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    LogNull log;
    DataBuffer msg;
    msg.append(data, (unsigned)size);
    ClsNtlm::Type2 t2;
    // Only a successful decode is checked: its server challenge must be exactly 8 bytes.
    if (ClsNtlm::decodeType2(msg, t2, log) && t2.serverChallenge.getSize() != 8) __builtin_trap();
    // genType3 takes the message as base64 text, so the same bytes are encoded here.
    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(data, (unsigned)size, b64);
    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    if (!ntlm) return 0;
    XString user, type2, type3;
    user.appendUtf8("u");
    ntlm->put_UserName(user);
    // The input length's parity picks the version without spending a message byte: 5 bytes gives
    // 1, 6 gives 2.
    ntlm->put_NtlmVersion((size & 1) ? 1 : 2);
    type2.appendUtf8(b64.getString());
    ntlm->genType3(type2, type3, log);
    ntlm->deleteSelf();
    return 0;
}
