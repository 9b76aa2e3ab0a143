// The time members on the caller's SYSTEMTIME and FILETIME records: the
// component's own time getters and setters, with the record conversions.
#include "ftp/ClsFtp2.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"

namespace {

// A getter's value, as local time, into the caller's record; the unset value
// too when the getter failed.
template <class Key>
bool localRecord(ClsFtp2& c, bool (ClsFtp2::*get)(Key, LumvekSysTime&, ProgressEvent*), Key key, SYSTEMTIME& out,
                 ProgressEvent* progress) {
    LumvekSysTime t;
    const bool ok = (c.*get)(key, t, progress);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
    return ok;
}

bool utcRecord(ClsFtp2& c, bool (ClsFtp2::*get)(int, LumvekFileTime&, ProgressEvent*), int index, FILETIME& out,
               ProgressEvent* progress) {
    LumvekFileTime t;
    const bool ok = (c.*get)(index, t, progress);
    t.toFILETIME(out);
    return ok;
}

}  // namespace

bool ClsFtp2::GetLastModifiedTime(int index, SYSTEMTIME& out, ProgressEvent* progress) {
    return localRecord<int>(*this, &ClsFtp2::GetLastModifiedTime, index, out, progress);
}

bool ClsFtp2::GetCreateTime(int index, SYSTEMTIME& out, ProgressEvent* progress) {
    return localRecord<int>(*this, &ClsFtp2::GetCreateTime, index, out, progress);
}

bool ClsFtp2::GetLastModifiedTimeByName(XString& path, SYSTEMTIME& out, ProgressEvent* progress) {
    return localRecord<XString&>(*this, &ClsFtp2::GetLastModifiedTimeByName, path, out, progress);
}

bool ClsFtp2::GetCreateTimeByName(XString& path, SYSTEMTIME& out, ProgressEvent* progress) {
    return localRecord<XString&>(*this, &ClsFtp2::GetCreateTimeByName, path, out, progress);
}

bool ClsFtp2::GetLastModifiedFTime(int index, FILETIME& out, ProgressEvent* progress) {
    return utcRecord(*this, &ClsFtp2::GetLastModifiedFTime, index, out, progress);
}

bool ClsFtp2::GetCreateFTime(int index, FILETIME& out, ProgressEvent* progress) {
    return utcRecord(*this, &ClsFtp2::GetCreateFTime, index, out, progress);
}

bool ClsFtp2::SetRemoteFileDateTime(SYSTEMTIME& localTime, XString& path, ProgressEvent* progress) {
    LumvekSysTime t;
    t.fromSYSTEMTIME(localTime, true);
    return SetRemoteFileDateTime(t, path, progress);
}

void ClsFtp2::SetOldestDate(SYSTEMTIME& localTime) {
    LumvekSysTime t;
    t.fromSYSTEMTIME(localTime, true);
    SetOldestDate(t);
}
