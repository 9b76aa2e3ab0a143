// Outside bytes read as an email (as MIME and as a POP3 reply), then
// written back and read again.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/LogBase.h"
#include "email/Email2.h"
#include "platform/lvIoParams.h"

namespace {

void readWriteRead(Email2* e) {
    if (!e) return;
    LogNull log;
    e->safeguardBodies(log);
    StringBuffer out;
    _lvIoParams io;
    e->assembleMimeBody2(out, nullptr, false, nullptr, io, log, 0, false);
    e->getNumAttachments(log);
    DataBuffer body;
    e->getEffectiveBodyData(body, log);
    _lvEmailCommon* common = _lvEmailCommon::createNewObject();
    common->incRefCount();
    delete Email2::createFromMimeText2(common, out, true, false, nullptr, log, true);
    common->decRefCount();
    delete e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    LogNull log;
    for (bool pop3 : {false, true}) {
        DataBuffer bytes;
        bytes.append(data, static_cast<uint32_t>(size));
        _lvEmailCommon* common = _lvEmailCommon::createNewObject();
        common->incRefCount();
        Email2* e = pop3 ? Email2::createFromPop3(common, bytes, false, nullptr, log)
                         : Email2::createFromMimeDb(common, bytes, false, true, nullptr, log, false);
        common->decRefCount();
        readWriteRead(e);
    }
    return 0;
}
