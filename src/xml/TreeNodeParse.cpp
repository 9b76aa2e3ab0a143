// The XML parser: one forward scan over UTF-8 bytes that builds a tree and
// never rejects non-empty input. Malformed or truncated text yields what was
// read up to the point where the scan stopped. It keeps elements, attributes
// (values decoded), text as it stood in the source, CDATA sections, the
// declaration, style-sheet and other instructions and the DOCTYPE; it drops
// comments, other "<!" constructs and text outside the root element.
//
// Nothing is expanded: entity references in text are stored as written and
// a DOCTYPE is kept as text, so no input can make the tree grow faster than
// the input itself. The scan keeps no stack; depth costs only the nodes.
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/DataBufferFile.h"
#include "core/ParseEngine.h"
#include "core/LogBase.h"
#include "text/lvUtf.h"
#include "xml/TreeNode.h"
#include "xml/XmlArena.h"

namespace {

// The bytes that end each kind of token, one bit per kind. NUL ends every
// token: the scans never pass the end of a C string.
enum Stop : uint8_t {
    kWs = 1,             // space, TAB, CR, LF
    kTagNameEnd = 2,     // white space, '/', '>'
    kAttrNameEnd = 4,    // white space, '=', '/', '>'
    kPrologNameEnd = 8,  // white space, '=', '?', '>'
    kUnquotedEnd = 16,   // white space, '>'
    kPrologQuoted = 32,  // '"', '\'', CR, LF
    kPrologBare = 64,    // white space, '"', '\''
};

struct StopTable {
    uint8_t bits[256];
    constexpr StopTable() : bits() {
        constexpr unsigned ws = kWs | kTagNameEnd | kAttrNameEnd | kPrologNameEnd | kUnquotedEnd | kPrologBare;
        set('\0', 0x7F);
        set(' ', ws);
        set('\t', ws);
        set('\r', ws | kPrologQuoted);
        set('\n', ws | kPrologQuoted);
        set('/', kTagNameEnd | kAttrNameEnd);
        set('>', kTagNameEnd | kAttrNameEnd | kPrologNameEnd | kUnquotedEnd);
        set('=', kAttrNameEnd | kPrologNameEnd);
        set('?', kPrologNameEnd);
        set('"', kPrologQuoted | kPrologBare);
        set('\'', kPrologQuoted | kPrologBare);
    }
    constexpr void set(char c, unsigned kinds) { bits[static_cast<unsigned char>(c)] = static_cast<uint8_t>(kinds); }
};

constexpr StopTable kStops;

bool is(char c, uint8_t kinds) { return (kStops.bits[static_cast<unsigned char>(c)] & kinds) != 0; }

bool isWs(char c) { return is(c, kWs); }

bool startsWithNoCase(const char* p, const char* end, const char* word) {
    for (; *word; ++p, ++word) {
        if (p >= end) return false;
        char c = *p;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        char w = *word;
        if (w >= 'A' && w <= 'Z') w = static_cast<char>(w + 32);
        if (c != w) return false;
    }
    return true;
}

bool startsWith(const char* p, const char* end, const char* word) {
    const size_t n = strlen(word);
    return static_cast<size_t>(end - p) >= n && memcmp(p, word, n) == 0;
}

const char* findSeq(const char* p, const char* end, const char* seq) {
    const size_t n = strlen(seq);
    while (p < end) {
        const char* hit = static_cast<const char*>(memchr(p, seq[0], static_cast<size_t>(end - p)));
        if (!hit || static_cast<size_t>(end - hit) < n) return nullptr;
        if (memcmp(hit, seq, n) == 0) return hit;
        p = hit + 1;
    }
    return nullptr;
}

// The '>' that closes a DOCTYPE, or null when the text ends first. Quoted
// literals may hold '<' and '>', and so may the comments and processing
// instructions of the internal subset; all of them are skipped whole.
const char* docTypeEnd(const char* p, const char* end) {
    bool inSubset = false;
    while (p < end) {
        const char c = *p;
        const char* close = nullptr;
        size_t closeLen = 1;
        if (c == '"' || c == '\'') {
            close = static_cast<const char*>(memchr(p + 1, c, static_cast<size_t>(end - p - 1)));
        } else if (inSubset && c == '<' && end - p >= 4 && memcmp(p, "<!--", 4) == 0) {
            close = findSeq(p + 4, end, "-->");
            closeLen = 3;
        } else if (inSubset && c == '<' && end - p >= 2 && p[1] == '?') {
            close = findSeq(p + 2, end, "?>");
            closeLen = 2;
        } else {
            if (c == '[')
                inSubset = true;
            else if (c == ']')
                inSubset = false;
            else if (c == '>' && !inSubset)
                return p;
            ++p;
            continue;
        }
        if (!close) return nullptr;
        p = close + closeLen;
    }
    return nullptr;
}

// Characters that XML lets a character reference stand for.
bool isXmlChar(uint32_t cp) {
    return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
           (cp >= 0x10000 && cp <= 0x10FFFF);
}

// The length of the character reference at p ("&#...;"), its code point in
// cp; 0 when it is not a reference to a character XML allows.
unsigned numericReference(const char* p, const char* end, uint32_t& cp) {
    if (end - p < 4 || p[0] != '&' || p[1] != '#') return 0;
    const bool hex = p[2] == 'x' || p[2] == 'X';
    const char* q = p + (hex ? 3 : 2);
    const char* digits = q;
    // At most 8 hex or 9 decimal digits, so the value cannot wrap.
    const long maxDigits = hex ? 8 : 9;
    uint32_t value = 0;
    while (q < end && q - digits < maxDigits) {
        const char c = *q;
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            break;
        value = value * (hex ? 16 : 10) + d;
        ++q;
    }
    if (q == digits || q >= end || *q != ';' || !isXmlChar(value)) return 0;
    cp = value;
    return static_cast<unsigned>(q + 1 - p);
}

// Decodes, in one pass, the five predefined entities and the character
// references of an attribute value; anything else stays as written.
void decodeAttributeValue(StringBuffer& value) {
    const char* s = value.getString();
    const char* end = s + value.getSize();
    if (!memchr(s, '&', value.getSize())) return;
    StringBuffer out;
    const char* run = s;
    for (const char* p = s; p < end;) {
        const char* amp = static_cast<const char*>(memchr(p, '&', static_cast<size_t>(end - p)));
        if (!amp) break;
        p = amp;
        char single = 0;
        unsigned used = 0;
        static const struct {
            const char* text;
            unsigned len;
            char c;
        } kNamed[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}, {"&amp;", 5, '&'}};
        for (const auto& e : kNamed) {
            if (startsWith(p, end, e.text)) {
                single = e.c;
                used = e.len;
                break;
            }
        }
        char utf8[8];
        unsigned utf8Len = 0;
        uint32_t cp = 0;
        if (!used && (used = numericReference(p, end, cp)) != 0) _lvUtf::oneUtf32ToUtf8(cp, utf8, utf8Len);
        if (!used) {
            ++p;
            continue;
        }
        out.appendN(run, static_cast<unsigned>(p - run));
        if (single)
            out.appendChar(single);
        else
            out.appendN(utf8, utf8Len);
        p += used;
        run = p;
    }
    out.appendN(run, static_cast<unsigned>(end - run));
    value.takeSb(out);
}

}  // namespace

class TreeNode::Parser {
public:
    Parser(const char* text, const char* end, bool trim, bool preventDuplicates, bool lowercase,
           XmlArena* arena = nullptr)
        : m_p(text), m_end(end), m_trim(trim), m_arena(arena) {
        m_tagAttrs.setPreventDuplicates(preventDuplicates);
        m_tagAttrs.setLowercaseNames(lowercase);
    }

    TreeNode* parse();
    AttributeSet* prologAttributes(AttributeSet* set);
    const char* position() const { return m_p; }

private:
    void skipWs() {
        while (m_p < m_end && isWs(*m_p)) ++m_p;
    }
    const char* scanTo(uint8_t stops) const {
        const char* q = m_p;
        while (q < m_end && !is(*q, stops)) ++q;
        return q;
    }
    // Appends bytes to the current element's content; a CDATA element keeps
    // its text unescaped, so references in text joining it are decoded.
    bool appendContent(const char* bytes, unsigned n);
    void textRun(const char* runEnd);
    void cdataSection();
    void markup();
    void declaration();
    void startTag();
    void endTag();
    // False when memory runs out.
    bool attributes(TreeNode& node, bool& empty);
    void trimContent(TreeNode& node);

    const char* m_p;
    const char* m_end;
    const bool m_trim;
    TreeNode* m_root = nullptr;
    TreeNode* m_current = nullptr;
    bool m_done = false;
    // Text right after a CDATA section continues it without a space.
    bool m_glue = false;
    StringBuffer m_attrName;
    StringBuffer m_attrValue;
    StringBuffer m_pendingWs;
    // The attributes of the tag being read, before they go to the arena.
    AttributeSet m_tagAttrs;
    // Held by the document's record.
    XmlArena* m_arena = nullptr;
};

TreeNode* TreeNode::Parser::parse() {
    m_root = TreeNode::createRoot("empty");
    if (!m_root) return nullptr;
    if (m_arena)
        m_arena->retain();
    else
        m_arena = XmlArena::create();
    if (!m_root->m_treeInfo->adoptArena(m_arena)) {
        delete m_root->m_treeInfo;
        return nullptr;
    }
    while (!m_done && m_p < m_end) {
        if (!m_current) {
            const char* lt = static_cast<const char*>(memchr(m_p, '<', static_cast<size_t>(m_end - m_p)));
            if (!lt) break;
            m_p = lt + 1;
            markup();
            continue;
        }
        if (isWs(*m_p)) {
            const char* start = m_p;
            skipWs();
            if (!m_trim) m_pendingWs.appendN(start, static_cast<unsigned>(m_p - start));
            m_glue = false;
            if (m_p >= m_end) break;
        }
        if (startsWith(m_p, m_end, "<![CDATA[")) {
            m_p += 9;
            cdataSection();
            continue;
        }
        const char* lt = static_cast<const char*>(memchr(m_p, '<', static_cast<size_t>(m_end - m_p)));
        textRun(lt ? lt : m_end);
        if (!lt) break;
        m_p = lt + 1;
        if (startsWith(m_p, m_end, "![CDATA[")) {
            m_p += 8;
            cdataSection();
        } else {
            markup();
        }
    }
    m_root->m_treeInfo->markParsed();
    return m_root;
}

bool TreeNode::Parser::appendContent(const char* bytes, unsigned n) {
    TreeNode& node = *m_current;
    if (!node.m_cdata && !node.m_contentOnHeap) {
        // Text goes to the arena while it comes in one run; text that joins
        // it later (after a child) moves it to the heap, which grows it
        // without copying it whole each time.
        if (!node.m_content.arena) {
            node.m_content.arena = m_arena->copyText(bytes, n);
            if (!node.m_content.arena) return false;
            node.m_textLen = n;
            return true;
        }
        if (m_arena->extendText(node.m_content.arena, node.m_textLen, bytes, n)) {
            node.m_textLen += n;
            return true;
        }
    }
    StringBuffer* content = node.editableContent();
    if (!content) return false;
    const unsigned start = content->getSize();
    if (!content->appendN(bytes, n)) return false;
    if (node.m_cdata) content->decodePreDefinedXmlEntities(start);
    return true;
}

void TreeNode::Parser::textRun(const char* runEnd) {
    const char* run = m_p;
    const char* end = runEnd;
    if (m_trim)
        while (end > run && isWs(end[-1])) --end;
    TreeNode& node = *m_current;
    bool ok = true;
    if (end == run) {
        if (!m_trim && m_pendingWs.getSize() && node.getNumChildren() == 0)
            ok = appendContent(m_pendingWs.getString(), m_pendingWs.getSize());
    } else {
        const unsigned n = static_cast<unsigned>(end - run);
        if (!m_trim && m_pendingWs.getSize()) {
            ok = appendContent(m_pendingWs.getString(), m_pendingWs.getSize()) && appendContent(run, n);
        } else if (node.hasContent() && !m_glue) {
            ok = appendContent(" ", 1) && appendContent(run, n);
        } else {
            ok = appendContent(run, n);
        }
    }
    m_pendingWs.weakClear();
    m_glue = false;
    m_p = runEnd;
    if (!ok) m_done = true;
}

void TreeNode::Parser::cdataSection() {
    TreeNode& node = *m_current;
    if (!m_trim && m_pendingWs.getSize()) appendContent(m_pendingWs.getString(), m_pendingWs.getSize());
    m_pendingWs.weakClear();
    if (!node.m_cdata) {
        // The text read so far is escaped; a CDATA node holds it as it reads.
        if (node.hasContentStore()) {
            StringBuffer* read = node.editableContent();
            if (!read) {
                m_done = true;
                return;
            }
            read->decodePreDefinedXmlEntities(0);
        }
        node.m_cdata = true;
    }
    StringBuffer* content = node.getOrCreateContentSb2();
    if (!content) {
        m_done = true;
        return;
    }
    const char* close = findSeq(m_p, m_end, "]]>");
    const char* textEnd = close ? close : m_end;
    if (!content->appendN(m_p, static_cast<unsigned>(textEnd - m_p)) || !close) {
        m_p = m_end;
        m_done = true;
        return;
    }
    m_p = close + 3;
    m_glue = true;
}

void TreeNode::Parser::markup() {
    if (m_p >= m_end) {
        m_done = true;
        return;
    }
    const char c = *m_p;
    if (isWs(c)) {
        skipWs();
        startTag();
    } else if (c == '!') {
        if (startsWith(m_p, m_end, "!--")) {
            const char* close = findSeq(m_p + 3, m_end, "-->");
            if (!close) {
                m_done = true;
                return;
            }
            m_p = close + 3;
        } else if (startsWithNoCase(m_p, m_end, "!DOCTYPE")) {
            const char* q = docTypeEnd(m_p, m_end);
            if (!q) {
                m_done = true;
                return;
            }
            StringBuffer& docType = m_root->m_treeInfo->m_docType;
            docType.appendChar('<');
            docType.appendN(m_p, static_cast<unsigned>(q + 1 - m_p));
            docType.appendChar('\n');
            m_p = q + 1;
        } else {
            const char* gt = static_cast<const char*>(memchr(m_p, '>', static_cast<size_t>(m_end - m_p)));
            if (!gt) {
                m_done = true;
                return;
            }
            m_p = gt + 1;
        }
    } else if (c == '?') {
        if (startsWithNoCase(m_p + 1, m_end, "xml") && m_p + 4 < m_end && isWs(m_p[4])) {
            declaration();
        } else if (startsWithNoCase(m_p + 1, m_end, "xml-stylesheet")) {
            const char* gt = static_cast<const char*>(memchr(m_p, '>', static_cast<size_t>(m_end - m_p)));
            if (!gt) {
                m_done = true;
                return;
            }
            StringBuffer* sheet = StringBuffer::createNewSB();
            if (sheet) {
                sheet->appendChar('<');
                sheet->appendN(m_p, static_cast<unsigned>(gt + 1 - m_p));
                if (!m_root->m_treeInfo->m_styleSheets.appendSb(sheet)) delete sheet;
            }
            m_p = gt + 1;
        } else {
            const char* close = findSeq(m_p + 1, m_end, "?>");
            if (!close) {
                ++m_p;
                return;
            }
            StringBuffer& pis = m_root->m_treeInfo->m_prologPIs;
            pis.appendChar('<');
            pis.appendN(m_p, static_cast<unsigned>(close + 2 - m_p));
            pis.appendChar('\n');
            m_p = close + 2;
        }
    } else if (c == '/') {
        endTag();
    } else {
        startTag();
    }
}

void TreeNode::Parser::declaration() {
    m_p = scanTo(kTagNameEnd);
    skipWs();
    if (m_p < m_end && *m_p == '/') ++m_p;
    prologAttributes(&m_root->m_treeInfo->m_declAttrs);
}

AttributeSet* TreeNode::Parser::prologAttributes(AttributeSet* set) {
    while (m_p < m_end && *m_p != '>') {
        skipWs();
        if (m_p >= m_end || *m_p == '>') break;
        // A stray '/' (as in an empty-element tag) names nothing.
        if (*m_p == '/') {
            ++m_p;
            continue;
        }
        const char* q = scanTo(kPrologNameEnd);
        m_attrName.weakClear();
        m_attrName.appendN(m_p, static_cast<unsigned>(q - m_p));
        m_attrName.removeCharOccurances('"');
        m_p = q;
        skipWs();
        m_attrValue.weakClear();
        if (m_p < m_end && *m_p == '=') {
            ++m_p;
            skipWs();
            if (m_p < m_end && (*m_p == '"' || *m_p == '\'')) {
                if (*m_p == '"' && m_p + 1 < m_end && m_p[1] == '\'') ++m_p;
                ++m_p;
                q = scanTo(kPrologQuoted);
            } else {
                q = scanTo(kPrologBare);
            }
            m_attrValue.appendN(m_p, static_cast<unsigned>(q - m_p));
            m_p = q;
            m_attrValue.removeCharOccurances('"');
            m_attrValue.decodePreDefinedXmlEntities(0);
            if (m_p < m_end && *m_p == '"') ++m_p;
            if (m_p < m_end && *m_p == '\'') ++m_p;
        }
        if (m_attrName.getSize()) {
            if (!set) set = AttributeSet::createNewObject();
            if (set) set->addAttributeSb(m_attrName, m_attrValue.getString(), m_attrValue.getSize());
        }
        skipWs();
        if (m_p < m_end && *m_p == '?') {
            ++m_p;
            skipWs();
        }
    }
    if (m_p < m_end && *m_p == '>') ++m_p;
    return set;
}

void TreeNode::Parser::startTag() {
    const char* q = scanTo(kTagNameEnd);
    if (q >= m_end) {
        m_done = true;
        return;
    }
    // Tag bytes are cleaned as the tag is set, which drops any '<' too.
    const char* name = m_p;
    const unsigned nameLen = static_cast<unsigned>(q - m_p);
    m_p = q;
    skipWs();
    bool empty = false;
    if (m_p < m_end && *m_p == '/') {
        empty = true;
        ++m_p;
    }
    TreeNode* node = m_root;
    if (m_current) {
        node = TreeNode::createInArena(*m_arena);
        if (node && (!node->setTnTagN(name, nameLen) || !m_current->appendParsedChild(node, *m_arena))) {
            TreeNode::destroy(node);
            node = nullptr;
        }
    } else if (!m_root->setTnTagN(name, nameLen)) {
        node = nullptr;
    }
    if (!node || !attributes(*node, empty)) {
        m_done = true;
        return;
    }
    if (!empty)
        m_current = node;
    else if (node == m_root)
        m_done = true;
}

bool TreeNode::Parser::attributes(TreeNode& node, bool& empty) {
    m_tagAttrs.reset();
    while (m_p < m_end && *m_p != '>') {
        const char* q = scanTo(kAttrNameEnd);
        // Cleaning the name drops quotes and '<' with the other bytes no
        // name may hold. Names and values that need no change, most of
        // them, are added from the text where they lie instead of through
        // m_attrName and m_attrValue.
        const char* name = m_p;
        const unsigned nameLen = static_cast<unsigned>(q - m_p);
        const bool cleanName = TreeNode::isCleanAttributeName(name, nameLen);
        if (!cleanName) {
            m_attrName.weakClear();
            m_attrName.appendN(name, nameLen);
        }
        m_p = q;
        skipWs();
        const char* value = "";
        unsigned valueLen = 0;
        if (m_p < m_end && *m_p == '=') {
            ++m_p;
            skipWs();
            if (m_p < m_end && (*m_p == '"' || *m_p == '\'')) {
                const char quote = *m_p++;
                const char* close = static_cast<const char*>(memchr(m_p, quote, static_cast<size_t>(m_end - m_p)));
                q = close ? close : m_end;
            } else {
                // An unquoted value ends at whitespace or the tag's end.
                q = scanTo(kUnquotedEnd);
                if (q > m_p && q < m_end && *q == '>' && q[-1] == '/') --q;
            }
            valueLen = static_cast<unsigned>(q - m_p);
            if (memchr(m_p, '&', valueLen)) {
                m_attrValue.weakClear();
                m_attrValue.appendN(m_p, valueLen);
                decodeAttributeValue(m_attrValue);
                value = m_attrValue.getString();
                valueLen = m_attrValue.getSize();
            } else {
                value = m_p;
            }
            m_p = q;
            if (m_p < m_end && (*m_p == '"' || *m_p == '\'')) ++m_p;
        }
        if (cleanName) {
            if (!m_tagAttrs.addAttribute2(name, nameLen, value, valueLen)) return false;
        } else if (m_attrName.getSize() && TreeNode::cleanAttributeName(m_attrName) &&
                   !m_tagAttrs.addAttributeSb(m_attrName, value, valueLen)) {
            return false;
        }
        skipWs();
        if (m_p < m_end && *m_p == '/') {
            empty = true;
            ++m_p;
            skipWs();
        }
    }
    if (m_p < m_end) ++m_p;
    if (m_tagAttrs.numAttributes() == 0) return true;
    // The tag's attributes go to the arena in one piece.
    AttributeSet* frozen = AttributeSet::copyToArena(m_tagAttrs, *m_arena);
    if (!frozen) return false;
    node.dropAttributes();
    node.m_attrs = frozen;
    node.m_attrsInArena = true;
    return true;
}

void TreeNode::Parser::endTag() {
    const char* q = m_p;
    while (q < m_end && *q != '>' && *q != '<') ++q;
    if (q < m_end && *q == '>')
        m_p = q + 1;
    else
        m_p = q;
    if (!m_current) return;
    TreeNode& closing = *m_current;
    // Whitespace around the children of an element is layout, not content.
    if (!m_trim && closing.getNumChildren() && closing.hasContentStore()) trimContent(closing);
    m_current = closing.m_parent;
    if (&closing == m_root || q >= m_end) m_done = true;
}

void TreeNode::Parser::trimContent(TreeNode& node) {
    if (node.m_contentOnHeap) {
        node.m_content.heap->trim2();
    } else {
        // Arena text is trimmed where it lies.
        char*& text = node.m_content.arena;
        while (node.m_textLen && isWs(text[0])) {
            ++text;
            --node.m_textLen;
        }
        while (node.m_textLen && isWs(text[node.m_textLen - 1])) --node.m_textLen;
        text[node.m_textLen] = '\0';
    }
    if (node.contentLength() == 0) node.dropContent();
}

// ---- Entries --------------------------------------------------------------------

TreeNode* TreeNode::customParse(ParseEngine& cursor, LogBase&, bool trim, bool preventDuplicateAttrs,
                                bool lowercaseAttrNames) {
    const char* text = cursor.m_pText + cursor.m_idx;
    if (!*text) return nullptr;
    Parser parser(text, text + strlen(text), trim, preventDuplicateAttrs, lowercaseAttrNames);
    TreeNode* root = parser.parse();
    cursor.m_idx = static_cast<uint32_t>(parser.position() - cursor.m_pText);
    return root;
}

TreeNode* TreeNode::customParseString(const char* text, LogBase&, bool trim, bool preventDuplicateAttrs,
                                      bool lowercaseAttrNames, XmlArena* arena) {
    if (!text || !*text) return nullptr;
    Parser parser(text, text + strlen(text), trim, preventDuplicateAttrs, lowercaseAttrNames, arena);
    return parser.parse();
}

TreeNode* TreeNode::customParseDb(const DataBuffer& bytes, LogBase& log, bool trim, bool preventDuplicateAttrs,
                                  bool lowercaseAttrNames) {
    const char* text = reinterpret_cast<const char*>(bytes.getData2());
    const unsigned size = bytes.getSize();
    if (!text || size == 0) return TreeNode::createRoot("empty");
    // XML has no NUL character: NULs that only pad the end are dropped, any
    // other is an error rather than a silent end of the document.
    const char* nul = static_cast<const char*>(memchr(text, '\0', size));
    if (nul) {
        for (const char* q = nul; q < text + size; ++q) {
            if (*q) {
                log.LogError("The XML contains a NUL byte, which XML does not allow.");
                log.LogDataLong("nulOffset", static_cast<int32_t>(nul - text));
                return nullptr;
            }
        }
    }
    Parser parser(text, nul ? nul : text + size, trim, preventDuplicateAttrs, lowercaseAttrNames);
    return parser.parse();
}

bool TreeNode::loadToUtf8(const char* utf8Path, DataBuffer& bytes, LogBase& log) {
    if (!DataBufferFile::loadFileUtf8(bytes, utf8Path, &log)) return false;
    if (bytes.getSize() == 0) {
        log.LogError("The XML file is empty.");
        return false;
    }
    return bytes.convertXmlToUtf8(log);
}

TreeNode* TreeNode::customParseFile(const char* utf8Path, LogBase& log, bool trim, bool preventDuplicateAttrs,
                                    bool lowercaseAttrNames) {
    DataBuffer bytes;
    if (!loadToUtf8(utf8Path, bytes, log)) return nullptr;
    return customParseDb(bytes, log, trim, preventDuplicateAttrs, lowercaseAttrNames);
}

AttributeSet* TreeNode::parsePrologLineAttr(ParseEngine& cursor, AttributeSet* set, LogBase&) {
    const char* text = cursor.m_pText + cursor.m_idx;
    Parser parser(text, text + strlen(text), true, false, false);
    set = parser.prologAttributes(set);
    cursor.m_idx = static_cast<uint32_t>(parser.position() - cursor.m_pText);
    return set;
}
