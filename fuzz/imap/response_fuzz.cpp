// Server bytes read by the engine as complete responses, one command after
// another, on a connection whose bytes are all already buffered; each
// response is then asked every question the result set answers. Never a
// fault; every element read is non-empty and ends in LF.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "imap/ImapResultSet.h"
#include "imap/_lvImap.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 300000) return 0;
    Socket2* s = Socket2::createNewSocket2();
    if (!s) return 0;
    s->incRefCount();
    s->addRumBuffered(data, unsigned(size));
    _lvImap imap;
    imap.adoptSocket(s);
    imap.setKeepSessionLog(true);
    imap.limits().maxLineBytes = 65536;
    imap.limits().maxLiteralBytes = 200000;
    LogNull log;
    SocketParams sp(nullptr);
    static const char* const kCommands[] = {"FETCH", "SEARCH", "SORT", "STORE"};
    for (int i = 0; i < 1000 && imap.socket(); ++i) {
        StringBuffer tag;
        imap.getNextTag(tag);
        ImapResultSet rs;
        rs.setTag(tag.getString());
        rs.setCommand(kCommands[i % 4]);
        const bool complete = imap.getCompleteResponse(tag.getString(), rs.getArray2(), log, sp);
        for (int j = 0; j < rs.lines().getSize(); ++j) {
            const StringBuffer* e = rs.lines().sbAt(j);
            if (!e || e->getSize() == 0 || e->lastChar() != '\n') __builtin_trap();
        }
        if (complete && rs.lines().getSize() == 0) __builtin_trap();
        rs.isOK(false, log);
        rs.hasUntaggedNO();
        std::vector<uint32_t> numbers;
        rs.getSearchMessageSet(numbers, log);
        rs.getFetchUidsMessageSet(numbers);
        ImapFlags flags;
        rs.getFlags(flags);
        for (int j = 0; j < rs.lines().getSize(); ++j) {
            uint32_t id = 0;
            ImapFlags messageFlags;
            StringBuffer date;
            DataBuffer mime;
            // A message read from a response lies within it.
            if (_lvImap::fetchedMessage(*rs.lines().sbAt(j), j & 1, id, messageFlags, date, mime) &&
                (id == 0 || mime.getSize() > rs.lines().sbAt(j)->getSize()))
                __builtin_trap();
        }
        if (!complete) break;
    }
    return 0;
}
