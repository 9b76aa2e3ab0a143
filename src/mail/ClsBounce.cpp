/*
 * Runs the bounce classifier over one email at a time and keeps its verdict until the next
 * examination. An email object, an EML file or MIME text can be given; the last two are first
 * turned into a temporary email, and all three paths meet in examineEmail, which makes a new
 * BounceCheck for every run. The component's lock is held from loading to storing, so the two text
 * getters, which take it too, cannot see results half replaced.
 */
#include "mail/ClsBounce.h"

#include <memory>
#include <new>

#include "core/StringBuffer.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "mail/BounceCheck.h"

namespace {

// Ends an email through deleteSelf instead of a plain delete, so unique_ptr can release it on each
// way out of the methods below.
struct EmailReleaser {
    void operator()(ClsEmail* e) const {
        if (e) e->deleteSelf();
    }
};
using OwnedEmail = std::unique_ptr<ClsEmail, EmailReleaser>;

}  // namespace

ClsBounce* ClsBounce::createNewCls() { return new (std::nothrow) ClsBounce(); }

ClsBounce::ClsBounce() { setClassNumber(kClassNumber); }

ClsBounce::~ClsBounce() {}

// The type number is the index into the table, so the texts must stay in the order of
// BounceCheck::Type: 6, kAutoReply, gives "Auto-reply or out-of-office".
const char* ClsBounce::getBounceTypeDescrip(int type) {
    static const char* const kDescriptions[] = {"Not a bounce.",
                                                "Hard bounce",
                                                "Soft bounce",
                                                "General bounce, email address not available",
                                                "General bounce, email address is available",
                                                "Sender blocked",
                                                "Auto-reply or out-of-office",
                                                "Transient status message",
                                                "Subscribe request",
                                                "Unsubscribe request",
                                                "Virus notification",
                                                "Suspected bounce.",
                                                "Challenge/response",
                                                "Address change notification",
                                                "DSN relay success notification",
                                                "Abuse/fraud feedback report"};
    // The 16 is the number of texts and has to grow with the table; -1 and 16 both give
    // "Undefined" without reading the array.
    return type >= 0 && type < 16 ? kDescriptions[type] : "Undefined";
}

void ClsBounce::get_BounceAddress(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_bounceAddress);
}

void ClsBounce::get_BounceData(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_bounceData);
}

// A failed examination must not leave the previous email's verdict to be
// read as this one's.
void ClsBounce::clearResults() {
    // Zero is also kNotBounce, so only the return value of the Examine method tells a failure from
    // an ordinary email.
    m_bounceType = 0;
    m_bounceAddress.clear();
    m_bounceData.clear();
}

// The caller must hold the component's lock, since the results are written here.
bool ClsBounce::examineEmail(ClsEmail& email) {
    Email2* tree = email.get_email2_careful();
    if (!tree) {
        m_log.LogError("Email is empty");
        clearResults();
        return false;
    }
    BounceCheck check;
    StringBuffer address, data;
    m_bounceType = check.checkEmail(*tree, address, data, m_log);
    m_log.LogDataLong("BounceType", m_bounceType);
    m_log.LogDataSb("BounceAddress", address);
    m_log.LogData("BounceTypeDescrip", getBounceTypeDescrip(m_bounceType));
    m_bounceAddress.setFromSbUtf8(address);
    m_bounceData.setFromSbUtf8(data);
    return true;
}

bool ClsBounce::ExamineEmail(ClsEmail& email) {
    CritSecExitor cs(this);
    // The email belongs to the caller, so it stays locked while the classifier works on its tree.
    // The other two methods examine an email of their own and need no second lock.
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "ExamineEmail");
    const bool ok = examineEmail(email);
    logSuccessFailure(ok);
    return ok;
}

bool ClsBounce::ExamineEml(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExamineEml");
    StringBuffer mime;
    if (!mime.loadFromFile(path, &m_log)) {
        clearResults();
        return false;
    }
    OwnedEmail email(ClsEmail::createNewCls());
    bool ok = email && email->setFromMimeText(mime, true, false, m_log);
    if (ok)
        ok = examineEmail(*email);
    else
        clearResults();
    // On failure the results are already empty here: examineEmail clears them itself, and the else
    // branch covers an email that could not be created or parsed.
    logSuccessFailure(ok);
    return ok;
}

bool ClsBounce::ExamineMime(XString& mime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ExamineMime");
    OwnedEmail email(ClsEmail::createNewCls());
    bool ok = email != nullptr;
    if (ok) {
        // The loader's messages go to the email's own log; the classifier
        // runs on whatever it produced.
        email->SetFromMimeText(mime);
        ok = examineEmail(*email);
    } else {
        clearResults();
    }
    logSuccessFailure(ok);
    return ok;
}
