// Loading a document into the handle, writing it out as text, bytes or a
// file, and the document-level output settings.
#include <cstring>
#include <initializer_list>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "platform/FileSys.h"
#include "text/CharsetNaming.h"
#include "text/EncodingConvert.h"
#include "util/ClsBinData.h"
#include "util/ClsStringBuilder.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

bool ClsXml::installTree(TreeNode* root) {
    bool emitBom = false, emitCompact = false;
    if (m_tree && m_tree->checkTreeNodeValidity()) {
        CritSecExitor doc(m_tree->validTreeInfo());
        emitBom = m_tree->getEmitBom();
        emitCompact = m_tree->getEmitCompact();
    }
    removeTree();
    root->incTreeRefCount();
    m_tree = root;
    root->setEmitBom(emitBom);
    root->setEmitCompact(emitCompact);
    return true;
}

bool ClsXml::loadXml(const StringBuffer& text, bool autoTrim, LogBase& log) {
    DataBuffer bytes;
    bytes.borrowData(const_cast<char*>(text.getString()), text.getSize());
    return loadXmlBytes(bytes, autoTrim, log);
}

bool ClsXml::loadXmlBytes(const DataBuffer& bytes, bool autoTrim, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return false;
    // Text is parsed as text even when it looks like a file name: it may come
    // from a peer, and only the members that say File open files.
    if (bytes.getSize() == 0) {
        log.LogError("The XML text is empty.");
        return false;
    }
    // The parser would give text without markup an empty root element.
    const char* p = reinterpret_cast<const char*>(bytes.getData2());
    const char* end = p + bytes.getSize();
    if (end - p >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) ++p;
    if (p == end || *p != '<') {
        log.LogError("The text is not XML: it does not begin with markup.");
        return false;
    }
    TreeNode* root = TreeNode::customParseDb(bytes, log, autoTrim, false, false);
    if (!root) {
        log.LogError("Failed to parse the XML.");
        return false;
    }
    return installTree(root);
}

bool ClsXml::loadXmlEncoded(const DataBuffer& bytes, bool autoTrim, LogBase& log) {
    DataBuffer utf8;
    if (!utf8.append(bytes) || !utf8.convertXmlToUtf8(log)) return false;
    return loadXmlBytes(utf8, autoTrim, log);
}

bool ClsXml::loadXmlFile(const char* utf8Path, bool autoTrim, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return false;
    StringBuffer path(utf8Path);
    path.trim2();
    TreeNode* root = TreeNode::customParseFile(path.getString(), log, autoTrim, false, false);
    if (!root) {
        log.LogDataSb("path", path);
        return false;
    }
    return installTree(root);
}

bool ClsXml::loadDb(const DataBuffer& bytes, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return false;
    TreeNode* root = TreeNode::customParseDb(bytes, log, true, false, false);
    if (!root) {
        log.LogError("Failed to parse the XML.");
        return false;
    }
    return installTree(root);
}

bool ClsXml::getXml(bool compact, StringBuffer& out, LogBase&) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    if (m_tree == m_tree->getRoot()) {
        StringBuffer encoding;
        bool found = false;
        m_tree->getDocEncoding(encoding, found);
        if (!found) m_tree->setDocEncoding("utf-8");
    }
    m_tree->createXML(compact, out, 0, 0, !m_emitXmlDecl);
    return true;
}

bool ClsXml::LoadXml(XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadXml");
    return loadXmlText(text, true);
}

bool ClsXml::LoadXml(const Utf16View& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadXml");
    return loadXmlText(text, true);
}

bool ClsXml::loadXmlText(XString& text, bool autoTrim) {
    // Converted once, straight into the bytes the parser reads: the text
    // is never kept twice over as UTF-8.
    DataBuffer bytes;
    return text.getConverted_cp(65001, bytes) && loadXmlBytes(bytes, autoTrim, m_log);
}

bool ClsXml::loadXmlText(const Utf16View& text, bool autoTrim) {
    DataBuffer bytes;
    return text.appendUtf8(bytes) && loadXmlBytes(bytes, autoTrim, m_log);
}

bool ClsXml::LoadXml2(XString& text, bool autoTrim) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadXml2");
    return loadXmlText(text, autoTrim);
}

bool ClsXml::LoadXml2(const Utf16View& text, bool autoTrim) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadXml2");
    return loadXmlText(text, autoTrim);
}

bool ClsXml::GetXml(XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetXml");
    out.clear();
    if (!assert_m_tree(m_log)) return false;
    bool compact;
    {
        CritSecExitor doc(m_tree->validTreeInfo());
        compact = m_tree->getEmitCompact();
    }
    StringBuffer text;
    return getXml(compact, text, m_log) && out.takeFromUtf8Sb(text);
}

// ---- More loads -------------------------------------------------------------------

bool ClsXml::LoadXmlFile(XString& path) { return loadXmlFileLogged(path, true, "LoadXmlFile"); }

bool ClsXml::LoadXmlFile2(XString& path, bool autoTrim) { return loadXmlFileLogged(path, autoTrim, "LoadXmlFile2"); }

bool ClsXml::loadXmlFileLogged(XString& path, bool autoTrim, const char* member) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, member);
    m_log.LogData("path", path.getUtf8());
    const bool ok = loadXmlFile(path.getUtf8(), autoTrim, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsXml::LoadSb(ClsStringBuilder& sb, bool autoTrim) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadSb");
    StringBuffer text;
    {
        CritSecExitor csSb(&sb);
        text.append(sb.m_str.getUtf8Sb());
    }
    return loadXml(text, autoTrim, m_log);
}

bool ClsXml::LoadBd(ClsBinData& bd, bool autoTrim) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LoadBd");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor csBd(&bd);
    return loadXmlEncoded(bd.m_data, autoTrim, m_log);
}

// ---- Output -------------------------------------------------------------------------

bool ClsXml::GetXmlSb(ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetXmlSb");
    if (!assert_m_tree(m_log)) return false;
    StringBuffer text;
    if (!getXml(get_EmitCompact(), text, m_log)) return false;
    CritSecExitor csSb(&sb);
    return sb.m_str.appendSbUtf8(text);
}

bool ClsXml::getXmlBytes(DataBuffer& out, LogBase& log) {
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer encoding;
    bool found = false;
    m_tree->getDocEncoding(encoding, found);
    if (!found) {
        m_tree->setDocEncoding("utf-8");
        encoding.setString("utf-8");
    }
    const bool utf8 = encoding.equalsIgnoreCase("utf-8");
    const bool bom = m_tree->getEmitBom();
    StringBuffer text;
    if (utf8 && bom) text.append("\xEF\xBB\xBF");
    m_tree->createXML(m_tree->getEmitCompact(), text, 0, 0, !m_emitXmlDecl);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.getString());
    if (utf8) return out.append(bytes, text.getSize());
    int codePage = CharsetNaming::GetCodePage_p(encoding.getString());
    if (codePage <= 0) codePage = 65001;
    EncodingConvert convert;
    // What the conversion produced is the result, even when characters were
    // lost on the way.
    if (bom)
        convert.EncConvertWithPreamble(65001, codePage, bytes, text.getSize(), out, log);
    else
        convert.EncConvert(65001, codePage, bytes, text.getSize(), out, log);
    return true;
}

bool ClsXml::GetXmlBd(ClsBinData& bd) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetXmlBd");
    if (!assert_m_tree(m_log)) return false;
    DataBuffer bytes;
    if (!getXmlBytes(bytes, m_log)) return false;
    CritSecExitor csBd(&bd);
    return bd.m_data.append(bytes);
}

bool ClsXml::SaveXml(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "SaveXml");
    if (!assert_m_tree(m_log)) return false;
    DataBuffer bytes;
    if (!getXmlBytes(bytes, m_log)) return false;
    StringBuffer trimmed(path.getUtf8());
    trimmed.trim2();
    return FileSys::writeFileUtf8(trimmed.getString(), bytes, m_log);
}

// ---- Document settings -----------------------------------------------------------------

bool ClsXml::get_EmitBom() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->getEmitBom();
}

void ClsXml::put_EmitBom(bool emit) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->setEmitBom(emit);
}

bool ClsXml::get_EmitCompact() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->getEmitCompact();
}

void ClsXml::put_EmitCompact(bool compact) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->setEmitCompact(compact);
}

bool ClsXml::get_Encoding(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer encoding;
    bool found = false;
    m_tree->getDocEncoding(encoding, found);
    return out.setFromUtf8(found && encoding.getSize() ? encoding.getString() : "utf-8");
}

void ClsXml::put_Encoding(XString& encoding) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer name(encoding.getUtf8());
    name.trim2();
    for (char c : {' ', '\r', '\n', '>', '<', '/'}) name.removeCharOccurances(c);
    m_tree->setDocEncoding(name.getString());
}

bool ClsXml::get_Standalone() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer value;
    bool found = false;
    m_tree->getDocStandalone(value, found);
    return found && value.equalsIgnoreCase("yes");
}

void ClsXml::put_Standalone(bool standalone) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->setDocStandalone(standalone ? "yes" : "no");
}

bool ClsXml::get_DocType(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeInfo* info = m_tree->validTreeInfo();
    return !info || out.setFromSbUtf8(info->m_docType);
}

void ClsXml::put_DocType(XString& docType) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    TreeInfo* info = m_tree->validTreeInfo();
    CritSecExitor doc(info);
    if (info) info->m_docType.setString(docType.getUtf8());
}

void ClsXml::AddStyleSheet(XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddStyleSheet");
    if (!assert_m_tree(m_log)) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer trimmed(text.getUtf8());
    trimmed.trim2();
    m_tree->addStyleSheet(trimmed.getString(), m_log);
}

int ClsXml::RemoveStyleSheet(XString& attrName, XString& attrValue) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RemoveStyleSheet");
    if (!assert_m_tree(m_log)) return -1;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->removeStyleSheet(attrName.getUtf8(), attrValue.getUtf8(), m_log);
}

void ClsXml::Scrub(XString& directives) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "Scrub");
    if (!assert_m_tree(m_log)) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->scrubXml(directives.getUtf8(), m_log);
}
