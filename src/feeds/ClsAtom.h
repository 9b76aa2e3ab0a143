// The Atom component: reads, edits, downloads and writes Atom feeds and
// entries through one node handle. It builds only the Atom structure it
// owns (feed and entry templates, links, persons, content kinds, RFC 3339
// dates); every other element name is the caller's. Entries are handed out
// as further components on the same shared document.
//
// ClsAtom.cpp: documents, download, entries, persons and links.
// ClsAtomElements.cpp: elements, their content kinds, attributes and dates.
#pragma once

#include "feeds/_clsFeed.h"

class ClsDateTime;
class ProgressEvent;

class ClsAtom : public _clsFeed {
public:
    static constexpr int kClassNumber = 2;

    // Null when memory runs out.
    static ClsAtom* createNewCls();

    int get_NumEntries();

    void NewFeed();
    void NewEntry();
    bool LoadXml(XString& text);
    bool ToXmlString(XString& out);
    // Any failure, a body that does not parse included, leaves an empty
    // document.
    bool DownloadAtom(XString& url, ProgressEvent* progress);

    // Each add returns the index of the new element, -1 on failure.
    int AddElement(XString& tag, XString& text);
    int AddElementHtml(XString& tag, XString& html);
    // A text that does not parse adds nothing.
    int AddElementXHtml(XString& tag, XString& xhtml);
    int AddElementXml(XString& tag, XString& xml);
    int AddElementDate(XString& tag, SYSTEMTIME& localTime);
    // -1, adding nothing, for text that is no date.
    int AddElementDateStr(XString& tag, XString& text);
    int AddElementDt(XString& tag, ClsDateTime& dateTime);

    bool GetElement(XString& tag, int index, XString& out);
    int GetElementCount(XString& tag);
    bool HasElement(XString& tag);
    void UpdateElement(XString& tag, int index, XString& text);
    void UpdateElementHtml(XString& tag, int index, XString& html);
    void UpdateElementXHtml(XString& tag, int index, XString& xhtml);
    void UpdateElementXml(XString& tag, int index, XString& xml);
    void DeleteElement(XString& tag, int index);

    // The date readers fail for a missing element or text that is no date.
    bool GetElementDate(XString& tag, int index, SYSTEMTIME& out);
    bool GetElementDateStr(XString& tag, int index, XString& out);
    ClsDateTime* GetElementDt(XString& tag, int index);
    void UpdateElementDate(XString& tag, int index, SYSTEMTIME& localTime);
    // Text that is no date changes nothing.
    void UpdateElementDateStr(XString& tag, int index, XString& text);
    void UpdateElementDt(XString& tag, int index, ClsDateTime& dateTime);

    bool GetElementAttr(XString& tag, int index, XString& name, XString& out);
    void SetElementAttr(XString& tag, int index, XString& name, XString& value);
    void DeleteElementAttr(XString& tag, int index, XString& name);
    bool GetTopAttr(XString& name, XString& out);
    void SetTopAttr(XString& name, XString& value);

    void AddPerson(XString& tag, XString& name, XString& uri, XString& email);
    void UpdatePerson(XString& tag, int index, XString& name, XString& uri, XString& email);
    void DeletePerson(XString& tag, int index);
    bool GetPersonInfo(XString& tag, int index, XString& part, XString& out);

    void AddLink(XString& rel, XString& href, XString& title, XString& type);
    bool GetLinkHref(XString& relPattern, XString& out);

    void AddEntry(XString& xml);
    ClsAtom* GetEntry(int index);

private:
    ClsAtom();
    // A feed may write the Atom namespace with a prefix (<a:feed
    // xmlns:a="http://www.w3.org/2005/Atom">): a name given without one
    // takes the current element's prefix when that prefix names Atom.
    void atomName(const char* name, StringBuffer& out);
    ClsXml* element(XString& tag, int index);
    int indexOfLast(XString& tag);
    int countOf(const char* tag);
    ClsXml* appendChild(const char* tag, const char* text);
    // Appends an element with the text, optionally with a type attribute.
    int addText(XString& tag, const char* text, const char* type);
    // Appends an element holding the parsed root of the text.
    int addTree(XString& tag, XString& xml, const char* type);
    // The element at the index gets the text (its children and type
    // removed, or the type set), or is appended at index 0.
    void updateText(XString& tag, int index, const char* text, const char* type);
    void updateTree(XString& tag, int index, XString& xml, const char* type);
    bool readDate(XString& tag, int index, LumvekSysTime& out);
    // The RFC 3339 text of a local record, and of an RFC 822 date text
    // (false, logged, for text that is no date).
    static void localRecordText(const SYSTEMTIME& localTime, StringBuffer& out);
    bool rfc822Text(XString& text, StringBuffer& out);
    // A date-time component's instant, which afterwards holds it in GMT.
    static void takeDate(ClsDateTime& dateTime, StringBuffer& out);
};
