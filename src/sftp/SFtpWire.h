// The SFTP packet vocabulary and the stateless pieces of the packet layer:
// message and status names, cutting whole packets out of gathered channel
// data, and reading VERSION and STATUS replies. A received packet is held
// whole, length field included: the type is at offset 4, the request id at
// 5 and the payload from 9.
#pragma once

#include <cstdint>

class DataBuffer;
class ExtPtrArraySb;
class LogBase;
class StringBuffer;

namespace sftp {

enum : unsigned char {
    kInit = 1,
    kVersion = 2,
    kOpen = 3,
    kClose = 4,
    kRead = 5,
    kWrite = 6,
    kLstat = 7,
    kFstat = 8,
    kSetstat = 9,
    kFsetstat = 10,
    kOpendir = 11,
    kReaddir = 12,
    kRemove = 13,
    kMkdir = 14,
    kRmdir = 15,
    kRealpath = 16,
    kStat = 17,
    kRename = 18,
    kReadlink = 19,
    kSymlink = 20,
    kLink = 21,
    kStatus = 101,
    kHandle = 102,
    kData = 103,
    kName = 104,
    kAttrs = 105,
    kExtended = 200,
    kExtendedReply = 201,
};

enum : uint32_t { kFxOk = 0, kFxEof = 1, kFxNoSuchFile = 2, kFxPermissionDenied = 3, kFxNoSuchPath = 10 };

// The largest packet accepted from a server; a bigger length fails before
// anything is gathered for it.
constexpr uint32_t kMaxPacket = 4000000;
// The protocol's limit on handles.
constexpr uint32_t kMaxHandle = 256;
// Limits on the extension pairs of a VERSION reply.
constexpr uint32_t kMaxExtensions = 100;
constexpr uint32_t kMaxExtensionText = 65000;

// A string field at idx as bytes (out replaced): its count is checked
// against max and against the bytes there before anything is taken.
bool readBoundedString(const DataBuffer& in, uint32_t& idx, uint32_t max, DataBuffer& out);

// The log name of a message type ("UNKNOWN" for any number without one).
const char* fxpMsgName(int type);
// The log name of a status code 1 to 31; null for 0 and above 31.
const char* fxStatusName(uint32_t code);

// Moves the first whole packet of pending into packet (emptied first) and
// keeps the rest in pending. 1: a packet was cut; 0: more bytes are needed;
// -1: the length field is above kMaxPacket (logged).
int cutPacket(DataBuffer& pending, DataBuffer& packet, LogBase& log);

// Type and request id of a packet longer than 8 bytes.
bool parsePacketHeader(const DataBuffer& packet, unsigned char& type, uint32_t& requestId);

// A STATUS reply's code and message; false when the packet is not a whole
// status (the message missing or longer than 65000 bytes).
bool parseStatus(const DataBuffer& packet, uint32_t& code, StringBuffer& message);

// A VERSION reply: its type must be kVersion and its version from 3 to
// proposed. The extension pairs are appended to names and data; a pair
// that cannot be read, an empty name, or more than kMaxExtensions pairs
// ends the list (logged) without failing the reply. attributeMask, when
// given, gets the supported-attribute mask of a "supported" or "supported2"
// extension (binary data, which the text pairs cannot hold) and is left
// alone when the server sends neither.
bool parseVersionReply(const DataBuffer& packet, uint32_t proposed, uint32_t& version, ExtPtrArraySb& names,
                       ExtPtrArraySb& data, LogBase& log, uint32_t* attributeMask = nullptr);

// The handle string at offset 9 (1 to kMaxHandle bytes) as upper-case hex.
bool parseHandle(const DataBuffer& packet, StringBuffer& hexOut, LogBase& log);
// The bytes of a handle's text: an even number of hex digits and nothing
// else, so that a path given for a handle is refused before it is sent.
bool handleBytes(const char* hexText, DataBuffer& out, LogBase& log);

// The access and flag words of an OPEN request for the version from the
// access and disposition texts; notes about ignored words go to log.
void openFlags(uint32_t version, const char* access, const char* disposition, bool quiet, uint32_t& desiredAccess,
               uint32_t& flags, LogBase& log);

}  // namespace sftp
