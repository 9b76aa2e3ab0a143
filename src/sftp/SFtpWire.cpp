#include "sftp/SFtpWire.h"

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "ssh/SshWire.h"

namespace sftp {

bool readBoundedString(const DataBuffer& in, uint32_t& idx, uint32_t max, DataBuffer& out) {
    uint32_t i = idx, n = 0;
    if (!SshMessage::parseUint32(in, i, n) || n > max || n > in.getSize() - i) return false;
    if (!SshMessage::parseBytes(in, i, n, out)) return false;
    idx = i;
    return true;
}

namespace {

// Whole word of the disposition text, in any case.
bool hasWord(const StringBuffer& text, const char* word) {
    StringBuffer lower(text.getString()), w(word);
    lower.toLowerCase();
    w.toLowerCase();
    const char* s = lower.getString();
    const unsigned n = w.getSize();
    for (const char* p = strstr(s, w.getString()); p; p = strstr(p + 1, w.getString())) {
        const char after = p[n];
        const bool wordEnd = !((after >= 'a' && after <= 'z') || (after >= '0' && after <= '9'));
        const bool wordStart = p == s || !((p[-1] >= 'a' && p[-1] <= 'z') || (p[-1] >= '0' && p[-1] <= '9'));
        if (wordStart && wordEnd) return true;
    }
    return false;
}

}  // namespace

const char* fxpMsgName(int type) {
    static const char* const kRequests[] = {
        "SSH_FXP_INIT",     "SSH_FXP_VERSION", "SSH_FXP_OPEN",   "SSH_FXP_CLOSE",    "SSH_FXP_READ",
        "SSH_FXP_WRITE",    "SSH_FXP_LSTAT",   "SSH_FXP_FSTAT",  "SSH_FXP_SETSTAT",  "SSH_FXP_FSETSTAT",
        "SSH_FXP_OPENDIR",  "SSH_FXP_READDIR", "SSH_FXP_REMOVE", "SSH_FXP_MKDIR",    "SSH_FXP_RMDIR",
        "SSH_FXP_REALPATH", "SSH_FXP_STAT",    "SSH_FXP_RENAME", "SSH_FXP_READLINK", "UNKNOWN",
        "SSH_FXP_LINK",     "SSH_FXP_BLOCK",   "SSH_FXP_UNBLOCK"};
    static const char* const kReplies[] = {"SSH_FXP_STATUS", "SSH_FXP_HANDLE", "SSH_FXP_DATA", "SSH_FXP_NAME",
                                           "SSH_FXP_ATTRS"};
    if (type >= 1 && type <= 23) return kRequests[type - 1];
    if (type >= 101 && type <= 105) return kReplies[type - 101];
    if (type == 200) return "SSH_FXP_EXTENDED";
    if (type == 201) return "SSH_FXP_EXTENDED_REPLY";
    return "UNKNOWN";
}

const char* fxStatusName(uint32_t code) {
    static const char* const kNames[] = {"SSH_FX_EOF",
                                         "SSH_FX_NO_SUCH_FILE",
                                         "SSH_FX_PERMISSION_DENIED",
                                         "SSH_FX_FAILURE",
                                         "SSH_FX_BAD_MESSAGE",
                                         "SSH_FX_NO_CONNECTION",
                                         "SSH_FX_CONNECTION_LOST",
                                         "SSH_FX_OP_UNSUPPORTED",
                                         "SSH_FX_INVALID_HANDLE",
                                         "SSH_FX_NO_SUCH_PATH",
                                         "SSH_FX_FILE_ALREADY_EXISTS",
                                         "SSH_FX_WRITE_PROTECT",
                                         "SSH_FX_NO_MEDIA",
                                         "SSH_FX_NO_SPACE_ON_FILESYSTEM",
                                         "SSH_FX_QUOTA_EXCEEDED",
                                         "SSH_FX_UNKNOWN_PRINCIPAL",
                                         "SSH_FX_LOCK_CONFLICT",
                                         "SSH_FX_DIR_NOT_EMPTY",
                                         "SSH_FX_NOT_A_DIRECTORY",
                                         "SSH_FX_INVALID_FILENAME",
                                         "SSH_FX_LINK_LOOP",
                                         "SSH_FX_CANNOT_DELETE",
                                         "SSH_FX_INVALID_PARAMETER",
                                         "SSH_FX_FILE_IS_A_DIRECTORY",
                                         "SSH_FX_BYTE_RANGE_LOCK_CONFLICT",
                                         "SSH_FX_BYTE_RANGE_LOCK_REFUSED",
                                         "SSH_FX_DELETE_PENDING",
                                         "SSH_FX_FILE_CORRUPT",
                                         "SSH_FX_OWNER_INVALID",
                                         "SSH_FX_GROUP_INVALID",
                                         "SSH_FX_NO_MATCHING_BYTE_RANGE_LOCK"};
    return code >= 1 && code <= 31 ? kNames[code - 1] : nullptr;
}

int cutPacket(DataBuffer& pending, DataBuffer& packet, LogBase& log) {
    if (pending.getSize() < 4) return 0;
    uint32_t idx = 0, len = 0;
    SshMessage::parseUint32(pending, idx, len);
    if (len > kMaxPacket) {
        log.LogError("SFTP packet length is too large.");
        log.LogDataUint32("packetLength", len);
        return -1;
    }
    const uint32_t whole = len + 4;  // cannot overflow below the cap
    if (pending.getSize() < whole) return 0;
    packet.clear();
    if (pending.getSize() == whole) {
        packet.takeData(pending);
        pending.clear();
        return 1;
    }
    if (!packet.append(pending.getData2(), whole)) return -1;
    pending.removeHead(whole);
    return 1;
}

bool parsePacketHeader(const DataBuffer& packet, unsigned char& type, uint32_t& requestId) {
    type = 0;
    requestId = 0;
    if (packet.getSize() <= 8) return false;
    type = packet.byteAt(4);
    uint32_t idx = 5;
    return SshMessage::parseUint32(packet, idx, requestId);
}

bool parseStatus(const DataBuffer& packet, uint32_t& code, StringBuffer& message) {
    code = 0;
    message.clear();
    uint32_t idx = 9;
    if (!SshMessage::parseUint32(packet, idx, code)) return false;
    // Version 3 servers of old may end the packet after the code.
    if (idx == packet.getSize()) return true;
    DataBuffer text;
    if (!readBoundedString(packet, idx, 65000, text)) return false;
    message.append(text);
    return true;
}

bool parseVersionReply(const DataBuffer& packet, uint32_t proposed, uint32_t& version, ExtPtrArraySb& names,
                       ExtPtrArraySb& data, LogBase& log, uint32_t* attributeMask) {
    version = 0;
    if (packet.getSize() < 9 || packet.byteAt(4) != kVersion) {
        log.LogError("The reply to FXP_INIT is not an FXP_VERSION message.");
        log.LogData("fxpMsgType", fxpMsgName(packet.byteAt(4)));
        return false;
    }
    uint32_t idx = 5;
    SshMessage::parseUint32(packet, idx, version);
    if (version < 3 || version > proposed) {
        log.LogError("The server answered with a protocol version outside the range proposed.");
        log.LogDataUint32("protocolVersionFromServer", version);
        log.LogDataUint32("proposedVersion", proposed);
        return false;
    }
    DataBuffer name, value;
    while (idx < packet.getSize()) {
        if (uint32_t(names.getSize()) >= kMaxExtensions) {
            log.LogError("Too many extensions in FXP_VERSION; the rest are ignored.");
            break;
        }
        if (!readBoundedString(packet, idx, kMaxExtensionText, name)) {
            log.LogError("Unable to parse extension name.");
            break;
        }
        if (name.empty()) {
            log.LogError("Extension name is empty.");
            break;
        }
        StringBuffer n;
        n.append(name);
        log.LogDataSb("extensionName", n);
        if (!readBoundedString(packet, idx, kMaxExtensionText, value)) {
            log.LogError("Unable to parse extension data.");
            break;
        }
        uint32_t at = 0, mask = 0;
        if (attributeMask && (n.equals("supported") || n.equals("supported2")) &&
            SshMessage::parseUint32(value, at, mask))
            *attributeMask = mask;
        StringBuffer v;
        v.append(value);
        if (!names.appendString(n.getString()) || !data.appendString(v.getString())) return false;
        log.LogDataSb("extensionData", v);
    }
    return true;
}

bool handleBytes(const char* hexText, DataBuffer& out, LogBase& log) {
    out.clear();
    StringBuffer text(hexText);
    const unsigned n = text.getSize();
    if (n == 0 || n % 2 != 0 || n > 2 * kMaxHandle || !text.isHexidecimal() || !out.appendEncoded(hexText, "hex")) {
        out.clear();
        log.LogError("The handle is not the hexadecimal text of a handle.");
        return false;
    }
    return true;
}

bool parseHandle(const DataBuffer& packet, StringBuffer& hexOut, LogBase& log) {
    hexOut.clear();
    uint32_t idx = 9, n = 0;
    DataBuffer handle;
    if (!SshMessage::parseUint32(packet, idx, n) || n > packet.getSize() - idx) {
        log.LogError("Failed to parse HANDLE message.");
        return false;
    }
    if (n == 0 || n > kMaxHandle) {
        log.LogError("The server's handle is empty or longer than 256 bytes.");
        log.LogDataUint32("handleLength", n);
        return false;
    }
    SshMessage::parseBytes(packet, idx, n, handle);
    static const char kHex[] = "0123456789ABCDEF";
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned char b = handle.byteAt(i);
        hexOut.appendChar(kHex[b >> 4]);
        hexOut.appendChar(kHex[b & 15]);
    }
    return true;
}

void openFlags(uint32_t version, const char* access, const char* disposition, bool quiet, uint32_t& desiredAccess,
               uint32_t& flags, LogBase& log) {
    const StringBuffer acc(access), disp(disposition);
    const bool v5 = version >= 5;
    if (acc.containsSubstringNoCase("readOnly")) {
        desiredAccess = 0x81;
        flags = 0x01;
    } else if (acc.containsSubstringNoCase("writeOnly")) {
        desiredAccess = 0x102;
        flags = 0x02;
    } else {
        desiredAccess = 0x183;
        flags = 0x03;
    }
    static const struct {
        const char* word;
        uint32_t v5Flags, v3Bits;
    } kDispositions[] = {{"createNew", 0, 0x28},
                         {"createTruncate", 1, 0x18},
                         {"openExisting", 2, 0},
                         {"openOrCreate", 3, 0x08},
                         {"truncateExisting", 4, 0x10}};
    uint32_t v5Flags = 0, v3Bits = 0;
    for (const auto& d : kDispositions)
        if (disp.containsSubstringNoCase(d.word)) {
            v5Flags = d.v5Flags;
            v3Bits = d.v3Bits;
            break;
        }
    if (hasWord(disp, "appendData")) {
        v5Flags |= 0x08;
        v3Bits |= 0x06;
    }
    static const struct {
        const char* word;
        uint32_t bit;
    } kV5Words[] = {{"appendDataAtomic", 0x10}, {"textMode", 0x20},       {"blockRead", 0x40},
                    {"blockWrite", 0x80},       {"blockDelete", 0x100},   {"blockAdvisory", 0x200},
                    {"noFollow", 0x400},        {"deleteOnClose", 0x800}, {"accessAuditAlarmInfo", 0x1000},
                    {"accessBackup", 0x2000},   {"backupStream", 0x4000}, {"overrideOwner", 0x8000}};
    for (const auto& w : kV5Words) {
        if (!disp.containsSubstringNoCase(w.word)) continue;
        v5Flags |= w.bit;
        if (w.bit == 0x20 && !quiet) log.LogInfo("Setting SSH_FXF_TEXT_MODE bit flag...");
        if (!v5) {
            StringBuffer note(w.word);
            note.append(" ignored because SFTP protocol version is too old.");
            log.LogInfo(note.getString());
        }
    }
    if (v5)
        flags = v5Flags;
    else
        flags |= v3Bits;
}

}  // namespace sftp
