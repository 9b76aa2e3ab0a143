/*
 * Four passes over a document's text, each a set of callbacks driven by saxParse, find or cut
 * elements by byte offset. XmlSigLocate stacks one chunk per open Signature: start tags record
 * where its parts begin, end tags turn those into lengths, and the first matching Signature to
 * close is copied into the result members. XmlEnclosingElement and XmlElementRemoval stack every
 * open element and judge it as it closes, inner before outer. XmlSigRemoval needs just a depth and
 * a switch for echoing. Offsets belong to the exact text parsed and are void once it changes.
 */
#include "xmldsig/XmlSigLocate.h"

#include <initializer_list>
#include <new>

#include "core/StringPair.h"
#include "core/lvStr.h"
#include "xmldsig/XmlChars.h"
#include "xmldsig/_lvXmlDtd.h"

namespace {

// name, or any prefixed form of it ("ds:name").
bool isNamed(const char* qname, size_t qlen, const char* local) {
    const size_t n = strlen(local);
    if (qlen == n) return memcmp(qname, local, n) == 0;
    // The colon test keeps out names that merely end alike. For "Signature" (9), "ds:Signature"
    // (12) has its colon at index 12 - 9 - 1 = 2 and passes; "AuthSignature" (13) has an "h" at
    // index 3 and fails.
    return qlen > n && qname[qlen - n - 1] == ':' && memcmp(qname + qlen - n, local, n) == 0;
}

bool isNamed(const StringBuffer& qname, const char* local) {
    return isNamed(qname.getString(), qname.getSize(), local);
}

// The name of the end tag at tag ("</name>").
bool endTagNamed(const char* tag, const char* local) {
    // Steps over the "</". No length is passed in, so the scan relies on a character that ends a
    // name following it in the text.
    const char* p = tag + 2;
    const char* q = p;
    while (!lvxml::isNameEnd(*q)) ++q;
    return isNamed(p, (size_t)(q - p), local);
}

// An attribute that names an element's Id, under the names signed
// documents use for it (Id, ID, wsu:Id, AssertionID ...).
bool isIdAttrName(const char* name) {
    const char* colon = strchr(name, ':');
    // The prefix is dropped without looking up its namespace, so "wsu:Id" is compared as "Id".
    const char* local = colon ? colon + 1 : name;
    return lvStrICmp(local, "id") == 0 || lvStrICmp(local, "AssertionID") == 0;
}

}  // namespace

XmlSigLocate::XmlSigLocate()
    : m_trackXades(false), m_requireUnique(false), m_matchCount(0), m_sigLoc(0), m_sigLen(0), m_signedInfoLoc(0),
      m_signedInfoLen(0), m_keyInfoLoc(0), m_keyInfoLen(0), m_objectLoc(0), m_objectLen(0), m_signatureValueLoc(0),
      m_qualifyingPropertiesLoc(0), m_unsignedPropertiesLoc(0), m_unsignedSignaturePropertiesLoc(0),
      m_signedPropertiesLoc(0), m_signedPropertiesLen(0), m_depth(0), m_inDigestValue(false), m_found(false),
      m_idCount(0) {
    // The array owns its chunks, so those still open when a parse stops early are freed by
    // clearResults() or with the array.
    m_chunks.setOwnsObjects(true);
}

XmlSigLocate::~XmlSigLocate() {}

// Resets the state of one search but leaves m_sigId, m_refDigest, m_trackXades and m_requireUnique
// alone: those are the search's inputs, and the options must survive from the caller's setting of
// them into the parse.
void XmlSigLocate::clearResults() {
    m_sigLoc = m_sigLen = m_signedInfoLoc = m_signedInfoLen = 0;
    m_keyInfoLoc = m_keyInfoLen = m_objectLoc = m_objectLen = m_signatureValueLoc = 0;
    m_qualifyingPropertiesLoc = m_unsignedPropertiesLoc = m_unsignedSignaturePropertiesLoc = 0;
    m_signedPropertiesLoc = m_signedPropertiesLen = 0;
    m_depth = 0;
    m_inDigestValue = false;
    m_found = false;
    m_idCount = 0;
    m_matchCount = 0;
    m_chunks.removeAllObjects();
}

bool XmlSigLocate::run(const StringBuffer& text, _lvXmlDtd& dtd, LogBase& log) {
    if (!saxParse(text, dtd, log)) return false;
    // m_sigLoc is not tested because 0 is a valid start for a Signature that is the root element.
    // A SignedInfo lies after its Signature's start tag, so for it 0 can only mean not found.
    return m_sigLen != 0 && m_signedInfoLen != 0 && m_signedInfoLoc != 0;
}

bool XmlSigLocate::FindXmlSigById(const char* id, const StringBuffer& text, _lvXmlDtd& dtd, LogBase& log) {
    LogContextExitor ctx(log, "FindXmlSigById");
    clearResults();
    // An empty m_refDigest turns off the text comparison in characters(), which leaves the Id as
    // the sole way to match.
    m_refDigest.clear();
    m_sigId.setString(id ? id : "");
    if (m_sigId.getSize() == 0) return false;
    if (!run(text, dtd, log)) return false;
    // m_idCount covers elements of any name, m_matchCount only Signatures. endElement also forces
    // the latter to 2 for a matched Signature with duplicate parts, so that case ends here as
    // well.
    if (m_idCount > 1 || m_matchCount > 1) {
        log.LogError(m_idCount > 1 ? "More than one element carries the signature's Id."
                                   : "The Signature with the Id is ambiguous.");
        log.LogDataSb("signatureId", m_sigId);
        clearResults();
        return false;
    }
    return true;
}

bool XmlSigLocate::FindXmlSigByRefDigest(const char* digest, const StringBuffer& text, _lvXmlDtd& dtd, LogBase& log) {
    LogContextExitor ctx(log, "FindXmlSigByRefDigest");
    clearResults();
    // An empty m_sigId selects the digest search: startElement then compares no attributes, and
    // endElement may stop at the first match.
    m_sigId.clear();
    m_refDigest.setString(digest ? digest : "");
    // White space goes from the wanted digest here and from the document's text in characters(),
    // so a value wrapped over lines still compares equal.
    for (const char c : {' ', '\t', '\r', '\n'}) m_refDigest.removeCharOccurances(c);
    if (m_refDigest.getSize() == 0) return false;
    if (!run(text, dtd, log)) return false;
    if (m_requireUnique && m_matchCount > 1) {
        log.LogError("More than one Signature holds the reference digest.");
        clearResults();
        return false;
    }
    return true;
}

void XmlSigLocate::startElement(unsigned offset, StringBuffer& qname, bool isEmpty, _lvXmlContext&, ExtPtrArray& attrs,
                                bool& abort, LogBase&) {
    abort = false;
    m_inDigestValue = false;
    bool carriesId = false;
    // Counted before the return for empty elements, since an empty element with the same Id makes
    // it ambiguous too. The flag makes an element count once even if several of its attributes
    // hold the value.
    if (m_sigId.getSize()) {
        for (int i = 0; i < attrs.getSize(); ++i) {
            const StringPair* a = static_cast<const StringPair*>(attrs.elementAt(i));
            if (a && isIdAttrName(a->getKey()) && m_sigId.equals(a->getValue())) carriesId = true;
        }
        if (carriesId) ++m_idCount;
    }
    // Empty elements do not raise m_depth, so the count stays level only if endElement is called
    // just for elements that were not empty.
    if (isEmpty) return;
    if (isNamed(qname, "Signature") || isNamed(qname, "AuthSignature")) {
        _XmlSigChunk* chunk = new (std::nothrow) _XmlSigChunk();
        if (chunk) {
            // This is the depth before the increment at the end of the method. A Signature met at
            // depth 1 stores 1, its children see m_depth 2, and its own end tag brings m_depth
            // back to 1.
            chunk->m_depth = m_depth;
            chunk->m_start = offset;
            if (carriesId) {
                for (int i = 0; i < attrs.getSize(); ++i) {
                    const StringPair* a = static_cast<const StringPair*>(attrs.elementAt(i));
                    // Stricter than the count above: a Signature is selected only by an attribute
                    // written exactly "Id", while other spellings on any element still count as
                    // duplicates.
                    if (a && strcmp(a->getKey(), "Id") == 0 && m_sigId.equals(a->getValue())) chunk->m_matched = true;
                }
            }
            m_chunks.appendObject(chunk);
        }
    } else if (m_chunks.getSize()) {
        _XmlSigChunk* c = static_cast<_XmlSigChunk*>(m_chunks.lastElement());
        // Only the Signature's own children count: a SignedInfo wrapped in
        // an Object or in foreign markup is content, not this signature's.
        const bool child = m_depth == c->m_depth + 1;
        if (isNamed(qname, "DigestValue")) {
            // True only while this signature's SignedInfo is open, with its start known and its
            // length not yet set. A DigestValue inside an Object or after the SignedInfo therefore
            // cannot select the signature.
            m_inDigestValue = c->m_signedInfoLoc != 0 && c->m_signedInfoLen == 0;
        } else if (!child) {
        } else if (isNamed(qname, "SignedInfo")) {
            if (c->m_signedInfoLoc) c->m_ambiguous = true;
            c->m_signedInfoLoc = offset;
            c->m_signedInfoDepth = m_depth;
        } else if (isNamed(qname, "Object")) {
            // The first Object child is kept and later ones are ignored without making the
            // signature ambiguous.
            if (!c->m_objectLoc) {
                c->m_objectLoc = offset;
                c->m_objectDepth = m_depth;
            }
        } else if (isNamed(qname, "KeyInfo")) {
            if (c->m_keyInfoLoc) c->m_ambiguous = true;
            c->m_keyInfoLoc = offset;
            c->m_keyInfoDepth = m_depth;
        } else if (isNamed(qname, "SignatureValue")) {
            if (c->m_signatureValueLoc) c->m_ambiguous = true;
            c->m_signatureValueLoc = offset;
        }
        // Unlike the parts above, these are recorded at any depth below the Signature, because
        // they sit inside an Object. A later element of the same name overwrites the earlier
        // position.
        if (m_trackXades) {
            if (isNamed(qname, "QualifyingProperties"))
                c->m_qualifyingPropertiesLoc = offset;
            else if (isNamed(qname, "UnsignedProperties"))
                c->m_unsignedPropertiesLoc = offset;
            else if (isNamed(qname, "UnsignedSignatureProperties"))
                c->m_unsignedSignaturePropertiesLoc = offset;
            else if (isNamed(qname, "SignedProperties")) {
                c->m_signedPropertiesLoc = offset;
                c->m_signedPropertiesDepth = m_depth;
            }
        }
    }
    ++m_depth;
}

void XmlSigLocate::characters(unsigned, const char* text, unsigned len, bool& abort, LogBase& log) {
    abort = false;
    // Without a wanted digest this is a search by Id, and text plays no part in it.
    if (!m_inDigestValue || m_refDigest.getSize() == 0) return;
    _XmlSigChunk* c = static_cast<_XmlSigChunk*>(m_chunks.lastElement());
    if (!c) {
        log.LogError("Did not find XML signature chunk.");
        abort = true;
        return;
    }
    StringBuffer digest;
    for (unsigned i = 0; i < len; ++i)
        if (!lvxml::isSpace(text[i])) digest.appendChar(text[i]);
    if (digest.equals(m_refDigest)) c->m_matched = true;
}

void XmlSigLocate::endElement(unsigned, unsigned gtOffset, const char* tag, bool& abort, LogBase& log) {
    abort = false;
    m_inDigestValue = false;
    // Lowered first, so that m_depth equals the value startElement saw for the same element and
    // can be compared with the stored depths.
    if (m_depth > 0) --m_depth;
    _XmlSigChunk* c = static_cast<_XmlSigChunk*>(m_chunks.lastElement());
    if (!c) return;
    // Depth and name must both agree, so an Object nested in the signature's own Object does not
    // end the outer one early.
    auto closes = [&](unsigned loc, int depth, const char* name) {
        return loc && depth == m_depth && endTagNamed(tag, name);
    };
    // Both ends are included: a start at 10 and a final ">" at 29 give 29 - 10 + 1 = 20. The test
    // for a zero length keeps a second Object from stretching the span of the first.
    if (closes(c->m_objectLoc, c->m_objectDepth, "Object") && !c->m_objectLen)
        c->m_objectLen = gtOffset - c->m_objectLoc + 1;
    else if (closes(c->m_keyInfoLoc, c->m_keyInfoDepth, "KeyInfo") && !c->m_keyInfoLen)
        c->m_keyInfoLen = gtOffset - c->m_keyInfoLoc + 1;
    else if (closes(c->m_signedInfoLoc, c->m_signedInfoDepth, "SignedInfo") && !c->m_signedInfoLen)
        c->m_signedInfoLen = gtOffset - c->m_signedInfoLoc + 1;
    else if (closes(c->m_signedPropertiesLoc, c->m_signedPropertiesDepth, "SignedProperties") &&
             !c->m_signedPropertiesLen)
        c->m_signedPropertiesLen = gtOffset - c->m_signedPropertiesLoc + 1;
    if (m_depth != c->m_depth) return;

    // The Signature closes.
    if (c->m_matched) ++m_matchCount;
    if (c->m_matched && c->m_ambiguous) {
        log.LogError("The Signature has more than one SignedInfo, SignatureValue or KeyInfo.");
        // Two is simply more than one: it makes the searches that insist on a single match fail
        // even though one Signature matched.
        m_matchCount = 2;
    }
    // The values are copied because the chunk is deleted below. A nested Signature closes before
    // the one around it, so it wins if both match.
    if (c->m_matched && !m_found) {
        m_found = true;
        m_sigLoc = c->m_start;
        m_sigLen = gtOffset - c->m_start + 1;
        m_signedInfoLoc = c->m_signedInfoLoc;
        m_signedInfoLen = c->m_signedInfoLen;
        m_keyInfoLoc = c->m_keyInfoLoc;
        m_keyInfoLen = c->m_keyInfoLen;
        m_objectLoc = c->m_objectLoc;
        m_objectLen = c->m_objectLen;
        m_signatureValueLoc = c->m_signatureValueLoc;
        m_qualifyingPropertiesLoc = c->m_qualifyingPropertiesLoc;
        m_unsignedPropertiesLoc = c->m_unsignedPropertiesLoc;
        m_unsignedSignaturePropertiesLoc = c->m_unsignedSignaturePropertiesLoc;
        m_signedPropertiesLoc = c->m_signedPropertiesLoc;
        m_signedPropertiesLen = c->m_signedPropertiesLen;
        // By digest the first match wins at once; by Id the rest of the
        // document is still read to see that no other element has the Id.
        if (m_sigId.getSize() == 0 && !m_requireUnique) abort = true;
    }
    // Taking the chunk off the array makes the enclosing Signature, if there is one, the last
    // element again for the tags that follow.
    LumvekObject::deleteObject(m_chunks.pop());
}

bool XmlEnclosingElement::find(const StringBuffer& text, unsigned& start, unsigned& len, LogBase& log) {
    _lvXmlDtd dtd;
    m_open.clear();
    m_start = m_len = 0;
    // start and len are written only on success; on failure the caller's values stay as they were.
    if (!saxParse(text, dtd, log) || m_len == 0) return false;
    start = m_start;
    len = m_len;
    return true;
}

void XmlEnclosingElement::startElement(unsigned offset, StringBuffer& qname, bool, _lvXmlContext&, ExtPtrArray&, bool&,
                                       LogBase&) {
    // Elements of other names are pushed as well, since close() pops one entry per element and
    // would otherwise pair an end with the wrong start.
    m_open.push_back(isNamed(qname, m_localName) ? offset : ~0u);
}

void XmlEnclosingElement::endElement(unsigned, unsigned gtOffset, const char*, bool&, LogBase&) { close(gtOffset); }

void XmlEnclosingElement::endElement2(unsigned, unsigned gtOffset, const char*, bool&, LogBase&) { close(gtOffset); }

void XmlEnclosingElement::close(unsigned gtOffset) {
    if (m_open.empty()) return;
    const unsigned start = m_open.back();
    m_open.pop_back();
    // Inner elements close first: the first one that holds the offset is
    // the innermost.
    if (start == ~0u || m_len || start > m_offset || gtOffset < m_offset) return;
    m_start = start;
    m_len = gtOffset - start + 1;
}

XmlSigRemoval::XmlSigRemoval() : m_depth(0), m_inSignature(false), m_sigDepth(0) {}

XmlSigRemoval::~XmlSigRemoval() {}

bool XmlSigRemoval::removeSignatures(const StringBuffer& text, _lvXmlDtd& dtd, StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "removeSignatures");
    out.clear();
    m_depth = 0;
    m_inSignature = false;
    m_sigDepth = 0;
    m_echoOut = &out;
    m_echoOn = true;
    const bool ok = saxParse(text, dtd, log);
    // Dropped after the parse so that no pointer to the caller's buffer outlives the call.
    m_echoOut = nullptr;
    m_echoOn = false;
    return ok;
}

void XmlSigRemoval::startElement(unsigned, StringBuffer& qname, bool isEmpty, _lvXmlContext& nsDecls, ExtPtrArray&,
                                 bool& abort, LogBase&) {
    abort = false;
    if (isEmpty) return;
    // The two common spellings count by name alone; any other prefix also needs a namespace URI
    // containing "xmldsig". A Signature inside one being skipped is not examined, so it cannot
    // switch the echo back on early.
    if (!m_inSignature && (qname.equals("Signature") || qname.equals("ds:Signature") ||
                           (qname.endsWith(":Signature") && nsDecls.hasUriContaining("xmldsig")))) {
        m_sigDepth = m_depth + 1;
        m_inSignature = true;
        m_echoOn = false;
    }
    ++m_depth;
}

void XmlSigRemoval::endElement(unsigned, unsigned, const char*, bool& abort, LogBase&) {
    abort = false;
    if (m_depth > 0) --m_depth;
    // For a Signature met at depth 1, m_sigDepth is 2. Its children's end tags bring m_depth down
    // to 2 at the lowest, and only its own brings it to 1.
    if (m_inSignature && m_depth < m_sigDepth) {
        m_inSignature = false;
        m_echoOn = true;
    }
}

bool XmlElementRemoval::removeFrom(StringBuffer& text, unsigned& removed, LogBase& log) {
    LogContextExitor ctx(log, "removeElements");
    removed = 0;
    m_open.clear();
    m_spans.clear();
    _lvXmlDtd dtd;
    if (!saxParse(text, dtd, log)) return false;
    // Cut from the last span to the first, so the offsets still to be used stay valid: with spans
    // 10-20 and 40-50, cutting 40-50 first leaves 10-20 where it was.
    for (size_t i = m_spans.size(); i-- > 0;) text.removeChunk(m_spans[i].first, m_spans[i].second - m_spans[i].first);
    // A target nested in a removed target is not counted separately, as its span was merged into
    // the outer one.
    removed = (unsigned)m_spans.size();
    return true;
}

void XmlElementRemoval::startElement(unsigned offset, StringBuffer& qname, bool, _lvXmlContext&, ExtPtrArray&, bool&,
                                     LogBase&) {
    Open o{offset, qname.equals(m_qname), false, false};
    // Only a direct child of a target can be the key, as the parent is the entry on top of the
    // stack before this element is pushed.
    o.keyChild = m_keyQname && !m_open.empty() && m_open.back().target && qname.equals(m_keyQname);
    if (o.keyChild) m_keyText.clear();
    m_open.push_back(o);
}

void XmlElementRemoval::endElement(unsigned, unsigned gtOffset, const char*, bool&, LogBase&) { close(gtOffset); }

void XmlElementRemoval::endElement2(unsigned, unsigned gtOffset, const char*, bool&, LogBase&) { close(gtOffset); }

void XmlElementRemoval::characters(unsigned, const char* text, unsigned len, bool&, LogBase&) {
    // Appended rather than assigned, so text that arrives in several calls is joined. Text of
    // elements nested inside the key child is left out, because then the nested element is on top.
    if (!m_open.empty() && m_open.back().keyChild) m_keyText.appendN(text, len);
}

void XmlElementRemoval::close(unsigned gtOffset) {
    if (m_open.empty()) return;
    const Open o = m_open.back();
    m_open.pop_back();
    // The parent is still on the stack here: keyChild is set only when there was an open target to
    // be a child of.
    if (o.keyChild && m_keyText.equals(m_keyValue)) m_open.back().keyHit = true;
    if (!o.target || (m_keyQname && !o.keyHit)) return;
    // Inner elements close first: an outer span replaces those inside it.
    while (!m_spans.empty() && m_spans.back().first > o.start) m_spans.pop_back();
    // The end is exclusive, one past the final ">", so the difference of the pair is the length to
    // cut.
    m_spans.emplace_back(o.start, gtOffset + 1);
}
