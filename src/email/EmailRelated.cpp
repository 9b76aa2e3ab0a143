// Related items: the parts of the multipart/related enclosure an HTML body
// refers to, by Content-ID or by Content-Location; making, placing, finding
// and dropping them, and moving inline images that came as attachments.
#include <initializer_list>

#include "core/LogBase.h"
#include "crypto/LumvekUuid.h"
#include "email/Email2.h"
#include "platform/Psdk.h"

namespace {

// The part whose sub-part list holds p, searched from root; null when p is
// the root or not in the tree.
Email2* parentOf(Email2* root, Email2* p, int depth) {
    if (!root || depth > Email2::kMaxDepth) return nullptr;
    for (int i = 0; i < root->m_subParts.getSize(); ++i) {
        Email2* c = root->getPart(i);
        if (c == p) return root;
        if (Email2* found = parentOf(c, p, depth + 1)) return found;
    }
    return nullptr;
}

void detach(Email2& parent, Email2* p) {
    for (int i = 0; i < parent.m_subParts.getSize(); ++i)
        if (parent.m_subParts.elementAt(i) == p) {
            parent.m_subParts.removeAt(i);
            return;
        }
}

}  // namespace

bool Email2::firstPartNotRelatedItem() const {
    Email2* related = const_cast<Email2*>(this)->findMultipartEnclosure(kRelated, 0);
    Email2* first = related ? related->getPart(0) : nullptr;
    return first && first->m_contentType.m_mediaType.equalsIgnoreCase("text/html");
}

int Email2::getNumRelatedItems() {
    if (!isValid()) return 0;
    Email2* related = findMultipartEnclosure(kRelated, 0);
    if (!related) return 0;
    const int n = related->m_subParts.getSize();
    if (n == 0) return 0;
    return firstPartNotRelatedItem() ? n - 1 : n;
}

Email2* Email2::getRelatedItem(int index) {
    if (!isValid() || index < 0) return nullptr;
    Email2* related = findMultipartEnclosure(kRelated, 0);
    if (!related) return nullptr;
    return related->getPart(firstPartNotRelatedItem() ? index + 1 : index);
}

void Email2::dropRelatedItem(int index) {
    if (!isValid() || index < 0) return;
    Email2* related = findMultipartEnclosure(kRelated, 0);
    // The first sub-part is spared whatever it is: item n is sub-part n+1.
    if (related && index + 1 < related->m_subParts.getSize())
        delete static_cast<Email2*>(related->m_subParts.removeAt(index + 1));
}

void Email2::dropRelatedItems() {
    if (!isValid()) return;
    Email2* related = findMultipartEnclosure(kRelated, 0);
    if (!related) return;
    while (related->m_subParts.getSize() > 1) delete static_cast<Email2*>(related->m_subParts.removeAt(1));
}

bool Email2::generateContentId(LogBase& log) {
    if (!isValid()) return false;
    StringBuffer id("<CID-");
    if (!LumvekUuid::appendUuid(id)) return false;
    StringBuffer host;
    Psdk::getComputerName(host);
    host.toAlphaNumUsAscii();
    host.trim2();
    if (host.getSize() == 0) host.setString("unknown");
    id.appendChar('@');
    id.append(host);
    id.appendChar('>');
    if (log.m_verboseLogging) log.LogDataSb("generatedContentId", id);
    setContentId(id.getString(), log);
    return true;
}

Email2* Email2::createRelatedFromDataUtf8(_lvEmailCommon* common, const char* filename, const char* contentType,
                                          const DataBuffer& data, bool withContentId, LogBase& log) {
    if (!filename || !*filename) return nullptr;
    Email2* part = createNewObject(common);
    if (!part) return nullptr;
    for (const char* f : {"Date", "X-Mailer", "X-Priority", "MIME-Version", "Message-ID"}) part->removeHeaderField(f);
    if (withContentId) part->generateContentId(log);
    StringBuffer name(filename), type;
    if (contentType && *contentType) {
        type.setString(contentType);
    } else if (const char* dot = name.findLastChar('.')) {
        StringBuffer ext(dot + 1);
        ext.toLowerCase();
        getTypeFromExtension(ext.getString(), type);
    } else {
        type.setString("application/octet-stream");
    }
    part->setContentTypeUtf8(type.getSize() ? type.getString() : nullptr, name.getString(), nullptr, nullptr, 0,
                             nullptr, nullptr, nullptr, log);
    part->setContentEncodingNonRecursive(type.beginsWithIgnoreCase("text") ? "quoted-printable" : "base64", log);
    if (!withContentId) {
        part->setDisposition("inline", log);
        part->setFilenameUtf8(name.getString(), log);
        part->m_header.replaceMimeFieldUtf8("Content-Location", name.getString(), log);
    }
    part->m_body.append(data);
    return part;
}

void Email2::addRelatedContent(Email2* item, LogBase& log) {
    if (!isValid() || !item) return;
    LogContextExitor ctx(log, "addRelatedContent");
    if (Email2* related = findMultipartEnclosure(kRelated, 0)) {
        related->m_subParts.appendObject(item);
        return;
    }
    Email2* alt = findMultipartEnclosure(kAlternative, 0);
    if ((alt && m_common) || isMultipartMixed()) {
        Email2* related = createEmptyMultipart(m_common, "multipart/related", log);
        if (!related) {
            delete item;
            return;
        }
        if (alt) {
            for (int i = 0; i < alt->m_subParts.getSize(); ++i) {
                Email2* c = alt->getPart(i);
                if (c && c->m_contentType.m_mediaType.equalsIgnoreCase("text/html")) {
                    related->m_subParts.appendObject(alt->m_subParts.removeAt(i));
                    break;
                }
            }
            related->m_subParts.appendObject(item);
            alt->m_subParts.appendObject(related);
            return;
        }
        for (int i = 0; i < m_subParts.getSize();) {
            Email2* c = getPart(i);
            if (c && !c->isMultipart() && !c->isEmailAttachment(true, log))
                related->m_subParts.appendObject(m_subParts.removeAt(i));
            else
                ++i;
        }
        related->m_subParts.appendObject(item);
        insertSubPartAtIndex(related, 0);
        return;
    }
    convertToMultipartX("multipart/related", log);
    m_subParts.appendObject(item);
}

void Email2::fixRelated(LogBase& log) {
    if (!isValid()) return;
    LogContextExitor ctx(log, "fixRelated");
    Email2* html = findHtmlPart();
    if (!html) html = getHtmlAlternative();
    if (!html) return;
    ExtPtrArray list;
    attachmentIterate2(isMultipartMixedForAttachmentPurposes(), list, -1, log);
    for (int i = list.getSize() - 1; i >= 0; --i) {
        Email2* a = static_cast<Email2*>(list.elementAt(i));
        StringBuffer cid;
        if (!a || !a->m_header.getMimeFieldUtf8("Content-ID", cid)) continue;
        cid.trim2();
        if (cid.beginsWith("<")) cid.removeChunk(0, 1);
        if (cid.endsWith(">")) cid.shorten(1);
        if (cid.getSize() == 0 || !html->m_body.containsSubstring(cid.getString(), 0)) continue;
        Email2* parent = parentOf(this, a, 0);
        if (!parent) continue;
        detach(*parent, a);
        addRelatedContent(a, log);
    }
    Email2* only = getPart(0);
    if (isMultipartMixed() && m_subParts.getSize() == 1 && only && only->isMultipartAlternative()) {
        m_subParts.removeAt(0);
        m_subParts.transferPtrs(only->m_subParts);
        delete only;
        m_contentType.m_mediaType.setString("multipart/alternative");
        refreshContentTypeHeader(log);
    }
}
