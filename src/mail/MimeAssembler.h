// The one prepared email a mail manager holds while the SMTP transaction
// streams it onto the connection as MIME. Owns the email.
#pragma once

#include "mail/SmtpSend.h"

class Email2;

class _lvMimeAssembler : public SmtpMimeSource {
public:
    _lvMimeAssembler() = default;
    ~_lvMimeAssembler() override;
    _lvMimeAssembler(const _lvMimeAssembler&) = delete;
    _lvMimeAssembler& operator=(const _lvMimeAssembler&) = delete;

    // Takes ownership, deleting any email held before.
    void setEmailToAssemble(Email2* email);
    void clearEmailToAssemble() { setEmailToAssemble(nullptr); }
    Email2* emailToAssemble() const { return m_emailToAssemble; }

    // Writes the held email without its "ZOD-" fields, dot-stuffed when
    // asked, then deletes it.
    bool mimeAssembler(_lvOutput* out, bool dotStuff, SocketParams& sp, LogBase& log) override;

private:
    Email2* m_emailToAssemble = nullptr;
};
