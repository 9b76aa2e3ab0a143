#include "windows/sfx/SfxConfig.h"

#include <cstdlib>
#include <cstring>

#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "xml/ClsXml.h"

SfxConfig::SfxConfig() : m_xml(ClsXml::createNewCls()) { makeDefault(); }

SfxConfig::~SfxConfig() {
    if (m_xml) m_xml->deleteSelf();
}

void SfxConfig::makeDefault() {
    if (!m_xml) return;
    m_xml->put_TagUtf8("SfxConfig");
    XString encoding;
    encoding.setFromUtf8("utf-8");
    m_xml->put_Encoding(encoding);
    static const char* const defaults[][2] = {{"AutoTemp", "0"},   {"DeleteAfterSetup", "0"}, {"ShowFin", "0"},
                                              {"ShowMain", "1"},   {"ShowProgress", "1"},     {"WaitForSetup", "1"},
                                              {"Encryption", "0"}, {"KeyLength", "128"}};
    for (const auto& d : defaults) m_xml->updateChildContent(d[0], d[1]);
}

// A tag name alone: no path steps, indexes or markup.
bool SfxConfig::isKey(const char* key) {
    if (!key || !*key) return false;
    for (const char* p = key; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-' || c == '.';
        if (!ok) return false;
    }
    return !(key[0] >= '0' && key[0] <= '9') && key[0] != '-' && key[0] != '.';
}

void SfxConfig::getText(const char* key, StringBuffer& out) const { getParam(key, out); }

void SfxConfig::putText(const char* key, const char* value) {
    if (!m_xml || !isKey(key)) return;
    m_xml->updateChildContent(key, value ? value : "");
}

bool SfxConfig::getFlag(const char* key) const {
    StringBuffer text;
    if (!getParam(key, text)) return false;
    if (strcmp(text.getString(), "true") == 0) return true;
    if (strcmp(text.getString(), "false") == 0) return false;
    return strtol(text.getString(), nullptr, 10) != 0;
}

void SfxConfig::putFlag(const char* key, bool value) { putText(key, value ? "1" : "0"); }

void SfxConfig::put_KeyLength(int bits) {
    StringBuffer text;
    text.append(bits);
    putText("KeyLength", text.getString());
}

bool SfxConfig::getParam(const char* name, StringBuffer& out) const {
    out.clear();
    if (!m_xml || !isKey(name) || !m_xml->hasChildWithTag(name)) return false;
    return m_xml->getChildContentUtf8(name, out, false);
}

void SfxConfig::getXml(StringBuffer& out) const {
    out.clear();
    if (!m_xml) return;
    LogNull quiet;
    m_xml->put_EmitXmlDecl(true);
    m_xml->getXml(false, out, quiet);
}

void SfxConfig::getXmlCompact(StringBuffer& out) const {
    out.clear();
    if (!m_xml) return;
    LogNull quiet;
    m_xml->put_EmitXmlDecl(false);
    m_xml->getXml(false, out, quiet);
    m_xml->put_EmitXmlDecl(true);
}

bool SfxConfig::loadXml(XString& text) {
    ClsXml* parsed = ClsXml::createNewCls();
    if (!parsed) return false;
    // The parser takes almost any text: what is not an SfxConfig document
    // does not count as parsed.
    StringBuffer tag;
    if (!parsed->LoadXml2(text, true) || !parsed->get_Tag(tag) || strcmp(tag.getString(), "SfxConfig") != 0) {
        parsed->deleteSelf();
        return false;
    }
    if (m_xml) m_xml->deleteSelf();
    m_xml = parsed;
    return true;
}
