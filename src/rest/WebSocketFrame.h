// The frame layer of RFC 6455: the header a client writes, the masking of
// payloads, and the strict reader of the frames a server sends. The reader
// pulls bytes from any source, so it runs the same over a connection and
// over memory.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;

namespace websocket {

enum Opcode : int {
    kContinuation = 0,
    kText = 1,
    kBinary = 2,
    kClose = 8,
    kPing = 9,
    kPong = 10,
};

// RFC 6455 section 5.5: control payloads are at most 125 bytes.
constexpr unsigned kMaxControlPayload = 125;
// RFC 6455 section 7.4.1 status codes the client sends on its own.
constexpr int kCloseProtocolError = 1002;
constexpr int kCloseMessageTooBig = 1009;
// Longest header: 2 bytes, 8 length bytes, 4 key bytes.
constexpr unsigned kMaxHeader = 14;

// The Sec-WebSocket-Accept value a server must answer the key with
// (RFC 6455 section 4.2.2): base64 of the SHA-1 of key and the GUID.
void acceptValue(const StringBuffer& key, StringBuffer& out);

// Writes the header of a masked frame; the number of bytes written.
// firstByte holds FIN and the opcode.
unsigned encodeHeader(unsigned char firstByte, uint64_t length, uint32_t maskKey, unsigned char out[kMaxHeader]);
// XORs n bytes with the key, byte i with key byte (offset + i) mod 4.
void mask(unsigned char* data, unsigned n, const unsigned char key[4], uint64_t offset);

// Where the reader gets its bytes.
class FrameSource {
public:
    virtual ~FrameSource() {}
    // Appends exactly n bytes to out, or fails.
    virtual bool receiveN(unsigned n, DataBuffer& out, LogBase& log) = 0;
};

struct FrameHead {
    bool fin = false;
    // Byte 0 without FIN: reserved bits set make it no known opcode.
    int opcode = 0;
    bool masked = false;
    unsigned char key[4] = {0, 0, 0, 0};
    uint64_t length = 0;
};

enum class ReadStatus {
    kOk,
    kIoFailed,       // the source failed
    kOver4GB,        // a length of 2^32 or more
    kOverLimit,      // more than the caller's room
    kBadControl,     // a control frame longer than 125 bytes or not final
    kInvalidOpcode,  // a payload under an opcode of no kind
};

// Reads one frame: the head, then the payload appended to payload as it
// arrives (never reserved from the peer's length), unmasked. Data frames
// may bring at most room bytes. An empty payload is not checked for its
// opcode.
ReadStatus readFrame(FrameSource& source, uint64_t room, FrameHead& head, DataBuffer& payload, LogBase& log);

bool isControl(int opcode);
// The name of a known opcode; null for the others.
const char* opcodeName(int opcode);

}  // namespace websocket
