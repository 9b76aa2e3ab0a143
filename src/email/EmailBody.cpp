// The body lookups the tree's other operations rely on: which parts are
// attachment-like for body purposes, the effective body, the alternatives
// of an email and its HTML part, and giving a part a new body.
#include "core/LogBase.h"
#include "email/Email2.h"

// True marks a part that body searches pass over as an enclosure. False is no proof of a body: an
// invalid part and every multipart, even one with an attachment disposition, also give false, so
// callers test the type as well.
bool Email2::isNotAlternativeBody() const {
    if (!isValid()) return false;
    const StringBuffer& type = m_contentType.m_mediaType;
    if (type.beginsWithIgnoreCase("multipart/")) return false;
    // An embedded message counts as an enclosure only when it is an attachment whose filename ends
    // in .mht in either case; other messages stay open to body searches.
    if (type.equalsIgnoreCase("message/rfc822")) {
        StringBuffer lower(m_filename);
        lower.toLowerCase();
        return m_disposition.equalsIgnoreCase("attachment") && lower.endsWith(".mht");
    }
    // A disposition is not required. A text/html part with a name parameter and base64 encoding is
    // treated as an enclosure, while the same part in quoted-printable remains a body candidate.
    return m_disposition.equalsIgnoreCase("attachment") ||
           (m_contentType.m_name.getSize() && m_encoding.equalsIgnoreCase("base64")) ||
           m_contentType.m_name.endsWithIgnoreCase(".pem") || type.equalsIgnoreCase("application/edifact") ||
           type.equalsIgnoreCase("application/smil");
}

// Walks down from this part to one leaf and appends its body to out, so content already there
// stays in front. A leaf of a binary kind empties out instead, earlier content included.
void Email2::getEffectiveBodyData(DataBuffer& out, LogBase&) {
    Email2* p = this;
    for (int depth = 0; p && p->isValid() && depth <= kMaxDepth; ++depth) {
        const int n = p->m_subParts.getSize();
        if (n == 0) {
            const StringBuffer& type = p->m_contentType.m_mediaType;
            if (type.beginsWith("application") || type.beginsWith("image") || type.beginsWith("video") ||
                type.beginsWith("audio"))
                out.clear();
            else
                out.append(p->m_body);
            return;
        }
        Email2* first = p->getPart(0);
        if (p->isMultipart()) {
            Email2* second = p->getPart(1);
            // The second child is taken only when the first is attachment-like and the second is
            // not: for a PDF attachment followed by text/plain the walk goes on with the text. If
            // both are attachments it stays with the first.
            p = first && first->isNotAlternativeBody() && second && !second->isNotAlternativeBody() ? second : first;
            continue;
        }
        // A part with children that is not a multipart, such as an embedded message, yields its
        // first childless, non-attachment child. Only if there is none does the walk descend into
        // child 0.
        for (int i = 0; i < n; ++i) {
            Email2* c = p->getPart(i);
            if (c && c->m_subParts.getSize() == 0 && !c->isNotAlternativeBody()) {
                out.append(c->m_body);
                return;
            }
        }
        p = first;
    }
}

// Collects the body candidates beneath this part in a fixed order on which the index-based lookups
// depend. root stays the same through the recursion and serves only to recognise the starting
// part.
void Email2::enumerateAlternatives(Email2* root, ExtPtrArray& list, int depth) {
    if (!isValid() || depth > kMaxDepth) return;
    // The list borrows parts that the tree owns, so it must not delete them when it goes out of
    // scope in the caller.
    list.setOwnsObjects(false);
    const StringBuffer& type = m_contentType.m_mediaType;
    const int n = m_subParts.getSize();
    auto isText = [](const Email2& c) { return c.m_contentType.m_mediaType.beginsWith("text/"); };
    // A starting part with neither type nor disposition is offered as a body although the text/
    // test would reject its empty type.
    if (this == root && type.getSize() == 0 && m_disposition.getSize() == 0) {
        checkAddEmailUniqueContentType(this, list);
    } else if (isMultipartMixed()) {
        // Each pass takes one kind of child: related, alternative, mixed, then loose text. With
        // children text/plain and related holding HTML, the HTML is offered first, in pass 0, and
        // the plain text only in pass 3.
        for (int pass = 0; pass < 4; ++pass) {
            for (int i = 0; i < n; ++i) {
                Email2* c = getPart(i);
                if (!c) continue;
                const bool enclosure = c->isMultipartRelated() || c->isMultipartAlternative() || c->isMultipartMixed();
                if ((pass == 0 && c->isMultipartRelated()) || (pass == 1 && c->isMultipartAlternative()) ||
                    (pass == 2 && c->isMultipartMixed()))
                    c->enumerateAlternatives(root, list, depth + 1);
                else if (pass == 3 && !enclosure && !c->isNotAlternativeBody() && isText(*c))
                    checkAddEmailUniqueContentType(c, list);
            }
        }
    } else if (isMultipartSigned()) {
        for (int i = 0; i < n; ++i) {
            Email2* c = getPart(i);
            if (c && !c->m_contentType.m_mediaType.containsSubstringNoCase("pkcs7")) {
                c->enumerateAlternatives(root, list, depth + 1);
                // Only the first child that is not a pkcs7 part is searched, as that is the signed
                // content; later children are ignored.
                break;
            }
        }
    } else if ((isMultipartRelated() || isMultipartAlternative()) && n) {
        for (int i = 0; i < n; ++i) {
            Email2* c = getPart(i);
            if (!c) continue;
            if (c->isMultipartAlternative() || c->isMultipartRelated())
                c->enumerateAlternatives(root, list, depth + 1);
            else if (!c->isMultipart() && !c->isNotAlternativeBody() && isText(*c))
                checkAddEmailUniqueContentType(c, list);
        }
        // Mixed children of an alternative wait for this second loop, so they come after the
        // direct text children even if they stand before them in the tree.
        if (isMultipartAlternative())
            for (int i = 0; i < n; ++i)
                if (Email2* c = getPart(i); c && c->isMultipartMixed()) c->enumerateAlternatives(root, list, depth + 1);
    } else if (n == 0 && !isNotAlternativeBody() && isText(*this)) {
        checkAddEmailUniqueContentType(this, list);
    }
}

Email2* Email2::getHtmlAlternative() {
    ExtPtrArray list;
    enumerateAlternatives(this, list, 0);
    for (int i = 0; i < list.getSize(); ++i) {
        Email2* p = static_cast<Email2*>(list.elementAt(i));
        if (p && p->m_contentType.m_mediaType.equalsIgnoreCase("text/html")) return p;
    }
    return nullptr;
}

// Follows child 0 only, until an alternative enclosure allows the wider search. A mixed part
// holding text/plain and then text/html therefore gives null.
Email2* Email2::findHtmlPart() {
    Email2* p = this;
    for (int depth = 0; p && p->isValid() && depth <= kMaxDepth; ++depth) {
        if (p->isMultipartAlternative()) return p->getHtmlAlternative();
        if (!p->isMultipart()) return p->m_contentType.m_mediaType.equalsIgnoreCase("text/html") ? p : nullptr;
        p = p->getPart(0);
    }
    return nullptr;
}

// Works on part, not on this object. The data is const, so a caller that wants its buffer emptied
// must do so afterwards. An empty or null contentType keeps the media type the part has.
bool Email2::replaceEmailBody(Email2& part, const DataBuffer& data, bool isText, int codePage, const char* contentType,
                              LogBase& log) {
    if (!part.isValid()) return false;
    LogContextExitor ctx(log, "replaceBody");
    StringBuffer type(contentType ? contentType : "");
    type.trim2();
    type.toLowerCase();
    if (type.getSize()) part.m_contentType.m_mediaType.setString(type);
    // Text with code page 0 keeps its present transfer encoding, since there is no charset to
    // derive one from.
    if (!isText)
        part.setContentEncodingNonRecursive("base64", log);
    else if (codePage != 0)
        part.setEncodingViaCodePage(codePage, 0, log);
    // The flag follows the type passed in, not the stored one, and must be set before the header
    // is rebuilt from the model.
    part.m_contentType.m_flowed = type.equals("text/plain") && !_lvContentType::m_noFormatFlowed.load();
    part.refreshContentTypeHeader(log);
    part.setBodyDb(data);
    return true;
}
