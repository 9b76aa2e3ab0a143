// What a server sends before any key: lines up to its identification
// (each ending at LF), then a KEXINIT payload. The lines set the server
// version and its quirks, which shape our lists; the KEXINIT is parsed and
// negotiated against them; and its bytes are also read as name-lists.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 100000) return 0;
    LogNull log;
    SshTransport* t = SshTransport::createNewSshTransport();
    if (!t) return 0;
    size_t pos = 0;
    // At most as many lines as the reader takes, each at most 256 bytes.
    for (int lines = 0; lines < 51 && pos < size; ++lines) {
        const void* lf = memchr(data + pos, '\n', size - pos < 256 ? size - pos : 256);
        if (!lf) break;
        const size_t end = size_t(static_cast<const uint8_t*>(lf) - data) + 1;
        StringBuffer line;
        line.appendN(reinterpret_cast<const char*>(data + pos), unsigned(end - pos));
        pos = end;
        const SshTransport::ServerLine kind = t->takeServerLine(line, log);
        if (kind == SshTransport::kFtpGreeting) break;
        if (kind == SshTransport::kIdentification) {
            t->applyVersionQuirks(log);
            break;
        }
    }
    DataBuffer payload, ours;
    payload.append(data + pos, unsigned(size - pos));
    int failed = 0;
    if (t->build_kexInit(ours, log)) t->parseKexInit(payload, failed, log);
    for (uint32_t idx = 0; idx < payload.getSize();) {
        ExtPtrArraySb names;
        const uint32_t before = idx;
        const bool ok = SshTransport::parseNameList(payload, idx, names);
        names.removeAllSbs();
        if (!ok || idx == before) break;
    }
    t->decRefCount();
    return 0;
}
