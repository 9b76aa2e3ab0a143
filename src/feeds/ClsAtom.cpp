#include "feeds/ClsAtom.h"

#include <deque>
#include <new>

#include "core/LogBase.h"
#include "core/LumvekCritSec.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/lvStr.h"

namespace {
const char kFeedTemplate[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<feed>\n</feed>";
const char kEntryTemplate[] = "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<entry></entry>";
}  // namespace

ClsAtom::ClsAtom() { setClassNumber(kClassNumber); }

ClsAtom* ClsAtom::createNewCls() { return checkedNew(new (std::nothrow) ClsAtom()); }

int ClsAtom::get_NumEntries() {
    CritSecExitor cs(this);
    return countOf("entry");
}

void ClsAtom::NewFeed() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewFeed");
    XString text;
    text.setFromUtf8(kFeedTemplate);
    loadText(text, m_log);
}

void ClsAtom::NewEntry() {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "NewEntry");
    XString text;
    text.setFromUtf8(kEntryTemplate);
    loadText(text, m_log);
}

bool ClsAtom::LoadXml(XString& text) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "LoadXml");
    return loadText(text, m_log);
}

bool ClsAtom::ToXmlString(XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "ToXmlString");
    return currentXml(out);
}

bool ClsAtom::DownloadAtom(XString& url, ProgressEvent* progress) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DownloadAtom");
    XString body;
    const bool ok = fetchFeedText(url, progress, body) && loadText(body, m_log);
    if (!ok) clearDocument();
    logSuccessFailure(ok);
    return ok;
}

void ClsAtom::AddEntry(XString& xml) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddEntry");
    XmlHandle entry(ClsXml::createNewCls());
    if (entry && parseInto(*entry, xml, m_log)) m_node->addChildTree(-1, *entry, m_log);
}

ClsAtom* ClsAtom::GetEntry(int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetEntry");
    XString tag;
    tag.appendUtf8("entry");
    XmlHandle node(element(tag, index));
    if (!node) return nullptr;
    ClsAtom* entry = createNewCls();
    if (entry) entry->adoptNode(node.release());
    return entry;
}

void ClsAtom::AddPerson(XString& tag, XString& name, XString& uri, XString& email) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddPerson");
    XmlHandle person(appendChild(tag.getUtf8(), ""));
    if (!person) return;
    const char* parts[3][2] = {{"name", name.getUtf8()}, {"uri", uri.getUtf8()}, {"email", email.getUtf8()}};
    for (auto& part : parts) {
        StringBuffer childName;
        atomName(part[0], childName);
        if (*part[1]) person->appendNewChild2(childName.getString(), part[1]);
    }
}

void ClsAtom::UpdatePerson(XString& tag, int index, XString& name, XString& uri, XString& email) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "UpdatePerson");
    XmlHandle person(element(tag, index));
    if (!person) return;
    const char* parts[3][2] = {{"name", name.getUtf8()}, {"uri", uri.getUtf8()}, {"email", email.getUtf8()}};
    for (auto& part : parts) {
        StringBuffer childName;
        atomName(part[0], childName);
        XmlHandle child(person->findChild(childName.getString()));
        if (child)
            child->put_ContentUtf8(part[1]);
        else
            person->appendNewChild2(childName.getString(), part[1]);
    }
}

void ClsAtom::DeletePerson(XString& tag, int index) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "DeletePerson");
    XmlHandle person(element(tag, index));
    if (person) person->RemoveFromTree();
}

bool ClsAtom::GetPersonInfo(XString& tag, int index, XString& part, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetPersonInfo");
    out.clear();
    XmlHandle person(element(tag, index));
    StringBuffer childName;
    atomName(part.getUtf8(), childName);
    XmlHandle child(person ? person->findChild(childName.getString()) : nullptr);
    StringBuffer text;
    return child && decodedContent(*child, text) && out.setFromSbUtf8(text);
}

void ClsAtom::AddLink(XString& rel, XString& href, XString& title, XString& type) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "AddLink");
    XmlHandle link(appendChild("link", ""));
    if (!link) return;
    link->addAttribute("rel", rel.getUtf8(), false);
    link->addAttribute("href", href.getUtf8(), false);
    if (!title.isEmpty()) link->addAttribute("title", title.getUtf8(), false);
    if (!type.isEmpty()) link->addAttribute("type", type.getUtf8(), false);
}

bool ClsAtom::GetLinkHref(XString& relPattern, XString& out) {
    CritSecExitor cs(this);
    LogContextExitor ctx(*this, "GetLinkHref");
    out.clear();
    // Breadth first, so the current node's own links come before those of
    // its entries.
    std::deque<XmlHandle> queue;
    queue.emplace_back(m_node->GetSelf());
    bool found = false;
    StringBuffer rel, href, linkTag;
    atomName("link", linkTag);
    while (!queue.empty() && !found) {
        XmlHandle node(std::move(queue.front()));
        queue.pop_front();
        if (!node) continue;
        const int n = node->get_NumChildren();
        for (int i = 0; i < n && !found; ++i) {
            XmlHandle child(node->getChild(i));
            if (!child) continue;
            // A link without rel is an alternate one (RFC 4287 4.2.7.2).
            if (child->tagEquals(linkTag.getString()) &&
                (child->getAttrValue("rel", rel) || rel.setString("alternate")) &&
                wildcardMatch(rel.getString(), relPattern.getUtf8(), true))
                found = child->getAttrValue("href", href);
            if (!found && child->get_NumChildren() > 0) queue.push_back(std::move(child));
        }
    }
    if (found) out.setFromSbUtf8(href);
    logSuccessFailure(found);
    return found;
}
