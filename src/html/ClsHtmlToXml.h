// The HTML-to-XML component: holds an HTML document and a parser whose
// settings it exposes, and writes the repaired tree as XML text declaring
// the chosen encoding.
#pragma once

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "html/lvHtmlParse.h"

class ClsBinData;
class ClsStringBuilder;
class DataBuffer;

class ClsHtmlToXml : public ClsBase {
public:
    // Null when memory runs out.
    static ClsHtmlToXml* createNewCls();
    ~ClsHtmlToXml() override;

    // ---- Properties ----
    bool get_DropCustomTags();
    void put_DropCustomTags(bool drop);
    void get_Html(XString& out);
    // Every "<a>" and "<A>" is stored as "</a>".
    void put_Html(XString& html);
    int get_Nbsp();
    void put_Nbsp(int mode);
    void get_XmlCharset(XString& out);
    void put_XmlCharset(XString& charset);

    // ---- Input ----
    void SetHtmlBytes(DataBuffer& bytes);
    bool SetHtmlBd(ClsBinData& bd);
    bool SetHtmlFromFile(XString& path);

    // ---- Conversion ----
    bool ToXml(XString& out);
    // Like ToXml, without emptying out first.
    bool Xml(XString& out);
    bool ToXmlSb(ClsStringBuilder& sb);
    bool ConvertFile(XString& inputPath, XString& outputPath);
    // ToXml without the lock and the log context, for the text component.
    bool toXml(XString& out, LogBase& log);

    // ---- Parser settings ----
    void DropTagType(XString& tagName);
    void UndropTagType(XString& tagName);
    void DropTextFormattingTags();
    void UndropTextFormattingTags();

    // ---- Files ----
    bool ReadFile(XString& path, DataBuffer& out);
    bool WriteFile(XString& path, DataBuffer& data);
    bool ReadFileToString(XString& path, XString& charset, XString& out);
    bool WriteStringToFile(XString& text, XString& path, XString& charset);

    // The file helpers the text component shares.
    static bool readFileToString(XString& path, XString& charset, XString& out, LogBase& log);
    static bool writeStringToFile(XString& text, XString& path, XString& charset, LogBase& log);

private:
    ClsHtmlToXml();

    void setHtmlBytes(const DataBuffer& bytes, LogBase& log);
    bool toXml2(XString& out, LogBase& log);
    // The tree of the bytes as XML declaring charset (or the parse code
    // page's name); false when it cannot be built.
    bool serialise(const char* bytes, int codePage, const char* charset, StringBuffer& xml, LogBase& log);

    _lvHtmlParse m_parser;
    StringBuffer m_xmlCharset;
    XString m_html;
};
