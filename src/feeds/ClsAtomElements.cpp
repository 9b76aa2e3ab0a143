#include <cstring>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "feeds/ClsAtom.h"
#include "feeds/FeedDates.h"
#include "platform/LumvekSysTime.h"
#include "util/ClsDateTime.h"

namespace {
const char kHtml[] = "html";
const char kXhtml[] = "application/xhtml+xml";
const char kXml[] = "text/xml";
const char kAtomNamespace[] = "http://www.w3.org/2005/Atom";
// Ancestors looked at for the declaration of the feed's prefix.
constexpr int kMaxPrefixSearch = 256;
}  // namespace

void ClsAtom::atomName(const char* name, StringBuffer& out) {
    out.setString(name);
    StringBuffer prefix;
    if (strchr(name, ':') || !m_node->getTagNamespace(prefix) || prefix.getSize() < 2) return;
    // The prefix counts when the nearest declaration of it names Atom.
    StringBuffer declaration("xmlns:");
    declaration.appendN(prefix.getString(), prefix.getSize() - 1);
    XmlHandle node(m_node->GetSelf());
    for (int depth = 0; node && depth < kMaxPrefixSearch; ++depth) {
        StringBuffer uri;
        if (node->getAttrValue(declaration.getString(), uri)) {
            if (uri.equals(kAtomNamespace)) out.prepend(prefix.getString());
            return;
        }
        node.reset(node->GetParent());
    }
}

ClsXml* ClsAtom::element(XString& tag, int index) {
    StringBuffer name;
    atomName(tag.getUtf8(), name);
    return index < 0 ? nullptr : m_node->getNthChildWithTagUtf8(name.getString(), index, m_log);
}

int ClsAtom::indexOfLast(XString& tag) { return countOf(tag.getUtf8()) - 1; }

int ClsAtom::countOf(const char* tag) {
    StringBuffer name;
    atomName(tag, name);
    return m_node->numChildrenHavingTagUtf8(name.getString(), m_log);
}

ClsXml* ClsAtom::appendChild(const char* tag, const char* text) {
    StringBuffer name;
    atomName(tag, name);
    return m_node->newChild(name.getString(), text, &m_log);
}

int ClsAtom::addText(XString& tag, const char* text, const char* type) {
    XmlHandle added(appendChild(tag.getUtf8(), text));
    if (!added) return -1;
    if (type) added->addOrUpdateAttribute("type", type);
    return indexOfLast(tag);
}

int ClsAtom::addTree(XString& tag, XString& xml, const char* type) {
    // Parsed first, so a text that is not XML leaves no element behind.
    XmlHandle parsed(ClsXml::createNewCls());
    if (!parsed || !parseInto(*parsed, xml, m_log)) return -1;
    XmlHandle added(appendChild(tag.getUtf8(), ""));
    if (!added) return -1;
    if (!added->addChildTree(-1, *parsed, m_log)) {
        added->RemoveFromTree();
        return -1;
    }
    if (type) added->addOrUpdateAttribute("type", type);
    return indexOfLast(tag);
}

void ClsAtom::updateText(XString& tag, int index, const char* text, const char* type) {
    XmlHandle node(element(tag, index));
    if (!node) {
        if (index == 0) addText(tag, text, type);
        return;
    }
    node->removeAllChildren();
    node->put_ContentUtf8(text);
    if (type)
        node->addOrUpdateAttribute("type", type);
    else
        node->removeAttribute("type");
}

void ClsAtom::updateTree(XString& tag, int index, XString& xml, const char* type) {
    XmlHandle parsed(ClsXml::createNewCls());
    if (!parsed || !parseInto(*parsed, xml, m_log)) return;
    XmlHandle node(element(tag, index));
    if (node) {
        node->removeAllChildren();
        node->put_ContentUtf8("");
    } else if (index == 0) {
        node.reset(appendChild(tag.getUtf8(), ""));
    }
    if (node && node->addChildTree(-1, *parsed, m_log)) node->addOrUpdateAttribute("type", type);
}

int ClsAtom::AddElement(XString& tag, XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddElement");
    return addText(tag, text.getUtf8(), nullptr);
}

int ClsAtom::AddElementHtml(XString& tag, XString& html) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddElementHtml");
    return addText(tag, html.getUtf8(), kHtml);
}

int ClsAtom::AddElementXHtml(XString& tag, XString& xhtml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddElementXHtml");
    return addTree(tag, xhtml, kXhtml);
}

int ClsAtom::AddElementXml(XString& tag, XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddElementXml");
    return addTree(tag, xml, nullptr);
}

int ClsAtom::AddElementDate(XString& tag, SYSTEMTIME& localTime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddElementDate");
    StringBuffer text;
    localRecordText(localTime, text);
    return addText(tag, text.getString(), nullptr);
}

int ClsAtom::AddElementDateStr(XString& tag, XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddElementDateStr");
    LogContextExitor inner(m_log, "addElementDateStr");
    StringBuffer date;
    return rfc822Text(text, date) ? addText(tag, date.getString(), nullptr) : -1;
}

void ClsAtom::localRecordText(const SYSTEMTIME& localTime, StringBuffer& out) {
    LumvekSysTime t;
    fromLocalRecord(localTime, t);
    FeedDates::formatRfc3339(t, out);
}

bool ClsAtom::rfc822Text(XString& text, StringBuffer& out) {
    LumvekSysTime t;
    if (!FeedDates::parseRfc822(text.getUtf8Sb(), t, m_log)) return false;
    FeedDates::formatRfc3339(t, out);
    return true;
}

void ClsAtom::takeDate(ClsDateTime& dateTime, StringBuffer& out) {
    CritSecExitor cs(&dateTime);
    LumvekSysTime& t = dateTime.getLumvekSysTime();
    t.toGmtSysTime();
    FeedDates::formatRfc3339(t, out);
}

int ClsAtom::AddElementDt(XString& tag, ClsDateTime& dateTime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddElementDt");
    StringBuffer text;
    takeDate(dateTime, text);
    return addText(tag, text.getString(), nullptr);
}

bool ClsAtom::GetElement(XString& tag, int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetElement");
    out.clear();
    XmlHandle node(element(tag, index));
    if (!node) return false;
    StringBuffer type, text;
    node->getAttrValue("type", type);
    if (type.containsSubstring("xhtml") || type.containsSubstring("xml")) {
        XmlHandle child(node->getChild(0));
        if (child)
            child->getXml(false, text, m_log);
        else
            node->getContentSb(text);
    } else {
        decodedContent(*node, text);
    }
    return out.setFromSbUtf8(text);
}

int ClsAtom::GetElementCount(XString& tag) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetElementCount");
    return countOf(tag.getUtf8());
}

bool ClsAtom::HasElement(XString& tag) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "HasElement");
    StringBuffer name;
    atomName(tag.getUtf8(), name);
    XmlHandle node(m_node->findChild(name.getString()));
    return node != nullptr;
}

void ClsAtom::UpdateElement(XString& tag, int index, XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateElement");
    updateText(tag, index, text.getUtf8(), nullptr);
}

void ClsAtom::UpdateElementHtml(XString& tag, int index, XString& html) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateElementHtml");
    updateText(tag, index, html.getUtf8(), kHtml);
}

void ClsAtom::UpdateElementXHtml(XString& tag, int index, XString& xhtml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateElementXHtml");
    updateTree(tag, index, xhtml, kXhtml);
}

void ClsAtom::UpdateElementXml(XString& tag, int index, XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateElementXml");
    updateTree(tag, index, xml, kXml);
}

void ClsAtom::DeleteElement(XString& tag, int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteElement");
    XmlHandle node(element(tag, index));
    if (node) node->RemoveFromTree();
}

bool ClsAtom::readDate(XString& tag, int index, LumvekSysTime& out) {
    XmlHandle node(element(tag, index));
    if (!node) {
        m_log.LogError("No element at the tag path and index.");
        m_log.LogDataX("tag", tag);
        m_log.LogDataLong("index", index);
        return false;
    }
    StringBuffer text;
    return decodedContent(*node, text) && FeedDates::parseRfc3339(text, out, m_log);
}

bool ClsAtom::GetElementDate(XString& tag, int index, SYSTEMTIME& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetElementDate");
    LumvekSysTime t;
    if (!readDate(tag, index, t)) return false;
    toLocalRecord(t, out);
    return true;
}

bool ClsAtom::GetElementDateStr(XString& tag, int index, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetElementDateStr");
    LogContextExitor inner(m_log, "getElementDateStr");
    out.clear();
    LumvekSysTime t;
    if (!readDate(tag, index, t)) return false;
    StringBuffer text;
    FeedDates::formatRfc822Gmt(t, text);
    return out.setFromSbUtf8(text);
}

ClsDateTime* ClsAtom::GetElementDt(XString& tag, int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetElementDt");
    LumvekSysTime t;
    if (!readDate(tag, index, t)) return nullptr;
    ClsDateTime* dateTime = ClsDateTime::createNewCls();
    if (dateTime) dateTime->setFromLumvekSysTime(t);
    return dateTime;
}

void ClsAtom::UpdateElementDate(XString& tag, int index, SYSTEMTIME& localTime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateElementDate");
    StringBuffer text;
    localRecordText(localTime, text);
    updateText(tag, index, text.getString(), nullptr);
}

void ClsAtom::UpdateElementDateStr(XString& tag, int index, XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateElementDateStr");
    LogContextExitor inner(m_log, "updateElementDateStr");
    StringBuffer date;
    if (rfc822Text(text, date)) updateText(tag, index, date.getString(), nullptr);
}

void ClsAtom::UpdateElementDt(XString& tag, int index, ClsDateTime& dateTime) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdateElementDt");
    StringBuffer text;
    takeDate(dateTime, text);
    updateText(tag, index, text.getString(), nullptr);
}

bool ClsAtom::GetElementAttr(XString& tag, int index, XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetElementAttr");
    out.clear();
    XmlHandle node(element(tag, index));
    StringBuffer value;
    return node && decodedAttr(*node, name.getUtf8(), value) && out.setFromSbUtf8(value);
}

void ClsAtom::SetElementAttr(XString& tag, int index, XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetElementAttr");
    XmlHandle node(element(tag, index));
    if (node) node->addOrUpdateAttribute(name.getUtf8(), value.getUtf8());
}

void ClsAtom::DeleteElementAttr(XString& tag, int index, XString& name) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeleteElementAttr");
    XmlHandle node(element(tag, index));
    if (node) node->removeAttribute(name.getUtf8());
}

bool ClsAtom::GetTopAttr(XString& name, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetTopAttr");
    out.clear();
    StringBuffer value;
    const bool ok = decodedAttr(*m_node, name.getUtf8(), value) && out.setFromSbUtf8(value);
    logSuccessFailure(ok);
    return ok;
}

void ClsAtom::SetTopAttr(XString& name, XString& value) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "SetTopAttr");
    m_node->addOrUpdateAttribute(name.getUtf8(), value.getUtf8());
}
