// The JSON array component's members that read from or write to the data
// components: string builders and dates. This component's lock is taken
// first, the argument's after it.
#include "core/XString.h"
#include "json/ClsJsonArray.h"
#include "platform/LumvekSysTime.h"
#include "util/ClsDateTime.h"
#include "util/ClsDtObj.h"
#include "util/ClsStringBuilder.h"

bool ClsJsonArray::LoadSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadSb");
    CritSecExitor csSb(&sb);
    return loadJsonArray(sb.m_str, m_log);
}

bool ClsJsonArray::EmitSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "EmitSb");
    CritSecExitor csSb(&sb);
    StringBuffer& out = sb.m_str.getUtf8Sb_rw();
    const unsigned before = out.getSize();
    const bool ok = emitToSb(out, m_log);
    if (!ok) out.chopAt(before);
    return ok;
}

bool ClsJsonArray::DateAt(int index, ClsDateTime& dateTime) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DateAt");
    StringBuffer text;
    return sbAt(index, text) && dateTime.loadAnyFormat(true, text);
}

bool ClsJsonArray::DtAt(int index, bool local, ClsDtObj& dateObject) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DtAt");
    StringBuffer text;
    if (!sbAt(index, text)) return false;
    LumvekSysTime time;
    if (!time.loadAnyFormat(local, text)) return false;
    CritSecExitor csDt(&dateObject);
    ClsDateTime::sysTimeToDtObj(time, local, dateObject);
    return true;
}
