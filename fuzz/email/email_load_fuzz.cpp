// Outside bytes read as an email (as MIME and as a POP3 reply), then
// written back and read again. When raw 8-bit bytes or NULs stand in the
// recipient fields and nowhere else in the header, the second reading must
// give the same recipients, address for address, as the first (the writer
// sends such a list again address by address). No list may gain a
// recipient, whatever the header holds (a second To field among it). Raw
// bytes in other fields are left out of the first rule: the reader then
// guesses one charset for the whole header, which may read the UTF-8 the
// writer sends for an address otherwise. The shape is not compared: the
// reader repairs it (a type it normalises can make the next reading group
// text and HTML as alternatives).
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/LogBase.h"
#include "email/Email2.h"
#include "platform/lvIoParams.h"

namespace {

constexpr unsigned kLongestCompared = 60;

bool startsNoCase(const uint8_t* p, size_t n, const char* word) {
    for (size_t i = 0; word[i]; ++i)
        if (i >= n || (p[i] | 0x20) != word[i]) return false;
    return true;
}

// Whether 8-bit bytes or NULs stand in a To, Cc or Bcc field of the header
// (up to the first empty line) and in no other field.
bool rawOnlyInRecipientFields(const uint8_t* data, size_t size) {
    bool inRecipients = false, rawRecipients = false;
    for (size_t line = 0; line < size;) {
        size_t end = line;
        while (end < size && data[end] != '\n') ++end;
        size_t n = end - line;
        if (n && data[line + n - 1] == '\r') --n;
        if (n == 0) break;
        const uint8_t* p = data + line;
        if (p[0] != ' ' && p[0] != '\t') {
            const char* names[] = {"to:", "cc:", "bcc:"};
            inRecipients = false;
            for (const char* name : names) inRecipients = inRecipients || startsNoCase(p, n, name);
        }
        for (size_t i = 0; i < n; ++i) {
            if (p[i] != 0 && p[i] <= 0x7F) continue;
            if (!inRecipients) return false;
            rawRecipients = true;
        }
        line = end + 1;
    }
    return rawRecipients;
}

int numRecipients(const Email2& e) {
    int n = 0;
    for (int kind : {Email2::kTo, Email2::kCc, Email2::kBcc}) n += e.getNumRecipients(kind);
    return n;
}

// Every recipient of each kind, address and name, in order; longest is
// the longest name or address.
std::string recipients(const Email2& e, unsigned& longest) {
    std::string out;
    longest = 0;
    for (int kind : {Email2::kTo, Email2::kCc, Email2::kBcc}) {
        for (int i = 0; i < e.getNumRecipients(kind); ++i) {
            StringBuffer addr, name;
            e.getRecipientAddrUtf8(kind, i, addr);
            e.getRecipientNameUtf8(kind, i, name);
            out += std::to_string(kind) + '<' + addr.getString() + '>' + name.getString() + '\n';
            longest = std::max({longest, addr.getSize(), name.getSize()});
        }
    }
    return out;
}

void readWriteRead(Email2* e, bool exact) {
    if (!e) return;
    LogNull log;
    e->safeguardBodies(log);
    StringBuffer out;
    _lvIoParams io;
    e->assembleMimeBody2(out, nullptr, false, nullptr, io, log, 0, false);
    e->getNumAttachments(log);
    DataBuffer body;
    e->getEffectiveBodyData(body, log);
    DataBuffer written;
    written.append(out.getString(), out.getSize());
    _lvEmailCommon* common = _lvEmailCommon::createNewObject();
    common->incRefCount();
    Email2* again = Email2::createFromMimeDb(common, written, false, true, nullptr, log, false);
    // What this library wrote, it can read.
    if (!again) __builtin_trap();
    // A name too long for the line limit is still cut inside its encoded
    // word; such lists are left out of the comparison.
    unsigned longest = 0, longestAgain = 0;
    const std::string first = recipients(*e, longest);
    const std::string second = recipients(*again, longestAgain);
    if (exact && longest <= kLongestCompared && second != first) __builtin_trap();
    if (numRecipients(*again) > numRecipients(*e)) __builtin_trap();
    delete again;
    delete Email2::createFromMimeText2(common, out, true, false, nullptr, log, true);
    common->decRefCount();
    delete e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    LogNull log;
    for (bool pop3 : {false, true}) {
        DataBuffer bytes;
        bytes.append(data, static_cast<uint32_t>(size));
        _lvEmailCommon* common = _lvEmailCommon::createNewObject();
        common->incRefCount();
        Email2* e = pop3 ? Email2::createFromPop3(common, bytes, false, nullptr, log)
                         : Email2::createFromMimeDb(common, bytes, false, true, nullptr, log, false);
        common->decRefCount();
        readWriteRead(e, rawOnlyInRecipientFields(data, size));
    }
    return 0;
}
