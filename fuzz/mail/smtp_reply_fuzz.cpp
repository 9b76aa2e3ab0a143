// Server bytes read as SMTP replies, one after another, by the engine's
// reply reader on a connection whose bytes are all already buffered; each
// complete reply is also scanned as an EHLO reply. Never a fault; a reply
// read has at least one line, each ending in LF, and no line beyond the cap.
#include <cstddef>
#include <cstdint>

#include "core/LogBase.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpResponse.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 300000) return 0;
    Socket2* s = Socket2::createNewSocket2();
    if (!s) return 0;
    s->incRefCount();
    s->addRumBuffered(data, unsigned(size));
    SmtpConnImpl smtp;
    smtp.adoptSocket(s);
    LogNull log;
    SocketParams sp(nullptr);
    for (int i = 0; i < 10000 && smtp.socket(); ++i) {
        SmtpResponse* reply = smtp.readSmtpResponse("fuzz", sp, log);
        if (!reply) continue;
        if (reply->m_lines.getSize() == 0) __builtin_trap();
        for (int j = 0; j < reply->m_lines.getSize(); ++j) {
            const StringBuffer* line = reply->m_lines.sbAt(j);
            if (!line || line->lastChar() != '\n' || line->getSize() > kMaxSmtpReplyLine + 2048) __builtin_trap();
        }
        smtp.scanEhloReply(*reply, log);
        delete reply;
    }
    return 0;
}
