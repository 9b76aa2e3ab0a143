// The component's bodies: reading the plain-text, HTML and other
// alternatives as text or bytes, and setting or adding them.
#include "core/LumvekCritSec.h"
#include "email/AttachmentIndex.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "text/CharsetNaming.h"
#include "text/EncodingConvert.h"
#include "text/lvHtmlHelp.h"
#include "util/ClsBinData.h"

namespace {

// A taken body: the effective body, NUL bytes made spaces (they would end
// the text early for callers that read C strings).
void appendTaken(Email2& part, StringBuffer& out, LogBase& log, bool replaceNulls = true) {
    // The body is added to whatever out already holds; getTextBodyUtf8 relies on that to join
    // several parts. Callers that want one body alone must pass an empty buffer.
    DataBuffer body;
    part.getEffectiveBodyData(body, log);
    if (replaceNulls) body.replaceChar(0, ' ');
    // Appended by length, so NUL bytes that were left in place because replaceNulls is false do
    // not cut the text short here.
    out.appendN(reinterpret_cast<const char*>(body.getData2()), body.getSize());
}

// Compares the media type without regard to letter case, so "TEXT/HTML" matches "text/html". A
// part with no type at all matches nothing here, which is why callers that accept such parts test
// for an empty type separately.
bool typeIs(const Email2& p, const char* type) { return p.m_contentType.m_mediaType.equalsIgnoreCase(type); }

}  // namespace

// Looks for a body of the given type in a fixed order of places and stops at the first hit; the
// number in each "Found text body" log line tells which place it was. The text is appended to out,
// so out should be empty on entry. Callers hold the lock.
bool ClsEmail::getTextBodyUtf8(const char* contentType, StringBuffer& out, LogBase& log) {
    if (!m_email) {
        log.LogError("This is an empty email object.");
        return false;
    }
    Email2& root = *m_email;
    const StringBuffer& rootType = root.m_contentType.m_mediaType;
    bool found = false;
    if (root.isMultipartReport()) {
        log.LogInfo("This is a multipart/report email.");
        // In a report the first sub-part is taken as the readable text, whatever type was asked
        // for. A report with no sub-parts falls through to the alternative lookup below.
        if (Email2* first = root.getPart(0)) {
            appendTaken(*first, out, log);
            log.LogInfo("Found text body (1)");
            found = true;
        } else {
            log.LogInfo("No sub-part found.");
        }
    }
    if (!found && !root.isMultipartAlternative() && !root.isMultipartReport()) {
        log.LogDataSb("contentType", rootType);
        // A message that declares no type matches whichever type was requested, so a bare message
        // without a Content-Type header still yields its body.
        if (rootType.getSize() == 0 || rootType.equalsIgnoreCase(contentType)) {
            appendTaken(root, out, log);
            log.LogInfo("Found text body (2)");
            found = true;
        }
    }
    if (!found && root.isMultipartMixed()) {
        Email2* first = root.getPart(0);
        if (first) {
            const StringBuffer& t = first->m_contentType.m_mediaType;
            log.LogDataSb("contentType2", t);
            if (t.getSize() == 0 || t.equalsIgnoreCase(contentType)) {
                appendTaken(*first, out, log);
                // Later parts are joined only if the first one is explicitly text/plain. Since
                // that type also matched contentType, the loop collects plain text alone: "A",
                // then an image, then an inline text/plain "B" gives "A", CR LF, "B". Parts that
                // count as attachments are left out.
                if (t.equalsIgnoreCase("text/plain")) {
                    for (int i = 1; i < root.m_subParts.getSize(); ++i) {
                        Email2* c = root.getPart(i);
                        if (!c || !typeIs(*c, contentType) || c->isEmailAttachment(true, log)) continue;
                        out.append("\r\n");
                        appendTaken(*c, out, log);
                    }
                }
                log.LogInfo("Found text body (3)");
                found = true;
            }
        }
    }
    if (!found) {
        // The index is not tested here; a type with no alternative shows up as a null pointer from
        // getAlternative, and the search moves on.
        const int idx = root.getAlternativeIndexByContentType(contentType);
        if (Email2* alt = root.getAlternative(idx)) {
            log.LogDataLong("altBodyIndex", idx);
            appendTaken(*alt, out, log);
            log.LogInfo("Found text body (4)");
            found = true;
        }
    }
    // Last resort: a report wrapped inside a multipart/mixed message. The text then sits one level
    // deeper, in the first part of the first part.
    if (!found && root.isMultipartMixed()) {
        Email2* first = root.getPart(0);
        Email2* inner = first && first->isMultipartReport() ? first->getPart(0) : nullptr;
        if (inner) {
            log.LogInfo("This is a multipart/report email..");
            appendTaken(*inner, out, log);
            log.LogInfo("Found text body (5)");
            found = true;
        }
    }
    if (!found) {
        log.LogInfo("Did not find alternative based on content-type");
        log.LogData("ContentType", contentType);
        return false;
    }
    // Line ends are normalised once, after the parts have been joined, so the result is uniform
    // whichever place the text came from.
    out.toCRLF();
    return true;
}

// Tries the message itself, then the HTML alternative, then a wider search for an HTML part. Like
// getTextBodyUtf8 it appends to out and expects the caller to hold the lock. The message's own
// body has its NUL bytes made spaces, while a part found by the later steps keeps them.
bool ClsEmail::getHtmlBodyUtf8(StringBuffer& out, LogBase& log) {
    if (!m_email) return false;
    Email2& root = *m_email;
    Email2* part = nullptr;
    if (!root.isMultipartAlternative() && typeIs(root, "text/html")) {
        log.LogInfo("This is an HTML-only email.  It is not multipart/alternative.");
        appendTaken(root, out, log);
        out.toCRLF();
        return true;
    }
    part = root.getHtmlAlternative();
    if (!part) part = root.findHtmlPart();
    if (!part) {
        log.LogInfo("No HTML alternative.");
        return false;
    }
    appendTaken(*part, out, log, false);
    out.toCRLF();
    return true;
}

// The common path for setting a text or HTML body: the bytes are brought to UTF-8, the email
// settles its charset from them, and then the body is set. The bytes parameter is only read; the
// work is done on a separate buffer. Callers hold the lock.
bool ClsEmail::setMbTextBody(const char* charset, DataBuffer& bytes, const char* contentType, LogBase& log) {
    LogContextExitor ctx(log, "setMbTextBody");
    log.LogData("incomingCharset", charset);
    if (!m_email) return false;
    DataBuffer utf8;
    // The comparison is exact, so "UTF-8" in capitals goes through the converter while "utf-8" is
    // copied directly.
    if (strcmp(charset, "utf-8") != 0) {
        EncodingConvert conv;
        conv.ChConvert2p(charset, 65001, bytes.getData2(), bytes.getSize(), utf8, log);
        // The converter's outcome is judged by its output. No output from more than 4 input bytes
        // is a failure, and the existing body is left alone. Shorter input may convert to nothing,
        // so an empty body can still be set.
        if (utf8.getSize() == 0 && bytes.getSize() > 4) {
            log.LogError("Failed to convert to internal utf-8 representation.");
            return false;
        }
    } else {
        utf8.append(bytes);
    }
    // Must run before setBody, so that the charset has been settled from the new text by the time
    // the body is stored.
    m_email->chooseCharsetIfNecessary(utf8, log);
    return m_email->setBody(utf8, true, contentType, nullptr, log);
}

void ClsEmail::get_Body(XString& out) {
    CritSecExitor cs(this);
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "Body");
    out.clear();
    if (!verifyEmailObject(false, m_log)) return;
    StringBuffer text;
    // HTML is preferred, then plain text, then the raw effective body. A message with both
    // alternatives therefore returns its HTML.
    if (!getHtmlBodyUtf8(text, m_log)) {
        // The helpers append, so leftovers from an attempt that did not count are cleared before
        // the next one. A plain-text body that is found but empty is treated like a missing one.
        text.clear();
        if (!getTextBodyUtf8("text/plain", text, m_log) || text.getSize() == 0) {
            text.clear();
            DataBuffer body;
            m_email->getEffectiveBodyData(body, m_log);
            body.replaceChar(0, ' ');
            text.appendN(reinterpret_cast<const char*>(body.getData2()), body.getSize());
        }
    }
    out.takeFromUtf8Sb(text);
}

void ClsEmail::put_Body(XString& text) {
    CritSecExitor cs(this);
    AttachmentIndex::noteChange();
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "Body");
    if (!verifyEmailObject(false, m_log)) return;
    // A message that is already some kind of text keeps its type; a multipart or other message
    // starts from text/plain. Either is then raised to text/html if the new text contains an html
    // or body tag. A type of text/html is never lowered again, even when the new text has no tags.
    StringBuffer type(m_email->m_contentType.m_mediaType.beginsWith("text/") ? m_email->contentTypeText()
                                                                             : "text/plain");
    if (!type.equals("text/html") &&
        (text.containsSubstringNoCaseUtf8("<html>") || text.containsSubstringNoCaseUtf8("<body>")))
        type.setString("text/html");
    // Copied before the body is set and put back afterwards, so that setting the body cannot lose
    // it. The header refresh is needed for the restored value to reach the header.
    StringBuffer micalg(m_email->m_contentType.m_micalg);
    DataBuffer bytes;
    bytes.append(text.getUtf8(), text.getSizeUtf8());
    setMbTextBody("utf-8", bytes, type.getString(), m_log);
    if (micalg.getSize()) {
        m_email->m_contentType.m_micalg.setString(micalg);
        m_email->refreshContentTypeHeader(m_log);
    }
}

// Reads the body, adds the text at its end and sets the result as a whole. Since get_Body prefers
// HTML, the text lands after the end of the markup when the message has an HTML body. The two
// accessors take the lock themselves.
void ClsEmail::AppendToBody(XString& text) {
    AttachmentIndex::noteChange();
    XString body;
    get_Body(body);
    body.appendUtf8(text.getUtf8());
    put_Body(body);
}

void ClsEmail::SetTextBody(XString& text, XString& contentType) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetTextBody");
    if (!verifyEmailObject(false, m_log)) return;
    StringBuffer type(contentType.getUtf8());
    m_log.LogDataSb("contentType", type);
    type.trim2();
    if (type.getSize() == 0) {
        m_log.LogInfo("Using default text/plain content-type.");
        type.setString("text/plain");
    }
    // Cuts off parameters and keeps the bare media type. For "text/html; charset=x" the length is
    // 20 and the semicolon is at 9, so 11 characters are removed and "text/html" remains. The
    // second trim deals with a space before the semicolon.
    if (const char* semi = type.findFirstChar(';'))
        type.shorten(type.getSize() - static_cast<unsigned>(semi - type.getString()));
    type.trim2();
    if (type.equalsIgnoreCase("text/html")) type.setString("text/html");
    DataBuffer bytes;
    bytes.append(text.getUtf8(), text.getSizeUtf8());
    setMbTextBody("utf-8", bytes, type.getString(), m_log);
}

void ClsEmail::SetHtmlBody(XString& html) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetHtmlBody");
    if (!m_email) return;
    // An existing plain-text body is moved to the alternatives before the HTML is set. The order
    // matters: setBody would otherwise meet the plain text still in its old place.
    // AddHtmlAlternativeBody takes the same step first.
    if (m_email->hasPlainTextBody()) m_email->moveMtMixedPlainTextToAlt(m_log);
    DataBuffer bytes;
    bytes.append(html.getUtf8(), html.getSizeUtf8());
    setMbTextBody("utf-8", bytes, "text/html", m_log);
}

bool ClsEmail::SetMbPlainTextBody(XString& charset, DataBuffer& body) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetMbPlainTextBody");
    const bool ok = setMbTextBody(charset.getUtf8(), body, "text/plain", m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetMbHtmlBody(XString& charset, DataBuffer& body) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetMbHtmlBody");
    const bool ok = setMbTextBody(charset.getUtf8(), body, "text/html", m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetBinaryBody(DataBuffer& data, XString& contentType, XString& disposition, XString& filename) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetBinaryBody");
    bool ok = false;
    if (m_email) {
        // Works on a copy, so the caller's buffer is unchanged whatever setBody does with the
        // bytes it is given.
        DataBuffer bytes;
        bytes.append(data);
        Email2* part = nullptr;
        ok = m_email->setBody(bytes, false, contentType.getUtf8(), &part, m_log);
        // setBody reports through part which part received the data. The disposition and filename
        // are applied as a pair, so a filename passed with an empty disposition is ignored.
        if (ok && part && !disposition.isEmpty()) {
            part->setDisposition(disposition.getUtf8(), m_log);
            part->setFilenameUtf8(filename.getUtf8(), m_log);
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddPlainTextAlternativeBody(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPlainTextAlternativeBody");
    DataBuffer bytes;
    bytes.append(text.getUtf8(), text.getSizeUtf8());
    // A missing email object makes the whole expression false, so it is reported as an ordinary
    // failure.
    const bool ok = m_email && m_email->addAlternativeBody(bytes, true, "text/plain", nullptr, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::AddHtmlAlternativeBody(XString& html) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddHtmlAlternativeBody");
    bool ok = false;
    if (m_email) {
        if (m_email->hasPlainTextBody()) m_email->moveMtMixedPlainTextToAlt(m_log);
        DataBuffer bytes;
        bytes.append(html.getUtf8(), html.getSizeUtf8());
        ok = m_email->addAlternativeBody(bytes, true, "text/html", nullptr, m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

void ClsEmail::RemovePlainTextAlternative() {
    CritSecExitor cs(this);
    // Reported ahead of the removal and regardless of whether an email exists, as in the other
    // members that restructure the message.
    AttachmentIndex::noteChange();
    if (m_email) m_email->removeAlternative("text/plain", m_log);
}

void ClsEmail::RemoveHtmlAlternative() {
    CritSecExitor cs(this);
    AttachmentIndex::noteChange();
    if (m_email) m_email->removeAlternative("text/html", m_log);
}

bool ClsEmail::HasPlainTextBody() {
    CritSecExitor cs(this);
    bool has = false;
    if (m_email) {
        // Uses the same three tests, in the same order, as GetMbPlainTextBody, so a true result
        // here means that method finds a body. A report counts as soon as it has a first part, and
        // a message without a content type counts as plain text. Change both places together.
        if (m_email->isMultipartReport() && m_email->getPart(0))
            has = true;
        else if (!m_email->isMultipartAlternative() &&
                 (m_email->m_contentType.m_mediaType.getSize() == 0 || typeIs(*m_email, "text/plain")))
            has = true;
        else
            has = m_email->getPlainTextAlternative() != nullptr;
    }
    m_log.LogDataLong("hasPlainTextBody", has ? 1 : 0);
    return has;
}

bool ClsEmail::HasHtmlBody() {
    CritSecExitor cs(this);
    const bool has = m_email && m_email->getHtmlAlternative() != nullptr;
    m_log.LogDataLong("hasHtmlBody", has ? 1 : 0);
    return has;
}

bool ClsEmail::GetPlainTextBody(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPlainTextBody");
    out.clear();
    if (!verifyEmailObject(false, m_log)) return false;
    StringBuffer text;
    const bool ok = getTextBodyUtf8("text/plain", text, m_log);
    if (ok) out.takeFromUtf8Sb(text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::GetAlternativeBodyByContentType(XString& contentType, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAlternativeBodyByContentType");
    out.clear();
    if (!verifyEmailObject(false, m_log)) return false;
    StringBuffer text;
    const bool ok = getTextBodyUtf8(contentType.getUtf8(), text, m_log);
    // An empty body is still a success: the method returns true and out stays cleared.
    if (ok && text.getSize()) out.takeFromUtf8Sb(text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::GetHtmlBody(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetHtmlBody");
    out.clear();
    StringBuffer text;
    const bool ok = getHtmlBodyUtf8(text, m_log);
    if (ok) out.takeFromUtf8Sb(text);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::GetMbPlainTextBody(XString& charset, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMbPlainTextBody");
    out.clear();
    if (!m_email) return false;
    Email2& root = *m_email;
    DataBuffer body;
    // The bytes are handed out without line-end normalisation, unlike the text from
    // GetPlainTextBody. NUL bytes are made spaces in this branch and the next, but not in an
    // alternative.
    if (root.isMultipartReport() && root.getPart(0)) {
        root.getPart(0)->getEffectiveBodyData(body, m_log);
        body.replaceChar(0, ' ');
    } else if (!root.isMultipartAlternative() &&
               (root.m_contentType.m_mediaType.getSize() == 0 || typeIs(root, "text/plain"))) {
        root.getEffectiveBodyData(body, m_log);
        body.replaceChar(0, ' ');
    } else if (Email2* alt = root.getPlainTextAlternative()) {
        alt->getEffectiveBodyData(body, m_log);
    } else {
        m_log.LogError("No plain-text body found. (2)");
        return false;
    }
    const int cp = CharsetNaming::GetCodePage_p(charset.getUtf8());
    // The stored body is taken to be UTF-8. A charset name that yields code page 0 is therefore
    // answered with the UTF-8 bytes and not with an error; other code pages are converted to.
    if (cp == 0 || cp == 65001) {
        out.takeData(body);
    } else {
        EncodingConvert conv;
        conv.EncConvert(65001, cp, body.getData2(), body.getSize(), out, m_log);
    }
    return true;
}

bool ClsEmail::GetAlternativeBody(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAlternativeBody");
    out.clear();
    if (!verifyEmailObject(false, m_log)) return false;
    Email2* alt = m_email->getAlternative(index);
    if (alt) {
        StringBuffer text;
        // NUL bytes are kept here, since this asks appendTaken not to replace them; line ends are
        // still made CR LF.
        appendTaken(*alt, text, m_log, false);
        text.toCRLF();
        out.takeFromUtf8Sb(text);
    }
    logSuccessFailure(alt != nullptr);
    return alt != nullptr;
}

bool ClsEmail::GetAlternativeBodyBd(int index, ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAlternativeBodyBd");
    Email2* alt = m_email ? m_email->getAlternative(index) : nullptr;
    if (alt) {
        // The target object is locked only once the alternative has been found, so a bad index
        // leaves bd untouched.
        CritSecExitor other(&bd);
        alt->getEffectiveBodyData(bd.m_data, m_log);
    }
    logSuccessFailure(alt != nullptr);
    return alt != nullptr;
}

bool ClsEmail::GetAlternativeContentType(int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAlternativeContentType");
    out.clear();
    if (!verifyEmailObject(false, m_log)) return false;
    Email2* alt = m_email->getAlternative(index);
    if (alt) out.setFromSbUtf8(alt->m_contentType.m_mediaType);
    logSuccessFailure(alt != nullptr);
    return alt != nullptr;
}

int ClsEmail::get_NumAlternatives() {
    CritSecExitor cs(this);
    return m_email ? m_email->getNumAlternatives() : 0;
}

void ClsEmail::get_Charset(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (m_email) out.setFromUtf8(m_email->get_charset_name());
}

void ClsEmail::put_Charset(XString& name) {
    CritSecExitor cs(this);
    AttachmentIndex::noteChange();
    if (!m_email || !m_email->getCommon()) return;
    m_log.ClearLog();
    LogContextExitor ctx(m_log, "put_Charset");
    // A reference, so setByName below changes the charset the email itself uses. The old code page
    // has to be read as a number beforehand, or there would be nothing left to compare with.
    _lvCharset& charset = m_email->getCommon()->m_charset;
    const int before = charset.getCodePage();
    charset.setByName(name.getUtf8());
    // The HTML is touched only on a real change: setting "utf-8" on an email already at 65001
    // leaves the markup alone, while going from iso-8859-1 (28591) to utf-8 updates it.
    if (charset.getCodePage() != before) m_email->updateHtmlMetaCharset(m_log);
}

void ClsEmail::get_PreferredCharset(XString& out) {
    out.clear();
    CritSecExitor cs(this);
    if (m_common) out.copyFromX(m_common->m_preferredCharset);
}

void ClsEmail::put_PreferredCharset(XString& name) {
    CritSecExitor cs(this);
    // The name is just stored in the shared settings; no body is converted and the email's own
    // charset does not change.
    if (m_common) m_common->m_preferredCharset.copyFromX(name);
}

bool ClsEmail::GetMbHtmlBody(XString& charset, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetMbHtmlBody");
    out.clear();
    if (!verifyEmailObject(false, m_log)) return false;
    // Trimmed and lowercased so that the exact comparison below works: " UTF-8 " becomes "utf-8"
    // and skips the conversion. The same form of the name is written into the META tag.
    StringBuffer name(charset.getUtf8());
    name.trim2();
    name.toLowerCase();
    DataBuffer html;
    if (!m_email->isMultipartAlternative() && typeIs(*m_email, "text/html")) {
        m_email->getEffectiveBodyData(html, m_log);
        html.replaceChar(0, ' ');
    } else if (Email2* alt = m_email->getHtmlAlternative()) {
        alt->getEffectiveBodyData(html, m_log);
    } else {
        logSuccessFailure(false);
        return false;
    }
    StringBuffer text;
    if (!name.equals("utf-8")) {
        EncodingConvert conv;
        DataBuffer converted;
        conv.ChConvert3p(65001, name.getString(), html.getData2(), html.getSize(), converted, m_log);
        text.append(converted);
    } else {
        text.append(html);
    }
    // The META tag must name the charset the bytes are now in.
    StringBuffer meta;
    _lvHtmlHelp::getCharset(text, meta, nullptr);
    // A tag that already names the charset, in whatever letter case, is left alone. Otherwise the
    // old tag is removed before the new one is added, so the page does not end up with two that
    // disagree.
    if (!meta.equalsIgnoreCase(name.getString())) {
        _lvHtmlHelp::removeCharsetMetaTag(text, m_log);
        _lvHtmlHelp::addCharsetMetaTag(text, name.getString(), m_log);
    }
    out.append(text.getString(), text.getSize());
    logSuccessFailure(true);
    return true;
}

bool ClsEmail::AddiCalendarAlternativeBody(XString& calendar, XString& method) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddiCalendarAlternativeBody");
    if (!verifyEmailObject(false, m_log) || !m_email->getCommon()) return false;
    DataBuffer data;
    data.append(calendar.getUtf8(), calendar.getSizeUtf8());
    // Has to come before the part is created, because get_charset_codepage is read in that call
    // and should reflect the choice made for this data.
    m_email->chooseCharsetIfNecessary(data, m_log);
    Email2* part = Email2::createCalendarAlternativeUtf8(m_email->getCommon(), data, method.getUtf8(),
                                                         m_email->get_charset_codepage(), m_log);
    bool ok = part && m_email->addReplaceAlternative(part, "text/calendar", m_log);
    // On success the part belongs to the email and must not be deleted here. If it was not
    // accepted, it is still ours, and without this line it would leak.
    if (part && !ok) delete part;
    logSuccessFailure(ok);
    return ok;
}

void ClsEmail::SetEdifactBody(XString& message, XString& name, XString& filename, XString& charset) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetEdifactBody");
    if (!m_email) {
        m_log.LogError("No internal email object.");
        return;
    }
    DataBuffer bytes;
    // The conversion comes before any change to the email, so a failure here leaves the message as
    // it was. The method returns nothing, so a caller cannot see the failure in a result.
    if (!xstringToDb(charset.getUtf8(), message, bytes, m_log)) return;
    // The message becomes a single part: the old sub-parts go first, then the converted bytes
    // become the root's own body. takeData empties no caller data, as bytes is local.
    m_email->removeAllSubparts();
    m_email->m_body.takeData(bytes);
    // Base64 carries whatever byte values the chosen charset produced through mail transport
    // unchanged. The code page passed to setContentTypeUtf8 below comes from the same charset name
    // used for the conversion, so the header describes the actual bytes.
    m_email->setContentEncodingNonRecursive("base64", m_log);
    m_email->setContentTypeUtf8("application/EDIFACT", name.getUtf8(), nullptr, nullptr,
                                CharsetNaming::GetCodePage_p(charset.getUtf8()), nullptr, nullptr, nullptr, m_log);
    m_email->setDisposition("attachment", m_log);
    m_email->setFilenameUtf8(filename.getUtf8(), m_log);
}
