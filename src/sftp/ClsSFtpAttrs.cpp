// One attribute of a remote file read or changed by one request: the
// three times (also as date-time objects and RFC 822 text), owner and
// group, the size in its 32-bit and text forms, and the permissions.
#include "core/LumvekCritSec.h"
#include "core/lvNum.h"
#include "net/SocketParams.h"
#include "platform/LumvekSysTime.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpCallParams.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SFtpWire.h"
#include "ssh/SshWire.h"
#include "util/ClsDateTime.h"

namespace {

const char* setterName(int which) {
    static const char* const names[] = {"SetCreateTime", "SetLastModifiedTime", "SetLastAccessTime"};
    return names[which];
}

}  // namespace

// ---- times ----

bool ClsSFtp::fileTimeCall(const char* method, FileTime which, XString& pathOrHandle, bool followLinks, bool isHandle,
                           LumvekSysTime& out, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext(method);
    if (!checkSession(m_log)) {
        leaveContext(false);
        return false;
    }
    m_log.LogDataBool("utcMode", m_utcMode);
    FetchedAttr f;
    if (!fetchForGetter(pathOrHandle, followLinks, isHandle, f, progress)) {
        leaveContext(false);
        return false;
    }
    const SFtpFileAttr& a = *f.attr;
    // Versions 4 to 6 carry 64-bit seconds; version 3 has 32 bits and no
    // creation time of its own.
    if (m_protocolVersion >= 4) {
        if (which == FileTime::kCreate)
            SFtpFileAttr::getSysTimeUTC(a.get_createTime(), a.get_createTimeNsec(), out);
        else if (which == FileTime::kModify)
            SFtpFileAttr::getSysTimeUTC(a.get_mtime(), a.get_mtimeNsec(), out);
        else
            SFtpFileAttr::getSysTimeUTC(a.get_atime(), a.get_atimeNsec(), out);
    } else {
        const uint32_t t = which == FileTime::kCreate   ? a.m_createTime32
                           : which == FileTime::kModify ? a.m_mtime32
                                                        : a.m_atime32;
        SFtpFileAttr::getSysTimeUTC32(t, out);
    }
    if (!m_utcMode) {
        m_log.LogInfo("Converting to local time...");
        out.toLocalSysTime();
    }
    StringBuffer text;
    out.getRfc822String(text);
    m_log.LogDataSb("dateTime", text);
    leaveContext(true);
    return true;
}

ClsDateTime* ClsSFtp::fileTimeDt(FileTime which, XString& pathOrHandle, bool followLinks, bool isHandle,
                                 ProgressEvent* progress) {
    static const char* const names[] = {"GetFileCreateDt", "GetFileLastModifiedDt", "GetFileLastAccessDt"};
    ClsDateTime* dt = ClsDateTime::createNewCls();
    if (!dt) return nullptr;
    if (fileTimeCall(names[int(which)], which, pathOrHandle, followLinks, isHandle, dt->getLumvekSysTime(), progress))
        return dt;
    dt->deleteSelf();
    return nullptr;
}

bool ClsSFtp::fileTimeStr(FileTime which, XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                          ProgressEvent* progress) {
    static const char* const names[] = {"GetFileCreateTimeStr", "GetFileLastModifiedStr", "GetFileLastAccessStr"};
    out.clear();
    LumvekSysTime t;
    if (!fileTimeCall(names[int(which)], which, pathOrHandle, followLinks, isHandle, t, progress)) return false;
    t.getRfc822StringX(out);
    return true;
}

bool ClsSFtp::GetFileCreateTime(XString& pathOrHandle, bool followLinks, bool isHandle, LumvekSysTime& out,
                                ProgressEvent* progress) {
    return fileTimeCall("GetFileCreateTime", FileTime::kCreate, pathOrHandle, followLinks, isHandle, out, progress);
}

ClsDateTime* ClsSFtp::GetFileCreateDt(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress) {
    return fileTimeDt(FileTime::kCreate, pathOrHandle, followLinks, isHandle, progress);
}

bool ClsSFtp::GetFileCreateTimeStr(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                                   ProgressEvent* progress) {
    return fileTimeStr(FileTime::kCreate, pathOrHandle, followLinks, isHandle, out, progress);
}

bool ClsSFtp::GetFileLastModified(XString& pathOrHandle, bool followLinks, bool isHandle, LumvekSysTime& out,
                                  ProgressEvent* progress) {
    return fileTimeCall("GetFileLastModified", FileTime::kModify, pathOrHandle, followLinks, isHandle, out, progress);
}

ClsDateTime* ClsSFtp::GetFileLastModifiedDt(XString& pathOrHandle, bool followLinks, bool isHandle,
                                            ProgressEvent* progress) {
    return fileTimeDt(FileTime::kModify, pathOrHandle, followLinks, isHandle, progress);
}

bool ClsSFtp::GetFileLastModifiedStr(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                                     ProgressEvent* progress) {
    return fileTimeStr(FileTime::kModify, pathOrHandle, followLinks, isHandle, out, progress);
}

bool ClsSFtp::GetFileLastAccess(XString& pathOrHandle, bool followLinks, bool isHandle, LumvekSysTime& out,
                                ProgressEvent* progress) {
    return fileTimeCall("GetFileLastAccess", FileTime::kAccess, pathOrHandle, followLinks, isHandle, out, progress);
}

ClsDateTime* ClsSFtp::GetFileLastAccessDt(XString& pathOrHandle, bool followLinks, bool isHandle,
                                          ProgressEvent* progress) {
    return fileTimeDt(FileTime::kAccess, pathOrHandle, followLinks, isHandle, progress);
}

bool ClsSFtp::GetFileLastAccessStr(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                                   ProgressEvent* progress) {
    return fileTimeStr(FileTime::kAccess, pathOrHandle, followLinks, isHandle, out, progress);
}

// ---- owner, group, size ----

bool ClsSFtp::ownerOrGroup(const char* method, bool owner, XString& pathOrHandle, bool followLinks, bool isHandle,
                           XString& out, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext(method);
    out.clear();
    if (!checkSession(m_log)) {
        leaveContext(false);
        return false;
    }
    FetchedAttr f;
    if (fetchForGetter(pathOrHandle, followLinks, isHandle, f, progress)) {
        if (m_protocolVersion >= 4) {
            if (owner)
                f.attr->getOwner(out);
            else
                f.attr->getGroup(out);
        } else {
            StringBuffer id;
            id.append(owner ? f.attr->m_uid : f.attr->m_gid);
            out.setFromSbUtf8(id);
        }
    }
    leaveContext(f.attr != nullptr);
    return f.attr != nullptr;
}

bool ClsSFtp::GetFileOwner(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                           ProgressEvent* progress) {
    return ownerOrGroup("GetFileOwner", true, pathOrHandle, followLinks, isHandle, out, progress);
}

bool ClsSFtp::GetFileGroup(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                           ProgressEvent* progress) {
    return ownerOrGroup("GetFileGroup", false, pathOrHandle, followLinks, isHandle, out, progress);
}

int ClsSFtp::GetFileSize32(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress) {
    const int64_t size = GetFileSize64(pathOrHandle, followLinks, isHandle, progress);
    return size < 0 || size > 0x7FFFFFFF ? -1 : int(size);
}

bool ClsSFtp::GetFileSizeStr(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                             ProgressEvent* progress) {
    out.clear();
    const int64_t size = GetFileSize64(pathOrHandle, followLinks, isHandle, progress);
    StringBuffer text;
    lv64::Int64ToString(size, text);
    out.setFromSbUtf8(text);
    return size >= 0;
}

// ---- setting times and permissions ----

bool ClsSFtp::setFileTime(FileTime which, XString& pathOrHandle, bool isHandle, LumvekSysTime& when, SocketParams& sp,
                          LogBase& log) {
    LogContextExitor inner(log, "setFileTime");
    log.LogDataX("remotePathOrHandle", pathOrHandle);
    log.LogDataBool("bIsHandle", isHandle);
    DataBuffer packed;
    if (m_protocolVersion < 4) {
        // Version 3 has no creation time, and one flag for access and
        // modification time together.
        if (which == FileTime::kCreate) {
            SshMessage::pack_uint32(sftpattr::kCreateTime, packed);
        } else {
            const uint32_t t = uint32_t(when.toUnixTime_gmt64());
            SshMessage::pack_uint32(sftpattr::kAcModTime, packed);
            SshMessage::pack_uint32(t, packed);
            SshMessage::pack_uint32(t, packed);
        }
    } else {
        static const uint32_t flags[] = {sftpattr::kCreateTime, sftpattr::kModifyTime, sftpattr::kAccessTime};
        SFtpFileAttr attr;
        attr.m_type = sftpattr::kUnknown;
        attr.m_validFlags = flags[int(which)];
        attr.setFromSysTime(int(flags[int(which)]), when);
        LogNull quiet(log);
        attr.packFileAttr(m_protocolVersion, packed, quiet);
    }
    DataBuffer body;
    bool ok = packHandleOrFilename(pathOrHandle, isHandle, body, log) && body.append(packed);
    uint32_t reqId = 0;
    ok = ok && sendFxpPacket(false, isHandle ? sftp::kFsetstat : sftp::kSetstat, body, reqId, sp, log);
    if (ok && readStatusResponse(setterName(int(which)), false, sp, log)) return true;
    // Servers over archives answer so for members they cannot touch.
    return ok && which == FileTime::kModify && m_lastStatusCode == sftp::kFxNoSuchFile &&
           m_lastStatusMessage.containsSubstring("is not extractable");
}

bool ClsSFtp::setLastModifiedTime(XString& pathOrHandle, bool isHandle, LumvekSysTime& when, SocketParams& sp,
                                  LogBase& log) {
    return setFileTime(FileTime::kModify, pathOrHandle, isHandle, when, sp, log);
}

bool ClsSFtp::setFileTimeCall(const char* method, FileTime which, XString& pathOrHandle, bool isHandle,
                              LumvekSysTime* when, XString* rfc822, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext(method);
    bool ok = checkSession(m_log);
    LumvekSysTime parsed;
    if (ok && rfc822) {
        LogContextExitor parse(m_log, "parseRfc822");
        ok = parsed.setFromRfc822String(rfc822->getUtf8(), m_log);
        if (!ok) {
            m_log.LogError("Invalid RFC 822 date-time.");
            m_log.LogDataX("dateTime", *rfc822);
        }
        when = &parsed;
    }
    if (ok) {
        m_log.LogDataX("filename", pathOrHandle);
        m_log.LogDataBool("isHandle", isHandle);
        StringBuffer text;
        when->getRfc822String(text);
        m_log.LogDataSb("DateTime", text);
        SFtpCallParams cp(*this, progress);
        ok = setFileTime(which, pathOrHandle, isHandle, *when, cp.sp, m_log);
    }
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::SetCreateTime(XString& pathOrHandle, bool isHandle, LumvekSysTime& when, ProgressEvent* progress) {
    return setFileTimeCall("SetCreateTime", FileTime::kCreate, pathOrHandle, isHandle, &when, nullptr, progress);
}

bool ClsSFtp::SetCreateDt(XString& pathOrHandle, bool isHandle, ClsDateTime& when, ProgressEvent* progress) {
    return setFileTimeCall("SetCreateDt", FileTime::kCreate, pathOrHandle, isHandle, &when.getLumvekSysTime(), nullptr,
                           progress);
}

bool ClsSFtp::SetCreateTimeStr(XString& pathOrHandle, bool isHandle, XString& rfc822, ProgressEvent* progress) {
    return setFileTimeCall("SetCreateTimeStr", FileTime::kCreate, pathOrHandle, isHandle, nullptr, &rfc822, progress);
}

bool ClsSFtp::SetLastModifiedTime(XString& pathOrHandle, bool isHandle, LumvekSysTime& when, ProgressEvent* progress) {
    return setFileTimeCall("SetLastModifiedTime", FileTime::kModify, pathOrHandle, isHandle, &when, nullptr, progress);
}

bool ClsSFtp::SetLastModifiedDt(XString& pathOrHandle, bool isHandle, ClsDateTime& when, ProgressEvent* progress) {
    return setFileTimeCall("SetLastModifiedDt", FileTime::kModify, pathOrHandle, isHandle, &when.getLumvekSysTime(),
                           nullptr, progress);
}

bool ClsSFtp::SetLastModifiedTimeStr(XString& pathOrHandle, bool isHandle, XString& rfc822, ProgressEvent* progress) {
    return setFileTimeCall("SetLastModifiedTimeStr", FileTime::kModify, pathOrHandle, isHandle, nullptr, &rfc822,
                           progress);
}

bool ClsSFtp::SetLastAccessTime(XString& pathOrHandle, bool isHandle, LumvekSysTime& when, ProgressEvent* progress) {
    return setFileTimeCall("SetLastAccessTime", FileTime::kAccess, pathOrHandle, isHandle, &when, nullptr, progress);
}

bool ClsSFtp::SetLastAccessDt(XString& pathOrHandle, bool isHandle, ClsDateTime& when, ProgressEvent* progress) {
    return setFileTimeCall("SetLastAccessDt", FileTime::kAccess, pathOrHandle, isHandle, &when.getLumvekSysTime(),
                           nullptr, progress);
}

bool ClsSFtp::SetLastAccessTimeStr(XString& pathOrHandle, bool isHandle, XString& rfc822, ProgressEvent* progress) {
    return setFileTimeCall("SetLastAccessTimeStr", FileTime::kAccess, pathOrHandle, isHandle, nullptr, &rfc822,
                           progress);
}

bool ClsSFtp::SetPermissions(XString& pathOrHandle, bool isHandle, unsigned permissions, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("SetPermissions");
    bool ok = checkSession(m_log);
    if (ok) {
        m_log.LogDataX("filename", pathOrHandle);
        m_log.LogDataBool("isHandle", isHandle);
        char octal[12];
        lv_0o(permissions, 4, octal);
        m_log.LogData("octalPermissions", octal);
        SFtpFileAttr attr;
        attr.m_type = sftpattr::kUnknown;
        attr.m_validFlags = sftpattr::kPermissions;
        attr.m_permissions = permissions;
        DataBuffer packed;
        LogNull quiet(m_log);
        attr.packFileAttr(m_protocolVersion, packed, quiet);
        SFtpCallParams cp(*this, progress);
        ok = setStat("SetPermissions", pathOrHandle, isHandle, packed, cp.sp, m_log);
    }
    leaveContext(ok);
    return ok;
}

// ---- public record forms ----

namespace {

// A getter's value, as local time, into the caller's record; the unset
// value too when the getter failed.
bool toLocalRecord(bool ok, LumvekSysTime& t, SYSTEMTIME& out) {
    t.toLocalSysTime();
    t.toSYSTEMTIME(out);
    return ok;
}

}  // namespace

bool ClsSFtp::GetFileCreateTime(XString& pathOrHandle, bool followLinks, bool isHandle, SYSTEMTIME& out,
                                ProgressEvent* progress) {
    LumvekSysTime t;
    return toLocalRecord(GetFileCreateTime(pathOrHandle, followLinks, isHandle, t, progress), t, out);
}

bool ClsSFtp::GetFileLastModified(XString& pathOrHandle, bool followLinks, bool isHandle, SYSTEMTIME& out,
                                  ProgressEvent* progress) {
    LumvekSysTime t;
    return toLocalRecord(GetFileLastModified(pathOrHandle, followLinks, isHandle, t, progress), t, out);
}

bool ClsSFtp::GetFileLastAccess(XString& pathOrHandle, bool followLinks, bool isHandle, SYSTEMTIME& out,
                                ProgressEvent* progress) {
    LumvekSysTime t;
    return toLocalRecord(GetFileLastAccess(pathOrHandle, followLinks, isHandle, t, progress), t, out);
}

bool ClsSFtp::SetCreateTime(XString& pathOrHandle, bool isHandle, SYSTEMTIME& localTime, ProgressEvent* progress) {
    LumvekSysTime t;
    t.fromSYSTEMTIME(localTime, true);
    return SetCreateTime(pathOrHandle, isHandle, t, progress);
}

bool ClsSFtp::SetLastModifiedTime(XString& pathOrHandle, bool isHandle, SYSTEMTIME& localTime,
                                  ProgressEvent* progress) {
    LumvekSysTime t;
    t.fromSYSTEMTIME(localTime, true);
    return SetLastModifiedTime(pathOrHandle, isHandle, t, progress);
}

bool ClsSFtp::SetLastAccessTime(XString& pathOrHandle, bool isHandle, SYSTEMTIME& localTime, ProgressEvent* progress) {
    LumvekSysTime t;
    t.fromSYSTEMTIME(localTime, true);
    return SetLastAccessTime(pathOrHandle, isHandle, t, progress);
}
