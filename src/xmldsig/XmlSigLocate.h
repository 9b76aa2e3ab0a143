// Finding one Signature element in the exact text of a document, by its Id
// or by the DigestValue of one of its references, with the byte positions
// of its parts; and copying a document without its Signature elements or
// without the elements of one qualified name.
#pragma once

#include <utility>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"
#include "xmldsig/_lvXmlSax.h"

class _lvXmlDtd;

// One open Signature element and the positions of its parts.
class _XmlSigChunk : public LumvekObject {
public:
    int m_depth = 0;
    unsigned m_start = 0;
    unsigned m_objectLoc = 0, m_objectLen = 0;
    int m_objectDepth = 0;
    unsigned m_signedInfoLoc = 0, m_signedInfoLen = 0;
    int m_signedInfoDepth = 0;
    unsigned m_keyInfoLoc = 0, m_keyInfoLen = 0;
    int m_keyInfoDepth = 0;
    unsigned m_signatureValueLoc = 0;
    unsigned m_qualifyingPropertiesLoc = 0, m_unsignedPropertiesLoc = 0, m_unsignedSignaturePropertiesLoc = 0;
    unsigned m_signedPropertiesLoc = 0, m_signedPropertiesLen = 0;
    int m_signedPropertiesDepth = 0;
    bool m_matched = false;
    // A second SignedInfo or SignatureValue child: which one counts would
    // depend on who reads it.
    bool m_ambiguous = false;
};

class XmlSigLocate : public _lvXmlSax {
public:
    XmlSigLocate();
    ~XmlSigLocate() override;

    // True when a Signature whose Id attribute equals id was found with its
    // SignedInfo. Fails when more than one element of the document carries
    // that Id, since a second one could be what another step picks.
    bool FindXmlSigById(const char* id, const StringBuffer& text, _lvXmlDtd& dtd, LogBase& log);
    // True when the first Signature to close that holds a DigestValue equal
    // to digest (white space ignored) was found with its SignedInfo.
    bool FindXmlSigByRefDigest(const char* digest, const StringBuffer& text, _lvXmlDtd& dtd, LogBase& log);

    void startElement(unsigned offset, StringBuffer& qname, bool isEmpty, _lvXmlContext& nsDecls, ExtPtrArray& attrs,
                      bool& abort, LogBase& log) override;
    void endElement(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log) override;
    void characters(unsigned offset, const char* text, unsigned len, bool& abort, LogBase& log) override;

    StringBuffer m_refDigest;
    StringBuffer m_sigId;
    bool m_trackXades;
    // By digest: read the whole document and fail when a second Signature
    // holds the digest (the verifier's selection must name one element).
    bool m_requireUnique;
    // Signatures that matched, counted up to where reading stopped.
    unsigned m_matchCount;

    // Results: a length runs from the "<" of the start tag through the ">"
    // of the end tag; 0 when not found.
    unsigned m_sigLoc, m_sigLen;
    unsigned m_signedInfoLoc, m_signedInfoLen;
    unsigned m_keyInfoLoc, m_keyInfoLen;
    unsigned m_objectLoc, m_objectLen;
    unsigned m_signatureValueLoc;
    unsigned m_qualifyingPropertiesLoc, m_unsignedPropertiesLoc, m_unsignedSignaturePropertiesLoc;
    unsigned m_signedPropertiesLoc, m_signedPropertiesLen;

private:
    bool run(const StringBuffer& text, _lvXmlDtd& dtd, LogBase& log);
    void clearResults();

    int m_depth;
    bool m_inDigestValue;
    bool m_found;
    unsigned m_idCount;  // elements carrying m_sigId
    ExtPtrArray m_chunks;
};

// The innermost element of a given local name whose span holds a byte
// offset: what an XPath that excludes "the element around this signature"
// selects.
class XmlEnclosingElement : public _lvXmlSax {
public:
    XmlEnclosingElement(unsigned offset, const char* localName) : m_offset(offset), m_localName(localName) {}

    // True with the span (from "<" through the final ">") when one was found.
    bool find(const StringBuffer& text, unsigned& start, unsigned& len, LogBase& log);

    void startElement(unsigned offset, StringBuffer& qname, bool isEmpty, _lvXmlContext& nsDecls, ExtPtrArray& attrs,
                      bool& abort, LogBase& log) override;
    void endElement(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log) override;
    void endElement2(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log) override;

private:
    void close(unsigned gtOffset);

    unsigned m_offset;
    const char* m_localName;
    // Per open element: its start, or ~0u when it has another name.
    std::vector<unsigned> m_open;
    unsigned m_start = 0, m_len = 0;
};

// Copies a document without the Signature elements it recognises.
class XmlSigRemoval : public _lvXmlSax {
public:
    XmlSigRemoval();
    ~XmlSigRemoval() override;

    // Clears out and fills it with text minus its Signature elements (the
    // white space around them kept). False when the text cannot be read.
    bool removeSignatures(const StringBuffer& text, _lvXmlDtd& dtd, StringBuffer& out, LogBase& log);

    void startElement(unsigned offset, StringBuffer& qname, bool isEmpty, _lvXmlContext& nsDecls, ExtPtrArray& attrs,
                      bool& abort, LogBase& log) override;
    void endElement(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log) override;

private:
    int m_depth;
    bool m_inSignature;
    int m_sigDepth;
};

// Copies a document without every element of one qualified name (as
// written), or only those of them with a child of another qualified name
// whose text is exactly a given value: the node sets that the XPath forms
// "not(//ancestor-or-self::P:N)" and "not(//ancestor-or-self::P:N[Q:K='V'])"
// keep.
class XmlElementRemoval : public _lvXmlSax {
public:
    // keyQname null: every element named qname goes.
    XmlElementRemoval(const char* qname, const char* keyQname, const char* keyValue)
        : m_qname(qname), m_keyQname(keyQname), m_keyValue(keyValue) {}

    // Removes the elements from text in place (white space around them
    // kept); the count removed in removed. False when the text cannot be read.
    bool removeFrom(StringBuffer& text, unsigned& removed, LogBase& log);

    void startElement(unsigned offset, StringBuffer& qname, bool isEmpty, _lvXmlContext& nsDecls, ExtPtrArray& attrs,
                      bool& abort, LogBase& log) override;
    void endElement(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log) override;
    void endElement2(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log) override;
    void characters(unsigned offset, const char* text, unsigned len, bool& abort, LogBase& log) override;

private:
    struct Open {
        unsigned start;
        bool target;    // named m_qname
        bool keyHit;    // target with the key child and value
        bool keyChild;  // the key child of a target
    };
    void close(unsigned gtOffset);

    const char* m_qname;
    const char* m_keyQname;
    const char* m_keyValue;
    std::vector<Open> m_open;
    StringBuffer m_keyText;
    // Spans to cut, in document order, none inside another.
    std::vector<std::pair<unsigned, unsigned>> m_spans;
};
