/*
 * Edits an RSS document by resolving a caller's tag path from the current node on each call, so no
 * element is remembered between calls. Members that touch the document lock the component first,
 * and the private helpers rely on that lock being held. Reads go through the decoding helpers of
 * the base class, while writes end in writeFirst or in a change to one indexed element. Channels,
 * items and images come back as new components whose node handle is swapped for the child element,
 * so an edit through one of them lands in the same tree. Dates are parsed to GMT first and turned
 * into local time or text afterwards.
 */
#include "feeds/ClsRss.h"

#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "feeds/FeedDates.h"
#include "platform/LumvekSysTime.h"

namespace {
// The root has no channel yet: after NewRss, get_NumChannels gives 0 until AddNewChannel is
// called.
const char kRssTemplate[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"></rss>";
}

ClsRss::ClsRss() { setClassNumber(kClassNumber); }

// checkedNew also turns a component without a node handle into null, which is why the members
// below use m_node without testing it.
ClsRss* ClsRss::createNewCls() { return checkedNew(new (std::nothrow) ClsRss()); }

// Takes over the reference on node in every case. When no child can be made, held releases it at
// scope end; otherwise release() passes it to the child, where it replaces the empty document the
// child was constructed with. A null node gives null, so callers can pass a lookup result straight
// in.
ClsRss* ClsRss::childOn(ClsXml* node) {
    XmlHandle held(node);
    if (!held) return nullptr;
    ClsRss* child = createNewCls();
    if (child) child->adoptNode(held.release());
    return child;
}

// Counts only direct matches below the current node, so the answer depends on which component is
// asked: channels are counted on the root's component, items on a channel's.
int ClsRss::get_NumChannels() {
    CritSecExitor cs(this);
    return m_node->numChildrenHavingTagUtf8("channel", m_log);
}

int ClsRss::get_NumItems() {
    CritSecExitor cs(this);
    return m_node->numChildrenHavingTagUtf8("item", m_log);
}

void ClsRss::NewRss() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewRss");
    XString text;
    text.setFromUtf8(kRssTemplate);
    loadText(text, m_log);
}

bool ClsRss::LoadRssFile(XString& path) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadRssFile");
    return m_node->loadXmlFile(path.getUtf8(), true, m_log);
}

bool ClsRss::LoadRssString(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadRssString");
    return loadText(text, m_log);
}

bool ClsRss::ToXmlString(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToXmlString");
    return currentXml(out);
}

// The short circuit keeps a failed request from reaching the parser. The lock is held for the
// whole transfer, so other locked calls on this component wait until it ends.
bool ClsRss::DownloadRss(XString& url, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DownloadRss");
    XString body;
    const bool ok = fetchFeedText(url, progress, body) && loadText(body, m_log);
    logSuccessFailure(ok);
    return ok;
}

// The member name is passed in only to label the log context, which lets the three AddNew methods
// share one body.
ClsRss* ClsRss::appendChild(const char* member, const char* tag) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, member);
    return childOn(m_node->newChild(tag, "", &m_log));
}

// The index is zero-based, as GetImage shows by asking for 0. A negative one is answered with null
// before the XML layer sees it, and an index with no element gives null through childOn.
ClsRss* ClsRss::nthChild(const char* member, const char* tag, int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, member);
    return index < 0 ? nullptr : childOn(m_node->getNthChildWithTagUtf8(tag, index, m_log));
}

ClsRss* ClsRss::AddNewChannel() { return appendChild("AddNewChannel", "channel"); }
ClsRss* ClsRss::AddNewItem() { return appendChild("AddNewItem", "item"); }
ClsRss* ClsRss::AddNewImage() { return appendChild("AddNewImage", "image"); }
ClsRss* ClsRss::GetChannel(int index) { return nthChild("GetChannel", "channel", index); }
ClsRss* ClsRss::GetItem(int index) { return nthChild("GetItem", "item", index); }
ClsRss* ClsRss::GetImage() { return nthChild("GetImage", "image", 0); }

int ClsRss::GetCount(XString& tag) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetCount");
    return m_node->numChildrenHavingTagUtf8(tag.getUtf8(), m_log);
}

// Returns true even when the element is missing, leaving out empty. A caller who must tell a
// missing element from an empty one can ask GetCount, or use MGetString with index 0, which fails
// when there is none.
bool ClsRss::GetString(XString& tag, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetString");
    out.clear();
    XmlHandle node(m_node->findChild(tag.getUtf8()));
    StringBuffer text;
    if (node) decodedContent(*node, text);
    out.setFromSbUtf8(text);
    return true;
}

void ClsRss::writeFirst(XString& tag, const char* text) {
    XmlHandle node(m_node->findChild(tag.getUtf8()));
    if (node) {
        node->put_ContentUtf8(text);
        return;
    }
    // The handle returned by newChild is a reference of its own; holding it in added releases it
    // at once, while the element stays in the tree.
    XmlHandle added(m_node->newChild(tag.getUtf8(), text, &m_log));
}

void ClsRss::SetString(XString& tag, XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetString");
    writeFirst(tag, text.getUtf8());
}

// A missing element gives 0, the same answer as an element that holds 0.
int ClsRss::GetInt(XString& tag) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetInt");
    XmlHandle node(m_node->findChild(tag.getUtf8()));
    StringBuffer text;
    return node && decodedContent(*node, text) ? text.intValue() : 0;
}

void ClsRss::SetInt(XString& tag, int value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetInt");
    StringBuffer text;
    text.append(value);
    writeFirst(tag, text.getString());
}

bool ClsRss::readDate(XString& tag, LumvekSysTime& out) {
    XmlHandle node(m_node->findChild(tag.getUtf8()));
    if (!node) {
        m_log.LogError("No element at the tag path.");
        m_log.LogDataX("tag", tag);
        return false;
    }
    StringBuffer text;
    // out is written only by a successful parse, so the callers can return false without having
    // changed the record or text they were given.
    return decodedContent(*node, text) && FeedDates::parseRfc822(text, out, m_log);
}

bool ClsRss::GetDate(XString& tag, SYSTEMTIME& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDate");
    LumvekSysTime t;
    if (!readDate(tag, t)) return false;
    // The parsed value is GMT and the record is local time. With a local offset of +0200, an
    // element holding 04:00:00 GMT comes back as 06:00:00, which SetDate would take as the same
    // instant.
    toLocalRecord(t, out);
    return true;
}

bool ClsRss::GetDateStr(XString& tag, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetDate");
    out.clear();
    LumvekSysTime t;
    if (!readDate(tag, t)) return false;
    StringBuffer text;
    FeedDates::formatRfc822Gmt(t, text);
    return out.setFromSbUtf8(text);
}

void ClsRss::SetDate(XString& tag, SYSTEMTIME& localTime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDate");
    LumvekSysTime t;
    fromLocalRecord(localTime, t);
    StringBuffer text;
    // Without the numeric zone, a local offset of zero is written as "GMT"; SetDateNow asks for
    // digits and gets "+0000" in that case.
    FeedDates::formatRfc822Local(t, false, text);
    writeFirst(tag, text.getString());
}

void ClsRss::SetDateStr(XString& tag, XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDateStr");
    LumvekSysTime t;
    // Parsing comes before any write, so an element that already holds a date keeps it when the
    // new text is refused.
    if (!FeedDates::parseRfc822(text.getUtf8Sb(), t, m_log)) return;
    StringBuffer date;
    // The text is stored in normal form, not as given: "Tue, 10 Jun 2003 06:00:00 +0200" becomes
    // "Tue, 10 Jun 2003 04:00:00 GMT".
    FeedDates::formatRfc822Gmt(t, date);
    writeFirst(tag, date.getString());
}

void ClsRss::SetDateNow(XString& tag) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetDateNow");
    LumvekSysTime now;
    now.getCurrentLocal();
    StringBuffer text;
    FeedDates::formatRfc822Local(now, true, text);
    writeFirst(tag, text.getString());
}

bool ClsRss::MGetString(XString& tag, int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MGetString");
    out.clear();
    // A negative index becomes an empty handle here, so it takes the same false return as an index
    // past the last element.
    XmlHandle node(index < 0 ? nullptr : m_node->getNthChildWithTagUtf8(tag.getUtf8(), index, m_log));
    StringBuffer text;
    return node && decodedContent(*node, text) && out.setFromSbUtf8(text);
}

bool ClsRss::MSetString(XString& tag, int index, XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MSetString");
    if (index < 0) return false;
    XmlHandle node(m_node->getNthChildWithTagUtf8(tag.getUtf8(), index, m_log));
    if (node) return node->put_ContentUtf8(text.getUtf8());
    // An index equal to the count appends one element, which lets a caller fill a list in order.
    // With two matches, index 2 adds the third, while index 3 would leave a gap and is refused.
    if (index != m_node->numChildrenHavingTagUtf8(tag.getUtf8(), m_log)) {
        m_log.LogError("The index is beyond the elements at the tag path.");
        m_log.LogDataLong("index", index);
        return false;
    }
    XmlHandle added(m_node->newChild(tag.getUtf8(), text.getUtf8(), &m_log));
    return added != nullptr;
}

bool ClsRss::GetAttr(XString& tag, XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetAttr");
    out.clear();
    XmlHandle node(m_node->findChild(tag.getUtf8()));
    StringBuffer value;
    // A missing element and a missing attribute both leave value empty, and the call still returns
    // true.
    if (node) decodedAttr(*node, name.getUtf8(), value);
    out.setFromSbUtf8(value);
    return true;
}

void ClsRss::SetAttr(XString& tag, XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetAttr");
    XmlHandle node(m_node->findChild(tag.getUtf8()));
    // Unlike SetString, this does not create a missing element; without a match nothing is
    // changed.
    if (node) node->addOrUpdateAttribute(name.getUtf8(), value.getUtf8());
}

bool ClsRss::MGetAttr(XString& tag, int index, XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MGetAttr");
    out.clear();
    XmlHandle node(index < 0 ? nullptr : m_node->getNthChildWithTagUtf8(tag.getUtf8(), index, m_log));
    if (!node) return false;
    StringBuffer value;
    // The result of decodedAttr is passed over on purpose of the return value: false stands for a
    // missing element, while a missing attribute gives empty text.
    decodedAttr(*node, name.getUtf8(), value);
    return out.setFromSbUtf8(value);
}

bool ClsRss::MSetAttr(XString& tag, int index, XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "MSetAttr");
    XmlHandle node(index < 0 ? nullptr : m_node->getNthChildWithTagUtf8(tag.getUtf8(), index, m_log));
    return node && node->addOrUpdateAttribute(name.getUtf8(), value.getUtf8());
}

void ClsRss::Remove(XString& tag) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "Remove");
    m_node->removeChild(tag.getUtf8());
}
