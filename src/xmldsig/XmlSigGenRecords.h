// The signature generator's records: one per Reference the application
// asked for, and one per Object element it added.
#pragma once

#include "core/DataBuffer.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

class DSigReference;
class LogBase;

class _xmlSigReference : public LumvekObject {
public:
    // External kinds.
    static constexpr int kExtFile = 1;
    static constexpr int kExtText = 2;
    static constexpr int kExtBinary = 3;
    static constexpr int kExtXml = 4;

    static _xmlSigReference* createXmlSigRef();

    // The verifier's view of the reference, for its transform helpers.
    void toDSigReference(DSigReference& out);
    void logReference(LogBase& log);
    // Forgets what a streaming pass found, before each signing.
    void resetSearch();
    // Not external, Object or KeyInfo: found by the first pass.
    bool isPlainSameDoc() const { return !m_external && !m_objectRef && !m_keyInfoRef; }

    bool m_external = false;
    int m_externalKind = 0;
    XString m_localFilePath;
    DataBuffer m_binaryData;
    XString m_content;
    XString m_externalUri;
    XString m_charset;
    bool m_includePreamble = false;
    bool m_objectRef = false;
    bool m_keyInfoRef = false;
    bool m_ebicsRef = false;
    XString m_id;
    XString m_uri;
    bool m_uriOmitted = false;
    XString m_digestMethod;
    XString m_canonMethod;
    XString m_prefixList;
    bool m_enveloped = false;
    bool m_ebXmlTransform = false;
    bool m_subtractSignature = false;
    bool m_ublDocumentSignatures = false;
    bool m_signatureXPath = false;
    bool m_notAncestorSelfSignature = false;
    StringBuffer m_transforms;
    // True when m_transforms came from the application (kept between
    // signings); otherwise it is written anew by each signing.
    bool m_appTransforms = false;
    XString m_type;
    bool m_found = false;
    unsigned m_startOffset = 0;
    unsigned m_length = 0;
    int m_startDepth = 0;
    StringBuffer m_digestValue;
};

class _xmlSigObject : public LumvekObject {
public:
    static _xmlSigObject* createXmlSigObject();

    XString m_id;
    XString m_mimeType;
    XString m_encoding;
    StringBuffer m_content;
};

// Appends ` name="value"` with &, < and " escaped, so that no value can
// close the attribute or open markup.
void dsigAppendAttr(StringBuffer& out, const char* name, const char* value);
