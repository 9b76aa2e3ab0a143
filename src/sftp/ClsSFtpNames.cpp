// Operations on names: directory listings with the name filters, removal,
// directories, renames, symbolic and hard links, and fsync.
#include "core/LumvekCritSec.h"
#include "net/SocketParams.h"
#include "platform/ProgressMonitor.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpCallParams.h"
#include "sftp/ClsSFtpDir.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SFtpWire.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"

namespace {

void splitPatterns(XString& text, ExtPtrArraySb& out) {
    out.setOwnsObjects(true);
    StringBuffer(text.getUtf8()).splitAndTrim(out, ';', true, true);
}

}  // namespace

bool ClsSFtp::openDir(bool quiet, XString& path, XString& handleOut, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "openDir");
    handleOut.clear();
    if (!quiet) {
        log.LogDataX("path", path);
        if (log.m_verboseLogging) log.LogDataQP("pathUtf8_QP", path.getUtf8());
    }
    StringBuffer adjusted(path.getUtf8());
    adjusted.replaceCharUtf8('\\', '/');
    while (adjusted.getSize() > 1 && adjusted.lastChar() == '/') adjusted.shorten(1);
    if (!adjusted.equals(path.getUtf8()) && !quiet) log.LogDataSb("autoAdjustedPath", adjusted);
    XString sendPath;
    sendPath.appendUtf8(adjusted.getString());
    if (m_transport && m_transport->serverVersion().equals("SSH-2.0-mod_sftp/0.9.9")) {
        bool owned = false;
        SFtpFileAttr* a = fetchAttributes(true, sendPath, false, false, true, owned, sp, log);
        if (owned) delete a;
        if (!a) {
            log.LogError("Directory does not exist.");
            return false;
        }
    }
    DataBuffer body;
    if (!SshMessage::pack_filename(sendPath, m_filenameCharset, body)) return false;
    uint32_t reqId = 0;
    if (!sendFxpPacket(false, sftp::kOpendir, body, reqId, sp, log)) return false;
    if (!quiet) log.LogInfo("Sent FXP_OPENDIR");
    DataBuffer reply;
    unsigned char type = 0;
    if (!readPacket2(reply, type, reqId, sp, log)) {
        log.LogError("Failed to receive response to FXP_OPENDIR, disconnecting...");
        sftp_disconnect(log);
        return false;
    }
    if (type == sftp::kHandle) {
        StringBuffer hex;
        if (!sftp::parseHandle(reply, hex, log)) return false;
        if (!quiet) log.LogDataSb("handle", hex);
        SftpLastRead rec;
        rec.path.setString(adjusted);
        m_handles[hex.getString()] = rec;
        handleOut.appendUtf8(hex.getString());
        return true;
    }
    if (type == sftp::kStatus) {
        logStatusResponse2("FXP_OPENDIR", reply, log);
        log.LogDataX("path", path);
        const bool inaccessible =
            m_lastStatusCode == sftp::kFxPermissionDenied || m_lastStatusCode == sftp::kFxNoSuchPath;
        if (quiet && inaccessible && m_log.m_uncommonOptions.containsSubstringNoCase("SkipInaccessibleRemoteDirs")) {
            log.LogInfo("skipping path due to likely permissions issue.");
            return true;
        }
        return false;
    }
    log.LogError("Unexpected response to FXP_OPENDIR");
    log.LogData("fxpMsgType", sftp::fxpMsgName(type));
    return false;
}

bool ClsSFtp::OpenDir(XString& path, XString& handleOut, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("OpenDir");
    handleOut.clear();
    if (!checkSession(m_log)) {
        leaveContext(false);
        return false;
    }
    StringBuffer p(path.getUtf8());
    if (p.containsSubstring("+mode=binary") || p.containsSubstring("+mode=text")) m_isCoZ = true;
    m_log.LogDataUint32("IdleTimeoutMs", m_idleTimeoutMs);
    SFtpCallParams cp(*this, progress);
    const bool ok = openDir(false, path, handleOut, cp.sp, m_log);
    leaveContext(ok);
    return ok;
}

ClsSFtpDir* ClsSFtp::readDir(bool quiet, XString& handle, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "readDir");
    if (!quiet) {
        log.LogDataX("handle", handle);
        if (m_filenameCharset.getSize()) log.LogDataSb("FilenameCharset", m_filenameCharset);
    }
    auto it = m_handles.find(handle.getUtf8());
    if (it == m_handles.end()) {
        log.LogError("Invalid handle.");
        log.LogDataX("handle", handle);
        return nullptr;
    }
    ExtPtrArraySb mustMatch, mustNotMatch;
    splitPatterns(m_readDirMustMatch, mustMatch);
    splitPatterns(m_readDirMustNotMatch, mustNotMatch);
    ClsSFtpDir* dir = ClsSFtpDir::createNewCls();
    if (!dir) return nullptr;
    DataBuffer body;
    bool ok = packHandleOrFilename(handle, true, body, log);
    int emptyReplies = 0;
    while (ok) {
        uint32_t reqId = 0;
        if (!sendFxpPacket(false, sftp::kReaddir, body, reqId, sp, log)) {
            log.LogError("Failed to send READDIR message.");
            ok = false;
            break;
        }
        LogContextExitor rctx(log, "getReadDirResponse");
        DataBuffer reply;
        unsigned char type = 0;
        if (!readPacket2(reply, type, reqId, sp, log)) {
            log.LogError("Failed to read response to READDIR, disconnecting...");
            sftp_disconnect(log);
            ok = false;
            break;
        }
        if (type == sftp::kName) {
            uint32_t count = 0;
            if (!dir->loadSshFxpName(quiet, m_includeDotDirs, int(m_protocolVersion), m_filenameCharset, reply,
                                     mustMatch, mustNotMatch, count, log)) {
                log.LogError("Failed to parse FXP_NAME response.");
                ok = false;
                break;
            }
            emptyReplies = count ? 0 : emptyReplies + 1;
            if (emptyReplies >= 4) break;
            continue;
        }
        if (type == sftp::kStatus) {
            setLastStatusProps(reply);
            if (m_lastStatusCode == sftp::kFxEof) {
                if (!quiet) log.LogInfo("Received end-of-dir status.");
                break;
            }
            logStatusResponse2("FXP_READDIR", reply, log);
            ok = false;
            break;
        }
        log.LogError("Unexpected response.");
        log.LogData("fxpMsgType", sftp::fxpMsgName(type));
        ok = false;
    }
    if (!ok) {
        dir->deleteSelf();
        return nullptr;
    }
    dir->setOriginalPath(it->second.path);
    return dir;
}

ClsSFtpDir* ClsSFtp::ReadDir(XString& handle, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("ReadDir");
    if (!checkEmptyHandle(handle, m_log)) {
        leaveContext(false);
        return nullptr;
    }
    if (!checkSession(m_log)) {
        leaveContext(false);
        return nullptr;
    }
    SFtpCallParams cp(*this, progress);
    ClsSFtpDir* dir = readDir(false, handle, cp.sp, m_log);
    leaveContext(dir != nullptr);
    return dir;
}

bool ClsSFtp::removeFile2(bool quiet, XString& path, uint32_t& code, StringBuffer& message, SocketParams& sp,
                          LogBase& log) {
    LogContextExitor ctx(log, "removeFile");
    if (!quiet) log.LogDataX("remotePath", path);
    DataBuffer body;
    if (!SshMessage::pack_filename(path, m_filenameCharset, body)) return false;
    uint32_t reqId = 0;
    if (!sendFxpPacket(false, sftp::kRemove, body, reqId, sp, log)) return false;
    return readStatusResponse2("FXP_REMOVE", code, message, sp, log);
}

bool ClsSFtp::removeFile1(XString& path, SocketParams& sp, LogBase& log) {
    uint32_t code = 0;
    StringBuffer message;
    if (removeFile2(false, path, code, message, sp, log)) return true;
    if (!m_transport || !m_transport->serverVersion().containsSubstring("GlobalScape")) {
        // No retry under the home directory: that would remove another file
        // than the one named.
        return false;
    }
    StringBuffer p(path.getUtf8());
    p.replaceCharUtf8('\\', '/');
    if (p.beginsWith("/")) return false;
    LogContextExitor ctx(log, "retryWithLeadingSlash");
    StringBuffer slashed("/");
    slashed.append(p);
    XString retry;
    retry.appendUtf8(slashed.getString());
    return removeFile2(false, retry, code, message, sp, log);
}

bool ClsSFtp::RemoveFile(XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("RemoveFile");
    bool ok = checkSession(m_log);
    if (ok) {
        m_log.LogDataUint32("IdleTimeoutMs", m_idleTimeoutMs);
        SFtpCallParams cp(*this, progress);
        ok = removeFile1(path, cp.sp, m_log);
    }
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::createDir(XString& path, bool quiet, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "createDir");
    log.LogDataX("path", path);
    DataBuffer body;
    if (!SshMessage::pack_filename(path, m_filenameCharset, body)) return false;
    SFtpFileAttr attr;
    attr.m_type = sftpattr::kDirectory;
    attr.packFileAttr(m_protocolVersion, body, log);
    uint32_t reqId = 0;
    bool ok =
        sendFxpPacket(false, sftp::kMkdir, body, reqId, sp, log) && readStatusResponse("FXP_MKDIR", quiet, sp, log);
    if (!ok) {
        log.LogInfo("Note 1: CreateDir can fail if the directory already exists.");
        log.LogInfo(
            "Note 2: Some SFTP servers require the path of the directory to be created to end in a \"/\" char.");
    }
    return ok;
}

bool ClsSFtp::CreateDir(XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("CreateDir");
    bool ok = checkSession(m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = createDir(path, false, cp.sp, m_log);
    }
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::twoPathRequest(const char* method, unsigned char type, const char* extension, XString& oldPath,
                             XString& newPath, const char* statusName, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, method);
    bool ok = checkSession(m_log);
    if (ok) {
        m_log.LogDataX("oldPath", oldPath);
        m_log.LogDataX("newPath", newPath);
        DataBuffer body;
        if (extension) SshMessage::pack_string(extension, body);
        ok = SshMessage::pack_filename(oldPath, m_filenameCharset, body) &&
             SshMessage::pack_filename(newPath, m_filenameCharset, body);
        if (type == sftp::kRename && m_protocolVersion >= 5) SshMessage::pack_uint32(0, body);
        SFtpCallParams cp(*this, progress);
        uint32_t reqId = 0;
        ok = ok && sendFxpPacket(false, type, body, reqId, cp.sp, m_log) &&
             readStatusResponse(statusName, false, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::RenameFileOrDir(XString& oldPath, XString& newPath, ProgressEvent* progress) {
    return twoPathRequest("RenameFile", sftp::kRename, nullptr, oldPath, newPath, "FXP_RENAME", progress);
}

bool ClsSFtp::SymLink(XString& oldPath, XString& newPath, ProgressEvent* progress) {
    return twoPathRequest("SymLink", sftp::kSymlink, nullptr, oldPath, newPath, "FXP_SYMLINK", progress);
}

bool ClsSFtp::HardLink(XString& oldPath, XString& newPath, ProgressEvent* progress) {
    return twoPathRequest("HardLink", sftp::kExtended, "hardlink@openssh.com", oldPath, newPath, "FXP_EXTENDED",
                          progress);
}

bool ClsSFtp::Fsync(XString& handle, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Fsync");
    bool ok = checkSession(m_log);
    if (ok) {
        DataBuffer body;
        SshMessage::pack_string("fsync@openssh.com", body);
        ok = packHandleOrFilename(handle, true, body, m_log);
        SFtpCallParams cp(*this, progress);
        uint32_t reqId = 0;
        ok = ok && sendFxpPacket(false, sftp::kExtended, body, reqId, cp.sp, m_log) &&
             readStatusResponse("FXP_EXTENDED", false, cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::RemoveDir(XString& path, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("RemoveDir");
    bool ok = checkSession(m_log);
    if (ok) {
        m_log.LogDataX("path", path);
        DataBuffer body;
        SFtpCallParams cp(*this, progress);
        uint32_t reqId = 0;
        ok = SshMessage::pack_filename(path, m_filenameCharset, body) &&
             sendFxpPacket(false, sftp::kRmdir, body, reqId, cp.sp, m_log) &&
             readStatusResponse("FXP_RMDIR", false, cp.sp, m_log);
    }
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::nameRequest(const char* requestName, unsigned char type, const DataBuffer& body, XString& out,
                          uint32_t& count, SocketParams& sp, LogBase& log) {
    count = 0;
    uint32_t reqId = 0;
    if (!sendFxpPacket(false, type, body, reqId, sp, log)) return false;
    DataBuffer reply;
    unsigned char replyType = 0;
    if (!readPacket2(reply, replyType, reqId, sp, log)) {
        log.LogError("Failed to read response, disconnecting...");
        sftp_disconnect(log);
        return false;
    }
    if (replyType == sftp::kStatus) {
        logStatusResponse2(requestName, reply, log);
        return false;
    }
    if (replyType != sftp::kName) {
        log.LogError("Unexpected response.");
        log.LogData("fxpMsgType", sftp::fxpMsgName(replyType));
        return false;
    }
    log.LogInfo("Received FXP_NAME response.");
    // The listing parser bounds the count and the names by the bytes
    // present and refuses names that do not decode.
    ClsSFtpDir* dir = ClsSFtpDir::createNewCls();
    if (!dir) return false;
    ExtPtrArraySb none1, none2;
    const bool ok =
        dir->loadSshFxpName(true, true, int(m_protocolVersion), m_filenameCharset, reply, none1, none2, count, log);
    if (!ok)
        log.LogError("Failed to parse FXP_NAME response..");
    else if (dir->get_NumFilesAndDirs() > 0)
        dir->GetFilename(0, out);
    dir->deleteSelf();
    return ok;
}

bool ClsSFtp::ReadLink(XString& path, XString& out, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadLink");
    out.clear();
    bool ok = checkSession(m_log);
    if (ok) {
        m_log.LogDataX("path", path);
        DataBuffer body;
        SFtpCallParams cp(*this, progress);
        uint32_t count = 0;
        ok = SshMessage::pack_filename(path, m_filenameCharset, body) &&
             nameRequest("FXP_READLINK", sftp::kReadlink, body, out, count, cp.sp, m_log);
        // A link has one target; any other count is a broken reply.
        if (ok && (count != 1 || out.isEmpty())) {
            m_log.LogError("The READLINK reply does not hold exactly one name.");
            m_log.LogDataUint32("count", count);
            out.clear();
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSFtp::RealPath(XString& path, XString& composePath, XString& out, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("RealPath");
    out.clear();
    bool ok = checkSession(m_log);
    if (ok) {
        m_log.LogDataX("originalPath", path);
        m_log.LogDataX("composePath", composePath);
        DataBuffer body;
        ok = SshMessage::pack_filename(path, m_filenameCharset, body);
        // Versions 3 and 4 know no control byte or compose path.
        if (ok && !composePath.isEmpty() && m_protocolVersion >= 5) {
            body.appendChar(1);
            ok = SshMessage::pack_filename(composePath, m_filenameCharset, body);
        }
        SFtpCallParams cp(*this, progress);
        uint32_t count = 0;
        ok = ok && nameRequest("FXP_REALPATH", sftp::kRealpath, body, out, count, cp.sp, m_log);
        if (ok && count == 0) m_log.LogInfo("No filenames in response.");
    }
    leaveContext(ok);
    return ok;
}
