// The HTML-to-text component: the HTML becomes XML through a private
// HTML-to-XML component, and the element tree is walked with line breaks,
// indentation, rules and link targets by element name while flowing text is
// collapsed and wrapped at the right margin. The walk takes no call stack
// per level, so any depth is rendered.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

class TreeNode;
class XString;

class ClsHtmlToText : public ClsBase {
public:
    // Null when memory runs out.
    static ClsHtmlToText* createNewCls();
    ~ClsHtmlToText() override;

    int get_RightMargin() { return m_rightMargin; }
    void put_RightMargin(int margin) { m_rightMargin = margin; }
    bool get_SuppressLinks() { return m_suppressLinks; }
    void put_SuppressLinks(bool suppress) { m_suppressLinks = suppress; }
    bool get_DecodeHtmlEntities() { return m_decodeEntities; }
    void put_DecodeHtmlEntities(bool decode) { m_decodeEntities = decode; }

    bool ToText(XString& html, XString& out);
    bool ReadFileToString(XString& path, XString& charset, XString& out);
    bool WriteStringToFile(XString& text, XString& path, XString& charset);

private:
    ClsHtmlToText();

    bool toText(XString& html, XString& out, LogBase& log);
    bool xmlToText(XString& xml, LogBase& log);
    void renderTree(const TreeNode* top);
    // What an element writes before its children; false when its children
    // are not rendered (text, skipped elements, br).
    bool openElement(const TreeNode* node, int indent, int preDepth, bool noSpace);
    // What it writes after them; linkStart is where its output began.
    void closeElement(const TreeNode* node, int indent, int preDepth, unsigned linkStart);
    void textOut(const char* text, unsigned n, int indent, int preDepth, bool noSpace);
    void flowText(const char* text, unsigned n, int indent, bool noSpace);
    void drawHr(int indent);
    bool endsWithCrlf() const;
    void lineBreak();
    void paragraphBreak();

    int32_t m_rightMargin;
    bool m_suppressLinks;
    bool m_decodeEntities;
    // The text of one conversion, in UTF-8.
    StringBuffer m_out;
};
