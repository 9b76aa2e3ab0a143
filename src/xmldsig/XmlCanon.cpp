/*
 * Writes the canonical form of an XML document, or of one element chosen from it, in C14N 1.0,
 * exclusive C14N or C14N 1.1. A call first rewrites the text so that references to entities
 * holding markup become that markup, one level a pass. A single streaming walk then appends to the
 * output, keeping a stack of the open elements to work out which namespaces and xml:* attributes a
 * start tag needs. Outside the chosen element the sink is null, so the same code checks references
 * there without writing. Options are set on the XmlCanon object before the call and the walk reads
 * them from it.
 */
#include "xmldsig/XmlCanon.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/StringPair.h"
#include "core/lvStr.h"
#include "lumvek/LvSettings.h"
#include "xmldsig/XmlChars.h"
#include "xmldsig/_lvXmlSax.h"

namespace {

// The xml prefix is bound without any declaration, so inScope falls back on this URI, which
// attribute sorting then uses for names such as xml:lang.
const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

using NsDecl = std::pair<std::string, std::string>;  // prefix, URI

// The prefix of a qualified name ("" when it has none).
std::string prefixOf(const char* qname) {
    const char* colon = strchr(qname, ':');
    return colon ? std::string(qname, (size_t)(colon - qname)) : std::string();
}

// The result points into qname and lives no longer than it does. "xml:id" gives "id", and a name
// without a colon is returned whole.
const char* localOf(const char* qname) {
    const char* colon = strchr(qname, ':');
    return colon ? colon + 1 : qname;
}

// The prefix plays no part, so "xml:id" counts just as a plain "id" does.
bool isIdAttrName(const char* name) {
    const char* local = localOf(name);
    return lvStrICmp(local, "id") == 0 || lvStrICmp(local, "AssertionID") == 0;
}

// An attribute on its way to the output. uri stays empty for a name without a prefix, which makes
// such attributes sort ahead of those bound to a namespace.
struct Attr {
    std::string qname;
    std::string value;  // characters after normalization, unescaped
    std::string uri;
    // An index and not a pointer, because sorting moves the Attr objects and a pointer into a
    // moved string could dangle. It is 0 until emitOpenTag has the full list and fills it in.
    size_t localAt = 0;  // where the local name starts in qname
    const char* local() const { return qname.c_str() + localAt; }
};

// One pass over a document that finds, in its text content, each reference
// to an internal entity whose replacement text holds markup, itself or
// through the entities it refers to. XML reads replacement text as content,
// which the streaming walk cannot do from inside a text span; so such
// references are replaced by their text, one level a pass, before the walk.
// A CR of replacement text is a character (it came from a reference), so
// it goes in as a reference. Loops and chains too deep are left to the walk,
// which reports them.
class MarkupEntityExpander : public _lvXmlSax {
public:
    explicit MarkupEntityExpander(const _lvXmlDtd& dtd) : m_dtd(dtd) {}

    // Offsets count from the start of the parsed text, so expand must be given that same text. The
    // replacement text is not owned here and has to stay valid until expand has run.
    struct Reference {
        unsigned offset;  // of the '&'
        unsigned len;     // through the ';'
        const StringBuffer* text;
    };
    // In document order and without overlaps, which expand relies on when it copies the stretches
    // in between.
    std::vector<Reference> m_found;

    void characters(unsigned offset, const char* text, unsigned len, bool& abort, LogBase&) override {
        abort = false;
        const char* p = text;
        const char* end = text + len;
        while (p < end) {
            // An '&' inside a CDATA section is plain data, so the whole section is stepped over.
            // The length test keeps memcmp from reading past the end of the span.
            if (end - p >= 9 && memcmp(p, "<![CDATA[", 9) == 0) {
                const char* close = lvxml::find(p + 9, end, "]]>");
                p = close ? close + 3 : end;
                continue;
            }
            if (*p != '&') {
                ++p;
                continue;
            }
            const char* semi = static_cast<const char*>(memchr(p, ';', (size_t)(end - p)));
            if (!semi) return;  // the walk reports it
            const std::string name(p + 1, (size_t)(semi - p - 1));
            const StringBuffer* value = entity(name);
            std::vector<std::string> visiting;
            // For a span at offset 100 holding "ab&x;" this records offset 102 and length 3. The
            // list of visited names starts empty for each reference, while the cached answers last
            // for the whole pass.
            if (value && holdsMarkup(name, *value, visiting))
                m_found.push_back({offset + (unsigned)(p - text), (unsigned)(semi + 1 - p), value});
            p = semi + 1;
        }
    }

    // The text with the references found replaced; fragmentOffset, when
    // not 0, follows the text it pointed at.
    void expand(const StringBuffer& in, StringBuffer& out, unsigned& fragmentOffset) const {
        out.clear();
        const char* base = in.getString();
        unsigned from = 0;
        unsigned shift = 0;
        for (const Reference& r : m_found) {
            // Copies what lies between the last reference and this one. The subtraction is
            // unsigned, so it needs the references in ascending order.
            out.appendN(base + from, r.offset - from);
            const unsigned before = out.getSize();
            const char* t = r.text->getString();
            const char* tEnd = t + r.text->getSize();
            for (const char* run = t; run < tEnd;) {
                // A raw CR would be read as a line end by the next parse and turned into LF, so
                // each one grows into the five characters of its reference.
                const char* cr = static_cast<const char*>(memchr(run, '\r', (size_t)(tEnd - run)));
                out.appendN(run, (unsigned)((cr ? cr : tEnd) - run));
                if (!cr) break;
                out.append("&#xD;");
                run = cr + 1;
            }
            // Only references that begin before the fragment move it; the test uses the old
            // offset, which is why the shift is added after the loop. The arithmetic may wrap:
            // replacing a 6-character reference by "<b/>" adds 4 - 6, and the later unsigned
            // addition then moves the offset back by 2.
            if (fragmentOffset > r.offset) shift += (out.getSize() - before) - r.len;
            from = r.offset + r.len;
        }
        out.appendN(base + from, in.getSize() - from);
        if (fragmentOffset) fragmentOffset += shift;
    }

private:
    const StringBuffer* entity(const std::string& name) const {
        // A name starting with '#' is a character reference, which yields one character and never
        // markup.
        return name.empty() || name[0] == '#' ? nullptr : m_dtd.getEntity(name.c_str());
    }

    // Each entity's answer is kept: a billion laughs asks the same few
    // names a billion times.
    bool holdsMarkup(const std::string& name, const StringBuffer& value, std::vector<std::string>& visiting) {
        // The answer depends on the entity's name alone, so it can be shared by all references of
        // the pass.
        const auto known = m_holdsMarkup.find(name);
        if (known != m_holdsMarkup.end()) return known->second;
        if (value.containsChar('<')) return m_holdsMarkup[name] = true;
        // This false is not cached, since it comes from the path taken to the name and not from
        // the entity's own text.
        if (visiting.size() >= XmlCanon::kMaxEntityDepth ||
            std::find(visiting.begin(), visiting.end(), name) != visiting.end())
            return false;
        visiting.push_back(name);
        bool found = false;
        const char* p = value.getString();
        const char* end = p + value.getSize();
        // p may stand at the end after a reference that closes the text; memchr is then given zero
        // bytes and returns null, which ends the loop. The first inner entity with markup ends it
        // too.
        while (!found && (p = static_cast<const char*>(memchr(p, '&', (size_t)(end - p)))) != nullptr) {
            const char* semi = static_cast<const char*>(memchr(p, ';', (size_t)(end - p)));
            if (!semi) break;
            const std::string inner(p + 1, (size_t)(semi - p - 1));
            const StringBuffer* text = entity(inner);
            found = text && holdsMarkup(inner, *text, visiting);
            p = semi + 1;
        }
        // The loop above has no return in it, so each name pushed is popped again.
        visiting.pop_back();
        return m_holdsMarkup[name] = found;
    }

    const _lvXmlDtd& m_dtd;
    std::map<std::string, bool> m_holdsMarkup;
};

}  // namespace

// The walk itself: the reader's handlers, with the state of one call.
class XmlCanonWalker : public _lvXmlSax {
public:
    // Without an Id, an offset or the authenticate mode the whole document is emitted from the
    // start. The stop depth of -1 can then never equal a real depth, so emission does not end.
    // m_emitting is initialized from m_wholeDocument and must stay declared after it.
    XmlCanonWalker(XmlCanon& opts, StringBuffer& out, const std::string& fragmentId, unsigned fragmentOffset)
        : m_opts(opts), m_out(out), m_fragmentId(fragmentId), m_fragmentOffset(fragmentOffset),
          m_wholeDocument(fragmentId.empty() && fragmentOffset == 0 && !opts.m_authenticateOnly),
          m_exclusive(opts.m_mode == XML_CANON_EXCL_C14N), m_emitting(m_wholeDocument), m_stopDepth(-1), m_depth(0),
          m_completed(0), m_rootDone(false), m_failed(false), m_expanded(0) {}

    bool failed() const { return m_failed; }

    void startElement(unsigned offset, StringBuffer& qname, bool isEmpty, _lvXmlContext& nsDecls, ExtPtrArray& attrs,
                      bool& abort, LogBase& log) override;
    void endElement(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log) override;
    void characters(unsigned offset, const char* text, unsigned len, bool& abort, LogBase& log) override;
    void comment(unsigned offset, const char* text, unsigned len, bool inDocument, bool& abort, LogBase& log) override;
    void processingInstruction(unsigned offset, const char* text, unsigned len, bool inDocument, bool& abort,
                               LogBase& log) override;

private:
    // What an open element leaves for its descendants to look up. decls and rendered can differ:
    // in exclusive mode a declaration that the element does not use itself is kept in decls, and
    // is written on the first descendant that needs it.
    struct Frame {
        std::string qname;
        std::vector<NsDecl> decls;     // declared on this element, URIs decoded
        std::vector<NsDecl> rendered;  // rendered on this element
        // The values are as the reader gave them; emitOpenTag decodes one when a fragment inherits
        // it.
        std::vector<NsDecl> xmlAttrs;  // its xml:* attributes, inherited by an inclusive fragment
        // Set when the element's tags are written. endElement reads it, and renderedInEffect stops
        // at the first ancestor without it.
        bool output = false;
    };

    // Returns false so that a caller can log, mark the walk as failed and leave in one statement.
    bool fail(const char* message, LogBase& log) {
        log.LogError(message);
        m_failed = true;
        return false;
    }
    // The walker's output passes through put and putChar, and both drop it while there is no sink.
    // Code that writes therefore need not ask whether it is inside the fragment.
    void put(const char* s, size_t n) {
        if (m_sink) m_sink->appendN(s, (unsigned)n);
    }
    void put(const char* s) { put(s, strlen(s)); }
    void putChar(char c) {
        if (m_sink) m_sink->appendChar(c);
    }

    // Lookups over the open elements, innermost first.
    const std::string* inScope(const std::string& prefix) const;
    const std::string* renderedInEffect(const std::string& prefix) const;

    bool selects(unsigned offset, ExtPtrArray& attrs, LogBase& log);
    bool emitOpenTag(Frame& f, bool apex, ExtPtrArray& attrs, LogBase& log);
    void collectNamespaces(Frame& f, bool apex, const std::vector<Attr>& attrs, std::vector<NsDecl>& out, LogBase& log);
    // Adds the in-scope declaration of prefix unless the output ancestors
    // already render the same one; logName names the rule in the verbose
    // log.
    void considerNs(const std::string& prefix, std::vector<NsDecl>& out, const char* logName, LogBase& log);
    void popFrame();

    // Text content: references resolved, CDATA opened, escaped. fromEntity
    // marks replacement text, where a CR is a character of its own (it came
    // from a character reference) and markup is not supported.
    bool emitContent(const char* p, const char* end, bool fromEntity, unsigned depth, LogBase& log);
    bool emitCharRef(const char* body, const char* semi, LogBase& log);
    // Attribute value characters after XML's normalization, unescaped.
    bool decodeAttrValue(const char* p, const char* end, bool fromEntity, unsigned depth, std::string& chars,
                         LogBase& log);
    const StringBuffer* enterEntity(const std::string& name, unsigned depth, LogBase& log);
    void leaveEntity() { m_resolving.pop_back(); }
    void putEscapedAttr(const std::string& chars);
    void putNormalizedLines(const char* p, const char* end);

    XmlCanon& m_opts;
    StringBuffer& m_out;
    StringBuffer* m_sink = nullptr;  // m_out while emitting, else null
    const std::string m_fragmentId;
    // Set to 0 by popFrame once the fragment is closed, so that no later element is chosen by it.
    unsigned m_fragmentOffset;
    const bool m_wholeDocument;
    const bool m_exclusive;
    bool m_emitting;
    // The number of elements still open after the fragment's own element closes, or -1 before one
    // is found.
    int m_stopDepth;
    size_t m_depth;
    std::vector<Frame> m_frames;  // reused: only the first m_depth are open
    // How many fragments have been closed. selects uses it to spot a second element with the Id
    // and to stop after the first authenticated one.
    int m_completed;
    bool m_rootDone;
    bool m_failed;
    // Size of all replacement text entered so far in the walk. It is not reset between text nodes
    // or attributes, so the limit covers the document as a whole.
    size_t m_expanded;
    // The entities being expanded at this moment, outermost first. A name that turns up again
    // while listed is a loop.
    std::vector<std::string> m_resolving;
    std::string m_scratch;

    friend class XmlCanon;
};

const std::string* XmlCanonWalker::inScope(const std::string& prefix) const {
    static const std::string xmlNs(kXmlNamespace);
    // Starts at the current element, whose own declarations already count for its name and
    // attributes. The pointer returned may lead into a frame, so it must not be kept once frames
    // change. An empty URI means the default namespace was undeclared, which is not the same as
    // null.
    for (size_t i = m_depth; i-- > 0;)
        for (const NsDecl& d : m_frames[i].decls)
            if (d.first == prefix) return &d.second;
    return prefix == "xml" ? &xmlNs : nullptr;
}

// What the nearest output ancestors rendered for the prefix.
const std::string* XmlCanonWalker::renderedInEffect(const std::string& prefix) const {
    // Skips the current element: with three open, i takes 1 and then 0. At least one element must
    // be open, or the unsigned subtraction would wrap.
    for (size_t i = m_depth - 1; i-- > 0;) {
        const Frame& f = m_frames[i];
        // Above the fragment's own element nothing was written, so a reader of the output would
        // see no declarations from there.
        if (!f.output) break;
        for (const NsDecl& d : f.rendered)
            if (d.first == prefix) return &d.second;
    }
    return nullptr;
}

// Tells whether the fragment starts at this element, by the authenticate attribute, by Id or by
// offset. A false can also mean failure, which the caller learns from m_failed.
bool XmlCanonWalker::selects(unsigned offset, ExtPtrArray& attrs, LogBase& log) {
    if (m_opts.m_authenticateOnly) {
        // In this mode the Id only has to be present; its value is not compared with the
        // attributes.
        if (m_fragmentId.empty() || m_completed > 0) return false;
        for (int i = 0; i < attrs.getSize(); ++i) {
            const StringPair* a = static_cast<const StringPair*>(attrs.elementAt(i));
            if (!a || lvStrICmp(localOf(a->getKey()), "authenticate") != 0 || strcmp(a->getValue(), "true") != 0)
                continue;
            // With an index of 1 the first match raises the count from 0 to 1 and is passed over,
            // and the second is taken. The count is kept in the options object and so outlasts
            // this walk.
            if (m_opts.m_authenticateSeen >= m_opts.m_authenticateIndex) return true;
            ++m_opts.m_authenticateSeen;
            return false;
        }
        return false;
    }
    if (!m_fragmentId.empty()) {
        bool carries = false;
        for (int i = 0; i < attrs.getSize() && !carries; ++i) {
            const StringPair* a = static_cast<const StringPair*>(attrs.elementAt(i));
            carries = a && isIdAttrName(a->getKey()) && m_fragmentId == a->getValue();
        }
        if (!carries) return false;
        // A second element with the Id could be the one another step
        // reads: the choice would be ambiguous.
        if (m_completed > 0 || m_emitting) {
            // m_emitting covers a duplicate nested inside the fragment, m_completed one that comes
            // after it.
            fail("More than one element carries the fragment Id.", log);
            log.LogData("fragmentId", m_fragmentId.c_str());
            return false;
        }
        return true;
    }
    // The offset need not hit a '<' exactly: the first element that starts at or after it is
    // taken.
    return !m_emitting && m_fragmentOffset != 0 && offset >= m_fragmentOffset;
}

// The order matters here. The frame is filled first because emitOpenTag looks up the element's own
// declarations in it, and the sink is set before the tag is written so that the fragment includes
// its own start tag.
void XmlCanonWalker::startElement(unsigned offset, StringBuffer& qname, bool isEmpty, _lvXmlContext& nsDecls,
                                  ExtPtrArray& attrs, bool& abort, LogBase& log) {
    abort = false;
    // Growing the vector may move the frames, so the reference is taken only afterwards.
    if (m_frames.size() <= m_depth) m_frames.resize(m_depth + 1);
    Frame& f = m_frames[m_depth++];
    f.qname.assign(qname.getString(), qname.getSize());
    // A reused frame still holds the data of an earlier element at this depth, and the lookups
    // would take it for real.
    f.decls.clear();
    f.rendered.clear();
    f.xmlAttrs.clear();
    f.output = false;
    for (int i = 0; i < nsDecls.getSize(); ++i) {
        const _lvXmlNamespace* ns = nsDecls.declAt(i);
        std::string uri;
        // Decoded outside the fragment as well, since a descendant chosen later may have to render
        // this declaration.
        if (!decodeAttrValue(ns->m_uri.getString(), ns->m_uri.getString() + ns->m_uri.getSize(), false, 0, uri, log)) {
            abort = true;
            return;
        }
        f.decls.emplace_back(std::string(ns->m_prefix.getString(), ns->m_prefix.getSize()), std::move(uri));
    }
    for (int i = 0; i < attrs.getSize(); ++i) {
        const StringPair* a = static_cast<const StringPair*>(attrs.elementAt(i));
        // Collected for elements outside the fragment too, because an inclusive fragment further
        // down may inherit them. The colon in the test keeps "xmlns:" names out.
        if (a && strncmp(a->getKey(), "xml:", 4) == 0) f.xmlAttrs.emplace_back(a->getKey(), a->getValue());
    }

    bool apex = false;
    const bool selected = selects(offset, attrs, log);
    // A plain "not this one" and a duplicate Id both come back as false; only the flag tells them
    // apart.
    if (m_failed) {
        abort = true;
        return;
    }
    if (selected && !m_emitting) {
        m_emitting = true;
        apex = true;
        // m_depth already counts this element. For one at depth 3 the stop depth is 2, the value
        // popFrame reaches when it closes.
        m_stopDepth = (int)m_depth - 1;
    }
    if (m_emitting) {
        f.output = true;
        m_sink = &m_out;
        if (m_wholeDocument && m_depth == 1) apex = true;
    }
    // Called for elements that are not output as well, so a bad reference in an attribute fails
    // the call wherever it stands.
    if (!emitOpenTag(f, apex, attrs, log)) {
        abort = true;
        return;
    }
    // Canonical XML has no empty-element tags: <a/> is written as <a></a>. The frame is closed
    // here, with no wait for endElement.
    if (isEmpty) {
        if (f.output) {
            put("</", 2);
            put(f.qname.data(), f.qname.size());
            putChar('>');
        }
        popFrame();
    }
}

void XmlCanonWalker::endElement(unsigned, unsigned, const char*, bool& abort, LogBase&) {
    abort = false;
    // The name comes from the frame filled at the start tag. This needs an open element, so it
    // relies on the reader pairing its start and end calls.
    const Frame& f = m_frames[m_depth - 1];
    if (f.output) {
        put("</", 2);
        put(f.qname.data(), f.qname.size());
        putChar('>');
    }
    // Must follow the end tag, since closing the fragment's own element clears the sink and the
    // tag would be lost.
    popFrame();
}

void XmlCanonWalker::popFrame() {
    --m_depth;
    if (m_depth == 0) m_rootDone = true;
    // The depth has just dropped to what it was before the fragment began, so its own element is
    // the one that closed.
    if (m_emitting && (int)m_depth == m_stopDepth) {
        m_emitting = false;
        m_sink = nullptr;
        ++m_completed;
        m_fragmentOffset = 0;
    }
}

void XmlCanonWalker::considerNs(const std::string& prefix, std::vector<NsDecl>& out, const char* logName,
                                LogBase& log) {
    // Keeps each prefix once in the list, however many names use it.
    for (const NsDecl& d : out)
        if (d.first == prefix) return;
    const std::string* v = inScope(prefix);
    const std::string* r = renderedInEffect(prefix);
    static const std::string empty;
    // For the default namespace no declaration and an empty one mean the same. If an output
    // ancestor rendered xmlns="urn:a" and this element has xmlns="", then "" differs from "urn:a"
    // and xmlns="" is written. With nothing rendered above, "" equals "" and nothing is.
    if (prefix.empty()) {
        if (!v) v = &empty;
        if (*v == (r ? *r : empty)) return;
    } else {
        // A prefix with no declaration in scope is passed over without an error, and xml is never
        // written out.
        if (!v || v->empty() || prefix == "xml") return;
        if (r && *r == *v) return;
    }
    out.emplace_back(prefix, *v);
    if (LvSettings::m_verboseXmlDsigVerify) log.LogData(logName, prefix.c_str());
}

// Picks the declarations to write on this element. The inclusive modes go by what is declared, the
// exclusive one by which prefixes the element and its attributes use, plus the listed prefixes.
void XmlCanonWalker::collectNamespaces(Frame& f, bool apex, const std::vector<Attr>& attrs, std::vector<NsDecl>& out,
                                       LogBase& log) {
    // When this is off, the inclusive modes write no declarations at all and the exclusive mode
    // ignores its prefix list.
    const bool inclusiveRule = m_opts.m_renderInclusiveNs;
    if (!m_exclusive) {
        if (!inclusiveRule) return;
        if (apex) {
            // Every namespace in scope, the nearest declaration of each prefix.
            std::vector<std::string> shadowed;
            for (size_t i = m_depth; i-- > 0;)
                for (const NsDecl& d : m_frames[i].decls) {
                    if (d.first == "xml" || std::find(shadowed.begin(), shadowed.end(), d.first) != shadowed.end())
                        continue;
                    // Noted even when the declaration is not rendered, so that an inner xmlns=""
                    // hides an outer default namespace. If p is urn:1 outside and urn:2 inside,
                    // only urn:2 is added.
                    shadowed.push_back(d.first);
                    // An undeclared default namespace renders as nothing.
                    if (!(d.first.empty() && d.second.empty())) out.push_back(d);
                }
        } else {
            // Ancestors inside the output have rendered the rest, so only the element's own
            // declarations can change anything; considerNs drops those that repeat what is in
            // effect.
            for (const NsDecl& d : f.decls)
                if (d.first != "xml") considerNs(d.first, out, "addNamespaceForEmit_5", log);
        }
        return;
    }
    const std::string elementPrefix = prefixOf(f.qname.c_str());
    // An element without a prefix uses the default namespace, so the empty prefix is considered as
    // well.
    considerNs(elementPrefix, out, elementPrefix.empty() ? "addNamespaceForEmit_2" : "addNamespaceForEmit_1", log);
    for (const Attr& a : attrs) {
        const std::string p = prefixOf(a.qname.c_str());
        // The default namespace does not apply to attributes, so one without a prefix uses no
        // namespace.
        if (!p.empty()) considerNs(p, out, "addNamespaceForEmit_3", log);
    }
    if (!inclusiveRule) return;
    // Listed prefixes are considered on each output element whether used there or not, but one
    // already rendered with the same URI is not repeated.
    for (int i = 0; i < m_opts.m_inclusivePrefixes.getSize(); ++i) {
        const StringBuffer* item = m_opts.m_inclusivePrefixes.sbAt(i);
        if (!item) continue;
        const std::string p = item->equals("#default") ? std::string() : std::string(item->getString());
        if (p.empty() && !inScope(p)) continue;
        considerNs(p, out, "addNamespaceForEmit_5", log);
    }
}

// Works in two parts: attributes are completed, decoded and checked for any element, then the tag
// is put together for those that are output. f must be the innermost frame, as the lookups start
// from there.
bool XmlCanonWalker::emitOpenTag(Frame& f, bool apex, ExtPtrArray& rawAttrs, LogBase& log) {
    const _lvXmlDtd& dtd = *m_opts.m_dtd;
    // Defaults go in before decoding, so they are normalized, sorted and written like attributes
    // given in the document.
    dtd.getDefaultAttrs(f.qname.c_str(), rawAttrs, log);
    std::vector<Attr> attrs;
    attrs.reserve((size_t)rawAttrs.getSize());
    for (int i = 0; i < rawAttrs.getSize(); ++i) {
        const StringPair* a = static_cast<const StringPair*>(rawAttrs.elementAt(i));
        if (!a) continue;
        const char* name = a->getKey();
        // The frame's declarations were taken from the reader before the defaults were added, so a
        // declaration arriving here would be unknown to inScope.
        if (strcmp(name, "xmlns") == 0 || strncmp(name, "xmlns:", 6) == 0)
            return fail("A namespace declaration defaulted by the DTD is not supported.", log);
        Attr attr;
        attr.qname = name;
        const char* v = a->getValue();
        if (!decodeAttrValue(v, v + strlen(v), false, 0, attr.value, log)) return false;
        const StringBuffer* type = dtd.getAttrType(f.qname.c_str(), name);
        if (type) {
            // A declared type other than CDATA trims and collapses blanks.
            std::string collapsed;
            for (char c : attr.value) {
                // Tabs and line ends of the source are blanks by now, so testing for ' ' is
                // enough; a tab from a character reference is kept. The value "  a  b " becomes "a
                // b": leading and repeated blanks are skipped here, and the last one is removed
                // after the loop.
                if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) continue;
                collapsed.push_back(c);
            }
            if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
            attr.value.swap(collapsed);
        }
        attrs.push_back(std::move(attr));
    }
    // The checks above are all that an element outside the output needs.
    if (!f.output) return true;

    const bool v11 = m_opts.m_mode == XML_CANON_C14N11;
    if (apex && (v11 || m_opts.m_mode == XML_CANON_C14N)) {
        // The inclusive forms carry the ancestors' xml:* attributes onto the
        // fragment, the nearest one of each name: 1.0 every one of them,
        // 1.1 xml:lang and xml:space only (xml:id stays where it is, and an
        // xml:base would need its URI joined with the ancestors', refused).
        for (size_t i = m_depth - 1; i-- > 0;)
            for (const NsDecl& x : m_frames[i].xmlAttrs) {
                // Tested before the look for an attribute of the same name, so an ancestor's
                // xml:base is refused even if the element has its own.
                if (v11 && x.first == "xml:base")
                    return fail("An inherited xml:base is not supported in C14N 1.1.", log);
                if (v11 && x.first != "xml:lang" && x.first != "xml:space") continue;
                bool have = false;
                for (const Attr& a : attrs) have = have || a.qname == x.first;
                if (have) continue;
                Attr attr;
                attr.qname = x.first;
                if (!decodeAttrValue(x.second.data(), x.second.data() + x.second.size(), false, 0, attr.value, log))
                    return false;
                attrs.push_back(std::move(attr));
            }
    }

    for (Attr& a : attrs) {
        // Done only now, when inherited attributes are in the list too and need the same sort
        // keys.
        a.localAt = (size_t)(localOf(a.qname.c_str()) - a.qname.c_str());
        const std::string p = prefixOf(a.qname.c_str());
        if (!p.empty()) {
            const std::string* uri = inScope(p);
            if (uri) a.uri = *uri;
        }
    }
    std::vector<NsDecl> ns;
    collectNamespaces(f, apex, attrs, ns, log);
    // The empty prefix is the smallest string, so xmlns comes before any xmlns:p. No prefix occurs
    // twice, so the order is fully determined.
    std::sort(ns.begin(), ns.end(), [](const NsDecl& a, const NsDecl& b) { return a.first < b.first; });
    // This option sorts by the name as written and not by namespace. With b:x in urn:1 and a:y in
    // urn:2, the option puts a:y first, while the normal order puts b:x first because urn:1 is
    // less than urn:2.
    if (m_opts.m_attrSortingBug) {
        std::sort(attrs.begin(), attrs.end(), [](const Attr& a, const Attr& b) { return a.qname < b.qname; });
    } else {
        std::sort(attrs.begin(), attrs.end(), [](const Attr& a, const Attr& b) {
            const int c = a.uri.compare(b.uri);
            return c != 0 ? c < 0 : strcmp(a.local(), b.local()) < 0;
        });
    }

    putChar('<');
    put(f.qname.data(), f.qname.size());
    for (const NsDecl& d : ns) {
        put(d.first.empty() ? " xmlns" : " xmlns:");
        put(d.first.data(), d.first.size());
        put("=\"", 2);
        putEscapedAttr(d.second);
        putChar('"');
        // Recorded for renderedInEffect, which keeps descendants from writing the same declaration
        // again.
        f.rendered.push_back(d);
    }
    for (const Attr& a : attrs) {
        putChar(' ');
        put(a.qname.data(), a.qname.size());
        put("=\"", 2);
        putEscapedAttr(a.value);
        putChar('"');
    }
    putChar('>');
    return true;
}

// Takes decoded characters, so any tab or line break still present came from a character reference
// and must go out as one; a later parse would turn a bare one into a blank. '>' is left as it is
// here, unlike in text.
void XmlCanonWalker::putEscapedAttr(const std::string& chars) {
    if (!m_sink) return;
    const char* p = chars.data();
    const char* end = p + chars.size();
    const char* run = p;
    for (; p < end; ++p) {
        const char* rep;
        switch (*p) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '"': rep = "&quot;"; break;
            case '\t': rep = "&#x9;"; break;
            case '\n': rep = "&#xA;"; break;
            case '\r': rep = "&#xD;"; break;
            // Goes on with the for loop, so a plain character just lengthens the run that the next
            // special character or the end writes out.
            default: continue;
        }
        put(run, (size_t)(p - run));
        put(rep);
        run = p + 1;
    }
    put(run, (size_t)(end - run));
}

// A non-null result has put the name on m_resolving, and the caller must call leaveEntity when
// done with the text. After a null nothing was pushed and the walk is marked as failed.
const StringBuffer* XmlCanonWalker::enterEntity(const std::string& name, unsigned depth, LogBase& log) {
    const StringBuffer* text = m_opts.m_dtd->getEntity(name.c_str());
    if (!text) {
        fail("No entity definition found", log);
        log.LogData("entityName", name.c_str());
        return nullptr;
    }
    if (std::find(m_resolving.begin(), m_resolving.end(), name) != m_resolving.end()) {
        fail("Recursive entity reference.", log);
        log.LogData("entityName", name.c_str());
        return nullptr;
    }
    // A reference in the document itself has depth 0, one in its replacement text depth 1, and so
    // on.
    if (depth >= XmlCanon::kMaxEntityDepth) {
        fail("Entity references are nested too deeply.", log);
        log.LogData("entityName", name.c_str());
        return nullptr;
    }
    // Counted per use, not per entity: 1,000 bytes referenced 50 times count as 50,000. The test
    // comes before the text is expanded, and uses outside the fragment count as well.
    m_expanded += text->getSize();
    if (m_expanded > XmlCanon::kMaxEntityExpansion) {
        fail("Entity expansion exceeds the size limit.", log);
        log.LogData("entityName", name.c_str());
        return nullptr;
    }
    m_resolving.push_back(name);
    return text;
}

bool XmlCanonWalker::emitCharRef(const char* body, const char* semi, LogBase& log) {
    uint32_t code;
    // body starts after the '#', so for "&#60;" it is "60", and the output is "&lt;".
    if (!lvxml::decodeCharRef(body, semi, code)) return fail("Invalid character reference.", log);
    switch (code) {
        case '&': put("&amp;"); break;
        case '<': put("&lt;"); break;
        case '>': put("&gt;"); break;
        // Kept as a reference, since a bare CR would be read back as a line end.
        case '\r': put("&#xD;"); break;
        default:
            if (m_sink) {
                m_scratch.clear();
                lvxml::appendUtf8(m_scratch, code);
                put(m_scratch.data(), m_scratch.size());
            }
    }
    return true;
}

// run marks the start of plain text not yet written; each special character first writes that
// stretch and then its own replacement. Replacement text of entities goes through the same
// function with fromEntity set.
bool XmlCanonWalker::emitContent(const char* p, const char* end, bool fromEntity, unsigned depth, LogBase& log) {
    const char* run = p;
    while (p < end) {
        const char c = *p;
        if (c != '&' && c != '<' && c != '>' && c != '\r') {
            ++p;
            continue;
        }
        put(run, (size_t)(p - run));
        if (c == '>') {
            put("&gt;");
            ++p;
        } else if (c == '\r') {
            // A CR before LF is dropped and the LF goes out with the next run, so "a\r\nb" and
            // "a\rb" both give "a\nb".
            if (fromEntity)
                put("&#xD;");
            else if (p + 1 >= end || p[1] != '\n')
                putChar('\n');
            ++p;
        } else if (c == '<') {
            // References to entities with markup were replaced before the walk, so this meets what
            // that step left alone.
            if (fromEntity) return fail("An entity whose text holds markup is not supported.", log);
            // The reader passes only CDATA sections inside text.
            const char* body = p + 9;
            const char* close = lvxml::find(body, end, "]]>");
            if (!close) return fail("Unterminated CDATA section.", log);
            for (const char* q = body; q < close; ++q) {
                switch (*q) {
                    case '&': put("&amp;"); break;
                    case '<': put("&lt;"); break;
                    case '>': put("&gt;"); break;
                    case '\r':
                        if (q + 1 >= close || q[1] != '\n') putChar('\n');
                        break;
                    default: {
                        // Writes a stretch of ordinary characters at once and leaves q on its last
                        // one, from where the loop steps on.
                        const char* r = q;
                        while (q + 1 < close && q[1] != '&' && q[1] != '<' && q[1] != '>' && q[1] != '\r') ++q;
                        put(r, (size_t)(q + 1 - r));
                    }
                }
            }
            p = close + 3;
        } else {
            const char* semi = static_cast<const char*>(memchr(p, ';', (size_t)(end - p)));
            if (!semi) return fail("Non-terminated entity.", log);
            const char* name = p + 1;
            const size_t n = (size_t)(semi - name);
            if (n > 0 && *name == '#') {
                if (!emitCharRef(name + 1, semi, log)) return false;
            } else if (n == 3 && memcmp(name, "amp", 3) == 0) {
                put("&amp;");
            } else if (n == 2 && memcmp(name, "lt", 2) == 0) {
                put("&lt;");
            } else if (n == 2 && memcmp(name, "gt", 2) == 0) {
                put("&gt;");
            } else if (n == 4 && memcmp(name, "quot", 4) == 0) {
                // Quotes need no escape in text, so both quote references become the plain
                // character, while amp, lt and gt stay escaped.
                putChar('"');
            } else if (n == 4 && memcmp(name, "apos", 4) == 0) {
                putChar('\'');
            } else {
                // The five predefined names are dealt with above, so the DTD is not asked about
                // them.
                const StringBuffer* text = enterEntity(std::string(name, n), depth, log);
                if (!text) return false;
                const bool ok =
                    emitContent(text->getString(), text->getString() + text->getSize(), true, depth + 1, log);
                // Comes before the test of ok, so the list of open entities is balanced on failure
                // too.
                leaveEntity();
                if (!ok) return false;
            }
            p = semi + 1;
        }
        run = p;
    }
    put(run, (size_t)(end - run));
    return true;
}

bool XmlCanonWalker::decodeAttrValue(const char* p, const char* end, bool fromEntity, unsigned depth,
                                     std::string& chars, LogBase& log) {
    // Only the outermost call starts afresh; calls for replacement text add to the same string.
    if (depth == 0) chars.clear();
    while (p < end) {
        const char c = *p;
        // Blanks out only literal tabs and line ends. A character such as "&#x9;" is added
        // directly further down and stays a tab.
        if (c == '\t' || c == '\n') {
            chars.push_back(' ');
            ++p;
        } else if (c == '\r') {
            // CR LF of the document is one line end, so one blank.
            if (fromEntity || p + 1 >= end || p[1] != '\n') chars.push_back(' ');
            ++p;
        } else if (c == '<') {
            // Refused in the document and in replacement text alike. "&lt;" is allowed, since it
            // adds its character without passing this test.
            return fail("An attribute value holds a '<'.", log);
        } else if (c == '&') {
            const char* semi = static_cast<const char*>(memchr(p, ';', (size_t)(end - p)));
            if (!semi) return fail("Non-terminated entity.", log);
            const char* name = p + 1;
            const size_t n = (size_t)(semi - name);
            if (n > 0 && *name == '#') {
                uint32_t code;
                if (!lvxml::decodeCharRef(name + 1, semi, code)) return fail("Invalid character reference.", log);
                lvxml::appendUtf8(chars, code);
            } else if (n == 3 && memcmp(name, "amp", 3) == 0) {
                chars.push_back('&');
            } else if (n == 2 && memcmp(name, "lt", 2) == 0) {
                chars.push_back('<');
            } else if (n == 2 && memcmp(name, "gt", 2) == 0) {
                chars.push_back('>');
            } else if (n == 4 && memcmp(name, "quot", 4) == 0) {
                chars.push_back('"');
            } else if (n == 4 && memcmp(name, "apos", 4) == 0) {
                chars.push_back('\'');
            } else {
                const StringBuffer* text = enterEntity(std::string(name, n), depth, log);
                if (!text) return false;
                const bool ok = decodeAttrValue(text->getString(), text->getString() + text->getSize(), true, depth + 1,
                                                chars, log);
                leaveEntity();
                if (!ok) return false;
            }
            p = semi + 1;
        } else {
            const char* r = p;
            while (p < end && *p != '\t' && *p != '\n' && *p != '\r' && *p != '<' && *p != '&') ++p;
            chars.append(r, (size_t)(p - r));
        }
        // Bounds the decoded value itself, plain characters included, while enterEntity bounds the
        // sum of replacement text.
        if (chars.size() > XmlCanon::kMaxEntityExpansion) return fail("Entity expansion exceeds the size limit.", log);
    }
    return true;
}

void XmlCanonWalker::characters(unsigned, const char* text, unsigned len, bool& abort, LogBase& log) {
    // References are checked outside the fragment too: an undefined entity
    // anywhere fails the call.
    abort = !emitContent(text, text + len, false, 0, log);
    if (abort) log.LogError("Error emitting text node.");
}

// Changes CR LF and lone CR to LF and nothing else, because comments and processing instructions
// are not escaped.
void XmlCanonWalker::putNormalizedLines(const char* p, const char* end) {
    const char* run = p;
    for (; p < end; ++p) {
        if (*p != '\r') continue;
        put(run, (size_t)(p - run));
        if (p + 1 >= end || p[1] != '\n') putChar('\n');
        run = p + 1;
    }
    put(run, (size_t)(end - run));
}

void XmlCanonWalker::comment(unsigned, const char* text, unsigned len, bool inDocument, bool& abort, LogBase&) {
    abort = false;
    if (!m_opts.m_withComments) return;
    // Inside the document element the sink alone decides whether the comment is written.
    if (inDocument) {
        putNormalizedLines(text, text + len);
        return;
    }
    // Comments before or after the document element belong to no fragment.
    if (!m_wholeDocument) return;
    StringBuffer* saved = m_sink;
    m_sink = &m_out;
    // The line break goes between the comment and the root element: after a comment that precedes
    // the root, before one that follows it.
    if (m_rootDone) putChar('\n');
    putNormalizedLines(text, text + len);
    if (!m_rootDone) putChar('\n');
    m_sink = saved;
}

void XmlCanonWalker::processingInstruction(unsigned, const char* text, unsigned len, bool inDocument, bool& abort,
                                           LogBase&) {
    abort = false;
    if (!inDocument && (!m_wholeDocument || !m_opts.m_keepOuterPis)) return;
    StringBuffer* saved = m_sink;
    if (!inDocument) m_sink = &m_out;
    if (!inDocument && m_rootDone) putChar('\n');
    // "<?", the target, and the data after the blanks that follow it.
    const char* end = text + len - 2;
    const char* p = text + 2;
    while (p < end && !lvxml::isSpace(*p)) ++p;
    put(text, (size_t)(p - text));
    p = lvxml::skipSpace(p, end);
    if (p < end) {
        putChar(' ');
        putNormalizedLines(p, end);
    }
    put("?>", 2);
    if (!inDocument && !m_rootDone) putChar('\n');
    // A processing instruction at the top level must leave the sink as it found it.
    m_sink = saved;
}

// By default a call uses exclusive canonicalization, drops comments, keeps processing instructions
// outside the root and looks for no authenticate attribute.
XmlCanon::XmlCanon()
    : m_mode(XML_CANON_EXCL_C14N), m_withComments(false), m_keepOuterPis(true), m_authenticateOnly(false),
      m_authenticateIndex(0), m_authenticateSeen(0), m_attrSortingBug(false), m_renderInclusiveNs(true) {
    m_inclusivePrefixes.setOwnsObjects(true);
}

XmlCanon::~XmlCanon() {}

// Replaces the earlier list; null leaves it empty. In exclusive mode the item "#default" stands
// for the default namespace.
void XmlCanon::setInclusivePrefixes(const char* prefixList) {
    m_inclusivePrefixes.removeAllObjects();
    if (!prefixList) return;
    StringBuffer list(prefixList);
    list.split(m_inclusivePrefixes, ' ', false, false);
}

// Appends to out and leaves its earlier content in place. On failure out may already hold part of
// the result, which the caller must not use. in and out must be different objects, since the walk
// reads one while the other grows.
bool XmlCanon::xmlCanonicalize(const StringBuffer& in, const char* fragmentId, unsigned fragmentOffset,
                               StringBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "xmlCanonicalize");
    // Indexed by the mode, with entry 0 as a filler, so the range check has to come before the
    // lookup.
    static const char* const kModeNames[] = {"", "XML_CANON_C14N", "XML_CANON_EXCL_C14N", "XML_CANON_C14N11",
                                             "XML_CANON_C14N20"};
    if (m_mode < XML_CANON_C14N || m_mode > XML_CANON_C14N20) {
        log.LogError("Unknown canonicalization mode.");
        log.LogDataLong("mode", m_mode);
        return false;
    }
    if (log.m_verboseLogging) log.LogData("canonMode", kModeNames[m_mode]);
    if (m_mode == XML_CANON_C14N20) {
        log.LogError("C14N 2.0 is not supported.");
        return false;
    }
    std::string id;
    if (fragmentId) {
        StringBuffer trimmed(fragmentId);
        trimmed.trim2();
        // Blank means none; anything else is compared exactly as given.
        if (trimmed.getSize()) id = fragmentId;
    }
    // out may hold text from before, so whether anything was written is judged by its growth.
    const unsigned startSize = out.getSize();
    // Each call gets a new DTD, so entities and defaults of an earlier document cannot reach this
    // one.
    m_dtd.reset(new (std::nothrow) _lvXmlDtd());
    if (!m_dtd) return false;

    StringBuffer expanded;
    // Also moves fragmentOffset to match the rewritten text, so the walker must be built after
    // this.
    if (!expandMarkupEntities(in, expanded, fragmentOffset, log)) return false;
    // An empty result means that nothing was replaced and the input serves as it is.
    const StringBuffer& text = expanded.getSize() ? expanded : in;

    XmlCanonWalker walker(*this, out, id, fragmentOffset);
    if (walker.m_emitting) walker.m_sink = &out;
    const bool read = walker.saxParse(text, *m_dtd, log);
    if (!read || walker.failed()) return false;
    if (out.getSize() > startSize) return true;
    // Returns without logging an error: for an index above 0 it only means that there was no such
    // further element.
    if (m_authenticateOnly && m_authenticateIndex > 0) return false;
    if (!id.empty() || fragmentOffset != 0) {
        log.LogError("Fragment Id was not found.");
        if (!id.empty()) log.LogData("fragmentId", id.c_str());
        return false;
    }
    // Without a fragment to look for, an empty result counts as success.
    log.LogInfo("Output was empty.");
    return true;
}

// Leaves out empty when nothing needs replacing. Otherwise the text is parsed again after each
// pass, since what was put in may hold references itself. If a holds "&b;" and b holds "<x/>", the
// first pass turns "&a;" into "&b;", the second turns that into "<x/>", and the third finds
// nothing and ends.
bool XmlCanon::expandMarkupEntities(const StringBuffer& in, StringBuffer& out, unsigned& fragmentOffset, LogBase& log) {
    out.clear();
    // Only an internal subset declares entities that need this.
    if (!in.containsSubstring("<!ENTITY")) return true;
    StringBuffer next;
    for (unsigned pass = 0;; ++pass) {
        const StringBuffer& text = out.getSize() ? out : in;
        _lvXmlDtd dtd;
        MarkupEntityExpander expander(dtd);
        // What the reader cannot read, the walk reports.
        if (!expander.saxParse(text, dtd, log) || expander.m_found.empty()) return true;
        // Reached only if references were found, so a text that is finished after the last allowed
        // pass still succeeds.
        if (pass >= kMaxEntityDepth) {
            log.LogError("Entity references are nested too deeply.");
            return false;
        }
        // Written to a second buffer, because text may be out itself and is still being read.
        expander.expand(text, next, fragmentOffset);
        // Measured against the original input, so the limit holds for the growth of all passes
        // together.
        if (next.getSize() > in.getSize() + kMaxEntityExpansion) {
            log.LogError("Entity expansion exceeds the size limit.");
            return false;
        }
        out.takeSb(next);
    }
}
