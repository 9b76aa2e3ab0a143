// Searches over the current node's subtree, record lookups, text
// collection, signature collection and the sorts of the current node's
// children.
#include "core/DataBuffer.h"
#include "core/ExtPtrArrayRc.h"
#include "core/XString.h"
#include "xml/ClsXmlMember.h"
#include "xml/TreeNode.h"

namespace {

// The after handle's node, read once; null without a handle.
const TreeNode* afterNode(ClsXml* after) { return after ? after->currentNode() : nullptr; }

StringBuffer trimmedCopy(const char* text) {
    StringBuffer copy(text ? text : "");
    copy.trim2();
    return copy;
}

}  // namespace

TreeNode* ClsXml::currentNode() const { return m_tree && m_tree->checkTreeNodeValidity() ? m_tree : nullptr; }

ClsXml* ClsXml::searchResult(TreeNode* found) { return found ? createFromTn(found) : nullptr; }

bool ClsXml::moveToResult(TreeNode* found) {
    if (!found) return false;
    moveTo(found);
    return true;
}

TreeNode* ClsXml::findTag(ClsXml* after, const char* tag) {
    const StringBuffer wanted = trimmedCopy(tag);
    return m_tree->searchForTag(afterNode(after), wanted.getString());
}

TreeNode* ClsXml::findAttribute(ClsXml* after, const char* tag, const char* name, bool caseSensitiveName,
                                const char* pattern) {
    const StringBuffer wantedTag = trimmedCopy(tag);
    const StringBuffer wantedName = trimmedCopy(name);
    const bool anyTag = wantedTag.getSize() == 0 || wantedTag.equals("*");
    return m_tree->searchForAttribute(afterNode(after), anyTag ? nullptr : wantedTag.getString(),
                                      wantedName.getString(), caseSensitiveName, pattern ? pattern : "");
}

TreeNode* ClsXml::findContent(ClsXml* after, const char* tag, const char* pattern) {
    const StringBuffer wanted = trimmedCopy(tag);
    if (wanted.getSize() == 0) return nullptr;
    return m_tree->searchForMatchingNode(afterNode(after), wanted.getString(), pattern ? pattern : "");
}

ClsXml* ClsXml::SearchForTag(ClsXml* after, XString& tag) {
    return lightMember("SearchForTag", [&] { return searchResult(findTag(after, tag.getUtf8())); });
}

bool ClsXml::SearchForTag2(ClsXml* after, XString& tag) {
    return lightMember("SearchForTag2", [&] { return moveToResult(findTag(after, tag.getUtf8())); });
}

ClsXml* ClsXml::SearchForAttribute(ClsXml* after, XString& tag, XString& name, XString& pattern) {
    return lightMember("SearchForAttribute", [&] {
        return searchResult(findAttribute(after, tag.getUtf8(), name.getUtf8(), true, pattern.getUtf8()));
    });
}

bool ClsXml::SearchForAttribute2(ClsXml* after, XString& tag, XString& name, XString& pattern) {
    return lightMember("SearchForAttribute2", [&] {
        return moveToResult(findAttribute(after, tag.getUtf8(), name.getUtf8(), true, pattern.getUtf8()));
    });
}

ClsXml* ClsXml::SearchForContent(ClsXml* after, XString& tag, XString& pattern) {
    return lightMember("SearchForContent",
                       [&] { return searchResult(findContent(after, tag.getUtf8(), pattern.getUtf8())); });
}

bool ClsXml::SearchForContent2(ClsXml* after, XString& tag, XString& pattern) {
    return lightMember("SearchForContent2",
                       [&] { return moveToResult(findContent(after, tag.getUtf8(), pattern.getUtf8())); });
}

ClsXml* ClsXml::SearchAllForContent(ClsXml* after, XString& pattern) {
    return lightMember("SearchAllForContent", [&] {
        return searchResult(m_tree->searchAllForMatchingNode(afterNode(after), pattern.getUtf8()));
    });
}

bool ClsXml::SearchAllForContent2(ClsXml* after, XString& pattern) {
    return lightMember("SearchAllForContent2", [&] {
        return moveToResult(m_tree->searchAllForMatchingNode(afterNode(after), pattern.getUtf8()));
    });
}

ClsXml* ClsXml::searchForTag(ClsXml* after, const char* tag) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    return searchResult(findTag(after, tag));
}

ClsXml* ClsXml::searchForAttribute(ClsXml* after, const char* tag, const char* name, bool caseSensitiveName,
                                   const char* pattern) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    return searchResult(findAttribute(after, tag, name, caseSensitiveName, pattern));
}

bool ClsXml::searchForContent2(ClsXml* after, const char* tag, const char* pattern, LogBase& log) {
    CritSecExitor cs(this);
    LogContextExitor ctx(log, "searchForContent2");
    if (!assert_m_tree(log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return moveToResult(findContent(after, tag, pattern));
}

// ---- Records and collections ------------------------------------------------------

ClsXml* ClsXml::FindNextRecord(XString& path, XString& pattern) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindNextRecord");
    if (!assert_m_tree(m_log)) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer tag;
    bool named;
    TreeNode* start = resolveFinalTag(path.getUtf8(), tag, named, m_log);
    if (!start || tag.getSize() == 0) return nullptr;
    return searchResult(start->nextMatchingRecord(tag.getString(), pattern.getUtf8()));
}

void ClsXml::accumulateTagContent(const char* tag, const char* skipTags, StringBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer gathered;
    if (log.m_uncommonOptions.containsSubstringNoCase("AccumBreadthFirst"))
        m_tree->accumulateTagContent_bf(tag, gathered, skipTags, log);
    else
        m_tree->accumulateTagContent(tag, gathered, skipTags, log);
    gathered.trim2();
    gathered.trimInsideSpaces();
    out.append(gathered);
}

void ClsXml::accumulateContent(StringBuffer& out, const char* skipTags, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer gathered;
    m_tree->accumulateTagContent("*", gathered, skipTags, log);
    gathered.trim2();
    gathered.trimInsideSpaces();
    out.append(gathered);
}

bool ClsXml::AccumulateTagContent(XString& tag, XString& skipTags, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AccumulateTagContent");
    out.clear();
    StringBuffer text;
    const char* skip = skipTags.getUtf8();
    accumulateTagContent(tag.getUtf8(), *skip ? skip : nullptr, text, m_log);
    out.takeFromUtf8Sb(text);
    return true;
}

bool ClsXml::accumulateBase64Content(DataBuffer& out, ExtPtrArray* externalData) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->accumulateBase64Content(out, externalData);
}

void ClsXml::GetAllContent(StringBuffer& out, char separator) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetAllContent");
    if (!assert_m_tree(m_log)) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->getAllContent(out, separator);
}

void ClsXml::findSignatures(ExtPtrArrayRc& out, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->findSignatures(*this, out, log);
    log.LogDataLong("numSignaturesFound", out.getSize());
}

// ---- Sorts -----------------------------------------------------------------------

void ClsXml::SortByTag(bool ascending) {
    lightMember("SortByTag", [&] { m_tree->sortByTag(ascending, m_sortCaseInsensitive); });
}

void ClsXml::SortByContent(bool ascending) {
    lightMember("SortByContent", [&] { m_tree->sortByContent(ascending, m_sortCaseInsensitive); });
}

void ClsXml::SortByAttribute(XString& name, bool ascending) {
    lightMember("SortByAttribute", [&] { m_tree->sortByAttribute(name.getUtf8(), ascending, m_sortCaseInsensitive); });
}

void ClsXml::SortByAttributeInt(XString& name, bool ascending) {
    lightMember("SortByAttributeInt", [&] { m_tree->sortByAttributeInt(name.getUtf8(), ascending); });
}

void ClsXml::SortRecordsByContent(XString& tag, bool ascending) {
    lightMember("SortRecordsByContent",
                [&] { m_tree->sortRecordsByContent(tag.getUtf8(), ascending, m_sortCaseInsensitive); });
}

void ClsXml::SortRecordsByContentInt(XString& tag, bool ascending) {
    lightMember("SortRecordsByContentInt", [&] { m_tree->sortRecordsByContentInt(tag.getUtf8(), ascending); });
}

void ClsXml::SortRecordsByAttribute(XString& tag, XString& name, bool ascending) {
    lightMember("SortRecordsByAttribute", [&] {
        m_tree->sortRecordsByAttribute(tag.getUtf8(), name.getUtf8(), ascending, m_sortCaseInsensitive);
    });
}

void ClsXml::sortByAttribute(const char* name, bool ascending) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->sortByAttribute(name, ascending, m_sortCaseInsensitive);
}

void ClsXml::sortRecordsByContent(const char* tag, bool ascending) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->sortRecordsByContent(tag, ascending, m_sortCaseInsensitive);
}

void ClsXml::sortRecordsByAttribute(const char* tag, const char* name, bool ascending) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->sortRecordsByAttribute(tag, name, ascending, m_sortCaseInsensitive);
}
