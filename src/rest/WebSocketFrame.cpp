#include "rest/WebSocketFrame.h"

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "crypto/Sha1.h"

namespace websocket {

namespace {

// RFC 6455 section 1.3: appended to the key before hashing.
const char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Payloads are read in pieces of this size, so memory follows what arrived.
constexpr unsigned kReadPiece = 65536;

uint64_t bigEndian(const unsigned char* p, unsigned n) {
    uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

void acceptValue(const StringBuffer& key, StringBuffer& out) {
    StringBuffer keyed;
    keyed.append(key);
    keyed.append(kAcceptGuid);
    unsigned char digest[_lvSha1::kDigestLen];
    _lvSha1::sha1_bytes(reinterpret_cast<const unsigned char*>(keyed.getString()), keyed.getSize(), digest);
    out.clear();
    out.appendBase64(digest, sizeof digest);
}

unsigned encodeHeader(unsigned char firstByte, uint64_t length, uint32_t maskKey, unsigned char out[kMaxHeader]) {
    unsigned n = 0;
    out[n++] = firstByte;
    if (length <= 125) {
        out[n++] = static_cast<unsigned char>(0x80 | length);
    } else if (length <= 0xFFFF) {
        out[n++] = 0x80 | 126;
        out[n++] = static_cast<unsigned char>(length >> 8);
        out[n++] = static_cast<unsigned char>(length);
    } else {
        out[n++] = 0x80 | 127;
        for (int shift = 56; shift >= 0; shift -= 8) out[n++] = static_cast<unsigned char>(length >> shift);
    }
    // The key goes least significant byte first.
    for (int i = 0; i < 4; ++i) out[n++] = static_cast<unsigned char>(maskKey >> (8 * i));
    return n;
}

void mask(unsigned char* data, unsigned n, const unsigned char key[4], uint64_t offset) {
    for (unsigned i = 0; i < n; ++i) data[i] ^= key[(offset + i) & 3];
}

bool isControl(int opcode) { return opcode == kClose || opcode == kPing || opcode == kPong; }

const char* opcodeName(int opcode) {
    switch (opcode) {
        case kContinuation: return "Continuation";
        case kText: return "Text";
        case kBinary: return "Binary";
        case kClose: return "Close";
        case kPing: return "Ping";
        case kPong: return "Pong";
        default: return nullptr;
    }
}

ReadStatus readFrame(FrameSource& source, uint64_t room, FrameHead& head, DataBuffer& payload, LogBase& log) {
    DataBuffer bytes;
    if (!source.receiveN(2, bytes, log)) return ReadStatus::kIoFailed;
    const unsigned char* p = bytes.getData2();
    head.fin = (p[0] & 0x80) != 0;
    head.opcode = p[0] & 0x7F;
    head.masked = (p[1] & 0x80) != 0;
    head.length = p[1] & 0x7F;
    if (log.m_verboseLogging) {
        log.LogDataBool("finalFrame", head.fin);
        log.LogDataLong("opcode", head.opcode);
    }
    if (head.length >= 126) {
        const unsigned n = head.length == 126 ? 2 : 8;
        bytes.clear();
        if (!source.receiveN(n, bytes, log)) return ReadStatus::kIoFailed;
        head.length = bigEndian(bytes.getData2(), n);
    }
    if (log.m_verboseLogging) log.LogDataInt64("payloadLen", static_cast<int64_t>(head.length));
    if (head.masked) {
        bytes.clear();
        if (!source.receiveN(4, bytes, log)) return ReadStatus::kIoFailed;
        for (int i = 0; i < 4; ++i) head.key[i] = bytes.getData2()[i];
    }
    if (head.length >> 32) {
        log.LogError("Exceeded 4GB limit for frame payload length");
        return ReadStatus::kOver4GB;
    }
    if (head.length == 0) return ReadStatus::kOk;
    if (isControl(head.opcode)) {
        if (head.length > kMaxControlPayload || !head.fin) {
            log.LogError("A control frame must be final and carry at most 125 bytes.");
            log.LogDataInt64("payloadLen", static_cast<int64_t>(head.length));
            return ReadStatus::kBadControl;
        }
    } else if (!opcodeName(head.opcode)) {
        log.LogError("Invalid opcode.");
        log.LogDataLong("opcode", head.opcode);
        return ReadStatus::kInvalidOpcode;
    } else if (head.length > room) {
        log.LogError("The frame would pass the message size limit.");
        log.LogDataInt64("payloadLen", static_cast<int64_t>(head.length));
        log.LogDataInt64("roomLeft", static_cast<int64_t>(room));
        return ReadStatus::kOverLimit;
    }
    const unsigned start = payload.getSize();
    for (uint64_t done = 0; done < head.length;) {
        const uint64_t left = head.length - done;
        const unsigned piece = left < kReadPiece ? static_cast<unsigned>(left) : kReadPiece;
        if (!source.receiveN(piece, payload, log)) return ReadStatus::kIoFailed;
        if (head.masked) mask(payload.getData2() + start + done, piece, head.key, done);
        done += piece;
    }
    return ReadStatus::kOk;
}

}  // namespace websocket
