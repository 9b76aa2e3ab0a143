#include "sftp/SFtpFile.h"

#include <cstdio>
#include <new>

#include "core/LumvekCritSec.h"
#include "core/XString.h"
#include "platform/LumvekSysTime.h"
#include "util/ClsDateTime.h"

_lvSFtpFile* _lvSFtpFile::createNewObject() { return new (std::nothrow) _lvSFtpFile(); }

void _lvSFtpFile::copyFromSFtpFile(const _lvSFtpFile& other) {
    m_name.clear();
    if (other.m_name.m_str) m_name.copyUtf8String(StringBuffer(other.m_name.m_str));
    m_attrs.copyAttrs(other.m_attrs);
}

ClsSFtpFile* ClsSFtpFile::createNewCls() { return new (std::nothrow) ClsSFtpFile(); }

ClsSFtpFile::ClsSFtpFile() { setClassNumber(kClassNumber); }

ClsSFtpFile::~ClsSFtpFile() {}

void ClsSFtpFile::loadSFtpFile(const _lvSFtpFile& entry) {
    CritSecExitor cs(this);
    m_entry.copyFromSFtpFile(entry);
}

void ClsSFtpFile::get_Filename(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (checkObjectValidity()) out.appendUtf8(m_entry.nameUtf8());
}

int64_t ClsSFtpFile::get_Size64() {
    CritSecExitor cs(this);
    return checkObjectValidity() ? int64_t(m_entry.m_attrs.m_size) : 0;
}

int ClsSFtpFile::get_Size32() {
    CritSecExitor cs(this);
    if (!checkObjectValidity()) return 0;
    const uint64_t size = m_entry.m_attrs.m_size;
    return (size >> 32) ? -1 : int(uint32_t(size));
}

void ClsSFtpFile::get_SizeStr(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!checkObjectValidity()) return;
    char buf[24];
    snprintf(buf, sizeof buf, "%lld", static_cast<long long>(m_entry.m_attrs.m_size));
    out.appendUtf8(buf);
}

bool ClsSFtpFile::attribBit(uint32_t bit) {
    CritSecExitor cs(this);
    return checkObjectValidity() && (m_entry.m_attrs.get_attribBits() & bit) != 0;
}

int ClsSFtpFile::get_Permissions() {
    CritSecExitor cs(this);
    return checkObjectValidity() ? int(m_entry.m_attrs.m_permissions) : 0;
}

int ClsSFtpFile::get_Uid() {
    CritSecExitor cs(this);
    return checkObjectValidity() ? int(m_entry.m_attrs.m_uid) : 0;
}

int ClsSFtpFile::get_Gid() {
    CritSecExitor cs(this);
    return checkObjectValidity() ? int(m_entry.m_attrs.m_gid) : 0;
}

void ClsSFtpFile::get_Owner(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (checkObjectValidity()) m_entry.m_attrs.getOwner(out);
}

void ClsSFtpFile::get_Group(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (checkObjectValidity()) m_entry.m_attrs.getGroup(out);
}

uint8_t ClsSFtpFile::fileType() {
    CritSecExitor cs(this);
    return checkObjectValidity() ? m_entry.m_attrs.m_type : 0;
}

bool ClsSFtpFile::get_IsRegular() { return fileType() == sftpattr::kRegular; }
bool ClsSFtpFile::get_IsDirectory() { return fileType() == sftpattr::kDirectory; }
bool ClsSFtpFile::get_IsSymLink() { return fileType() == sftpattr::kSymlink; }

void ClsSFtpFile::get_FileType(XString& out) {
    static const char* const kWords[] = {"directory", "symLink",    "special",     "unknown",
                                         "socket",    "charDevice", "blockDevice", "fifo"};
    CritSecExitor cs(this);
    out.clear();
    if (!checkObjectValidity()) return;
    const uint8_t t = fileType();
    out.appendUtf8(t >= 2 && t <= 9 ? kWords[t - 2] : "regular");
}

bool ClsSFtpFile::localTime(Which which, LumvekSysTime& out, LogBase& log) {
    const SFtpFileAttr& a = m_entry.m_attrs;
    const int64_t t64 = which == kAccess ? a.get_atime() : which == kCreate ? a.get_createTime() : a.get_mtime();
    const uint32_t t32 = which == kAccess ? a.m_atime32 : which == kCreate ? a.m_createTime32 : a.m_mtime32;
    if (t64 != 0) {
        SFtpFileAttr::getSysTimeUTC(t64, 0, out);
        if (log.m_verboseLogging) log.LogSystemTime("sysDateTime", out);
    } else if (t32 != 0) {
        SFtpFileAttr::getSysTimeUTC32(t32, out);
        if (log.m_verboseLogging) log.LogSystemTime("dateTime", out);
    } else {
        out.getCurrentGmt();
        if (log.m_verboseLogging) log.LogInfo("No date/time found, using current date/time");
    }
    out.toLocalSysTime();
    return true;
}

bool ClsSFtpFile::timeMember(Which which, const char* name, LumvekSysTime& out) {
    CritSecExitor cs(this);
    if (!checkObjectValidity()) return false;
    LogContextExitor ctx(*this, name);
    const bool ok = localTime(which, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtpFile::get_LastAccessTime(LumvekSysTime& out) { return timeMember(kAccess, "LastAccessTime", out); }
bool ClsSFtpFile::get_CreateTime(LumvekSysTime& out) { return timeMember(kCreate, "CreateTime", out); }
bool ClsSFtpFile::get_LastModifiedTime(LumvekSysTime& out) { return timeMember(kModify, "LastModifiedTime", out); }

void ClsSFtpFile::timeText(Which which, const char* name, XString& out) {
    out.clear();
    LumvekSysTime t;
    if (timeMember(which, name, t)) t.getRfc822StringX(out);
}

void ClsSFtpFile::get_LastAccessTimeStr(XString& out) { timeText(kAccess, "LastAccessTimeStr", out); }
void ClsSFtpFile::get_CreateTimeStr(XString& out) { timeText(kCreate, "CreateTimeStr", out); }
void ClsSFtpFile::get_LastModifiedTimeStr(XString& out) { timeText(kModify, "LastModifiedTimeStr", out); }

void ClsSFtpFile::timeRecord(Which which, const char* name, SYSTEMTIME& out) {
    LumvekSysTime t;
    timeMember(which, name, t);
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
}

ClsDateTime* ClsSFtpFile::timeObject(Which which, const char* name) {
    CritSecExitor cs(this);
    if (!checkObjectValidity()) return nullptr;
    LogContextExitor ctx(*this, name);
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (dt) localTime(which, dt->getLumvekSysTime(), m_log);
    logSuccessFailure(dt != nullptr);
    return dt;
}

ClsDateTime* ClsSFtpFile::GetLastAccessDt() { return timeObject(kAccess, "GetLastAccessDt"); }
ClsDateTime* ClsSFtpFile::GetCreateDt() { return timeObject(kCreate, "GetCreateDt"); }
ClsDateTime* ClsSFtpFile::GetLastModifiedDt() { return timeObject(kModify, "GetLastModifiedDt"); }
