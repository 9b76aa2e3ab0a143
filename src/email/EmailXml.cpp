// The email's XML form: one "mime_message" element per part, its header
// fields broken into elements (addresses and content parameters included,
// with the Bcc list that no header field carries) and its body as text or
// as one "subpart" per sub-part.
#include "core/LogBase.h"
#include "email/Email2.h"
#include "mime/MimeXmlText.h"
#include "xml/ClsXml.h"

namespace {

constexpr int kMaxXmlDepth = 64;

}  // namespace

bool Email2::getEmailXml(bool withDeclaration, StringBuffer& out, LogBase& log) {
    ClsXml* xml = ClsXml::createNewCls();
    if (!xml) return false;
    XmlHolder holder(xml);
    xml->put_EmitXmlDecl(withDeclaration);
    xml->put_TagUtf8("mime_message");
    safeguardBodies(log);
    {
        LogContextExitor ctx(log, "getEmailXml");
        getEmailXmlR(*xml, log, 0);
    }
    return xml->getXml(false, out, log);
}

bool Email2::getEmailXmlR(ClsXml& xml, LogBase& log, int depth) {
    if (!isValid() || depth > kMaxXmlDepth) return false;
    const bool encoded = m_encoding.equalsIgnoreCase("base64") || m_encoding.equalsIgnoreCase("quoted-printable");
    // A body that XML text cannot hold travels as base64 and the header says
    // so; the header written under any other encoding would misname it.
    StringBuffer savedEncoding;
    const bool asBase64 = !encoded && m_body.getSize() && !fitsInXmlText(m_body);
    if (asBase64) {
        savedEncoding.append(m_encoding);
        setContentEncodingNonRecursive("base64", log);
    }
    const int cp = m_common ? m_common->m_charset.getCodePage() : 0;
    const bool headerOk = m_header.mimeHeaderToXml(xml, cp, msg().bcc.getSize() ? &msg().bcc : nullptr, log);
    StringBuffer bodyText;
    if (headerOk) getMimeBodyEncodedUtf8(bodyText, log);
    if (asBase64) setContentEncodingNonRecursive(savedEncoding.getString(), log);
    if (!headerOk) return false;

    ClsXml* body = xml.newChild("body", "", nullptr);
    if (!body) return false;
    XmlHolder bodyRef(body);
    for (int i = 0; i < m_subParts.getSize(); ++i) {
        Email2* part = getPart(i);
        if (!part) continue;
        ClsXml* sub = body->newChild("subpart", "", nullptr);
        if (!sub) return false;
        XmlHolder subRef(sub);
        ClsXml* message = sub->newChild("mime_message", "", nullptr);
        if (!message) return false;
        XmlHolder messageRef(message);
        if (!part->getEmailXmlR(*message, log, depth + 1)) return false;
    }
    if (bodyText.getSize()) {
        // CDATA for all but base64: quoted-printable text ends in a line
        // break that a reader trimming element text would drop, and with it
        // the body's last line end. A "]]>" inside is split across two
        // sections by the writer, so a body never closes the element early.
        if (!m_encoding.equalsIgnoreCase("base64") && !asBase64) body->put_Cdata(true);
        body->put_ContentUtf8(bodyText.getString());
    }
    return true;
}
