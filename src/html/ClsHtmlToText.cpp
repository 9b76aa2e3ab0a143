#include "html/ClsHtmlToText.h"

#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "html/ClsHtmlToXml.h"
#include "platform/Psdk.h"
#include "text/lvHtmlHelp.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

constexpr int kDefaultRuleWidth = 80;

bool isUtf8Start(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Headings and the other names that begin with 'h', but not html and hr.
bool isHeadingLike(const char* tag) {
    return tag[0] == 'h' && std::strcmp(tag, "html") != 0 && std::strcmp(tag, "hr") != 0;
}

bool isOneOf(const char* tag, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (std::strcmp(tag, n) == 0) return true;
    return false;
}

TreeNode* childTagged(const TreeNode* node, const char* tag) {
    if (!node) return nullptr;
    for (TreeNode* c = node->getFirstChild(); c; c = c->getNextSibling())
        if (c->tagEquals(tag)) return c;
    return nullptr;
}

}  // namespace

ClsHtmlToText::ClsHtmlToText() : m_rightMargin(80), m_suppressLinks(false), m_decodeEntities(true) {}

ClsHtmlToText::~ClsHtmlToText() {}

ClsHtmlToText* ClsHtmlToText::createNewCls() { return new (std::nothrow) ClsHtmlToText(); }

bool ClsHtmlToText::ReadFileToString(XString& path, XString& charset, XString& out) {
    LogContextExitor ctx(*this, "ReadFileToString");
    const bool ok = ClsHtmlToXml::readFileToString(path, charset, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHtmlToText::WriteStringToFile(XString& text, XString& path, XString& charset) {
    LogContextExitor ctx(*this, "WriteStringToFile");
    return ClsHtmlToXml::writeStringToFile(text, path, charset, m_log);
}

bool ClsHtmlToText::ToText(XString& html, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToText");
    out.clear();
    m_log.LogDataLong("decodeHtmlEntities", m_decodeEntities ? 1 : 0);
    const bool ok = toText(html, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsHtmlToText::toText(XString& html, XString& out, LogBase& log) {
    out.clear();
    m_out.clear();
    const StringBuffer& utf8 = html.getUtf8Sb();
    if (utf8.getSize() == 0) return true;
    if (log.m_verboseLogging)
        log.LogDataQP2("inQP_utf8", reinterpret_cast<const unsigned char*>(utf8.getString()),
                       utf8.getSize() < 512 ? utf8.getSize() : 512);
    XString source;
    const char* p = utf8.getString();
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    if (*p != '<') source.appendUtf8("<html>");
    source.appendSbUtf8(utf8);

    ClsHtmlToXml* toXml = ClsHtmlToXml::createNewCls();
    if (!toXml) return false;
    _clsOwner owner;
    owner.m_p = toXml;
    toXml->put_Html(source);
    XString br("br"), span("span");
    toXml->UndropTagType(br);
    toXml->DropTagType(span);
    toXml->put_Nbsp(3);

    uint32_t start = Psdk::getTickCount();
    XString xml;
    if (!toXml->toXml(xml, log)) {
        log.LogError("HTML to text conversion failed.");
        return false;
    }
    log.LogElapsedMs("toXmlTime", start);
    start = Psdk::getTickCount();
    {
        LogContextExitor ctx(log, "xmlToText");
        if (!xmlToText(xml, log)) return false;
    }
    log.LogElapsedMs("toTextTime", start);

    m_out.decodeXMLSpecial();
    if (m_decodeEntities) {
        m_out.decodeAllXmlSpecialUtf8();
        DataBuffer decoded;
        _lvHtmlHelp::DecodeEntities(m_out, decoded, 65001, log);
        m_out.clear();
        m_out.append(decoded);
    }
    out.setFromSbUtf8(m_out);
    m_out.secureClear();
    return true;
}

bool ClsHtmlToText::xmlToText(XString& xml, LogBase& log) {
    TreeNode* root = TreeNode::customParseString(xml.getUtf8(), log, false, true, false);
    if (!root) {
        log.LogError("HTML to text conversion failed.");
        return false;
    }
    TreeInfo* const document = root->getTreeInfo();
    TreeNode* html = childTagged(root, "html");
    if (html && !childTagged(html, "body")) {
        if (TreeNode* body = childTagged(childTagged(html, "head"), "body")) {
            // A body the parser nested inside head moves up to html. The old
            // record is kept whatever its count: root and html live in it.
            body->removeFromTree(false);
            TreeInfo* moved = body->getParent() ? nullptr : body->getTreeInfo();
            const bool ok = moved && html->appendChildTree(moved);
            delete moved;
            if (!ok) {
                log.LogError("The body could not be moved out of the head.");
                delete document;
                return false;
            }
        }
    }
    {
        LogContextExitor ctx(log, "recursiveToText");
        renderTree(root);
    }
    delete document;
    return true;
}

bool ClsHtmlToText::endsWithCrlf() const { return m_out.endsWith("\r\n"); }

void ClsHtmlToText::lineBreak() {
    if (!endsWithCrlf()) m_out.append("\r\n");
}

void ClsHtmlToText::paragraphBreak() {
    if (m_out.endsWith("\r\n\r\n")) return;
    m_out.append(endsWithCrlf() ? "\r\n" : "\r\n\r\n");
}

// The walk keeps its own stack of open elements: nesting costs memory,
// never call stack, so any depth the tree has is rendered.
void ClsHtmlToText::renderTree(const TreeNode* top) {
    struct Open {
        const TreeNode* node;
        const TreeNode* next;  // the child to render next
        int indent;
        int preDepth;
        unsigned linkStart;
        bool previousWasA;
        bool first;
    };
    std::vector<Open> open;
    auto enter = [&](const TreeNode* node, int indent, int preDepth, bool noSpace) {
        const unsigned linkStart = m_out.getSize();
        if (openElement(node, indent, preDepth, noSpace))
            open.push_back({node, node->getFirstChild(), indent, preDepth, linkStart, false, true});
    };
    enter(top, 0, 0, false);
    while (!open.empty()) {
        Open& parent = open.back();
        const TreeNode* child = parent.next;
        if (!child) {
            const Open done = parent;
            open.pop_back();
            closeElement(done.node, done.indent, done.preDepth, done.linkStart);
            continue;
        }
        parent.next = child->getNextSibling();
        const bool noSpace = (parent.first && parent.node->tagEquals("a")) || (!parent.first && parent.previousWasA);
        const bool indented = child->tagEquals("li") || child->tagEquals("blockquote");
        const int indent = indented ? parent.indent + 4 : parent.indent;
        const int childPre = parent.preDepth + (parent.node->tagEquals("pre") ? 1 : 0);
        parent.previousWasA = child->tagEquals("a");
        parent.first = false;
        // parent is not used past here: the push may move it.
        enter(child, indent, childPre, noSpace);
    }
}

bool ClsHtmlToText::openElement(const TreeNode* node, int indent, int preDepth, bool noSpace) {
    const char* tag = node->getTag();
    if (std::strcmp(tag, "text") == 0) {
        StringBuffer content;
        node->copyDecodeContent(content);
        textOut(content.getString(), content.getSize(), indent, preDepth, noSpace);
        return false;
    }
    if (isOneOf(tag, {"style", "head", "docType", "comment", "script"})) return false;
    if (std::strcmp(tag, "br") == 0) {
        while (m_out.lastChar() == ' ') m_out.shorten(1);
        m_out.append("\r\n");
        return false;
    }
    if (isOneOf(tag, {"li", "ul", "ol", "div"}))
        lineBreak();
    else if (isOneOf(tag, {"p", "dl", "dt", "dd", "blockquote"}) || isHeadingLike(tag))
        paragraphBreak();
    return true;
}

void ClsHtmlToText::closeElement(const TreeNode* node, int indent, int preDepth, unsigned linkStart) {
    const char* tag = node->getTag();
    if (std::strcmp(tag, "hr") == 0) drawHr(indent);
    if (isOneOf(tag, {"li", "ol", "ul", "th", "td", "div"}))
        lineBreak();
    else if (isOneOf(tag, {"p", "dl", "dt", "dd", "tr", "blockquote"}) || isHeadingLike(tag))
        paragraphBreak();

    if (std::strcmp(tag, "a") != 0 || m_suppressLinks) return;
    StringBuffer href;
    node->getAttributeValue("href", href);
    if (href.getSize() == 0) return;
    if (href.beginsWith("mailto:")) href.removeChunk(0, 7);
    StringBuffer written;
    if (linkStart < m_out.getSize()) written.appendN(m_out.getString() + linkStart, m_out.getSize() - linkStart);
    written.trim2();
    if (written.equals(href)) return;
    StringBuffer note("<");
    note.append(href);
    note.appendChar('>');
    if (m_rightMargin != 0) {
        // Only the end is scanned: a trim of the whole output per link made
        // link-heavy pages quadratic. The start is trimmed while it has
        // white space, which is once at most.
        m_out.trimRight2();
        if (m_out.getSize() && std::strchr(" \t\r\n", m_out.getString()[0])) m_out.trim2();
        m_out.append("\r\n");
        note.append("\r\n");
    }
    const int margin = m_rightMargin;
    m_rightMargin = 0;
    textOut(note.getString(), note.getSize(), indent, preDepth, false);
    m_rightMargin = margin;
}

void ClsHtmlToText::textOut(const char* text, unsigned n, int indent, int preDepth, bool noSpace) {
    if (preDepth <= 0) {
        flowText(text, n, indent, noSpace);
        return;
    }
    StringBuffer pre;
    pre.appendN(text, n);
    pre.toCRLF();
    if (indent > 0) {
        StringBuffer spaces;
        spaces.appendCharN(' ', static_cast<unsigned>(indent));
        if (endsWithCrlf()) m_out.append(spaces);
        StringBuffer lineEnd("\r\n");
        lineEnd.append(spaces);
        pre.replaceAllOccurances("\r\n", lineEnd.getString());
    }
    if (endsWithCrlf() && pre.beginsWith("\r\n")) m_out.shorten(2);
    m_out.append(pre);
}

void ClsHtmlToText::flowText(const char* text, unsigned n, int indent, bool noSpace) {
    // Only the last line of the output is rewritten.
    const char* lf = m_out.findLastChar('\n');
    const unsigned lineStart = lf ? static_cast<unsigned>(lf - m_out.getString()) + 1 : 0;
    StringBuffer line;
    line.appendN(m_out.getString() + lineStart, m_out.getSize() - lineStart);
    m_out.chopAt(lineStart);
    if (!noSpace) line.appendChar(' ');
    line.appendN(text, n);

    StringBuffer collapsed;
    collapsed.expectNumBytes(line.getSize());
    bool inSpace = true;  // drops the leading blanks
    for (unsigned i = 0; i < line.getSize(); ++i) {
        char c = static_cast<char>(line.charAt(i));
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        if (c == ' ') {
            if (!inSpace) collapsed.appendChar(' ');
            inSpace = true;
        } else {
            collapsed.appendChar(c);
            inSpace = false;
        }
    }
    collapsed.replaceAllOccurances("&nbsp;", " ");

    unsigned column = 0;
    StringBuffer spaces;
    spaces.appendCharN(' ', indent > 0 ? static_cast<unsigned>(indent) : 0);
    if (indent != 0 && endsWithCrlf()) {
        m_out.append(spaces);
        column = static_cast<unsigned>(indent);
    }
    const int margin = m_rightMargin;
    if (margin < 1) {
        m_out.append(collapsed);
        return;
    }
    StringBuffer wrapped;
    unsigned segment = 0;  // where the current output line starts in wrapped
    const char* p = collapsed.getString();
    const unsigned size = collapsed.getSize();
    for (unsigned i = 0; i < size;) {
        unsigned len = 1;
        while (i + len < size && !isUtf8Start(p[i + len])) ++len;
        const unsigned charAt = wrapped.getSize();
        wrapped.appendN(p + i, len);
        i += len;
        if (++column <= static_cast<unsigned>(margin)) continue;
        // Back from the character just copied, at most margin characters.
        unsigned pos = charAt, seen = 0;
        bool found = false;
        while (pos > segment && seen < static_cast<unsigned>(margin)) {
            do --pos;
            while (pos > segment && !isUtf8Start(wrapped.charAt(pos)));
            ++seen;
            if (wrapped.charAt(pos) == ' ') {
                found = pos > segment;
                break;
            }
        }
        if (found) {
            StringBuffer tail;
            tail.appendN(wrapped.getString() + pos + 1, wrapped.getSize() - pos - 1);
            wrapped.chopAt(pos);
            wrapped.append("\r\n");
            wrapped.append(spaces);
            segment = wrapped.getSize();
            wrapped.append(tail);
            column = 0;
            for (unsigned j = 0; j < tail.getSize(); ++j)
                if (isUtf8Start(static_cast<char>(tail.charAt(j)))) ++column;
        } else {
            wrapped.append("\r\n");
            wrapped.append(spaces);
            segment = wrapped.getSize();
            column = 0;
        }
    }
    m_out.append(wrapped);
}

void ClsHtmlToText::drawHr(int indent) {
    lineBreak();
    int width;
    if (m_rightMargin <= 0) {
        width = kDefaultRuleWidth;
        if (indent > 0) {
            m_out.appendCharN(' ', static_cast<unsigned>(indent));
            width = indent >= kDefaultRuleWidth ? 1 : kDefaultRuleWidth - indent;
        }
    } else {
        width = m_rightMargin;
        if (indent > 0 && indent <= m_rightMargin) {
            m_out.appendCharN(' ', static_cast<unsigned>(indent));
            width = indent == m_rightMargin ? 1 : m_rightMargin - indent;
        }
    }
    m_out.appendCharN('-', static_cast<unsigned>(width));
    m_out.append("\r\n");
}
