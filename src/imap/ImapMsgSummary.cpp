#include "imap/ImapMsgSummary.h"

#include <new>

#include "core/LogBase.h"

ImapMsgPart* ImapMsgPart::createNewObject() { return new (std::nothrow) ImapMsgPart(); }

ImapAttachment* ImapAttachment::createNewObject() { return new (std::nothrow) ImapAttachment(); }

ImapMsgSummary::ImapMsgSummary() {
    m_attachments.setOwnsObjects(true);
    m_parts.setOwnsObjects(true);
}

ImapMsgSummary* ImapMsgSummary::createNewObject() { return new (std::nothrow) ImapMsgSummary(); }

bool ImapMsgPart::checkSetAttachment(bool passedAlternative, bool passedRelated, int childIndex,
                                     const StringBuffer& parentSubtype, LogBase& log) {
    LogContextExitor ctx(log, "checkSetAttachment");
    const bool verbose = log.m_verboseLogging;
    if (verbose) {
        log.LogDataSb("type", m_type);
        log.LogDataSb("multipartParentType", parentSubtype);
        log.LogDataLong("childIndex", childIndex);
        log.LogDataSb("disposition", m_disposition);
        log.LogDataBool("bPassedAlternative", passedAlternative);
        log.LogDataBool("bPassedRelated", passedRelated);
    }
    auto decide = [&](bool attachment, const char* why) {
        if (verbose) log.LogInfo(why);
        m_isAttachment = attachment;
        return attachment;
    };
    m_isAttachment = false;
    if (m_type.equalsIgnoreCase("multipart") || m_type.equalsIgnoreCase("message")) return false;
    const bool underMixed = parentSubtype.equalsIgnoreCase("mixed");
    const bool underRelated = parentSubtype.equalsIgnoreCase("related");
    if (underMixed && childIndex >= 1 && (passedAlternative || passedRelated))
        return decide(true,
                      "Considered attachment because child of multipart/mixed following multipart/alternative or "
                      "multipart/related.");
    if (underMixed && !m_type.equalsIgnoreCase("text"))
        return decide(true, "Considered attachment because it is non-text under multipart/mixed.");
    if (m_disposition.equalsIgnoreCase("attachment"))
        return decide(true, "Considered attachment because the disposition is explicitly indicated as such.");
    if (underRelated) {
        for (const char* ext : {".jpg", ".js", ".png", ".gif"}) {
            if (m_filename.endsWithIgnoreCase(ext))
                return decide(false,
                              "Not considered an attachment because it is an image/js file within multipart/related.");
        }
    }
    if (!underRelated) {
        for (const char* t : {"application", "audio", "video", "fax"}) {
            if (m_type.equalsIgnoreCase(t))
                return decide(true, "Considered attachment because the type can only be that of an attachment.");
        }
    }
    if (m_disposition.equalsIgnoreCase("inline") && m_exactFilename.getSize())
        return decide(true, "Considered attachment because it is inline with a specified filename.");
    return decide(false, "Not considered an attachment.");
}

ImapMsgPart* ImapMsgSummary::findBestMsgPart(StringBuffer& partNumber) const {
    for (int i = 1; i < m_parts.getSize(); ++i) {
        ImapMsgPart* part = partAt(i);
        if (!part) continue;
        const bool multiText =
            part->m_type.equalsIgnoreCase("multipart") &&
            (part->m_subtype.equalsIgnoreCase("related") || part->m_subtype.equalsIgnoreCase("alternative"));
        if (part->m_type.equalsIgnoreCase("text") || multiText) {
            partNumber.setString(part->m_partNumber);
            return part;
        }
    }
    return nullptr;
}

ImapMsgPart* ImapMsgSummary::findMsgPart(const char* partNumber) const {
    for (int i = 0; i < m_parts.getSize(); ++i) {
        ImapMsgPart* part = partAt(i);
        if (part && part->m_partNumber.equals(partNumber)) return part;
    }
    return nullptr;
}

void ImapMsgSummary::logMsgParts(LogBase& log) const {
    LogContextExitor ctx(log, "ImapMsgParts");
    for (int i = 0; i < m_parts.getSize(); ++i) {
        const ImapMsgPart* part = partAt(i);
        if (!part) continue;
        StringBuffer line;
        line.append(part->m_type);
        line.appendChar('/');
        line.append(part->m_subtype);
        line.append(" (");
        line.append(part->m_partNumber);
        line.appendChar(')');
        log.LogInfo(line.getString());
    }
}
