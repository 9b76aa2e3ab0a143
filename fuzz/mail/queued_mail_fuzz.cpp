// Queued-mail files from outside: the bytes loaded as a file (the header
// block, its enciphered values, the recipients restored as Bcc) and read as
// one enciphered value. Never a fault; a value that does not decipher
// leaves nothing behind.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "mail/ClsDureVoz.h"
#include "mail/QueuedMail.h"

namespace {

const std::string& scratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/lv_fuzz_queued_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    LogNull log;
    StringBuffer value;
    value.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    if (!SendVault::sendvaultDecryptString(value, log) && value.getSize() != 0) __builtin_trap();

    FILE* f = fopen(scratchFile().c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    ClsDureVoz* m = ClsDureVoz::createNewCls();
    if (!m) return 0;
    XString path;
    path.setFromUtf8(scratchFile().c_str());
    if (ClsEmail* email = m->LoadQueuedEmail(path)) email->deleteSelf();
    m->deleteSelf();
    return 0;
}
