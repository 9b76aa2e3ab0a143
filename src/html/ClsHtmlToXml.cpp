/*
 * Turns HTML into XML text. HTML given as a string or as raw bytes is kept as UTF-8 in m_html, and
 * toXml2 passes it to the parser and writes the resulting tree under a chosen encoding name.
 * ConvertFile takes another path: it parses the bytes of its input file directly under a code page
 * and neither reads nor changes m_html. Parser settings and m_xmlCharset stay on the object
 * between calls, so they must be set before a conversion that should use them.
 */
#include "html/ClsHtmlToXml.h"

#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "html/HtmlXmlNames.h"
#include "platform/FileSys.h"
#include "text/EncodingConvert.h"
#include "text/lvCharset.h"
#include "text/lvHtmlHelp.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

constexpr int kUtf8 = 65001;
constexpr int kLatin1 = 28591;

// More than 4 NULs among the first 16 bytes: 16-bit text.
bool looksUtf16(const DataBuffer& bytes) {
    // "<html>" in 16-bit form is 12 bytes with 6 NULs and passes; the same text in UTF-8 has none.
    // Input shorter than 5 bytes can never pass.
    const unsigned n = bytes.getSize() < 16 ? bytes.getSize() : 16;
    unsigned nuls = 0;
    for (unsigned i = 0; i < n; ++i)
        if (bytes.getData2()[i] == 0) ++nuls;
    return nuls > 4;
}

// Callers treat a result of 0 or less as an unknown name and fall back to another code page.
int codePageOf(const char* charset) {
    _lvCharset cs;
    cs.setByName(charset);
    return cs.getCodePage();
}

}  // namespace

ClsHtmlToXml::ClsHtmlToXml() {}

ClsHtmlToXml::~ClsHtmlToXml() {}

ClsHtmlToXml* ClsHtmlToXml::createNewCls() { return new (std::nothrow) ClsHtmlToXml(); }

bool ClsHtmlToXml::get_DropCustomTags() { return m_parser.getDropCustomTags(); }

void ClsHtmlToXml::put_DropCustomTags(bool drop) { m_parser.setDropCustomTags(drop); }

void ClsHtmlToXml::get_Html(XString& out) {
    CritSecExitor cs(this);
    out.copyFromX(m_html);
}

// The replacement is made in a copy, so the caller's string keeps its text while get_Html returns
// the altered one. HTML that arrives through setHtmlBytes is stored without this replacement.
void ClsHtmlToXml::put_Html(XString& html) {
    CritSecExitor cs(this);
    StringBuffer text(html.getUtf8());
    text.replaceAllOccurances("<a>", "</a>");
    text.replaceAllOccurances("<A>", "</a>");
    m_html.setFromSbUtf8(text);
}

int ClsHtmlToXml::get_Nbsp() { return m_parser.getNbspMode(); }

void ClsHtmlToXml::put_Nbsp(int mode) { m_parser.setNbspMode(mode); }

void ClsHtmlToXml::get_XmlCharset(XString& out) {
    CritSecExitor cs(this);
    out.setFromSbUtf8(m_xmlCharset);
}

void ClsHtmlToXml::put_XmlCharset(XString& charset) {
    CritSecExitor cs(this);
    m_xmlCharset.setString(charset.getUtf8());
}

// Finds the code page in three steps: what the bytes themselves show, then the charset the HTML
// names, then iso-8859-1. The result replaces m_html, so callers hold the lock.
void ClsHtmlToXml::setHtmlBytes(const DataBuffer& bytes, LogBase& log) {
    DataBuffer utf8;
    const int obvious = bytes.detectObviousCodePage();
    EncodingConvert ec;
    if (obvious > 0) {
        ec.EncConvert(obvious, kUtf8, bytes.getData2(), bytes.getSize(), utf8, log);
    } else {
        StringBuffer text;
        text.append(bytes);
        StringBuffer charset;
        _lvHtmlHelp::getCharset(text, charset, nullptr);
        int cp = kLatin1;
        if (charset.getSize()) {
            log.LogDataSb("detectedCharset", charset);
            const int named = codePageOf(charset.getString());
            // A name that gives no code page leaves iso-8859-1 in force, so the conversion below
            // has a code page in every case.
            if (named > 0) cp = named;
        } else {
            log.LogInfo("No detected charset, assuming iso-8859-1.");
        }
        if (cp == kUtf8)
            utf8.append(bytes);
        else
            ec.EncConvert(cp, kUtf8, bytes.getData2(), bytes.getSize(), utf8, log);
    }
    StringBuffer text;
    text.append(utf8);
    m_html.setFromSbUtf8(text);
}

void ClsHtmlToXml::SetHtmlBytes(DataBuffer& bytes) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetHtmlBytes");
    setHtmlBytes(bytes, m_log);
}

bool ClsHtmlToXml::SetHtmlBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetHtmlBd");
    DataBuffer bytes;
    {
        // The other object is locked just while its bytes are copied; the conversion then works on
        // the copy and does not hold it up.
        CritSecExitor bdLock(&bd);
        bytes.append(bd.m_data);
    }
    setHtmlBytes(bytes, m_log);
    return true;
}

bool ClsHtmlToXml::SetHtmlFromFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetHtmlFromFile");
    m_log.LogDataX("filepath", path);
    DataBuffer bytes;
    const bool ok = DataBufferFile::loadFileUtf8(bytes, path.getUtf8(), &m_log);
    // When loading fails, m_html keeps the document it held before.
    if (ok) setHtmlBytes(bytes, m_log);
    logSuccessFailure(ok);
    return ok;
}

// codePage says how to read the bytes, while charset is only the name put in the declaration. Both
// callers take xml back as UTF-8, so any conversion to charset is left to them.
bool ClsHtmlToXml::serialise(const char* bytes, int codePage, const char* charset, StringBuffer& xml, LogBase& log) {
    TreeNode* root = m_parser.parseHtml(bytes, codePage, log);
    if (!root) {
        log.LogError("Failed to parse HTML");
        return false;
    }
    // Both changes to the tree must come before createXML, which writes the tree as it stands at
    // that moment.
    declareHtmlPrefixes(root);
    root->setDocEncoding(charset);
    xml.clear();
    root->createXML(false, xml, 0, 0, false);
    // The tree belongs to this method and is released through its TreeInfo; root must not be used
    // after this.
    delete root->getTreeInfo();
    return true;
}

// The declared encoding is m_xmlCharset if set, else the charset named in the HTML, else utf-8. It
// has no effect on parsing, which is in UTF-8 throughout.
bool ClsHtmlToXml::toXml2(XString& out, LogBase& log) {
    // The text is parsed in UTF-8, whatever form the caller gave it in.
    const StringBuffer& html = m_html.getUtf8Sb();
    log.LogDataLong("HtmlCodePage", kUtf8);
    StringBuffer charset;
    if (m_xmlCharset.getSize()) {
        charset.setString(m_xmlCharset);
        log.LogDataSb("charset1", charset);
    } else {
        bool unicode = false;
        _lvHtmlHelp::getCharset2(html.getString(), charset, unicode, nullptr);
        if (charset.getSize()) {
            log.LogDataSb("charset2", charset);
        } else {
            charset.setString("utf-8");
            log.LogDataSb("charset3", charset);
        }
    }
    StringBuffer xml;
    if (!serialise(html.getString(), kUtf8, charset.getString(), xml, log)) return false;
    // Reached only on success, so a failed Xml call leaves the caller's earlier text in out,
    // whereas ToXml and toXml have emptied it beforehand.
    out.clear();
    out.setFromSbUtf8(xml);
    return true;
}

bool ClsHtmlToXml::toXml(XString& out, LogBase& log) {
    out.clear();
    return toXml2(out, log);
}

bool ClsHtmlToXml::ToXml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToXml");
    out.clear();
    return toXml2(out, m_log);
}

bool ClsHtmlToXml::Xml(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Xml");
    return toXml2(out, m_log);
}

bool ClsHtmlToXml::ToXmlSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToXmlSb");
    XString xml;
    // The XML is built in a local string first, so a failure leaves sb unchanged and sb is locked
    // just for the copy.
    if (!toXml2(xml, m_log)) return false;
    CritSecExitor sbLock(&sb);
    sb.m_str.copyFromX(xml);
    return true;
}

bool ClsHtmlToXml::ConvertFile(XString& inputPath, XString& outputPath) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ConvertFile");
    m_log.LogDataX("inputFile", inputPath);
    m_log.LogDataX("outputFile", outputPath);
    DataBuffer bytes;
    if (!DataBufferFile::loadFileUtf8(bytes, inputPath.getUtf8(), &m_log)) {
        logSuccessFailure(false);
        return false;
    }
    int cp = kLatin1;
    StringBuffer text;
    StringBuffer declared;
    if (looksUtf16(bytes)) {
        DataBuffer utf8;
        EncodingConvert ec;
        // 1200 is the code page of little-endian UTF-16. The mask drops an odd last byte, so 101
        // bytes are converted as 100. The text must become UTF-8 here because serialise takes it
        // without a length.
        ec.EncConvert(1200, kUtf8, bytes.getData2(), bytes.getSize() & ~1u, utf8, m_log);
        text.append(utf8);
        // Makes the choice of charset below come out as utf-8 for both the declaration and the
        // file; the setting stays on the object afterwards.
        m_xmlCharset.setString("utf-8");
        cp = kUtf8;
    } else {
        text.append(bytes);
        bool unicode = false;
        _lvHtmlHelp::getCharset2(text.getString(), declared, unicode, nullptr);
        const int named = declared.getSize() ? codePageOf(declared.getString()) : 0;
        const int chosen = m_xmlCharset.getSize() ? codePageOf(m_xmlCharset.getString()) : 0;
        // For reading, the file's own declaration goes before the XmlCharset setting, since it
        // describes the bytes at hand.
        if (named > 0)
            cp = named;
        else if (chosen > 0)
            cp = chosen;
    }
    // For writing the order is reversed: a file declaring windows-1252 with XmlCharset set to
    // utf-8 is read as windows-1252 and saved as utf-8. The pointer borrows from m_xmlCharset or
    // declared, so neither may change before saveToFile.
    const char* charset = m_xmlCharset.getSize() ? m_xmlCharset.getString()
                          : declared.getSize()   ? declared.getString()
                                                 : "iso-8859-1";
    StringBuffer xml;
    bool ok = serialise(text.getString(), cp, charset, xml, m_log);
    if (ok) {
        XString out;
        out.setFromSbUtf8(xml);
        // Saved under the same name the XML declares, so the declaration and the bytes of the file
        // agree.
        ok = out.saveToFile(outputPath.getUtf8(), charset);
        if (!ok) m_log.LogError("Failed to write the XML file.");
    }
    logSuccessFailure(ok);
    return ok;
}

void ClsHtmlToXml::DropTagType(XString& tagName) {
    CritSecExitor cs(this);
    m_parser.dropTagType(tagName.getUtf8());
}

void ClsHtmlToXml::UndropTagType(XString& tagName) {
    CritSecExitor cs(this);
    m_parser.undropTagType(tagName.getUtf8());
}

void ClsHtmlToXml::DropTextFormattingTags() {
    CritSecExitor cs(this);
    m_parser.dropTextFormattingTags();
}

void ClsHtmlToXml::UndropTextFormattingTags() {
    CritSecExitor cs(this);
    m_parser.undropTextFormattingTags();
}

bool ClsHtmlToXml::ReadFile(XString& path, DataBuffer& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ReadFile");
    const bool ok = DataBufferFile::loadFileUtf8(out, path.getUtf8(), &m_log);
    if (!ok) m_log.LogError("Failed to read file");
    return ok;
}

bool ClsHtmlToXml::WriteFile(XString& path, DataBuffer& data) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "WriteFile");
    return FileSys::writeFileUtf8(path.getUtf8(), data, m_log);
}

bool ClsHtmlToXml::readFileToString(XString& path, XString& charset, XString& out, LogBase& log) {
    out.clear();
    return out.readFile(path.getUtf8(), charset.getUtf8(), &log);
}

bool ClsHtmlToXml::writeStringToFile(XString& text, XString& path, XString& charset, LogBase& log) {
    return text.writeToFile(path, charset, &log);
}

bool ClsHtmlToXml::ReadFileToString(XString& path, XString& charset, XString& out) {
    LogContextExitor ctx(*this, "ReadFileToString");
    const bool ok = readFileToString(path, charset, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHtmlToXml::WriteStringToFile(XString& text, XString& path, XString& charset) {
    LogContextExitor ctx(*this, "WriteStringToFile");
    return writeStringToFile(text, path, charset, m_log);
}
