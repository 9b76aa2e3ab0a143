// The RSS component: reads, edits, downloads and writes RSS documents
// through one node handle. It knows only the element names rss, channel,
// item and image; every other name is the caller's, so any RSS dialect
// works. Channels, items and images are handed out as further components
// on the same shared document.
#pragma once

#include "feeds/_clsFeed.h"

class ProgressEvent;

class ClsRss : public _clsFeed {
public:
    static constexpr int kClassNumber = 18;

    // Null when memory runs out.
    static ClsRss* createNewCls();

    int get_NumChannels();
    int get_NumItems();

    void NewRss();
    bool LoadRssFile(XString& path);
    bool LoadRssString(XString& text);
    bool ToXmlString(XString& out);
    // A body that does not parse fails and keeps the previous document, as
    // does a failed request.
    bool DownloadRss(XString& url, ProgressEvent* progress);

    ClsRss* AddNewChannel();
    ClsRss* AddNewItem();
    ClsRss* AddNewImage();
    ClsRss* GetChannel(int index);
    ClsRss* GetItem(int index);
    ClsRss* GetImage();

    int GetCount(XString& tag);
    bool GetString(XString& tag, XString& out);
    void SetString(XString& tag, XString& text);
    int GetInt(XString& tag);
    void SetInt(XString& tag, int value);
    // False when the element is missing or holds no date.
    bool GetDate(XString& tag, SYSTEMTIME& out);
    bool GetDateStr(XString& tag, XString& out);
    void SetDate(XString& tag, SYSTEMTIME& localTime);
    // Text that is no date writes nothing (logged).
    void SetDateStr(XString& tag, XString& text);
    void SetDateNow(XString& tag);

    bool MGetString(XString& tag, int index, XString& out);
    bool MSetString(XString& tag, int index, XString& text);
    bool GetAttr(XString& tag, XString& name, XString& out);
    void SetAttr(XString& tag, XString& name, XString& value);
    bool MGetAttr(XString& tag, int index, XString& name, XString& out);
    bool MSetAttr(XString& tag, int index, XString& name, XString& value);
    void Remove(XString& tag);

private:
    ClsRss();
    ClsRss* childOn(ClsXml* node);
    ClsRss* appendChild(const char* member, const char* tag);
    ClsRss* nthChild(const char* member, const char* tag, int index);
    // The first element at the tag path gets the text, or is appended.
    void writeFirst(XString& tag, const char* text);
    // The GMT date of the first element at the tag path.
    bool readDate(XString& tag, LumvekSysTime& out);
};
