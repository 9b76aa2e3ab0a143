/*
 * Checks the text of an XML document and reports its parts to virtual handlers while walking it
 * once from front to back. saxParse handles what lies outside the document element: it fills the
 * DTD tables from the DOCTYPE, then hands the first start tag to parseDocTree, which reads up to
 * the matching end and returns where the outer loop goes on. Inside, captureElementTag splits each
 * start tag and parseTextNode finds where each text span ends. Positions are pointers into the
 * caller's text, so that buffer must stay unchanged and alive during the parse. A null position
 * means failure or a handler's abort, and a separate flag tells the two apart.
 */
#include "xmldsig/_lvXmlSax.h"

#include <new>
#include <vector>

#include "core/StringPair.h"
#include "xmldsig/XmlChars.h"
#include "xmldsig/_lvXmlDtd.h"

using lvxml::isNameEnd;
using lvxml::isSpace;
using lvxml::skipSpace;
using lvxml::startsWith;

// The array owns what addDecl allocates, so no other code here deletes a declaration.
_lvXmlContext::_lvXmlContext() { m_decls.setOwnsObjects(true); }

_lvXmlContext::~_lvXmlContext() {}

_lvXmlContext* _lvXmlContext::createNewObject() { return new (std::nothrow) _lvXmlContext(); }

// Linear scan that returns the first match. captureElementTag calls it before each addDecl, so a
// prefix occurs at most once per tag.
_lvXmlNamespace* _lvXmlContext::findByLocalName(const char* prefix) const {
    if (!prefix) prefix = "";
    for (int i = 0; i < m_decls.getSize(); ++i) {
        _lvXmlNamespace* ns = declAt(i);
        if (ns && ns->m_prefix.equals(prefix)) return ns;
    }
    return nullptr;
}

bool _lvXmlContext::hasUriContaining(const char* text) const {
    for (int i = 0; i < m_decls.getSize(); ++i) {
        _lvXmlNamespace* ns = declAt(i);
        if (ns && ns->m_uri.containsSubstring(text)) return true;
    }
    return false;
}

// Takes lengths because the URI points into the document text and ends at a quote, not at a
// terminator. Duplicates are not checked here; the caller must do that first. False when the
// declaration cannot be allocated.
bool _lvXmlContext::addDecl(const char* prefix, unsigned prefixLen, const char* uri, unsigned uriLen) {
    _lvXmlNamespace* ns = new (std::nothrow) _lvXmlNamespace();
    if (!ns) return false;
    ns->m_prefix.appendN(prefix, prefixLen);
    ns->m_uri.appendN(uri, uriLen);
    return m_decls.appendObject(ns);
}

namespace {

// The position after a well-formed reference at p ("&name;" or "&#...;"),
// or null.
const char* skipReference(const char* p, const char* end) {
    // Checks only the shape: the name is not looked up, so an undeclared entity passes. For "&lt;"
    // q stops at p + 3 and the result is p + 4; "&;" is refused because the name is empty.
    const char* q = p + 1;
    while (q < end && *q != ';' && !isNameEnd(*q)) ++q;
    if (q >= end || *q != ';' || q == p + 1) return nullptr;
    return q + 1;
}

}  // namespace

_lvXmlSax::_lvXmlSax() : m_echoOn(false), m_echoOut(nullptr), m_text(nullptr), m_errorOffset(0) {}

_lvXmlSax::~_lvXmlSax() {}

// The default handlers do nothing but clear abort, so a subclass overrides just the events it
// needs.
void _lvXmlSax::startElement(unsigned, StringBuffer&, bool, _lvXmlContext&, ExtPtrArray&, bool& abort, LogBase&) {
    abort = false;
}
void _lvXmlSax::endElement(unsigned, unsigned, const char*, bool& abort, LogBase&) { abort = false; }
void _lvXmlSax::endElement2(unsigned, unsigned, const char*, bool& abort, LogBase&) { abort = false; }
void _lvXmlSax::characters(unsigned, const char*, unsigned, bool& abort, LogBase&) { abort = false; }
void _lvXmlSax::comment(unsigned, const char*, unsigned, bool, bool& abort, LogBase&) { abort = false; }
void _lvXmlSax::processingInstruction(unsigned, const char*, unsigned, bool, bool& abort, LogBase&) { abort = false; }

// Returns false so that saxParse can log and return in one statement; parseDocTree calls it and
// returns null itself. Each call overwrites m_errorOffset, which is why saxParse does not call it
// again after parseDocTree has failed.
bool _lvXmlSax::fail(const char* at, const char* message, LogBase& log) {
    m_errorOffset = at && m_text ? offsetOf(at) : 0;
    log.LogError(message);
    log.LogDataLong("byteOffset", (int32_t)m_errorOffset);
    return false;
}

bool _lvXmlSax::saxParse(const char* text, unsigned len, _lvXmlDtd& dtd, LogBase& log) {
    LogContextExitor ctx(log, "saxParse");
    m_text = text;
    m_errorOffset = 0;
    // Null text is accepted only as an empty document.
    if (!text) return len == 0;
    const char* end = text + len;
    // The whole text is checked before any handler runs. After that the scan can look for ASCII
    // delimiters byte by byte, since in valid UTF-8 such bytes never occur inside a longer
    // sequence.
    const size_t bad = lvxml::firstInvalidXmlByte(reinterpret_cast<const unsigned char*>(text), len);
    if (bad != len) return fail(text + bad, "Invalid UTF-8, or a character XML does not allow.", log);

    const char* p = text;
    if (startsWith(p, end, "\xEF\xBB\xBF")) {
        echo(p, p + 3);
        p += 3;
    }
    // Taken after the byte-order mark, so an XML declaration may follow the mark directly.
    const char* docStart = p;
    bool seenRoot = false, seenDoctype = false, abort = false;
    while (p < end) {
        const char* lt = static_cast<const char*>(memchr(p, '<', (size_t)(end - p)));
        const char* textEnd = lt ? lt : end;
        // Only white space may stand between the top-level constructs; the error offset is that of
        // the first other character.
        if (skipSpace(p, textEnd) != textEnd)
            return fail(skipSpace(p, textEnd), "Text outside the document element.", log);
        echo(p, textEnd);
        if (!lt) break;
        p = lt;
        // The white space test keeps targets that merely begin with "xml", such as
        // "<?xml-stylesheet", out of this branch; they are reported as processing instructions
        // below.
        if (startsWith(p, end, "<?xml") && p + 5 < end && isSpace(p[5])) {
            if (p != docStart) return fail(p, "XML declaration not at the start of the document.", log);
            const char* close = lvxml::find(p + 5, end, "?>");
            if (!close) return fail(p, "XML declaration was not terminated.", log);
            echo(p, close + 2);
            p = close + 2;
        } else if (startsWith(p, end, "<!DOCTYPE")) {
            if (seenRoot || seenDoctype) return fail(p, "Misplaced DOCTYPE.", log);
            seenDoctype = true;
            // Runs before the document element is read, so the tables are already filled when the
            // first startElement is called.
            const char* after = dtd.loadDtd(p, end, log);
            if (!after) return fail(p, "Failed to read the DOCTYPE.", log);
            echo(p, after);
            p = after;
        } else if (startsWith(p, end, "<?")) {
            const char* close = lvxml::find(p + 2, end, "?>");
            if (!close) return fail(p, "Unclosed processing instruction.", log);
            // The handler runs before the echo, so it can switch m_echoOn off and keep this very
            // node out of the output.
            processingInstruction(offsetOf(p), p, (unsigned)(close + 2 - p), false, abort, log);
            if (abort) return true;
            echo(p, close + 2);
            p = close + 2;
        } else if (startsWith(p, end, "<!--")) {
            // The search starts after the opening four characters, so the hyphens of "<!-->"
            // cannot also serve as its end.
            const char* close = lvxml::find(p + 4, end, "-->");
            if (!close) return fail(p, "Unterminated XML comment.", log);
            comment(offsetOf(p), p, (unsigned)(close + 3 - p), false, abort, log);
            if (abort) return true;
            echo(p, close + 3);
            p = close + 3;
        } else if (startsWith(p, end, "<!")) {
            return fail(p, "Expected an XML comment.", log);
        } else {
            if (seenRoot) return fail(p, "A second element after the document element.", log);
            seenRoot = true;
            bool aborted = false;
            const char* after = parseDocTree(p, end, log, aborted);
            // Must be tested before the null check: an abort also returns null but counts as
            // success.
            if (aborted) return true;
            if (!after) return false;
            p = after;
        }
    }
    // A prolog without its element is a cut document; only an empty one
    // (nothing but white space) reads as nothing.
    if (!seenRoot && skipSpace(docStart, end) != end) return fail(end, "No document element.", log);
    return true;
}

// Each pass of the outer loop takes one start tag; the inner loop then consumes text, comments,
// processing instructions and end tags until another start tag appears or the document element
// closes. Returns the position after the document element, or null on failure or abort.
const char* _lvXmlSax::parseDocTree(const char* pos, const char* end, LogBase& log, bool& aborted) {
    LogContextExitor ctx(log, "parseDocTree");
    // Open elements by the name as written in the start tag, pointing into
    // the text.
    struct OpenName {
        const char* name;
        unsigned len;
    };
    std::vector<OpenName> open;
    // Shared by all start tags: captureElementTag empties both lists and the name on entry, so
    // nothing carries over from one element to the next.
    _lvXmlContext nsDecls;
    ExtPtrArray attrs;
    attrs.setOwnsObjects(true);
    StringBuffer qname;
    bool abort = false;

    const char* p = pos;
    for (;;) {
        // p is at the "<" of a start tag.
        bool isEmpty = false;
        const char* after = captureElementTag(p, end, qname, isEmpty, nsDecls, attrs, log);
        if (!after) {
            fail(p, open.empty() ? "Failed to capture initial doc node." : "Failed to capture inner element node.",
                 log);
            return nullptr;
        }
        // Empty elements are never pushed, so they are exempt: with 4096 elements open, "<a/>"
        // still passes but "<a>" fails.
        if (!isEmpty && open.size() >= kMaxElementDepth) {
            fail(p, "Elements are nested too deeply.", log);
            return nullptr;
        }
        startElement(offsetOf(p), qname, isEmpty, nsDecls, attrs, abort, log);
        if (abort) return aborted = true, nullptr;
        echo(p, after);
        if (isEmpty) {
            // after - 1 is the ">" of the tag. The tag has been echoed by now, so a switch of
            // m_echoOn made here affects only what follows.
            endElement2(offsetOf(p), offsetOf(after - 1), p, abort, log);
            if (abort) return aborted = true, nullptr;
            if (open.empty()) return after;
        } else {
            // The length of qname fits the text at p + 1 because captureElementTag copied the name
            // from there.
            open.push_back({p + 1, qname.getSize()});
        }
        p = after;

        // Content up to the next start tag, or the end of the element.
        for (;;) {
            const char* lt = parseTextNode(p, end, log);
            if (!lt) {
                fail(p, "Error emitting text node.", log);
                return nullptr;
            }
            if (lt > p) {
                // References and CDATA sections do not split a span: "a<![CDATA[<]]>b" arrives in
                // one call. Empty spans are not reported.
                characters(offsetOf(p), p, (unsigned)(lt - p), abort, log);
                if (abort) return aborted = true, nullptr;
                echo(p, lt);
            }
            if (lt == end) {
                fail(lt, "The document ends inside an element.", log);
                return nullptr;
            }
            p = lt;
            if (startsWith(p, end, "</")) {
                const char* gt = static_cast<const char*>(memchr(p, '>', (size_t)(end - p)));
                if (!gt) {
                    fail(p, "Unterminated end tag.", log);
                    return nullptr;
                }
                // White space is allowed before the ">", so "</a >" matches "a", but not between
                // "</" and the name.
                const char* nameEnd = gt;
                while (nameEnd > p + 2 && isSpace(nameEnd[-1])) --nameEnd;
                // The stack cannot be empty here: this loop is entered with an element open and
                // returns as soon as the last one closes.
                const OpenName& top = open.back();
                if ((unsigned)(nameEnd - (p + 2)) != top.len || memcmp(p + 2, top.name, top.len) != 0) {
                    fail(p, "Mismatched end tag.", log);
                    return nullptr;
                }
                // Echoed before the handler, the reverse of a start tag. A handler that turns the
                // echo off in startElement and on again in endElement thus drops the whole
                // element, both tags included.
                echo(p, gt + 1);
                endElement(offsetOf(p), offsetOf(gt), p, abort, log);
                if (abort) return aborted = true, nullptr;
                open.pop_back();
                p = gt + 1;
                if (open.empty()) return p;
            } else if (startsWith(p, end, "<!--")) {
                const char* close = lvxml::find(p + 4, end, "-->");
                if (!close) {
                    fail(p, "Unterminated XML comment.", log);
                    return nullptr;
                }
                comment(offsetOf(p), p, (unsigned)(close + 3 - p), true, abort, log);
                if (abort) return aborted = true, nullptr;
                echo(p, close + 3);
                p = close + 3;
            } else if (startsWith(p, end, "<!")) {
                fail(p, "Expected an XML comment..", log);
                return nullptr;
            } else if (startsWith(p, end, "<?")) {
                const char* close = lvxml::find(p + 2, end, "?>");
                if (!close) {
                    fail(p, "Unclosed processing instruction.", log);
                    return nullptr;
                }
                if (startsWith(p, end, "<?xml") && p + 5 < end && isSpace(p[5])) {
                    fail(p, "XML declaration inside the document.", log);
                    return nullptr;
                }
                processingInstruction(offsetOf(p), p, (unsigned)(close + 2 - p), true, abort, log);
                if (abort) return aborted = true, nullptr;
                echo(p, close + 2);
                p = close + 2;
            } else {
                break;  // a start tag
            }
        }
    }
}

// Moves over text without reporting or copying it; the caller does both with the span. Reaching
// end is not an error here, but parseDocTree treats it as one.
const char* _lvXmlSax::parseTextNode(const char* p, const char* end, LogBase& log) {
    while (p < end) {
        const char c = *p;
        if (c == '<') {
            // A CDATA section is jumped over whole, so "<" and "&" inside it are not taken for
            // markup or references.
            if (!startsWith(p, end, "<![CDATA[")) return p;
            const char* close = lvxml::find(p + 9, end, "]]>");
            if (!close) {
                log.LogError("Unterminated CDATA section.");
                return nullptr;
            }
            p = close + 3;
        } else if (c == '&') {
            p = skipReference(p, end);
            if (!p) {
                log.LogError("Non-terminated entity.");
                return nullptr;
            }
        } else {
            ++p;
        }
    }
    return end;
}

// Being static, it knows no document offset and only logs the reason; parseDocTree adds the
// position through fail. After a null result the output arguments may be partly filled.
const char* _lvXmlSax::captureElementTag(const char* pos, const char* end, StringBuffer& qname, bool& isEmpty,
                                         _lvXmlContext& nsDecls, ExtPtrArray& attrs, LogBase& log) {
    qname.clear();
    isEmpty = false;
    nsDecls.clear();
    attrs.removeAllObjects();
    if (!pos || pos >= end || *pos != '<') {
        log.LogError("Unexpected start char to capture element tag.");
        return nullptr;
    }
    const char* q = pos + 1;
    if (q >= end || isNameEnd(*q)) {
        log.LogError("Element node's qname is empty.");
        return nullptr;
    }
    while (q < end && !isNameEnd(*q)) ++q;
    qname.appendN(pos + 1, (unsigned)(q - pos - 1));

    StringBuffer name, value;
    for (;;) {
        const char* s = skipSpace(q, end);
        // Remembered because an attribute must be set off by white space: a="1"b="2" is refused,
        // while ">" and "/>" may follow a value directly.
        const bool hadSpace = s > q;
        q = s;
        if (q >= end) {
            log.LogError("Unterminated start tag.");
            return nullptr;
        }
        if (*q == '>') return q + 1;
        if (*q == '/') {
            if (q + 1 < end && q[1] == '>') {
                isEmpty = true;
                return q + 2;
            }
            log.LogError("Malformed start tag.");
            return nullptr;
        }
        if (!hadSpace || isNameEnd(*q)) {
            log.LogError("Malformed start tag.");
            return nullptr;
        }
        const char* nameStart = q;
        while (q < end && !isNameEnd(*q)) ++q;
        name.clear();
        name.appendN(nameStart, (unsigned)(q - nameStart));
        q = skipSpace(q, end);
        if (q >= end || *q != '=') {
            log.LogError("Attribute or namespace node has no value.");
            log.LogDataSb("attributeName", name);
            return nullptr;
        }
        q = skipSpace(q + 1, end);
        if (q >= end || (*q != '"' && *q != '\'')) {
            log.LogError("Attribute or namespace value missing quotes.");
            log.LogDataSb("attributeName", name);
            return nullptr;
        }
        const char quote = *q++;
        // Only the same quote character ends the value, so the other kind may appear inside it. A
        // ">" may too, which is why the end of the tag cannot be found by searching for one.
        const char* close = static_cast<const char*>(memchr(q, quote, (size_t)(end - q)));
        if (!close) {
            log.LogError("Unterminated attribute or namespace value.");
            return nullptr;
        }
        for (const char* v = q; v < close; ++v) {
            if (*v == '<') {
                log.LogError("Attribute value holds a '<'.");
                log.LogDataSb("attributeName", name);
                return nullptr;
            }
            if (*v == '&') {
                // Bounded by the closing quote, so a reference cannot run past the end of the
                // value.
                const char* after = skipReference(v, close);
                if (!after) {
                    log.LogError("Non-terminated entity.");
                    return nullptr;
                }
                // One back, because the loop's own increment then lands just after the ";".
                v = after - 1;
            }
        }
        bool duplicate = false;
        if (name.equals("xmlns") || name.beginsWith("xmlns:")) {
            // For "xmlns" (size 5) this points at the terminator, giving an empty prefix of length
            // 0; for "xmlns:ds" (size 8) it skips 6 and leaves "ds" with length 2.
            const char* prefix = name.getString() + (name.getSize() > 5 ? 6 : 5);
            const unsigned prefixLen = name.getSize() > 5 ? name.getSize() - 6 : 0;
            // Size 6 can only be "xmlns:" with nothing after the colon.
            if (name.getSize() == 6) {
                log.LogError("Namespace declaration without a prefix name.");
                return nullptr;
            }
            duplicate = nsDecls.findByLocalName(prefix) != nullptr;
            if (!duplicate && !nsDecls.addDecl(prefix, prefixLen, q, (unsigned)(close - q))) return nullptr;
        } else {
            for (int i = 0; i < attrs.getSize() && !duplicate; ++i) {
                const StringPair* pair = static_cast<const StringPair*>(attrs.elementAt(i));
                // Names are compared as written, prefix included.
                duplicate = pair && name.equals(pair->getKey());
            }
            value.clear();
            value.appendN(q, (unsigned)(close - q));
            if (!duplicate && !attrs.appendObject(StringPair::createNewObject2(name.getString(), value.getString())))
                return nullptr;
        }
        if (duplicate) {
            log.LogError("Duplicate attribute.");
            log.LogDataSb("attributeName", name);
            return nullptr;
        }
        q = close + 1;
    }
}
