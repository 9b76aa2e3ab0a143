// The email's date as the component shows it: a GMT value (EmailDate), the
// same instant in the machine's zone (LocalDate), their RFC 822 texts, and
// the date-time object forms.
#include "core/LumvekCritSec.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "platform/LumvekSysTime.h"
#include "platform/lvDateParser.h"
#include "util/ClsDateTime.h"

void ClsEmail::emailDate(bool local, LumvekSysTime& out) {
    if (m_email) {
        m_email->getDate(out);
        if (m_log.m_verboseLogging) out.logSysTime("rawSysTime", m_log);
        if (local)
            out.toLocalSysTime();
        else
            out.toGmtSysTime();
        if (m_log.m_verboseLogging) out.logSysTime(local ? "localSysTime" : "gmtSysTime", m_log);
    } else if (local) {
        out.getCurrentLocal();
    } else {
        out.getCurrentGmt();
    }
    _lvDateParser::checkFixSystemTime(out);
}

void ClsEmail::storeDate(LumvekSysTime& t) {
    t.logSysTime("dateTime", m_log);
    if (!m_email) return;
    // The zone written comes from the value's own mark: GMT, or the machine
    // zone's offset at that instant for a local value.
    StringBuffer text;
    _lvDateParser::generateDateRFC822(t, text);
    m_email->setDate(text.getString(), m_log, true);
}

void ClsEmail::get_EmailDate(SYSTEMTIME& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "get_EmailDate");
    LumvekSysTime t;
    emailDate(false, t);
    t.toSYSTEMTIME(out);
}

void ClsEmail::put_EmailDate(const SYSTEMTIME& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_EmailDate");
    LumvekSysTime t;
    t.fromSYSTEMTIME(value, false);
    storeDate(t);
}

void ClsEmail::get_LocalDate(SYSTEMTIME& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "get_LocalDate");
    LumvekSysTime t;
    emailDate(true, t);
    t.toSYSTEMTIME(out);
}

void ClsEmail::put_LocalDate(const SYSTEMTIME& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, "put_LocalDate");
    // A local date names the machine zone's time, so it is stored with
    // that zone's offset rather than read as GMT.
    LumvekSysTime t;
    t.fromSYSTEMTIME(value, true);
    storeDate(t);
}

void ClsEmail::get_EmailDateStr(XString& out) {
    CritSecExitor cs(this);
    LumvekSysTime t;
    emailDate(false, t);
    StringBuffer text;
    _lvDateParser::generateDateRFC822(t, text);
    out.setFromSbUtf8(text);
}

void ClsEmail::get_LocalDateStr(XString& out) {
    CritSecExitor cs(this);
    LumvekSysTime t;
    emailDate(true, t);
    StringBuffer text;
    _lvDateParser::generateDateRFC822(t, text);
    out.setFromSbUtf8(text);
}

void ClsEmail::putDateText(XString& value, const char* context) {
    CritSecExitor cs(this);
    LogContextExitor ctx(m_log, context);
    // The parser yields GMT, so a stored text is normalised to GMT.
    LumvekSysTime t;
    if (!m_email || !t.setFromRfc822String(value.getUtf8(), m_log)) return;
    storeDate(t);
}

void ClsEmail::put_EmailDateStr(XString& value) { putDateText(value, "put_EmailDateStr"); }
void ClsEmail::put_LocalDateStr(XString& value) { putDateText(value, "put_LocalDateStr"); }

ClsDateTime* ClsEmail::GetDt() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDt");
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (!dt) return nullptr;
    LumvekSysTime t;
    emailDate(false, t);
    dt->setFromLumvekSysTime(t);
    return dt;
}

bool ClsEmail::SetDt(ClsDateTime& dt) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDt");
    if (!m_email) {
        m_log.LogError("This is an empty email object.");
        return false;
    }
    LumvekSysTime t;
    dt.GetAsDateTime(false, t);
    storeDate(t);
    return true;
}

int ClsEmail::get_NumDaysOld() {
    CritSecExitor cs(this);
    StringBuffer date;
    LogNull quiet;
    if (!m_email || !m_email->getHeaderFieldUtf8("Date", date, quiet)) return -9999;
    date.trim2();
    if (date.getSize() == 0) return -9999;
    LumvekSysTime t;
    m_email->getDate(t);
    return t.getNumDaysOld();
}
