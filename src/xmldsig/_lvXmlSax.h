// A forward-only reader over the UTF-8 text of an XML document: it never
// builds a tree, but reports each start tag, end tag, empty-element tag,
// text span, comment and processing instruction to virtual handlers with
// byte offsets into the text, so that signature code can work on the exact
// bytes. It can also copy the text it passes over into an echo output,
// which a handler switches off and on to drop pieces of the document.
//
// Nesting costs memory, never stack: open elements live on an explicit
// stack with a depth cap.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/LogBase.h"
#include "core/LumvekObject.h"
#include "core/StringBuffer.h"

class _lvXmlDtd;

// One namespace declaration as written in a start tag.
class _lvXmlNamespace : public LumvekObject {
public:
    _lvXmlNamespace() {}
    StringBuffer m_prefix;  // empty for the default namespace
    StringBuffer m_uri;     // the raw value between the quotes
};

// The declarations of one start tag, in written order, owned.
class _lvXmlContext : public LumvekObject {
public:
    _lvXmlContext();
    ~_lvXmlContext() override;
    _lvXmlContext(const _lvXmlContext&) = delete;
    _lvXmlContext& operator=(const _lvXmlContext&) = delete;

    static _lvXmlContext* createNewObject();

    int getSize() const { return m_decls.getSize(); }
    _lvXmlNamespace* declAt(int i) const { return static_cast<_lvXmlNamespace*>(m_decls.elementAt(i)); }
    // The declaration of prefix (null means the default namespace), or null.
    _lvXmlNamespace* findByLocalName(const char* prefix) const;
    bool hasUriContaining(const char* text) const;
    bool addDecl(const char* prefix, unsigned prefixLen, const char* uri, unsigned uriLen);
    void clear() { m_decls.removeAllObjects(); }

private:
    ExtPtrArray m_decls;
};

class _lvXmlSax {
public:
    // Open elements past this depth fail the parse.
    static constexpr unsigned kMaxElementDepth = 4096;

    _lvXmlSax();
    virtual ~_lvXmlSax();
    _lvXmlSax(const _lvXmlSax&) = delete;
    _lvXmlSax& operator=(const _lvXmlSax&) = delete;

    // Handlers. Offsets count bytes from the first byte given to saxParse
    // (a byte-order mark included). Setting abort stops the reader, which
    // is not an error. The name, declarations and attributes given to
    // startElement are the reader's own and valid only during the call.
    virtual void startElement(unsigned offset, StringBuffer& qname, bool isEmpty, _lvXmlContext& nsDecls,
                              ExtPtrArray& attrs, bool& abort, LogBase& log);
    virtual void endElement(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log);
    // The end of an empty-element tag.
    virtual void endElement2(unsigned offset, unsigned gtOffset, const char* tag, bool& abort, LogBase& log);
    // Raw text: references unresolved, CDATA sections with their delimiters.
    virtual void characters(unsigned offset, const char* text, unsigned len, bool& abort, LogBase& log);
    // Comments and processing instructions, as written from "<" to ">";
    // inDocument is false outside the document element. The XML
    // declaration is not reported.
    virtual void comment(unsigned offset, const char* text, unsigned len, bool inDocument, bool& abort, LogBase& log);
    virtual void processingInstruction(unsigned offset, const char* text, unsigned len, bool inDocument, bool& abort,
                                       LogBase& log);

    // Reads the whole document: len bytes of UTF-8 at text. The DOCTYPE is
    // read into dtd. False, with the reason logged, when the text is not
    // well-formed UTF-8 XML as far as this reader checks (unterminated
    // constructs, mismatched end tags, text or a second element after the
    // document element, a prolog without an element, depth past the cap);
    // true when it was read to the end or a handler aborted. Empty text
    // reads as nothing.
    bool saxParse(const char* text, unsigned len, _lvXmlDtd& dtd, LogBase& log);
    bool saxParse(const StringBuffer& text, _lvXmlDtd& dtd, LogBase& log) {
        return saxParse(text.getString(), text.getSize(), dtd, log);
    }

    // Parses the start tag at pos (which must be "<"): name, empty flag,
    // declarations into nsDecls, other attributes (StringPair, raw values)
    // into attrs. Returns the position after the tag, or null.
    static const char* captureElementTag(const char* pos, const char* end, StringBuffer& qname, bool& isEmpty,
                                         _lvXmlContext& nsDecls, ExtPtrArray& attrs, LogBase& log);

    // Where the reader stopped on failure (byte offset), for tests and logs.
    unsigned errorOffset() const { return m_errorOffset; }

    bool m_echoOn;
    StringBuffer* m_echoOut;  // not owned; nothing is copied while null

protected:
    // Offset of p in the text being parsed.
    unsigned offsetOf(const char* p) const { return (unsigned)(p - m_text); }
    const char* m_text;

private:
    const char* parseDocTree(const char* pos, const char* end, LogBase& log, bool& aborted);
    // The position of the markup "<" that ends the text at p, or end; null
    // on a malformed reference or an unclosed CDATA section.
    const char* parseTextNode(const char* p, const char* end, LogBase& log);
    void echo(const char* from, const char* to) {
        if (m_echoOn && m_echoOut && to > from) m_echoOut->appendN(from, (unsigned)(to - from));
    }
    bool fail(const char* at, const char* message, LogBase& log);

    unsigned m_errorOffset;
};
