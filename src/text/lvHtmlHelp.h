// Helpers over HTML held as 8-bit text (UTF-8 or the document's own
// charset): tag normalisation and attribute lookup, title, meta, refresh
// and base lookups, tag stripping, completion of the html/head/body
// structure, charset detection and conversion, and numeric character
// references. Malformed HTML is never rejected: an unterminated quote runs
// to the end of the text and a missing '>' ends a tag there. No state.
#pragma once

class DataBuffer;
class LogBase;
class ParseEngine;
class StringBuffer;
class XString;

class _lvHtmlHelp {
public:
    virtual ~_lvHtmlHelp() {}

    // ---- Tags and lookups (lvHtmlHelp.cpp) ----
    // The tag normalised: "<name", then " attr" or " attr=" and its value
    // quoted, then ">". Logs "cleaning_tag" and a "clean_tag_N" entry when a
    // log is given.
    static void cleanHtmlTag(const char* tag, StringBuffer& out, LogBase* log);
    // The same from a scanner before a tag, which is left after it.
    static void cleanHtmlTag2(ParseEngine& pe, StringBuffer& out, LogBase* log);
    // The quoted value of name= in a tag (case ignored), trimmed, backslashes
    // as '/'; out is emptied first and stays empty when there is none.
    static void getAttributeValue(const char* tag, const char* name, StringBuffer& out);
    // The same for " name=", backslashes kept.
    static void getAttributeValue2(const char* tag, const char* name, StringBuffer& out);
    // The content of the first meta tag whose name (or http-equiv) is name.
    static void getMeta2(const char* html, const char* name, StringBuffer& out);
    static void getMeta(const StringBuffer& html, const char* name, StringBuffer& out);
    static void GetDescription(const StringBuffer& html, StringBuffer& out);
    static void GetKeywords(const StringBuffer& html, StringBuffer& out);
    static void GetDescriptionX(XString& html, XString& out);
    static void GetKeywordsX(XString& html, XString& out);
    // The URL of a refresh meta tag; a refresh tag without "URL=" empties url
    // and is false, no refresh tag leaves url as it was.
    static bool getRefresh(const DataBuffer& html, StringBuffer& url);
    static bool GetMetaRefreshUrl(XString& html, XString& url);
    // The href of the base tag; true when there is one.
    static bool getBase(const StringBuffer& html, StringBuffer& out);
    // Removes every "<base" tag (also the start of "<basefont").
    static void removeBaseTag(StringBuffer& html);
    static void GetTitleX(XString& html, XString& out);
    // Appends the title, untrimmed.
    static void getTitle(const StringBuffer& html, StringBuffer& out);
    // Removes every tag; quoted text inside a tag may hold '>'.
    static void StripHtml(StringBuffer& html);
    // Adds what is missing of <html>, <head></head>, <body> and </body>;
    // true when something was added.
    static bool ensureStructure(StringBuffer& html);

    // ---- Charsets and references (lvHtmlHelpCharset.cpp) ----
    // The charset a document declares in its meta tags (or XML
    // declaration); unicode tells whether a UTF-16 or UTF-32 declaration
    // was met, which names nothing usable for 8-bit text.
    static void getCharset2(const char* html, StringBuffer& out, bool& unicode, LogBase* log);
    static void getCharset(const StringBuffer& html, StringBuffer& out, LogBase* log);
    // Drops every content-type meta tag that names a charset.
    static void removeCharsetMetaTag(StringBuffer& html, LogBase& log);
    // Adds a content-type meta tag for charset right after the head tag.
    static bool addCharsetMetaTag(StringBuffer& html, const char* charset, LogBase& log);
    // Converts a document to the target charset and gives it exactly one
    // charset meta tag naming it; sourceOut gets the charset it was read in.
    static bool convertHtml(DataBuffer& html, const char* toCharset, const char* defaultFromCharset,
                            StringBuffer& sourceOut, LogBase& log);
    // Text that is neither 7-bit nor valid UTF-8 is read as ISO-8859-1 and
    // replaced by its UTF-8 form.
    static void CheckFixIsoToUtf8(StringBuffer& text, LogBase& log);
    // The UTF-8 text with its numeric character references decoded, in
    // codePage; out is emptied first. Named entities pass through.
    static void DecodeEntities(const StringBuffer& text, DataBuffer& out, int codePage, LogBase& log);

private:
    // The scanner moved to the next "<meta" tag (case ignored): raw gets the
    // tag up to the next '>' outside quotes, plus '>', and cleaned its
    // normalised form. start gets the tag's offset; false when none is left.
    static bool nextMetaTag(ParseEngine& pe, StringBuffer& raw, StringBuffer& cleaned, unsigned& start);
};
