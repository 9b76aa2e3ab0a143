// The component's XML form: writing it as text or to a file, and reading an
// email back from one.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/DataBufferFile.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "mime/MimeMessage2.h"
#include "platform/FileSys.h"

// Unlike GetXml, this treats a missing email as an error and leaves the XML declaration to the
// caller.
bool ClsEmail::getXmlSb(bool withDeclaration, StringBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "getEmailAsXml");
    if (!m_email) {
        log.LogError("No internal email object.");
        return false;
    }
    return m_email->getEmailXml(withDeclaration, out, log);
}

// A missing or invalid email counts as success with empty text, so callers have to look at out to
// notice it.
bool ClsEmail::GetXml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetXml");
    out.clear();
    if (!m_email || !m_email->isValid()) return true;
    StringBuffer xml;
    m_email->getEmailXml(true, xml, m_log);
    out.setFromSbUtf8(xml);
    return true;
}

bool ClsEmail::SaveXml(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SaveXml");
    if (!verifyEmailObject(false, m_log)) return false;
    // The trimming is done on a copy, so the caller's path stays as it was. A path of blanks only
    // is refused before any XML is built.
    StringBuffer p(path.getUtf8());
    p.trim2();
    if (p.getSize() == 0) {
        m_log.LogError("The filename parameter is missing");
        return false;
    }
    StringBuffer xml;
    bool ok = m_email->getEmailXml(true, xml, m_log);
    // The file is not touched when the XML could not be built.
    ok = ok && FileSys::writeFileUtf8(p.getString(), xml.getString(), xml.getSize(), m_log);
    logSuccessFailure(ok);
    return ok;
}

// The reader behind LoadXml, SetFromXmlText and LoadXmlString. It parses the XML into a MIME
// object, sets the control fields aside, and lets replaceTree call the lambda that builds the new
// tree on the record it is given. The unwrap flag decides two things at once: the unwrapping while
// the tree is built and the repair of its nesting.
bool ClsEmail::readXmlForm(const StringBuffer& xml, bool unwrap, LogBase& log) {
    std::unique_ptr<MimeMessage2> mime(MimeMessage2::createMimeFromXml(xml, "mime_message", true, log));
    if (!mime) {
        log.LogError("No mime_message element was found.");
        return false;
    }
    // The library's own form carries the control fields set through the
    // API; the MIME reader drops them, so they are put back on the root.
    std::vector<std::pair<std::string, std::string>> control;
    // Names and values are copied into strings of their own before the tree is built. The prefix
    // is matched without regard to case, and fields whose name cannot be read are skipped.
    for (int i = 0; i < mime->m_header.getNumFields(); ++i) {
        StringBuffer name, value;
        if (!mime->m_header.getFieldNameUtf8(i, name) || !name.beginsWithIgnoreCase("ZOD-")) continue;
        mime->m_header.getFieldValueUtf8(i, value);
        control.emplace_back(name.getString(), value.getString());
    }
    return replaceTree(
        [&](_lvEmailCommon* common) {
            Email2* root = Email2::createFromMimeObject2(common, *mime, true, unwrap, log, getSystemCertsPtr());
            if (!root) return root;
            // The Bcc recipients were read into the list, where they live.
            root->clearBccFromHeader();
            // The fields are put back in the order in which they stood in the XML.
            for (const auto& field : control) root->setHeaderField(field.first.c_str(), field.second.c_str(), log);
            return root;
        },
        /*repairNesting=*/unwrap, log);
}

// Takes no lock and does not check the email object; LoadXml does both first.
bool ClsEmail::loadXml(XString& path, LogBase& log) {
    LogContextExitor ctx(log, "loadEmailXml");
    log.LogDataX("xmlFilePath", path);
    DataBuffer data;
    if (!DataBufferFile::loadFileX(data, path, log)) return false;
    StringBuffer xml;
    // The size is passed along because file bytes need not end in a NUL.
    xml.appendN(reinterpret_cast<const char*>(data.getData2()), data.getSize());
    // Read as stored: no S/MIME unwrapping and no nesting repairs.
    return readXmlForm(xml, false, log);
}

bool ClsEmail::LoadXml(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXml");
    if (!verifyEmailObject(false, m_log)) return false;
    const bool ok = loadXml(path, m_log);
    logSuccessFailure(ok);
    return ok;
}

// Passes true for unwrap where loadXml passes false, so the same XML can give a different tree as
// text than from a file.
bool ClsEmail::setFromXmlText(XString& xml, LogBase& log) {
    StringBuffer text(xml.getUtf8());
    return readXmlForm(text, true, log);
}

// Shared by the two public methods below, which differ only in the name they log.
bool ClsEmail::xmlTextMember(XString& xml, const char* context) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, context);
    if (!verifyEmailObject(false, m_log)) return false;
    const bool ok = setFromXmlText(xml, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsEmail::SetFromXmlText(XString& xml) { return xmlTextMember(xml, "SetFromXmlText"); }
bool ClsEmail::LoadXmlString(XString& xml) { return xmlTextMember(xml, "LoadXmlString"); }
