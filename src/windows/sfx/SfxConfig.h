// The settings a self-extracting executable carries for its runtime stub:
// one XML document, root "SfxConfig", one child per key holding its value
// as text. Flags are written "1" or "0" and read true for "true" or a
// non-zero integer; a missing key reads empty or false.
#pragma once

class ClsXml;
class StringBuffer;
class XString;

class SfxConfig {
public:
    // The version of the writer, stored as "VersionCreatedBy".
    static constexpr const char* kVersionCreatedBy = "15.0.0";

    SfxConfig();
    ~SfxConfig();
    SfxConfig(const SfxConfig&) = delete;
    SfxConfig& operator=(const SfxConfig&) = delete;

    // Keys are single XML tag names; others are refused (and read empty).
    void getText(const char* key, StringBuffer& out) const;
    void putText(const char* key, const char* value);
    bool getFlag(const char* key) const;
    void putFlag(const char* key, bool value);
    void put_Encryption(bool encrypted) { putFlag("Encryption", encrypted); }
    void put_KeyLength(int bits);

    void setParam(const char* name, const char* value) { putText(name, value); }
    // False when there is no such child.
    bool getParam(const char* name, StringBuffer& out) const;

    // With the XML declaration: the form stored in the archive.
    void getXml(StringBuffer& out) const;
    // Without it: the form logged.
    void getXmlCompact(StringBuffer& out) const;
    // Text that does not parse as an SfxConfig document leaves the
    // configuration as it was.
    bool loadXml(XString& text);

private:
    static bool isKey(const char* key);
    void makeDefault();

    ClsXml* m_xml;
};
