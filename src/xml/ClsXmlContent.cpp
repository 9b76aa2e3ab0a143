// The current node's tag, content and attributes, and the typed values other
// subsystems store as child elements.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/lvNum.h"
#include "text/ContentCoding.h"
#include "xml/ClsXml.h"
#include "xml/TreeNode.h"

namespace {

// The prefix of a tag is what stands before its first ':'.
const char* localPart(const char* tag) {
    const char* colon = strchr(tag, ':');
    return colon ? colon + 1 : tag;
}

unsigned len(const char* text) { return static_cast<unsigned>(strlen(text)); }

// 32-bit wrap-around sum without signed overflow.
int wrappingSum(int a, int b) { return static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }

}  // namespace

// ---- Tag ----------------------------------------------------------------------

bool ClsXml::get_Tag(XString& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return out.setFromUtf8(m_tree->getTag());
}

bool ClsXml::get_Tag(StringBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return out.append(m_tree->getTag());
}

bool ClsXml::put_TagUtf8(const char* tag) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->setTnTag(tag);
}

void ClsXml::put_Tag(XString& tag) { put_TagUtf8(tag.getUtf8()); }

bool ClsXml::get_TagNsPrefix(XString& out) {
    StringBuffer tag;
    out.clear();
    if (!get_Tag(tag)) return false;
    const char* colon = strchr(tag.getString(), ':');
    return !colon || out.setFromUtf8N(tag.getString(), static_cast<int>(colon - tag.getString()));
}

void ClsXml::put_TagNsPrefix(XString& prefix) {
    CritSecExitor cs(this);
    StringBuffer tag;
    if (!get_Tag(tag)) return;
    StringBuffer fresh(prefix.getUtf8());
    if (fresh.getSize()) fresh.appendChar(':');
    fresh.append(localPart(tag.getString()));
    put_TagUtf8(fresh.getString());
}

bool ClsXml::get_TagUnprefixed(XString& out) {
    StringBuffer tag;
    out.clear();
    return get_Tag(tag) && out.setFromUtf8(localPart(tag.getString()));
}

void ClsXml::put_TagUnprefixed(XString& name) {
    CritSecExitor cs(this);
    StringBuffer tag;
    if (!get_Tag(tag)) return;
    const char* colon = strchr(tag.getString(), ':');
    StringBuffer fresh;
    if (colon) fresh.appendN(tag.getString(), static_cast<unsigned>(colon + 1 - tag.getString()));
    fresh.append(name.getUtf8());
    put_TagUtf8(fresh.getString());
}

bool ClsXml::tagEquals(const char* text) {
    StringBuffer tag;
    return text && get_Tag(tag) && tag.equals(text);
}

bool ClsXml::tagEqualsIgnoreCase(const char* text) {
    StringBuffer tag;
    return text && get_Tag(tag) && tag.equalsIgnoreCase(text);
}

bool ClsXml::tagMatches(const char* pattern, bool caseInsensitive) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->tagMatches(pattern, caseInsensitive);
}

bool ClsXml::getTagNamespace(StringBuffer& out) {
    StringBuffer tag;
    out.clear();
    if (!get_Tag(tag)) return false;
    const char* colon = strchr(tag.getString(), ':');
    if (colon) out.appendN(tag.getString(), static_cast<unsigned>(colon + 1 - tag.getString()));
    return true;
}

bool ClsXml::TagEquals(XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TagEquals");
    return assert_m_tree(m_log) && tagEquals(text.getUtf8());
}

bool ClsXml::TagNsEquals(XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TagNsEquals");
    XString prefix;
    return assert_m_tree(m_log) && get_TagNsPrefix(prefix) && prefix.getUtf8Sb().equals(text.getUtf8());
}

bool ClsXml::TagUnpEquals(XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "TagUnpEquals");
    XString local;
    return assert_m_tree(m_log) && get_TagUnprefixed(local) && local.getUtf8Sb().equals(text.getUtf8());
}

// ---- Content ------------------------------------------------------------------

bool ClsXml::getContentSb(StringBuffer& out) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->copyDecodeContent(out);
}

bool ClsXml::get_Content(StringBuffer& out) {
    out.clear();
    return getContentSb(out);
}

bool ClsXml::get_Content(XString& out) {
    out.clear();
    StringBuffer text;
    return getContentSb(text) && out.takeFromUtf8Sb(text);
}

const char* ClsXml::getContentPtr_careful() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return "";
    CritSecExitor doc(m_tree->validTreeInfo());
    const char* text = m_tree->getContentPtr();
    return text ? text : "";
}

int ClsXml::getContentSize() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return 0;
    CritSecExitor doc(m_tree->validTreeInfo());
    return static_cast<int>(m_tree->getContentSize());
}

bool ClsXml::put_ContentUtf8(const char* text) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->setTnContentUtf8(text ? text : "");
}

void ClsXml::put_Content(XString& text) { put_ContentUtf8(text.getUtf8()); }

bool ClsXml::contentEquals(const char* text) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->contentEquals(text, true);
}

int ClsXml::get_ContentInt() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return 0;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->getContentIntValue();
}

void ClsXml::put_ContentInt(int value) {
    StringBuffer text;
    text.append(value);
    put_ContentUtf8(text.getString());
}

bool ClsXml::get_Cdata() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->getCdata();
}

void ClsXml::put_Cdata(bool cdata) {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->setCdata(cdata);
}

bool ClsXml::get_IsBase64() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->contentIsBase64();
}

bool ClsXml::AppendToContent(XString& text) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AppendToContent");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const char* utf8 = text.getUtf8();
    return !*utf8 || m_tree->appendTnContent(utf8);
}

bool ClsXml::AddToContent(int amount) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddToContent");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer text;
    text.append(wrappingSum(m_tree->getContentIntValue(), amount));
    return m_tree->setTnContentUtf8(text.getString());
}

bool ClsXml::ContentMatches(XString& pattern, bool caseSensitive) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "ContentMatches");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->contentMatches(pattern.getUtf8(), caseSensitive);
}

bool ClsXml::DecodeEntities(XString& text, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "DecodeEntities");
    out.clear();
    if (!assert_m_tree(m_log)) return false;
    out.copyFromX(text);
    out.entityDecode();
    return true;
}

// ---- Attributes -----------------------------------------------------------------

int ClsXml::get_NumAttributes() {
    CritSecExitor cs(this);
    if (!assert_m_tree()) return 0;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->getNumAttributes();
}

bool ClsXml::getAttributeName(int i, StringBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->getAttributeName(i, out);
    return true;
}

bool ClsXml::getAttributeValue(int i, StringBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->getAttributeValue(i, out);
}

bool ClsXml::getAttrValue(const char* name, StringBuffer& out) {
    CritSecExitor cs(this);
    out.clear();
    if (!name || !assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer trimmed(name);
    trimmed.trim2();
    return m_tree->getAttributeValue(trimmed.getString(), out);
}

int ClsXml::getAttrValueInt(const char* name) {
    StringBuffer value;
    return getAttrValue(name, value) ? lv_atoi(value.getString()) : 0;
}

bool ClsXml::hasAttrWithValue(const char* name, const char* value) {
    CritSecExitor cs(this);
    if (!name || !assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->hasAttributeWithValue(name, value ? value : "");
}

bool ClsXml::addAttribute(const char* name, const char* value, bool trimName) {
    CritSecExitor cs(this);
    if (!name || !assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer cleaned(name);
    if (trimName) cleaned.trim2();
    if (!value) value = "";
    return m_tree->addAttributeSb(cleaned, value, len(value), false, false);
}

bool ClsXml::addAttributeInt(const char* name, int value) {
    StringBuffer text;
    text.append(value);
    return addAttribute(name, text.getString(), true);
}

bool ClsXml::removeAttribute(const char* name) {
    CritSecExitor cs(this);
    if (!name || !assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer trimmed(name);
    trimmed.trim2();
    m_tree->removeAttribute(trimmed.getString());
    return true;
}

bool ClsXml::addOrUpdateAttribute(const char* name, const char* value) {
    CritSecExitor cs(this);
    if (!name || !assert_m_tree()) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    StringBuffer trimmed(name);
    trimmed.trim2();
    if (m_tree->hasAttribute(trimmed.getString())) return setAttribute(*m_tree, trimmed.getString(), value);
    return addAttribute(trimmed.getString(), value, false);
}

int ClsXml::NumAttributes() { return get_NumAttributes(); }

bool ClsXml::GetAttributeName(int i, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetAttributeName");
    out.clear();
    StringBuffer name;
    return assert_m_tree(m_log) && getAttributeName(i, name) && out.takeFromUtf8Sb(name);
}

bool ClsXml::GetAttributeValue(int i, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetAttributeValue");
    out.clear();
    StringBuffer value;
    return assert_m_tree(m_log) && getAttributeValue(i, value) && out.takeFromUtf8Sb(value);
}

int ClsXml::GetAttributeValueInt(int i) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetAttributeValueInt");
    StringBuffer value;
    return assert_m_tree(m_log) && getAttributeValue(i, value) ? lv_atoi(value.getString()) : 0;
}

bool ClsXml::GetAttrValue(XString& name, XString& out) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetAttrValue");
    out.clear();
    StringBuffer value;
    return assert_m_tree(m_log) && getAttrValue(name.getUtf8(), value) && out.takeFromUtf8Sb(value);
}

int ClsXml::GetAttrValueInt(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "GetAttrValueInt");
    return assert_m_tree(m_log) ? getAttrValueInt(name.getUtf8()) : 0;
}

bool ClsXml::HasAttribute(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HasAttribute");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    return m_tree->hasAttribute(name.getUtf8());
}

bool ClsXml::HasAttrWithValue(XString& name, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "HasAttrWithValue");
    return assert_m_tree(m_log) && hasAttrWithValue(name.getUtf8(), value.getUtf8());
}

bool ClsXml::AddAttribute(XString& name, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddAttribute");
    return assert_m_tree(m_log) && addAttribute(name.getUtf8(), value.getUtf8(), true);
}

bool ClsXml::AddAttributeInt(XString& name, int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddAttributeInt");
    return assert_m_tree(m_log) && addAttributeInt(name.getUtf8(), value);
}

bool ClsXml::AddOrUpdateAttribute(XString& name, XString& value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddOrUpdateAttribute");
    return assert_m_tree(m_log) && addOrUpdateAttribute(name.getUtf8(), value.getUtf8());
}

bool ClsXml::AddOrUpdateAttributeI(XString& name, int value) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddOrUpdateAttributeI");
    StringBuffer text;
    text.append(value);
    return assert_m_tree(m_log) && addOrUpdateAttribute(name.getUtf8(), text.getString());
}

bool ClsXml::RemoveAttribute(XString& name) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RemoveAttribute");
    return assert_m_tree(m_log) && removeAttribute(name.getUtf8());
}

bool ClsXml::RemoveAllAttributes() {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "RemoveAllAttributes");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    m_tree->removeAllAttributes();
    return true;
}

bool ClsXml::AddToAttribute(XString& name, int amount) {
    CritSecExitor cs(this);
    LightContextExitor ctx(*this, "AddToAttribute");
    if (!assert_m_tree(m_log)) return false;
    CritSecExitor doc(m_tree->validTreeInfo());
    const char* utf8 = name.getUtf8();
    StringBuffer value;
    if (!m_tree->getAttributeValue(utf8, value)) {
        value.append(amount);
        return addAttribute(utf8, value.getString(), false);
    }
    StringBuffer sum;
    sum.append(wrappingSum(lv_atoi(value.getString()), amount));
    return setAttribute(*m_tree, utf8, sum.getString());
}

// ---- Stored values ------------------------------------------------------------------

bool ClsXml::serializeInt(const char* tag, int value) {
    StringBuffer text;
    text.append(value);
    return appendNewChild2(tag, text.getString());
}

bool ClsXml::unserializeInt(const char* tag, int& value) {
    StringBuffer text;
    value = getChildContentUtf8(tag, text, false) ? lv_atoi(text.getString()) : 0;
    return true;
}

bool ClsXml::serializeBool(const char* tag, bool value) { return appendNewChild2(tag, value ? "true" : "false"); }

bool ClsXml::unserializeBool(const char* tag, bool& value) {
    StringBuffer text;
    if (!getChildContentUtf8(tag, text, false)) return false;
    value = text.equals("true");
    return true;
}

bool ClsXml::serializeSb(const char* tag, const StringBuffer& value) {
    ContentCoding coding;
    StringBuffer encoded;
    if (!coding.encodeQuotedPrintable(value.getString(), value.getSize(), encoded)) return false;
    return appendNewChild2(tag, encoded.getString());
}

bool ClsXml::unserializeSb(const char* tag, StringBuffer& value) {
    value.clear();
    StringBuffer text;
    if (!getChildContentUtf8(tag, text, false)) return false;
    if (text.getSize() == 0) return true;
    ContentCoding coding;
    DataBuffer bytes;
    if (!coding.decodeQuotedPrintable(text.getString(), text.getSize(), bytes)) return false;
    return value.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
}

bool ClsXml::serializeDb(const char* tag, const DataBuffer& value) {
    StringBuffer encoded;
    if (!value.encodeDB("base64", encoded)) return false;
    encoded.removeCharOccurances('\r');
    encoded.removeCharOccurances('\n');
    return appendNewChild2(tag, encoded.getString());
}

bool ClsXml::unserializeDb(const char* tag, DataBuffer& value) {
    value.clear();
    StringBuffer text;
    return getChildContentUtf8(tag, text, false) && value.appendEncoded(text.getString(), "base64");
}
