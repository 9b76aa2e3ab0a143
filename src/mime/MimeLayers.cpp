// Which S/MIME layers an entity or its subtree carries.
#include <vector>

#include "mime/MimeMessage2.h"
#include "core/LogBase.h"

namespace {

bool isPkcs7Mime(const MimeMessage2& m) {
    const StringBuffer& t = m.m_contentType.m_mediaType;
    return t.equalsIgnoreCase("application/pkcs7-mime") || t.equalsIgnoreCase("application/x-pkcs7-mime");
}

// One mailer marks signed data only by the body's third byte.
bool isGroupWiseSigned(const MimeMessage2& m) {
    if (m.m_body.getSize() <= 3 || m.m_body.getData2()[2] != '2') return false;
    const MimeField* f = m.m_header.getMimeFieldByName("X-Mailer");
    return f && f->m_value.containsSubstringNoCase("GroupWise");
}

template <class Test>
bool anyInTree(const MimeMessage2& root, Test test) {
    std::vector<std::pair<const MimeMessage2*, int>> pending{{&root, 0}};
    while (!pending.empty()) {
        auto [m, depth] = pending.back();
        pending.pop_back();
        if (test(*m)) return true;
        if (depth < MimeMessage2::kMaxDepth)
            for (int i = 0; i < m->getNumParts(); ++i)
                if (const MimeMessage2* c = m->getPart(i)) pending.push_back({c, depth + 1});
    }
    return false;
}

}  // namespace

bool MimeMessage2::isSignedData(LogBase& log) const {
    LogContextExitor ctx(log, "isSignedData", log.m_verboseMime);
    if (!isPkcs7Mime(*this)) return false;
    return isGroupWiseSigned(*this) || m_contentType.m_smimeType.equalsIgnoreCase("signed-data") ||
           m_contentType.m_protocol.containsSubstringNoCase("signature");
}

bool MimeMessage2::isEnvelopedData() const {
    return isPkcs7Mime(*this) && !m_contentType.m_smimeType.equalsIgnoreCase("signed-data") &&
           !isGroupWiseSigned(*this);
}

bool MimeMessage2::isSmimeEncrypted(LogBase&) const {
    return isEnvelopedData() && !m_contentType.m_protocol.containsSubstringNoCase("signature");
}

bool MimeMessage2::containsSignedParts(LogBase& log) const {
    return anyInTree(*this, [&log](const MimeMessage2& m) { return m.isMultipartSigned() || m.isSignedData(log); });
}

bool MimeMessage2::containsEncryptedParts(LogBase& log) const {
    return anyInTree(*this, [&log](const MimeMessage2& m) { return m.isSmimeEncrypted(log); });
}
