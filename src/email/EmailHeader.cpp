// Header fields of one part: lookups, the setters that keep the cached
// model values in step, dates and Message-IDs.
#include <cstring>

#include "core/LogBase.h"
#include "core/lvStr.h"
#include "crypto/LumvekRand.h"
#include "email/Email2.h"
#include "platform/Psdk.h"
#include "platform/lvDateParser.h"

namespace {

// A field name the writer can put before ": " without starting another
// field or ending this one early.
bool acceptableFieldName(const char* name, LogBase& log) {
    if (!name || !*name) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        // What remains is printable ASCII from 33 to 126 without the colon, the range mail headers
        // allow. "X-Tag" passes, while "X Tag" and "Subject:" are refused. A null or empty name is
        // refused too, but without a log entry.
        if (*p <= ' ' || *p == ':' || *p >= 0x7F) {
            log.LogError("Header field name holds a character a field name cannot have.");
            log.LogData("fieldName", name);
            return false;
        }
    }
    return true;
}

// The value without CR and LF, which would end the field when written.
void stripLineBreaks(const char* value, StringBuffer& out) {
    // Text after a line break is kept and joined on: "a\r\nB: c" becomes "aB: c", still one field.
    // Null becomes empty here, so callers that need the difference test the original pointer.
    out.setString(value ? value : "");
    out.removeCharOccurances('\r');
    out.removeCharOccurances('\n');
}

}  // namespace

bool Email2::getHeaderFieldUtf8(const char* name, StringBuffer& out, LogBase&) const {
    if (!isValid() || !name || !*name) return false;
    return m_header.getMimeFieldUtf8(name, out);
}

// On failure out keeps its old content, unlike in getHeaderFieldAttr, which clears it before
// looking.
bool Email2::getHeaderFieldX(const char* name, XString& out, LogBase& log) const {
    StringBuffer v;
    if (!getHeaderFieldUtf8(name, v, log)) return false;
    out.setFromUtf8(v.getString());
    return true;
}

bool Email2::getHeaderFieldAttr(const char* name, const char* attribute, XString& out, LogBase&) const {
    out.clear();
    if (!isValid()) return false;
    StringBuffer v;
    if (!m_header.getSubFieldUtf8(name, attribute, v)) return false;
    out.setFromUtf8(v.getString());
    return true;
}

bool Email2::getHeaderFieldName(int index, StringBuffer& out, LogBase&) const {
    return isValid() && m_header.getFieldNameUtf8(index, out);
}

bool Email2::getHeaderFieldValue(int index, StringBuffer& out, LogBase&) const {
    return isValid() && m_header.getFieldValueUtf8(index, out);
}

int Email2::getNumHeaderFields() const { return isValid() ? m_header.getNumFields() : 0; }

bool Email2::hasHeaderField(const char* name, LogBase&) const { return isValid() && name && m_header.hasField(name); }

bool Email2::hasHeaderMatchingUtf8(const char* name, const char* pattern, bool ignoreCase, LogBase& log) const {
    return isValid() && m_header.hasHeaderMatchingUtf8(name, pattern, ignoreCase, log);
}

// These four getters drop the lookup's result, so a caller that must tell a missing field from an
// empty one needs getHeaderFieldUtf8 itself.
void Email2::getSubjectUtf8(StringBuffer& out, LogBase& log) const { getHeaderFieldUtf8("Subject", out, log); }
void Email2::getReplyToUtf8(StringBuffer& out, LogBase& log) const { getHeaderFieldUtf8("Reply-To", out, log); }
void Email2::getMailerUtf8(StringBuffer& out, LogBase& log) const { getHeaderFieldUtf8("X-Mailer", out, log); }
void Email2::getUidlUtf8(StringBuffer& out, LogBase& log) const { getHeaderFieldUtf8("X-UIDL", out, log); }

// Fields with a cached value in the model are sent to their setters, so that header and model
// change together; the rest are replaced in the header alone. prepend has an effect only for
// Content-Type and for fields without a branch of their own.
void Email2::setHeaderField_a(const char* name, const char* value, bool prepend, LogBase& log) {
    if (!isValid() || !acceptableFieldName(name, log)) return;
    StringBuffer v;
    stripLineBreaks(value, v);
    // A null value is passed on as null, not as an empty string, so the calls below can still tell
    // the two apart.
    const char* text = value ? v.getString() : nullptr;
    if (lvStrEqualsIgnoreCase(name, "Date")) {
        setDate(text, log, true);
    } else if (lvStrEqualsIgnoreCase(name, "From")) {
        // Without an @ the value is taken as a display name: "Support Team" sets the name and is
        // then written to the field as it stands. With one, it is handled as a full address.
        if (!v.containsChar('@')) {
            setFromName(text, log);
            m_header.replaceMimeFieldUtf8("From", text, log);
        } else {
            setFromFullUtf8(text, log);
        }
    } else if (lvStrEqualsIgnoreCase(name, "Reply-To")) {
        setReplyToUtf8(text, log);
    } else if (lvStrEqualsIgnoreCase(name, "Content-ID")) {
        setContentId(text, log);
    } else if (lvStrEqualsIgnoreCase(name, "Content-Type")) {
        m_header.replaceMimeFieldUtf8_a(name, text, prepend, false, log);
        _lvCharset named;
        // The model is loaded from the same cleaned text that went into the header, so type, name
        // and other parameters match what will be written.
        m_contentType.loadFromMimeHeaderValue(v.getString(), named, log);
        // The charset named here is adopted only while none is chosen, because existing bodies
        // already depend on the one in use.
        if (m_common && m_common->m_charset.getCodePage() == 0 && named.getCodePage() != 0)
            m_common->m_charset.copy(named);
    } else if (lvStrEqualsIgnoreCase(name, "Content-Transfer-Encoding")) {
        setContentEncodingNonRecursive(text, log);
    } else {
        m_header.replaceMimeFieldUtf8_a(name, text, prepend, true, log);
    }
}

// Differs from setHeaderField_a in its last branch, where a field is added beside others of the
// same name, as repeated Received fields need. The fields named here may occur just once, so they
// are replaced even on an add.
void Email2::addHeaderField2_a(const char* name, const char* value, bool prepend, LogBase& log) {
    if (!isValid() || !acceptableFieldName(name, log)) return;
    StringBuffer v;
    stripLineBreaks(value, v);
    const char* text = value ? v.getString() : nullptr;
    if (lvStrEqualsIgnoreCase(name, "Date"))
        setDate(text, log, true);
    else if (lvStrEqualsIgnoreCase(name, "From"))
        setFromFullUtf8(text, log);
    else if (lvStrEqualsIgnoreCase(name, "Reply-To"))
        setReplyToUtf8(text, log);
    else if (lvStrEqualsIgnoreCase(name, "Content-ID"))
        setContentId(text, log);
    else if (lvStrEqualsIgnoreCase(name, "Content-Type"))
        setHeaderField_a(name, text, false, log);
    else if (lvStrEqualsIgnoreCase(name, "Content-Transfer-Encoding"))
        setContentEncodingNonRecursive(text, log);
    else
        m_header.addMimeField(name, text, prepend, log);
}

// Clears the cached value along with the field. Otherwise later decisions, such as whether a part
// is an attachment, would still follow a field that is gone.
void Email2::removeHeaderField(const char* name) {
    if (!isValid() || !name || !*name) return;
    m_header.removeMimeField(name, true);
    if (lvStrEqualsIgnoreCase(name, "To"))
        msg().to.removeAllObjects();
    else if (lvStrEqualsIgnoreCase(name, "Cc"))
        msg().cc.removeAllObjects();
    else if (lvStrEqualsIgnoreCase(name, "From"))
        msg().from.clearEmailAddress();
    else if (lvStrEqualsIgnoreCase(name, "Content-ID"))
        m_contentId.clear();
    else if (lvStrEqualsIgnoreCase(name, "Content-Type"))
        m_contentType.clear();
    else if (lvStrEqualsIgnoreCase(name, "Content-Disposition")) {
        // The filename goes together with the disposition, so the part no longer counts as an
        // attachment on either ground.
        m_disposition.clear();
        m_filename.clear();
    } else if (lvStrEqualsIgnoreCase(name, "Content-Transfer-Encoding"))
        m_encoding.clear();
}

// Replaces the header and the values cached from it, while this email keeps its own body,
// sub-parts and charset.
void Email2::copyHeader(const Email2& other, LogBase& log) {
    // Copying onto itself has to stop here, since the clearing below would wipe the very
    // recipients and sender about to be copied.
    if (!isValid() || !other.isValid() || &other == this) return;
    // Emptied before the copy so that old recipients cannot mix with the new ones.
    msg().to.removeAllObjects();
    msg().cc.removeAllObjects();
    msg().bcc.removeAllObjects();
    msg().from.clearEmailAddress();
    m_header.copyMimeHeaderFrom(other.m_header, log);
    m_contentType.copyFrom(other.m_contentType);
    m_disposition.setString(other.m_disposition);
    m_encoding.setString(other.m_encoding);
    m_contentId.setString(other.m_contentId);
    m_filename.setString(other.m_filename);
    msg().from.copyEmailAddress(other.msg().from);
    copyRecipients(other);
    msg().date.copyFrom(other.msg().date);
}

// Builds an ID from 20 random bytes and the computer name and replaces the Message-ID field. On
// failure the existing field stays unchanged.
bool Email2::generateMessageID(LogBase& log) {
    if (!isValid()) return false;
    unsigned char id[20];
    // A failed random call is repeated once before giving up.
    if (!LumvekRand::randomBytes(sizeof id, id) && !LumvekRand::randomBytes(sizeof id, id)) {
        log.LogError("Failed to generate random bytes for email Message-ID");
        return false;
    }
    bool allZero = true;
    for (unsigned char b : id) allZero = allZero && b == 0;
    // Twenty zero bytes are taken as a sign that the generator delivered nothing, as equal IDs
    // would make different emails look the same. One more attempt is made.
    if (allZero && !LumvekRand::randomBytes(sizeof id, id)) {
        log.LogError("Failed to generate random bytes for email Message-ID.");
        return false;
    }
    StringBuffer host;
    Psdk::getComputerName(host);
    host.toAlphaNumUsAscii();
    host.trim2();
    // The name can be empty after the reduction to letters and digits, and the ID needs something
    // after the @.
    if (host.getSize() == 0) host.setString("unknown");
    StringBuffer value("<");
    // Each byte is written as two hex digits, so the part before the @ is 40 characters long.
    for (unsigned char b : id) value.appendHex(b, false, 2);
    value.appendChar('@');
    value.append(host);
    value.appendChar('>');
    m_header.replaceMimeFieldUtf8("Message-ID", value.getString(), log);
    return true;
}

// Keeps the cached date usable: text that cannot be parsed gives the current local time there,
// while the header field receives the text as passed. With replaceField false only the cached date
// changes.
void Email2::setDate(const char* rfc822, LogBase& log, bool replaceField) {
    if (!isValid()) return;
    StringBuffer text;
    stripLineBreaks(rfc822, text);
    if (!_lvDateParser::parseRFC822Date(text.getString(), msg().date, log)) msg().date.getCurrentLocal();
    if (replaceField) m_header.replaceMimeFieldUtf8("Date", text.getString(), log);
}

// Goes through setDate so that the field and the cached date come from one string and cannot
// differ.
void Email2::resetDate(LogBase& log) {
    StringBuffer now;
    _lvDateParser::generateCurrentDateRFC822(now);
    setDate(now.getString(), log, true);
}

void Email2::getDate(LumvekSysTime& out) const {
    if (isValid()) out.copyFrom(msg().date);
}

// The number sits in the common data, so parts created with the same common data share it.
void Email2::setIdOnServer(int n) {
    if (isValid() && m_common) m_common->m_idOnServer = n;
}

// -1 stands for an invalid part or one without common data.
int Email2::getIdOnServer() const { return isValid() && m_common ? m_common->m_idOnServer : -1; }
