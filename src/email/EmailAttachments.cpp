// Which parts of an email are attachments, in the one order every by-index
// member uses; detaching and dropping them; the name a part is presented
// under; content types by file extension.
#include "core/LogBase.h"
#include "core/lvStr.h"
#include "email/Email2.h"
#include "text/ContentCoding.h"
#include "text/EncodingConvert.h"

namespace {

Email2* partAt(const ExtPtrArray& parts, int i) { return static_cast<Email2*>(parts.elementAt(i)); }

bool endsWithNoCase(const StringBuffer& s, const char* suffix) { return s.endsWithIgnoreCase(suffix); }

}  // namespace

void Email2::logAttachmentReason(LogBase& log, const char* reason) {
    LogContextExitor ctx(log, "attachmentReason");
    log.LogDataSb("contentType", m_contentType.m_mediaType);
    StringBuffer subject;
    if (m_header.getMimeFieldUtf8("Subject", subject) && subject.getSize()) log.LogDataSb("subject", subject);
    StringBuffer from;
    from.append(msg().from.m_friendlyName);
    if (msg().from.m_address.getSize()) {
        if (from.getSize()) from.appendChar(' ');
        from.append3("<", msg().from.m_address.getString(), ">");
    }
    if (from.getSize()) log.LogDataSb("from", from);
    if (m_disposition.getSize()) log.LogDataSb("disposition", m_disposition);
    if (m_filename.getSize()) log.LogDataSb("filename", m_filename);
    if (m_contentType.m_name.getSize()) log.LogDataSb("name", m_contentType.m_name);
    log.LogInfo(reason);
}

bool Email2::isEmailAttachment(bool underMixed, LogBase& log) {
    if (!isValid()) return false;
    const bool verbose = log.m_verboseLogging;
    LogContextExitor ctx(log, "isEmailAttachment", verbose);
    auto decide = [&](bool result, const char* reason) {
        if (verbose) logAttachmentReason(log, reason);
        return result;
    };
    const StringBuffer& type = m_contentType.m_mediaType;
    const bool dispAttachment = m_disposition.equalsIgnoreCase("attachment");
    if (type.beginsWithIgnoreCase("multipart/")) return decide(false, "No (multipart enclosure)");
    if (type.equalsIgnoreCase("message/rfc822")) {
        StringBuffer lower(m_filename);
        lower.toLowerCase();
        if (dispAttachment && lower.endsWith(".mht")) return decide(true, "Yes (MHT)");
        return decide(false, "No (message/rfc822)");
    }
    if (type.containsSubstringNoCase("pkcs7-signature")) {
        if (dispAttachment) return decide(true, "Yes (pkcs7-signature AND disposition=attachment)");
        return decide(false, "No (pkcs7-signature)");
    }
    if (dispAttachment) return decide(true, "Yes (disposition=attachment)");
    if (type.beginsWith("application/")) return decide(true, "Yes (content-type=application)");
    if (m_disposition.equalsIgnoreCase("inline")) {
        if (m_filename.getSize()) return decide(true, "Yes, inline AND has filename");
        if (underMixed && (type.beginsWith("image/") || type.beginsWith("audio/") || type.beginsWith("video/")))
            return decide(true, "Yes, under multipart-mixed AND image/application/audio/video");
        if (type.beginsWith("image/") && type.containsSubstring("-tiff")) return decide(true, "Yes, image/*-tiff");
        return decide(false, "No, inline AND no filename");
    }
    if (underMixed && type.equals("text/plain") &&
        m_header.hasHeaderMatchingUtf8("Content-Class", "*content-classes:message*", false, log))
        return decide(true, "Yes, because of Content-Class header.");
    const StringBuffer& name = m_contentType.m_name;
    if (name.getSize() && m_encoding.equalsIgnoreCase("base64"))
        return decide(true, "Yes, has name attribute and base64 encoding.");
    if (endsWithNoCase(name, ".pem") || endsWithNoCase(name, ".pmi") || endsWithNoCase(name, ".gtr"))
        return decide(true, "Yes, special name file suffixes: pem, pmi, gtr");
    return decide(false, "No, attachment is not indicated.");
}

bool Email2::isStrictAttachment(LogBase* log) const {
    if (!isValid()) return false;
    const StringBuffer& type = m_contentType.m_mediaType;
    if (type.beginsWithIgnoreCase("multipart/") || type.equalsIgnoreCase("message/rfc822")) return false;
    if (type.beginsWithIgnoreCase("application/")) {
        const StringBuffer& name = m_contentType.m_name;
        if (name.containsChar('?') && name.containsChar('&')) {
            if (log && log->m_verboseLogging)
                log->LogInfo("Not strict attachment because of special chars in name attribute.");
            return false;
        }
        return true;
    }
    if (m_disposition.equalsIgnoreCase("attachment")) return true;
    if (log && log->m_verboseLogging)
        log->LogInfo("Not strict attachment because 'attachment' keyword not found in disposition.");
    return false;
}

bool Email2::attachmentIterate2(bool underMixed, ExtPtrArray& list, int target, LogBase& log) {
    list.setOwnsObjects(false);
    if (!isValid()) return false;
    bool detached = false;
    attachmentIterate(nullptr, underMixed, list, target, log, 0, detached);
    return detached;
}

// Records part p (child of parent) found as an attachment; true when the
// walk is over.
static bool recordAttachment(Email2* parent, Email2* p, ExtPtrArray& list, int target, bool& detached) {
    if (target >= 0 && list.getSize() == target) {
        if (!parent) return true;  // the root cannot be detached
        for (int i = 0; i < parent->m_subParts.getSize(); ++i) {
            if (parent->m_subParts.elementAt(i) == p) {
                parent->m_subParts.removeAt(i);
                break;
            }
        }
        list.appendObject(p);
        detached = true;
        return true;
    }
    list.appendObject(p);
    return false;
}

bool Email2::attachmentIterate(Email2* parent, bool underMixed, ExtPtrArray& list, int target, LogBase& log, int depth,
                               bool& detached) {
    if (!isValid() || depth > kMaxDepth) return false;
    if (!isMultipart() && isEmailAttachment(underMixed, log))
        return recordAttachment(parent, this, list, target, detached);
    const bool verbose = log.m_verboseLogging;
    if (isMultipartMixedForAttachmentPurposes()) {
        bool afterEnclosure = false;
        for (int i = 0; i < m_subParts.getSize(); ++i) {
            Email2* c = partAt(m_subParts, i);
            if (!c) continue;
            if (afterEnclosure && !c->isMultipart() &&
                !c->m_contentType.m_mediaType.equalsIgnoreCase("message/rfc822")) {
                if (verbose) c->logAttachmentReason(log, "Yes (follows multipart/mixed)");
                if (recordAttachment(this, c, list, target, detached)) return true;
            } else if (c->isEmailAttachment(true, log)) {
                if (recordAttachment(this, c, list, target, detached)) return true;
            } else if (c->isMultipartRelated() || c->isMultipartFax() || c->isMultipartMixedForAttachmentPurposes() ||
                       c->isMultipartAlternative()) {
                if (c->attachmentIterate(this, true, list, target, log, depth + 1, detached)) return true;
            }
            if (c->isMultipartAlternative() || c->isMultipartRelated()) afterEnclosure = true;
        }
        return false;
    }
    if (isMultipartRelated() || isMultipartFax()) {
        for (int i = 0; i < m_subParts.getSize(); ++i) {
            Email2* c = partAt(m_subParts, i);
            if (!c || !c->isStrictAttachment(verbose ? &log : nullptr)) continue;
            if (verbose) c->logAttachmentReason(log, "Yes (multipart related/fax AND strict attachment)");
            if (recordAttachment(this, c, list, target, detached)) return true;
        }
        return false;
    }
    if (isMultipartAlternative() || isMultipartSigned()) {
        for (int i = 0; i < m_subParts.getSize(); ++i) {
            Email2* c = partAt(m_subParts, i);
            if (c && c->attachmentIterate(this, false, list, target, log, depth + 1, detached)) return true;
        }
    }
    return false;
}

int Email2::getNumAttachments(LogBase& log) {
    if (!isValid()) return 0;
    ExtPtrArray list;
    attachmentIterate2(isMultipartMixedForAttachmentPurposes(), list, -1, log);
    return list.getSize();
}

Email2* Email2::getAttachment2(int index, LogBase& log) {
    if (!isValid() || index < 0) return nullptr;
    ExtPtrArray list;
    attachmentIterate2(isMultipartMixedForAttachmentPurposes(), list, -1, log);
    return partAt(list, index);
}

Email2* Email2::getAttachment(int index) {
    LogNull log;
    return getAttachment2(index, log);
}

Email2* Email2::extractAttachment(int index) {
    if (!isValid() || index < 0) return nullptr;
    LogNull log;
    ExtPtrArray list;
    if (!attachmentIterate2(isMultipartMixedForAttachmentPurposes(), list, index, log)) return nullptr;
    return partAt(list, index);
}

bool Email2::dropSingleAttachment(int index, LogBase& log) {
    if (!isValid() || index < 0) return false;
    LogContextExitor ctx(log, "dropSingleAttachment");
    ExtPtrArray list;
    if (!attachmentIterate2(isMultipartMixedForAttachmentPurposes(), list, index, log)) {
        log.LogError("Internal error in iterating attachments.");
        return false;
    }
    Email2* p = partAt(list, index);
    if (!p || !p->isValid()) return false;
    delete p;
    return true;
}

void Email2::dropAttachments() { dropAttachmentsAt(0); }

void Email2::dropAttachmentsAt(int depth) {
    if (!isValid() || depth > kMaxDepth) return;
    LogNull log;
    const bool mixed = isMultipartMixedForAttachmentPurposes();
    const bool related = isMultipartRelated();
    if (mixed || related) {
        for (int i = m_subParts.getSize() - 1; i >= 0; --i) {
            Email2* c = partAt(m_subParts, i);
            if (!c) return;
            if ((mixed && c->isEmailAttachment(true, log)) || (related && c->isStrictAttachment(nullptr)))
                delete static_cast<Email2*>(m_subParts.removeAt(i));
        }
    }
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2* c = partAt(m_subParts, i);
        if (c && (c->isMultipartRelated() || c->isMultipartMixed())) c->dropAttachmentsAt(depth + 1);
    }
}

void Email2::removeAttachmentPaths(LogBase& log) { removeAttachmentPathsAt(log, 0); }

void Email2::removeAttachmentPathsAt(LogBase& log, int depth) {
    if (!isValid() || depth > kMaxDepth) return;
    if (m_filename.getSize() || m_contentType.m_name.getSize()) {
        StringBuffer name;
        getFilenameUtf8(name, log);
        if (name.getSize()) {
            const char* slash = name.findLastChar('/');
            const char* back = name.findLastChar('\\');
            const char* last = slash > back ? slash : back;
            StringBuffer base(last ? last + 1 : name.getString());
            setFilenameUtf8(base.getString(), log);
        }
    }
    for (int i = 0; i < m_subParts.getSize(); ++i)
        if (Email2* c = partAt(m_subParts, i)) c->removeAttachmentPathsAt(log, depth + 1);
}

void Email2::getFilenameUtf8(StringBuffer& out, LogBase& log) const {
    if (!isValid()) return;
    StringBuffer name;
    if (m_filename.getSize()) {
        name.setString(m_filename);
    } else if (m_contentType.m_name.getSize()) {
        name.setString(m_contentType.m_name);
    } else {
        StringBuffer location;
        m_header.getMimeFieldUtf8("content-location", location);
        if (location.containsChar('.')) {
            name.setString(location);
        } else {
            name.setString("attachedFile.");
            StringBuffer ext;
            if (m_contentType.m_mediaType.equalsIgnoreCase("application/octet-stream") ||
                !getExtensionFromType(m_contentType.m_mediaType.getString(), ext))
                ext.setString("dat");
            name.append(ext);
        }
    }
    if (name.containsSubstringNoCase("?Q?") || name.containsSubstringNoCase("?B?"))
        ContentCoding::QB_DecodeToUtf8(name, log);
    if (name.containsSubstring("\x1b$B") || name.containsSubstring("\x1b(B")) {
        EncodingConvert ec;
        DataBuffer utf8;
        LogNull quiet(log);
        if (ec.EncConvert(50222, 65001, reinterpret_cast<const unsigned char*>(name.getString()), name.getSize(), utf8,
                          quiet)) {
            name.clear();
            name.append(utf8);
        }
    }
    out.append(name);
}

void Email2::getTypeFromExtension(const char* extension, StringBuffer& out) {
    if (!extension || !*extension) return;
    for (int i = 0;; i += 2) {
        const char* type = lvMimeContentType(i);
        if (!type || !*type) return;
        const char* ext = lvMimeContentType(i + 1);
        if (ext && ext[0] == extension[0] && lvStrEqualsIgnoreCase(ext + (ext[0] ? 1 : 0), extension + 1)) {
            out.append(type);
            return;
        }
    }
}

bool Email2::getExtensionFromType(const char* contentType, StringBuffer& out) {
    if (!contentType || !*contentType) return false;
    for (int i = 0;; i += 2) {
        const char* type = lvMimeContentType(i);
        if (!type || !*type) return false;
        if (lvStrEqualsIgnoreCase(type, contentType)) {
            out.append(lvMimeContentType(i + 1));
            return true;
        }
    }
}
