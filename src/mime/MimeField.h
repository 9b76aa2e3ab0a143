// One header field: a name and an unfolded UTF-8 value, classified as
// unstructured text, an attribute list or an address list, and written back
// as a header line with encoded words, quoting and folding.
#pragma once

#include <cstdint>

#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class ClsXml;
class LogBase;
class _lvCharset;
class _lvContentType;

// The emission controls shared by the fields of one header.
class MimeControl {
public:
    virtual ~MimeControl() {}

    bool m_httpStyle = false;                     // no encoding, folding or classification
    bool m_emailStyle = false;                    // addresses re-emitted per address
    _lvCharset* m_charsetSink = nullptr;          // not owned
    _lvContentType* m_contentTypeSink = nullptr;  // not owned
};

class MimeField : public NonRefCountedObj {
public:
    enum Kind : uint8_t { kText = 1, kAttributes = 2, kAddresses = 3 };
    static constexpr uint32_t kValidWord = 0x34AB8702;
    // No written header line is longer than this (RFC 5322 section 2.1.1),
    // CR LF not counted.
    static constexpr unsigned kMaxLineLength = 998;

    MimeField() {}
    ~MimeField() override;
    static MimeField* createNewObject();
    MimeField* cloneMimeField() const;

    bool isValid() const { return m_magic == kValidWord; }

    void setMfContents(const char* name, const char* value, const MimeControl& control, LogBase& log);
    // One unfolded "Name: value" line; false (name and value empty) without ':'.
    bool setMfContentsSb(const StringBuffer& line, const MimeControl& control, LogBase& log);
    void setMfPostProcess(const MimeControl& control, LogBase& log);

    // out = name, ": " and the encoded value.
    void emitMfEncoded(StringBuffer& out, int codePage, const MimeControl& control, LogBase& log);
    void emitMfEncodedValue(StringBuffer& out, int codePage, const MimeControl& control, LogBase& log);
    void emitMfData(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                    const MimeControl& control, LogBase& log);
    void emitMfText(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                    const MimeControl& control, LogBase& log);
    void emitMfAttributes(StringBuffer& out, bool useQ, const unsigned char* data, unsigned n, int codePage,
                          const MimeControl& control, LogBase& log);
    void emitMfAddressList(StringBuffer& out, bool useQ, int codePage, const MimeControl& control, LogBase& log);
    void appendWithFolding(StringBuffer& out, const unsigned char* data, unsigned n, int codePage, LogBase& log);

    bool needsEncoding(const unsigned char* data, unsigned n, int codePage, const MimeControl& control,
                       LogBase& log) const;
    // Text that is already a run of well-formed encoded words, 7-bit only.
    static bool hasQBIndicators(const unsigned char* data, unsigned n);
    static bool hasIso2022Codes(const unsigned char* data, unsigned n);
    void combineStarQB(const char* name, LogBase& log);

    unsigned getMimeFieldSize() const { return m_mfName.getSize() + m_value.getSize() + 4; }
    bool nameEquals(const char* name) const { return name && m_mfName.equalsIgnoreCase(name); }
    bool isAddressField() const;
    void logMfValue(LogBase& log) const;
    void logMfNameAndValue(LogBase& log) const;
    // A child named after the field (MimeXml.cpp): addresses as "address"
    // elements, parameters as attributes, anything else as its value.
    bool mimeFieldToXml(ClsXml& xml, int codePage, const MimeControl& control, LogBase& log);
    void mimeFieldAttrsXml(ClsXml& xml) const;

    bool m_allowFolding = true;
    bool m_allowEncoding = true;
    uint8_t m_fieldKind = kText;
    StringBuffer m_mfName;
    StringBuffer m_value;

private:
    uint32_t m_magic = kValidWord;
};
