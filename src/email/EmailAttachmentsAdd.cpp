// Making attachment parts from bytes and adding them to an email.
#include <initializer_list>

#include "core/LogBase.h"
#include "email/Email2.h"

Email2* Email2::createAttachmentFromDataUtf8(_lvEmailCommon* common, const char* filename, const char* contentType,
                                             const unsigned char* data, unsigned n, LogBase& log) {
    Email2* part = createNewObject(common);
    if (!part) return nullptr;
    for (const char* f : {"Date", "X-Mailer", "X-Priority", "MIME-Version", "Message-ID"}) part->removeHeaderField(f);
    StringBuffer path(filename && *filename ? filename : "attach.dat");
    StringBuffer type;
    if (contentType) {
        type.setString(contentType);
    } else if (const char* dot = path.findLastChar('.')) {
        StringBuffer ext(dot + 1);
        ext.toLowerCase();
        getTypeFromExtension(ext.getString(), type);
    }
    type.trim2();
    if (type.getSize() == 0) type.setString("application/octet-stream");
    const char* slash = path.findLastChar('/');
    if (!slash) slash = path.findLastChar('\\');
    StringBuffer name(slash ? slash + 1 : path.getString());
    part->setContentTypeUtf8(type.getString(), name.getString(), nullptr, nullptr, 0, nullptr, nullptr, nullptr, log);
    part->setContentEncodingNonRecursive(type.beginsWithIgnoreCase("text") ? "quoted-printable" : "base64", log);
    part->setDisposition("attachment", log);
    part->setFilenameUtf8(name.getString(), log);
    if (n) part->m_body.append(data, n);
    return part;
}

bool Email2::addAttachment(Email2* part, StringBuffer& outContentType, LogBase& log) {
    if (!isValid() || !part) return false;
    if (!isMultipartMixed()) convertToMultipartX("multipart/mixed", log);
    outContentType.setString(part->m_contentType.m_mediaType);
    m_subParts.appendObject(part);
    return true;
}

bool Email2::addDataAttachmentUtf8(const char* filename, const char* contentType, int partCodePage,
                                   const unsigned char* data, unsigned n, StringBuffer& outContentType, LogBase&) {
    if (!isValid()) return false;
    LogNull quiet;
    if (!m_common) return false;
    Email2* part = createAttachmentFromDataUtf8(m_common, filename, contentType, data, n, quiet);
    if (!part) return false;
    if (partCodePage) {
        part->m_partCodePage = partCodePage;
        part->refreshContentTypeHeader(quiet);
    }
    return addAttachment(part, outContentType, quiet);
}
