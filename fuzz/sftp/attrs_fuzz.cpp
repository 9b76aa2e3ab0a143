// Bytes from an SFTP server read as one ATTRS record of the version the
// first byte picks (3 to 6), then as an FXP_NAME reply into a listing of
// that version; whatever is read must pack again without trouble.
#include <cstddef>
#include <cstdint>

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
        DataBuffer out;
        attr.packFileAttr(version, out, log);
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
