// Bytes from an SFTP server read as one ATTRS record of the version the
// first byte picks (3 to 6), then as an FXP_NAME reply into a listing of
// that version. A record that reads must write back as the very bytes it
// was read from, and that writing must read again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/SFtpFileAttr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t version = 3 + data[0] % 4;
    DataBuffer in;
    in.append(data + 1, uint32_t(size - 1));
    LogNull log;
    SFtpFileAttr attr;
    uint32_t idx = 0;
    if (attr.unpackFileAttr(version, idx, in, log)) {
        if (idx > in.getSize()) __builtin_trap();
        DataBuffer written;
        attr.packFileAttr(version, written, log);
        if (written.getSize() != idx || memcmp(written.getData2(), in.getData2(), idx) != 0) __builtin_trap();
        SFtpFileAttr again;
        uint32_t at = 0;
        if (!again.unpackFileAttr(version, at, written, log) || at != written.getSize()) __builtin_trap();
        DataBuffer rewritten;
        again.packFileAttr(version, rewritten, log);
        if (!rewritten.equals(written)) __builtin_trap();
    }
    ClsSFtpDir* dir = ClsSFtpDir::createNewCls();
    if (!dir) return 0;
    ExtPtrArraySb mustMatch, mustNotMatch;
    mustNotMatch.setOwnsObjects(true);
    mustNotMatch.appendString("*.tmp");
    StringBuffer charset(data[0] & 0x10 ? "iso-8859-1" : "");
    uint32_t count = 0;
    dir->loadSshFxpName(true, data[0] & 0x20, int(version), charset, in, mustMatch, mustNotMatch, count, log);
    dir->deleteSelf();
    return 0;
}
