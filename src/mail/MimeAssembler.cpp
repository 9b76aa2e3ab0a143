#include "mail/MimeAssembler.h"

#include "core/LogBase.h"
#include "email/Email2.h"
#include "mail/SmtpDotStuff.h"
#include "net/SocketParams.h"

namespace {
constexpr unsigned kStuffedPiece = 32768;
}

_lvMimeAssembler::~_lvMimeAssembler() { delete m_emailToAssemble; }

void _lvMimeAssembler::setEmailToAssemble(Email2* email) {
    if (email == m_emailToAssemble) return;
    delete m_emailToAssemble;
    m_emailToAssemble = email;
}

bool _lvMimeAssembler::mimeAssembler(_lvOutput* out, bool dotStuff, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "mimeAssembler");
    if (!out) {
        log.LogError("out is null.");
        return false;
    }
    if (!m_emailToAssemble) {
        log.LogError("no email to assemble.");
        return false;
    }
    StringBuffer unused;
    bool ok;
    if (dotStuff) {
        // Stuffing the whole stream, not only the bodies the writer leaves
        // unencoded, also covers a quoted-printable line that starts with a
        // period.
        DotStuffOutput stuffed(*out, kStuffedPiece);
        ok = m_emailToAssemble->assembleMimeBody2(unused, &stuffed, false, "ZOD-", sp, log, 0, false) &&
             stuffed.flush(sp, log);
    } else {
        ok = m_emailToAssemble->assembleMimeBody2(unused, out, false, "ZOD-", sp, log, 0, false);
    }
    clearEmailToAssemble();
    return ok;
}
