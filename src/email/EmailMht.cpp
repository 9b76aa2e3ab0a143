// The tree CreateTempMht writes: a clone without the attachments its HTML
// does not use, a plain-text body turned into HTML.
#include <memory>

#include "core/LogBase.h"
#include "email/Email2.h"
#include "text/lvHtmlHelp.h"

namespace {

// Text as the body of a page: CRLF line ends inside a pre element.
void textAsHtml(const DataBuffer& text, bool withMeta, DataBuffer& out, LogBase& log) {
    StringBuffer html("<html><head/><body><pre>");
    html.appendN(reinterpret_cast<const char*>(text.getData2()), text.getSize());
    html.append("</pre></body></html>");
    html.toCRLF();
    if (withMeta) _lvHtmlHelp::addCharsetMetaTag(html, "utf-8", log);
    out.clear();
    out.append(html);
}

}  // namespace

void Email2::dropAttachmentsForTempMht(const StringBuffer& html, LogBase& log, int depth) {
    if (!isValid() || depth > kMaxDepth) return;
    for (int i = m_subParts.getSize() - 1; i >= 0; --i) {
        Email2* p = static_cast<Email2*>(m_subParts.elementAt(i));
        if (!p || !p->isStrictAttachment(nullptr)) continue;
        StringBuffer cid(p->m_contentId);
        cid.removeCharOccurances('<');
        cid.removeCharOccurances('>');
        if (cid.getSize() && html.containsSubstring(cid.getString())) {
            log.LogInfo("Not removing attachment because Content-ID is found in HTML body.");
            log.LogDataSb("contentId", cid);
            continue;
        }
        {
            LogContextExitor ctx(log, "removingStrictAttachment");
            static const char* const kLogged[][2] = {{"Content-Type", "contentType"},
                                                     {"Content-Disposition", "contentDisposition"},
                                                     {"Content-ID", "contentId"},
                                                     {"Content-Location", "contentLocation"}};
            StringBuffer value;
            for (const auto& f : kLogged) {
                value.clear();
                p->getHeaderFieldUtf8(f[0], value, log);
                log.LogDataSb(f[1], value);
            }
        }
        delete static_cast<Email2*>(m_subParts.removeAt(i));
    }
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2* p = static_cast<Email2*>(m_subParts.elementAt(i));
        if (p && (p->isMultipartRelated() || p->isMultipartMixed())) p->dropAttachmentsForTempMht(html, log, depth + 1);
    }
}

Email2* Email2::cloneToMht2(const StringBuffer& html, LogBase& log) {
    if (!isValid()) return nullptr;
    std::unique_ptr<Email2> clone(clone_v3(false, log));
    if (!clone) return nullptr;
    LogContextExitor ctx(log, "cloneToMht2");
    clone->dropAttachmentsForTempMht(html, log, 0);
    DataBuffer page;
    if (clone->isMultipartAlternative()) {
        LogContextExitor actx(log, "MultipartAlternative");
        const int htmlIndex = clone->getAlternativeIndexByContentType("text/html");
        if (htmlIndex >= 0) {
            log.LogDataLong("htmlAltIndex", htmlIndex);
            return clone.release();
        }
        const int plainIndex = clone->getAlternativeIndexByContentType("text/plain");
        if (plainIndex < 0) return clone.release();
        log.LogDataLong("plainTextAltIndex", plainIndex);
        Email2* plain = clone->getAlternative(plainIndex);
        if (plain) textAsHtml(plain->m_body, false, page, log);
    } else {
        LogContextExitor nctx(log, "NotMultipartAlternative");
        log.LogDataSb("contentType", clone->m_contentType.m_mediaType);
        if (!clone->m_contentType.m_mediaType.equalsIgnoreCase("text/plain")) return clone.release();
        DataBuffer text;
        clone->getEffectiveBodyData(text, log);
        textAsHtml(text, true, page, log);
    }
    if (page.getSize()) clone->setBody(page, true, "text/html", nullptr, log);
    return clone.release();
}
