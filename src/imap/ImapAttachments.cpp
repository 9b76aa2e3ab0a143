// Attachments left on the server: fetched one body part at a time, as the
// "zod-imap-attach-" fields of an email name them, into a file, text or
// bytes; an email that already holds the attachment is served locally.
#include "core/DataBuffer.h"
#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/TextServices.h"
#include "email/ClsEmail.h"
#include "imap/ClsImap.h"
#include "imap/ImapResultSet.h"
#include "imap/ImapZodFields.h"
#include "mail/DureVozCall.h"
#include "platform/FileSys.h"
#include "platform/lvFilePath.h"
#include "text/ContentCoding.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"

namespace {

struct AttachmentInfo {
    StringBuffer part, filename, encoding;
    uint32_t size = 0;
};

bool readField(ClsEmail& email, const char* stem, int n, StringBuffer& out, LogBase& log) {
    StringBuffer name(stem);
    name.append(unsigned(n));
    if (imapzod::getField(email, name.getString(), out)) return true;
    log.LogError("Header field not found.");
    log.LogDataSb("headerFieldName", name);
    return false;
}

bool getAttachmentInfo(ClsEmail& email, int index, AttachmentInfo& info, LogBase& log) {
    const int n = index + 1;
    StringBuffer size;
    const bool ok = readField(email, "zod-imap-attach-pt-", n, info.part, log) &&
                    readField(email, "zod-imap-attach-nm-", n, info.filename, log) &&
                    readField(email, "zod-imap-attach-sz-", n, size, log) &&
                    readField(email, "zod-imap-attach-enc-", n, info.encoding, log);
    info.size = size.uintValue();
    return ok;
}

bool decodeMessageBody(const StringBuffer& encoding, DataBuffer& data, LogBase& log) {
    if (encoding.equalsIgnoreCase("base64")) {
        StringBuffer text;
        text.appendN(reinterpret_cast<const char*>(data.getData2()), data.getSize());
        // A part header that came with the body goes first.
        if (text.containsChar(':')) {
            const int end = text.indexOf("\r\n\r\n");
            if (end >= 0) text.removeChunk(0, unsigned(end) + 4);
        }
        unsigned n = 0;
        bool ok = true;
        char* bytes = ContentCoding::decodeBase64_2(text.getString(), text.getSize(), &n, ok);
        data.clear();
        if (bytes) {
            data.append(bytes, n);
            delete[] bytes;
        }
        if (!ok) log.LogError("Failed to decode from base64.");
        return ok;
    }
    if (encoding.equalsIgnoreCase("quoted-printable")) {
        DataBuffer out;
        ContentCoding coder;
        if (!coder.decodeQuotedPrintable(reinterpret_cast<const char*>(data.getData2()), data.getSize(), out)) {
            log.LogError("Failed to decode from quoted-printable.");
            return false;
        }
        data.takeData(out);
    }
    return true;
}

}  // namespace

bool ClsImap::attachmentBytes(ClsEmail& email, int index, DataBuffer& out, ProgressEvent* progress, LogBase& log) {
    out.clear();
    log.LogDataLong("attachIndex", index);
    if (email.GetAttachmentData(index, out) && out.getSize()) {
        log.LogInfo("Attachment is already downloaded and available.");
        log.LogDataLong("numBytes", int(out.getSize()));
        return true;
    }
    out.clear();
    uint32_t id = 0;
    bool bUid = false;
    AttachmentInfo info;
    if (!getImapUid(email, id, bUid, log) || !getAttachmentInfo(email, index, info, log)) return false;
    log.LogDataUint32("uid", id);
    log.LogDataBool("bIsUid", bUid);
    log.LogDataSb("attachmentFilename", info.filename);
    log.LogDataSb("attachmentMsgPart", info.part);
    log.LogDataSb("attachmentEncoding", info.encoding);
    log.LogDataUint32("attachmentSize", info.size);
    if (!ensureSelectedState(log)) return false;
    CallParams cp(*this, progress, info.size);
    ImapResultSet rs;
    const bool ok = m_imap.fetchAttachment_u(id, bUid, info.part.getString(), rs, out, log, cp.sp);
    setLastResponse(rs.lines());
    if (!ok) return false;
    cp.pmp.consumeRemaining(log);
    if (!decodeMessageBody(info.encoding, out, log)) return false;
    log.LogDataLong("decodedSize", int(out.getSize()));
    return true;
}

bool ClsImap::FetchAttachment(ClsEmail& email, int index, XString& saveToPath, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "FetchAttachment");
    m_log.LogDataX("saveToPath", saveToPath);
    bool statFailed = false;
    const bool isDirectory = FileSys::IsExistingDirectory(saveToPath, statFailed, nullptr);
    m_log.LogDataBool("isExistingDirectory", isDirectory);
    XString name;
    AttachmentInfo info;
    LogNull quiet;
    if (getAttachmentInfo(email, index, info, quiet)) {
        name.setFromUtf8(info.filename.getString());
    } else {
        email.GetAttachmentFilename(index, name);
    }
    // The name comes from the sender or the server: only its base name is
    // used, so the file stays inside the directory.
    StringBuffer safe;
    imapzod::safeBaseName(name.getUtf8(), safe);
    DataBuffer bytes;
    bool ok = attachmentBytes(email, index, bytes, progress, m_log);
    if (ok) {
        XString path;
        if (isDirectory) {
            XString base;
            base.setFromUtf8(safe.getString());
            _lvFilePath::CombineDirAndFilename(saveToPath, base, path);
        } else {
            path.copyFromX(saveToPath);
        }
        m_log.LogDataX("savingToFile", path);
        ok = FileSys::writeFileX(path, bytes.getData2(), bytes.getSize(), m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::FetchAttachmentBytes(ClsEmail& email, int index, ProgressEvent* progress, DataBuffer& out) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "FetchAttachmentBytes");
    const bool ok = attachmentBytes(email, index, out, progress, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::FetchAttachmentBd(ClsEmail& email, int index, ClsBinData& bd, ProgressEvent* progress) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "FetchAttachmentBd");
    DataBuffer bytes;
    const bool ok = attachmentBytes(email, index, bytes, progress, m_log);
    if (ok) {
        CritSecExitor bdLock(&bd);
        bd.m_data.takeData(bytes);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::FetchAttachmentString(ClsEmail& email, int index, XString& charset, ProgressEvent* progress,
                                    XString& out) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "FetchAttachmentString");
    out.clear();
    m_log.LogDataX("charset", charset);
    bool known = false;
    lvtext::charsetCodePage(charset.getUtf8(), &known);
    if (!known) {
        m_log.LogError("Unrecognized charset.");
        logSuccessFailure(false);
        return false;
    }
    DataBuffer bytes;
    const bool ok = attachmentBytes(email, index, bytes, progress, m_log);
    if (ok) out.setFromDb(charset.getUtf8(), bytes, &m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::FetchAttachmentSb(ClsEmail& email, int index, XString& charset, ClsStringBuilder& sb,
                                ProgressEvent* progress) {
    XString text;
    const bool ok = FetchAttachmentString(email, index, charset, progress, text);
    if (ok) sb.SetString(text);
    return ok;
}

int ClsImap::GetMailAttachSize(ClsEmail& email, int index) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "GetMailAttachSize");
    StringBuffer name("zod-imap-attach-sz-");
    name.append(unsigned(index + 1));
    StringBuffer v;
    if (imapzod::getField(email, name.getString(), v) && v.getSize()) return v.intValue();
    if (!imapzod::getField(email, name.getString(), v)) {
        name.append(" header not found");
        m_log.LogInfo(name.getString());
    }
    return email.GetAttachmentSize(index);
}

bool ClsImap::GetMailAttachFilename(ClsEmail& email, int index, XString& out) {
    CritSecExitor cs(this);
    CritSecExitor emailLock(&email);
    LogContextExitor ctx(*this, "GetMailAttachFilename");
    out.clear();
    StringBuffer name("zod-imap-attach-nm-");
    name.append(unsigned(index + 1));
    StringBuffer v;
    imapzod::getField(email, name.getString(), v);
    v.trim2();
    if (v.getSize()) {
        out.setFromSbUtf8(v);
    } else {
        name.append(" header is not present or empty");
        m_log.LogInfo(name.getString());
        email.GetAttachmentFilename(index, out);
    }
    const bool ok = !out.isEmpty();
    logSuccessFailure(ok);
    return ok;
}
