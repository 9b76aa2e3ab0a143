// The HTML tree builder: one pass over a document of any quality gives an
// XML element tree below a root "root". Tags are classified into a fixed set
// of types, and a stack of open types with a few rules for paragraphs,
// tables, lists, definition lists, options and forms repairs what is
// unclosed or mis-nested. Every kept element keeps its lower-case tag name;
// text runs become "text" elements, comments "comment" and the doctype
// "doctype". No text is lost: text before the first tag and a '<' that opens
// no tag stay text.
//
// The settings (drop flags, Nbsp mode) last from one parse to the next; all
// per-document state lives in one parse. No lock: the owner serialises.
#pragma once

#include <cstdint>

class LogBase;
class StringBuffer;
class TreeNode;

class _lvHtmlParse {
public:
    static constexpr int kTypeHtml = 7777;
    static constexpr int kTypeCustom = 8888;
    static constexpr int kTypeError = 9999;
    static constexpr int kNumDropFlags = 200;

    _lvHtmlParse();
    virtual ~_lvHtmlParse() {}

    // The root of a new document (the caller deletes its TreeInfo), or null
    // when memory runs out. text is NUL-ended, in codePage.
    TreeNode* parseHtml(const char* text, int codePage, LogBase& log);

    // "comment" switches the dropping of comments; any other name sets or
    // clears the drop flag of the type it classifies as.
    void dropTagType(const char* name);
    void undropTagType(const char* name);
    void dropTextFormattingTags();
    void undropTextFormattingTags();
    void setDropCustomTags(bool drop) { m_dropCustom = drop; }
    bool getDropCustomTags() const { return m_dropCustom; }
    void setNbspMode(int mode) { m_nbsp = mode; }
    int getNbspMode() const { return m_nbsp; }

    // The type of a canonical tag text; the name is lower-cased in place and
    // copied to nameOut.
    static int getTagType(StringBuffer& tag, StringBuffer& nameOut);

    // Decodes the character references of an HTML text run in place: every
    // named reference of HTML ended by ';' (but nbsp, which the Nbsp mode
    // handles) and decimal or hexadecimal numeric ones; everything else, and
    // a character outCodePage has no form for, stays as written.
    static void decodeHtmlEntities(StringBuffer& text, int outCodePage, LogBase& log);

private:
    class Builder;
    void setDropByName(const char* name, bool drop);

    bool m_drop[kNumDropFlags];
    bool m_dropComments;
    bool m_dropCustom;
    int32_t m_nbsp;
};
