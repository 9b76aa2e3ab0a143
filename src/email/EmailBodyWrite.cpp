// The alternatives queries and the body writers: they find the part that
// holds a body of a type, or reshape the tree (alternative and related
// enclosures) so that a new body has its place.
#include "core/LogBase.h"
#include "email/Email2.h"
#include "mime/BoundaryGen.h"

namespace {

bool typeIs(const Email2& p, const char* type) { return p.m_contentType.m_mediaType.equalsIgnoreCase(type); }

}  // namespace

// The list is rebuilt on each call and nothing is cached, so an index or count holds only until
// the tree changes.
int Email2::getNumAlternatives() {
    if (!isValid()) return 0;
    ExtPtrArray list;
    enumerateAlternatives(this, list, 0);
    return list.getSize();
}

// Any index outside the list gives null, including the -1 that getAlternativeIndexByContentType
// returns for no match. getAlternativeByContentType relies on this to chain the two without a test
// of its own.
Email2* Email2::getAlternative(int index) {
    if (!isValid()) return nullptr;
    ExtPtrArray list;
    enumerateAlternatives(this, list, 0);
    return index >= 0 && index < list.getSize() ? static_cast<Email2*>(list.elementAt(index)) : nullptr;
}

int Email2::getAlternativeIndexByContentType(const char* contentType) {
    if (!isValid() || !contentType) return -1;
    ExtPtrArray list;
    enumerateAlternatives(this, list, 0);
    for (int i = 0; i < list.getSize(); ++i) {
        Email2* p = static_cast<Email2*>(list.elementAt(i));
        if (p && typeIs(*p, contentType)) return i;
    }
    return -1;
}

Email2* Email2::getAlternativeByContentType(const char* contentType) {
    return getAlternative(getAlternativeIndexByContentType(contentType));
}

Email2* Email2::getPlainTextAlternative() { return getAlternativeByContentType("text/plain"); }

// Takes the same route as findHtmlPart: child 0 at each level until an alternative enclosure is
// met. Plain text that follows an HTML first child in a mixed part is not found.
Email2* Email2::findPlainTextPart() {
    Email2* p = this;
    for (int depth = 0; p && p->isValid() && depth <= kMaxDepth; ++depth) {
        if (p->isMultipartAlternative()) return p->getPlainTextAlternative();
        if (!p->isMultipart()) return typeIs(*p, "text/plain") ? p : nullptr;
        p = p->getPart(0);
    }
    return nullptr;
}

// This and the plain text query can both be true only where the route meets an alternative
// enclosure; otherwise both walks end at the same leaf, which has one type.
bool Email2::hasHtmlBody() { return findHtmlPart() != nullptr; }
bool Email2::hasPlainTextBody() { return findPlainTextPart() != nullptr; }

// The new part belongs to no tree yet, so the caller has to insert it. A fresh boundary is
// generated for each part, because nested multiparts must not share one.
Email2* Email2::createEmptyMultipart(_lvEmailCommon* common, const char* multipartType, LogBase& log) {
    Email2* part = createNewObject0(common);
    if (!part) return nullptr;
    StringBuffer boundary;
    BoundaryGen::generateBoundary(boundary);
    part->setContentTypeUtf8(multipartType, nullptr, nullptr, nullptr, 0, boundary.getString(), nullptr, nullptr, log);
    return part;
}

// Looks only at direct children of container. The first one of the same type that is not a strict
// attachment gets the new body in place, keeping its position; otherwise a new child is made.
// False means the child could not be created.
bool Email2::replaceOrAddNonMultipart(Email2& container, bool htmlFirst, DataBuffer& data, bool isText,
                                      const char* contentType, Email2** outPart, LogBase& log) {
    const int cp = container.get_charset_codepage();
    for (int i = 0; i < container.m_subParts.getSize(); ++i) {
        Email2* c = container.getPart(i);
        if (!c || !typeIs(*c, contentType) || c->isStrictAttachment(nullptr)) continue;
        if (!isText)
            c->setContentEncodingNonRecursive("base64", log);
        else if (cp != 0)
            c->setEncodingViaCodePage(cp, 0, log);
        // The flag alone would not show in the written part, hence the header refresh right after
        // it.
        if (isText && typeIs(*c, "text/plain") && !_lvContentType::m_noFormatFlowed.load()) {
            c->m_contentType.m_flowed = true;
            c->refreshContentTypeHeader(log);
        }
        c->m_body.takeData(data);
        if (outPart) *outPart = c;
        return true;
    }
    Email2* part = container.createNonMultipart(data, isText, cp, contentType, log);
    if (!part) return false;
    data.clear();
    // Mail readers prefer the last alternative they can show, so plain text goes to the front and
    // richer types to the end. In a related enclosure the first part is by default the root, so
    // htmlFirst turns an enclosure holding one image into HTML, image.
    if (typeIs(*part, "text/plain") || (htmlFirst && typeIs(*part, "text/html")))
        container.insertSubPartAtIndex(part, 0);
    else
        container.m_subParts.appendObject(part);
    if (outPart) *outPart = part;
    return true;
}

// A mixed part keeps its type and gains an empty alternative as child 0, ahead of its attachments.
// Any other part is itself converted, so afterwards the enclosure may be this very object.
bool Email2::addAlternativeEnclosure(LogBase& log) {
    if (!isValid() || !m_common) return false;
    LogContextExitor ctx(log, "addAlternativeEnclosure");
    if (isMultipartMixed()) {
        Email2* alt = createEmptyMultipart(m_common, "multipart/alternative", log);
        if (!alt) return false;
        insertSubPartAtIndex(alt, 0);
        return true;
    }
    convertToMultipartX("multipart/alternative", log);
    return true;
}

Email2* Email2::ensureAlternativeEnclosure(LogBase& log) {
    if (Email2* alt = findMultipartEnclosure(kAlternative, 0)) return alt;
    if (!addAlternativeEnclosure(log)) return nullptr;
    // Searched for again because the enclosure can be either a new child or this part itself, and
    // addAlternativeEnclosure does not say which.
    return findMultipartEnclosure(kAlternative, 0);
}

bool Email2::addAlternativeBody(DataBuffer& data, bool isText, const char* contentType, Email2** outPart,
                                LogBase& log) {
    if (outPart) *outPart = nullptr;
    if (!isValid()) return false;
    LogContextExitor ctx(log, "addAlternativeBody");
    StringBuffer type(contentType ? contentType : "");
    // A multipart type cannot describe a single body, so it is logged and replaced by a plain
    // default instead of failing the call.
    if (type.beginsWithIgnoreCase("multipart/")) {
        log.LogError("Invalid body content type.");
        type.setString(isText ? "text/plain" : "application/octet-stream");
    }
    if (isText) {
        // Must come before prepHtmlBody, which writes the charset into the HTML, and before the
        // part is created, which reads the code page.
        chooseCharsetIfNecessary(data, log);
        if (type.equalsIgnoreCase("text/html")) {
            prepHtmlBody(data, log);
            // HTML goes into an existing related enclosure so that it stays beside the parts it
            // refers to. In that case no alternative enclosure is created.
            if (Email2* related = findMultipartEnclosure(kRelated, 0))
                return replaceOrAddNonMultipart(*related, true, data, true, type.getString(), outPart, log);
        }
    }
    Email2* alt = ensureAlternativeEnclosure(log);
    if (!alt) {
        log.LogError("Failed to find alternative enclosure after just adding it.");
        return false;
    }
    return replaceOrAddNonMultipart(*alt, false, data, isText, type.getString(), outPart, log);
}

// Tries the places for a body from most to least specific: an existing HTML part, an alternative
// enclosure, a related one for HTML, this part itself, an empty leading text part, and last a
// direct child. The order matters, since each later step assumes that the earlier ones found
// nothing.
bool Email2::setBody(DataBuffer& data, bool isText, const char* contentType, Email2** outPart, LogBase& log) {
    if (outPart) *outPart = nullptr;
    if (!isValid()) return false;
    LogContextExitor ctx(log, "setBody");
    StringBuffer type(contentType ? contentType : "");
    type.trim2();
    if (isText) chooseCharsetIfNecessary(data, log);
    // Read after the charset choice. Read earlier, it could still be 0, and the text would then
    // keep an encoding unfit for it.
    const int cp = get_charset_codepage();
    const bool html = isText && type.equalsIgnoreCase("text/html");
    if (html) {
        // Replacing in place leaves the siblings, such as the plain text alternative or related
        // images, untouched.
        if (Email2* existing = findHtmlPart()) {
            prepHtmlBody(data, log);
            replaceEmailBody(*existing, data, true, cp, type.getString(), log);
            data.clear();
            if (outPart) *outPart = existing;
            return true;
        }
    }
    if (type.beginsWithIgnoreCase("multipart/")) {
        log.LogError("Invalid body content type.");
        type.setString(isText ? "text/plain" : "application/octet-stream");
    }
    if (findMultipartEnclosure(kAlternative, 0))
        return addAlternativeBody(data, isText, type.getString(), outPart, log);
    if (html) {
        if (findMultipartEnclosure(kRelated, 0))
            return addAlternativeBody(data, isText, type.getString(), outPart, log);
        prepHtmlBody(data, log);
    }
    // A single-part email takes the new body and type itself; no enclosure is built around it.
    if (!isMultipart()) {
        replaceEmailBody(*this, data, isText, cp, type.getString(), log);
        data.clear();
        if (outPart) *outPart = this;
        return true;
    }
    if (html) {
        Email2* first = getPart(0);
        if (m_contentType.m_mediaType.equals("multipart/mixed") && first && typeIs(*first, "text/plain")) {
            // Existing text is kept and the HTML becomes an alternative, but an empty text part is
            // simply overwritten, so no blank body is left in front of the HTML.
            if (first->m_body.getSize() != 0) return addAlternativeBody(data, isText, type.getString(), outPart, log);
            replaceEmailBody(*first, data, true, cp, type.getString(), log);
            data.clear();
            if (outPart) *outPart = first;
            return true;
        }
    }
    return replaceOrAddNonMultipart(*this, false, data, isText, type.getString(), outPart, log);
}

// Turns mixed holding text/plain and a PDF into mixed holding an alternative, with the text inside
// it, and the PDF. It does nothing if an alternative enclosure exists or the first child is not
// plain text.
void Email2::moveMtMixedPlainTextToAlt(LogBase& log) {
    if (!isValid() || !isMultipartMixed()) return;
    LogContextExitor ctx(log, "moveMtMixedPlainTextToAlt");
    if (findMultipartEnclosure(kAlternative, 0)) return;
    Email2* first = getPart(0);
    if (!first) return;
    log.LogDataSb("sbCt", first->m_contentType.m_mediaType);
    if (!first->m_contentType.m_mediaType.equals("text/plain")) return;
    // From here until it is put back or appended, the part is held only by this pointer. The
    // failure path must reinsert it at index 0 or the text would be lost.
    m_subParts.removeAt(0);
    if (!addAlternativeEnclosure(log)) {
        insertSubPartAtIndex(first, 0);
        return;
    }
    // Child 0 is the new enclosure, because addAlternativeEnclosure inserts at the front of a
    // mixed part.
    Email2* alt = getPart(0);
    alt->m_subParts.appendObject(first);
}

// Removes at most one alternative, the first match among the direct children of the enclosure.
void Email2::removeAlternative(const char* contentType, LogBase& log) {
    if (!isValid() || !contentType) return;
    LogContextExitor ctx(log, "removeAlternative");
    Email2* alt = findMultipartEnclosure(kAlternative, 0);
    if (!alt) {
        if (log.m_verboseLogging) log.LogInfo("No alternative enclosure found.");
        return;
    }
    for (int i = 0; i < alt->m_subParts.getSize(); ++i) {
        Email2* c = alt->getPart(i);
        if (!c) continue;
        // A related enclosure counts as the type named by its type parameter, so removing
        // text/html also takes a multipart/related with type="text/html", images and all.
        if (typeIs(*c, contentType) ||
            (c->isMultipartRelated() && c->m_contentType.m_typeParam.equalsIgnoreCase(contentType))) {
            // removeAt only detaches the part, so it is deleted here. Pointers to it from earlier
            // lookups must not be used again.
            delete static_cast<Email2*>(alt->m_subParts.removeAt(i));
            return;
        }
    }
}

// On true the tree holds part; on false it was not attached and is still the caller's. With a null
// contentType nothing is removed and part is just appended.
bool Email2::addReplaceAlternative(Email2* part, const char* contentType, LogBase& log) {
    if (!isValid() || !part) return false;
    Email2* alt = ensureAlternativeEnclosure(log);
    if (!alt) return false;
    removeAlternative(contentType, log);
    alt->m_subParts.appendObject(part);
    return true;
}

// Returns a detached part that the caller has to place in a tree, for instance through
// addReplaceAlternative. The data is copied into it, and a null method is written as an empty one.
Email2* Email2::createCalendarAlternativeUtf8(_lvEmailCommon* common, const DataBuffer& data, const char* method,
                                              int codePage, LogBase& log) {
    Email2* part = createNewObject0(common);
    if (!part) return nullptr;
    part->setContentTypeUtf8("text/calendar", nullptr, nullptr, nullptr, codePage, nullptr, nullptr, nullptr, log);
    StringBuffer value;
    // The method parameter is added by extending the finished field value, so the content type has
    // to be set first.
    part->m_header.getMimeFieldUtf8("Content-Type", value);
    value.append("; method=\"");
    value.append(method ? method : "");
    value.appendChar('"');
    part->m_header.replaceMimeFieldUtf8("Content-Type", value.getString(), log);
    part->setContentEncodingNonRecursive("base64", log);
    part->m_body.append(data);
    return part;
}
