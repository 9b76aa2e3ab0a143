// What the RSS and Atom components share: the HTTP settings they download
// with, one handle on a node of the feed's XML document, the reading of an
// element's text as feeds escape it, and the download of a feed's text.
#pragma once

#include <memory>

#include "http/_clsHttp.h"
#include "lumvek/LvTimeRecords.h"
#include "xml/ClsXml.h"

class LumvekSysTime;
class ProgressEvent;
class StringBuffer;
class XString;

struct XmlHandleRelease {
    void operator()(ClsXml* xml) const {
        if (xml) xml->deleteSelf();
    }
};
// One reference on a node of a shared document, released at scope end.
using XmlHandle = std::unique_ptr<ClsXml, XmlHandleRelease>;

class _clsFeed : public _clsHttp {
public:
    ~_clsFeed() override;

protected:
    _clsFeed();
    // The new component, or null (and freed) when its handle could not be made.
    template <class Feed>
    static Feed* checkedNew(Feed* feed) {
        if (feed && !feed->m_node) {
            feed->deleteSelf();
            return nullptr;
        }
        return feed;
    }
    // Takes the handle over (null keeps a fresh document).
    void adoptNode(ClsXml* node);

    // The text of an element, decoded by the XML layer and then once more
    // for the entities a feed escaped twice (an escaped HTML fragment).
    static bool decodedContent(ClsXml& node, StringBuffer& out);
    // The value of an attribute, decoded as the content is; false when it
    // is missing.
    static bool decodedAttr(ClsXml& node, const char* name, StringBuffer& out);
    // The document's text (with its declaration at the root) or the
    // subtree of the current node.
    bool currentXml(XString& out);
    // Parses text as the document of node. Text that does not begin with
    // markup is refused: the XML layer would give it an empty root, and a
    // feed or fragment that holds no element is no XML.
    static bool parseInto(ClsXml& node, XString& text, LogBase& log);
    // Parses text as the new document; the document is kept on failure.
    bool loadText(XString& text, LogBase& log);
    // An empty document with the XML layer's default root.
    void clearDocument();

    // Fetches a feed's text as a browser would, without the web cache: false
    // for a failed connection or a status of 400 or more.
    bool fetchFeedText(XString& url, ProgressEvent* progress, XString& body);

    // The local time of a caller's record, and a GMT value handed back as
    // local time in one.
    static void fromLocalRecord(const SYSTEMTIME& in, LumvekSysTime& out);
    static void toLocalRecord(const LumvekSysTime& in, SYSTEMTIME& out);

    XmlHandle m_node;
};
