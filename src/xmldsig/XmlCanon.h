// Canonical XML: turns the UTF-8 text of a document, or of one element of
// it, into the byte string that digests and signatures are computed over.
// It walks the text once with the streaming reader, without building a
// tree, and takes attribute defaults, attribute types and entities from the
// internal DTD subset.
#pragma once

#include <memory>
#include <new>

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/StringBuffer.h"
#include "xmldsig/_lvXmlDtd.h"

// Canonicalization modes.
constexpr int XML_CANON_C14N = 1;       // inclusive, Canonical XML 1.0
constexpr int XML_CANON_EXCL_C14N = 2;  // exclusive
constexpr int XML_CANON_C14N11 = 3;     // inclusive, Canonical XML 1.1
constexpr int XML_CANON_C14N20 = 4;     // named only: refused as unsupported

class XmlCanon {
public:
    // Entity expansion is bounded per call: a few hundred bytes of DTD can
    // otherwise ask for gigabytes.
    static constexpr unsigned kMaxEntityDepth = 16;
    static constexpr unsigned kMaxEntityExpansion = 16u * 1024 * 1024;

    XmlCanon();
    virtual ~XmlCanon();
    XmlCanon(const XmlCanon&) = delete;
    XmlCanon& operator=(const XmlCanon&) = delete;

    // Appends the canonical form of in to out. A fragment Id that is null
    // or blank and a fragment offset of 0 mean the whole document; an Id
    // selects the element that carries it (an attribute whose local name is
    // "id" or "AssertionID", any case; two such elements fail the call); an
    // offset selects the first element whose start tag begins at or after
    // it. True when something was appended, and for a whole document that
    // yields nothing ("Output was empty.").
    bool xmlCanonicalize(const StringBuffer& in, const char* fragmentId, unsigned fragmentOffset, StringBuffer& out,
                         LogBase& log);

    // Sets m_inclusivePrefixes from an InclusiveNamespaces PrefixList.
    void setInclusivePrefixes(const char* prefixList);

    int m_mode;
    bool m_withComments;
    // Emit processing instructions outside the document element.
    bool m_keepOuterPis;
    // Select the fragment by authenticate="true" instead of by Id: the
    // m_authenticateIndex-th such element (m_authenticateSeen counts those
    // passed over; the caller resets it before each call).
    bool m_authenticateOnly;
    int m_authenticateIndex;
    int m_authenticateSeen;
    // Sort attributes by their qualified names as written, as some signers
    // do.
    bool m_attrSortingBug;
    // When false, no declaration is rendered by the inclusive rule.
    bool m_renderInclusiveNs;
    // Exclusive mode: prefixes rendered by the inclusive rule; "#default"
    // or an empty item is the default namespace.
    ExtPtrArraySb m_inclusivePrefixes;

private:
    // The text of in with each reference in content to an entity whose text
    // holds markup replaced by that text, within the limits above; out
    // stays empty when there is none.
    static bool expandMarkupEntities(const StringBuffer& in, StringBuffer& out, unsigned& fragmentOffset, LogBase& log);

    friend class XmlCanonWalker;
    std::unique_ptr<_lvXmlDtd> m_dtd;
};
