// Outside bytes read as an email (as MIME and as a POP3 reply), then
// written back and read again. A message read as MIME with a 7-bit header
// must not gain a recipient on the way: a damaged field written back as it
// was read must read as no more addresses than before. Raw 8-bit header
// bytes and NULs are left out of that: the reader decodes them by a
// guessed charset and the writer sends them encoded, which the next
// reading may split otherwise. The shape is not compared either: the
// reader repairs it (a type it normalises can make the next reading group
// text and HTML as alternatives).
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/LogBase.h"
#include "email/Email2.h"
#include "platform/lvIoParams.h"

namespace {

// Whether the header (up to the first empty line) is 7-bit text: no 8-bit
// byte and no NUL, which no field may hold (RFC 5322 section 2.2).
bool sevenBitHeader(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (data[i] >= 0x80 || data[i] == 0) return false;
        if (data[i] == '\n' &&
            (i + 1 < size && (data[i + 1] == '\n' || (data[i + 1] == '\r' && i + 2 < size && data[i + 2] == '\n'))))
            return true;
    }
    return true;
}

int numRecipients(const Email2& e) {
    int n = 0;
    for (int kind : {Email2::kTo, Email2::kCc, Email2::kBcc}) n += e.getNumRecipients(kind);
    return n;
}

void readWriteRead(Email2* e, bool countRecipients) {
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
    if (countRecipients && numRecipients(*again) > numRecipients(*e)) __builtin_trap();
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
        readWriteRead(e, !pop3 && sevenBitHeader(data, size));
    }
    return 0;
}
