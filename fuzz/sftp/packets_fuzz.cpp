// A reply stream from an SFTP server, fed to the packet cutter in pieces
// whose sizes the first bytes pick; every packet cut is read as a VERSION
// reply, a STATUS reply and a HANDLE reply. No packet may exceed the cap or
// come out longer than its length field says.
#include <cstddef>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "sftp/SFtpWire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const unsigned step = 1 + data[0];
    const uint32_t proposed = 3 + data[1] % 4;
    LogNull log;
    DataBuffer pending, packet;
    for (size_t pos = 2; pos < size;) {
        const size_t n = size - pos < step ? size - pos : step;
        pending.append(data + pos, uint32_t(n));
        pos += n;
        int r;
        while ((r = sftp::cutPacket(pending, packet, log)) == 1) {
            if (packet.getSize() > sftp::kMaxPacket + 4) __builtin_trap();
            ExtPtrArraySb names, values;
            names.setOwnsObjects(true);
            values.setOwnsObjects(true);
            uint32_t version = 0, code = 0, attributeMask = 0;
            if (sftp::parseVersionReply(packet, proposed, version, names, values, log, &attributeMask) &&
                (version < 3 || version > proposed || names.getSize() > int(sftp::kMaxExtensions)))
                __builtin_trap();
            StringBuffer message, handle;
            sftp::parseStatus(packet, code, message);
            if (sftp::parseHandle(packet, handle, log) && handle.getSize() > 2 * sftp::kMaxHandle) __builtin_trap();
            unsigned char type = 0;
            uint32_t id = 0;
            sftp::parsePacketHeader(packet, type, id);
        }
        if (r < 0) return 0;
    }
    return 0;
}
