// The frame of every POP3 member of the mail manager: the lock, the log
// context, the session when one is needed, and the outcome line.
#pragma once

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "mail/ClsDureVoz.h"
#include "mail/DureVozCall.h"

namespace durevoz {

// A UTF-8 literal as the XString that component members take.
struct Text : XString {
    explicit Text(const char* s) { setFromUtf8(s); }
};

}  // namespace durevoz

template <class Body>
bool ClsDureVoz::popCall(const char* name, ProgressEvent* progress, bool begin, bool needSession, Body&& body) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, name);
    m_log.clearLastJsonData();
    CallParams cp(*this, progress);
    bool ok;
    if (begin && !popBegin(cp.sp)) {
        ok = false;
    } else if (needSession && !m_pop3.inTransactionState()) {
        m_log.LogError("Must have a POP3 session already established.");
        ok = false;
    } else {
        ok = body(cp.sp);
    }
    m_pop3.setProgressAmounts(0, 0);
    logSuccessFailure(ok);
    return ok;
}
