// Server bytes read as POP3 answers: the first byte picks how the rest is
// cut into arrival pieces; the terminator search over the pieces must agree
// with a search of the whole, and the reply it delimits, the STAT answer
// and both listing forms are parsed, and message data unstuffed. Never a
// fault; listings keep message numbers within the cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "mail/Pop3Listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 300000) return 0;
    const size_t step = size_t(data[0]) + 1;
    const uint8_t* d = data + 1;
    const size_t n = size - 1;

    pop3::MultiLineEnd whole(true);
    const size_t endWhole = whole.scan(d, n);
    pop3::MultiLineEnd pieces(true);
    size_t endPieces = 0;
    for (size_t have = 0; have < n && !endPieces;) {
        have = have + step < n ? have + step : n;
        endPieces = pieces.scan(d, have);
    }
    if (endWhole != endPieces) __builtin_trap();
    if (endWhole && (endWhole < 3 || d[endWhole - 1] != '\n' || d[endWhole - 3] != '.')) __builtin_trap();

    const size_t replyLen = endWhole ? endWhole : n;
    const std::string text(reinterpret_cast<const char*>(d), replyLen);
    int count = 0;
    uint32_t total = 0;
    pop3::parseStat(text.c_str(), count, total);
    for (bool uidl : {false, true}) {
        std::vector<pop3::ListingEntry> out;
        unsigned dropped = 0;
        pop3::parseListing(text.data(), text.size(), uidl, out, dropped);
        for (const auto& e : out)
            if (e.msgNum < 0 || e.msgNum > pop3::kMaxMsgNum || (uidl && (e.uidl.empty() || e.uidl.size() > 70)))
                __builtin_trap();
    }
    DataBuffer message;
    message.append(d, unsigned(replyLen));
    pop3::unstuffMessage(message);
    if (message.getSize() > replyLen) __builtin_trap();
    return 0;
}
