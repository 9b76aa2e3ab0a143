// One SMTP send job: the envelope, the message, and what the server made of
// each recipient. The mail manager fills it, runs it once (or once more on a
// new connection when m_retryOnNewConnection asks for it) and reads the
// results.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class SmtpSend : public LumvekObject {
public:
    SmtpSend();
    unsigned heapUsage() const override;

    StringBuffer m_mailFrom;
    ExtPtrArraySb m_recipients;
    DataBuffer m_mimeData;
    bool m_verifyOnly = false;
    bool m_allowPipelining = true;
    int m_progressTotal = 0;
    ExtPtrArraySb m_badAddresses;
    ExtPtrArraySb m_goodAddresses;
    int m_numAccepted = 0;
    int m_numSent = 0;
    bool m_retryOnNewConnection = false;
};
