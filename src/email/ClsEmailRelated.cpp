// The component's related-item members: the inline parts an HTML body
// refers to.
#include "core/DataBufferFile.h"
#include "email/AttachmentIndex.h"
#include "core/LumvekCritSec.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "platform/FileSys.h"
#include "text/EncodingConvert.h"
#include "text/lvCharset.h"
#include "util/ClsBinData.h"

namespace {

// Adds, reads, changes, saves and drops the related parts of the email held in m_email. The adding
// methods bring a file, buffer, ClsBinData or string down to one DataBuffer and pass it to
// addRelated, which builds an Email2 part and attaches it. The others find a part by index and
// read or change it in place, while saving goes on to savePartInto. The private helpers take no
// lock themselves and rely on the public method that calls them to hold this object's lock.
void contentIdOf(Email2& part, StringBuffer& out) {
    out.clear();
    part.m_header.getMimeFieldUtf8("Content-ID", out);
    out.trim2();
    // Each bracket is tested on its own, so an unpaired one is removed too. The value part1 in
    // angle brackets with spaces around it comes out as plain part1; the trim must come first or
    // the brackets would not be at the ends.
    if (out.beginsWith("<")) out.removeChunk(0, 1);
    if (out.endsWith(">")) out.shorten(1);
}

}  // namespace

int ClsEmail::get_NumRelatedItems() {
    CritSecExitor cs(this);
    LogNull quiet;
    return m_email ? m_email->getNumRelatedItems() : 0;
}

// The returned part still belongs to the email, so callers must not delete it and use it only
// while they hold the lock. Null means either no email or no such index, and the log tells the two
// apart.
Email2* ClsEmail::relatedAt(int index, LogBase& log) {
    if (!m_email) {
        log.LogError("This is an empty email object.");
        return nullptr;
    }
    Email2* item = m_email->getRelatedItem(index);
    if (!item) log.LogDataLong("indexOutOfRange", index);
    return item;
}

// Shared end of the adding methods. withContentId is true where the HTML refers to the part by
// Content-ID, and false where it refers to it by the given name; outContentId may be null.
bool ClsEmail::addRelated(const char* filename, const DataBuffer& data, bool withContentId, XString* outContentId,
                          LogBase& log) {
    // Cleared before the first check, so a failure never leaves an ID from an earlier call.
    if (outContentId) outContentId->clear();
    if (!verifyEmailObject(false, log)) return false;
    // The part is created with this email's own common object, so the email must have been
    // verified first.
    Email2* item = Email2::createRelatedFromDataUtf8(m_email->getCommon(), filename, nullptr, data, withContentId, log);
    if (!item) {
        log.LogError("Failed to add related content");
        return false;
    }
    StringBuffer id;
    // The ID is read while the part is still held here; addRelatedContent then hands the part over
    // to the email and it is not touched again.
    contentIdOf(*item, id);
    m_email->addRelatedContent(item, log);
    if (outContentId && withContentId) {
        outContentId->setFromSbUtf8(id);
        log.LogDataSb("contentId", id);
    }
    return true;
}

// Reads the whole file into memory and names the part after the last component of the path, so
// local directories do not end up in the message.
bool ClsEmail::AddRelatedFile(XString& path, XString& outContentId) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddRelatedFile");
    // A load failure returns before addRelated gets to clear the ID, so it is cleared here as
    // well.
    outContentId.clear();
    DataBuffer data;
    if (!DataBufferFile::loadFileX(data, path, m_log)) {
        m_log.LogDataX("filename", path);
        m_log.LogError("File does not exist, or cannot open file.");
        logSuccessFailure(false);
        return false;
    }
    XString finalPart;
    FileSys::getFinalFilenamePartLinuxUtf8(path.getUtf8(), finalPart);
    StringBuffer name(finalPart.getUtf8());
    // Handles backslash paths on every platform: a name still holding pics\logo.png at this point
    // becomes logo.png.
    if (const char* back = name.findLastChar('\\')) name.setString(back + 1);
    const bool ok = addRelated(name.getString(), data, true, &outContentId, m_log);
    if (!ok) m_log.LogError("Failed to add related file");
    logSuccessFailure(ok);
    return ok;
}

// The path is only used for reading. The part is named by nameInHtml exactly as given, since it
// has to match the reference in the HTML, and no Content-ID is asked for.
bool ClsEmail::AddRelatedFile2(XString& path, XString& nameInHtml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddRelatedFile2");
    DataBuffer data;
    if (!DataBufferFile::loadFileX(data, path, m_log)) {
        m_log.LogDataX("filename", path);
        m_log.LogError("File does not exist, or cannot open file.");
        logSuccessFailure(false);
        return false;
    }
    const bool ok = addRelated(nameInHtml.getUtf8(), data, false, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

// outContentId needs no clearing here because addRelated does that before anything can fail.
bool ClsEmail::AddRelatedData(XString& filename, DataBuffer& data, XString& outContentId) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddRelatedData");
    m_log.LogDataX("path", filename);
    m_log.LogDataLong("numBytes", static_cast<int32_t>(data.getSize()));
    const bool ok = addRelated(filename.getUtf8(), data, true, &outContentId, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddRelatedData2(DataBuffer& data, XString& nameInHtml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddRelatedData2");
    const bool ok = addRelated(nameInHtml.getUtf8(), data, false, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Turns the text into bytes of the named charset and attaches those. Name and charset are trimmed
// first, so stray spaces do not become part of either.
bool ClsEmail::AddRelatedString(XString& filename, XString& text, XString& charset, XString& outContentId) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddRelatedString");
    outContentId.clear();
    StringBuffer name(filename.getUtf8()), csName(charset.getUtf8());
    name.trim2();
    csName.trim2();
    _lvCharset c;
    c.setByName(csName.getString());
    DataBuffer bytes;
    // If the conversion fails, addRelated is not reached and no part is added; this is why
    // outContentId was cleared above.
    bool ok = prepInputString(c, text, bytes, false, false, false, m_log) &&
              addRelated(name.getString(), bytes, true, &outContentId, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Same conversion as AddRelatedString, but the trimmed name is what the HTML refers to and no
// Content-ID is made.
bool ClsEmail::AddRelatedString2(XString& nameInHtml, XString& text, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddRelatedString2");
    StringBuffer name(nameInHtml.getUtf8()), csName(charset.getUtf8());
    name.trim2();
    csName.trim2();
    _lvCharset c;
    c.setByName(csName.getString());
    DataBuffer bytes;
    return prepInputString(c, text, bytes, false, false, false, m_log) &&
           addRelated(name.getString(), bytes, false, nullptr, m_log);
}

// The index goes to the email unchecked by this method, and the caller gets no result. Without an
// email the call does nothing.
void ClsEmail::DropRelatedItem(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DropRelatedItem");
    m_log.LogDataLong("index", index);
    if (m_email) m_email->dropRelatedItem(index);
}

void ClsEmail::DropRelatedItems() {
    CritSecExitor cs(this);
    // Called before the items go, and also when there is no email to drop them from.
    AttachmentIndex::noteChange();
    if (m_email) m_email->dropRelatedItems();
}

bool ClsEmail::GetRelatedData(int index, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRelatedData");
    Email2* item = relatedAt(index, m_log);
    // Appends without clearing: reading a 10-byte and then a 5-byte item into the same buffer
    // leaves 15 bytes. Callers wanting one item must pass an empty buffer.
    if (item) out.append(item->m_body);
    logSuccessFailure(item != nullptr);
    return item != nullptr;
}

// Decodes the body from the given charset by way of UTF-8. The result tells whether the item was
// found, not how the conversion went.
bool ClsEmail::GetRelatedString(int index, XString& charset, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRelatedString");
    out.clear();
    Email2* item = relatedAt(index, m_log);
    if (item) {
        EncodingConvert conv;
        DataBuffer utf8;
        // 65001 is the Windows code page number for UTF-8, the form that takeFromUtf8Sb expects
        // below.
        conv.ChConvert2p(charset.getUtf8(), 65001, item->m_body.getData2(), item->m_body.getSize(), utf8, m_log);
        StringBuffer text;
        text.appendN(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
        // The text ends at the first NUL, as a C string would.
        text.setString(text.getString());
        out.takeFromUtf8Sb(text);
    }
    logSuccessFailure(item != nullptr);
    return item != nullptr;
}

// True with an empty name means the item exists but yielded no filename; false means there is no
// such item.
bool ClsEmail::GetRelatedFilename(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRelatedFilename");
    out.clear();
    Email2* item = relatedAt(index, m_log);
    StringBuffer name;
    if (item) item->getFilenameUtf8(name, m_log);
    out.setFromSbUtf8(name);
    return item != nullptr;
}

bool ClsEmail::GetRelatedContentType(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRelatedContentType");
    out.clear();
    Email2* item = relatedAt(index, m_log);
    if (item) out.setFromSbUtf8(item->m_contentType.m_mediaType);
    return item != nullptr;
}

// Goes through contentIdOf, so the ID has the same bare form that the adding methods return and
// the two can be compared directly.
bool ClsEmail::GetRelatedContentID(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRelatedContentID");
    out.clear();
    Email2* item = relatedAt(index, m_log);
    if (!item) return false;
    StringBuffer id;
    contentIdOf(*item, id);
    out.setFromSbUtf8(id);
    return true;
}

// Only surrounding space is removed from the value. An item without the header gives true and an
// empty string.
bool ClsEmail::GetRelatedContentLocation(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRelatedContentLocation");
    out.clear();
    Email2* item = relatedAt(index, m_log);
    if (!item) return false;
    StringBuffer v;
    item->m_header.getMimeFieldUtf8("Content-Location", v);
    v.trim2();
    out.setFromSbUtf8(v);
    return true;
}

// Only the part is renamed; the HTML is left alone here, so a body that refers to the old name
// must be changed separately.
bool ClsEmail::SetRelatedFilename(int index, XString& filename) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetRelatedFilename");
    m_log.LogDataLong("index", index);
    m_log.LogDataX("filename", filename);
    Email2* item = relatedAt(index, m_log);
    if (item) item->setFilenameUtf8(filename.getUtf8(), m_log);
    logSuccessFailure(item != nullptr);
    return item != nullptr;
}

bool ClsEmail::SaveRelatedItem(int index, XString& directory) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveRelatedItem");
    Email2* item = verifyEmailObject(false, m_log) ? relatedAt(index, m_log) : nullptr;
    bool ok = false;
    if (item) {
        StringBuffer name;
        item->getFilenameUtf8(name, m_log);
        m_log.LogDataSb("filenameUtf8", name);
        // Fallbacks are tried from the most to the least direct name: the part's filename, the
        // content type's name, then Content-Location. A location such as img/a.png is cut to a.png
        // by savePartInto.
        if (name.getSize() == 0) name.setString(item->m_contentType.m_name);
        if (name.getSize() == 0) item->m_header.getMimeFieldUtf8("Content-Location", name);
        // Used when none of the names is usable; index 3 gives relatedItem3.dat as the base for a
        // unique name.
        StringBuffer generated("relatedItem");
        generated.append(index);
        generated.append(".dat");
        // With the content check off, a file already on disk is not compared with the body. On
        // success the part may carry a new filename, because savePartInto writes the name it used
        // back to it.
        ok = savePartInto(*item, item->m_body, directory, name, generated.getString(), false, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddRelatedBd(XString& filename, ClsBinData& data, XString& outContentId) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddRelatedBd");
    DataBuffer bytes;
    {
        // The bytes are copied under the other object's lock, which is released before the part is
        // built. This object's lock is taken first, an order to keep wherever both are held.
        CritSecExitor other(&data);
        bytes.append(data.m_data);
    }
    const bool ok = addRelated(filename.getUtf8(), bytes, true, &outContentId, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddRelatedBd2(ClsBinData& data, XString& nameInHtml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddRelatedBd2");
    DataBuffer bytes;
    {
        CritSecExitor other(&data);
        bytes.append(data.m_data);
    }
    const bool ok = addRelated(nameInHtml.getUtf8(), bytes, false, nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsEmail::AddRelatedHeader(int index, XString& fieldName, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddRelatedHeader");
    m_log.LogDataLong("index", index);
    // Asks the email directly instead of using relatedAt, so a bad index is logged once, by the
    // message below.
    Email2* item = verifyEmailObject(false, m_log) ? m_email->getRelatedItem(index) : nullptr;
    if (!item) {
        m_log.LogError("Failed to find related sub-part.");
        logSuccessFailure(false);
        return;
    }
    item->setHeaderField(fieldName.getUtf8(), value.getUtf8(), m_log);
    logSuccessFailure(true);
}

// An attribute that is present but empty counts as not found and gives false.
bool ClsEmail::GetRelatedAttr(int index, XString& fieldName, XString& attrName, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetRelatedAttr");
    out.clear();
    Email2* item = verifyEmailObject(false, m_log) ? relatedAt(index, m_log) : nullptr;
    const bool ok =
        item && item->getHeaderFieldAttr(fieldName.getUtf8(), attrName.getUtf8(), out, m_log) && !out.isEmpty();
    // The names are logged only when the item exists, since a missing item has already been
    // logged.
    if (item && !ok) {
        m_log.LogDataX("fieldName", fieldName);
        m_log.LogDataX("attrName", attrName);
    }
    logSuccessFailure(ok);
    return ok;
}

// GetRelatedString takes and releases the lock itself; the lines after it work only on the
// caller's string.
bool ClsEmail::GetRelatedStringCrLf(int index, XString& charset, XString& out) {
    if (!GetRelatedString(index, charset, out)) return false;
    // A bare LF becomes CR LF; a bare CR stays.
    CritSecExitor cs(this);
    const StringBuffer& text = out.getUtf8Sb();
    // Built in a separate buffer because text refers to the string inside out, which must stay
    // unchanged until the loop ends.
    StringBuffer lines;
    const char* p = text.getString();
    for (unsigned i = 0; i < text.getSize(); ++i) {
        // The test for i == 0 keeps p[i - 1] inside the string. The text a, LF, b, CR LF, c
        // becomes a, CR LF, b, CR LF, c: the pair already complete is not doubled.
        if (p[i] == '\n' && (i == 0 || p[i - 1] != '\r')) lines.appendChar('\r');
        lines.appendChar(p[i]);
    }
    out.takeFromUtf8Sb(lines);
    return true;
}
