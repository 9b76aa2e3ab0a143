// Messages a peer sends to the NTLM component: a client's TYPE1 (answered
// with a TYPE2) and TYPE3 (dumped, loaded and compared), and a server's
// TYPE2 (dumped). The first byte picks the road; the rest is the message.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "httpengine/ClsNtlm.h"
#include "core/LogBase.h"
#include "text/ContentCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    const unsigned road = data[0] % 3;
    LogNull log;
    DataBuffer raw;
    raw.append(data + 1, (unsigned)(size - 1));
    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    if (!ntlm) return 0;
    if (road == 0) {
        ClsNtlm::Type1 t1;
        ClsNtlm::decodeType1(raw, t1, log);
    } else if (road == 2) {
        ClsNtlm::Type3 t3;
        if (ntlm->decodeType3(raw, t3, log) && raw.getSize() < 64) __builtin_trap();
    }
    StringBuffer b64;
    ContentCoding::encodeBase64_noCrLf(raw.getData2(), raw.getSize(), b64);
    XString msg, out;
    msg.appendUtf8(b64.getString());
    XString target;
    target.appendUtf8("T");
    ntlm->put_TargetName(target);
    switch (road) {
        case 0:
            ntlm->genType2(msg, out, log);
            ntlm->parseType1(msg, out, log);
            break;
        case 1: ntlm->parseType2(msg, out, log); break;
        default:
            ntlm->parseType3(msg, out, log);
            ntlm->compareType3(msg, msg, log);
            ntlm->loadType3(msg, log);
            break;
    }
    ntlm->deleteSelf();
    return 0;
}
