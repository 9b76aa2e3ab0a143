// The component's attachment members: adding from files, bytes and text,
// reading bytes, text and fields, changing names, and saving.
#include "core/DataBufferFile.h"
#include "email/AttachmentIndex.h"
#include "core/LumvekCritSec.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "platform/FileSys.h"
#include "text/CharsetNaming.h"
#include "text/EncodingConvert.h"
#include "text/Uu.h"
#include "text/lvCharset.h"
#include "text/lvUtf.h"
#include "util/ClsBinData.h"

namespace {

// Trims the id, then drops an opening and a closing angle bracket. The trim has to come first,
// because the tests look at the very first and last characters. Each end is handled on its own: "
// <img1@host> " gives "img1@host", and so does "<img1@host".
void stripBrackets(StringBuffer& id) {
    id.trim2();
    if (id.beginsWith("<")) id.removeChunk(0, 1);
    if (id.endsWith(">")) id.shorten(1);
}

// A body still in uuencoded form gives its decoded bytes.
bool checkUuDecode(const Email2& part, const DataBuffer& body, DataBuffer& out, LogBase& log, bool& decoded) {
    // Reset before the first return, so the caller can tell the paths apart: it stays false for a
    // plain copy and for a failed decode, and turns true once uu_decode has succeeded.
    decoded = false;
    // Decoding needs both the declared encoding and the "begin " marker; a body that is labelled
    // uuencode but lacks the marker is copied as it stands. The size test comes before memcmp, so
    // the compare does not read past the end of a short body.
    if (!part.m_encoding.equalsIgnoreCase("uuencode") || body.getSize() <= 6 ||
        memcmp(body.getData2(), "begin ", 6) != 0) {
        // Adds to out without clearing it, so callers must pass an empty buffer: getAttachmentData
        // clears its own first, and saveAttachedFile passes a new one.
        out.append(body);
        return true;
    }
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(body.getData2()), body.getSize());
    Uu uu;
    if (!uu.uu_decode(text, out, log)) {
        log.LogError("UU decoding of email body failed.");
        return false;
    }
    log.LogInfo("Successfully UU decoded email body.");
    decoded = true;
    return true;
}

}  // namespace

int ClsEmail::get_NumAttachments() {
    CritSecExitor cs(this);
    // The count runs against a separate null log, so what the walk reports does not land in m_log.
    LogNull quiet;
    return m_email ? m_attachIndex.count(*m_email, quiet) : 0;
}

// Common lookup for the attachment members. Returns null, with the reason logged, for an empty
// email object or an index that has no attachment. The part still belongs to the email: callers
// use it while they hold the object lock and do not delete it.
Email2* ClsEmail::attachmentAt(int index, LogBase& log) {
    if (!m_email) {
        log.LogError("This is an empty email object.");
        return nullptr;
    }
    log.LogDataLong("index", index);
    // A method that changes what it finds walks afresh.
    Email2* part = m_readingAttachments ? m_attachIndex.at(*m_email, index, log) : m_email->getAttachment2(index, log);
    if (!part) {
        log.LogError("Attachment index out of range");
        log.LogDataLong("numAttachments", m_email->getNumAttachments(log));
    }
    return part;
}

// Shared last step of the members that add bytes or text. Callers pass code page 0 for plain bytes
// and the text's own code page for strings. The content type that comes back in type is dropped
// here; AddFileAttachment, which must report it, calls the email directly instead.
bool ClsEmail::addAttachmentBytes(const char* filename, const char* contentType, int partCodePage,
                                  const DataBuffer& data, LogBase& log) {
    if (!verifyEmailObject(false, log)) return false;
    StringBuffer type;
    return m_email->addDataAttachmentUtf8(filename, contentType, partCodePage, data.getData2(), data.getSize(), type,
                                          log);
}

bool ClsEmail::AddFileAttachment(XString& path, XString& outContentType) {
    // Declared before the log context and therefore destroyed after it, so the context closes
    // while the lock is still held. Keep this order in the other members too.
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddFileAttachment");
    // Cleared before anything can fail, so the caller sees an empty type unless the attachment was
    // added.
    outContentType.clear();
    m_log.LogDataX("path", path);
    DataBuffer data;
    bool ok = verifyEmailObject(false, m_log);
    if (ok && !DataBufferFile::loadFileX(data, path, m_log)) {
        m_log.LogError("Failed to add file attachment");
        ok = false;
    }
    if (ok) {
        StringBuffer type;
        ok = m_email->addDataAttachmentUtf8(path.getUtf8(), nullptr, 0, data.getData2(), data.getSize(), type, m_log);
        if (ok) {
            outContentType.setFromSbUtf8(type);
            m_log.LogDataSb("contentType", type);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddFileAttachment2(XString& path, XString& contentType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddFileAttachment2");
    m_log.LogDataX("path", path);
    m_log.LogDataX("contentType", contentType);
    // The given type is brought to one form before use: " TEXT " is trimmed and lowercased to
    // "text", which then becomes the full media type "text/plain". The lowercase step must precede
    // the comparison, because equals is used for the exact text.
    StringBuffer type(contentType.getUtf8());
    type.trim2();
    type.toLowerCase();
    if (type.equals("text")) type.setString("text/plain");
    DataBuffer data;
    bool ok = verifyEmailObject(false, m_log) && DataBufferFile::loadFileX(data, path, m_log);
    if (ok) ok = addAttachmentBytes(path.getUtf8(), type.getString(), 0, data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddDataAttachment(XString& filename, DataBuffer& data) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddDataAttachment");
    StringBuffer name(filename.getUtf8());
    name.trim2();
    m_log.LogDataSb("filename", name);
    m_log.LogDataLong("numBytes", static_cast<int32_t>(data.getSize()));
    const bool ok = addAttachmentBytes(name.getString(), nullptr, 0, data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddDataAttachment2(XString& filename, DataBuffer& data, XString& contentType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddDataAttachment2");
    m_log.LogDataLong("numBytes", static_cast<int32_t>(data.getSize()));
    m_log.LogDataX("contentType", contentType);
    const bool ok = addAttachmentBytes(filename.getUtf8(), contentType.getUtf8(), 0, data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddAttachmentBd(XString& filename, ClsBinData& data, XString& contentType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddAttachmentBd");
    StringBuffer name(filename.getUtf8());
    name.trim2();
    m_log.LogDataSb("filename", name);
    // The other object's bytes are copied under its own lock, and that lock is released at the end
    // of the inner block. The attachment is then built from the copy, so data is not held locked
    // during the slower work.
    DataBuffer bytes;
    {
        CritSecExitor other(&data);
        bytes.append(data.m_data);
    }
    m_log.LogDataLong("numBytes", static_cast<int32_t>(bytes.getSize()));
    const bool ok = addAttachmentBytes(name.getString(), contentType.getUtf8(), 0, bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddStringAttachment(XString& filename, XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddStringAttachment");
    DataBuffer bytes;
    // The text goes in as UTF-8 bytes, and code page 65001 passed below records that same encoding
    // on the part. The two must change together.
    bytes.append(text.getUtf8(), text.getSizeUtf8());
    const bool ok = addAttachmentBytes(filename.getUtf8(), nullptr, 65001, bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddStringAttachment2(XString& filename, XString& text, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddStringAttachment2");
    StringBuffer name(filename.getUtf8()), cs2(charset.getUtf8());
    name.trim2();
    cs2.trim2();
    // One charset object both encodes the text and supplies the code page stored with the
    // attachment, so the label agrees with the bytes. If the conversion fails, nothing is added.
    _lvCharset c;
    c.setByName(cs2.getString());
    DataBuffer bytes;
    bool ok = prepInputString(c, text, bytes, false, false, false, m_log);
    if (ok) ok = addAttachmentBytes(name.getString(), nullptr, c.getCodePage(), bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsEmail::DropAttachments() {
    CritSecExitor cs(this);
    // The change is reported before the email is touched, and also when there is no email. It is a
    // static call, so it names no particular email object.
    AttachmentIndex::noteChange();
    if (m_email) m_email->dropAttachments();
}

bool ClsEmail::DropSingleAttachment(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DropSingleAttachment");
    const bool ok = m_email && m_email->dropSingleAttachment(index, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsEmail::RemoveAttachmentPaths() {
    CritSecExitor cs(this);
    AttachmentIndex::noteChange();
    if (m_email) m_email->removeAttachmentPaths(m_log);
}

// Gives an attachment's bytes, uudecoded where needed, and its media type. It takes no lock
// itself, so callers hold the object lock. An empty email object is caught in attachmentAt, which
// is why GetAttachmentBd can call this without a check of its own.
bool ClsEmail::getAttachmentData(int index, DataBuffer& out, StringBuffer& outContentType, LogBase& log) {
    out.clear();
    outContentType.clear();
    Email2* part = attachmentAt(index, log);
    if (!part) return false;
    // Set before the decode, so after a failed decode the type is filled in although the call
    // returns false. The type is the one the part declares; decoding does not alter it.
    outContentType.setString(part->m_contentType.m_mediaType);
    bool decoded = false;
    if (!checkUuDecode(*part, part->m_body, out, log, decoded)) return false;
    log.LogDataLong("numBytes", static_cast<int32_t>(out.getSize()));
    return true;
}

bool ClsEmail::GetAttachmentData(int index, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachmentData");
    StringBuffer type;
    const bool ok = verifyEmailObject(false, m_log) && getAttachmentData(index, out, type, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::GetAttachmentBd(int index, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachmentBd");
    // The bytes are collected in a local buffer first, so a bad index or a failed decode leaves bd
    // untouched. Its lock is then needed just for the handover.
    DataBuffer bytes;
    StringBuffer type;
    const bool ok = getAttachmentData(index, bytes, type, m_log);
    if (ok) {
        CritSecExitor other(&bd);
        bd.m_data.takeData(bytes);
    }
    logSuccessFailure(ok);
    return ok;
}

// Reads an attachment as text in three stages: decide which code page the bytes are really in,
// convert them to UTF-8, then optionally normalise line ends. The requested charset is a hint that
// the content can overrule. Conversion trouble is logged and does not make the call fail; a
// missing attachment or a failed uudecode does.
bool ClsEmail::getAttachmentString(int index, XString& charset, bool crlf, XString& out, LogBase& log) {
    out.clear();
    _lvCharset requested;
    if (!requested.setByName(charset.getUtf8())) {
        log.LogError("Unrecognized charset, assuming utf-8.");
        requested.setByCodePage(65001);
    }
    DataBuffer bytes;
    StringBuffer type;
    if (!getAttachmentData(index, bytes, type, log)) return false;
    const int cp = requested.getCodePage();
    log.LogDataLong("codePage", cp);
    // What the bytes themselves show comes first. A result above 0 wins over the requested
    // charset, and the tests below are skipped.
    int from = bytes.detectObviousCodePage();
    if (from > 0) {
        log.LogDataLong("detectedCodePage", from);
    } else if (cp == 1200 || cp == 1201) {
        bool hasNul = false;
        // Code pages 1200 and 1201 are UTF-16, where plain Latin text has a zero byte in each
        // character. So 40 bytes without a zero are read as UTF-8 even though UTF-16 was asked
        // for. With 32 bytes or fewer the sample is too small to judge, and the request stands.
        for (unsigned i = 0; i < bytes.getSize() && !hasNul; ++i) hasNul = bytes.getData2()[i] == 0;
        if (bytes.getSize() > 32 && !hasNul) {
            log.LogInfo("text has no nulls, unlikely to be utf-16LE/BE");
            from = 65001;
        } else {
            from = cp;
        }
    } else if (cp == 65001 || _lvUtf::isValidUtf8(bytes.getData2(), bytes.getSize(), 4096)) {
        from = 65001;
    } else {
        from = cp;
    }
    DataBuffer utf8;
    if (from != 65001) {
        EncodingConvert conv;
        // The result is kept even when some characters did not convert; the caller then gets the
        // imperfect text, and the log says so.
        conv.EncConvert(from, 65001, bytes.getData2(), bytes.getSize(), utf8, log);
        if (conv.foundErrors()) log.LogError("charset conversion to utf-8 was not perfect.");
    } else if (_lvUtf::isValidUtf8(bytes.getData2(), bytes.getSize(), 4096)) {
        utf8.takeData(bytes);
    } else {
        log.LogError("Not valid utf-8.");
        // Candidates for bytes that were taken as UTF-8 but are not. The order decides the
        // outcome: the first code page that converts without errors wins, so 1250 is tried only if
        // 1252 reported a problem.
        static const int kTry[] = {1252, 1250, 1251, 1254, 1255, 1253, 932, 1200, 1201};
        bool done = false;
        for (int tryCp : kTry) {
            // The converter and its output buffer are new for each try, so the errors and partial
            // output of one code page do not carry over to the next.
            EncodingConvert conv;
            DataBuffer attempt;
            if (conv.EncConvert(tryCp, 65001, bytes.getData2(), bytes.getSize(), attempt, log) && !conv.foundErrors()) {
                utf8.takeData(attempt);
                done = true;
                break;
            }
        }
        // With no candidate left, the bytes are passed on unchanged, so the caller still gets
        // something to look at.
        if (!done) utf8.takeData(bytes);
    }
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
    if (crlf) {
        StringBuffer lines;
        const char* p = text.getString();
        const unsigned n = text.getSize();
        // Turns lone line feeds and lone carriage returns into CR LF and leaves existing pairs
        // alone: "a\nb\rc\r\nd" becomes "a\r\nb\r\nc\r\nd". Both halves of an existing pair fall
        // through to the last branch and are copied one at a time, which keeps the pair from being
        // doubled.
        for (unsigned i = 0; i < n && p[i]; ++i) {
            if (p[i] == '\n' && i > 0 && p[i - 1] != '\r') {
                lines.append("\r\n");
            } else if (p[i] == '\r' && (i + 1 >= n || p[i + 1] != '\n')) {
                lines.append("\r\n");
            } else {
                lines.appendChar(p[i]);
            }
        }
        text.setString(lines);
    }
    out.takeFromUtf8Sb(text);
    return true;
}

bool ClsEmail::GetAttachmentString(int index, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachmentString");
    m_log.LogDataX("charset", charset);
    const bool ok = getAttachmentString(index, charset, false, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::GetAttachmentStringCrLf(int index, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachmentStringCrLf");
    m_log.LogDataX("charset", charset);
    const bool ok = getAttachmentString(index, charset, true, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::GetAttachmentFilename(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachmentFilename");
    out.clear();
    Email2* part = verifyEmailObject(false, m_log) ? attachmentAt(index, m_log) : nullptr;
    StringBuffer name;
    if (part) part->getFilenameUtf8(name, m_log);
    m_log.LogDataSb("filename", name);
    // Success means that a name was found, so an attachment without a filename reports failure
    // just as a bad index does.
    const bool ok = name.getSize() != 0;
    out.setFromSbUtf8(name);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::GetAttachmentContentType(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachmentContentType");
    out.clear();
    Email2* part = verifyEmailObject(false, m_log) ? attachmentAt(index, m_log) : nullptr;
    if (part) out.setFromSbUtf8(part->m_contentType.m_mediaType);
    return part != nullptr;
}

bool ClsEmail::GetAttachmentContentID(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachmentContentID");
    out.clear();
    Email2* part = verifyEmailObject(false, m_log) ? attachmentAt(index, m_log) : nullptr;
    StringBuffer id;
    // A missing attachment and a missing Content-ID field both return false with out empty. The
    // brackets belong to the header syntax and are taken off, so the result can be compared with
    // the id in a cid: reference.
    if (!part || !part->m_header.getMimeFieldUtf8("Content-ID", id)) return false;
    stripBrackets(id);
    out.setFromSbUtf8(id);
    return true;
}

bool ClsEmail::GetAttachmentHeader(int index, XString& fieldName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachmentHeader");
    out.clear();
    Email2* part = verifyEmailObject(false, m_log) ? attachmentAt(index, m_log) : nullptr;
    StringBuffer v;
    if (part) part->getHeaderFieldUtf8(fieldName.getUtf8(), v, m_log);
    out.setFromSbUtf8(v);
    // A field that is present but empty gives false, the same as a field that is absent.
    return v.getSize() != 0;
}

int ClsEmail::GetAttachmentSize(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachmentSize");
    Email2* part = attachmentAt(index, m_log);
    // -1 marks a lookup that failed, so 0 is left to mean an attachment with no bytes.
    if (!part) return -1;
    // The attachment's own bytes: the effective-body walk gives nothing for
    // application, image, audio and video parts, which would make nearly
    // every attachment size 0.
    if (part->m_subParts.getSize() == 0) return static_cast<int>(part->m_body.getSize());
    // A part with sub-parts, such as an attached message, is measured by its effective body
    // instead of its own.
    DataBuffer body;
    part->getEffectiveBodyData(body, m_log);
    return static_cast<int>(body.getSize());
}

int ClsEmail::GetImapAttachSize(int index) {
    {
        // The lock covers the header lookup alone and is released at the end of this block;
        // GetAttachmentSize takes it again for itself.
        CritSecExitor cs(this);
        StringBuffer name("zod-imap-attach-sz-"), v;
        // The header fields count from 1 while index counts from 0, so index 0 looks up
        // "zod-imap-attach-sz-1". GetImapAttachFilename shifts its index the same way.
        name.append(index + 1);
        LogNull quiet;
        if (m_email && m_email->getHeaderFieldUtf8(name.getString(), v, quiet)) return v.intValue();
    }
    return GetAttachmentSize(index);
}

bool ClsEmail::GetImapAttachFilename(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetImapAttachFilename");
    out.clear();
    StringBuffer field("zod-imap-attach-nm-"), name;
    field.append(index + 1);
    LogNull quiet;
    if (m_email) m_email->getHeaderFieldUtf8(field.getString(), name, quiet);
    // The header value has priority. The part's own filename is used when the field is absent or
    // empty.
    if (name.getSize() == 0) {
        Email2* part = m_email ? attachmentAt(index, m_log) : nullptr;
        if (part) part->getFilenameUtf8(name, m_log);
    }
    const bool ok = name.getSize() != 0;
    out.setFromSbUtf8(name);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetAttachmentFilename(int index, XString& filename) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAttachmentFilename");
    Email2* part = verifyEmailObject(false, m_log) ? attachmentAt(index, m_log) : nullptr;
    if (!part) return false;
    m_log.LogDataX("filename", filename);
    part->setFilenameUtf8(filename.getUtf8(), m_log);
    // The name attribute of the content type is a second copy of the filename. It is updated only
    // where one already exists, so that the two agree, and is not introduced on a part that had
    // none. The refresh must follow the change to m_name.
    if (part->m_contentType.m_name.getSize()) {
        part->m_contentType.m_name.setString(filename.getUtf8());
        part->refreshContentTypeHeader(m_log);
    }
    return true;
}

bool ClsEmail::SetAttachmentDisposition(int index, XString& disposition) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAttachmentDisposition");
    Email2* part = verifyEmailObject(false, m_log) ? attachmentAt(index, m_log) : nullptr;
    if (!part) return false;
    m_log.LogDataX("disposition", disposition);
    part->setDisposition(disposition.getUtf8(), m_log);
    return true;
}

// Decodes and writes one attachment. SaveAttachedFile and the SaveAllAttachments loop both come
// through here, and both hold the lock and have checked the email object first.
bool ClsEmail::saveAttachedFile(int index, XString& directory, LogBase& log) {
    Email2* part = attachmentAt(index, log);
    if (!part) return false;
    DataBuffer bytes;
    bool decoded = false;
    if (!checkUuDecode(*part, part->m_body, bytes, log, decoded)) return false;
    if (decoded) log.LogInfo("Was UU encoded...");
    StringBuffer name;
    part->getFilenameUtf8(name, log);
    // A URL is no use as a file name, so the content type's name attribute is tried next. Without
    // that, name is left empty and the choice of a name falls to savePartInto, which also receives
    // "attachment.dat".
    if (name.beginsWithIgnoreCase("http://") || name.beginsWithIgnoreCase("https://")) {
        log.LogInfo("Filename is a URL, trying name attribute of content-type instead..");
        if (part->m_contentType.m_name.getSize()) {
            log.LogInfo("Using name attribute of content-type.");
            name.setString(part->m_contentType.m_name);
        } else {
            log.LogInfo("No name attribute exists, generating generic filename with some random letters.");
            name.clear();
        }
    }
    log.LogDataSb("filenameUtf8", name);
    return savePartInto(*part, bytes, directory, name, "attachment.dat", true, log);
}

bool ClsEmail::SaveAttachedFile(int index, XString& directory) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveAttachedFile");
    const bool ok = verifyEmailObject(false, m_log) && saveAttachedFile(index, directory, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SaveAllAttachments(XString& directory) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveAllAttachments");
    if (!verifyEmailObject(false, m_log)) return false;
    const int n = m_email->getNumAttachments(m_log);
    // Nothing to save counts as success, so callers need not check the count beforehand.
    if (n == 0) {
        m_log.LogInfo("No attachments to save.");
        logSuccessFailure(true);
        return true;
    }
    if (n > 50000) {
        m_log.LogInfo("Invalid number of attachments");
        m_log.LogDataLong("NumAttach", n);
        logSuccessFailure(false);
        return false;
    }
    int saved = 0;
    for (int i = 0; i < n; ++i) {
        LogContextExitor one(m_log, "saveAttachedFile");
        // A failed attachment does not stop the loop; the rest are still tried. With three
        // attachments and one failure, saved ends at 2 and the method returns false although two
        // files were written.
        if (saveAttachedFile(i, directory, m_log)) ++saved;
    }
    m_log.LogDataLong("numAttachments", n);
    m_log.LogDataLong("numSaved", saved);
    logSuccessFailure(saved == n);
    return saved == n;
}

bool ClsEmail::GetFileContent(XString& path, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetFileContent");
    out.clear();
    const bool ok = DataBufferFile::loadFileX(out, path, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetAttachmentCharset(int index, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAttachmentCharset");
    Email2* part = attachmentAt(index, m_log);
    if (!part) return false;
    _lvCharset c;
    c.setByName(charset.getUtf8());
    // This changes how the part is labelled and not its bytes: m_body is left as it is. The header
    // refresh comes last because it has to see the new code page.
    part->m_partCodePage = c.getCodePage();
    part->refreshContentTypeHeader(m_log);
    return true;
}

void ClsEmail::AddAttachmentHeader(int index, XString& fieldName, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddAttachmentHeader");
    if (!verifyEmailObject(false, m_log)) return;
    // Goes straight to the email instead of through attachmentAt, so the part is looked up afresh
    // whatever m_readingAttachments says. That suits a member that changes the part it finds.
    Email2* part = m_email->getAttachment2(index, m_log);
    if (!part) {
        m_log.LogError("Failed to find attachment sub-part.");
        return;
    }
    part->setHeaderField(fieldName.getUtf8(), value.getUtf8(), m_log);
}

bool ClsEmail::GetAttachmentAttr(int index, XString& fieldName, XString& attrName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttachmentAttr");
    out.clear();
    Email2* part = verifyEmailObject(false, m_log) ? attachmentAt(index, m_log) : nullptr;
    // An attribute with an empty value counts as not found. The field and attribute names are
    // logged on failure alone, to show what was looked for.
    const bool ok =
        part && part->getHeaderFieldAttr(fieldName.getUtf8(), attrName.getUtf8(), out, m_log) && !out.isEmpty();
    if (!ok) {
        m_log.LogDataX("fieldName", fieldName);
        m_log.LogDataX("attrName", attrName);
    }
    logSuccessFailure(ok);
    return ok;
}
