// Tag paths: resolving "|"-separated steps from the current node, creating
// nodes along a path, the path-and-return-command expressions, and the
// members whose whole job is a path.
#include <cstring>

#include "core/XString.h"
#include "core/lvNum.h"
#include "util/ClsStringBuilder.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

// Messages about why a path failed are only for verbose logs.
void verboseInfo(LogBase& log, const char* text) {
    if (log.m_verboseLogging) log.LogInfo(text);
}

void verboseData(LogBase& log, const char* name, const char* value) {
    if (log.m_verboseLogging) log.LogData(name, value);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool allDigits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// Splits "a,b,rest" at its first commas into up to n-1 fields and the rest;
// false when fewer than n-1 commas are there.
bool splitFields(const char* text, StringBuffer* fields, int n) {
    for (int i = 0; i < n - 1; ++i) {
        const char* comma = strchr(text, ',');
        if (!comma) {
            fields[i].append(text);
            return false;
        }
        fields[i].appendN(text, static_cast<unsigned>(comma - text));
        text = comma + 1;
    }
    fields[n - 1].append(text);
    return true;
}

}  // namespace

TreeNode* ClsXml::resolveIndexStep(TreeNode* position, const char* step, bool create, LogBase& log) {
    const char* bracket = strchr(step, '[');
    StringBuffer tag;
    tag.appendN(step, static_cast<unsigned>(bracket - step));
    tag.trim2();
    const char* p = bracket + 1;
    int index = 0;
    switch (*p) {
        case 'i':
        case 'I': index = m_i; break;
        case 'j':
        case 'J': index = m_j; break;
        case 'k':
        case 'K': index = m_k; break;
        case '*':
            // "the first one, made when missing": only meaningful when creating.
            if (!create) return nullptr;
            break;
        default: {
            const char* q = p;
            while (isBlank(*q)) ++q;
            if (*q == '+' || *q == '-') ++q;
            if (q == p && (*q < '0' || *q > '9')) {
                verboseInfo(log, "Invalid array index.");
                return nullptr;
            }
            while (isBlank(*p)) ++p;
            index = lv_atoi(p);
        }
    }
    if (log.m_verboseLogging) {
        log.LogDataSb("cmdWithoutIndex", tag);
        log.LogDataLong("idx", index);
    }
    if (!create && index >= position->getNumChildren()) return nullptr;
    if (tag.getSize() == 0) {
        TreeNode* child = index >= 0 ? position->getChild(index) : nullptr;
        if (!child) verboseInfo(log, "No child with this tag.");
        return child;
    }
    TreeNode* child = index >= 0 ? position->getNthChildWithTag(index, tag.getString()) : nullptr;
    if (child) return child;
    if (create) return TreeNode::createNode2(position, tag.getString(), "");
    verboseInfo(log, "No child with this tag.");
    return nullptr;
}

TreeNode* ClsXml::resolveStep(TreeNode* position, const char* step, bool create, LogBase& log) {
    if (log.m_verboseLogging) log.LogData("cmd", step);
    if (!strcmp(step, "..") || !strcmp(step, "++") || !strcmp(step, "--")) {
        TreeNode* next = step[0] == '.'   ? position->getParent()
                         : step[0] == '+' ? position->getNextSibling()
                                          : position->getPrevSibling();
        if (!next) {
            verboseInfo(log, step[0] == '.'   ? "no parent element."
                             : step[0] == '+' ? "no next sibling."
                                              : "no previous sibling.");
            return nullptr;
        }
        if (!next->checkTreeNodeValidity()) {
            log.LogError("invalid element.");
            return nullptr;
        }
        return next;
    }
    if (step[0] == '/' && (step[1] == 'T' || step[1] == 'C' || step[1] == 'A') && step[2] == '/') {
        const char* args = step + 3;
        TreeNode* found = nullptr;
        if (step[1] == 'T') {
            found = position->searchForTag(nullptr, args);
            if (!found) verboseInfo(log, "No descendent with this tag.");
        } else if (step[1] == 'C') {
            StringBuffer fields[2];
            splitFields(args, fields, 2);
            verboseData(log, "tag", fields[0].getString());
            verboseData(log, "content", fields[1].getString());
            found = position->searchForMatchingNode(nullptr, fields[0].getString(), fields[1].getString());
            if (!found) verboseInfo(log, "No descendent with this tag and content.");
        } else {
            StringBuffer fields[3];
            if (!splitFields(args, fields, 3)) {
                log.LogData("InvalidCmd", step);
                return nullptr;
            }
            verboseData(log, "tag", fields[0].getString());
            verboseData(log, "attrName", fields[1].getString());
            verboseData(log, "attrValue", fields[2].getString());
            found = position->searchForAttribute(nullptr, fields[0].getString(), fields[1].getString(), true,
                                                 fields[2].getString());
            if (!found) verboseInfo(log, "No descendent with this tag and attribute + value.");
        }
        return found;
    }
    if (strchr(step, '[')) return resolveIndexStep(position, step, create, log);
    if (const char* brace = strchr(step, '{')) {
        const char* close = strchr(brace, '}');
        StringBuffer tag, content;
        tag.appendN(step, static_cast<unsigned>(brace - step));
        tag.trim2();
        if (close) content.appendN(brace + 1, static_cast<unsigned>(close - brace - 1));
        if (log.m_verboseLogging) {
            log.LogDataSb("cmdWithoutContent", tag);
            log.LogDataSb("cmdContent", content);
        }
        // Without "}" the content is unknown: no child is taken on a guess.
        TreeNode* found = nullptr;
        const int n = close ? position->getNumChildren() : 0;
        for (int i = 0; i < n && !found; ++i) {
            TreeNode* child = position->getChild(i);
            if (child && (tag.getSize() == 0 || child->tagMatches(tag.getString(), false)) &&
                child->contentEquals(content.getString(), true))
                found = child;
        }
        if (!found) verboseInfo(log, "No child with this content.");
        return found;
    }
    if (allDigits(step)) {
        TreeNode* child = position->getChild(lv_atoi(step));
        if (!child) verboseInfo(log, "No child with this tag.");
        return child;
    }
    if (TreeNode* child = position->getChild(step, nullptr)) return child;
    if (create) return TreeNode::createNode2(position, step, "");
    verboseInfo(log, "No child with this tag.");
    return nullptr;
}

TreeNode* ClsXml::navigatePath(const char* path, bool stopBeforeLast, bool create, StringBuffer& lastStep,
                               LogBase& log) {
    LogContextExitor ctx(log, "navigatePath", log.m_verboseLogging);
    if (log.m_verboseLogging) log.LogData("path", path ? path : "");
    lastStep.clear();
    TreeNode* position = m_tree;
    if (!path || !*path) return position;
    StringBuffer step;
    const char* p = path;
    for (;;) {
        const char* bar = strchr(p, '|');
        step.clear();
        step.appendN(p, bar ? static_cast<unsigned>(bar - p) : static_cast<unsigned>(strlen(p)));
        if (!bar) {
            if (stopBeforeLast) {
                lastStep.append(step);
                return position;
            }
            if (step.getSize() == 0) return position;
        }
        if (step.getSize() > 0) {
            position = resolveStep(position, step.getString(), create, log);
            if (!position) return nullptr;
        }
        if (!bar) return position;
        p = bar + 1;
        // A "|" at the very end closes the path.
        if (!*p) return position;
    }
}

TreeNode* ClsXml::getAtTagPath(const char* path, LogBase& log) {
    if (!path) return nullptr;
    if (strchr(path, '|') || strchr(path, '[')) {
        StringBuffer unused;
        return navigatePath(path, false, false, unused, log);
    }
    return m_tree->getChild(path, nullptr);
}

TreeNode* ClsXml::dereferenceTagPath(TreeNode* start, StringBuffer& path, StringBuffer& finalTag, LogBase& log) {
    finalTag.clear();
    if (path.lastChar() == ']') return getAtTagPath(path.getString(), log);
    const char* text = path.getString();
    const char* bar = strrchr(text, '|');
    if (!bar) {
        finalTag.append(path);
        return start;
    }
    finalTag.append(bar + 1);
    path.shorten(static_cast<unsigned>(strlen(bar)));
    return path.getSize() ? getAtTagPath(path.getString(), log) : nullptr;
}

TreeNode* ClsXml::appendAtTagPath(const char* path, const char* content, LogBase&) {
    StringBuffer tagPath(path ? path : "");
    tagPath.trim2();
    tagPath.replaceCharAnsi(' ', '_');
    if (!content) content = "";
    const char* text = tagPath.getString();
    const char* bar = strrchr(text, '|');
    if (!bar) return TreeNode::createNode2(m_tree, text, content);
    StringBuffer parentPath, unused;
    parentPath.appendN(text, static_cast<unsigned>(bar - text));
    TreeNode* parent = navigatePath(parentPath.getString(), false, true, unused, m_log);
    if (!parent || !parent->checkTreeNodeValidity()) return nullptr;
    return TreeNode::createNode2(parent, bar + 1, content);
}

bool ClsXml::lumvekPath(const char* expression, StringBuffer& out, LogBase& log) {
    CritSecExitor cs(this);
    out.clear();
    if (!expression || !assert_m_tree(log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    LogContextExitor ctx(log, "lumvekPath", log.m_verboseLogging);
    StringBuffer command;
    TreeNode* node = navigatePath(expression, true, false, command, log);
    if (!node) return false;
    const char* c = command.getString();
    switch (c[0]) {
        case '\0': return true;
        case '*': verboseInfo(log, "Return content."); return node->copyDecodeContent(out);
        case '$':
            verboseInfo(log, "Navigate.");
            moveTo(node);
            return true;
        case '(': {
            StringBuffer name(c + 1);
            name.chopAtFirstChar(')');
            verboseData(log, "ReturnAttribute", name.getString());
            if (node->getAttributeValue(name.getString(), out)) return true;
            if (log.m_verboseLogging) {
                log.LogInfo("Attribute not found");
                log.LogDataSb("attrName", name);
            }
            return false;
        }
        default: verboseInfo(log, "Invalid return command in Lumvek XML path."); return false;
    }
}

// ---- Internal members other subsystems call ---------------------------------------

bool ClsXml::getChildContentUtf8(const char* path, StringBuffer& out, bool append) {
    CritSecExitor cs(this);
    if (!append) out.clear();
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    LogNull quiet;
    StringBuffer unused;
    const TreeNode* node = navigatePath(path, false, false, unused, quiet);
    return node && node->copyDecodeContent(out);
}

int ClsXml::getChildIntValue(const char* path) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return -1;
    StringBuffer text;
    return getChildContentUtf8(path, text, false) ? lv_atoi(text.getString()) : 0;
}

bool ClsXml::getChildBoolValue(const char* path) {
    CritSecExitor cs(this);
    StringBuffer text;
    if (!getChildContentUtf8(path, text, false)) return false;
    text.trim2();
    if (text.equalsIgnoreCase("true")) return true;
    if (text.equalsIgnoreCase("false")) return false;
    return lv_atoi(text.getString()) != 0;
}

bool ClsXml::updateChildContent(const char* path, const char* value) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    LogNull quiet;
    StringBuffer unused;
    TreeNode* node = navigatePath(path, false, true, unused, quiet);
    return node && node->setTnContentUtf8(value);
}

bool ClsXml::updateChildContentInt(const char* path, int value) {
    StringBuffer text;
    text.append(value);
    return updateChildContent(path, text.getString());
}

bool ClsXml::updateChildContentBool(const char* path, bool value) {
    return updateChildContent(path, value ? "1" : "0");
}

bool ClsXml::updateAttrAt(const char* path, bool create, const char* name, const char* value, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer unused;
    TreeNode* node = navigatePath(path, false, create, unused, log);
    if (!node) return false;
    setAttribute(*node, name, value);
    return true;
}

bool ClsXml::updateAttrAt_noLog(const char* path, bool create, const char* name, const char* value) {
    LogNull quiet;
    return updateAttrAt(path, create, name, value, quiet);
}

bool ClsXml::setAttribute(TreeNode& node, const char* name, const char* value) {
    if (!name || !*name) return false;
    if (!value) value = "";
    return node.updateAttribute2(name, static_cast<unsigned>(strlen(name)), value, static_cast<unsigned>(strlen(value)),
                                 false, false);
}

bool ClsXml::updateAttribute(const char* name, const char* value, LogBase& log) {
    CritSecExitor cs(this);
    if (!assert_m_tree(log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return setAttribute(*m_tree, name, value);
}

bool ClsXml::updateAttributeInt(const char* name, int value, LogBase& log) {
    StringBuffer text;
    text.append(value);
    return updateAttribute(name, text.getString(), log);
}

ClsXml* ClsXml::newChild(const char* path, const char* content, LogBase* log) {
    CritSecExitor cs(this);
    LogNull quiet;
    LogBase& use = log ? *log : quiet;
    if (!assert_m_tree(use)) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* node = appendAtTagPath(path, content, use);
    return node ? createFromTn(node) : nullptr;
}

bool ClsXml::appendNewChild2(const char* path, const char* content) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return appendAtTagPath(path, content, m_log) != nullptr;
}

TreeNode* ClsXml::findChildNode(const char* path, LogBase& log) {
    StringBuffer trimmed(path ? path : "");
    trimmed.trim2();
    return getAtTagPath(trimmed.getString(), log);
}

ClsXml* ClsXml::findChild(const char* path) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* node = findChildNode(path, m_log);
    return node ? createFromTn(node) : nullptr;
}

ClsXml* ClsXml::getChildWithTagUtf8(const char* path) { return findChild(path); }

bool ClsXml::findChild2(const char* path) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* node = findChildNode(path, m_log);
    if (!node) return false;
    moveTo(node);
    return true;
}

// ---- Public members -------------------------------------------------------------

bool ClsXml::get_TagPath(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer path, step;
    for (const TreeNode* node = m_tree; node->getParent(); node = node->getParent()) {
        const TreeNode* parent = node->getParent();
        const char* tag = node->getTag();
        step.clear();
        step.append(tag);
        int same = 0, before = 0;
        const int n = parent->getNumChildren();
        for (int i = 0; i < n; ++i) {
            const TreeNode* sibling = parent->getChild(i);
            if (!sibling || !sibling->tagEquals(tag)) continue;
            if (sibling == node) before = same;
            ++same;
        }
        if (same >= 2) {
            step.appendChar('[');
            step.append(before);
            step.appendChar(']');
        }
        if (path.getSize()) step.appendChar('|');
        path.prepend(step.getString());
    }
    return out.takeFromUtf8Sb(path);
}

bool ClsXml::LumvekPath(XString& expression, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "LumvekPath");
    out.clear();
    StringBuffer result;
    return lumvekPath(expression.getUtf8(), result, m_log) && out.takeFromUtf8Sb(result);
}

bool ClsXml::UpdateAt(XString& path, bool autoCreate, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateAt");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer unused;
    TreeNode* node = navigatePath(path.getUtf8(), false, autoCreate, unused, m_log);
    if (!node) {
        logSuccessFailure(false);
        return false;
    }
    return node->setTnContentUtf8(value.getUtf8());
}

bool ClsXml::UpdateAttrAt(XString& path, bool autoCreate, XString& name, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateAttrAt");
    if (!updateAttrAt(path.getUtf8(), autoCreate, name.getUtf8(), value.getUtf8(), m_log)) {
        logSuccessFailure(false);
        return false;
    }
    return true;
}

bool ClsXml::UpdateAttribute(XString& name, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateAttribute");
    updateAttribute(name.getUtf8(), value.getUtf8(), m_log);
    return true;
}

bool ClsXml::UpdateAttributeInt(XString& name, int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateAttributeInt");
    return updateAttributeInt(name.getUtf8(), value, m_log);
}

int ClsXml::NumChildrenAt(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NumChildrenAt");
    if (!assert_m_tree(m_log)) return -1;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer unused;
    const TreeNode* node = navigatePath(path.getUtf8(), false, false, unused, m_log);
    return node ? node->getNumChildren() : -1;
}

bool ClsXml::GetChildContent(XString& path, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildContent");
    out.clear();
    StringBuffer text;
    return getChildContentUtf8(path.getUtf8(), text, false) && out.takeFromUtf8Sb(text);
}

bool ClsXml::GetChildContentSb(XString& path, ClsStringBuilder& sb) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildContentSb");
    StringBuffer text;
    return getChildContentUtf8(path.getUtf8(), text, false) && sb.m_str.appendSbUtf8(text);
}

int ClsXml::GetChildIntValue(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildIntValue");
    if (!assert_m_tree(m_log)) return 0;
    return getChildIntValue(path.getUtf8());
}

bool ClsXml::GetChildBoolValue(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildBoolValue");
    return getChildBoolValue(path.getUtf8());
}

bool ClsXml::GetChildAttrValue(XString& path, XString& name, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildAttrValue");
    out.clear();
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    LogNull quiet;
    StringBuffer unused, value;
    const TreeNode* node = navigatePath(path.getUtf8(), false, false, unused, quiet);
    return node && node->getAttributeValue(name.getUtf8(), value) && out.takeFromUtf8Sb(value);
}

void ClsXml::UpdateChildContent(XString& path, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateChildContent");
    updateChildContent(path.getUtf8(), value.getUtf8());
}

void ClsXml::UpdateChildContentInt(XString& path, int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "UpdateChildContentInt");
    updateChildContentInt(path.getUtf8(), value);
}

ClsXml* ClsXml::NewChild(XString& path, XString& content) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NewChild");
    return newChild(path.getUtf8(), content.getUtf8(), &m_log);
}

bool ClsXml::NewChild2(XString& path, XString& content) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NewChild2");
    return appendNewChild2(path.getUtf8(), content.getUtf8());
}

bool ClsXml::NewChildInt2(XString& path, int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "NewChildInt2");
    StringBuffer text;
    text.append(value);
    return appendNewChild2(path.getUtf8(), text.getString());
}

bool ClsXml::AddToChildContent(XString& tag, int amount) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddToChildContent");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* child = m_tree->getChild(tag.getUtf8(), nullptr);
    StringBuffer text;
    if (!child) {
        text.append(amount);
        return appendAtTagPath(tag.getUtf8(), text.getString(), m_log) != nullptr;
    }
    text.append(child->getContentIntValue() + amount);
    return child->setTnContentUtf8(text.getString());
}

ClsXml* ClsXml::FindOrAddNewChild(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindOrAddNewChild");
    if (!assert_m_tree(m_log)) return nullptr;
    CritSecExitor doc(m_tree->validTreeInfo());
    TreeNode* node = getAtTagPath(path.getUtf8(), m_log);
    if (!node) node = appendAtTagPath(path.getUtf8(), "", m_log);
    return node ? createFromTn(node) : nullptr;
}

ClsXml* ClsXml::FindChild(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindChild");
    return findChild(path.getUtf8());
}

ClsXml* ClsXml::GetChildWithTag(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetChildWithTag");
    return findChild(path.getUtf8());
}

bool ClsXml::FindChild2(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "FindChild2");
    return findChild2(path.getUtf8());
}

bool ClsXml::TagContent(XString& tag, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TagContent");
    out.clear();
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const TreeNode* node = m_tree->searchForTag(nullptr, tag.getUtf8());
    StringBuffer text;
    return node && node->copyDecodeContent(text) && out.takeFromUtf8Sb(text);
}

int ClsXml::TagIndex(XString& path) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TagIndex");
    if (!assert_m_tree(m_log)) return -1;
    CritSecExitor doc(m_tree->validTreeInfo());
    const char* text = path.getUtf8();
    const TreeNode* node = *text ? getAtTagPath(text, m_log) : nullptr;
    if (!node) return -1;
    return node->getParent() ? node->getMyIndex() : 0;
}
