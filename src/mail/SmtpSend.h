// One SMTP send job: the envelope, the message, and what the server made of
// each recipient. The mail manager fills it, runs it once (or once more on a
// new connection when m_retryOnNewConnection asks for it) and reads the
// results.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class LogBase;
class SocketParams;
class _lvOutput;

// Writes a message as MIME onto the DATA stream, instead of bytes held in
// the job.
class SmtpMimeSource {
public:
    virtual ~SmtpMimeSource() {}
    virtual bool mimeAssembler(_lvOutput* out, bool dotStuff, SocketParams& sp, LogBase& log) = 0;
};

class SmtpSend : public LumvekObject {
public:
    SmtpSend();
    unsigned heapUsage() const override;

    StringBuffer m_mailFrom;
    ExtPtrArraySb m_recipients;
    DataBuffer m_mimeData;
    // Not owned; when set, the message comes from it and m_mimeData is unused.
    SmtpMimeSource* m_mimeSource = nullptr;
    // The message's size, for progress, when it is streamed.
    unsigned m_mimeSize = 0;
    bool m_verifyOnly = false;
    bool m_allowPipelining = true;
    int m_progressTotal = 0;
    ExtPtrArraySb m_badAddresses;
    ExtPtrArraySb m_goodAddresses;
    int m_numAccepted = 0;
    int m_numSent = 0;
    bool m_retryOnNewConnection = false;
};
