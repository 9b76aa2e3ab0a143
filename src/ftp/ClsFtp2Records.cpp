// The time members on the caller's SYSTEMTIME and FILETIME records: the
// component's own time getters and setters, with the record conversions.
#include "ftp/ClsFtp2.h"
#include "platform/LumvekFileTime.h"
#include "platform/LumvekSysTime.h"

namespace {

// A getter's value, as local time, into the caller's record; the unset value
// too when the getter failed.
bool toLocalRecord(bool ok, LumvekSysTime& t, SYSTEMTIME& out) {
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
    return ok;
}

bool toUtcRecord(bool ok, const LumvekFileTime& t, FILETIME& out) {
    t.toFILETIME(out);
    return ok;
}

}  // namespace

bool ClsFtp2::GetLastModifiedTime(int index, SYSTEMTIME& out, ProgressEvent* progress) {
    LumvekSysTime t;
    return toLocalRecord(GetLastModifiedTime(index, t, progress), t, out);
}

bool ClsFtp2::GetCreateTime(int index, SYSTEMTIME& out, ProgressEvent* progress) {
    LumvekSysTime t;
    return toLocalRecord(GetCreateTime(index, t, progress), t, out);
}

bool ClsFtp2::GetLastModifiedTimeByName(XString& path, SYSTEMTIME& out, ProgressEvent* progress) {
    LumvekSysTime t;
    return toLocalRecord(GetLastModifiedTimeByName(path, t, progress), t, out);
}

bool ClsFtp2::GetCreateTimeByName(XString& path, SYSTEMTIME& out, ProgressEvent* progress) {
    LumvekSysTime t;
    return toLocalRecord(GetCreateTimeByName(path, t, progress), t, out);
}

bool ClsFtp2::GetLastModifiedFTime(int index, FILETIME& out, ProgressEvent* progress) {
    LumvekFileTime t;
    return toUtcRecord(GetLastModifiedFTime(index, t, progress), t, out);
}

bool ClsFtp2::GetCreateFTime(int index, FILETIME& out, ProgressEvent* progress) {
    LumvekFileTime t;
    return toUtcRecord(GetCreateFTime(index, t, progress), t, out);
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
