/*
 * Adapts XML signature processing to particular document families and carries out the transforms a
 * signature names. detectSpecial scans the text for markers and sets flags that profileView,
 * transformCanonicalize and applySortingBug read later, so it has to run before them. The
 * transforms work on serialized text, not on a tree, and leave their result in the caller's
 * buffer, ready for the next step. XPath is not evaluated: an expression is matched against a few
 * known shapes, and one that fits none is refused.
 */
#include "xmldsig/XmlDSigBase.h"

#include <cctype>
#include <cstring>

#include "core/ExtPtrArray.h"
#include "text/clsEncode.h"
#include "xml/ClsXml.h"
#include "xmldsig/XmlCanon.h"
#include "xmldsig/XmlSigLocate.h"
#include "xmldsig/_lvXmlDtd.h"

_clsXmlDSigBase::_clsXmlDSigBase()
    : m_forceSortingBug(false), m_dupSortingBug(false), m_noSortingRetry(false), m_skSignedDoc(false),
      m_stpDocument(false), m_sunatUbl(false), m_dteProfile(false), m_dodaProfile(false), m_zatca(false),
      m_dnFormat(0) {}

namespace {

// A plain substring search over the whole text, so a marker counts wherever it appears, in a
// namespace declaration or elsewhere.
bool hasSortingBugMarker(const StringBuffer& text) {
    for (const char* host : _clsXmlDSigBase::kSortingBugMarkerHosts)
        if (text.containsSubstring(host)) return true;
    return text.containsSubstring("urn:hl7-org:");
}

}  // namespace

_clsXmlDSigBase::~_clsXmlDSigBase() {}

// The families form one else-if chain, so at most one is chosen and the order is the priority: a
// text with both the kDteMarkerHost marker and the Peru one gets only the first profile.
void _clsXmlDSigBase::detectSpecial(const StringBuffer& text, LogBase& log) {
    m_forceSortingBug = m_dupSortingBug = m_noSortingRetry = false;
    m_skSignedDoc = m_stpDocument = m_sunatUbl = m_dteProfile = m_dodaProfile = false;
    if (text.containsSubstring(kDteMarkerHost)) {
        m_dteProfile = true;
        m_noSortingRetry = true;
    } else if (text.containsSubstring("urn:sunat:names:specification:ubl:peru")) {
        m_sunatUbl = true;
        m_dnFormat = 3;
    } else if (hasSortingBugMarker(text)) {
        m_dupSortingBug = true;
        log.LogInfo("Will duplicate the XML canonicalization attribute sorting bug...");
    } else if (text.containsSubstring(kHealthInfoMarkerHost)) {
        m_forceSortingBug = m_dupSortingBug = true;
        log.LogInfo("Will duplicate the XML canonicalization attribute sorting bug...");
    } else if (text.containsSubstring("urn:cma:stp:xsd:stp")) {
        m_stpDocument = true;
    } else if (text.containsSubstring(kDodaMarkerHost) && text.containsSubstring("<doda>")) {
        m_dodaProfile = true;
    }
    // Tested outside the chain, so this flag can be set together with one of the families above.
    if (text.containsSubstring("<SignedDoc ") && text.containsSubstring("SK-XML")) m_skSignedDoc = true;
    if (log.m_verboseLogging) {
        log.LogDataBool("sunatUbl", m_sunatUbl);
        log.LogDataBool("stpDocument", m_stpDocument);
        log.LogDataBool("skSignedDoc", m_skSignedDoc);
        log.LogDataBool("dteProfile", m_dteProfile);
        log.LogDataBool("dodaProfile", m_dodaProfile);
    }
}

// On true, view is a copy of one element and base is its offset in text: with the element at 120,
// a signature at 500 lies at 380 in view. On false, view holds the whole text and base is 0, so
// adding base to a view offset is right either way.
bool _clsXmlDSigBase::profileView(const StringBuffer& text, unsigned at, StringBuffer& view, unsigned& base,
                                  LogBase& log) const {
    view.setString(text);
    base = 0;
    if (!m_dteProfile && !m_dodaProfile) return false;
    // The element that holds the signature, not the first of that name in
    // the text: a copy elsewhere cannot stand in for it.
    XmlEnclosingElement finder(at, m_dteProfile ? "DTE" : "doda");
    unsigned start = 0, len = 0;
    if (!finder.find(text, start, len, log)) {
        log.LogInfo("No DTE or doda element encloses the signature; the whole document is used.");
        return false;
    }
    log.LogInfo(m_dteProfile ? "Tax document: the DTE element around the signature is signed on its own."
                             : "Canonicalizing fragment from <doda> to </doda>");
    view.clear();
    view.appendN(text.getString() + start, len);
    base = start;
    return true;
}

// Recognizes not(//ancestor-or-self::NAME), optionally with one predicate. For
// not(//ancestor-or-self::a:b[a:id='5']) it yields qname a:b, keyQname a:id and keyValue 5. Use
// the outputs only on true, since a mismatch found late leaves some of them filled.
bool _clsXmlDSigBase::excludedElementXPath(const StringBuffer& xpath, StringBuffer& qname, StringBuffer& keyQname,
                                           StringBuffer& keyValue) {
    qname.clear();
    keyQname.clear();
    keyValue.clear();
    StringBuffer x(xpath);
    x.trim2();
    static const char kHead[] = "not(//ancestor-or-self::";
    if (!x.beginsWith(kHead) || !x.endsWith(")")) return false;
    const char* p = x.getString() + sizeof(kHead) - 1;
    // end points at the closing parenthesis, not past it, so the scans below stop before it.
    const char* end = x.getString() + x.getSize() - 1;
    // Reads the longest run of name characters and moves q past it. An empty run fails, and so
    // does one that starts or ends with a colon: a:b passes, :b and a: don't.
    auto name = [](const char*& q, const char* stop, StringBuffer& out) {
        const char* b = q;
        while (q < stop && (isalnum((unsigned char)*q) || *q == '_' || *q == '-' || *q == '.' || *q == ':')) ++q;
        out.appendN(b, (unsigned)(q - b));
        return q > b && *b != ':' && q[-1] != ':';
    };
    if (!name(p, end, qname)) return false;
    if (p == end) return true;
    // One predicate: a child's text equal to a quoted value.
    if (*p++ != '[' || end[-1] != ']' || !name(p, end, keyQname) || *p++ != '=') return false;
    const char quote = *p;
    if (quote != '\'' && quote != '"') return false;
    const char* close = (const char*)memchr(p + 1, quote, (size_t)(end - p - 1));
    // Only the closing bracket may stand between the closing quote and end, so a second condition
    // after the value is rejected.
    if (!close || close + 2 != end) return false;
    keyValue.appendN(p + 1, (unsigned)(close - p - 1));
    return true;
}

// Accepts only count(ancestor-or-self::P:N|here()/ancestor::P:N[1])>count(ancestor-or-self::P:N),
// white space aside, which leaves out the nearest P:N around the signature. The name is cut from
// the first term and the whole expression is rebuilt from it and compared, so all three
// occurrences must agree. Only N is returned.
bool _clsXmlDSigBase::enclosingXPathName(const StringBuffer& xpath, StringBuffer& localName) {
    localName.clear();
    StringBuffer x(xpath);
    for (const char c : {' ', '\t', '\r', '\n'}) x.removeCharOccurances(c);
    const char* p = x.getString();
    if (strncmp(p, "count(ancestor-or-self::", 24) != 0) return false;
    // For an unprefixed name in this form, the first colon is the one in ancestor:: behind the
    // bar. No bar follows it, so the expression is refused.
    const char* colon = strchr(p + 24, ':');
    const char* bar = colon ? strchr(colon, '|') : nullptr;
    if (!bar) return false;
    StringBuffer qname;  // P:N
    qname.appendN(p + 24, (unsigned)(bar - p - 24));
    StringBuffer want("count(ancestor-or-self::");
    want.append3(qname.getString(), "|here()/ancestor::", qname.getString());
    want.append3("[1])>count(ancestor-or-self::", qname.getString(), ")");
    if (!x.equals(want)) return false;
    localName.appendN(colon + 1, (unsigned)(bar - colon - 1));
    return localName.getSize() > 0;
}

// offset is a position in text as passed in. The cut moves everything behind the element, so
// offsets computed before a successful call no longer hold. When no element is found, text stays
// as it was.
bool _clsXmlDSigBase::removeEnclosing(StringBuffer& text, unsigned offset, const char* localName, LogBase& log) {
    XmlEnclosingElement finder(offset, localName);
    unsigned start = 0, len = 0;
    if (!finder.find(text, start, len, log)) {
        log.LogError("No element of that name encloses the signature.");
        log.LogData("localName", localName);
        return false;
    }
    text.removeChunk(start, len);
    return true;
}

// Returns 0 for a null or unlisted algorithm. The match is exact, and both forms of a URI give the
// same mode, so callers must read the choice about comments from the URI themselves.
int _clsXmlDSigBase::canonModeOf(const char* algorithm) {
    static const struct {
        const char* uri;
        int mode;
    } kRows[] = {
        {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315", XML_CANON_C14N},
        {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", XML_CANON_C14N},
        {"http://www.w3.org/2001/10/xml-exc-c14n#", XML_CANON_EXCL_C14N},
        {"http://www.w3.org/2001/10/xml-exc-c14n#WithComments", XML_CANON_EXCL_C14N},
        {"http://www.w3.org/2006/12/xml-c14n11", XML_CANON_C14N11},
        {"http://www.w3.org/2006/12/xml-c14n11#WithComments", XML_CANON_C14N11},
    };
    if (!algorithm) return 0;
    for (const auto& r : kRows)
        if (strcmp(algorithm, r.uri) == 0) return r.mode;
    return 0;
}

// Shortening by 12 removes the word but keeps the "#", which belongs to the plain exclusive URI.
// The others lose it as well: xml-c14n11#WithComments becomes xml-c14n11.
void _clsXmlDSigBase::dropWithComments(StringBuffer& algorithm) {
    if (!algorithm.endsWith("#WithComments")) return;
    algorithm.shorten(12);
    if (!algorithm.endsWith("xml-exc-c14n#")) algorithm.shorten(1);
}

// Standard order is by namespace URI, then local name. With prefix a bound to urn:2 and b to
// urn:1, that puts b:y before a:z, while sorting by the names as written puts a:z first. A digest
// made in one order doesn't match the other.
void _clsXmlDSigBase::applySortingBug(XmlCanon& canon, LogBase& log) const {
    if (!m_forceSortingBug && !m_dupSortingBug) return;
    log.LogInfo("Will duplicate the XML canonicalization attribute sorting bug...");
    canon.m_attrSortingBug = true;
}

// Removes carriage returns written as character references. Left in, the digits 1 and 3 of the
// decimal form could be taken for base64 data, since both belong to its alphabet.
void _clsXmlDSigBase::cleanBase64(StringBuffer& b64) {
    b64.replaceAllOccurances("&#13;", "");
    b64.replaceAllOccurances("&#xD;", "");
}

// out is cleared before decoding and again on failure, so a failed call leaves neither an old key
// nor part of a new one in it.
bool _clsXmlDSigBase::decodeHmacKey(XString& key, XString& encoding, DataBuffer& out, LogBase& log) {
    out.secureClear();
    key.setSecureX(true);
    _clsEncode decoder;
    decoder.put_EncodingMode(encoding);
    const bool ok = decoder.decodeBinary(key, out, false, log);
    if (!ok) out.secureClear();
    return ok;
}

// Works on a copy and gives text the result only at the end, so text is unchanged when this
// returns false.
bool _clsXmlDSigBase::transformCanonicalize(ClsXml* transform, StringBuffer& text, const char* algorithm,
                                            const char* fragmentId, LogBase& log) {
    LogContextExitor ctx(log, "transformCanonicalize");
    const int mode = canonModeOf(algorithm);
    if (!mode) {
        log.LogError("Not a canonicalization this verifier performs.");
        log.LogData("algorithm", algorithm);
        return false;
    }
    XmlCanon canon;
    canon.m_mode = mode;
    StringBuffer a(algorithm);
    canon.m_withComments = a.containsSubstringNoCase("WithComments");
    if (mode == XML_CANON_EXCL_C14N && transform) {
        StringBuffer prefixes;
        ClsXml* inc = transform->getChildWithTagUtf8("*:InclusiveNamespaces");
        if (inc) {
            inc->getAttrValue("PrefixList", prefixes);
            inc->deleteSelf();
        }
        if (log.m_verboseLogging) log.LogDataSb("inclusiveNamespacesPrefixList", prefixes);
        canon.setInclusivePrefixes(prefixes.getString());
    }
    applySortingBug(canon, log);
    StringBuffer work(text);
    if (m_stpDocument && (!fragmentId || !*fragmentId)) {
        // These documents sign the Document element, not their envelope.
        const char* b = work.findSubstr("<Document ");
        // The end tag is searched for from b onward, and the 11 added below is its length, so the
        // cut includes it. If either tag is missing, the whole text is canonicalized.
        const char* e = b ? StringBuffer::findCString(b, "</Document>") : nullptr;
        if (b && e) {
            StringBuffer cut;
            cut.appendN(b, (unsigned)(e + 11 - b));
            work.takeSb(cut);
        }
    }
    StringBuffer out;
    if (fragmentId && strcmp(fragmentId, kAuthenticateFragment) == 0) {
        // Every element marked authenticate="true", in document order, one
        // after another.
        log.LogInfo("Canonicalizing for EBICS...");
        canon.m_authenticateOnly = true;
        for (int i = 0; i < 100; ++i) {
            canon.m_authenticateIndex = i;
            // The walk counts the matches it passes over here, so each pass has to start again
            // from 0 to reach match number i. Each call appends to out, which joins the elements
            // in order.
            canon.m_authenticateSeen = 0;
            if (canon.xmlCanonicalize(work, fragmentId, 0, out, log)) continue;
            // Running out of matches shows up as a failed call. With two marked elements, passes 0
            // and 1 append and pass 2 ends the loop; a failure on pass 0 means nothing was
            // selected and fails the transform.
            if (i > 0) break;
            log.LogError("Failed to canonicalize XML fragment.");
            return false;
        }
    } else if (!canon.xmlCanonicalize(work, fragmentId, 0, out, log)) {
        log.LogError("Failed to canonicalize XML fragment.");
        return false;
    }
    text.takeSb(out);
    return true;
}

// Cuts from the first opening tag found through the 6 characters of the first end tag. Text
// without the namespace marker, or without both tags in that order, is left alone.
void _clsXmlDSigBase::postProcessTransformedXml(StringBuffer& text, LogBase& log) {
    // A SWIFT Alliance Access message is digested without its LAU element,
    // which carries the signature.
    if (!text.containsSubstring("urn:swift:saa:xsd:saa.2.0")) return;
    const char* s = text.getString();
    const char* open = strstr(s, "<LAU");
    const char* close = strstr(s, "</LAU>");
    if (!open || !close || open == s || open > close) return;
    log.LogInfo("Adjusting XML to canonicalized by removing <LAU ... </LAU>");
    text.removeChunk(static_cast<unsigned>(open - s), static_cast<unsigned>(close + 6 - open));
}

// Removes one element per round, for at most 13 rounds. A round finds an actor attribute, walks
// back to the "<" of its start tag, takes the name from there and cuts through the matching end
// tag. The second actor value is looked for only once the first no longer occurs.
void _clsXmlDSigBase::removeEbXmlFragments(StringBuffer& text) {
    static const char* const kActors[] = {"actor=\"http://schemas.xmlsoap.org/soap/actor/next\"",
                                          "actor=\"urn:oasis:names:tc:ebxml-msg:actor:nextMSH\""};
    for (int round = 0; round < 13; ++round) {
        // Fetched again in each round, because removeChunk changes the buffer these pointers refer
        // to.
        const char* s = text.getString();
        const char* at = strstr(s, kActors[0]);
        if (!at) at = strstr(s, kActors[1]);
        if (!at) return;
        const char* open = at;
        while (open > s && *open != '<') --open;
        if (open == s) return;
        const char* nameEnd = open + 1;
        while (*nameEnd && *nameEnd != ' ' && *nameEnd != '\t' && *nameEnd != '>') ++nameEnd;
        if (!*nameEnd) return;
        StringBuffer endTag("</");
        endTag.appendN(open + 1, static_cast<unsigned>(nameEnd - open - 1));
        const char* close = strstr(open, endTag.getString());
        const char* gt = close ? strchr(close, '>') : nullptr;
        if (!gt) return;
        text.removeChunk(static_cast<unsigned>(open - s), static_cast<unsigned>(gt + 1 - open));
    }
}

// Tries the actor expression first, then the exclusion of a named element, then the removal of
// signatures. Anything else is an error: skipping an unknown filter would digest content other
// than what was signed.
bool _clsXmlDSigBase::transformXPath(ClsXml& transform, StringBuffer& text, const char* algorithm, const char* xpath,
                                     LogBase& log) {
    LogContextExitor ctx(log, "transformXPath");
    log.LogData("transformAlgorithm", algorithm);
    log.LogData("xPath", xpath);
    StringBuffer x(xpath);
    x.trim2();
    StringBuffer alg(algorithm);
    bool removeAll = false;
    if (x.containsSubstring("ebxml-msg:actor:next")) {
        removeEbXmlFragments(text);
        log.LogInfo("transformXPathSuccess");
        return true;
    }
    StringBuffer qname, keyQname, keyValue;
    // excludedElementXPath requires "//" before the axis, so not(ancestor-or-self::ds:Signature)
    // isn't taken here and reaches the signature branch below. Filter 2.0 is kept out because its
    // expressions select nodes to combine, not a condition for keeping them.
    if (!alg.containsSubstring("2002/06/xmldsig-filter2") && excludedElementXPath(x, qname, keyQname, keyValue)) {
        XmlElementRemoval removal(qname.getString(), keyQname.getSize() ? keyQname.getString() : nullptr,
                                  keyValue.getString());
        unsigned removed = 0;
        if (!removal.removeFrom(text, removed, log)) return false;
        log.LogDataLong("numElementsRemoved", (int)removed);
        log.LogInfo("transformXPathSuccess");
        return true;
    }
    if (alg.containsSubstring("2002/06/xmldsig-filter2")) {
        // Filter 2.0: subtracting the signature elements.
        // One subtraction; a chain of filters is not approximated by its
        // first step.
        StringBuffer filter;
        if (transform.numChildrenHavingTagUtf8("*:XPath", log) != 1) {
            log.LogError("Only a single Filter 2.0 expression is supported.");
            return false;
        }
        ClsXml* child = transform.getChildWithTagUtf8("*:XPath");
        if (child) {
            child->getAttrValue("Filter", filter);
            child->deleteSelf();
        }
        // The filter type matters as much as the path: with intersect, the same path would keep
        // the signatures instead of dropping them.
        removeAll =
            filter.equals("subtract") && (x.equals("/descendant::ds:Signature") || x.equals("//ds:Signature") ||
                                          x.equals("/descendant::*[name()='ds:Signature']") ||
                                          x.equals("//dsig:Signature") || x.equals("/descendant::dsig:Signature"));
    } else {
        // The node-set expressions that keep everything but signatures.
        x.removeCharOccurances(' ');
        // Spaces are already gone, so not( ancestor-or-self::ds:Signature ) matches too. Prefixes
        // are compared as text, so a signature expression with a prefix other than ds or dsig
        // matches only in the local-name() form.
        removeAll = x.equals("not(ancestor-or-self::ds:Signature)") ||
                    x.equals("not(ancestor-or-self::dsig:Signature)") ||
                    x.equals("not(ancestor-or-self::*[local-name()='Signature'])");
    }
    if (!removeAll) {
        log.LogError("Unsupported XPath expression.");
        return false;
    }
    log.LogInfo("removing all Signatures from the XML to be canonicalized");
    XmlSigRemoval removal;
    _lvXmlDtd dtd;
    StringBuffer out;
    // The result is built in out, and text takes it over only when the removal succeeds.
    if (!removal.removeSignatures(text, dtd, out, log)) return false;
    text.takeSb(out);
    log.LogInfo("transformXPathSuccess");
    return true;
}
