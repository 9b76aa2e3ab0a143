// Frames from a server, read one after another off bytes in memory until
// the reader stops. The first byte sets the room a message may fill. A
// frame read whole must bring exactly its length, never more than the room
// for data, never more than 125 bytes for control.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "rest/WebSocketFrame.h"

namespace {

class MemorySource : public websocket::FrameSource {
public:
    MemorySource(const uint8_t* begin, const uint8_t* end) : m_next(begin), m_end(end) {}
    bool receiveN(unsigned n, DataBuffer& out, LogBase&) override {
        if (static_cast<size_t>(m_end - m_next) < n) return false;
        out.append(m_next, n);
        m_next += n;
        return true;
    }

private:
    const uint8_t* m_next;
    const uint8_t* const m_end;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint64_t limit = static_cast<uint64_t>(data[0]) << 10;
    MemorySource source(data + 1, data + size);
    LogNull log;
    DataBuffer message;
    for (;;) {
        websocket::FrameHead head;
        const uint64_t room = limit > message.getSize() ? limit - message.getSize() : 0;
        DataBuffer payload;
        if (websocket::readFrame(source, room, head, payload, log) != websocket::ReadStatus::kOk) break;
        if (payload.getSize() != head.length) abort();
        if (websocket::isControl(head.opcode)) {
            if (payload.getSize() > websocket::kMaxControlPayload) abort();
        } else if (payload.getSize() > room) {
            abort();
        } else {
            message.append(payload);
            if (head.fin) message.clear();
        }
    }
    return 0;
}
