// Operations on one remote file: attributes (with the cache), open with
// access and disposition, attribute blocks from local files, owner, group
// and times, and closing handles.
#include <new>

#include "core/LumvekCritSec.h"
#include "core/lvNum.h"
#include "net/SocketParams.h"
#include "platform/LumvekSysTime.h"
#include "platform/ProgressMonitor.h"
#include "platform/lvFileInfo.h"
#include "sftp/ClsSFtp.h"
#include "sftp/SFtpCallParams.h"
#include "sftp/SFtpFileAttr.h"
#include "sftp/SFtpWire.h"
#include "ssh/SshTransport.h"
#include "ssh/SshWire.h"
#include "util/ClsDateTime.h"

namespace {

// Copies the first text before overwriting it, so both values survive the exchange.
void swapTexts(StringBuffer& a, StringBuffer& b) {
    StringBuffer t(a);
    a.setString(b);
    b.setString(t);
}

}  // namespace

// Appends the field that opens a request: a path in the server's filename charset, or the raw
// bytes of a handle. Callers hold a handle as the hex text that openFileInner gave them, so
// handleBytes must turn it back into bytes first, and text it cannot turn back fails the request
// before anything is sent.
bool ClsSFtp::packHandleOrFilename(XString& pathOrHandle, bool isHandle, DataBuffer& out, LogBase& log) {
    if (!isHandle) return SshMessage::pack_filename(pathOrHandle, m_filenameCharset, out);
    DataBuffer bytes;
    if (!sftp::handleBytes(pathOrHandle.getUtf8(), bytes, log)) return false;
    return SshMessage::pack_db(bytes, out);
}

// ---- attribute cache ----

void ClsSFtp::clearAttrCache() {
    // The cache owns its entries, so a pointer obtained from findAttrInCache must not be used
    // after this loop.
    for (auto& slot : m_attrCache) {
        delete slot;
        slot = nullptr;
    }
    m_attrCacheCount = 0;
    // With -1 as the last slot, the next add computes (-1 + 1) and starts again at slot 0, and
    // findAttrInCache returns at once.
    m_attrCacheLast = -1;
}

// Takes ownership of attr only when it returns true. On false, with the cache off or a null attr,
// the object still belongs to the caller, which fetchAttributes relies on to set ownedOut.
bool ClsSFtp::addToAttrCache(SFtpFileAttr* attr) {
    if (!m_enableCache || !attr) return false;
    // The slots form a ring. If the cache had 4 slots, the one after slot 3 would be (3 + 1) % 4 =
    // 0, which holds the oldest entry.
    const int slot = (m_attrCacheLast + 1) % int(kAttrCacheSize);
    // Once the ring is full this frees the oldest entry, and before that the slot is null and the
    // delete does nothing. A pointer handed out earlier for that slot is invalid from here on.
    delete m_attrCache[slot];
    m_attrCache[slot] = attr;
    m_attrCacheLast = slot;
    if (m_attrCacheCount < int(kAttrCacheSize)) ++m_attrCacheCount;
    return true;
}

// Tries the newest entry first, since repeated questions about one file are the cheap case, then
// scans the filled slots. The returned object stays owned by the cache and must not be deleted by
// the caller.
SFtpFileAttr* ClsSFtp::findAttrInCache(const char* path) {
    if (!m_enableCache || m_attrCacheLast < 0) return nullptr;
    SFtpFileAttr* last = m_attrCache[m_attrCacheLast];
    if (last && last->m_path.equals(path)) return last;
    // Slots fill upward from 0, so the count bounds the scan even before the ring has wrapped.
    for (int i = 0; i < m_attrCacheCount; ++i)
        if (m_attrCache[i] && m_attrCache[i]->m_path.equals(path)) return m_attrCache[i];
    return nullptr;
}

void ClsSFtp::ClearCache() {
    CritSecExitor cs(this);
    enterContext("ClearCache");
    clearAttrCache();
    leaveContext(true);
}

// ---- fetching attributes ----

SFtpFileAttr* ClsSFtp::fetchAttributes(bool quiet, XString& pathOrHandle, bool followLinks, bool isHandle,
                                       bool sizeOnly, bool& ownedOut, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "fetchAttributes");
    // Verbose logging overrides quiet, so a quiet call still leaves a full trace when one is
    // wanted.
    const bool talk = !quiet || log.m_verboseLogging;
    if (log.m_verboseLogging) {
        log.LogDataBool("bFollowLinks", followLinks);
        log.LogDataBool("bIsHandle", isHandle);
        log.LogDataBool("bSizeOnly", sizeOnly);
    }
    // Stays false for a cached result and for every failure. It becomes true only at the end, when
    // the new object was not handed to the cache and the caller has to free it.
    ownedOut = false;
    // Only paths are looked up. A handle always goes to the server, so its answer reflects the
    // open file as it is now.
    if (!isHandle) {
        if (SFtpFileAttr* cached = findAttrInCache(pathOrHandle.getUtf8())) {
            if (talk) log.LogInfo("Using cached file information.");
            return cached;
        }
    }
    DataBuffer body;
    if (!packHandleOrFilename(pathOrHandle, isHandle, body, log)) return nullptr;
    log.LogDataX(isHandle ? "handle" : "filename", pathOrHandle);
    // From version 4 on, the request carries a mask of the attributes wanted after the path or
    // handle. Version 3 has no such field, and sending it there would leave stray bytes in the
    // request.
    if (m_protocolVersion >= 4) {
        uint32_t flags = m_protocolVersion == 4 ? 0xFDu : 0x8000FFFDu;
        if (sizeOnly) {
            flags = 0x01;
            if (talk) log.LogInfo("Fetching size-only.");
        }
        SshMessage::pack_uint32(flags, body);
        if (talk) log.LogHex("flags", flags);
    }
    // LSTAT describes a symbolic link itself, STAT the file it leads to, and FSTAT an open handle.
    // The handle test comes first, so followLinks has no effect on a handle.
    unsigned char type = sftp::kLstat;
    const char* name = "FXP_LSTAT";
    if (isHandle) {
        type = sftp::kFstat;
        name = "FXP_FSTAT";
        if (talk) log.LogInfo("Using FXP_FSTAT");
    } else if (followLinks) {
        type = sftp::kStat;
        name = "FXP_STAT";
        if (talk) log.LogInfo("Using FXP_STAT");
    } else if (talk) {
        log.LogInfo("Using FXP_LSTAT");
    }
    uint32_t reqId = 0;
    if (!sendFxpPacket(false, type, body, reqId, sp, log)) return nullptr;
    if (talk) log.LogInfo("Sent message to fetch attributes.");
    DataBuffer reply;
    unsigned char replyType = 0;
    if (!readPacket2(reply, replyType, reqId, sp, log)) {
        log.LogError("Failed to read response to fetch attributes.");
        return nullptr;
    }
    // A status in place of attributes is the server's refusal, for example for a path that does
    // not exist. The quiet branch still records the status properties, so they describe this
    // request even though nothing is logged.
    if (replyType == sftp::kStatus) {
        if (quiet && !log.m_verboseLogging)
            setLastStatusProps(reply);
        else
            logStatusResponse2(name, reply, log);
        return nullptr;
    }
    if (replyType != sftp::kAttrs) {
        log.LogError("Unexpected response.");
        log.LogData("fxpMsgType", sftp::fxpMsgName(replyType));
        return nullptr;
    }
    if (talk) log.LogInfo("Received SSH_FXP_ATTRS");
    SFtpFileAttr* attr = SFtpFileAttr::createNewObject();
    if (!attr) return nullptr;
    // An SFTP packet begins with a 4-byte length, a 1-byte type and a 4-byte request id, so the
    // attributes start at byte 4 + 1 + 4 = 9.
    uint32_t idx = 9;
    if (!attr->unpackFileAttr(m_protocolVersion, idx, reply, log)) {
        log.LogError("Failed to unpack ATTRS");
        delete attr;
        return nullptr;
    }
    // The path is the cache key, so it must be set before the object is added below.
    attr->m_path.setString(pathOrHandle.getUtf8());
    attr->m_isHandle = isHandle;
    // The handle test short-circuits, so attributes fetched through a handle never enter the
    // cache, where handle text could be matched as a path. These, and any object the cache
    // declines, go to the caller.
    if (isHandle || !addToAttrCache(attr)) ownedOut = true;
    return attr;
}

// Returns -1 both when the fetch fails and when the server leaves the size out, so that 0 always
// means an empty file.
int64_t ClsSFtp::getFileSize(bool quiet, XString& pathOrHandle, bool followLinks, bool isHandle, SocketParams& sp,
                             LogBase& log) {
    LogContextExitor ctx(log, "getFileSize");
    FetchedAttr f;
    // Asks for the full set of attributes and not the size alone, because the result may be cached
    // and later answer a question about type or permissions.
    f.attr = fetchAttributes(quiet, pathOrHandle, followLinks, isHandle, false, f.owned, sp, log);
    if (!f.attr) return -1;
    if (!f.attr->m_hasSize) {
        log.LogError("SFTP server did not provide the file size.");
        return -1;
    }
    return int64_t(f.attr->m_size);
}

int64_t ClsSFtp::GetFileSize64(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("GetFileSize64");
    if (!checkSession(m_log)) {
        leaveContext(false);
        return -1;
    }
    SFtpCallParams cp(*this, progress);
    const int64_t size = getFileSize(false, pathOrHandle, followLinks, isHandle, cp.sp, m_log);
    // A size of 0 counts as success, since only -1 marks a failure.
    leaveContext(size >= 0);
    return size;
}

// Returns the file type when attributes arrive, 0 when they do not but the connection still works,
// and -1 when the question could not be settled because there is no usable session.
int ClsSFtp::FileExists(XString& path, bool followLinks, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "FileExists");
    if (!checkConnected(m_log) || !checkInitialized(m_log)) return -1;
    if (m_log.m_verboseLogging) {
        m_log.LogDataX("remotePath", path);
        m_log.LogDataBool("followLinks", followLinks);
    }
    SFtpCallParams cp(*this, progress);
    FetchedAttr f;
    f.attr = fetchAttributes(false, path, followLinks, false, false, f.owned, cp.sp, m_log);
    if (f.attr) {
        if (m_log.m_verboseLogging) m_log.LogDataLong("fileType", f.attr->m_type);
        logSuccessFailure(true);
        return f.attr->m_type;
    }
    // Must be read while cp still exists, because the timeout, close and fatal flags of this call
    // live in its socket parameters. A refusal by the server sets none of them and ends as 0.
    const bool broken = !m_transport || cp.sp.m_timedOut || cp.sp.m_connClosed || cp.sp.m_fatalError;
    logSuccessFailure(false);
    return broken ? -1 : 0;
}

int ClsSFtp::GetFilePermissions(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("GetFilePermissions");
    if (!checkSession(m_log)) {
        leaveContext(false);
        return 0;
    }
    FetchedAttr f;
    fetchForGetter(pathOrHandle, followLinks, isHandle, f, progress);
    // A mode of 0 is a possible answer, so a failed fetch is reported as -1.
    const int perms = f.attr ? int(f.attr->m_permissions) : -1;
    leaveContext(f.attr != nullptr);
    return perms;
}

// Fills f and not a local object, so the attributes outlive the call parameters created here. If
// they came from the cache, f only borrows them, and the caller must read them while it still
// holds the lock and before the cache changes.
bool ClsSFtp::fetchForGetter(XString& pathOrHandle, bool followLinks, bool isHandle, FetchedAttr& f,
                             ProgressEvent* progress) {
    m_log.LogDataX("filename", pathOrHandle);
    m_log.LogDataBool("followLinks", followLinks);
    m_log.LogDataBool("isHandle", isHandle);
    SFtpCallParams cp(*this, progress);
    f.attr = fetchAttributes(false, pathOrHandle, followLinks, isHandle, false, f.owned, cp.sp, m_log);
    return f.attr != nullptr;
}

// ---- attribute blocks and setting attributes ----

bool ClsSFtp::packAttrs(XString* localFile, DataBuffer& out, LogBase& log) {
    const uint32_t v = m_protocolVersion;
    // Without a local file the block is still present but says nothing: a zero flag word, and from
    // version 4 on a type byte, which those versions expect in every block. That makes 4 bytes for
    // version 3 and 5 bytes for version 4.
    if (!localFile || localFile->isEmpty()) {
        SshMessage::pack_uint32(0, out);
        if (v >= 4) out.appendChar(sftpattr::kRegular);
        return true;
    }
    lvFileInfo info;
    if (!info.loadFileInfoUtf8(localFile->getUtf8(), &log)) {
        // An open without its attribute block would be a malformed request.
        log.LogError("Cannot read the local file's information for the attribute block.");
        log.LogDataX("localFile", *localFile);
        return false;
    }
    const int64_t atime = info.m_lastAccess.toUnixTime64();
    const int64_t ctime = info.m_created.toUnixTime64();
    const int64_t mtime = info.m_lastModified.toUnixTime64();
    // Version 3 has one flag for both times, so access and modification time go together, in this
    // order, as 32-bit seconds.
    if (v < 4) {
        SshMessage::pack_uint32(sftpattr::kAcModTime, out);
        SshMessage::pack_uint32(uint32_t(atime), out);
        SshMessage::pack_uint32(uint32_t(mtime), out);
        return true;
    }
    // Only what the local file system really keeps and the server says it
    // supports: Linux has no creation time (its ctime is the inode change),
    // and attribute bits are sent only when one is set; servers that support
    // neither refuse the open.
#ifdef _WIN32
    const bool sendCreate = (m_supportedAttrs & sftpattr::kCreateTime) != 0;
#else
    const bool sendCreate = false;
#endif
    // Collects the local attributes into one word. A file that is read-only and marked for
    // archiving gives 0x01 | 0x10 = 0x11, while a plain file gives 0 and so sends no bits at all.
    uint32_t bits = 0;
    if (info.isReadOnly()) bits |= 0x01;
    if (info.isHidden()) bits |= 0x04;
    if (info.isArchive()) bits |= 0x10;
    if (info.isEncrypted()) bits |= 0x20;
    if (info.isCompressed()) bits |= 0x40;
    const bool sendBits = v >= 5 && bits != 0 && (m_supportedAttrs & sftpattr::kBits) != 0;
    // Each flag set here promises a field further down, and the server reads the block by these
    // flags alone. A flag without its field, or a field without its flag, would shift everything
    // after it.
    uint32_t flags = sftpattr::kAccessTime | sftpattr::kModifyTime;
    if (sendCreate) flags |= sftpattr::kCreateTime;
    if (v >= 5) flags |= 0x100;  // sub-second times
    if (sendBits) flags |= 0x200;
    SshMessage::pack_uint32(flags, out);
    out.appendChar(sftpattr::kRegular);
    // Writes 8 bytes of seconds and, from version 5 on, 4 bytes for the fraction that flag 0x100
    // announces. The fraction is 0 because the times were taken as whole seconds. With two times
    // and no bits, a version 5 block is 4 + 1 + 2 * 12 = 29 bytes and a version 4 block 4 + 1 + 2
    // * 8 = 21.
    auto packTime = [&](int64_t t) {
        SshMessage::pack_int64(t, out);
        if (v >= 5) SshMessage::pack_uint32(0, out);
    };
    // The protocol fixes the order of the fields: access, creation, modification, then the
    // attribute bits. The flag word does not carry an order, so swapping two lines here would
    // silently swap the times.
    packTime(atime);
    if (sendCreate) packTime(ctime);
    packTime(mtime);
    if (sendBits) {
        SshMessage::pack_uint32(bits, out);
        // Version 6 adds a mask of the bits that the sender vouches for. 0x75 is the union of the
        // five values tested above, 0x01 + 0x04 + 0x10 + 0x20 + 0x40, so a clear bit among them is
        // stated as clear. A new bit above has to be added here too.
        if (v >= 6) SshMessage::pack_uint32(0x75, out);
    }
    return true;
}

// The request is the path or handle followed by an already packed attribute block, so the block
// must have been built for the current protocol version. The request name serves only for
// reporting the status.
bool ClsSFtp::setStat(const char* requestName, XString& pathOrHandle, bool isHandle, const DataBuffer& attrs,
                      SocketParams& sp, LogBase& log) {
    DataBuffer body;
    if (!packHandleOrFilename(pathOrHandle, isHandle, body, log) || !body.append(attrs)) return false;
    uint32_t reqId = 0;
    if (!sendFxpPacket(false, isHandle ? sftp::kFsetstat : sftp::kSetstat, body, reqId, sp, log)) return false;
    return readStatusResponse(requestName, false, sp, log);
}

bool ClsSFtp::CopyFileAttr(XString& localFile, XString& remotePathOrHandle, bool isHandle, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("CopyFileAttr");
    m_log.LogDataX("localFilenameOrHandle", localFile);
    m_log.LogDataBool("isHandle", isHandle);
    m_log.LogDataX("remoteFilename", remotePathOrHandle);
    bool ok = checkSession(m_log);
    DataBuffer attrs;
    // The local file is read before anything is sent, so a file that cannot be read leaves the
    // remote one untouched.
    if (ok) ok = packAttrs(&localFile, attrs, m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        ok = setStat("copyFileAttr", remotePathOrHandle, isHandle, attrs, cp.sp, m_log);
    }
    leaveContext(ok);
    return ok;
}

// Before version 4 the protocol identifies owner and group by number, later by name. The version
// in use therefore decides how the two texts are read, and a text that the version 3 setters
// reject stops the call before a request is made.
bool ClsSFtp::SetOwnerAndGroup(XString& pathOrHandle, bool isHandle, XString& owner, XString& group,
                               ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("SetOwnerAndGroup");
    m_log.LogDataX("filename", pathOrHandle);
    m_log.LogDataBool("isHandle", isHandle);
    m_log.LogDataX("owner", owner);
    m_log.LogDataX("group", group);
    bool ok = checkSession(m_log);
    SFtpFileAttr attr;
    attr.m_type = sftpattr::kUnknown;
    if (ok && m_protocolVersion < 4) {
        ok = attr.setOwner_v3(owner.getUtf8(), m_log) && attr.setGroup_v3(group.getUtf8(), m_log);
        // The valid flags limit the block to owner and group, so the request does not touch size,
        // permissions or times.
        attr.m_validFlags = sftpattr::kUidGid;
    } else if (ok) {
        attr.setOwner(owner.getUtf8());
        attr.setGroup(group.getUtf8());
        attr.m_validFlags = sftpattr::kOwnerGroup;
    }
    if (ok) {
        DataBuffer packed;
        attr.packFileAttr(m_protocolVersion, packed, m_log);
        SFtpCallParams cp(*this, progress);
        ok = setStat("SetOwnerAndGroup", pathOrHandle, isHandle, packed, cp.sp, m_log);
    }
    leaveContext(ok);
    return ok;
}

// ---- opening ----

bool ClsSFtp::openFileInner(bool quiet, XString& path, const char* access, const char* disposition, XString& handleOut,
                            XString* localFile, uint32_t& statusCode, StringBuffer& statusMessage, SocketParams& sp,
                            LogBase& log) {
    // openRemoteSFtpFile calls this several times with the same output variables and chooses its
    // next try by the message. Clearing them here keeps a refusal from an earlier try from being
    // taken for the current one.
    statusMessage.clear();
    handleOut.clear();
    statusCode = 0;
    if (log.m_verboseLogging) log.LogDataUint32("sftpProtocolVersion", m_protocolVersion);
    if (m_transport && (m_transport->isBitvise() || m_transport->isWeOnlyDo())) {
        StringBuffer p(path.getUtf8());
        const char* s = p.getString();
        // Rewrites a Windows drive path for these servers: "C:\dir\a.txt" becomes "/C/dir\a.txt",
        // with only the separator after the colon changed. A bare "C:\" has 3 characters and is
        // left alone. The result is stored in path itself, so the caller sees the new form.
        if (p.getSize() > 3 && s[1] == ':' && (s[2] == '\\' || s[2] == '/')) {
            StringBuffer fixed("/");
            fixed.appendChar(s[0]);
            fixed.append("/");
            fixed.append(s + 3);
            path.setFromUtf8(fixed.getString());
            log.LogDataX("UpdatedFilename", path);
        }
    }
    // Works on copies, so exchanging them below does not alter the caller's arguments.
    StringBuffer acc(access), disp(disposition);
    // An access word inside the disposition shows that the two arguments were exchanged. A call
    // with access "openExisting" and disposition "readOnly" is put right here and goes on as a
    // normal read.
    if (disp.containsSubstringNoCase("readOnly") || disp.containsSubstringNoCase("writeOnly") ||
        disp.containsSubstringNoCase("readWrite")) {
        log.LogInfo("Looks like the access and disposition args were passed in the wrong order...");
        swapTexts(acc, disp);
    }
    if (!quiet) {
        log.LogDataX("remotePath", path);
        log.LogDataSb("access", acc);
        log.LogDataSb("createDisposition", disp);
    }
    uint32_t desiredAccess = 0, flags = 0;
    sftp::openFlags(m_protocolVersion, acc.getString(), disp.getString(), quiet, desiredAccess, flags, log);
    DataBuffer body;
    if (!SshMessage::pack_filename(path, m_filenameCharset, body)) return false;
    // From version 5 on, the access mask and the flags for the disposition are separate words.
    // Earlier versions have a single word for both, and desiredAccess is not sent.
    if (m_protocolVersion >= 5) {
        SshMessage::pack_uint32(desiredAccess, body);
        SshMessage::pack_uint32(flags, body);
        if (!quiet) {
            log.LogHex("access", desiredAccess);
            log.LogHex("flags", flags);
        }
    } else {
        SshMessage::pack_uint32(flags, body);
        if (!quiet) log.LogHex("v3Flags", flags);
    }
    // The attribute block is the last field of the request. With no local file, packAttrs still
    // writes the empty form.
    if (!packAttrs(localFile, body, log)) return false;
    uint32_t reqId = 0;
    if (!sendFxpPacket(false, sftp::kOpen, body, reqId, sp, log)) {
        log.LogError("Failed to send SSH_FXP_OPEN message.");
        return false;
    }
    if (!quiet) log.LogInfo("Sent FXP_OPEN");
    // The handle need not be the first reply: an OK status or an attribute packet may come before
    // it, and the loop reads past both. It ends with the handle, a failed status, another packet
    // type or a failed read.
    for (;;) {
        DataBuffer reply;
        unsigned char type = 0;
        if (!readPacket2(reply, type, reqId, sp, log)) {
            log.LogError("Failed to receive response to FXP_OPEN, disconnecting...");
            // After a failed read it is unknown whether the server opened the file or will still
            // answer, so the session is dropped and not used for further requests.
            sftp_disconnect(log);
            return false;
        }
        if (type == sftp::kHandle) {
            StringBuffer hex;
            if (!sftp::parseHandle(reply, hex, log)) return false;
            if (!quiet) log.LogDataSb("handle", hex);
            // The table is keyed by the same hex text that the caller receives, and the read calls
            // refuse a handle without an entry. The assignment also resets the record when the
            // server gives out a handle value again, so a new file does not inherit old positions
            // or an old end-of-file mark.
            m_handles[hex.getString()] = SftpLastRead();
            handleOut.appendUtf8(hex.getString());
            return true;
        }
        log.LogData("responseMsgType", sftp::fxpMsgName(type));
        if (type == sftp::kStatus) {
            logStatusResponse2("FXP_OPEN", reply, log);
            // logStatusResponse2 above has just stored the code and message of this reply, so the
            // copies have to be taken after it. The message is what the retries in
            // openRemoteSFtpFile go by.
            statusCode = m_lastStatusCode;
            statusMessage.setString(m_lastStatusMessage);
            if (statusCode != sftp::kFxOk) return false;
            log.LogInfo("Received OK status.  Continuing to read for FXP_HANDLE response...");
        } else if (type == sftp::kAttrs) {
            if (!quiet) log.LogInfo("Received SSH_FXP_ATTRS");
            // The attributes are unpacked only to be checked and are then dropped. A failure is
            // logged but does not end the open, since the handle can still follow.
            SFtpFileAttr attr;
            uint32_t idx = 9;
            if (!attr.unpackFileAttr(m_protocolVersion, idx, reply, log)) log.LogError("Failed to unpack ATTRS");
            log.LogInfo("Received SSH_FXP_ATTRS.  Continuing to read for FXP_HANDLE response...");
        } else {
            log.LogError("Unexpected response to FXP_OPEN");
            log.LogData("fxpMsgType", sftp::fxpMsgName(type));
            return false;
        }
    }
}

// Makes the open work with servers that refuse it for reasons other than the file. After the path
// as given, it may try without a leading "./", then without the attribute block, and last below
// the home directory, each only when the server's message or version suggests it. On success
// pathUsed holds the path to use for later requests where a retry changed it.
bool ClsSFtp::openRemoteSFtpFile(bool quiet, XString& path, const char* access, const char* disposition,
                                 XString& handleOut, XString* localFile, uint32_t& statusCode, XString& pathUsed,
                                 SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sftpOpenFile");
    if (log.m_verboseLogging) log.LogDataQP("filepathUtf8_QP", path.getUtf8());
    pathUsed.copyFromX(path);
    StringBuffer message;
    if (m_openWithoutAttrs && !quiet) log.LogInfo("open with no attrs...");
    if (openFileInner(quiet, path, access, disposition, handleOut, m_openWithoutAttrs ? nullptr : localFile, statusCode,
                      message, sp, log))
        return true;
    // A failed read in openFileInner disconnects, and without a transport there is neither a
    // server version to test nor a connection to retry on.
    if (!m_transport) return false;
    const bool noHomeFix = m_log.m_uncommonOptions.containsSubstringNoCase("NoHomeAutoFix");
    const StringBuffer& server = m_transport->serverVersion();
    // Taken after the first try, so it holds the path in the form that a drive rewrite may have
    // given it.
    StringBuffer p(path.getUtf8());
    // Retries "./sub/a.txt" as "sub/a.txt". If this fails as well, message holds the newer
    // refusal, and the tests below judge that one. The NoHomeAutoFix option turns off this retry
    // and the one under the home directory.
    if (message.containsSubstringNoCase("Permission denied") && server.containsSubstring("CoreFTP") &&
        p.beginsWith("./") && !noHomeFix) {
        LogContextExitor retry(log, "retryWithoutDotSlash");
        XString shorter;
        shorter.appendUtf8(p.getString() + 2);
        if (openFileInner(quiet, shorter, access, disposition, handleOut, localFile, statusCode, message, sp, log)) {
            pathUsed.copyFromX(shorter);
            return true;
        }
    }
    // The refusal may be aimed at the attribute block and not at the file, so the same path is
    // tried with an empty block. The member is set only if that succeeds: a real lack of
    // permission does not change later opens, while a proven case spares them the failed first
    // try.
    if (!m_openWithoutAttrs && message.containsSubstringNoCase("denied") && server.containsSubstring("mod_sftp")) {
        if (openFileInner(quiet, path, access, disposition, handleOut, nullptr, statusCode, message, sp, log)) {
            m_openWithoutAttrs = true;
            return true;
        }
    }
    if (log.m_verboseLogging && message.containsSubstring("Bad message"))
        log.LogError(
            "Some SFTP servers, such as Connect:Enterprise, give a misleading error message (\"Bad message\") when "
            "the error is actually an \"access denied\" for the remote directory.");
    const bool retryable = message.containsSubstringNoCase("not found") ||
                           message.containsSubstringNoCase("bad message") ||
                           message.containsSubstringNoCase("denied") || message.containsSubstringNoCase("No such file");
    // A path that already begins with "./" is relative to the starting directory, so the last
    // retry would only repeat it.
    if (noHomeFix || !retryable || p.beginsWith("./")) return false;
    // The retry under the home directory only reads: an open that may
    // create or truncate must not act on another path than the one asked.
    StringBuffer acc(access), disp(disposition);
    // openFileInner corrected only its own copies of exchanged arguments, so the same test is
    // needed here before the two are judged.
    if (disp.containsSubstringNoCase("readOnly") || disp.containsSubstringNoCase("writeOnly") ||
        disp.containsSubstringNoCase("readWrite"))
        swapTexts(acc, disp);
    // Both conditions must hold for the retry: read-only access and a disposition that opens
    // existing files only. Read-only access alone is not enough, since the disposition could still
    // create the file.
    const bool mayWrite = !acc.containsSubstringNoCase("readOnly") || !disp.containsSubstringNoCase("openExisting");
    if (mayWrite) {
        log.LogInfo("Not retrying under the home directory: the open may create or change a file.");
        return false;
    }
    // Both forms end up alike: "/data/a.txt" gets "." in front and "data/a.txt" gets "./", and
    // each becomes "./data/a.txt".
    StringBuffer retryPath(p.beginsWith("/") ? "." : "./");
    retryPath.append(p);
    log.LogDataSb("retryFilepath", retryPath);
    XString retry;
    retry.appendUtf8(retryPath.getString());
    pathUsed.copyFromX(retry);
    return openFileInner(quiet, retry, access, disposition, handleOut, localFile, statusCode, message, sp, log);
}

bool ClsSFtp::OpenFile(XString& path, XString& access, XString& disposition, XString& handleOut,
                       ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "OpenFile");
    // Cleared before the session check, so a failed call leaves an empty handle, which
    // checkEmptyHandle recognizes in the next read or write.
    handleOut.clear();
    bool ok = checkSession(m_log);
    if (ok) {
        SFtpCallParams cp(*this, progress);
        uint32_t code = 0;
        XString used;
        // The null local file means that a plain open sends the empty attribute block. The status
        // code and the path used are not passed on.
        ok = openRemoteSFtpFile(false, path, access.getUtf8(), disposition.getUtf8(), handleOut, nullptr, code, used,
                                cp.sp, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

// ---- closing ----

bool ClsSFtp::closeHandle(bool quiet, XString& handle, SocketParams& sp, LogBase& log) {
    LogContextExitor ctx(log, "sftpCloseHandle");
    if (handle.isEmpty()) {
        log.LogError("handle is empty.");
        return false;
    }
    if (!quiet) log.LogDataX("handle", handle);
    DataBuffer body;
    if (!packHandleOrFilename(handle, true, body, log)) {
        log.LogError("handle is empty..");
        return false;
    }
    uint32_t reqId = 0;
    if (!sendFxpPacket(false, sftp::kClose, body, reqId, sp, log)) return false;
    if (!quiet) log.LogInfo("Sent FXP_CLOSE");
    // The entry goes as soon as the request is out, whatever the server answers, so later reads
    // report the handle as invalid. If the send fails, the entry stays.
    m_handles.erase(handle.getUtf8());
    // Replies to earlier reads may still be waiting ahead of the answer to the close. The loop
    // passes over data packets and end-of-file statuses until a status decides the result or a
    // read fails.
    for (;;) {
        DataBuffer reply;
        unsigned char type = 0;
        if (!readPacket2(reply, type, reqId, sp, log)) {
            log.LogError("Failed to receive response to FXP_CLOSE, disconnecting...");
            sftp_disconnect(log);
            return false;
        }
        if (type == sftp::kStatus) {
            if (quiet)
                setLastStatusProps(reply);
            else
                logStatusResponse2("FXP_CLOSE", reply, log);
            // This test must come before the one on the code: an end-of-file status belongs to an
            // earlier read, and its code is not OK, so it would otherwise be reported as a failed
            // close.
            if (m_lastStatusMessage.equals("End of file")) continue;
            if (m_lastStatusCode == sftp::kFxOk) return true;
            log.LogError("Received a failed status response.");
            return false;
        }
        log.LogError("Unexpected response to FXP_CLOSE");
        if (type == sftp::kData) {
            log.LogInfo("packetType: SSH_FXP_DATA");
            log.LogDataUint32("reqId", reqId);
            // The data length follows the 9-byte packet header. It is read only for the log, and
            // the loop then goes on to the next packet.
            uint32_t idx = 9, n = 0;
            SshMessage::parseUint32(reply, idx, n);
            log.LogDataUint32("fxpMsgDataLen", n);
        } else {
            log.LogData("fxpMsgType", sftp::fxpMsgName(type));
        }
    }
}

bool ClsSFtp::CloseHandle(XString& handle, ProgressEvent* progress) {
    CritSecExitor cs(this);
    enterContext("CloseHandle");
    if (!checkSession(m_log)) {
        // The session that opened it is gone, and the handle with it.
        m_handles.erase(handle.getUtf8());
        m_log.LeaveContext();
        return true;
    }
    SFtpCallParams cp(*this, progress);
    const bool ok = closeHandle(false, handle, cp.sp, m_log);
    leaveContext(ok);
    return ok;
}

bool ClsSFtp::LastReadFailed(XString& handle) {
    CritSecExitor cs(this);
    auto it = m_handles.find(handle.getUtf8());
    // A handle that is not in the table, such as one already closed, counts as failed, so the
    // caller does not trust data it never got.
    return it == m_handles.end() || it->second.lastReadFailed;
}

int ClsSFtp::LastReadNumBytes(XString& handle) {
    CritSecExitor cs(this);
    auto it = m_handles.find(handle.getUtf8());
    return it == m_handles.end() ? 0 : int(uint32_t(it->second.lastReadSize));
}

// Adds two decimal texts, for callers whose language lacks 64-bit integers. The sum is formed in
// unsigned arithmetic because signed overflow is undefined in C++: 9223372036854775807 plus 1
// gives -9223372036854775808.
bool ClsSFtp::Add64(XString& a, XString& b, XString& out) {
    enterContext("Add64");
    // Wraps like the 64-bit registers it imitates.
    const long long sum = static_cast<long long>(static_cast<unsigned long long>(lv64::StringToInt64(a.getUtf8())) +
                                                 static_cast<unsigned long long>(lv64::StringToInt64(b.getUtf8())));
    StringBuffer sb;
    lv64::Int64ToString(sum, sb);
    out.appendUtf8(sb.getString());
    leaveContext(true);
    return true;
}
